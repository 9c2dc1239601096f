/*
 * Turns the marker file into what the open window shows and decides when a poll means a new agent
 * write. aiWriteMarkOf checks a parsed marker and converts it to a mark, and the label and tooltip
 * format that mark. Each poll compares the marker's bytes and file identity with the last usable
 * read, keeping first_ and last_ between calls.
 */
#include "mcp/data/ai_write_watch.h"

#include "core/utils/month.h"

namespace vellumar::mcp {

std::optional<AiWriteMark> aiWriteMarkOf(const std::optional<Json>& marker) {
  if (!marker) return std::nullopt;
  const auto time = marker->find("time");
  if (time == marker->end() || !time->is_number_integer()) return std::nullopt;
  // Seconds no clock can show (beyond the year 9999 either way) are no time either.
  constexpr int64_t kMaxSeconds = 253'402'300'799;
  // An unsigned value is checked first, since one past the int64 range read as int64_t need not
  // stay above kMaxSeconds.
  if (time->is_number_unsigned() && time->get<uint64_t>() > static_cast<uint64_t>(kMaxSeconds)) return std::nullopt;
  if (time->get<int64_t>() > kMaxSeconds || time->get<int64_t>() < -kMaxSeconds) return std::nullopt;
  AiWriteMark mark;
  mark.time = DateTime::fromSeconds(time->get<int64_t>());
  const auto op = marker->find("op");
  if (op == marker->end() || op->is_null()) mark.op = "null";
  else if (op->is_string()) mark.op = op->get<std::string>();
  else mark.op = dumpCompact(*op);
  const auto id = marker->find("id");
  mark.id = id == marker->end() ? Json(nullptr) : *id;
  return mark;
}

std::string aiWriteLabel(const AiWriteMark& mark) {
  // formatDateTime ends in HH:MM.
  const std::string at = formatDateTime(mark.time);
  // For "… 14:05" the label is "AI 写入 14:05".
  return "AI 写入 " + at.substr(at.size() - 5);
}

std::string aiWriteTooltip(const AiWriteMark& mark) {
  return "AI 最近写入：" + mark.op + "（" + formatDateTime(mark.time) + "）";
}

AiWriteMarkerPoll::Step AiWriteMarkerPoll::poll() {
  std::optional<MarkerFile> file = readMarkerFile(folder_);
  std::optional<Json> marker;
  if (file) marker = parseMarker(file->bytes);
  // Dropping the file too makes an unusable marker compare equal to a missing one.
  if (!marker) file.reset();  // an unusable marker counts as none

  Step step;
  const bool first = first_;
  first_ = false;
  if (!first && file == last_) return step;
  last_ = std::move(file);
  step.passes = true;
  // A vanished marker passes, clearing the badge, but does not refresh.
  step.refresh = !first && marker.has_value();
  step.mark = aiWriteMarkOf(marker);
  return step;
}

}  // namespace vellumar::mcp

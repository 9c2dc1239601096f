#pragma once
// What the open window makes of the marker file that every real agent write rewrites: the last
// agent write as a mark for the badge, and when a new write must refresh every screen.
//
//   AiWriteMarkerPoll poll(folderOfTheLedgerFile);
//   auto step = poll.poll();            // the first read: shows a mark, never refreshes
//   ... 2 s later ...
//   step = poll.poll();
//   if (step.refresh) db.markAllTablesChanged();
//   if (step.passes) badge.show(step.mark);
//
// A read passes when the marker differs from the one read before: other bytes, or another file
// under the name (each write renames a new file into place), so two writes within one second
// both pass. A missing or unusable marker counts as none.
#include <optional>
#include <string>

#include "core/utils/date_time.h"
#include "mcp/data/agent_write_files.h"
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

// The last agent write as the window sees it.
struct AiWriteMark {
  DateTime time;  // local, from the marker's Unix seconds
  std::string op;
  Json id;        // as in the marker: a number, a text or null
  bool operator==(const AiWriteMark&) const = default;
};

// Nothing for no marker and for a marker whose time is not an integer; op is the text of the
// marker's op ("null" when it has none).
std::optional<AiWriteMark> aiWriteMarkOf(const std::optional<Json>& marker);

// The badge's texts: "AI 写入 HH:MM" and "AI 最近写入：op（YYYY-MM-DD HH:MM）".
std::string aiWriteLabel(const AiWriteMark& mark);
std::string aiWriteTooltip(const AiWriteMark& mark);

class AiWriteMarkerPoll {
 public:
  explicit AiWriteMarkerPoll(std::string folder) : folder_(std::move(folder)) {}

  struct Step {
    bool passes = false;   // differs from the last read; the first read always passes
    bool refresh = false;  // a later read found a (new) marker: every query must run again
    std::optional<AiWriteMark> mark;
  };

  // Reads the marker once. Read errors other than a missing file throw and leave the state as it
  // was, so the next read compares with the last good one.
  Step poll();

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool first_ = true;
  std::optional<MarkerFile> last_;  // the last usable marker read; nothing for none
};

}  // namespace vellumar::mcp

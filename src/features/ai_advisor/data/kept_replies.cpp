#include "features/ai_advisor/data/kept_replies.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/storage/atomic_file.h"

namespace vellumar {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "unsaved_replies";
constexpr const char* kFilePrefix = "session-";
constexpr const char* kFileSuffix = ".json";

nlohmann::ordered_json toJson(const KeptReply& r) {
  nlohmann::ordered_json j;
  j["session_id"] = r.sessionId;
  j["session_created_at"] = r.sessionCreatedAt.seconds();
  j["state"] = std::string(enums::name(r.state));
  j["error"] = r.error ? nlohmann::ordered_json(*r.error) : nlohmann::ordered_json(nullptr);
  j["tokens_in"] = r.tokensIn ? nlohmann::ordered_json(*r.tokensIn) : nlohmann::ordered_json(nullptr);
  j["tokens_out"] = r.tokensOut ? nlohmann::ordered_json(*r.tokensOut) : nlohmann::ordered_json(nullptr);
  j["text"] = r.text;
  return j;
}

std::optional<int64_t> optInt(const nlohmann::json& j, const char* key) {
  const auto& v = j.at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<int64_t>();
}

KeptReply fromJson(const nlohmann::json& j) {
  KeptReply r;
  r.sessionId = j.at("session_id").get<int64_t>();
  r.sessionCreatedAt = DateTime::fromSeconds(j.at("session_created_at").get<int64_t>());
  r.state = enums::fromName<AdviceState>(j.at("state").get<std::string>());
  if (!j.at("error").is_null()) r.error = j.at("error").get<std::string>();
  r.tokensIn = optInt(j, "tokens_in");
  r.tokensOut = optInt(j, "tokens_out");
  r.text = j.at("text").get<std::string>();
  return r;
}

}  // namespace

fs::path KeptReplies::folderFor(const std::string& ledgerPath) {
  return fs::absolute(fs::path(ledgerPath)).parent_path() / kFolderName;
}

fs::path KeptReplies::fileOf(int64_t sessionId) const {
  return folder_ / (kFilePrefix + std::to_string(sessionId) + kFileSuffix);
}

void KeptReplies::keep(const KeptReply& reply) const {
  std::error_code ec;
  if (fs::create_directory(folder_, ec)) {
    // Only the owner enters it: what it holds is as private as the ledger.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
  } else if (ec) {
    throw fs::filesystem_error("cannot create the folder of unsaved replies", folder_, ec);
  }
  writeFileAtomically(fileOf(reply.sessionId), toJson(reply).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void KeptReplies::forget(int64_t sessionId) const {
  std::error_code ec;
  fs::remove(fileOf(sessionId), ec);
  if (ec) throw fs::filesystem_error("cannot remove a kept reply", fileOf(sessionId), ec);
}

std::vector<KeptReply> KeptReplies::all() const {
  std::vector<KeptReply> out;
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return out;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    // Temporary files of an interrupted write are no kept replies.
    if (name.rfind(kFilePrefix, 0) != 0 || entry.path().extension() != kFileSuffix) continue;
    try {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      KeptReply r = fromJson(nlohmann::json::parse(bytes));
      if (entry.path().filename() != fileOf(r.sessionId).filename()) continue;
      out.push_back(std::move(r));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vellumar: a kept reply cannot be read (left in place): %s: %s\n",
                   entry.path().string().c_str(), e.what());
    }
  }
  std::sort(out.begin(), out.end(), [](const KeptReply& a, const KeptReply& b) { return a.sessionId < b.sessionId; });
  return out;
}

}  // namespace vellumar

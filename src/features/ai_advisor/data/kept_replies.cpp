#include "features/ai_advisor/data/kept_replies.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/storage/atomic_file.h"
#include "core/storage/regular_file.h"
#include "features/ai_advisor/data/sse_transport.h"

namespace vellumar {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "unsaved_replies";
constexpr const char* kFilePrefix = "session-";
constexpr const char* kFileSuffix = ".json";
// A reply's text is at most what a stream may carry, and each of its bytes takes at most six in the
// file (a control character is written \u00XX), beside a few short fields; a file above this was
// not written by us and is not read into memory.
constexpr std::size_t kMaxFileBytes = 6 * kMaxReplyTextBytes + 1024 * 1024;

bool isKeptName(std::string_view name) {
  const std::string_view prefix = kFilePrefix, suffix = kFileSuffix;
  return name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// The folder as a folder of its own, open to its owner only, whatever was made of it meanwhile. A
// link in its place is never followed (the replies would go wherever it points): the link goes,
// what it names stays untouched, and a real folder takes its name. Anything else there is refused.
void makePrivateFolder(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "vellumar: the folder of unsaved replies is a link, which is not followed; it is removed: %s\n",
                   folder.string().c_str());
      if (::unlink(folder.c_str()) != 0) fail("cannot remove the link in place of the folder of unsaved replies", folder, errno);
    } else if (!S_ISDIR(st.st_mode)) {
      fail("the folder of unsaved replies is no folder", folder, ENOTDIR);
    } else {
      if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        fail("cannot make the folder of unsaved replies private", folder, errno);
      return;
    }
  } else if (errno != ENOENT) {
    fail("cannot look at the folder of unsaved replies", folder, errno);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create the folder of unsaved replies", folder, errno);
  // The umask may have taken bits the owner needs; nobody else gets any.
  if (::chmod(folder.c_str(), 0700) != 0) fail("cannot make the folder of unsaved replies private", folder, errno);
}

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
  makePrivateFolder(folder_);
  // What a killed write of any session left behind goes too, not only this session's.
  removeDeadTemporaries(folder_, isKeptName);
  AtomicWrite how;
  how.followLinks = false;  // a link planted under the name is replaced, never written through
  // No bit for group or others, as the folder has none, even over a file someone opened up.
  writeFileAtomically(fileOf(reply.sessionId),
                      toJson(reply).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {folder_}, how);
}

void KeptReplies::forget(int64_t sessionId) const {
  std::error_code ec;
  fs::remove(fileOf(sessionId), ec);
  if (ec) throw fs::filesystem_error("cannot remove a kept reply", fileOf(sessionId), ec);
}

std::vector<KeptReply> KeptReplies::all() const {
  std::vector<KeptReply> out;
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0) return out;
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "vellumar: the folder of unsaved replies is no folder (%s), not read: %s\n",
                 S_ISLNK(st.st_mode) ? "a link" : "a special file", folder_.string().c_str());
    return out;
  }
  try {
    makePrivateFolder(folder_);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: %s\n", e.what());
  }
  removeDeadTemporaries(folder_, isKeptName);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    // Temporary files of an interrupted write are no kept replies.
    if (!isKeptName(name)) continue;
    try {
      // Only a regular file is opened (a FIFO's open would wait for ever, a link may name a device),
      // and only so much of it is read.
      std::optional<RegularFile> file = RegularFile::open(entry.path(), Links::Refuse);
      if (!file) continue;
      if ((file->status().st_mode & 077) != 0) ::fchmod(file->fd(), 0600);
      KeptReply r = fromJson(nlohmann::json::parse(file->readAll(kMaxFileBytes)));
      if (entry.path().filename() != fileOf(r.sessionId).filename()) continue;
      out.push_back(std::move(r));
    } catch (const NotRegularFileError& e) {
      std::fprintf(stderr, "vellumar: a kept reply is no regular file and is set aside (not opened): %s\n", e.what());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vellumar: a kept reply cannot be read (left in place): %s: %s\n",
                   entry.path().string().c_str(), e.what());
    }
  }
  std::sort(out.begin(), out.end(), [](const KeptReply& a, const KeptReply& b) { return a.sessionId < b.sessionId; });
  return out;
}

}  // namespace vellumar

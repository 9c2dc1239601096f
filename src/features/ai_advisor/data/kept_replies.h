#pragma once
// Model replies that could not be archived yet (another process held the ledger's write lock longer
// than a try waits), each kept in a file of its own beside the ledger until it is stored, so that
// neither a long wait nor a restart loses what the service sent.
//
//   KeptReplies kept(KeptReplies::folderFor(ledgerPath));
//   kept.keep(reply);                  // session-<id>.json in "unsaved_replies", written whole
//   for (const KeptReply& r : kept.all()) archive.finishKeptReply(r, true);   // the next start
//   kept.forget(reply.sessionId);      // once it is stored
//
// The folder is open to its owner only and each file too (a reply describes the user's finances),
// made so again when someone opened them up; a link in the folder's place or under a file's name is
// never followed. Only regular files are read, and only up to a bound: anything else under a
// reply's name (a FIFO, a link to a device) is set aside unopened, and a file that cannot be read is
// left in place, each named on standard error. What a killed write left behind goes at the next
// keep or read. Failures of keep and forget throw std::filesystem::filesystem_error.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model/enums.h"
#include "core/utils/date_time.h"

namespace vellumar {

struct KeptReply {
  int64_t sessionId = 0;
  // When the session was created: a kept file only ever lands in the session it was made for.
  DateTime sessionCreatedAt;
  // The reply as it is to be stored (an API key quoted back is masked already).
  std::string text;
  AdviceState state = AdviceState::done;
  std::optional<std::string> error;
  std::optional<int64_t> tokensIn, tokensOut;
  bool operator==(const KeptReply&) const = default;
};

class KeptReplies {
 public:
  explicit KeptReplies(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // "unsaved_replies" beside the ledger file.
  static std::filesystem::path folderFor(const std::string& ledgerPath);

  const std::filesystem::path& folder() const { return folder_; }
  // Writes (or replaces) the session's file: a reader never sees a part of it.
  void keep(const KeptReply& reply) const;
  // Removes the session's file; nothing when there is none.
  void forget(int64_t sessionId) const;
  // Every readable kept reply, by session id.
  std::vector<KeptReply> all() const;

 private:
  std::filesystem::path fileOf(int64_t sessionId) const;

  std::filesystem::path folder_;
};

}  // namespace vellumar

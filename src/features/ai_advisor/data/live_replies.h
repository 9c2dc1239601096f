#pragma once
// The replies being produced right now: for each session, the text received so far, and whether
// a reply is running. The advice service writes it; the window shows it.
//
// Usage (window side):
//   auto sub = live.listen([obj] { post(obj, [obj] { obj->show(live.texts()); }); });  // never block here
//   live.texts()->at(sessionId)     // the partial reply text
//   live.isRunning(sessionId)       // from the start of a reply until it ends
//   live.stop(sessionId);           // on the window's thread: cancels and waits; what came is archived
// A listener is called after every change on the thread that made it: new text arrives on the
// reply's own thread, so a listener only posts to its own thread and reads texts() there. Once a
// Subscription is reset no call of it is running or will start.
//
// A session is in texts() from its first fragment until its reply is archived. When its stream ends
// it stops running at once and is ending (its text waits for the archive); when the archive write
// fails (another process holds the write lock) it is unsaved as well, and its text stays until a
// later try stores it; the next reply of the session starts afresh.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/db/sqlite.h"

namespace vellumar {

// A reply's text as it may be shown: a settled start, which only ever grows (appended in place,
// shared by every copy, so a new fragment costs its own length), and a short rest after it that may
// still change (the start of a key held back). A copy is a snapshot: it keeps the length it had.
class LiveText {
 public:
  LiveText() = default;
  // The whole text, settled.
  explicit LiveText(std::string text);

  std::size_t size() const { return settled_ + rest_.size(); }
  std::size_t settledSize() const { return settled_; }
  const std::string& rest() const { return rest_; }
  bool empty() const { return size() == 0; }
  // The whole text (costs its length).
  std::string str() const;
  operator std::string() const { return str(); }
  // The text from byte `offset` of the settled start on, the rest included (costs what follows
  // `offset`). An offset past the settled start gives the rest alone.
  std::string from(std::size_t offset) const;
  // Whether `text` starts with this text (compared in place, not copied).
  bool isPrefixOf(std::string_view text) const;
  // Hands the text from byte `offset` of the settled start on to `read`, in place (not copied):
  // the settled bytes (the buffer is held meanwhile) and the rest.
  void readFrom(std::size_t offset, const std::function<void(std::string_view settled, std::string_view rest)>& read) const;
  // Whether `other` is this text or a later state of it (the same settled start, grown or not).
  bool continues(const LiveText& earlier) const { return buffer_ && buffer_ == earlier.buffer_ && settled_ >= earlier.settled_; }

  bool operator==(const LiveText& o) const { return buffer_ == o.buffer_ && settled_ == o.settled_ && rest_ == o.rest_; }
  friend bool operator==(const LiveText& t, std::string_view s) { return t.str() == s; }
  friend std::ostream& operator<<(std::ostream& out, const LiveText& t);

 private:
  friend class LiveReplies;
  struct Buffer {
    std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Buffer> buffer_;
  std::size_t settled_ = 0;
  std::string rest_;
};

class LiveReplies {
 public:
  using Texts = std::map<int64_t, LiveText>;

  LiveReplies() = default;
  LiveReplies(const LiveReplies&) = delete;
  LiveReplies& operator=(const LiveReplies&) = delete;

  // ---- readers (any thread) ---------------------------------------------------------------------
  // The partial texts by session id; a new map after every change, never changed in place.
  std::shared_ptr<const Texts> texts() const;
  bool isRunning(int64_t sessionId) const;
  // The sessions whose reply is running now.
  std::set<int64_t> runningIds() const;
  // The stream has ended and the reply is not archived yet.
  bool isEnding(int64_t sessionId) const;
  std::set<int64_t> endingIds() const;
  // A try to archive the reply has failed; it is kept and tried again.
  bool isUnsaved(int64_t sessionId) const;
  std::set<int64_t> unsavedIds() const;
  db::Subscription listen(std::function<void()> listener);

  // Stops the session's running reply (nothing when none runs): cancels it, waits until none of
  // its handlers runs any more, then calls the stop callback (the service ends the session's
  // running state at once; the reply's job archives what came as stopped). Call it on the window's
  // thread.
  void stop(int64_t sessionId);

  // ---- the advice service's side ----------------------------------------------------------------
  void setStopCallback(std::function<void(int64_t sessionId)> callback);
  // A reply of the session starts: `cancel` stops it. Text left from an earlier reply goes.
  void registerReply(int64_t sessionId, std::function<void()> cancel);
  // Appends a fragment to the session's text.
  void append(int64_t sessionId, std::string_view fragment);
  // Replaces the session's text (the reply as it may be shown).
  void show(int64_t sessionId, std::string text);
  // The session's text grows: `settled` is appended to its settled start for good, and the rest
  // after it becomes `rest`. Costs the new text, not the whole.
  void grow(int64_t sessionId, std::string_view settled, std::string rest);
  // The stream ended: no longer running, ending; its text stays until dropText.
  void unregister(int64_t sessionId);
  // The reply was archived: its text goes, and it is neither ending nor unsaved.
  void dropText(int64_t sessionId);
  // The reply could not be archived: its text stays (with `text` when given) until dropText.
  void keepUnsaved(int64_t sessionId, std::optional<std::string> text = std::nullopt);

 private:
  void notify();

  mutable std::mutex mutex_;
  std::shared_ptr<const Texts> texts_ = std::make_shared<const Texts>();
  std::map<int64_t, std::function<void()>> running_;
  std::set<int64_t> ending_;
  std::set<int64_t> unsaved_;
  std::function<void(int64_t)> stopCallback_;

  // Held while listeners are called, so a reset Subscription waits for a call in progress;
  // recursive so a listener may end its own subscription.
  std::recursive_mutex listenersMutex_;
  std::map<uint64_t, std::function<void()>> listeners_;
  uint64_t nextListener_ = 1;
};

}  // namespace vellumar

#pragma once
// The replies being produced right now: for each session, the text received so far, and whether
// a reply is running. The advice service writes it; the window shows it.
//
// Usage (window side):
//   auto sub = live.listen([obj] { post(obj, [obj] { obj->show(live.texts()); }); });  // never block here
//   live.texts()->at(sessionId)     // the partial reply text
//   live.isRunning(sessionId)       // from the start of a reply until it ends
//   live.stop(sessionId);           // on the window's thread: cancels, waits, archives what came
// A listener is called after every change on the thread that made it: new text arrives on the
// reply's own thread, so a listener only posts to its own thread and reads texts() there. Once a
// Subscription is reset no call of it is running or will start.
//
// A session is in texts() from its first fragment until its reply is archived. When the archive
// write at the end fails for good, the text stays (isUnsaved) so the user can still read and copy
// it; the next reply of the session starts afresh.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "core/db/sqlite.h"

namespace vellumar {

class LiveReplies {
 public:
  using Texts = std::map<int64_t, std::string>;

  LiveReplies() = default;
  LiveReplies(const LiveReplies&) = delete;
  LiveReplies& operator=(const LiveReplies&) = delete;

  // ---- readers (any thread) ---------------------------------------------------------------------
  // The partial texts by session id; a new map after every change, never changed in place.
  std::shared_ptr<const Texts> texts() const;
  bool isRunning(int64_t sessionId) const;
  // The sessions whose reply is running now.
  std::set<int64_t> runningIds() const;
  bool isUnsaved(int64_t sessionId) const;
  db::Subscription listen(std::function<void()> listener);

  // Stops the session's running reply (nothing when none runs): cancels it, waits until none of
  // its handlers runs any more, then calls the stop callback, which archives it as stopped. Call
  // it on the thread that owns the archive.
  void stop(int64_t sessionId);

  // ---- the advice service's side ----------------------------------------------------------------
  void setStopCallback(std::function<void(int64_t sessionId)> callback);
  // A reply of the session starts: `cancel` stops it. Text left from an earlier reply goes.
  void registerReply(int64_t sessionId, std::function<void()> cancel);
  // Appends a fragment to the session's text.
  void append(int64_t sessionId, std::string_view fragment);
  // The reply ended: no longer running; its text stays until dropText.
  void unregister(int64_t sessionId);
  // The reply was archived: its text goes.
  void dropText(int64_t sessionId);
  // The reply could not be archived: its text stays.
  void keepUnsaved(int64_t sessionId);

 private:
  void notify();

  mutable std::mutex mutex_;
  std::shared_ptr<const Texts> texts_ = std::make_shared<const Texts>();
  std::map<int64_t, std::function<void()>> running_;
  std::set<int64_t> unsaved_;
  std::function<void(int64_t)> stopCallback_;

  // Held while listeners are called, so a reset Subscription waits for a call in progress;
  // recursive so a listener may end its own subscription.
  std::recursive_mutex listenersMutex_;
  std::map<uint64_t, std::function<void()>> listeners_;
  uint64_t nextListener_ = 1;
};

}  // namespace vellumar

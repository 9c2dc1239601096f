/*
 * Keeps each session's reply text as it streams in, and which sessions are running, ending or
 * unsaved, for one writing thread per reply and readers on any thread. The texts are published
 * copy-on-write: each change builds a new map under mutex_ and swaps the shared pointer, so a map
 * already handed out by texts() never changes. Within a map, each LiveText shares a growing buffer
 * with its earlier copies and keeps only its own settled length, so a snapshot stays fixed while
 * later fragments are appended in place. The writer methods call notify() only after releasing
 * mutex_, so a listener may call the readers without deadlocking on that non-recursive mutex.
 */
#include "features/ai_advisor/data/live_replies.h"

#include <ostream>

namespace vellumar {

LiveText::LiveText(std::string text) : buffer_(std::make_shared<Buffer>()), settled_(text.size()) {
  buffer_->text = std::move(text);
}

std::string LiveText::str() const { return from(0); }

// Copies bytes from offset up to settled_ of the shared buffer under its mutex, since grow may be
// appending meanwhile, then adds the rest: with settled "Hello" and rest "wo", from(3) gives
// "lowo" and from(7) gives "wo".
std::string LiveText::from(std::size_t offset) const {
  std::string out;
  if (buffer_ && offset < settled_) {
    std::lock_guard<std::mutex> lock(buffer_->mutex);
    out.reserve(settled_ - offset + rest_.size());
    out.append(buffer_->text, offset, settled_ - offset);
  }
  out += rest_;
  return out;
}

// Unlike from(), `read` runs while the buffer's mutex is held, so the settled view stays valid; a
// `read` that grows the same text would block on that mutex.
void LiveText::readFrom(std::size_t offset, const std::function<void(std::string_view, std::string_view)>& read) const {
  if (buffer_ && offset < settled_) {
    std::lock_guard<std::mutex> lock(buffer_->mutex);
    read(std::string_view(buffer_->text).substr(offset, settled_ - offset), rest_);
    return;
  }
  read({}, rest_);
}

// Checks the length, then the settled bytes under the buffer's mutex, then the rest at its offset:
// settled "ab" with rest "c" is a prefix of "abcd" but not of "abx" or "ab".
bool LiveText::isPrefixOf(std::string_view text) const {
  if (text.size() < size()) return false;
  if (buffer_ && settled_ > 0) {
    std::lock_guard<std::mutex> lock(buffer_->mutex);
    if (text.substr(0, settled_) != std::string_view(buffer_->text).substr(0, settled_)) return false;
  }
  return text.substr(settled_, rest_.size()) == rest_;
}

std::ostream& operator<<(std::ostream& out, const LiveText& t) { return out << t.str(); }

std::shared_ptr<const LiveReplies::Texts> LiveReplies::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}

bool LiveReplies::isRunning(int64_t sessionId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_.count(sessionId) > 0;
}

std::set<int64_t> LiveReplies::runningIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<int64_t> ids;
  for (const auto& [id, cancel] : running_) ids.insert(id);
  return ids;
}

bool LiveReplies::isEnding(int64_t sessionId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ending_.count(sessionId) > 0;
}

std::set<int64_t> LiveReplies::endingIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ending_;
}

bool LiveReplies::isUnsaved(int64_t sessionId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unsaved_.count(sessionId) > 0;
}

std::set<int64_t> LiveReplies::unsavedIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unsaved_;
}

db::Subscription LiveReplies::listen(std::function<void()> listener) {
  std::lock_guard<std::recursive_mutex> lock(listenersMutex_);
  const uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return db::Subscription([this, id] {
    std::lock_guard<std::recursive_mutex> l(listenersMutex_);
    listeners_.erase(id);
  });
}

void LiveReplies::notify() {
  std::lock_guard<std::recursive_mutex> lock(listenersMutex_);
  // A copy: a listener may end its own subscription (or another one) while being called.
  const auto listeners = listeners_;
  // A listener whose subscription was ended by an earlier call in this round is skipped, though
  // the copy still holds it.
  for (const auto& [id, listener] : listeners)
    if (listeners_.count(id)) listener();
}

void LiveReplies::stop(int64_t sessionId) {
  std::function<void()> cancel;
  std::function<void(int64_t)> callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = running_.find(sessionId);
    // A session that is not running gets neither its cancel function nor the stop callback.
    if (it == running_.end()) return;
    cancel = it->second;
    callback = stopCallback_;
  }
  // Outside the lock: a handler finishing meanwhile still appends its fragment.
  if (cancel) cancel();
  if (callback) callback(sessionId);
}

void LiveReplies::setStopCallback(std::function<void(int64_t)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopCallback_ = std::move(callback);
}

void LiveReplies::registerReply(int64_t sessionId, std::function<void()> cancel) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new reply replaces the cancel function of any reply still registered for the session.
    running_[sessionId] = std::move(cancel);
    ending_.erase(sessionId);
    unsaved_.erase(sessionId);
    // The old text is removed from a copy of the map, so readers holding the previous map still
    // see it.
    if (texts_->count(sessionId)) {
      auto next = std::make_shared<Texts>(*texts_);
      next->erase(sessionId);
      texts_ = std::move(next);
    }
  }
  notify();
}

// The whole fragment becomes settled and the rest is emptied.
void LiveReplies::append(int64_t sessionId, std::string_view fragment) { grow(sessionId, fragment, {}); }

void LiveReplies::grow(int64_t sessionId, std::string_view settled, std::string rest) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = texts_->find(sessionId);
    // Nothing settled and the same rest: no new map and no notification.
    if (it != texts_->end() && settled.empty() && it->second.rest_ == rest) return;
    LiveText text = it != texts_->end() ? it->second : LiveText();
    // The settled start grows in place: a published text keeps its own length of it. A text that
    // no longer ends where its buffer does (shown afresh meanwhile) starts a buffer of its own.
    if (!text.buffer_) text.buffer_ = std::make_shared<LiveText::Buffer>();
    {
      std::unique_lock<std::mutex> b(text.buffer_->mutex);
      // Example: a buffer holding "abcdef" under a text whose settled_ is 4 is replaced by a fresh
      // buffer "abcd", while copies holding the old buffer keep reading theirs.
      if (text.buffer_->text.size() != text.settled_) {
        auto fresh = std::make_shared<LiveText::Buffer>();
        fresh->text = text.buffer_->text.substr(0, text.settled_);
        // The old buffer's lock is released before the fresh one is locked, so at most one buffer
        // mutex is held here.
        b.unlock();
        text.buffer_ = std::move(fresh);
        b = std::unique_lock<std::mutex>(text.buffer_->mutex);
      }
      // Appended under the buffer's mutex because older copies read the same string, which may
      // reallocate here.
      text.buffer_->text.append(settled);
    }
    // Only this copy's length grows: settled 5 plus "xy" gives 7, while the copy in the old map
    // keeps 5.
    text.settled_ += settled.size();
    text.rest_ = std::move(rest);
    // The map is copied (a few sessions); the texts in it share their buffers.
    auto next = std::make_shared<Texts>(*texts_);
    (*next)[sessionId] = std::move(text);
    texts_ = std::move(next);
  }
  notify();
}

void LiveReplies::show(int64_t sessionId, std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = texts_->find(sessionId);
    // Compared through str(), which copies the whole current text; a changed text gets a buffer of
    // its own, which later grow calls extend.
    if (it != texts_->end() && it->second == std::string_view(text)) return;
    auto next = std::make_shared<Texts>(*texts_);
    (*next)[sessionId] = LiveText(std::move(text));
    texts_ = std::move(next);
  }
  notify();
}

void LiveReplies::unregister(int64_t sessionId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a running session turns ending; for any other id nothing changes and no listener is
    // called.
    if (!running_.erase(sessionId)) return;
    ending_.insert(sessionId);
  }
  notify();
}

void LiveReplies::dropText(int64_t sessionId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // `+` rather than `||`, so both sets are cleared even when the first erase succeeds.
    const bool marked = ending_.erase(sessionId) + unsaved_.erase(sessionId) > 0;
    // A session with no text notifies only if it was ending or unsaved.
    if (!texts_->count(sessionId)) {
      if (!marked) return;
    } else {
      auto next = std::make_shared<Texts>(*texts_);
      next->erase(sessionId);
      texts_ = std::move(next);
    }
  }
  notify();
}

void LiveReplies::keepUnsaved(int64_t sessionId, std::optional<std::string> text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool fresh = unsaved_.insert(sessionId).second;
    ending_.insert(sessionId);
    const auto it = texts_->find(sessionId);
    // A given text is published only when the session has none or it differs byte by byte,
    // compared through str().
    const bool newText = text && (it == texts_->end() || !(it->second == std::string_view(*text)));
    // A repeat call whose text adds nothing returns without notifying.
    if (!fresh && !newText) return;
    if (newText) {
      auto next = std::make_shared<Texts>(*texts_);
      (*next)[sessionId] = LiveText(std::move(*text));
      texts_ = std::move(next);
    }
  }
  notify();
}

}  // namespace vellumar

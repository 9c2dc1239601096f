#pragma once
// A restartable one-shot delay on the UI event loop: every touch() cancels the pending timer and
// starts a new one, so the action runs once, a delay after the last of a burst of touches.
// dispose() (also done by the destructor) cancels the pending timer for good.
#include <chrono>
#include <functional>

#include <QObject>
#include <QTimer>

namespace vellumar {

class WatchlistDebounce : public QObject {
  Q_OBJECT

 public:
  WatchlistDebounce(std::chrono::milliseconds delay, std::function<void()> action, QObject* parent = nullptr);
  ~WatchlistDebounce() override;

  void touch();
  void dispose();
  bool pending() const { return timer_.isActive(); }
  std::chrono::milliseconds delay() const { return delay_; }

 private:
  std::chrono::milliseconds delay_;
  std::function<void()> action_;
  QTimer timer_;
  bool disposed_ = false;
};

}  // namespace vellumar

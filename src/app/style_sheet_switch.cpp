#include "app/style_sheet_switch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace vellumar {

namespace {

using Widgets = std::vector<QPointer<QWidget>>;

// The widgets below `w` in a window of its own, `w` first (a dialog is a child of the window it
// stands over, and a window of its own).
template <typename Visit>
void forEachInWindow(QWidget* w, const Visit& visit) {
  if (!visit(w)) return;
  for (QObject* child : w->children())
    if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) forEachInWindow(static_cast<QWidget*>(child), visit);
}

// Polishes each widget under the sheet now on, then tells each of the change: a scroll area, told
// once everything below it has its style, measures its content once and with the style it keeps.
// Only what Qt has styled already: the rest is styled when it is first shown.
void restyle(const Widgets& widgets) {
  for (const QPointer<QWidget>& w : widgets)
    if (w) w->style()->polish(w);
  QEvent change(QEvent::StyleChange);
  for (const QPointer<QWidget>& w : widgets)
    if (w) QCoreApplication::sendEvent(w, &change);
}

Widgets styledIn(QWidget* root) {
  Widgets out;
  forEachInWindow(root, [&out](QWidget* w) {
    if (w->testAttribute(Qt::WA_WState_Polished)) out.emplace_back(w);
    return true;
  });
  return out;
}

// What was hidden at the switch: each part restyled when it is shown, or a few at a time (about a
// frame's worth of work each turn) while the event loop has nothing else to do.
class LaterRestyle : public QObject {
 public:
  static LaterRestyle& instance() {
    static QPointer<LaterRestyle> later;
    if (!later) later = new LaterRestyle(qApp);
    return *later;
  }

  void take(Widgets roots) {
    for (const QPointer<QWidget>& w : pending_)
      if (w) w->removeEventFilter(this);
    pending_ = std::move(roots);
    for (const QPointer<QWidget>& w : pending_) w->installEventFilter(this);
    if (!pending_.empty()) timer_.start();
  }
  int count() const {
    int n = 0;
    for (const QPointer<QWidget>& w : pending_)
      if (w) n += int(styledIn(w).size());
    return n;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      const auto it = std::find(pending_.begin(), pending_.end(), watched);
      if (it != pending_.end()) {
        QPointer<QWidget> root = *it;
        pending_.erase(it);
        watched->removeEventFilter(this);
        restyle(styledIn(root));
      }
    }
    return false;
  }

 private:
  explicit LaterRestyle(QObject* parent) : QObject(parent) {
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
  }

  void step() {
    constexpr int kBudgetMs = 6;
    constexpr std::size_t kWholeAtMost = 40;
    QElapsedTimer spent;
    spent.start();
    while (!pending_.empty() && spent.elapsed() < kBudgetMs) {
      QPointer<QWidget> root = pending_.front();
      pending_.erase(pending_.begin());
      if (!root) continue;
      root->removeEventFilter(this);
      Widgets all = styledIn(root);
      if (all.size() <= kWholeAtMost) {
        restyle(all);
        continue;
      }
      // A large part in smaller ones: the root now, what lies below it as parts of their own
      // (each still restyled when shown: a child is shown with its parent).
      if (root->testAttribute(Qt::WA_WState_Polished)) restyle({root});
      Widgets below;
      for (QObject* child : root->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) below.emplace_back(static_cast<QWidget*>(child));
      for (const QPointer<QWidget>& w : below) w->installEventFilter(this);
      pending_.insert(pending_.begin(), below.begin(), below.end());
    }
    if (pending_.empty()) timer_.stop();
  }

  Widgets pending_;
  QTimer timer_;
};

}  // namespace

void replaceStyleSheet(QApplication& app, const QString& sheet) {
  if (app.styleSheet().isEmpty()) {
    app.setStyleSheet(sheet);
    return;
  }
  // The style forgets every widget's rules under the old sheet, so replacing the sheet has no
  // widget to repolish; then each is polished here once.
  app.style()->unpolish(&app);
  app.setStyleSheet(sheet);
  Widgets shown, hidden;
  for (QWidget* top : QApplication::topLevelWidgets())
    forEachInWindow(top, [&](QWidget* w) {
      if (!w->isVisible()) {
        hidden.emplace_back(w);  // and everything below it
        return false;
      }
      if (w->testAttribute(Qt::WA_WState_Polished)) shown.emplace_back(w);
      return true;
    });
  LaterRestyle::instance().take(std::move(hidden));
  restyle(shown);
}

int widgetsAwaitingRestyle() { return LaterRestyle::instance().count(); }

}  // namespace vellumar

#include "shared/widgets/modal_loop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <unordered_set>
#include <vector>

namespace vellumar {

namespace {

// Filters the application's deferred deletions; made with the first dialog, lives with the
// application.
class DeleteHold : public QObject {
 public:
  static DeleteHold* instance() {
    static QPointer<DeleteHold> hold;
    if (!hold) {
      auto* app = QCoreApplication::instance();
      if (!app) return nullptr;
      hold = new DeleteHold(app);
      app->installEventFilter(hold);
    }
    return hold;
  }

  int depth = 0;
  std::vector<QPointer<QDialog>> running;  // innermost last
  // The widgets that existed when each running dialog opened (innermost last): only those can be
  // under the frames of an opener. A tree built while the dialog runs and retired while it still
  // runs goes at once, so a screen rebuilt a thousand times under a dialog holds one old tree, not
  // a thousand.
  std::vector<std::unordered_set<const QWidget*>> existing;
  std::vector<QPointer<QWidget>> held;

  // Once the last dialog has closed: the held widgets go when control is back in the loop that
  // runs the opener's handler, after the opener's own frames have returned.
  void release() {
    auto waiting = std::move(held);
    held.clear();
    for (const QPointer<QWidget>& w : waiting)
      if (w) w->deleteLater();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::DeferredDelete || depth == 0 || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // What the innermost dialog replaces inside itself goes as ever: no loop runs from it.
    for (auto it = running.rbegin(); it != running.rend(); ++it)
      if (*it) {
        if ((*it)->isAncestorOf(w)) return false;
        break;
      }
    if (!existed(w)) return false;
    // Out of sight now: a rebuilt screen must not show its old rows or old page behind it.
    if (!w->isWindow()) w->hide();
    for (const QPointer<QWidget>& h : held)
      if (h == w) return true;
    held.emplace_back(w);
    return true;
  }

 private:
  using QObject::QObject;

  // Whether the retired tree holds anything that existed when the innermost dialog opened (what
  // existed when an outer one opened and still lives existed then too).
  bool existed(const QWidget* w) const {
    if (existing.empty()) return true;
    const auto& known = existing.back();
    if (known.count(w)) return true;
    for (const QWidget* child : w->findChildren<QWidget*>())
      if (known.count(child)) return true;
    return false;
  }
};

}  // namespace

ModalLoop::ModalLoop(QDialog* dialog) {
  if (DeleteHold* hold = DeleteHold::instance()) {
    ++hold->depth;
    hold->running.emplace_back(dialog);
    const QWidgetList all = QApplication::allWidgets();
    hold->existing.emplace_back(all.begin(), all.end());
  }
}

ModalLoop::~ModalLoop() {
  DeleteHold* hold = DeleteHold::instance();
  if (!hold || hold->depth == 0) return;
  if (!hold->running.empty()) hold->running.pop_back();
  if (!hold->existing.empty()) hold->existing.pop_back();
  if (--hold->depth == 0) hold->release();
}

bool ModalLoop::holding() {
  DeleteHold* hold = DeleteHold::instance();
  return hold && hold->depth > 0;
}

int ModalLoop::heldCount() {
  DeleteHold* hold = DeleteHold::instance();
  if (!hold) return 0;
  int n = 0;
  for (const QPointer<QWidget>& w : hold->held)
    if (w) ++n;
  return n;
}

int runModal(QDialog& dialog) {
  ModalLoop loop(&dialog);
  return dialog.exec();
}

}  // namespace vellumar

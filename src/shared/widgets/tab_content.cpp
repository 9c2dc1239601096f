#include "shared/widgets/tab_content.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QStyle>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "shared/state/screen_error.h"
#include "shared/widgets/accessible.h"

namespace vellumar {

namespace {

// Makes the next page not made yet; `hops` turns of the loop go by first.
class MakeNextEvent : public QEvent {
 public:
  static QEvent::Type kind() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit MakeNextEvent(int hops) : QEvent(kind()), hops(hops) {}
  const int hops;
};

QWidget* failed(const TabContent::Page& page, const QString& what) {
  std::fprintf(stderr, "vellumar: tab %s failed: %s\n", qPrintable(page.label), qPrintable(what));
  auto* error = new QLabel(QStringLiteral("出错了：") + what);
  error->setObjectName(QStringLiteral("tabError"));
  error->setAlignment(Qt::AlignCenter);
  error->setWordWrap(true);
  error->setTextFormat(Qt::PlainText);
  return error;
}

// A page that cannot be made shows its error in its place (it is made from a tab bar's signal, which
// nothing may leave by an exception); the other tabs still work.
QWidget* makeOrError(const TabContent::Page& page) {
  try {
    if (page.make)
      if (QWidget* made = page.make()) return made;
    return new QWidget;
  } catch (const std::exception& e) {
    return failed(page, screenErrorText(e));
  } catch (...) {
    return failed(page, QStringLiteral("未知错误"));
  }
}

}  // namespace

TabContent::TabContent(QTabBar* controller, std::vector<Page> pages, QWidget* parent)
    : ShownPageStack(parent), pages_(std::move(pages)), made_(pages_.size(), false) {
  // An empty stand-in holds each page's place until the page is made.
  for (std::size_t i = 0; i < pages_.size(); ++i) addWidget(new QWidget);
  follow(controller);
}

TabContent::TabContent(const QList<QWidget*>& pages, QTabBar* controller, QWidget* parent)
    : ShownPageStack(parent), pages_(static_cast<std::size_t>(pages.size())), made_(pages_.size(), true) {
  for (QWidget* p : pages) addWidget(p);
  follow(controller);
}

void TabContent::follow(QTabBar* controller) {
  const int start = controller ? controller->currentIndex() : 0;
  showPage(start >= 0 && start < count() ? start : 0);
  if (controller) connect(controller, &QTabBar::currentChanged, this, [this](int i) { showPage(i); });
}

bool TabContent::isMade(int index) const {
  return index >= 0 && index < static_cast<int>(made_.size()) && made_[static_cast<std::size_t>(index)];
}

QWidget* TabContent::page(int index) {
  if (index < 0 || index >= count()) return nullptr;
  if (isMade(index)) return widget(index);
  const auto at = static_cast<std::size_t>(index);
  made_[at] = true;
  QWidget* made = makeOrError(pages_[at]);
  QWidget* standIn = widget(index);
  const bool shown = currentIndex() == index;
  // The page takes the stand-in's place; when the stand-in was the one shown, the page is shown
  // before the stand-in goes, so no other page is shown in between.
  insertWidget(index, made);
  if (shown) setCurrentIndex(index);
  removeWidget(standIn);
  delete standIn;
  return made;
}

void TabContent::showEvent(QShowEvent* e) {
  ShownPageStack::showEvent(e);
  // Two turns first: the repaint the showing asked for (queued at the same priority) goes before
  // the first hidden page is made.
  postNext(2);
}

void TabContent::postNext(int hops) {
  if (posted_ || std::find(made_.begin(), made_.end(), false) == made_.end()) return;
  posted_ = true;
  QCoreApplication::postEvent(this, new MakeNextEvent(hops), Qt::LowEventPriority);
}

bool TabContent::event(QEvent* e) {
  if (e->type() != MakeNextEvent::kind()) return ShownPageStack::event(e);
  posted_ = false;
  // A page left (hidden until it is deleted) makes nothing more; shown again, it goes on.
  if (!isVisible()) return true;
  if (const int hops = static_cast<MakeNextEvent*>(e)->hops; hops > 0) {
    postNext(hops - 1);
    return true;
  }
  const auto next = std::find(made_.begin(), made_.end(), false);
  if (next != made_.end()) page(static_cast<int>(next - made_.begin()));
  postNext(0);
  return true;
}

void TabContent::showPage(int index) {
  if (index < 0 || index >= count()) return;
  page(index);
  setCurrentIndex(index);
}

PageTabBar::PageTabBar(const char* objectName, QWidget* parent) : QTabBar(parent) {
  setObjectName(QString::fromLatin1(objectName));
  setDocumentMode(true);
  setExpanding(false);  // tabs at the start of the line, not spread over the width
  setUsesScrollButtons(true);
  setElideMode(Qt::ElideNone);
  setDrawBase(false);
  exposeEntries(this);
}

void PageTabBar::resizeEvent(QResizeEvent* event) {
  QTabBar::resizeEvent(event);
  fitLabels();
}

void PageTabBar::tabInserted(int index) {
  QTabBar::tabInserted(index);
  fitLabels();
}

void PageTabBar::fitLabels() {
  if (width() <= 0) return;
  // The width the labels take at the full room beside them (the dense sheet gives up 16 a tab).
  int wanted = 0;
  for (int i = 0; i < count(); ++i) wanted += tabSizeHint(i).width() + (isDense() ? kDenseSaving : 0);
  const bool dense = wanted > width();
  if (dense == isDense()) return;
  setProperty("dense", dense);
  style()->unpolish(this);
  style()->polish(this);
  // The bar keeps the tabs' sizes it measured at the other padding until its style is said to change.
  QEvent changed(QEvent::StyleChange);
  QCoreApplication::sendEvent(this, &changed);
  update();
}

}  // namespace vellumar

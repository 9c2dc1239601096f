#include "app/shell/app_shell.h"

#include <QPointer>
#include <QFrame>
#include <QLabel>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QShortcut>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "shared/state/app_state.h"
#include "app/shell/nav_rail.h"
#include "app/startup_tasks.h"
#include "features/asset_history/providers/asset_history_auto_capture.h"
#include "shared/state/settings_providers.h"
#include "features/settings/providers/watchlist_auto_export.h"
#include "features/settings/ui/privacy_toggle.h"
#include "features/update_check/ui/update_dialogs.h"
#include "shared/state/provider_watch.h"
#include "mcp/ui/ai_write_badge.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/file_dialogs.h"
#include "shared/widgets/first_frame.h"
#include "shared/widgets/navigation.h"
#include "shared/state/screen_error.h"

namespace vellumar {

namespace {
constexpr int kRailWidth = 88;
const QEvent::Type kStartupEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

AppShell::AppShell(AppState& state, Router& router, PageList pages, QWidget* parent)
    : QWidget(parent), state_(state), router_(router), pages_(std::move(pages)) {
  setObjectName(QStringLiteral("appShell"));
  // It holds the focus while nothing a person sees does (as the window opens): a screen reader
  // says the window's name there, never nothing.
  setAccessibleName(QStringLiteral("Vellumar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* railBox = new QWidget(this);
  railBox->setObjectName(QStringLiteral("rail"));
  railBox->setProperty("role", "rail");
  railBox->setAttribute(Qt::WA_StyledBackground);
  railBox->setFixedWidth(kRailWidth);
  auto* railCol = new QVBoxLayout(railBox);
  railCol->setContentsMargins(0, 0, 0, 8);
  railCol->setSpacing(4);
  // The entries scroll when the window is too short for all of them (a small screen, a large
  // scale); the privacy switch and the agent badge below them stay in view.
  auto* railScroll = new QScrollArea(railBox);
  railScroll->setObjectName(QStringLiteral("railScroll"));
  railScroll->setProperty("role", "plainScroll");
  railScroll->setFrameShape(QFrame::NoFrame);
  railScroll->setWidgetResizable(true);
  railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  railScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Scrolling bodies are no Tab stops (they show no focus either): the wheel and the arrows of the
  // controls inside them scroll them.
  railScroll->setFocusPolicy(Qt::NoFocus);
  // Its scroll bar was styled as it was made, before the area had its name: styled again now, it
  // has the rail's own rules from the first frame on, as it has after a switch of the theme.
  railScroll->verticalScrollBar()->style()->polish(railScroll->verticalScrollBar());
  rail_ = new NavRailList(railScroll);
  railScroll->setWidget(rail_);
  // The rail's box shows the rail's colour; the list on it shows none of its own (a scroll area
  // sets its widget to fill itself).
  rail_->setAutoFillBackground(false);
  railCol->addWidget(railScroll, 1);
  privacyToggle_ = new PrivacyToggle(state_, railBox);
  railCol->addWidget(privacyToggle_, 0, Qt::AlignHCenter);
  railCol->addWidget(new AiWriteBadge(state_, railBox), 0, Qt::AlignHCenter);
  row->addWidget(railBox);

  auto* divider = new QFrame(this);
  divider->setProperty("role", "divider");
  divider->setFixedWidth(1);
  row->addWidget(divider);

  // The page fills the rest; a window smaller than a page can be (a small screen, a large scale)
  // scrolls the page instead of cutting it off, so every part of it stays reachable.
  pageScroll_ = new QScrollArea(this);
  pageScroll_->setObjectName(QStringLiteral("pageScroll"));
  pageScroll_->setProperty("role", "plainScroll");
  pageScroll_->setFrameShape(QFrame::NoFrame);
  pageScroll_->setWidgetResizable(true);
  pageScroll_->setFocusPolicy(Qt::NoFocus);
  pageHost_ = new QWidget(pageScroll_);
  pageHost_->setObjectName(QStringLiteral("pageHost"));
  auto* hostLayout = new QVBoxLayout(pageHost_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  pageScroll_->setWidget(pageHost_);
  // The window's background shows through the page's host; the page's cards show their own.
  pageHost_->setAutoFillBackground(false);
  row->addWidget(pageScroll_, 1);

  // The file choosers start where the last one ended, also after a restart.
  keepFileDialogFolderIn(state_, this);
  // Services that live as long as the shell (and go with it, pending delays included).
  new AssetHistoryAutoCapture(state_, this);
  new WatchlistAutoExport(state_, this);

  onProvidersChanged(this, {state_.get(settingProvider, "nav_order")}, [this] { rebuildRail(); });
  connect(&router_, &Router::locationChanged, this, [this] {
    rebuildRail();
    rebuildPage();
  });
  auto* privacy = state_.get(privacyModeProvider);
  privacy_ = privacy->valueOr(false);
  onProvidersChanged(this, {privacy}, [this, privacy] {
    const bool now = privacy->valueOr(false);
    if (now == privacy_) return;
    privacy_ = now;
    rebuildPage();  // every amount and name on the page is drawn anew under the new flag
  });
  connect(rail_, &NavRailList::tapped, this, [this](const QString& path) {
    const auto tiles = rail_->tiles();
    const bool byKeyboard = std::any_of(tiles.begin(), tiles.end(), [](NavTile* t) { return t->hasFocus(); });
    router_.go(path);
    // Chosen from the keyboard: the focus stays in the rail (a page that takes the focus when it is
    // shown does so first), so the arrows go on from there.
    if (byKeyboard)
      QMetaObject::invokeMethod(
          this,
          [this, path] {
            for (NavTile* t : rail_->tiles())
              if (t->destination().path == path) t->setFocus(Qt::OtherFocusReason);
          },
          Qt::QueuedConnection);
  });
  // Pages go elsewhere through this (a card's "设置预算", "全部", "AI 顾问").
  setNavigationHandler(this, [this](const QString& path) { router_.go(path); });
  connect(rail_, &NavRailList::reordered, this, &AppShell::onReordered);
  // Ctrl+1 … Ctrl+8: the rail's entries in the order shown (a dialog open over the window keeps
  // its keys: these belong to the window).
  for (int i = 0; i < 8; ++i) {
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
    key->setObjectName(QStringLiteral("pageShortcut%1").arg(i + 1));
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this, i] {
      if (i < int(destinations_.size())) router_.go(destinations_[std::size_t(i)].path);
    });
  }

  rebuildRail();
  rebuildPage();
}

void AppShell::rebuildRail() {
  auto* order = state_.get(settingProvider, "nav_order");
  // While the setting has no value (loading or failed) the rail shows the default order.
  destinations_ = order->hasData() ? orderedDestinations(*order->value())
                                                             : defaultDestinations();
  const int selected = selectedDestination(destinations_, router_.location());
  rail_->setDestinations(destinations_, selected);
  // Tab goes down the rail and on into the page: its entry, the privacy switch below it, then the
  // page's controls. The entries are made anew, so their place in the order is set each time, once
  // the shell stands in its window (an order set while it is being built does not hold).
  for (NavTile* t : rail_->tiles())
    if (t->focusPolicy() & Qt::TabFocus)
      QMetaObject::invokeMethod(
          this,
          [this, tile = QPointer<NavTile>(t)] {
            if (tile) QWidget::setTabOrder(tile, privacyToggle_);
          },
          Qt::QueuedConnection);
  // A short rail scrolls to the entry of the page shown.
  if (selected >= 0)
    QMetaObject::invokeMethod(
        this,
        [this, selected] {
          const auto tiles = rail_->tiles();
          auto* scroll = findChild<QScrollArea*>(QStringLiteral("railScroll"));
          if (scroll && selected < int(tiles.size())) scroll->ensureWidgetVisible(tiles[std::size_t(selected)], 0, 8);
        },
        Qt::QueuedConnection);
}

void AppShell::rebuildPage() {
  if (page_) {
    // A focus inside the page that goes stays in the shell, on nothing a person sees: hiding the
    // page would hand it on to the next control (the privacy switch), marked as if Tab had.
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == page_ || page_->isAncestorOf(focus)))
      setFocus(Qt::OtherFocusReason);
    page_->hide();
    page_->deleteLater();
  }
  QString label;
  for (const auto& d : defaultDestinations())
    if (d.path == router_.location()) label = d.label;
  try {
    page_ = pageFor(pages_, router_.location(), label, state_);
  } catch (const std::exception& e) {
    // A page that cannot be built must not take the window down with it.
    std::fprintf(stderr, "vellumar: page %s failed: %s\n", qPrintable(router_.location()), e.what());
    auto* error = new QLabel(QStringLiteral("出错了：") + screenErrorText(e));
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    page_ = error;
  }
  page_->setParent(pageHost_);
  pageHost_->layout()->addWidget(page_);
  page_->show();
  emit pageRebuilt();
}

void AppShell::onReordered(int oldIndex, int newIndex) {
  const auto next = reorderDestinations(destinations_, oldIndex, newIndex);
  // Not awaited by the rail: it shows the new order when the setting's provider emits it.
  storeSetting(state_, this, "nav_order", navOrderText(next));
}

void AppShell::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The window opens with the focus on nothing a person sees (left to itself, it would put it on
  // the rail's first entry, which then shows its mark): the first Tab goes to the rail, a page
  // that takes the focus for its keys still takes it.
  if (!window()->focusWidget()) setFocus(Qt::OtherFocusReason);
  if (startupScheduled_ || !runStartup_) return;
  startupScheduled_ = true;
  // After the first frame has really been painted: the window never waits for the start-up work.
  // Posted at the priority of a repaint, so the page content filled after that frame is painted
  // before the tasks take the event loop.
  FirstFrame::of(window())->then(this, [this] {
    QCoreApplication::postEvent(this, new QEvent(kStartupEvent), Qt::LowEventPriority);
  });
}

bool AppShell::event(QEvent* e) {
  if (e->type() == kStartupEvent) {
    runStartup();
    return true;
  }
  return QWidget::event(e);
}

void AppShell::runStartup() {
  QPointer<AppShell> self(this);
  auto finish = [self](const std::vector<std::string>& found) {
    if (!self) return;
    QStringList messages;
    for (const std::string& m : found) messages << QString::fromStdString(m);
    // What the start did and could not do is read to the end: it stays, one message a line, until
    // the person closes it.
    if (!messages.isEmpty()) showLastingToast(self, messages.join(QLatin1Char('\n')));
    emit self->startupFinished(messages);
    // After the tasks and their toast: the launch-time update check (only when switched on); a
    // newer release is downloaded silently and offered when ready.
    checkForUpdateOnLaunch(self, self->state_);
  };
  try {
    runStartupTasksOffThread(state_, finish);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumar: start-up tasks: %s\n", e.what());
    finish({});
  }
}

}  // namespace vellumar

/*
 * Builds the action list tab. The free functions turn the archive's session list and the ledger's
 * action items into one group per session, under a filter and an optional session limit.
 * ActionSessionCard draws one group, and its rows tick, edit and delete items through
 * AppState::write. ActionListTab watches the session list, the actions and the limit and rebuilds
 * its CardList. A rebuild while the tab is hidden only marks it stale; the build then runs on the
 * next show, or when cards() or showsEmptyHint() asks. The filter lives in the tab, while the
 * limit lives in actionSessionFilterProvider, so the chip clears it through the provider.
 */
#include "features/ai_advisor/ui/action_list_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

#include "core/db/app_database.h"
#include "core/utils/month.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/ui/advisor_widgets.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/card_list.h"
#include "features/ai_advisor/ui/archive_dialogs.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"

namespace vellumar {

// Each enum value has its own case; the return after the switch is reached only by a value outside
// the three, which then passes.
bool passesFilter(const AdviceAction& action, ActionFilter filter) {
  switch (filter) {
    case ActionFilter::undone: return !action.done;
    case ActionFilter::all: return true;
    case ActionFilter::done: return action.done;
  }
  return true;
}

// Card order comes from `sessions`, not from the actions. Example: sessions [3, 2]; actions #5
// (session 3, done), #7 (session 3, open) and #8 (session 2, done); filter undone; no limit. The
// result is one card for 3 with all=[5,7] and shown=[7], and no card for 2. With limit 2 the
// result is 2's card alone, with shown empty.
std::vector<ActionGroup> buildActionGroups(const std::vector<AdviceListItem>& sessions,
                                           const std::vector<AdviceAction>& actions, ActionFilter filter,
                                           const std::optional<int64_t>& limit) {
  std::map<int64_t, std::vector<AdviceAction>> bySession;
  for (const AdviceAction& a : actions) bySession[a.sessionId].push_back(a);  // ascending ids stay so
  std::vector<ActionGroup> groups;
  for (const AdviceListItem& item : sessions) {
    // A limit naming a session that is not listed gives no card at all, while the chip still names
    // it as "#id".
    if (limit && item.session.id != *limit) continue;
    ActionGroup g{item, {}, {}};
    if (auto it = bySession.find(item.session.id); it != bySession.end()) g.all = it->second;
    for (const AdviceAction& a : g.all)
      if (passesFilter(a, filter)) g.shown.push_back(a);
    // With a limit the card stays even when nothing passes, so its add button is still there.
    if (limit || !g.shown.empty()) groups.push_back(std::move(g));
  }
  return groups;
}

// Linear search over the listed sessions; a session missing from the list falls back to its id.
QString limitChipText(const std::vector<AdviceListItem>& sessions, int64_t sessionId) {
  for (const AdviceListItem& item : sessions)
    if (item.session.id == sessionId) return QStringLiteral("只看：") + qs(adviceTitle(item.session));
  return QStringLiteral("只看：#") + QString::number(sessionId);
}

// ---- session card ------------------------------------------------------------------------------

ActionSessionCard::ActionSessionCard(AppState& state, const ActionGroup& group, QWidget* parent)
    : QFrame(parent), state_(state), sessionId_(group.item.session.id) {
  setObjectName(QStringLiteral("actionSessionCard"));
  setProperty("role", "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 10, 8, 10);
  col->setSpacing(2);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  auto* title = new QLabel(qs(adviceTitle(group.item.session)), this);
  title->setObjectName(QStringLiteral("sessionTitle"));
  title->setProperty("role", "sectionTitle");
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  head->addWidget(title, 1);
  auto* time = new QLabel(qs(formatDateTime(group.item.session.createdAt.toLocal())), this);
  time->setProperty("role", "bodySmall");
  head->addWidget(time);
  head->addStretch(0);
  // Without items there is no count label, and countText() then returns an empty string.
  if (!group.all.empty()) {
    int done = 0;
    for (const AdviceAction& a : group.all) done += a.done ? 1 : 0;
    // Counted over all of the session's items, not the filtered ones, so the filter never changes
    // it: one done of three reads "1 / 3".
    count_ = new QLabel(QString::number(done) + QStringLiteral(" / ") + QString::number(group.all.size()), this);
    count_->setObjectName(QStringLiteral("actionCount"));
    count_->setProperty("role", "bodyMedium");
    head->addWidget(count_);
  }
  auto* open = new QPushButton(QStringLiteral("查看建议"), this);
  open->setObjectName(QStringLiteral("openSession"));
  const int64_t sessionId = sessionId_;
  // Sets the archive's selected session and then switches to the archive tab.
  connect(open, &QPushButton::clicked, this, [this, sessionId] { openAdviceSession(state_, sessionId); });
  head->addWidget(open);
  auto* add = compactIconButton(QStringLiteral("add"), QStringLiteral("添加行动项"), "addAction", this);
  // The prompt runs modally with this card as its parent.
  connect(add, &QToolButton::clicked, this, [this, sessionId] { actionAddPrompt(this, state_, sessionId)->exec(); });
  head->addWidget(add);
  col->addLayout(head);

  // Only items that passed the filter get a row.
  for (const AdviceAction& a : group.shown) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("actionRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* check = new QCheckBox(row);
    check->setObjectName(QStringLiteral("actionDone"));
    // The box ticks the item off: a screen reader says which.
    check->setAccessibleName(QStringLiteral("完成：") + qs(a.content));
    check->setChecked(a.done);
    const int64_t id = a.id;
    // Each toggle starts its own write of the new state; `check` is named busy so the box is held
    // while the write runs.
    connect(check, &QCheckBox::toggled, this, [this, id, check](bool on) {
      // Held until stored: a second tick cannot overtake the first on another worker. A refused
      // tick shows the stored state again.
      state_.write(this, [id, on](AppDatabase& db) { AdviceRepository(db).setActionDone(id, on); }, {},
                   {.busy = {check}, .failed = [box = QPointer<QCheckBox>(check), on] {
                      // The card may be gone by the time the write fails, since a rebuild replaces
                      // every card; the QPointer is then null.
                      if (!box) return;
                      // Blocking signals keeps the revert from firing toggled and starting another
                      // write.
                      const QSignalBlocker quiet(box.data());
                      box->setChecked(!on);
                    }});
    });
    // With a due-date line under the text, the box lines up with the first line rather than the
    // middle.
    line->addWidget(check, 0, a.dueDate ? Qt::AlignTop : Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* text = new QLabel(qs(a.content), row);
    text->setObjectName(QStringLiteral("actionText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setProperty("role", "rowTitle");
    // Done items stay readable but are struck through.
    if (a.done) {
      QFont f = text->font();
      f.setStrikeOut(true);
      text->setFont(f);
    }
    texts->addWidget(text);
    if (a.dueDate) {
      auto* due = new QLabel(QStringLiteral("截止 ") + qs(formatDate(a.dueDate->toLocal())), row);
      due->setObjectName(QStringLiteral("actionDue"));
      due->setProperty("role", "bodySmall");
      texts->addWidget(due);
    }
    line->addLayout(texts, 1);
    auto* edit = compactIconButton(QStringLiteral("edit"), QStringLiteral("编辑"), "editAction", row);
    // The item is captured as it was when the card was built, and that copy is what
    // editStoredAction gets.
    connect(edit, &QToolButton::clicked, this, [this, a] {
      editStoredAction(this, state_, a);
    });
    line->addWidget(edit, 0, Qt::AlignTop);
    auto* del = compactIconButton(QStringLiteral("close"), QStringLiteral("删除"), "deleteAction", row);
    // One click, no question: still only the item as the list shows it. An item another program
    // changed since is kept, the refusal is said, and the window takes that write up, so the list
    // shows the item as it is now.
    connect(del, &QToolButton::clicked, this, [this, a, del] {
      state_.write(this, [a](AppDatabase& db) { AdviceRepository(db).deleteShown(a); }, {},
                   {.rowChanged = [this] { state_.markAllTablesChanged(); }, .busy = {del}});
    });
    line->addWidget(del, 0, Qt::AlignTop);
    col->addWidget(row);
  }
}

// Null when the session had no items at build time.
QString ActionSessionCard::countText() const { return count_ ? count_->text() : QString(); }

QList<QCheckBox*> ActionSessionCard::checks() const { return findChildren<QCheckBox*>(QStringLiteral("actionDone")); }

// ---- tab ---------------------------------------------------------------------------------------

ActionListTab::ActionListTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("actionListTab"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 12, 0, 0);
  col->setSpacing(12);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(12);
  // The button indices 0, 1 and 2 map onto undone, all and done by static_cast, so the labels must
  // stay in the enum's order. Index 0 matches filter_'s default.
  segments_ = new SegmentedButtons({QStringLiteral("未完成"), QStringLiteral("全部"), QStringLiteral("已完成")}, 0,
                                   [this](int i) { setFilter(static_cast<ActionFilter>(i)); }, this);
  segments_->setObjectName(QStringLiteral("actionFilter"));
  bar->addWidget(segments_);
  chip_ = new QPushButton(this);
  chip_->setObjectName(QStringLiteral("limitChip"));
  chip_->setProperty("role", "chip");
  chip_->setIcon(materialIcon(QStringLiteral("close"), &ColorScheme::onSurfaceVariant, 16));
  chip_->setLayoutDirection(Qt::RightToLeft);  // the delete mark at the end
  chip_->setToolTip(QStringLiteral("显示全部建议的行动项"));
  // This only clears the provider; the watch below then rebuilds the tab, and that hides the chip.
  connect(chip_, &QPushButton::clicked, this, [this] { state_.get(actionSessionFilterProvider)->set(std::nullopt); });
  chip_->hide();
  bar->addWidget(chip_);
  bar->addStretch(1);
  col->addLayout(bar);
  view_ = new CardList(this);
  view_->setEmptyHint(QStringLiteral("AI 回复中以「- [ ] 」开头的行会自动加到这里"), QStringLiteral("checklist"));
  col->addWidget(view_, 1);
  // A change to any of the three inputs goes through rebuild(), which defers the work while the
  // tab is hidden.
  onProvidersChanged(this,
                     {state_.get(adviceListProvider), state_.get(ledgerActionsProvider),
                      state_.get(actionSessionFilterProvider)},
                     [this] { rebuild(); });
  // The first build; if the tab is not yet visible, this only marks it stale.
  rebuild();
}

void ActionListTab::setFilter(ActionFilter filter) {
  filter_ = filter;
  segments_->setSelected(static_cast<int>(filter));
  rebuild();
}

QList<ActionSessionCard*> ActionListTab::cards() const {
  // Builds first, so a caller gets current cards even while the tab is hidden.
  buildIfStale();
  QWidget* data = view_->dataView();
  return data ? data->findChildren<ActionSessionCard*>() : QList<ActionSessionCard*>{};
}

bool ActionListTab::showsEmptyHint() const {
  buildIfStale();
  return view_->showsEmptyHint();
}

void ActionListTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The base handler runs first; the work skipped while hidden is done now.
  if (stale_) build();
}

void ActionListTab::buildIfStale() const {
  // const_cast lets the const accessors bring the cards up to date.
  if (stale_) const_cast<ActionListTab*>(this)->build();
}

void ActionListTab::rebuild() {
  // isVisible() is false also when an ancestor is hidden, so a tab behind another tab defers its
  // build.
  if (!isVisible()) {
    stale_ = true;
    return;
  }
  build();
}

void ActionListTab::build() {
  // Cleared before the early returns, so a loading or error view does not count as stale; the next
  // change rebuilds again.
  stale_ = false;
  auto* sessions = state_.get(adviceListProvider);
  // Only the session list can show loading or an error; actions still loading or failed count as
  // none, through valueOr.
  if (sessions->isLoading()) return view_->showLoading();
  if (sessions->hasError()) return view_->showError(sessions->errorText());
  const auto limit = state_.get(actionSessionFilterProvider)->valueOr(std::nullopt);
  chip_->setVisible(limit.has_value());
  if (limit) chip_->setText(limitChipText(*sessions->value(), *limit));
  const std::vector<AdviceAction> actions = state_.get(ledgerActionsProvider)->valueOr({});
  const auto groups = buildActionGroups(*sessions->value(), actions, filter_, limit);
  view_->showRows(groups, [this](const ActionGroup& g) { return new ActionSessionCard(state_, g); });
}

}  // namespace vellumar

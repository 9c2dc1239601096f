/*
 * Shows the current ledger's recurring rules as a list of cards and lets the user add, open,
 * switch on or off, and delete them, or book due rules on demand. RecurringTab builds one
 * RecurringRuleCard per rule through CardList::showList. It rebuilds the whole list whenever the
 * rules provider or the category tree provider changes. Each card's signals go back to the tab:
 * the switch writes setActive at once, opening goes through openEditor, and deleting goes through
 * a confirmation that removes the rule only as the card showed it.
 */
#include "features/recurring/ui/recurring_tab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/app_database.h"
#include "shared/state/app_state.h"
#include "shared/theme/icons.h"
#include "core/money/money.h"
#include "features/category/providers/category_providers.h"
#include "features/recurring/data/recurring_repository.h"
#include "features/recurring/providers/recurring_providers.h"
#include "features/recurring/ui/recurring_editor.h"
#include "shared/state/provider_watch.h"
#include "shared/widgets/card_list.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// enums::label gives a data-and-size view of UTF-8 text, which is turned into a QString here.
QString label(TxType t) {
  const auto l = enums::label(t);
  return QString::fromUtf8(l.data(), int(l.size()));
}

}  // namespace

// The rule's name, then in full-width parentheses the type's label and the amount as Money::format
// writes it.
QString recurringRuleTitle(const RecurringRule& rule) {
  return QString::fromStdString(rule.name) + QStringLiteral("（") + label(rule.type) + QStringLiteral(" ") +
         QString::fromStdString(Money::format(rule.amountMinor)) + QStringLiteral("）");
}

// The parts are joined with " · " in this order: the day, the category's full name, the start
// month, then the last booked month when there is one. For example, day 5 with no category and no
// month booked gives "每月 5 日 · 自 <start> 起".
QString recurringRuleSubtitle(const RecurringRule& rule, const CategoryTree* tree) {
  QStringList parts;
  parts << QStringLiteral("每月 ") + QString::number(rule.dayOfMonth) + QStringLiteral(" 日");
  // A transfer books under no category, also one an earlier build stored with a category.
  if (rule.categoryId && rule.type != TxType::transfer)
    parts << (tree ? QString::fromStdString(tree->fullName(rule.categoryId)) : QString());
  parts << QStringLiteral("自 ") + QString::fromStdString(rule.startMonth) + QStringLiteral(" 起");
  if (rule.lastRunMonth) parts << QStringLiteral("已记到 ") + QString::fromStdString(*rule.lastRunMonth);
  return parts.join(QStringLiteral(" · "));
}

// The third text given to ListCard is the delete text, which says that transactions already booked
// are kept.
RecurringRuleCard::RecurringRuleCard(const RecurringRule& rule, const CategoryTree* tree, QWidget* parent)
    : ListCard(recurringRuleTitle(rule), recurringRuleSubtitle(rule, tree), QStringLiteral("删除（已生成的流水保留）"),
               parent) {
  setObjectName(QStringLiteral("recurringRuleCard"));
  active_ = new QCheckBox(this);
  // The box is checked before the connect, so the rule's stored state sends no activeToggled.
  active_->setChecked(rule.active);
  active_->setAccessibleName(QStringLiteral("启用"));
  connect(active_, &QCheckBox::toggled, this, &RecurringRuleCard::activeToggled);
  addTrailing(active_);
}

RecurringTab::RecurringTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  // Both the add button (with nullopt, which opens a new rule) and each card's open request go
  // through openEditor, which shows the editor modally.
  openEditor = [this](std::optional<RecurringRule> rule) { showRecurringEditor(this, state_, std::move(rule)); };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(12);

  auto* header = new QHBoxLayout;
  auto* intro = new QLabel(QStringLiteral("每次打开软件时，自动补记已到期的周期流水（最多补 24 个月）。"), this);
  intro->setWordWrap(true);
  header->addWidget(intro, 1);
  auto* check = new QPushButton(QStringLiteral("立即检查"), this);
  check->setObjectName(QStringLiteral("checkNow"));
  check->setProperty("variant", "outlined");
  connect(check, &QPushButton::clicked, this, &RecurringTab::checkNow);
  header->addWidget(check);
  auto* add = new QPushButton(materialIcon(QStringLiteral("add"), &ColorScheme::onPrimary, 18),
                              QStringLiteral("添加规则"), this);
  add->setObjectName(QStringLiteral("addRule"));
  add->setProperty("variant", "filled");
  connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
  header->addWidget(add);
  col->addLayout(header);

  view_ = new CardList(this);
  view_->setEmptyHint(QStringLiteral("还没有周期规则"), QStringLiteral("inbox"), QStringLiteral("noRules"));
  col->addWidget(view_, 1);
  // Runs on a change to either provider, and once now for the state as it already is.
  onProvidersChanged(this, {state_.get(recurringRulesProvider), state_.get(categoryTreeProvider)}, [this] { rebuild(); });
  rebuild();
}

void RecurringTab::rebuild() {
  auto* treeProvider = state_.get(categoryTreeProvider);
  // The tree is passed only when its provider holds data and a value; otherwise it is null and the
  // subtitles leave the category empty.
  const CategoryTree* tree =
      treeProvider->state() == ProviderBase::State::Data && treeProvider->value() ? &*treeProvider->value() : nullptr;
  view_->showList(state_.get(recurringRulesProvider), [this, tree](const RecurringRule& rule) {
    auto* card = new RecurringRuleCard(rule, tree);
    const int64_t id = rule.id;
    connect(card, &RecurringRuleCard::activeToggled, this, [this, id](bool on) {
      // The switch writes at once, with no confirmation, through the card's rule id.
      state_.write(this, [id, on](AppDatabase& db) { RecurringRepository(db).setActive(id, on); });
    });
    // The rule is captured by value, so the confirmation and the editor get the rule as this card
    // showed it.
    connect(card, &RecurringRuleCard::deleteRequested, this, [this, rule] { confirmDelete(rule); });
    connect(card, &RecurringRuleCard::openRequested, this, [this, rule] { openEditor(rule); });
    return card;
  });
}

void RecurringTab::checkNow() {
  // A failure is shown over the tab and logged; the window stays up.
  state_.write<RecurringRepository::DueRun>(
      this, [](AppDatabase& db) { return RecurringRepository(db).runDueReport(); },
      [this](RecurringRepository::DueRun run) { showDueRun(run); });
}

void RecurringTab::showDueRun(const RecurringRepository::DueRun& run) {
  // For example, 3 booked with no notices gives a brief toast "已补记 3 笔"; 0 booked gives
  // "没有到期的周期流水".
  QString text = run.booked != 0 ? QStringLiteral("已补记 ") + QString::number(run.booked) + QStringLiteral(" 笔")
                                 : QStringLiteral("没有到期的周期流水");
  const auto notices = dueRunNotices(run);
  if (notices.empty()) {
    showToast(this, text);
    return;
  }
  // Rules that could not be booked, one a line, stay until read and closed.
  for (const auto& notice : notices) text += QLatin1Char('\n') + QString::fromStdString(notice);
  showLastingToast(this, text);
}

void RecurringTab::confirmDelete(const RecurringRule& rule) {
  // If the rule was changed by another program, the confirmation shows changedNote with the rule
  // as it is now; the removal goes through removeShown with the rule as shown.
  confirmRemoveShown<RecurringRule>(
      this, state_, rule,
      {.title = QStringLiteral("删除规则"),
       .question =
           [](const RecurringRule& r) {
             return QStringLiteral("删除「") + QString::fromStdString(r.name) + QStringLiteral("」？已生成的流水不受影响。");
           },
       .changedNote = QStringLiteral("这条规则已被其他程序修改，现在如下。"),
       .remove = [](AppDatabase& db, const RecurringRule& r) { RecurringRepository(db).removeShown(r); },
       .details =
           [](const RecurringRule& r) {
             // The details give the amount, day, start month and note, so the user can see which
             // rule goes.
             return valueLines({{QStringLiteral("金额"), qs(Money::format(r.amountMinor))},
                                {QStringLiteral("每月执行日"), QString::number(r.dayOfMonth) + QStringLiteral(" 日")},
                                {QStringLiteral("开始月份"), qs(r.startMonth)},
                                {QStringLiteral("备注"), qs(r.note)}});
           }});
}

}  // namespace vellumar

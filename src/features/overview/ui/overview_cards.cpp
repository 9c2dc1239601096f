/*
 * Builds the cards that stand below the goal card, and the title row they share. Each card
 * receives its data and callbacks in its constructor and never reads application state, so the
 * page updates them by building new cards. The local helpers make plain-text labels, parentless
 * text buttons that call an optional function, and the card column with its margins. RecentTxRow
 * is a clickable row that holds a copy of its transaction and opens it either on a left-button
 * release inside the row or through the pressable action.
 */
#include "features/overview/ui/overview_cards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/money/money.h"
#include "core/utils/month.h"
#include "features/overview/domain/overview_figures.h"
#include "shared/widgets/accessible.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/tx_amount_text.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// Plain text, so labels, notes and titles that come from user data are never interpreted as HTML.
QLabel* plainLabel(const QString& text, const char* role, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  if (role) l->setProperty("role", role);
  return l;
}

// The button is created without a parent and gets one when a layout takes it. The connection's
// context is the button itself, so the handler goes away with the button. An empty function is
// skipped, so a card can be built with no handler.
QPushButton* textButton(const QString& text, const char* objectName, std::function<void()> onClick) {
  auto* b = new QPushButton(text);
  b->setObjectName(QString::fromLatin1(objectName));
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, b, [onClick = std::move(onClick)] {
    if (onClick) onClick();
  });
  return b;
}

// Uses the same margins and spacing that GoalProgressCard sets for itself (16, 12, 16, 16 and 8),
// so all cards line up.
QVBoxLayout* cardColumn(QFrame* card) {
  card->setProperty("role", "card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 12, 16, 16);
  col->setSpacing(8);
  return col;
}

// One transaction row: title over subtitle, the amount at the right; a click opens it.
class RecentTxRow : public QFrame {
 public:
  // The row copies both the transaction and the open callback, so it does not depend on the
  // caller's vector staying alive.
  RecentTxRow(const TxRecord& tx, const QString& title, std::function<void(const TxRecord&)> open, QWidget* parent)
      : QFrame(parent), tx_(tx), open_(std::move(open)) {
    setObjectName(QStringLiteral("recentTxRow"));
    setProperty("role", "tile");
    // WA_Hover lets the style sheet's hover state apply to a plain frame.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(12);
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    auto* t = plainLabel(title, "rowTitle", this);
    t->setObjectName(QStringLiteral("recentTxTitle"));
    col->addWidget(t);
    std::string sub = formatDate(tx.occurredAt);
    // The note is appended after " · " only when it is present and not empty; otherwise the
    // subtitle is the date alone.
    if (tx.note && !tx.note->empty()) sub += " · " + *tx.note;
    auto* s = plainLabel(qs(sub), "rowSubtitle", this);
    s->setObjectName(QStringLiteral("recentTxSubtitle"));
    col->addWidget(s);
    row->addLayout(col, 1);
    auto* amount = new TxAmountText(tx.type, tx.amountMinor, tx.currency, 0, this);
    row->addWidget(amount);
    // The accessible text joins the title, the subtitle and the amount's text with a Chinese
    // comma. Activating it opens the transaction the same way a click does.
    makePressable(this, title + QStringLiteral("，") + qs(sub) + QStringLiteral("，") + amount->text(), [this] {
      if (open_) open_(tx_);
    });
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The transaction opens only when the left button is released inside the row, so a press that
    // is dragged off the row before release does nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && open_) open_(tx_);
  }

 private:
  TxRecord tx_;
  std::function<void(const TxRecord&)> open_;
};

}  // namespace

CardTitle::CardTitle(const QString& title, QPushButton* action, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* t = plainLabel(title, "titleMedium", this);
  t->setObjectName(QStringLiteral("cardTitle"));
  row->addWidget(t);
  row->addStretch(1);
  // With a null action the row is only the title followed by the stretch.
  if (action) row->addWidget(action);
}

MonthlyReviewCard::MonthlyReviewCard(bool reviewed, const QString& monthKey, Actions actions, QWidget* parent)
    : QFrame(parent), reviewed_(reviewed) {
  setObjectName(QStringLiteral("monthlyReviewCard"));
  setProperty("role", "card");
  // Only the unreviewed prompt gets the secondary tint; the reviewed form keeps the plain card
  // look.
  if (!reviewed) setProperty("tone", "secondary");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 12, 10);
  row->setSpacing(12);
  auto* icon = new QLabel(this);
  setIconPicture(icon, reviewed ? QStringLiteral("check_circle_outline") : QStringLiteral("event_note"),
                 reviewed ? &ColorScheme::primary : &ColorScheme::onSecondaryContainer, 24);
  row->addWidget(icon);
  // monthKey appears only in the reviewed text; the prompt's text is the same every month.
  text_ = plainLabel(reviewed ? QStringLiteral("本月（") + monthKey + QStringLiteral("）已完成盘点。可以去「AI 顾问」生成快照、听听建议。")
                              : QStringLiteral("月度复盘：① 到「账户」核对余额、更新投资市值 → ② 生成财务快照 → ③ 发给 AI 获取建议"),
                     "bodyMedium", this);
  text_->setObjectName(QStringLiteral("reviewText"));
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
  // The two review buttons exist only before the month is reviewed, while the AI advisor button is
  // always added.
  if (!reviewed) {
    row->addWidget(textButton(QStringLiteral("去盘点"), "goReviewButton", actions.goReview));
    row->addWidget(textButton(QStringLiteral("标记已盘点"), "markReviewedButton", actions.markReviewed));
  }
  auto* advisor = textButton(QStringLiteral("AI 顾问"), "openAdvisorButton", actions.openAdvisor);
  advisor->setProperty("variant", "tonal");
  row->addWidget(advisor);
}

QString MonthlyReviewCard::text() const { return text_->text(); }

BudgetProgressCard::BudgetProgressCard(const std::vector<BudgetProgress>& budgets, std::function<void()> openSettings,
                                       const QString& error, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("budgetCard"));
  auto* col = cardColumn(this);
  col->addWidget(new CardTitle(QStringLiteral("本月预算"),
                               textButton(QStringLiteral("设置预算"), "setBudgetsButton", std::move(openSettings)), this));
  // An error takes precedence: no rows are drawn, even if budgets is not empty.
  if (!error.isEmpty()) {
    auto* failed = plainLabel(QStringLiteral("出错了：") + error, "bodyMedium", this);
    failed->setObjectName(QStringLiteral("budgetError"));
    failed->setWordWrap(true);
    col->addWidget(failed);
    col->addStretch(1);
    return;
  }
  if (budgets.empty()) {
    auto* empty = plainLabel(QStringLiteral("还没有设置预算"), "bodyMedium", this);
    empty->setObjectName(QStringLiteral("budgetEmpty"));
    col->addWidget(empty);
  }
  for (const BudgetProgress& b : budgets) {
    // budgetStatusOf supplies the suffix appended to the figures, the bar ratio and the tone, so
    // this card only lays them out.
    const BudgetStatus status = budgetStatusOf(b);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* label = plainLabel(qs(b.label), "rowTitle", this);
    label->setObjectName(QStringLiteral("budgetLabel"));
    line->addWidget(label, 1);
    auto* figures = plainLabel(qs(Money::format(b.spentMinor) + " / " + Money::format(b.budgetMinor) + status.text),
                               "bodySmall", this);
    figures->setObjectName(QStringLiteral("budgetFigures"));
    line->addWidget(figures);
    col->addLayout(line);
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("budgetBar"));
    bar->setProperty("role", "bar");
    bar->setTextVisible(false);
    bar->setRange(0, 1000);
    // A ratio of 0.85 gives 850 + 0.5 = 850.5, truncated to 850 out of 1000.
    bar->setValue(static_cast<int>(status.ratio * 1000.0 + 0.5));
    // Over turns the bar red (error) and Near turns it amber; Normal keeps the default colour.
    switch (status.tone) {
      case BudgetTone::Over: bar->setProperty("tone", "error"); break;
      case BudgetTone::Near: bar->setProperty("tone", "amber"); break;
      case BudgetTone::Normal: break;
    }
    col->addWidget(bar);
    col->addSpacing(4);
  }
  col->addStretch(1);
}

RecentTxCard::RecentTxCard(const std::vector<TxRecord>& transactions, const std::optional<CategoryTree>& tree,
                           std::function<void(const TxRecord&)> open, std::function<void()> openAll, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("recentTxCard"));
  auto* col = cardColumn(this);
  // The tighter spacing of 2 keeps the transaction rows dense, below the default of 8 set by
  // cardColumn.
  col->setSpacing(2);
  col->addWidget(new CardTitle(QStringLiteral("本月最近流水"),
                               textButton(QStringLiteral("全部"), "allTxButton", std::move(openAll)), this));
  if (transactions.empty()) {
    auto* empty = plainLabel(QStringLiteral("本月还没有流水"), "bodyMedium", this);
    empty->setObjectName(QStringLiteral("recentTxEmpty"));
    col->addWidget(empty);
  }
  // Every row receives its own copy of open, and its title is worked out from the category tree,
  // which may be empty.
  for (const TxRecord& tx : transactions) col->addWidget(new RecentTxRow(tx, qs(recentTxTitle(tx, tree)), open, this));
  col->addStretch(1);
}

}  // namespace vellumar

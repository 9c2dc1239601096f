/*
 * Builds the overview's goal card and one row per goal. GoalProgressCard watches
 * goalProgressProvider and rebuilds only its inner content widget; it keeps the last board it drew
 * in shown_, so a recomputation or a failure after that leaves the earlier rows in place. Each
 * GoalRow keeps its own copy of the GoalProgress it was built from and shows it as name, horizon,
 * amounts, percent, a bar in tenths of a percent, a main line and an optional track line. The
 * row's reset button hands that copy to resetGoalBaseline, with the row as the widget a failure
 * toast appears over.
 */
#include "features/overview/ui/goal_progress_card.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/money/money.h"
#include "features/overview/providers/overview_providers.h"
#include "features/overview/ui/overview_cards.h"
#include "shared/widgets/accessible.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/navigation.h"
#include "shared/widgets/text_style.h"
#include "shared/widgets/tx_amount_text.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

namespace {

// Plain text, so a goal name taken from the profile is never read as rich text; the object name
// lets each part be found with findChild or a style-sheet selector.
QLabel* label(const QString& text, const char* role, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  if (role) l->setProperty("role", role);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

}  // namespace

GoalRow::GoalRow(AppState& state, const GoalProgress& g, QWidget* parent)
    : QFrame(parent), state_(state), progress_(g) {
  setObjectName(QStringLiteral("goalRow"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 4, 0, 4);
  col->setSpacing(4);

  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  auto* name = label(qs(g.name), "tileTitle", "goalName", this);
  title->addWidget(name, 1);
  title->addWidget(label(qs(goalYearsText(g)), "bodySmall", "goalYears", this));
  auto* reset = new QToolButton(this);
  reset->setObjectName(QStringLiteral("goalResetButton"));
  reset->setIcon(materialIcon(QStringLiteral("restart_alt"), &ColorScheme::onSurfaceVariant, 18));
  reset->setIconSize(QSize(18, 18));
  reset->setToolTip(QStringLiteral("重设基准（按当前金融资产重新开始算轨道）"));
  setIconAction(reset, QStringLiteral("重设基准"));
  // The connection's context is the row, so the lambda cannot run after the row is destroyed.
  connect(reset, &QToolButton::clicked, this, [this] { resetBaseline(); });
  title->addWidget(reset);
  col->addLayout(title);

  auto* amounts = new QHBoxLayout;
  amounts->addWidget(
      label(qs(Money::format(g.currentMinor) + " / " + Money::format(g.targetMinor)), "bodyMedium", "goalAmounts", this),
      1);
  amounts->addWidget(label(qs(goalPercentText(g)), "bodyMedium", "goalPercent", this));
  col->addLayout(amounts);

  auto* bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("goalBar"));
  bar->setProperty("role", "bar");
  bar->setTextVisible(false);
  bar->setRange(0, 1000);
  // The bar's range of 0..1000 gives tenths of a percent. A ratio of 0.4567 gives 456.7 + 0.5 =
  // 457.2, truncated to 457. A goal already past its target (say 1.3) is clamped to a full bar of
  // 1000, and a negative ratio is clamped to 0.
  bar->setValue(static_cast<int>(std::clamp(g.ratio, 0.0, 1.0) * 1000.0 + 0.5));
  if (g.achieved) bar->setProperty("tone", "success");
  col->addWidget(bar);

  auto* main = label(qs(goalMainLine(g)), "bodySmall", "goalMainLine", this);
  main->setWordWrap(true);
  col->addWidget(main);
  const std::string track = goalTrackLine(g);
  // An empty track line adds no label at all, so the row ends with the main line.
  if (!track.empty()) {
    auto* t = label(qs(track), "bodySmall", "goalTrackLine", this);
    t->setWordWrap(true);
    // Red marks a lead, green a lag, as gains and losses are coloured everywhere. A tone of the
    // style sheet: the small-text role's own colour would win over a palette colour.
    switch (goalTrackLead(g)) {
      case 1: t->setProperty("tone", "gain"); break;
      case -1: t->setProperty("tone", "loss"); break;
      default: break;
    }
    col->addWidget(t);
  }
}

void GoalRow::resetBaseline() {
  // Uses the progress copied when the row was built, so the reset acts on the figures this row
  // shows, even if a newer board is being computed.
  resetGoalBaseline(state_, this, progress_);
}

GoalProgressCard::GoalProgressCard(AppState& state, QWidget* parent) : QFrame(parent), state_(state) {
  setObjectName(QStringLiteral("goalProgressCard"));
  setProperty("role", "card");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 12, 16, 16);
  column_->setSpacing(8);
  // The button has no parent yet; CardTitle takes it into its layout.
  auto* profile = new QPushButton(QStringLiteral("理财偏好"));
  profile->setObjectName(QStringLiteral("openProfileButton"));
  profile->setAutoDefault(false);
  connect(profile, &QPushButton::clicked, this, [this] { navigateTo(this, QStringLiteral("/advisor")); });
  column_->addWidget(new CardTitle(QStringLiteral("财务目标进度"), profile, this));
  // Only the goal board is watched. The rebuild() right after draws the provider's present state.
  onProvidersChanged(this, {state_.get(goalProgressProvider)}, [this] { rebuild(); });
  rebuild();
}

void GoalProgressCard::rebuild() {
  // Three cases. With data, shown_ is replaced and everything is redrawn. Without data after a
  // board was shown, it returns at once and leaves the widgets untouched. Without data and nothing
  // shown yet, it redraws as either the error or the busy bar.
  auto* board = state_.get(goalProgressProvider);
  if (board->hasData())
    shown_ = *board->value();
  else if (shown_)
    return;  // computing again, or failed: the earlier board stays
  // Later, not now: a dialog opened from the card may be running.
  if (content_) {
    // The old content leaves the layout and is hidden at once, so it disappears now even though
    // its deletion waits for the event loop.
    column_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("goalContent"));
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  column_->addWidget(content_);
  if (!shown_ && board->hasError()) {
    // Failed before any board was shown: the error in place of a bar that would run for ever.
    auto* failed = label(QStringLiteral("出错了：") + board->errorText(), "bodyMedium", "goalError", content_);
    failed->setWordWrap(true);
    col->addWidget(failed);
    return;
  }
  if (!shown_) {
    auto* bar = new QProgressBar(content_);
    bar->setObjectName(QStringLiteral("goalLoadingBar"));
    bar->setProperty("role", "bar");
    bar->setTextVisible(false);
    // A range of 0..0 turns the bar into a busy indicator with no end value.
    bar->setRange(0, 0);
    col->addWidget(bar);
    return;
  }
  // A message takes the place of all rows, even if the board also holds goals.
  if (shown_->message) {
    col->addWidget(label(qs(*shown_->message), "bodyMedium", "goalMessage", content_));
    return;
  }
  if (shown_->goals.empty()) {
    auto* invite = label(QStringLiteral("在 AI 顾问 → 理财偏好 里填写带金额和年限的财务目标，这里会显示进度"), "bodyMedium",
                         "goalInvitation", content_);
    invite->setWordWrap(true);
    col->addWidget(invite);
    return;
  }
  col->addWidget(label(QStringLiteral("若已有基准不准，可点「重设基准」按当前资产重新开始"), "bodySmall", "goalHint", content_));
  // Each row gets its own copy of the goal, so the rows do not depend on shown_ staying unchanged.
  for (const GoalProgress& g : shown_->goals) col->addWidget(new GoalRow(state_, g, content_));
}

}  // namespace vellumar

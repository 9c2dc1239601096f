#include "features/report/ui/asset_record_year_picker.h"

#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <tuple>

#include "core/utils/clock.h"
#include "features/report/domain/asset_record_calc.h"
#include "shared/widgets/accessible.h"

namespace vellumar {

namespace {
constexpr int kColumns = 3;
constexpr int kRowHeight = 44;
}  // namespace

AssetYearPicker::AssetYearPicker(int initialYear, QWidget* parent)
    : FormDialog(parent, QStringLiteral("选择年份"), 360) {
  setObjectName(QStringLiteral("assetYearPicker"));
  const DateTime now = clock::now();
  std::tie(first_, last_) = assetYearRange(now);
  selected_ = std::clamp(initialYear, first_, last_);

  scroll_ = new QScrollArea;
  scrollsOnlyItsContent(scroll_);
  scroll_->setObjectName(QStringLiteral("yearGrid"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The dialog is 400 high: the title and the button row take the rest.
  scroll_->setFixedHeight(280);
  auto* grid = new QWidget;
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(4);
  for (int year = first_; year <= last_; ++year) {
    auto* b = new QPushButton(QString::number(year), grid);
    b->setObjectName(QStringLiteral("year-%1").arg(year));
    b->setProperty("role", "yearChoice");
    b->setProperty("current", year == now.year());
    b->setCheckable(true);
    b->setChecked(year == selected_);
    b->setAutoDefault(false);
    b->setFixedHeight(kRowHeight - 8);
    connect(b, &QPushButton::clicked, this, [this, year] { choose(year); });
    const int index = year - first_;
    layout->addWidget(b, index / kColumns, index % kColumns);
    buttons_[year] = b;
  }
  scroll_->setWidget(grid);
  // The dialog's colour through the grid (a scroll area fills its widget otherwise).
  grid->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  add(scroll_);
  addCancelButton();
  resize(360, 400);
}

QPushButton* AssetYearPicker::yearButton(int year) const {
  const auto it = buttons_.find(year);
  return it == buttons_.end() ? nullptr : it->second;
}

void AssetYearPicker::choose(int year) {
  if (!yearButton(year)) return;
  selected_ = year;
  for (auto& [y, b] : buttons_) b->setChecked(y == year);
  accept();
}

void AssetYearPicker::showEvent(QShowEvent* event) {
  FormDialog::showEvent(event);
  // The selected year in the middle of the grid, once the grid has its size; and focus on it, so
  // Space or Enter confirms it from the keyboard.
  QTimer::singleShot(0, this, [this] {
    if (QPushButton* b = yearButton(selected_)) {
      scroll_->ensureWidgetVisible(b, 0, scroll_->height() / 2 - kRowHeight / 2);
      b->setFocus();
    }
  });
}

std::optional<int> pickAssetYear(QWidget* parent, int initialYear) {
  AssetYearPicker picker(initialYear, parent);
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  return picker.selectedYear();
}

}  // namespace vellumar

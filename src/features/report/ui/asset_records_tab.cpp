/*
 * Builds the asset records tab: a month/year mode switch, a year switcher shown only in month
 * mode, and an AsyncView that shows the AssetRecordsView computed by assetRecordsViewProvider.
 * rebuild runs once in the constructor and again whenever that view, the mode or the year provider
 * changes; it refreshes the switcher and replaces the view's content with monthView or yearView.
 * Tile clicks, the "记录某一年" button and the table's delete buttons all post their work as queued
 * calls, so the modal dialog or confirmation opens only after the click has returned. openRecord
 * and pickYear are replaceable hooks that the constructor points at the real dialogs.
 */
#include "features/report/ui/asset_records_tab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/money/money.h"
#include "core/utils/clock.h"
#include "core/utils/month.h"
#include "features/report/domain/asset_record_calc.h"
#include "features/report/domain/chart_values.h"
#include "features/report/domain/report_window.h"
#include "features/report/providers/asset_record_providers.h"
#include "features/report/providers/report_providers.h"
#include "features/report/ui/asset_record_charts.h"
#include "features/report/ui/asset_record_dialog.h"
#include "features/report/ui/asset_record_year_picker.h"
#include "features/report/ui/record_view_parts.h"
#include "shared/widgets/accessible.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"
#include "shared/widgets/text_style.h"

namespace vellumar {

namespace {

// Fixed height of every period tile in both views.
constexpr int kTileHeight = 96;
// Year tiles get this fixed width so the flow layout wraps them into equal columns.
constexpr int kYearTileWidth = 220;

// sign is passed only for the comparison delta, as in the header's "+1,000.00" example.
QString money(int64_t minor, bool sign = false) { return recordMoney(minor, sign); }

QString yearLabel(int year) { return QString::number(year) + QStringLiteral(" 年"); }

}  // namespace

// ---- tile ----

AssetPeriodTile::AssetPeriodTile(const QString& label, const AssetPeriodFigures& figures, QWidget* parent)
    : QFrame(parent), period_(figures.period) {
  // Each tile is named after its period: period "2024-03" gives "tile-2024-03".
  setObjectName(QStringLiteral("tile-") + qs(period_));
  setProperty("role", "card");
  setCursor(Qt::PointingHandCursor);
  // Strong focus lets Tab and a click focus the tile, and keyPressEvent only sees Enter or Space
  // on a focused tile.
  setFocusPolicy(Qt::StrongFocus);
  // Pressed (a click, Enter or Space) it opens the period's record: a button named by what it shows.
  setAccessibleRole(this, QAccessible::PushButton);
  setFixedHeight(kTileHeight);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 10, 12, 10);
  col->setSpacing(2);
  label_ = new ElidedLabel(label, this);
  label_->setProperty("role", "rowTitle");
  col->addWidget(label_);
  // Without a record the tile shows "未记录", compare_ stays null, so compareText returns an empty
  // string, and the accessible name is just the label and that word.
  if (!figures.record) {
    value_ = new ElidedLabel(QStringLiteral("未记录"), this);
    value_->setProperty("role", "labelSmall");
    col->addWidget(value_);
    col->addStretch(1);
    setAccessibleName(label + QStringLiteral("，未记录"));
    return;
  }
  value_ = new ElidedLabel(money(figures.record->netWorthMinor), this);
  value_->setFont(tabularFont(value_->font()));
  setPixelSize(value_, 18, QFont::DemiBold);
  col->addWidget(value_);
  // The comparison unit comes from the period string: "年" for a year period, "月" otherwise.
  QString line = QStringLiteral("较上") + (isYearPeriod(period_) ? QStringLiteral("年") : QStringLiteral("月"));
  // Without a previous figure the line ends in " —"; otherwise the signed delta is appended, as in
  // "较上月 +1,000.00".
  line += figures.deltaMinor ? QStringLiteral(" ") + money(*figures.deltaMinor, true) : QStringLiteral(" —");
  compare_ = new ElidedLabel(line, this);
  compare_->setProperty("role", "bodySmall");
  col->addWidget(compare_);
  col->addStretch(1);
  // The accessible name uses the full texts, not what the elided labels show, so a screen reader
  // hears the whole amount.
  setAccessibleName(label + QStringLiteral("，") + value_->fullText() + QStringLiteral("，") + line);
}

QString AssetPeriodTile::labelText() const { return label_->fullText(); }
QString AssetPeriodTile::valueText() const { return value_->fullText(); }
QString AssetPeriodTile::compareText() const { return compare_ ? compare_->fullText() : QString(); }

void AssetPeriodTile::mouseReleaseEvent(QMouseEvent* event) {
  // The tile emits clicked only on a left release inside it, so a press dragged off the tile does
  // not open it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QFrame::mouseReleaseEvent(event);
}

void AssetPeriodTile::keyPressEvent(QKeyEvent* event) {
  // Return, keypad Enter and Space count as a press and consume the event; every other key goes to
  // QFrame.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit clicked();
    return;
  }
  QFrame::keyPressEvent(event);
}

// ---- detail block ----

AssetRecordsDetail::AssetRecordsDetail(const std::vector<AssetRecordLine>& lines,
                                       std::function<void(const AssetRecord&)> onDelete, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("assetRecordsDetail"));
  // Labels and values are collected in the order of lines, oldest first, so both charts run left
  // to right in time.
  QStringList labels;
  std::vector<int64_t> netWorths, surpluses;
  for (const auto& l : lines) {
    labels << qs(l.record.period);
    netWorths.push_back(l.record.netWorthMinor);
    surpluses.push_back(l.surplusMinor);
  }
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addSpacing(8);
  col->addWidget(assetNetWorthChart(QStringLiteral("净资产"), labels, netWorths));
  col->addSpacing(8);
  col->addWidget(assetSurplusChart(QStringLiteral("结余"), labels, surpluses));
  col->addSpacing(8);

  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("assetRecordTable"));
  card->setProperty("role", "card");
  auto* grid = new QGridLayout(card);
  grid->setContentsMargins(16, 8, 8, 8);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(0);
  const QStringList heads = {QStringLiteral("期间"), QStringLiteral("净资产"), QStringLiteral("收入"),
                             QStringLiteral("支出"), QStringLiteral("结余")};
  // Header cells are 40 high with the fieldLabel role; body cells are 44 high with a tabular font
  // so digits line up.
  auto cell = [&](const QString& text, int row, int column, bool head) {
    auto* l = new QLabel(text, card);
    l->setTextFormat(Qt::PlainText);
    l->setMinimumHeight(head ? 40 : 44);
    if (head) l->setProperty("role", "fieldLabel");
    else l->setFont(tabularFont(l->font()));
    // The four amount columns are numeric: right-aligned.
    l->setAlignment((column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    grid->addWidget(l, row, column);
  };
  for (int c = 0; c < heads.size(); ++c) cell(heads[c], 0, c, true);
  int row = 1;
  // The table walks lines backwards to list the newest first while the charts stay ascending; row
  // starts at 1, below the header row.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it, ++row) {
    const AssetRecord& r = it->record;
    // A line marked onlySurplus shows kNoValue for income and expense; the surplus column always
    // comes from the line's surplusMinor.
    QStringList texts = {qs(r.period), money(r.netWorthMinor),
                         it->onlySurplus ? qs(kNoValue) : money(r.incomeMinor),
                         it->onlySurplus ? qs(kNoValue) : money(r.expenseMinor), money(it->surplusMinor)};
    for (int c = 0; c < texts.size(); ++c) cell(texts[c], row, c, false);
    auto* del = new QToolButton(card);
    del->setObjectName(QStringLiteral("delete-") + qs(r.period));
    del->setIcon(materialIcon(QStringLiteral("delete_outline"), &ColorScheme::onSurfaceVariant, 20));
    del->setToolTip(QStringLiteral("删除"));
    del->setAccessibleName(QStringLiteral("删除 ") + qs(r.period));
    // r is captured by value, so the button deletes the record exactly as this row showed it.
    connect(del, &QToolButton::clicked, this, [onDelete, r] { onDelete(r); });
    // The delete button sits in the column after the five text columns.
    grid->addWidget(del, row, int(texts.size()));
    // rows_ keeps the texts in the same order as the table, newest first.
    rows_.push_back(texts);
  }
  // Only the period column stretches, so the spare width goes there and the amounts stay packed to
  // the right.
  grid->setColumnStretch(0, 1);
  col->addWidget(card);
}

QToolButton* AssetRecordsDetail::deleteButton(const std::string& period) const {
  return findChild<QToolButton*>(QStringLiteral("delete-") + qs(period));
}

// ---- tab ----

AssetRecordsTab::AssetRecordsTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("assetRecordsTab"));
  // The default hook opens the modal record dialog; tests can replace it.
  openRecord = [this](const std::string& period, std::optional<AssetRecord> record) {
    showAssetRecordDialog(this, state_, period, std::move(record));
  };
  pickYear = [this](int initial) { return pickAssetYear(this, initial); };

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 0);
  col->setSpacing(8);
  auto* modeProvider = state_.get(assetModeProvider);
  // The initial segment comes from the mode provider, defaulting to month. Choosing a segment
  // writes the mode back, and that change triggers rebuild.
  mode_ = new SegmentedButtons({QStringLiteral("月资产"), QStringLiteral("年资产")},
                               modeProvider->valueOr(AssetMode::month) == AssetMode::year ? 1 : 0,
                               [modeProvider](int i) { modeProvider->set(i == 1 ? AssetMode::year : AssetMode::month); },
                               this);
  mode_->setObjectName(QStringLiteral("assetMode"));
  col->addWidget(mode_, 0, Qt::AlignLeft);
  auto* note = new QLabel(QStringLiteral("净资产只算金融资产（不含房产）；大额买房、装修请写在备注里"), this);
  note->setObjectName(QStringLiteral("assetNote"));
  note->setProperty("role", "captionOutline");
  note->setWordWrap(true);
  col->addWidget(note);
  // The month view's year switcher stands above the view, so a year whose figures cannot be
  // formed still leads to the others.
  years_ = yearSwitcher();
  col->addWidget(years_);
  view_ = new AsyncView(this);
  col->addWidget(view_, 1);

  // A change in any of the three providers rebuilds the whole tab; the explicit call fills it the
  // first time.
  onProvidersChanged(this, {state_.get(assetRecordsViewProvider), modeProvider, state_.get(assetYearProvider)},
                     [this] { rebuild(); });
  rebuild();
}

QWidget* AssetRecordsTab::yearSwitcher() {
  auto* yearProvider = state_.get(assetYearProvider);
  auto* row = new QWidget(this);
  row->setObjectName(QStringLiteral("yearSwitcher"));
  auto* switcher = new QHBoxLayout(row);
  switcher->setContentsMargins(0, 0, 0, 0);
  switcher->setSpacing(4);
  previousYear_ = new QToolButton(row);
  previousYear_->setObjectName(QStringLiteral("previousYear"));
  previousYear_->setIcon(materialIcon(QStringLiteral("chevron_left"), &ColorScheme::onSurfaceVariant));
  setIconAction(previousYear_, QStringLiteral("上一年"));
  // The arrows move the provider's year by one, starting from now's year when none is set; the
  // range limits are kept only by rebuild enabling or disabling the arrows.
  connect(previousYear_, &QToolButton::clicked, this, [this, yearProvider] {
    yearProvider->set(yearProvider->valueOr(clock::now().year()) - 1);
  });
  shownYear_ = new QPushButton(row);
  shownYear_->setObjectName(QStringLiteral("shownYear"));
  shownYear_->setProperty("role", "monthButton");
  connect(shownYear_, &QPushButton::clicked, this, [this, yearProvider] {
    // The picker is posted as a queued call so its modal loop starts after the click. self is
    // checked before and after the modal pick, because the tab can be destroyed while it runs.
    QPointer<AssetRecordsTab> self(this);
    const int year = yearProvider->valueOr(clock::now().year());
    QMetaObject::invokeMethod(
        this,
        [self, yearProvider, year] {
          if (!self) return;
          const auto chosen = self->pickYear(year);
          if (self && chosen) yearProvider->set(*chosen);
        },
        Qt::QueuedConnection);
  });
  nextYear_ = new QToolButton(row);
  nextYear_->setObjectName(QStringLiteral("nextYear"));
  nextYear_->setIcon(materialIcon(QStringLiteral("chevron_right"), &ColorScheme::onSurfaceVariant));
  setIconAction(nextYear_, QStringLiteral("下一年"));
  connect(nextYear_, &QToolButton::clicked, this, [this, yearProvider] {
    yearProvider->set(yearProvider->valueOr(clock::now().year()) + 1);
  });
  switcher->addWidget(previousYear_);
  switcher->addWidget(shownYear_);
  switcher->addWidget(nextYear_);
  switcher->addStretch(1);
  return row;
}

void AssetRecordsTab::rebuild() {
  const AssetMode mode = state_.get(assetModeProvider)->valueOr(AssetMode::month);
  mode_->setSelected(mode == AssetMode::year ? 1 : 0);
  // Bounds example: when year equals first, the previous arrow is disabled; when it equals last,
  // the next arrow is.
  const auto [first, last] = assetYearRange(clock::now());
  const int year = state_.get(assetYearProvider)->valueOr(clock::now().year());
  // In year mode the switcher is hidden, and the year button getters below return null.
  years_->setVisible(mode == AssetMode::month);
  previousYear_->setEnabled(year > first);
  shownYear_->setText(yearLabel(year));
  nextYear_->setEnabled(year < last);
  // The tiles, changes and surpluses come computed: one that leaves int64 is the provider's error.
  auto* view = state_.get(assetRecordsViewProvider);
  // Content is built only when showStateOf reports data; otherwise rebuild stops after updating
  // the switcher.
  if (!view_->showStateOf(view)) return;
  const AssetRecordsView& v = *view->value();
  // The layout follows the mode stored in the computed view, not the mode provider read above.
  view_->showData(v.mode == AssetMode::year ? yearView(v) : monthView(v));
}

AssetPeriodTile* AssetRecordsTab::tile(const QString& label, const AssetPeriodFigures& figures) {
  // The period and record are copied so the lambda owns them and does not depend on figures.
  const std::string period = figures.period;
  const std::optional<AssetRecord> record = figures.record;
  auto* t = new AssetPeriodTile(label, figures);
  // Opened after the click has returned: saving rebuilds the view that holds the tile.
  connect(t, &AssetPeriodTile::clicked, this, [this, period, record] {
    QMetaObject::invokeMethod(this, [this, period, record] { openRecord(period, record); }, Qt::QueuedConnection);
  });
  return t;
}

QWidget* AssetRecordsTab::monthView(const AssetRecordsView& view) {
  QVBoxLayout* col = nullptr;
  QScrollArea* scroll = recordScrollColumn(&col, 0);
  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  for (std::size_t i = 0; i < view.tiles.size(); ++i) {
    // Tile i is month i+1 in four columns: i=4 is month 5 at row 1, column 0, and month 12 lands
    // at row 2, column 3.
    const int m = int(i) + 1;
    grid->addWidget(tile(QString::number(m) + QStringLiteral(" 月"), view.tiles[i]), (m - 1) / 4, (m - 1) % 4);
  }
  for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
  col->addLayout(grid);
  // The month records of the shown year (never its year record).
  if (!view.detail.empty())
    col->addWidget(new AssetRecordsDetail(view.detail, [this](const AssetRecord& r) { removeRecord(r); }));
  col->addStretch(1);
  return scroll;
}

QWidget* AssetRecordsTab::yearView(const AssetRecordsView& view) {
  // The button posts recordYear as a queued call so the picker opens after the click has returned.
  auto connectButton = [this](QPushButton* b) {
    connect(b, &QPushButton::clicked, this,
            [this] { QMetaObject::invokeMethod(this, [this] { recordYear(); }, Qt::QueuedConnection); });
  };
  // With no year records there is only an empty hint with the add button: no tiles, charts or
  // table.
  if (view.tiles.empty()) {
    auto* b = tonalAddButton(QStringLiteral("记录某一年"), QStringLiteral("recordYear"), nullptr);
    connectButton(b);
    return emptyWithButton(QStringLiteral("还没有资产记录"), b);
  }
  QVBoxLayout* col = nullptr;
  QScrollArea* scroll = recordScrollColumn(&col, 0);
  QWidget* body = scroll->widget();
  auto* b = tonalAddButton(QStringLiteral("记录某一年"), QStringLiteral("recordYear"), body);
  connectButton(b);
  col->addWidget(b, 0, Qt::AlignLeft);
  col->addSpacing(8);
  auto* tiles = new QWidget(body);
  auto* flow = new FlowLayout(tiles, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const auto& f : view.tiles) {
    // The year tile's label is the period string plus " 年": "2024" gives "2024 年".
    AssetPeriodTile* t = tile(qs(f.period) + QStringLiteral(" 年"), f);
    t->setFixedWidth(kYearTileWidth);
    flow->addWidget(t);
  }
  col->addWidget(tiles);
  // Unlike the month view, the year view adds the detail without checking whether it is empty.
  col->addWidget(new AssetRecordsDetail(view.detail, [this](const AssetRecord& r) { removeRecord(r); }));
  col->addStretch(1);
  return scroll;
}

void AssetRecordsTab::recordYear() {
  QPointer<AssetRecordsTab> self(this);
  // The picker starts at now's year; self guards against the tab being destroyed while the modal
  // picker runs.
  const auto year = pickYear(clock::now().year());
  if (!self || !year) return;
  const std::string period = std::to_string(*year);
  // A year that has its record opens that record, so its figures are edited, never overwritten
  // unseen by a proposal.
  std::optional<AssetRecord> record;
  // When the records list has no value yet, record stays empty and the dialog opens as a new
  // record for that year.
  if (const auto& list = state_.get(assetRecordsProvider)->value()) record = recordOfPeriod(*list, period);
  openRecord(period, record);
}

void AssetRecordsTab::removeRecord(const AssetRecord& shown) {
  QPointer<AssetRecordsTab> self(this);
  // The confirmation is posted so it opens after the delete click returns, and only if the tab
  // still exists; done and refused keep their defaults.
  QMetaObject::invokeMethod(
      this,
      [self, shown] {
        if (self) confirmDeleteAssetRecord(self, self->state_, shown);
      },
      Qt::QueuedConnection);
}

std::vector<AssetPeriodTile*> AssetRecordsTab::tiles() const {
  std::vector<AssetPeriodTile*> out;
  // Tiles are returned only while the data page is the current page; while loading or on an error
  // the list is empty.
  if (QWidget* data = view_->dataView(); data && view_->currentWidget() == data)
    for (auto* t : data->findChildren<AssetPeriodTile*>()) out.push_back(t);
  return out;
}

// The switcher buttons are reported only while the switcher is visible, which is only in month
// mode.
QToolButton* AssetRecordsTab::previousYearButton() const { return years_->isHidden() ? nullptr : previousYear_; }

QToolButton* AssetRecordsTab::nextYearButton() const { return years_->isHidden() ? nullptr : nextYear_; }

QPushButton* AssetRecordsTab::shownYearButton() const { return years_->isHidden() ? nullptr : shownYear_; }

// Searches only the data page, which holds the "recordYear" button only in year mode.
QPushButton* AssetRecordsTab::recordYearButton() const { return view_->findInData<QPushButton>(QStringLiteral("recordYear")); }

AssetRecordsDetail* AssetRecordsTab::detail() const { return view_->findInData<AssetRecordsDetail>(); }

}  // namespace vellumar

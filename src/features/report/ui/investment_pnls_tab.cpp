/*
 * Renders the investment P&L overview from pnlOverviewProvider. With no years, it shows an empty
 * hint with an add button; otherwise, it shows two summary tiles, one PnlYearCard per year and a
 * closing note, inside a scrolling column that the AsyncView swaps in. The whole data view is
 * rebuilt each time the provider changes, and the AsyncView shows the loading and error states in
 * its place. Add and edit clicks go through openLater, which queues openRecord so the modal dialog
 * starts only after the click handler has returned. Each PnlYearCard builds a header and a grid of
 * labels named by row and column, and keeps each row's texts in rows_.
 */
#include "features/report/ui/investment_pnls_tab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/money/money.h"
#include "core/utils/text.h"
#include "features/report/domain/chart_values.h"
#include "features/report/providers/report_providers.h"
#include "features/report/ui/investment_pnl_dialog.h"
#include "features/report/ui/record_view_parts.h"
#include "shared/state/app_state.h"
#include "shared/state/provider_watch.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/async_view.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/stat_tile.h"
#include "shared/widgets/text_style.h"
#include "shared/widgets/tx_amount_text.h"

namespace vellumar {

namespace {

// Fixed widths in pixels: each summary tile is 220 wide, and the note column is 240, so a long
// note is elided instead of widening the table.
constexpr int kTileWidth = 220;
constexpr int kNoteWidth = 240;

// With `sign`, a gain gets a leading "+", as in the year totals and the P&L column.
QString money(int64_t minor, bool sign = false) { return recordMoney(minor, sign); }

void colourBySign(QWidget* w, int64_t minor) {
  // When signedAmountColor gives no colour for an amount, the label keeps its current text colour.
  if (auto c = signedAmountColor(minor)) setTextColor(w, *c);
}

}  // namespace

// ---- year card ----

PnlYearCard::PnlYearCard(const PnlYear& year, std::function<void(const InvestmentPnl&)> onEdit, QWidget* parent)
    : QFrame(parent), year_(year.year) {
  // An object name such as "pnlYear-2025", unique per year within the tab.
  setObjectName(QStringLiteral("pnlYear-%1").arg(year.year));
  setProperty("role", "card");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 8);
  col->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  auto* title = new QLabel(QString::number(year.year) + QStringLiteral(" 年"), this);
  title->setObjectName(QStringLiteral("yearTitle"));
  title->setProperty("role", "titleMedium");
  header->addWidget(title);
  // Plain text, so a formatted amount is never read as rich text. The tabular font keeps its
  // digits aligned with the table's.
  total_ = new QLabel(QStringLiteral("合计 ") + money(year.pnlMinor, true), this);
  total_->setObjectName(QStringLiteral("yearTotal"));
  total_->setTextFormat(Qt::PlainText);
  QFont f = tabularFont(total_->font());
  f.setWeight(QFont::DemiBold);
  total_->setFont(f);
  colourBySign(total_, year.pnlMinor);
  header->addWidget(total_);
  // A year without a rate label shows "—", and its tooltip says that some record lacks a
  // principal.
  rate_ = new QLabel(QStringLiteral("收益率 ") + (year.rateLabel ? qs(*year.rateLabel) : QStringLiteral("—")), this);
  rate_->setObjectName(QStringLiteral("yearRate"));
  rate_->setTextFormat(Qt::PlainText);
  rate_->setProperty("role", "bodyMedium");
  if (!year.rateLabel) rate_->setToolTip(QStringLiteral("部分记录缺本金"));
  header->addWidget(rate_);
  header->addStretch(1);
  col->addLayout(header);

  // The table scrolls sideways when wider than the card.
  auto* scroll = new QScrollArea(this);
  // The table scrolls only sideways. Its height is fixed further down, so the area never needs a
  // vertical scroll bar.
  scrollsOnlyItsContent(scroll);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* table = new QWidget(scroll);
  table->setObjectName(QStringLiteral("pnlTable"));
  auto* grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(0);
  const QStringList heads = {QStringLiteral("渠道"), QStringLiteral("类别"), QStringLiteral("本金"),
                             QStringLiteral("盈亏"), QStringLiteral("收益率"), QStringLiteral("决策说明")};
  // Columns 2 to 4 (principal, P&L and rate) are right-aligned and use tabular figures. The others
  // are left-aligned.
  auto numeric = [](int column) { return column >= 2 && column <= 4; };
  // The headers go in grid row 0, so records start at row 1.
  for (int c = 0; c < heads.size(); ++c) {
    auto* h = new QLabel(heads[c], table);
    h->setProperty("role", "fieldLabel");
    h->setMinimumHeight(36);
    h->setAlignment((numeric(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    grid->addWidget(h, 0, c);
  }
  int row = 1;
  for (const InvestmentPnl& r : year.records) {
    // Each record's rate comes from its P&L over its principal. When there is no principal or no
    // rate, the cell shows kNoValue.
    const auto rate = pnlRateLabel(r.pnlMinor, r.principalMinor);
    // The note is trimmed first, so a note of spaces only shows kNoValue and gets no tooltip.
    const std::string note = text::trim(r.note.value_or(""));
    QStringList texts = {qs(r.channel),
                         qs(r.assetClass),
                         r.principalMinor ? money(*r.principalMinor) : qs(kNoValue),
                         money(r.pnlMinor, true),
                         rate ? qs(*rate) : qs(kNoValue),
                         note.empty() ? qs(kNoValue) : qs(note)};
    for (int c = 0; c < texts.size(); ++c) {
      QLabel* cell = nullptr;
      // Column 5 is the note: an ElidedLabel of fixed width whose tooltip carries the whole text.
      if (c == 5) {
        auto* n = new ElidedLabel(texts[c], table);
        n->setFixedWidth(kNoteWidth);
        n->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        if (!note.empty()) n->setToolTip(texts[c]);
        cell = n;
      } else {
        cell = new QLabel(texts[c], table);
        cell->setTextFormat(Qt::PlainText);
      }
      // Names use the record's index, row − 1, so "cell-0-3" is the first record's P&L. pnlCell()
      // depends on this scheme.
      cell->setObjectName(QStringLiteral("cell-%1-%2").arg(row - 1).arg(c));
      cell->setMinimumHeight(40);
      cell->setAlignment((numeric(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      if (numeric(c)) cell->setFont(tabularFont(cell->font()));
      // Only the P&L cell is coloured by its sign.
      if (c == 3) colourBySign(cell, r.pnlMinor);
      grid->addWidget(cell, row, c);
    }
    // The edit button goes in column 6, right after the six text columns, and is named by record
    // index, as the cells are.
    auto* edit = new QToolButton(table);
    edit->setObjectName(QStringLiteral("edit-%1").arg(row - 1));
    edit->setIcon(materialIcon(QStringLiteral("edit_outlined"), &ColorScheme::onSurfaceVariant, 20));
    edit->setToolTip(QStringLiteral("编辑"));
    edit->setAccessibleName(QStringLiteral("编辑"));
    // The record is captured by value, so a click opens that record even though the PnlYear it
    // came from is gone.
    connect(edit, &QToolButton::clicked, this, [onEdit, r] { onEdit(r); });
    grid->addWidget(edit, row, int(texts.size()));
    // rows_ keeps the texts as built, with the note whole rather than elided.
    rows_.push_back(texts);
    ++row;
  }
  // Column 7, past the edit button, takes all spare width, which keeps the real columns packed to
  // the left.
  grid->setColumnStretch(int(heads.size()) + 1, 1);
  scroll->setWidget(table);
  // The card's colour through the table (a scroll area fills its widget otherwise).
  table->setAutoFillBackground(false);
  // With neither the widget nor the viewport filling its background, the card's own background
  // shows behind the table.
  scroll->viewport()->setAutoFillBackground(false);
  // The height is fixed to the table's preferred height plus 14, so the card grows with its rows
  // instead of scrolling them.
  scroll->setFixedHeight(table->sizeHint().height() + 14);
  col->addWidget(scroll);
}

// Looks the cell up by its "cell-<row>-3" name, and returns null for a row that does not exist.
QLabel* PnlYearCard::pnlCell(int row) const { return findChild<QLabel*>(QStringLiteral("cell-%1-3").arg(row)); }

QToolButton* PnlYearCard::editButton(int row) const {
  // Row numbers here start at 0 for the first record, as in the object names.
  return findChild<QToolButton*>(QStringLiteral("edit-%1").arg(row));
}

// ---- tab ----

InvestmentPnlsTab::InvestmentPnlsTab(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("investmentPnlsTab"));
  // The default opens the dialog modally over this tab. Because openRecord is public, it can be
  // replaced after construction.
  openRecord = [this](std::optional<InvestmentPnl> record) { showInvestmentPnlDialog(this, state_, std::move(record)); };
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 0);
  view_ = new AsyncView(this);
  col->addWidget(view_);
  // Any change of the provider rebuilds the view. The direct call afterwards shows the state the
  // provider is already in.
  onProvidersChanged(this, {state_.get(pnlOverviewProvider)}, [this] { rebuild(); });
  rebuild();
}

void InvestmentPnlsTab::rebuild() {
  // The totals come computed; sums beyond range are the provider's error, shown in place.
  auto* overview = state_.get(pnlOverviewProvider);
  // When the provider has no data yet or has failed, showStateOf shows that instead, and nothing
  // is built.
  if (!view_->showStateOf(overview)) return;
  // value() is dereferenced only after showStateOf has allowed data to be shown.
  view_->showData(pnlView(*overview->value()));
}

void InvestmentPnlsTab::openLater(std::optional<InvestmentPnl> record) {
  // After the click has returned: a save rebuilds the view that holds the button.
  QMetaObject::invokeMethod(this, [this, record] { openRecord(record); }, Qt::QueuedConnection);
}

QPushButton* InvestmentPnlsTab::makeAddButton(QWidget* parent) {
  // A new button is made for each rebuild, always named "addPnl" so addButton() can find it in the
  // current view.
  auto* b = tonalAddButton(QStringLiteral("新增"), QStringLiteral("addPnl"), parent);
  connect(b, &QPushButton::clicked, this, [this] { openLater(std::nullopt); });
  return b;
}

QWidget* InvestmentPnlsTab::pnlView(const PnlOverview& overview) {
  // emptyWithButton reparents the button, so it may be created here without a parent.
  if (overview.years.empty()) return emptyWithButton(QStringLiteral("还没有投资盈亏记录"), makeAddButton(nullptr));

  QVBoxLayout* col = nullptr;
  // The column's layout comes back through `col`. All content is parented to the scroll area's
  // body.
  QScrollArea* scroll = recordScrollColumn(&col, 12);
  QWidget* body = scroll->widget();

  // Summary: two tiles that wrap when narrow, the add button at the row's right end.
  auto* summary = new QHBoxLayout;
  auto* tiles = new QWidget(body);
  auto* flow = new FlowLayout(tiles, 12, 12);
  flow->setContentsMargins(0, 0, 0, 0);
  auto* total = new StatTile(QStringLiteral("累计盈亏"), money(overview.totalPnlMinor, true),
                             signedAmountColor(overview.totalPnlMinor), {}, tiles);
  total->setObjectName(QStringLiteral("totalPnl"));
  total->setFixedWidth(kTileWidth);
  flow->addWidget(total);
  // Profitable years out of all years shown, for example "3 / 5".
  auto* years = new StatTile(QStringLiteral("盈利年份"),
                             QString::number(overview.profitableYears) + QStringLiteral(" / ") +
                                 QString::number(overview.years.size()),
                             std::nullopt, {}, tiles);
  years->setObjectName(QStringLiteral("profitableYears"));
  years->setFixedWidth(kTileWidth);
  flow->addWidget(years);
  summary->addWidget(tiles, 1);
  // The add button sits at the top right, outside the flow that wraps the tiles.
  summary->addWidget(makeAddButton(body), 0, Qt::AlignRight | Qt::AlignTop);
  col->addLayout(summary);

  for (const PnlYear& y : overview.years)
    col->addWidget(new PnlYearCard(y, [this](const InvestmentPnl& r) { openLater(r); }, body));

  auto* note = new QLabel(QStringLiteral("盈亏为当年该渠道的净盈亏；收益率 = 盈亏 ÷ 本金。本金缺失显示「—」；"
                                         "某年有记录缺本金时，年收益率显示「—」"),
                          body);
  note->setObjectName(QStringLiteral("pnlNote"));
  note->setProperty("role", "captionOutline");
  note->setWordWrap(true);
  col->addWidget(note);
  // The stretch after the note keeps the cards at the top when the page is taller than its
  // content.
  col->addStretch(1);
  return scroll;
}

// This and the lookups below search only the current data view, so they give null while a state is
// shown.
QPushButton* InvestmentPnlsTab::addButton() const { return view_->findInData<QPushButton>(QStringLiteral("addPnl")); }

StatTile* InvestmentPnlsTab::totalTile() const { return view_->findInData<StatTile>(QStringLiteral("totalPnl")); }

StatTile* InvestmentPnlsTab::profitableYearsTile() const { return view_->findInData<StatTile>(QStringLiteral("profitableYears")); }

std::vector<PnlYearCard*> InvestmentPnlsTab::yearCards() const {
  std::vector<PnlYearCard*> out;
  // With no data view shown, the list is empty.
  if (QWidget* data = view_->dataView())
    for (auto* c : data->findChildren<PnlYearCard*>()) out.push_back(c);
  return out;
}

QLabel* InvestmentPnlsTab::closingNote() const { return view_->findInData<QLabel>(QStringLiteral("pnlNote")); }

}  // namespace vellumar

/*
 * Builds the report tabs' data tables and the scrolling column in which a chart card sits above a
 * table card. makeReportTable fills a FittedTable whose height hint is the header plus every row.
 * The table's own scroll bars are off and its vertical policy is fixed, so the scroll area made by
 * chartWithTable does all the scrolling. Each table gets a KeepColourDelegate so a cell's
 * foreground brush survives selection. reportCard wraps a widget in a margined card frame, and
 * chartWithTable uses it for both the chart and the table.
 */
#include "features/report/ui/report_table.h"
#include "shared/widgets/accessible.h"

#include <QFrame>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vellumar {

namespace {

// Set as the vertical header's default section size, so each row starts at this height and
// fittedHeight sums these values.
constexpr int kRowHeight = 40;

// As tall as the header and the rows, measured once the style sheet has sized the header.
class FittedTable : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
  QSize sizeHint() const override { return {QTableWidget::sizeHint().width(), fittedHeight()}; }
  QSize minimumSizeHint() const override { return {QTableWidget::minimumSizeHint().width(), fittedHeight()}; }

 protected:
  bool event(QEvent* e) override {
    const bool handled = QTableWidget::event(e);
    // The base handler runs first so the style is applied; then layouts re-query the size hints,
    // which would otherwise keep a header height measured before the style sheet sized it.
    if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange || e->type() == QEvent::Show) updateGeometry();
    return handled;
  }

 private:
  int fittedHeight() const {
    int rows = 0;
    for (int r = 0; r < rowCount(); ++r) rows += rowHeight(r);
    // For example, a header hint of 32, three rows of 40 and a frame width of 1 give 32 + 120 + 2
    // = 154.
    return horizontalHeader()->sizeHint().height() + rows + 2 * frameWidth();
  }
};

// A selected row keeps the colours of its cells (a change's red or green): selection only tints
// the row's background.
class KeepColourDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    const QVariant fg = index.data(Qt::ForegroundRole);
    // The style draws a selected cell's text with HighlightedText, so swapping in the item's
    // foreground keeps its colour; cells with no foreground keep the default.
    if (fg.isValid()) opt.palette.setBrush(QPalette::HighlightedText, fg.value<QBrush>());
    QStyledItemDelegate::paint(painter, opt, index);
  }
};

}  // namespace

QTableWidget* makeReportTable(const QStringList& headings, const std::vector<QStringList>& rows, QWidget* parent,
                              int textColumns) {
  auto* table = new FittedTable(int(rows.size()), int(headings.size()), parent);
  // A fixed vertical policy makes the enclosing layout give the table exactly its fitted height.
  table->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  table->setObjectName(QStringLiteral("reportTable"));
  table->setProperty("role", "dataTable");
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // A Tab stop, its rows read with the arrow keys; Tab goes on past it, never from cell to cell.
  table->setFocusPolicy(Qt::TabFocus);
  table->setTabKeyNavigation(false);
  table->setItemDelegate(new KeepColourDelegate(table));
  table->setShowGrid(false);
  table->setWordWrap(false);
  // The table is as tall as its rows and its columns stretch to its width, so neither scroll bar
  // would ever have anything to scroll.
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(kRowHeight);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < headings.size(); ++c) {
    auto* head = new QTableWidgetItem(headings[c]);
    // With the default textColumns = 1, column 0 is left-aligned and every later column
    // right-aligned; the body cells use the same rule.
    head->setTextAlignment((c < textColumns ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    table->setHorizontalHeaderItem(c, head);
  }
  for (int r = 0; r < int(rows.size()); ++r)
    for (int c = 0; c < headings.size() && c < rows[std::size_t(r)].size(); ++c) {
      auto* item = new QTableWidgetItem(rows[std::size_t(r)][c]);
      item->setTextAlignment((c < textColumns ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
      table->setItem(r, c, item);
    }
  return table;
}

QFrame* reportCard(QWidget* content, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setProperty("role", "card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(16, 16, 16, 16);
  col->addWidget(content);
  return card;
}

QWidget* chartWithTable(QWidget* chart, QTableWidget* table) {
  auto* scroll = new QScrollArea;
  scrollsOnlyItsContent(scroll);
  scroll->setObjectName(QStringLiteral("chartWithTable"));
  // The column widens to the viewport, and the trailing stretch keeps both cards at the top when
  // the viewport is taller.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* column = new QWidget(scroll);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(12);
  // The chart is fixed at this height, while the table card takes its fitted height below it.
  chart->setFixedHeight(kReportChartHeight);
  col->addWidget(reportCard(chart, column));
  col->addWidget(reportCard(table, column));
  col->addStretch(1);
  scroll->setWidget(column);
  return scroll;
}

}  // namespace vellumar

/*
 * Sets up the trades page's table view: read-only, with no selection and no vertical scrolling,
 * and sized to its rows so the page does the scrolling. fit widens the columns to their content
 * after each model reset. sizeHint and minimumSizeHint report the full height but allow a narrow
 * width, so on a narrow page the horizontal scroll bar takes over.
 */
#include "features/trade/ui/record_table.h"

#include <QHeaderView>
#include <QScrollBar>

namespace vellumar {

RecordTable::RecordTable(QAbstractItemModel* model, QWidget* parent) : QTableView(parent) {
  setModel(model);
  // A model without a parent becomes the table's child and is deleted with it.
  if (!model->parent()) model->setParent(this);
  setProperty("role", "dataTable");
  setFrameShape(QFrame::NoFrame);
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A Tab stop, so its rows are read with the arrow keys (a screen reader's user among others); Tab
  // itself goes on past the table, never from cell to cell.
  setFocusPolicy(Qt::TabFocus);
  setTabKeyNavigation(false);
  setMouseTracking(true);
  // Fixed vertically: the height comes from sizeHint, which counts every row.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setStretchLastSection(true);
  // Column widths look at no more than 200 rows, so a long journal still fits quickly.
  horizontalHeader()->setResizeContentsPrecision(200);
  horizontalHeader()->setFixedHeight(40);
  connect(model, &QAbstractItemModel::modelReset, this, [this] { fit(); });
  // Showing or hiding the horizontal scroll bar changes the height hint by the bar's height, so
  // the layout is asked to look again.
  connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateGeometry(); });
  fit();
}

void RecordTable::fit() {
  resizeColumnsToContents();
  // Room beside the widest text of each column.
  for (int c = 0; c < model()->columnCount(); ++c) setColumnWidth(c, columnWidth(c) + 24);
  updateGeometry();
}

QSize RecordTable::sizeHint() const {
  // Header height, kRowHeight per row, plus 2. With a 40-pixel header and 3 rows that is 40 + 132
  // + 2 = 174, plus the bar's height when it scrolls.
  int h = horizontalHeader()->height() + model()->rowCount() * kRowHeight + 2;
  if (horizontalScrollBar()->maximum() > 0) h += horizontalScrollBar()->sizeHint().height();
  int w = 0;
  for (int c = 0; c < model()->columnCount(); ++c) w += columnWidth(c);
  return {std::min(w, 600), h};
}

QSize RecordTable::minimumSizeHint() const {
  constexpr int kNarrowest = 240;
  const QSize hint = sizeHint();
  // Never narrower than the hint when the hint is below 240, and never lower than the hint, so the
  // layout squeezes the width only and never cuts off rows.
  return {std::min(hint.width(), kNarrowest), hint.height()};
}

}  // namespace vellumar

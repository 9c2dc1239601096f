#include "shared/widgets/dropdown.h"

#include "shared/widgets/accessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace vellumar {

namespace {

// One entry: the row's background (hover, selection) across the whole width, then its text once,
// moved right by its indent, in the weight it asks for.
class DropdownDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    const QString text = opt.text;
    opt.text.clear();
    if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QFont font = opt.font;
    // The CJK font has one weight: asked for semi-bold it draws regular, so a bold entry is drawn
    // bold (synthesised) so a root stands out as a semi-bold weight would.
    if (index.data(kDropdownBoldRole).toBool()) font.setWeight(QFont::Bold);
    const int indent = index.data(kDropdownIndentRole).toInt();
    const QRect area = opt.rect.adjusted(10 + indent, 0, -8, 0);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(font);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max(s.height(), kDropdownRowHeight));
    return s;
  }
};

}  // namespace

void configureDropdown(QComboBox* combo) {
  // Named by its label, not by the entry it shows (a screen reader says what it is for).
  exposeDropdown(combo);
  combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Long entries end in an ellipsis instead of widening the form.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(8);
  combo->setItemDelegate(new DropdownDelegate(combo));
  combo->view()->setTextElideMode(Qt::ElideRight);
  // A list menu (combobox-popup: 0 in the style sheet) of at most 420 pixels.
  combo->setMaxVisibleItems(kDropdownMenuMaxHeight / kDropdownRowHeight);
  // Nothing chosen: the placeholder is a hint in the hint colour (the style sheet's [empty]
  // rule), never a text that reads like a chosen value.
  auto markEmpty = [combo] {
    const bool empty = combo->currentIndex() < 0 && !combo->isEditable();
    if (combo->property("empty").toBool() == empty) return;
    combo->setProperty("empty", empty);
    combo->style()->unpolish(combo);
    combo->style()->polish(combo);
    combo->update();
  };
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, markEmpty);
  markEmpty();
}

}  // namespace vellumar

/*
 * Small builders used by the report tabs: a vertically scrolling column whose layout is returned
 * through an out-parameter, amount text from Money::format, a tonal add button, and a centred
 * empty state holding a given button.
 */
#include "features/report/ui/record_view_parts.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/money/money.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"
#include "shared/widgets/accessible.h"
#include "shared/widgets/empty_hint.h"
#include "shared/widgets/qt_text.h"

namespace vellumar {

// `column` must point to a writable pointer. The body widget belongs to the scroll area, and the
// scroll area itself has no parent.
QScrollArea* recordScrollColumn(QVBoxLayout** column, int spacing) {
  auto* scroll = new QScrollArea;
  scrollsOnlyItsContent(scroll);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With the horizontal bar always off and a resizable widget, the body follows the viewport's
  // width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 24);
  col->setSpacing(spacing);
  scroll->setWidget(body);
  *column = col;
  return scroll;
}

// Only the sign flag is set, and every other formatting choice is Money::format's default.
QString recordMoney(int64_t minor, bool sign) { return qs(Money::format(minor, MoneyFormat{.sign = sign})); }

QPushButton* tonalAddButton(const QString& text, const QString& objectName, QWidget* parent) {
  auto* b = new QPushButton(materialIcon(QStringLiteral("add"), &ColorScheme::onSecondaryContainer, 18), text,
                            parent);
  b->setObjectName(objectName);
  b->setProperty("variant", "tonal");
  return b;
}

// The stretches above and below centre the hint and the button vertically. Setting the hint's
// vertical policy to Maximum keeps it from taking the spare height.
QWidget* emptyWithButton(const QString& text, QPushButton* button) {
  auto* empty = new QWidget;
  auto* col = new QVBoxLayout(empty);
  col->addStretch(1);
  auto* hint = new EmptyHint(text, QStringLiteral("inbox"), empty);
  hint->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  col->addWidget(hint);
  col->addSpacing(12);
  // The button is reparented into the empty state, so a button created without a parent becomes
  // owned by it.
  button->setParent(empty);
  col->addWidget(button, 0, Qt::AlignHCenter);
  col->addStretch(1);
  return empty;
}

}  // namespace vellumar

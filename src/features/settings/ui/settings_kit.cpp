/*
 * Builds the settings tabs' widgets from Qt parts: scroll areas, column layouts, cards, labels,
 * buttons and rows. Most helpers set a style-role or variant property and an object name on the
 * widget they make, then return it parented. scrollingTabColumn chains a TabScroll and
 * makeTabColumn, and addRowCard chains makeCard and a SettingsRow, so a tab gets back one layout
 * to fill.
 */
#include "features/settings/ui/settings_kit.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "shared/widgets/accessible.h"
#include "shared/theme/icons.h"
#include "shared/widgets/card_list.h"

namespace vellumar {

TabScroll::TabScroll(QWidget* parent) : QScrollArea(parent) {
  scrollsOnlyItsContent(this);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // a narrow window scrolls, never cuts
}

void TabScroll::setContent(QWidget* content) { replaceScrollContent(this, content); }

// The column is created without a parent and handed back through the return value, with its layout
// through `layout`; whoever takes the widget, such as TabScroll::setContent, becomes its owner.
QWidget* makeTabColumn(QVBoxLayout** layout) {
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 12, 8, 24);
  col->setSpacing(12);
  *layout = col;
  return column;
}

QVBoxLayout* scrollingTabColumn(QWidget* tab) {
  auto* outer = new QVBoxLayout(tab);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new TabScroll(tab);
  outer->addWidget(scroll);
  // makeTabColumn fills this through the out-parameter before setContent takes the column.
  QVBoxLayout* col = nullptr;
  scroll->setContent(makeTabColumn(&col));
  return col;
}

// The card's layout is always a QVBoxLayout, which makeTitledCard's cast and addRowCard rely on;
// callers add their rows to card->layout().
QFrame* makeCard(QWidget* parent, int margin, int spacing) {
  auto* card = new QFrame(parent);
  card->setProperty("role", "card");
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(margin, margin, margin, margin);
  col->setSpacing(spacing);
  return card;
}

QFrame* makeTitledCard(const QString& title, QWidget* parent, QVBoxLayout** layout) {
  QFrame* card = makeCard(parent, 16, 10);
  auto* heading = roleLabel(title, "sectionTitle", card);
  heading->setObjectName(QStringLiteral("cardTitle"));
  card->layout()->addWidget(heading);
  *layout = static_cast<QVBoxLayout*>(card->layout());
  return card;
}

QLabel* roleLabel(const QString& text, const char* role, QWidget* parent, bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setProperty("role", role);
  // With plain text format, a title containing '<' or '&' is shown literally and is never parsed
  // as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

QToolButton* iconButton(const QString& icon, const QString& tooltip, const char* objectName, QWidget* parent) {
  // The qualified call reaches the shared vellumar::iconButton overload, which takes a different
  // signature. This one then adds the object name and the hand cursor.
  auto* button = vellumar::iconButton(icon, tooltip, parent, {.scheme = &ColorScheme::onSurface});
  button->setObjectName(QString::fromLatin1(objectName));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QPushButton* variantButton(const QString& text, const char* variant, const char* objectName, QWidget* parent,
                           const QString& icon) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(objectName));
  // An empty or null variant sets no property, which gives the text button.
  if (variant && *variant) button->setProperty("variant", variant);
  if (!icon.isEmpty()) {
    const QString v = QString::fromLatin1(variant ? variant : "");
    // Only the filled variant draws its icon in onPrimary; every other variant, text buttons
    // included, uses primary. Icons are 18 pixels.
    button->setIcon(materialIcon(icon, v == QLatin1String("filled") ? &ColorScheme::onPrimary : &ColorScheme::primary, 18));
  }
  return button;
}

SettingsRow::SettingsRow(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingsRow"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(16, 6, 8, 6);
  row_->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = roleLabel(title, "rowTitle", this);
  title_->setObjectName(QStringLiteral("title"));
  texts->addWidget(title_);
  subtitle_ = roleLabel(subtitle, "rowSubtitle", this);
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  // An empty subtitle is hidden so that it takes no space under the title.
  subtitle_->setVisible(!subtitle.isEmpty());
  texts->addWidget(subtitle_);
  // Stretch 1 gives the texts the spare width, which pushes the trailing widgets to the right
  // edge.
  row_->addLayout(texts, 1);
  setMinimumHeight(44);
}

void SettingsRow::setLeading(QWidget* leading) {
  // Reparenting makes the row own the widget, and index 0 puts it before the texts. Each call
  // inserts another widget ahead of the earlier ones.
  leading->setParent(this);
  row_->insertWidget(0, leading);
}

void SettingsRow::addTrailing(QWidget* widget) {
  widget->setParent(this);
  // Trailing widgets are appended in call order, after the stretched texts.
  row_->addWidget(widget);
}

void SettingsRow::setClickable(bool on) {
  clickable_ = on;
  setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A row that acts on a click acts on Enter too, named by its title.
  if (on) makePressable(this, title_->text(), [this] { emit clicked(); });
}

void SettingsRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release that ends outside the row, such as a press dragged away, emits nothing. The base
  // handler runs in every case.
  if (clickable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QWidget::mouseReleaseEvent(event);
}

SettingsRow* addRowCard(QVBoxLayout* column, const QString& title, const QString& subtitle) {
  // The card is parented to the column's widget, with 4-pixel margins and no spacing; the row
  // inside supplies its own padding.
  QFrame* card = makeCard(column->parentWidget(), 4, 0);
  auto* row = new SettingsRow(title, subtitle, card);
  // Inside a row card, a long subtitle wraps instead of widening the tab.
  row->subtitleLabel()->setWordWrap(true);
  card->layout()->addWidget(row);
  column->addWidget(card);
  return row;
}

}  // namespace vellumar

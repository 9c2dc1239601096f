#pragma once
// The parts the settings tabs are built from: a scrolling column for the tabs built once (a tab
// that lists rows is a CardList, shared/widgets/card_list.h), cards, compact list rows with
// trailing icon buttons, and buttons in the window's variants.
//
//   auto* scroll = new TabScroll(this);
//   scroll->setContent(buildList());          // the scroll position stays where it was
//   auto* card = makeCard(list);              // a QFrame with a QVBoxLayout
//   auto* row = new SettingsRow(QStringLiteral("日常"), QStringLiteral("本位币 CNY"), card);
//   row->addTrailing(iconButton(QStringLiteral("edit"), QStringLiteral("编辑"), "edit", row));
//   connect(row, &SettingsRow::clicked, ...);
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace vellumar {

// A scroll area whose content can be replaced without losing the vertical position.
class TabScroll : public QScrollArea {
  Q_OBJECT
 public:
  explicit TabScroll(QWidget* parent = nullptr);
  // Replaces the content (the old one is deleted later); the scroll position is kept, clamped.
  void setContent(QWidget* content);
};

// A content widget for TabScroll: a column with the tabs' margins. Add rows to its layout.
QWidget* makeTabColumn(QVBoxLayout** layout);
// Fills `tab` with a TabScroll holding a tab column (for tabs built once); the column's layout,
// whose parentWidget() is the column. A stretch at the end is the caller's.
QVBoxLayout* scrollingTabColumn(QWidget* tab);

// A card (role "card") with a vertical layout of the given margins.
QFrame* makeCard(QWidget* parent, int margin = 0, int spacing = 0);
// A titled card: the title in the section style, then the rows added to the returned layout.
QFrame* makeTitledCard(const QString& title, QWidget* parent, QVBoxLayout** layout);

// A plain text label of a style role; plain text, wrapping when asked.
QLabel* roleLabel(const QString& text, const char* role, QWidget* parent, bool wrap = false);

// A flat icon button with a tooltip.
QToolButton* iconButton(const QString& icon, const QString& tooltip, const char* objectName, QWidget* parent);
// A push button of a variant ("filled", "outlined", "tonal", or empty for a text button), with an
// optional leading icon.
QPushButton* variantButton(const QString& text, const char* variant, const char* objectName, QWidget* parent,
                           const QString& icon = {});

// A compact list row: an optional leading widget, the title over an optional subtitle, then the
// trailing widgets. A click outside the trailing widgets emits clicked() (when clickable).
class SettingsRow : public QWidget {
  Q_OBJECT
 public:
  SettingsRow(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  void setLeading(QWidget* leading);
  void addTrailing(QWidget* widget);
  void setClickable(bool on);
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QHBoxLayout* row_;
  QLabel* title_;
  QLabel* subtitle_;
  bool clickable_ = false;
};

// A card holding one row (wrapping subtitle), appended to `column`; add the trailing widgets.
SettingsRow* addRowCard(QVBoxLayout* column, const QString& title, const QString& subtitle);

}  // namespace vellumar

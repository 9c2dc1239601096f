#pragma once
// What a screen reader says of the window's controls, set where the kit builds them: every
// control a person can act on has a name that says what it does (its label, or the action of an
// icon button), its role, and a place in the Tab order.
//
//   nameByLabel(label, edit);                       // the field's label names its input
//   setAccessibleRole(tile, QAccessible::PageTab);   // a widget of our own that acts
//   auto* del = iconButton(QStringLiteral("delete_outline"), QStringLiteral("删除"), card);
//
// A drop-down is named by its label, as a field is: Qt names one by its current entry on this
// platform, so every QComboBox gets an accessible interface of ours that says the label first and
// the entry as its value (installed once, by installAccessibleKit(), which the kit's builders call).
#include <QAccessible>
#include <QColor>
#include <QString>

#include "shared/theme/app_theme.h"

#include <functional>

class QAbstractScrollArea;
class QComboBox;
class QLabel;
class QToolButton;
class QWidget;

namespace vellumar {

// Installs the window's accessible interfaces (drop-downs, widgets given a role); once per process.
void installAccessibleKit();

// A drop-down is shown through our interface even when Qt made one for it first (configureDropdown
// calls this for every drop-down of a form).
void exposeDropdown(QComboBox* combo);

// A list of rows or a bar of tabs of ours whose entries say they have the focus only while it
// has it (Qt marks the current entry focused wherever the focus is).
void exposeEntries(QWidget* listOrBar);

// The label names the input: its accessible name, and the label stands as its label ("labelled
// by"). An editable drop-down's text field gets the name too. Call again when the label changes.
void nameByLabel(QLabel* label, QWidget* input);

// A widget of our own that a person acts on (a rail entry, a row that opens its record) is exposed
// with `role` instead of a bare pane. Its press action presses Space on it, else clicks its middle.
// A widget with the property "selected" says so (a rail entry of the page shown).
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// A widget of our own that a click opens (a card, a row): also a Tab stop, pressed by Enter and
// Space as by a click, and shown to a screen reader as a button named `name` (what it shows).
void makePressable(QWidget* widget, const QString& name, std::function<void()> press);

// An area that scrolls what it holds is no Tab stop of its own: the focus moves among the controls
// inside, and the area scrolls to the one that has it (a stop on the area would say nothing and
// show no mark).
void scrollsOnlyItsContent(QAbstractScrollArea* area);

// A button that shows only an icon: `action` says what it does ("编辑", "删除", "上个月"); it is the
// button's accessible name and its tooltip. A text button needs none of this.
struct IconButtonLook {
  int size = 20;
  QColor color = {};  // a colour that stays whatever the theme (a star's amber)
  // Otherwise this colour of the theme in force when the icon is drawn, so it follows a switch.
  SchemeColor scheme = &ColorScheme::onSurfaceVariant;
  bool autoRaise = true;
};
QToolButton* iconButton(const QString& icon, const QString& action, QWidget* parent = nullptr,
                        const IconButtonLook& look = {});
// Names an icon-only button made elsewhere (by Qt, or one that changes its icon with its state).
void setIconAction(QWidget* button, const QString& action);

}  // namespace vellumar

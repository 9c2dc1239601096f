#pragma once
// A window as a screen reader meets it: the tree of QAccessible from the window down, and the
// Tab key pressed from where the focus stands until it comes round again. Every control a person
// can act on (a button, box, field, tab, menu entry, list entry) that is shown must be named by
// what it does, not by nothing, its example text or the value it holds; must not pass as a bare
// pane when it takes a click or the focus; must be a Tab stop (the entries of a list or tab bar
// through their list or bar, exclusive buttons and a rail's tabs through their one stop, a field's
// own buttons through the field, a row through the button it holds); and only what holds the
// focus may say it has it.
//
//   for (const QString& fault : testing::accessibleFaults(dialog)) ADD_FAILURE() << fault;
//
// Header-only: the UI tests and the screenshot tool's walk (--walk) share it.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <set>
#include <vector>

namespace vellumar::testing {

namespace walk_detail {

inline bool actionable(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonMenu:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Link:
      return true;
    default:
      return false;
  }
}

// Roles that say nothing of what a thing does: a screen reader passes over them.
inline bool mute(QAccessible::Role role) {
  return role == QAccessible::Client || role == QAccessible::Pane || role == QAccessible::NoRole ||
         role == QAccessible::Grouping || role == QAccessible::Border;
}

inline QString describe(QAccessibleInterface* iface) {
  QString path;
  QObject* o = iface->object();
  for (QObject* p = o; p; p = p->parent()) {
    QString part = QString::fromLatin1(p->metaObject()->className());
    if (!p->objectName().isEmpty()) part += QLatin1Char('#') + p->objectName();
    path = path.isEmpty() ? part : part + QStringLiteral(" > ") + path;
    if (p->isWidgetType() && static_cast<QWidget*>(p)->isWindow()) break;
  }
  if (!o) path = QStringLiteral("(item of %1)").arg(iface->parent() ? describe(iface->parent()) : QString());
  return QStringLiteral("role %1 \"%2\" at %3")
      .arg(int(iface->role()))
      .arg(iface->text(QAccessible::Name), path);
}

inline QString exampleTextOf(QObject* o) {
  if (auto* e = qobject_cast<QLineEdit*>(o)) return e->placeholderText();
  if (auto* e = qobject_cast<QTextEdit*>(o)) return e->placeholderText();
  if (auto* e = qobject_cast<QPlainTextEdit*>(o)) return e->placeholderText();
  return {};
}

// The surface a scrolling area shows its content on: the area is the control, if anything.
inline bool isViewport(QWidget* w) {
  auto* area = w->parentWidget() ? qobject_cast<QAbstractScrollArea*>(w->parentWidget()) : nullptr;
  return area && area->viewport() == w;
}

// The widget Tab must reach for the control: itself, or the list, bar or box that holds its entry.
inline QWidget* stopOf(QAccessibleInterface* iface) {
  for (QAccessibleInterface* i = iface; i; i = i->parent())
    if (QObject* o = i->object(); o && o->isWidgetType()) return static_cast<QWidget*>(o);
  return nullptr;
}

struct Walk {
  QStringList faults;
  std::vector<QWidget*> stops;  // the controls Tab must reach
  std::vector<QAccessible::Id> actionable;  // by id: Tab may take a widget away meanwhile
  int visited = 0;
};

// An entry of a list or table drawn only as an icon (a pencil that edits its row) says nothing.
inline void checkIconCells(QAbstractItemView* view, Walk& walk) {
  QAbstractItemModel* model = view->model();
  if (!model) return;
  for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 60); ++row)
    for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
      const QModelIndex index = model->index(row, column, view->rootIndex());
      if (!index.data(Qt::DecorationRole).isValid()) continue;
      if (index.data(Qt::DisplayRole).toString().trimmed().isEmpty() &&
          index.data(Qt::AccessibleTextRole).toString().trimmed().isEmpty())
        walk.faults << QStringLiteral("an icon without a name (row %1, column %2): ").arg(row).arg(column) +
                           describe(QAccessible::queryAccessibleInterface(view));
    }
}

inline void visit(QAccessibleInterface* iface, Walk& walk, int depth) {
  if (!iface || !iface->isValid() || depth > 64 || walk.visited > 20000) return;
  ++walk.visited;
  const QAccessible::State state = iface->state();
  if (state.invisible) return;
  QObject* object = iface->object();
  QWidget* widget = object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
  if (widget && !widget->isVisible()) return;
  const QAccessible::Role role = iface->role();
  const QString name = iface->text(QAccessible::Name).trimmed();
  if (actionable(role)) {
    const QString value = iface->text(QAccessible::Value).trimmed();
    const QString example = exampleTextOf(object).trimmed();
    if (name.isEmpty())
      walk.faults << QStringLiteral("no name: ") + describe(iface);
    else if (!example.isEmpty() && name == example)
      walk.faults << QStringLiteral("named by its example text: ") + describe(iface);
    else if (role != QAccessible::PushButton && role != QAccessible::CheckBox && role != QAccessible::RadioButton &&
             role != QAccessible::ListItem && role != QAccessible::TreeItem && role != QAccessible::PageTab &&
             role != QAccessible::MenuItem && !value.isEmpty() && name == value)
      walk.faults << QStringLiteral("named by its value: ") + describe(iface);
    walk.actionable.push_back(QAccessible::uniqueId(iface));
    // Menus are reached by the keys of their own; the rest from the window by Tab.
    if (widget && role != QAccessible::MenuItem && widget->isEnabled()) walk.stops.push_back(widget);
    else if (!widget && role != QAccessible::MenuItem && !qobject_cast<QMenu*>(stopOf(iface)))
      if (QWidget* holder = stopOf(iface); holder && holder->isEnabled()) walk.stops.push_back(holder);
  } else if (widget && mute(role) && widget->isEnabled() && !widget->testAttribute(Qt::WA_TransparentForMouseEvents) &&
             ((widget->focusPolicy() & Qt::TabFocus) || widget->cursor().shape() == Qt::PointingHandCursor) &&
             !qobject_cast<QAbstractScrollArea*>(widget) && !isViewport(widget) &&
             widget->property("role") != QLatin1String("dialogBody")) {
    // Something that takes a click or the focus, shown to a screen reader as a bare pane.
    walk.faults << QStringLiteral("acts but has no role: ") + describe(iface);
  }
  // A list or table of rows is read through its rows: it is a Tab stop, and its icons say what they are.
  if (auto* view = qobject_cast<QAbstractItemView*>(object); view && view->isEnabled() && view->model() &&
                                                            view->model()->rowCount(view->rootIndex()) > 0 &&
                                                            !qobject_cast<QMenu*>(view->window())) {
    walk.stops.push_back(view);
    checkIconCells(view, walk);
  }
  // A long list's entries are alike: the first ones stand for the rest.
  const int count = iface->childCount();
  const int limit = qobject_cast<QAbstractItemView*>(object) ? std::min(count, 60) : count;
  for (int i = 0; i < limit; ++i) visit(iface->child(i), walk, depth + 1);
}

// The widgets the focus stands on as Tab is pressed from where it stands now, until it comes round.
inline std::set<QWidget*> tabRound(QWidget* top) {
  std::set<QWidget*> seen;
  QWidget* start = QApplication::focusWidget();
  if (!start || start->window() != top) {
    top->activateWindow();
    QApplication::setActiveWindow(top);
    start = QApplication::focusWidget();
  }
  if (!start || start->window() != top) start = top;
  // The control the focus stands on when the window opens is reached (it may be the only one).
  if (start != top) seen.insert(start);
  QWidget* at = start;
  for (int i = 0; i < 600; ++i) {
    QTest::keyClick(at, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    if (!next || next == at || !seen.insert(next).second) break;
    at = next;
  }
  return seen;
}

// Whether the focus reaches the control: itself, the widget it hands its focus to, a control
// within it (a row whose menu button is its stop), the field it is built into (a text field's own
// button, a calendar's month arrows: reached with the field's keys), or (in a group the arrow keys
// move through: a rail, exclusive buttons) another member of its group.
inline bool reached(QWidget* w, const std::set<QWidget*>& round) {
  auto in = [&round](QWidget* x) { return x && (round.count(x) || (x->focusProxy() && round.count(x->focusProxy()))); };
  if (in(w)) return true;
  for (QWidget* x : round)
    if (x && w->isAncestorOf(x)) return true;
  for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if ((qobject_cast<QLineEdit*>(p) || qobject_cast<QCalendarWidget*>(p) || qobject_cast<QAbstractSpinBox*>(p) ||
         qobject_cast<QComboBox*>(p)) &&
        in(p))
      return true;
  // Exclusive buttons (a group, or radio buttons side by side) and the page tabs of a tab list
  // are one stop, the arrow keys move among them.
  if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->group() && button->group()->exclusive())
    for (QAbstractButton* other : button->group()->buttons())
      if (in(other)) return true;
  QWidget* parent = w->parentWidget();
  if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->autoExclusive() && parent)
    for (auto* other : parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
      if (other->autoExclusive() && in(other)) return true;
  QAccessibleInterface* self = QAccessible::queryAccessibleInterface(w);
  QAccessibleInterface* list = parent ? QAccessible::queryAccessibleInterface(parent) : nullptr;
  if (self && list && self->role() == QAccessible::PageTab && list->role() == QAccessible::PageTabList)
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (in(sibling)) return true;
  return false;
}

}  // namespace walk_detail

// What a screen reader's user would miss in the window `top` (shown, with its content in place):
// one line per control. Pressing Tab (`withTab`) moves the focus through the window and leaves it
// where it came round.
inline QStringList accessibleFaults(QWidget* top, bool withTab = true) {
  using namespace walk_detail;
  Walk walk;
  visit(QAccessible::queryAccessibleInterface(top), walk, 0);
  if (withTab && top->windowType() != Qt::Popup) {
    // Where the focus stands as the window opens, and every stop of Tab: never something that says
    // nothing (a page holding the focus for its keys, a scrolling list).
    auto silent = [](QWidget* w) {
      QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
      return i && mute(i->role()) && i->text(QAccessible::Name).trimmed().isEmpty();
    };
    if (QWidget* first = QApplication::focusWidget(); first && first->window() == top && first != top && silent(first))
      walk.faults << QStringLiteral("the focus stands on something that says nothing: ") +
                         describe(QAccessible::queryAccessibleInterface(first));
    const std::set<QWidget*> round = tabRound(top);
    for (QWidget* w : round)
      if ((w->focusPolicy() & Qt::TabFocus) && silent(w)) walk.faults << QStringLiteral("a Tab stop that says nothing: ") + describe(QAccessible::queryAccessibleInterface(w));
    std::set<QWidget*> told;
    for (QWidget* w : walk.stops) {
      if (w == top || !w->isVisible() || !w->isEnabled() || told.count(w) || reached(w, round)) continue;
      told.insert(w);
      walk.faults << QStringLiteral("no Tab stop: ") + describe(QAccessible::queryAccessibleInterface(w));
    }
    // Where Tab came round, only what holds the focus says it has it (no entry of a list left
    // behind with a focused state).
    QWidget* focus = QApplication::focusWidget();
    for (QAccessible::Id id : walk.actionable) {
      QAccessibleInterface* iface = QAccessible::accessibleInterface(id);
      if (!iface || !iface->isValid()) continue;
      QWidget* holder = stopOf(iface);
      if (holder && holder != focus && !(holder->focusProxy() && holder->focusProxy() == focus) &&
          iface->state().focused)
        walk.faults << QStringLiteral("says it has the focus, which is elsewhere: ") + describe(iface);
    }
  }
  walk.faults.removeDuplicates();
  return walk.faults;
}

}  // namespace vellumar::testing

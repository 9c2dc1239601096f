#include "shared/widgets/accessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

#include "shared/theme/app_theme.h"
#include "shared/theme/icons.h"

#include <map>
#include <vector>

namespace vellumar {

namespace {

constexpr const char* kRoleProperty = "accessibleRole";
constexpr const char* kEntriesProperty = "accessibleEntries";

// A drop-down as Qt's own interface shows it (its list as its child, its text field when it is
// editable, opening and closing as actions), but named by its label: Qt names it by the entry
// chosen on this platform, so a screen reader would read "微信零钱" where a person reads "账户".
class NamedComboBox : public QAccessibleWidget {
 public:
  explicit NamedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QComboBox* combo() const { return static_cast<QComboBox*>(object()); }

  int childCount() const override { return combo()->isEditable() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(combo()->view());
    if (index == 1 && combo()->isEditable()) return QAccessible::queryAccessibleInterface(combo()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == combo()->view()) return 0;
    if (combo()->isEditable() && child->object() == combo()->lineEdit()) return 1;
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    const QString value = combo()->isEditable() ? combo()->lineEdit()->text() : combo()->currentText();
    if (t == QAccessible::Value) return value;
    if (t == QAccessible::Name) {
      if (!combo()->accessibleName().isEmpty()) return combo()->accessibleName();
      // The label that stands for it, as Qt's other widgets are named.
      for (const auto& [label, relation] : relations(QAccessible::Label))
        if (label && !label->text(QAccessible::Name).isEmpty()) return label->text(QAccessible::Name);
      return value;
    }
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = combo()->view() && combo()->view()->isVisible();
    s.editable = combo()->isEditable();
    return s;
  }
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  QString localizedActionDescription(const QString& name) const override {
    if (name == showMenuAction() || name == pressAction()) return QStringLiteral("打开列表");
    return QString();
  }
  void doAction(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) return;
    if (combo()->view() && combo()->view()->isVisible())
      combo()->hidePopup();
    else
      combo()->showPopup();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A widget of our own given a role: Qt shows it as a bare pane, which a screen reader passes over.
class RoleWidget : public QAccessibleWidget {
 public:
  RoleWidget(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const QVariant selected = widget()->property("selected");
    if (selected.isValid()) {
      s.selectable = true;
      s.selected = selected.toBool();
    }
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name != pressAction()) return;
    QWidget* w = widget();
    // As a person presses it: Space where it takes keys, else a click in its middle.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(w, &press);
    if (press.isAccepted()) {
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QCoreApplication::sendEvent(w, &release);
      return;
    }
    const QPointF middle = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(middle);
    QMouseEvent down(QEvent::MouseButtonPress, middle, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, middle, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
  }
};


// The entries of our lists and tab bars, as Qt's would be, except that only the entry that holds
// the focus says it has it: Qt marks the current one focused whether or not its list has the
// focus, so a screen reader finds a group header still focused after Tab has left the list.
class Entry : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit Entry(QWidget* owner) : owner_(owner) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 protected:
  QAccessible::State entryState(bool current, bool selected, const QRect& area) const {
    QAccessible::State s;
    s.selectable = true;
    s.selected = selected;
    s.focusable = true;
    s.focused = current && owner_ && owner_->hasFocus();
    s.invisible = !owner_ || !owner_->isVisible() || !owner_->rect().intersects(area);
    return s;
  }
  QRect global(const QRect& local, const QWidget* in) const {
    return QRect(in->mapToGlobal(local.topLeft()), local.size());
  }

  QPointer<QWidget> owner_;
};

class RowEntry : public Entry {
 public:
  RowEntry(QAbstractItemView* view, const QModelIndex& index) : Entry(view), index_(index) {}
  const QPersistentModelIndex& index() const { return index_; }
  QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(owner_.data()); }

  bool isValid() const override { return owner_ && index_.isValid(); }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) {
      const QString said = index_.data(Qt::AccessibleTextRole).toString();
      return said.isEmpty() ? index_.data(Qt::DisplayRole).toString() : said;
    }
    if (t == QAccessible::Description) return index_.data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  QRect rect() const override { return isValid() ? global(view()->visualRect(index_), view()->viewport()) : QRect(); }
  QAccessible::State state() const override {
    if (!isValid()) return {};
    QAccessible::State s =
        entryState(view()->currentIndex() == index_, view()->selectionModel()->isSelected(index_),
                   view()->visualRect(index_).translated(view()->viewport()->pos()));
    if (const QVariant check = index_.data(Qt::CheckStateRole); check.isValid()) {
      s.checkable = true;
      s.checked = check.toInt() == Qt::Checked;
    }
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name != pressAction() || !isValid()) return;
    // As the keyboard does: the entry becomes current, then Enter chooses it.
    view()->setCurrentIndex(index_);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &enter);
  }

 private:
  QPersistentModelIndex index_;
};

class TabEntry : public Entry {
 public:
  TabEntry(QTabBar* bar, int index) : Entry(bar), index_(index) {}
  QTabBar* bar() const { return static_cast<QTabBar*>(owner_.data()); }

  bool isValid() const override { return owner_ && index_ < bar()->count(); }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return bar()->accessibleTabName(index_).isEmpty() ? bar()->tabText(index_) : bar()->accessibleTabName(index_);
    if (t == QAccessible::Description) return bar()->tabToolTip(index_);
    return {};
  }
  QRect rect() const override { return isValid() ? global(bar()->tabRect(index_), bar()) : QRect(); }
  QAccessible::State state() const override {
    if (!isValid()) return {};
    const bool current = bar()->currentIndex() == index_;
    return entryState(current, current, bar()->tabRect(index_));
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) bar()->setCurrentIndex(index_);
  }

 private:
  int index_;
};

// A list of rows or a bar of tabs: its entries made on demand and kept (each registered, as the
// bridge to the screen reader asks for ids), dropped with it.
template <class EntryType>
class EntryList : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;
  ~EntryList() override {
    for (const auto& [at, id] : made_) QAccessible::deleteAccessibleInterface(id);
  }

 protected:
  // The entry at `at`, made when needed; `fits` tells whether a kept one still stands there.
  template <class Make, class Fits>
  QAccessibleInterface* entry(int at, Make make, Fits fits) const {
    if (auto it = made_.find(at); it != made_.end()) {
      auto* kept = static_cast<EntryType*>(QAccessible::accessibleInterface(it->second));
      if (kept && fits(kept)) return kept;
      QAccessible::deleteAccessibleInterface(it->second);
      made_.erase(it);
    }
    EntryType* made = make();
    made_[at] = QAccessible::registerAccessibleInterface(made);
    return made;
  }
  int indexOf(const QAccessibleInterface* child) const {
    for (const auto& [at, id] : made_)
      if (QAccessible::accessibleInterface(id) == child) return at;
    return -1;
  }

  mutable std::map<int, QAccessible::Id> made_;
};

class RowList : public EntryList<RowEntry> {
 public:
  explicit RowList(QAbstractItemView* view) : EntryList(view, QAccessible::List) {}
  QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(object()); }

  int childCount() const override {
    return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
  }
  QAccessibleInterface* child(int row) const override {
    if (row < 0 || row >= childCount()) return nullptr;
    const auto* list = qobject_cast<const QListView*>(view());
    const QModelIndex index = view()->model()->index(row, list ? list->modelColumn() : 0, view()->rootIndex());
    return entry(
        row, [&] { return new RowEntry(view(), index); }, [&](RowEntry* kept) { return kept->index() == index; });
  }
  int indexOfChild(const QAccessibleInterface* child) const override { return indexOf(child); }
};

class TabList : public EntryList<TabEntry> {
 public:
  explicit TabList(QTabBar* bar) : EntryList(bar, QAccessible::PageTabList) {}
  QTabBar* bar() const { return static_cast<QTabBar*>(object()); }

  // The tabs, then the bar's two scroll arrows (as Qt's own bar has them).
  int childCount() const override { return bar()->count() + int(arrows().size()); }
  QAccessibleInterface* child(int at) const override {
    if (at < 0) return nullptr;
    if (at < bar()->count()) return entry(at, [&] { return new TabEntry(bar(), at); }, [](TabEntry*) { return true; });
    const auto buttons = arrows();
    const int button = at - bar()->count();
    return button < int(buttons.size()) ? QAccessible::queryAccessibleInterface(buttons[std::size_t(button)]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto buttons = arrows();
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (child && child->object() == buttons[i]) return bar()->count() + int(i);
    return indexOf(child);
  }

 private:
  std::vector<QToolButton*> arrows() const {
    std::vector<QToolButton*> out;
    for (auto* b : bar()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) out.push_back(b);
    return out;
  }
};

// Enter and Space press the widget as a click does.
class PressKeys : public QObject {
 public:
  PressKeys(QWidget* widget, std::function<void()> press)
      : QObject(widget), widget_(widget), press_(std::move(press)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Only its own keys: Enter on a button inside the card, passed on to it unused, is not a press.
    if (event->type() != QEvent::KeyPress || !widget_->hasFocus()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Space) return false;
    // A copy: what it opens may replace the widget, and this filter with it.
    auto press = press_;
    if (press) press();
    return true;
  }

 private:
  QWidget* widget_;
  std::function<void()> press_;
};

QAccessibleInterface* interfaceOf(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (const QVariant role = widget->property(kRoleProperty); role.isValid())
    return new RoleWidget(widget, QAccessible::Role(role.toInt()));
  if (className == QLatin1String("QComboBox"))
    if (auto* combo = qobject_cast<QComboBox*>(object)) return new NamedComboBox(combo);
  if (widget->property(kEntriesProperty).toBool()) {
    if (auto* bar = qobject_cast<QTabBar*>(object)) return new TabList(bar);
    if (auto* view = qobject_cast<QAbstractItemView*>(object)) return new RowList(view);
  }
  return nullptr;
}

// An interface Qt made for the widget before it was given ours (a name set in its constructor asks
// for one) goes, so the next question gets ours.
void renewInterface(QWidget* widget) {
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  if (made && !dynamic_cast<RoleWidget*>(made) && !dynamic_cast<NamedComboBox*>(made) && !dynamic_cast<RowList*>(made) &&
      !dynamic_cast<TabList*>(made))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace

void installAccessibleKit() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(interfaceOf);
}

void nameByLabel(QLabel* label, QWidget* input) {
  installAccessibleKit();
  QString name = label->text().trimmed();
  // "查找范围：" names its field "查找范围".
  while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A))) name.chop(1);
  if (name.isEmpty() || !input) return;
  label->setBuddy(input);
  input->setAccessibleName(name);
  if (auto* combo = qobject_cast<QComboBox*>(input); combo && combo->lineEdit())
    combo->lineEdit()->setAccessibleName(name);
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
  installAccessibleKit();
  widget->setProperty(kRoleProperty, int(role));
  renewInterface(widget);
}

void exposeEntries(QWidget* listOrBar) {
  installAccessibleKit();
  listOrBar->setProperty(kEntriesProperty, true);
  renewInterface(listOrBar);
}

void exposeDropdown(QComboBox* combo) {
  installAccessibleKit();
  renewInterface(combo);
}

void makePressable(QWidget* widget, const QString& name, std::function<void()> press) {
  widget->setFocusPolicy(Qt::StrongFocus);
  widget->setAccessibleName(name);
  setAccessibleRole(widget, QAccessible::PushButton);
  new PressKeys(widget, std::move(press));
}

void scrollsOnlyItsContent(QAbstractScrollArea* area) { area->setFocusPolicy(Qt::NoFocus); }

void setIconAction(QWidget* button, const QString& action) {
  button->setAccessibleName(action);
  if (button->toolTip().isEmpty()) button->setToolTip(action);
}

QToolButton* iconButton(const QString& icon, const QString& action, QWidget* parent, const IconButtonLook& look) {
  auto* b = new QToolButton(parent);
  b->setIcon(look.color.isValid() ? materialIcon(icon, look.color, look.size) : materialIcon(icon, look.scheme, look.size));
  b->setIconSize(QSize(look.size, look.size));
  b->setAutoRaise(look.autoRaise);
  setIconAction(b, action);
  return b;
}

}  // namespace vellumar

// What a screen reader reads of the kit's controls: a field by its label, a drop-down by its label
// with its entry as the value, an icon button by its action, a widget of ours by the role given, a
// card or row that opens by Enter as by a click, and the entries of our lists and tab bars saying
// they have the focus only while their list or bar has it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/widgets/accessible.h"
#include "shared/widgets/form_rows.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/list_rows.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/tab_content.h"

namespace vellumar {
namespace {

QAccessibleInterface* ui(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
QString nameOf(QObject* o) { return ui(o)->text(QAccessible::Name); }

void shown(QWidget& w) {
  w.show();
  QApplication::processEvents();
}

// Each kind of field the kit builds is named by the label over it, whatever its example text
// says; a label that changes renames it.
TEST(AccessibleKitTest, AFieldIsNamedByTheLabelOverIt) {
  QWidget window;
  auto* col = new QVBoxLayout(&window);
  auto* note = new FormTextField(QStringLiteral("备注（可选）"), QStringLiteral("如：和同事午饭"));
  auto* amount = new MoneyField(QStringLiteral("金额"));
  auto* review = new FormTextArea(QStringLiteral("复盘"), 2, 4, QStringLiteral("如：冲动买入"));
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("CNY"), QStringLiteral("USD")});
  for (QWidget* w : std::initializer_list<QWidget*>{note, amount, review, labelled(QStringLiteral("币种"), combo)})
    col->addWidget(w);
  shown(window);
  EXPECT_EQ(nameOf(note->edit()), "备注（可选）");
  EXPECT_EQ(nameOf(amount->edit()), "金额");
  EXPECT_EQ(nameOf(review->findChild<QPlainTextEdit*>()), "复盘");
  EXPECT_EQ(nameOf(combo), "币种");
  amount->setLabel(QStringLiteral("转入金额"));
  QApplication::processEvents();
  EXPECT_EQ(nameOf(amount->edit()), "转入金额");
}

// A drop-down says what it is for, then the entry chosen as its value; it still opens its list.
TEST(AccessibleKitTest, ADropDownSaysItsLabelThenItsEntry) {
  QWidget window;
  auto* col = new QVBoxLayout(&window);
  auto* account = new QComboBox;
  account->addItems({QStringLiteral("微信零钱（CNY）  300.10"), QStringLiteral("招行卡")});
  col->addWidget(labelled(QStringLiteral("账户（可不选）"), account));
  shown(window);
  QAccessibleInterface* box = ui(account);
  EXPECT_EQ(box->role(), QAccessible::ComboBox);
  EXPECT_EQ(box->text(QAccessible::Name), "账户（可不选）");
  EXPECT_EQ(box->text(QAccessible::Value), "微信零钱（CNY）  300.10");
  ASSERT_EQ(box->childCount(), 1);
  EXPECT_EQ(box->child(0)->object(), account->view());
  box->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  QApplication::processEvents();
  EXPECT_TRUE(account->view()->isVisible());
  account->hidePopup();
  // One of Qt's own, with a label standing for it, is named by the label too.
  auto* type = new QComboBox;
  type->addItems({QStringLiteral("CSV (*.csv)")});
  auto* typeLabel = new QLabel(QStringLiteral("文件类型："));
  col->addWidget(typeLabel);
  col->addWidget(type);
  nameByLabel(typeLabel, type);
  EXPECT_EQ(nameOf(type), "文件类型");
}

TEST(AccessibleKitTest, AnIconButtonSaysItsAction) {
  std::unique_ptr<QToolButton> del(iconButton(QStringLiteral("delete_outline"), QStringLiteral("删除")));
  EXPECT_EQ(nameOf(del.get()), "删除");
  EXPECT_EQ(del->toolTip(), "删除");
  EXPECT_FALSE(del->icon().isNull());
}

// A widget of ours that acts is shown with its role, also when Qt made an interface for it first
// (a name set in its constructor asks for one); a card that a click opens takes Tab, and Enter
// and Space open it as the click does.
TEST(AccessibleKitTest, APressableWidgetIsAButtonTheKeysPress) {
  QWidget window;
  auto* col = new QVBoxLayout(&window);
  auto* card = new QWidget;
  card->setFixedSize(120, 40);
  card->setAccessibleName(QStringLiteral("旧的名字"));
  (void)ui(card);  // Qt's interface, made before ours
  int opened = 0;
  makePressable(card, QStringLiteral("娱乐旅行，本月预算 800.00"), [&] { ++opened; });
  auto* tab = new QWidget;
  tab->setAccessibleName(QStringLiteral("账户"));
  setAccessibleRole(tab, QAccessible::PageTab);
  tab->setProperty("selected", true);
  col->addWidget(card);
  col->addWidget(tab);
  shown(window);
  EXPECT_EQ(ui(card)->role(), QAccessible::PushButton);
  EXPECT_EQ(nameOf(card), "娱乐旅行，本月预算 800.00");
  EXPECT_TRUE(card->focusPolicy() & Qt::TabFocus);
  QTest::keyClick(card, Qt::Key_Return);
  QTest::keyClick(card, Qt::Key_Space);
  EXPECT_EQ(opened, 2);
  ui(card)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(ui(tab)->role(), QAccessible::PageTab);
  EXPECT_TRUE(ui(tab)->state().selected);
}

// The entries of our row lists and page tab bars: named by their text, the current one focused
// only while its list or bar holds the focus (Qt says so wherever the focus is).
TEST(AccessibleKitTest, OnlyTheEntryWhoseListHasTheFocusSaysItHasIt) {
  QWidget window;
  auto* col = new QVBoxLayout(&window);
  auto* model = new QStandardItemModel(&window);
  for (const char* text : {"流动资金 · 3 个", "招行卡"}) model->appendRow(new QStandardItem(QString::fromUtf8(text)));
  model->item(1)->setData(QStringLiteral("招行卡，1,000.00"), Qt::AccessibleTextRole);
  auto* list = new RowListView;
  list->setModel(model);
  auto* bar = new PageTabBar("testTabs");
  bar->addTab(QStringLiteral("账本"));
  bar->addTab(QStringLiteral("分类"));
  auto* elsewhere = new QLineEdit;
  for (QWidget* w : std::initializer_list<QWidget*>{list, bar, elsewhere}) col->addWidget(w);
  shown(window);
  QApplication::setActiveWindow(&window);
  list->setCurrentIndex(model->index(0, 0));

  QAccessibleInterface* rows = ui(list);
  ASSERT_EQ(rows->childCount(), 2);
  EXPECT_EQ(rows->child(0)->role(), QAccessible::ListItem);
  EXPECT_EQ(rows->child(0)->text(QAccessible::Name), "流动资金 · 3 个");
  EXPECT_EQ(rows->child(1)->text(QAccessible::Name), "招行卡，1,000.00");
  EXPECT_EQ(rows->indexOfChild(rows->child(1)), 1);
  QAccessibleInterface* tabs = ui(bar);
  EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
  EXPECT_EQ(tabs->child(1)->text(QAccessible::Name), "分类");

  elsewhere->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(rows->child(0)->state().focused);
  EXPECT_FALSE(tabs->child(0)->state().focused);
  EXPECT_TRUE(tabs->child(0)->state().selected);
  list->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(rows->child(0)->state().focused);
  EXPECT_FALSE(rows->child(1)->state().focused);
  bar->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(rows->child(0)->state().focused);
  EXPECT_TRUE(tabs->child(0)->state().focused);
  tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(bar->currentIndex(), 1);
  // A model filled anew: the entries read what stands there now.
  model->item(0)->setText(QStringLiteral("投资账户 · 1 个"));
  EXPECT_EQ(rows->child(0)->text(QAccessible::Name), "投资账户 · 1 个");
  model->removeRow(0);
  EXPECT_EQ(rows->childCount(), 1);
  EXPECT_EQ(rows->child(0)->text(QAccessible::Name), "招行卡，1,000.00");
}

}  // namespace
}  // namespace vellumar

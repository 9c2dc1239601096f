// The ledgers and categories tabs of the settings page over a real ledger file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "features/settings/ui/categories_tab.h"
#include "features/settings/ui/ledgers_tab.h"
#include "features/settings/ui/settings_kit.h"
#include "shared/widgets/form_rows.h"
#include "shared/widgets/segmented_buttons.h"
#include "support/ledger_fixture.h"
#include "settings_ui_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::buttonNamed;
using testing::onModal;

// Fixture for the ledgers tab. Rows are found by their "ledgerId" property, and the current ledger
// is read from the mark label's "current" property.
class LedgersTabTest : public testing::SettingsUiTest {
 protected:
  std::vector<Ledger> ledgers() { return LedgerRepository(testing::stateDb(*state)).listAll(); }
  SettingsRow* rowOf(QWidget* tab, int64_t id) {
    for (SettingsRow* r : rows(tab, "settingsRow"))
      if (r->property("ledgerId").toLongLong() == id) return r;
    return nullptr;
  }
  bool marked(SettingsRow* row) { return row->findChild<QLabel*>("currentMark")->property("current").toBool(); }
  // Sends a press and then a release at (5,5) inside the widget with sendEvent, which delivers
  // them synchronously, so the row sees one whole left click.
  void click(QWidget* w) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }
};

TEST_F(LedgersTabTest, MarksTheCurrentLedgerAndAClickMovesTheMark) {
  const int64_t travel = LedgerRepository(testing::stateDb(*state)).create("旅行", "USD");
  settle();
  auto* tab = show(new LedgersTab(*state));
  SettingsRow* first = rowOf(tab, ledger);
  SettingsRow* second = rowOf(tab, travel);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(marked(first));
  EXPECT_FALSE(marked(second));
  // Only the current ledger's subtitle adds the default-ledger note after its base currency.
  EXPECT_EQ(first->subtitleLabel()->text(), QStringLiteral("本位币 CNY · 默认账本"));
  EXPECT_EQ(second->subtitleLabel()->text(), QStringLiteral("本位币 USD"));
  EXPECT_EQ(tool(first, "editLedger")->toolTip(), QStringLiteral("编辑"));
  EXPECT_EQ(tool(first, "deleteLedger")->toolTip(), QStringLiteral("删除"));

  click(second);
  settle();
  // The click switches the current ledger, which the provider then reports, and the mark moves
  // with it. No toast is shown.
  EXPECT_EQ(state->get(currentLedgerProvider)->value()->id, travel);
  EXPECT_FALSE(marked(rowOf(tab, ledger)));
  EXPECT_TRUE(marked(rowOf(tab, travel)));
  EXPECT_TRUE(toast().isEmpty());
}

TEST_F(LedgersTabTest, ANewLedgerIsTrimmedAndNotMadeCurrent) {
  auto* tab = show(new LedgersTab(*state));
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("新建账本"));
    auto* name = w->findChild<QLineEdit*>("nameField");
    auto* currency = w->findChild<QComboBox*>("currencyField");
    EXPECT_EQ(currency->currentText(), QStringLiteral("CNY"));
    // A new ledger offers 7 currencies, with CNY preselected.
    EXPECT_EQ(currency->count(), 7);
    // Blanks only: the dialog stays open.
    name->setText(QStringLiteral("   "));
    buttonNamed(w, "confirmButton")->click();
    EXPECT_TRUE(w->isVisible());
    // The padded name is trimmed before it is stored, and HKD becomes the base currency.
    name->setText(QStringLiteral("  出差  "));
    currency->setCurrentText(QStringLiteral("HKD"));
    buttonNamed(w, "confirmButton")->click();
  });
  buttonNamed(tab, "newLedgerButton")->click();
  settle();
  const auto all = ledgers();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].name, "出差");
  EXPECT_EQ(all[1].baseCurrency, "HKD");
  // Creating a ledger leaves the current ledger unchanged.
  EXPECT_EQ(state->get(currentLedgerProvider)->value()->id, ledger);
  EXPECT_TRUE(marked(rowOf(tab, ledger)));
  EXPECT_FALSE(marked(rowOf(tab, all[1].id)));
  // Its categories were seeded.
  EXPECT_FALSE(CategoryRepository(testing::stateDb(*state)).listAll(all[1].id).empty());
}

TEST_F(LedgersTabTest, TheNameFieldStopsAtWhatTheStorageHolds) {
  auto* tab = show(new LedgersTab(*state));
  onModal([](QWidget* w) {
    auto* name = w->findChild<QLineEdit*>("nameField");
    // maxLength 50 cuts the 51 typed characters down to 50, and those 50 are exactly what gets
    // stored.
    EXPECT_EQ(name->maxLength(), 50);
    testing::typeKeys(name, QString(51, QChar(u'账')));
    EXPECT_EQ(name->text().size(), 50);
    buttonNamed(w, "confirmButton")->click();
  });
  buttonNamed(tab, "newLedgerButton")->click();
  settle();
  ASSERT_EQ(ledgers().size(), 2u);
  EXPECT_EQ(QString::fromStdString(ledgers()[1].name), QString(50, QChar(u'账')));
}

TEST_F(LedgersTabTest, EditingOffersAForeignCurrencyAndRenames) {
  // Setting AUD first makes the editor show a currency outside the list offered for a new ledger.
  // AUD is then appended after the seven standard entries.
  LedgerRepository(testing::stateDb(*state)).rename(ledger, "日常", "AUD");
  settle();
  auto* tab = show(new LedgersTab(*state));
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("编辑账本"));
    auto* currency = w->findChild<QComboBox*>("currencyField");
    QStringList items;
    for (int i = 0; i < currency->count(); ++i) items << currency->itemText(i);
    EXPECT_EQ(items.join(','), QStringLiteral("CNY,USD,HKD,EUR,JPY,GBP,USDT,AUD"));
    EXPECT_EQ(currency->currentText(), QStringLiteral("AUD"));
    EXPECT_EQ(w->findChild<QLineEdit*>("nameField")->text(), QStringLiteral("日常"));
    w->findChild<QLineEdit*>("nameField")->setText(QStringLiteral("家庭"));
    buttonNamed(w, "confirmButton")->click();
  });
  tool(rowOf(tab, ledger), "editLedger")->click();
  settle();
  EXPECT_EQ(ledgers()[0].name, "家庭");
  EXPECT_EQ(ledgers()[0].baseCurrency, "AUD");
  EXPECT_EQ(title(rowOf(tab, ledger)), QStringLiteral("家庭"));
}

// The base currency the person chose stays chosen over another program's write, as a typed name
// does, with the currency stored now under it; the next "确定" writes it over the new row.
TEST_F(LedgersTabTest, AChosenCurrencyOutlivesAnotherProgramsWrite) {
  // The editor is built directly from this snapshot, which it compares with the stored row when
  // confirm is pressed.
  const Ledger opened = *LedgerRepository(testing::stateDb(*state)).byId(ledger);
  LedgerEditor editor(*state, opened, window.get());
  editor.show();
  editor.currencyField()->setCurrentText(QStringLiteral("HKD"));
  // The separate write changes both the name and the currency while the editor is open.
  testing::visitLedger((dir / "ledger.sqlite").string(),
                       "UPDATE ledgers SET name = '家用', base_currency = 'AUD' WHERE id = " + std::to_string(ledger));
  buttonNamed(&editor, "confirmButton")->click();
  settle();
  // The first confirm writes nothing. It reloads the editor, keeps it open and toasts.
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(visibleToastText(&editor).value_or(QString()), QStringLiteral("账本已被其他程序修改，已重新载入"));
  // The untouched name takes the stored value, while the chosen HKD stays selected.
  EXPECT_EQ(editor.nameField()->text(), QStringLiteral("家用"));
  EXPECT_EQ(editor.currencyField()->currentText(), QStringLiteral("HKD"));
  // The stored currency is offered too.
  EXPECT_GE(editor.currencyField()->findText(QStringLiteral("AUD")), 0);
  EXPECT_EQ(storedBeside(editor.currencyField()->parentWidget()), QStringLiteral("其他程序已存为：AUD"));
  // Only the currency, which differs from what is stored, gets a note beside it; the name field
  // has none.
  EXPECT_EQ(storedBeside(editor.nameField()->parentWidget()), std::nullopt);

  // The second confirm compares against the reloaded row, so it is accepted and writes HKD under
  // the stored name.
  buttonNamed(&editor, "confirmButton")->click();
  settle();
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  const Ledger now = *LedgerRepository(testing::stateDb(*state)).byId(ledger);
  EXPECT_EQ(now.name, "家用");
  EXPECT_EQ(now.baseCurrency, "HKD");
}

TEST_F(LedgersTabTest, DeletingTheLastLedgerIsRefusedWithAToast) {
  auto* tab = show(new LedgersTab(*state));
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("删除账本"));
    EXPECT_EQ(w->findChild<QLabel*>("confirmMessage")->text(),
              QStringLiteral("删除「日常」会同时删除其中全部账户、流水、预算，且无法恢复。建议先备份。"));
    // The confirmation uses the danger style, and even when confirmed the only ledger is not
    // deleted.
    auto* confirm = buttonNamed(w, "confirmButton");
    EXPECT_EQ(confirm->text(), QStringLiteral("删除"));
    EXPECT_EQ(confirm->property("variant").toString(), QStringLiteral("danger"));
    confirm->click();
  });
  tool(rowOf(tab, ledger), "deleteLedger")->click();
  settle();
  EXPECT_EQ(toast(), QStringLiteral("至少保留一个账本"));
  EXPECT_EQ(ledgers().size(), 1u);
  EXPECT_TRUE(rowOf(tab, ledger));
}

// The ledger being deleted is the current one, so after deletion the current ledger falls back to
// the remaining one, which takes the mark.
TEST_F(LedgersTabTest, DeletingTheCurrentLedgerFallsBackToAnother) {
  const int64_t travel = LedgerRepository(testing::stateDb(*state)).create("旅行", "CNY");
  LedgerRepository(testing::stateDb(*state)).switchTo(travel);
  settle();
  auto* tab = show(new LedgersTab(*state));
  ASSERT_TRUE(marked(rowOf(tab, travel)));
  // Cancelling deletes nothing.
  onModal([](QWidget* w) { buttonNamed(w, "cancelButton")->click(); });
  tool(rowOf(tab, travel), "deleteLedger")->click();
  settle();
  EXPECT_EQ(ledgers().size(), 2u);

  onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
  tool(rowOf(tab, travel), "deleteLedger")->click();
  settle();
  EXPECT_EQ(toast(), QStringLiteral("已删除"));
  EXPECT_EQ(ledgers().size(), 1u);
  EXPECT_EQ(state->get(currentLedgerProvider)->value()->id, ledger);
  EXPECT_FALSE(rowOf(tab, travel));
  EXPECT_TRUE(marked(rowOf(tab, ledger)));
}

// Fixture for the categories tab. rowOf matches a title with or without the archived suffix; kind
// limits the search to root rows or child rows.
class CategoriesTabTest : public testing::SettingsUiTest {
 protected:
  std::vector<LedgerCategory> categories() { return CategoryRepository(testing::stateDb(*state)).listAll(ledger); }
  std::optional<LedgerCategory> named(const std::string& name) {
    for (const auto& c : categories())
      if (c.name == name) return c;
    return std::nullopt;
  }
  SettingsRow* rowOf(QWidget* tab, const std::string& name, const char* kind = nullptr) {
    for (const char* k : {"rootCategoryRow", "childCategoryRow"}) {
      // A null kind searches root rows first and then child rows.
      if (kind && std::string(kind) != k) continue;
      for (SettingsRow* r : rows(tab, QString::fromLatin1(k)))
        if (r->titleLabel()->text() == QString::fromStdString(name) ||
            r->titleLabel()->text() == QString::fromStdString(name) + QStringLiteral("（已归档）"))
          return r;
    }
    return nullptr;
  }
};

TEST_F(CategoriesTabTest, ShowsOneTypeAtATimeAndTheChoiceOutlivesTheTab) {
  // The unique_ptr lets reset() destroy this tab before a second one is built, which shows that
  // the type choice is kept outside the tab.
  auto tab = std::unique_ptr<CategoriesTab>(show(new CategoriesTab(*state)));
  EXPECT_EQ(tab->typeChoice()->button(0)->text(), QStringLiteral("支出"));
  EXPECT_EQ(tab->typeChoice()->button(1)->text(), QStringLiteral("收入"));
  EXPECT_EQ(tab->typeChoice()->selected(), 0);
  // The ledger's seeded categories give an expense child to find and an income root, which stays
  // hidden while expenses are shown.
  EXPECT_TRUE(rowOf(tab.get(), "三餐", "childCategoryRow"));
  EXPECT_FALSE(rowOf(tab.get(), "工资"));

  tab->typeChoice()->button(1)->click();
  settle();
  EXPECT_FALSE(rowOf(tab.get(), "三餐"));
  ASSERT_TRUE(rowOf(tab.get(), "工资", "rootCategoryRow"));
  // "一级分类" adds an income category now.
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("新建一级分类"));
    w->findChild<QLineEdit*>("promptField")->setText(QStringLiteral("红包"));
    buttonNamed(w, "confirmButton")->click();
  });
  buttonNamed(tab.get(), "addRootCategory")->click();
  settle();
  ASSERT_TRUE(named("红包"));
  // A root added while income is selected is stored as income and has no parent.
  EXPECT_EQ(named("红包")->type, CategoryType::income);
  EXPECT_FALSE(named("红包")->parentId);
  EXPECT_TRUE(rowOf(tab.get(), "红包", "rootCategoryRow"));

  // A new tab (the settings page opened again) keeps the choice.
  tab.reset();
  auto* again = show(new CategoriesTab(*state));
  EXPECT_EQ(again->typeChoice()->selected(), 1);
  EXPECT_TRUE(rowOf(again, "红包"));
}

TEST_F(CategoriesTabTest, ArchivingARootCascadesAndRestoringAChildIsAlone) {
  auto* tab = show(new CategoriesTab(*state));
  const auto food = named("三餐");
  ASSERT_TRUE(food && food->parentId);
  const int64_t rootId = *food->parentId;
  SettingsRow* root = nullptr;
  for (SettingsRow* r : rows(tab, "rootCategoryRow"))
    if (r->property("categoryId").toLongLong() == rootId) root = r;
  ASSERT_TRUE(root);
  const QString rootName = title(root);
  EXPECT_EQ(tool(root, "archiveCategory")->toolTip(), QStringLiteral("归档（历史流水保留）"));
  ASSERT_TRUE(tool(root, "addChildCategory"));
  // Archiving the root archives each of its children too, and the root row then offers no
  // add-child button.
  tool(root, "archiveCategory")->click();
  settle();

  auto children = CategoryRepository(testing::stateDb(*state)).tree(ledger).childrenOf(rootId, true);
  ASSERT_FALSE(children.empty());
  for (const auto& c : children) EXPECT_TRUE(c.archived) << c.name;
  root = rowOf(tab, rootName.toStdString(), "rootCategoryRow");
  ASSERT_TRUE(root);
  EXPECT_EQ(title(root), rootName + QStringLiteral("（已归档）"));
  // An archived row gets the suffix and a muted title.
  EXPECT_TRUE(root->titleLabel()->property("muted").toBool());
  EXPECT_FALSE(tool(root, "addChildCategory"));
  SettingsRow* foodRow = rowOf(tab, "三餐", "childCategoryRow");
  ASSERT_TRUE(foodRow);
  EXPECT_EQ(title(foodRow), QStringLiteral("三餐（已归档）"));
  EXPECT_EQ(tool(foodRow, "restoreCategory")->toolTip(), QStringLiteral("恢复"));

  // Restoring one child restores only that child.
  tool(foodRow, "restoreCategory")->click();
  settle();
  EXPECT_FALSE(named("三餐")->archived);
  EXPECT_TRUE(named(rootName.toStdString())->archived);
  for (const auto& c : CategoryRepository(testing::stateDb(*state)).tree(ledger).childrenOf(rootId, true))
    if (c.name != "三餐") {
      EXPECT_TRUE(c.archived) << c.name;
    }

  // Restoring the root restores every child.
  tool(rowOf(tab, rootName.toStdString(), "rootCategoryRow"), "restoreCategory")->click();
  settle();
  for (const auto& c : CategoryRepository(testing::stateDb(*state)).tree(ledger).childrenOf(rootId, true))
    EXPECT_FALSE(c.archived) << c.name;
  EXPECT_FALSE(named(rootName.toStdString())->archived);
}

TEST_F(CategoriesTabTest, FirstCategoryOfALedgerGetsSortOrderZeroAndChildrenStayUnderTheirParent) {
  // A ledger without categories of its own.
  const int64_t empty = LedgerRepository(testing::stateDb(*state)).create("空账本", "CNY");
  // Removing the seeded categories of the new ledger leaves it with none. switchTo then makes it
  // the ledger the tab shows.
  testing::stateDb(*state).exec("DELETE FROM categories WHERE ledger_id = " + std::to_string(empty));
  LedgerRepository(testing::stateDb(*state)).switchTo(empty);
  settle();
  auto* tab = show(new CategoriesTab(*state));
  EXPECT_TRUE(rows(tab, "rootCategoryRow").isEmpty());
  onModal([](QWidget* w) {
    w->findChild<QLineEdit*>("promptField")->setText(QStringLiteral("餐饮"));
    buttonNamed(w, "confirmButton")->click();
  });
  buttonNamed(tab, "addRootCategory")->click();
  settle();
  auto list = CategoryRepository(testing::stateDb(*state)).listAll(empty);
  ASSERT_EQ(list.size(), 1u);
  // The first category of an empty ledger gets sortOrder 0.
  EXPECT_EQ(list[0].sortOrder, 0);
  SettingsRow* root = rowOf(tab, "餐饮", "rootCategoryRow");
  ASSERT_TRUE(root);

  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("新建子分类"));
    w->findChild<QLineEdit*>("promptField")->setText(QStringLiteral("午饭"));
    buttonNamed(w, "confirmButton")->click();
  });
  tool(root, "addChildCategory")->click();
  settle();
  EXPECT_FALSE(rowOf(tab, "午饭", "rootCategoryRow"));
  SettingsRow* child = rowOf(tab, "午饭", "childCategoryRow");
  ASSERT_TRUE(child);
  // A child row offers no add-child button, and it is placed in its parent's card.
  EXPECT_FALSE(tool(child, "addChildCategory"));
  // Listed inside its parent's card, after the parent.
  EXPECT_EQ(child->parentWidget(), rowOf(tab, "餐饮", "rootCategoryRow")->parentWidget());
  list = CategoryRepository(testing::stateDb(*state)).listAll(empty);
  ASSERT_EQ(list.size(), 2u);
  // The child is stored second, with sortOrder 1.
  EXPECT_EQ(list[1].sortOrder, 1);
}

TEST_F(CategoriesTabTest, RenameIsPrefilledAndStoppedAtThirtyUnits) {
  auto* tab = show(new CategoriesTab(*state));
  onModal([](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("分类改名"));
    auto* field = w->findChild<QLineEdit*>("promptField");
    // The rename prompt is prefilled with the current name, and maxLength 30 cuts the 31 typed
    // characters to 30, which are stored.
    EXPECT_EQ(field->text(), QStringLiteral("三餐"));
    EXPECT_EQ(field->maxLength(), 30);
    field->clear();
    testing::typeKeys(field, QString(31, QChar(u'饭')));
    EXPECT_EQ(field->text().size(), 30);
    buttonNamed(w, "confirmButton")->click();
  });
  tool(rowOf(tab, "三餐"), "renameCategory")->click();
  settle();
  EXPECT_FALSE(named("三餐"));
  EXPECT_TRUE(named(std::string(QString(30, QChar(u'饭')).toStdString())));
}

}  // namespace
}  // namespace vellumar

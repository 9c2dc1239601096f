// Every editor of a stored row over a real ledger, with another connection to the same file
// writing while it is open, as another process does (an agent, a second window):
//   - a change of what the editor shows is never overwritten: "保存" writes nothing, says so and
//     stays open; the editor shows the new values, except in what the user typed, which stays
//     (the new value under it where both changed the same field); a second "保存" then writes
//     the user's change over the new row;
//   - on a row nobody changed in what the editor shows, "保存" writes the user's change and leaves
//     every other column as it is stored (a column the editor does not show, changed meanwhile,
//     included).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "core/db/tables/all.h"
#include "features/account/data/account_group_repository.h"
#include "features/account/ui/account_editor_dialog.h"
#include "features/account/ui/accounts_page.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/data/provider_repository.h"
#include "features/ai_advisor/memory_key_store.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/ui/advice_archive_tab.h"
#include "features/ai_advisor/ui/advice_detail.h"
#include "features/ai_advisor/ui/archive_dialogs.h"
#include "features/ai_advisor/ui/providers_tab.h"
#include "features/budget/ui/budgets_tab.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/memo/data/memo_repository.h"
#include "features/memo/ui/memo_edit_dialog.h"
#include "features/memo/ui/memo_page.h"
#include "features/recurring/ui/recurring_editor.h"
#include "features/recurring/ui/recurring_tab.h"
#include "features/report/data/asset_record_repository.h"
#include "features/report/data/investment_pnl_repository.h"
#include "features/report/ui/asset_record_dialog.h"
#include "features/report/ui/asset_records_tab.h"
#include "features/report/ui/investment_pnl_dialog.h"
#include "features/settings/ui/account_groups_tab.h"
#include "features/settings/ui/ledgers_tab.h"
#include "features/trade/data/trade_repository.h"
#include "features/trade/ui/trade_editor_dialog.h"
#include "features/transaction/ui/transactions_page.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "shared/widgets/edit_conflict.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/money_field.h"
#include "shared/widgets/qt_text.h"
#include "shared/widgets/segmented_buttons.h"
#include "shared/widgets/choice_fields.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using Row = std::map<std::string, db::Value>;

// Declared ahead because the seed and open callbacks of EditorCase take the fixture by reference.
class LedgerConflict;

// One row of the editor table: the table and row a case works on, how its editor is opened, and
// which fields and columns the conflict tests type into, change from the second connection and
// compare afterwards.
struct EditorCase {
  // Also the suffix of the test instance name and what PrintTo prints, so each name must be unique
  // and usable in a test name.
  const char* name;
  const char* table;
  const char* message;  // the toast when the row changed
  const char* gone;     // the toast when the row was deleted
  // Stores the row; gives the WHERE condition that finds it.
  std::function<std::string(LedgerConflict&)> seed;
  // The editor over the stored row, as the page opens it.
  std::function<std::unique_ptr<QDialog>(LedgerConflict&)> open;
  // Object name of the button press() looks up; the prompts use "confirmButton", the dialogs
  // "saveButton".
  const char* saveButton;
  // Another writer's change of a column the editor shows, that column's field and its text afterwards.
  const char* otherShown;
  // Object name of a widget fieldText can read; where it equals userField, the other writer's
  // value is expected in a note beside the typed text instead of in the field.
  const char* shownField;
  QString shownAfter;
  // The user's change of one field (typed into it), and what it stores.
  const char* userField;
  const char* userText;
  const char* editedColumn;
  // Compared with the stored column by db::Value equality, so its type must match what is stored:
  // int64_t for integers, std::string for text.
  db::Value editedValue;
  // Another writer's change of a column the editor does not show (none: nothing such is written).
  const char* otherUnshown = nullptr;
  // The user's choice outside the text fields (a switch, a segment, a picker, a date; none: the
  // editor has none), what the control then shows, and the column and value it stores.
  std::function<void(QDialog*)> choose = {};
  // Reads the choice back as text, so one value can be compared both with chosenShown and with
  // otherChoiceShown.
  std::function<QString(QDialog*)> chosen = {};
  QString chosenShown = {};
  const char* chosenColumn = nullptr;
  db::Value chosenValue = {};
  // Another writer's change of that same column, and how the editor words its value under the
  // user's choice.
  const char* otherChoice = nullptr;
  // Only cases that set otherChoice take part in ChoiceConflictTest; every one of them also sets
  // choose, which that test calls without checking it.
  QString otherChoiceShown = {};
};

// A failing case names its editor.
void PrintTo(const EditorCase& c, std::ostream* out) { *out << c.name; }

// A ledger file, the window's state over it, and another connection that writes as another process does.
class LedgerConflict : public ::testing::Test {
 protected:
  // Two connections to one file: the state's, on which the window and the editors read and write,
  // and other, which plays a second process; ledger is the ledger current when the file is opened.
  void SetUp() override {
    state = AppState::open(path(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    other = AppDatabase::open(path());
    // The archive repository sits on the state's database, which is why it is reset before the
    // state in TearDown.
    advice = std::make_unique<AdviceRepository>(testing::stateDb(*state));
  }
  // Pending events are delivered while the state is still open; then the repository over the
  // state's database goes, then the second connection, then the state.
  void TearDown() override {
    QApplication::processEvents();
    advice.reset();
    other.reset();
    state.reset();
  }

 public:
  std::string path() const { return (dir / "ledger.sqlite").string(); }
  AppDatabase& db() { return testing::stateDb(*state); }
  // Creates the 招行卡 account (1000.00, stored as 100000 minor) on the first call and returns the
  // same id afterwards, so seed and open of one case find the same row.
  int64_t card() {
    if (!cardId) {
      AccountDraft d = testing::accountDraft("招行卡", AccountKind::cash, 100000);
      cardId = AccountRepository(db()).add(ledger, d);
    }
    return *cardId;
  }
  // Looked up by name among the ledger's categories; the tests rely on a new ledger having one
  // named 三餐.
  int64_t meals() { return testing::categoryIdByName(db(), ledger, "三餐"); }
  // The archive as the test seeds and reads it.
  AdviceRepository& archive() { return *advice; }
  // Like card(): one standalone archive per test, made on first use; its title, messages and
  // actions are the rows of the advice cases.
  int64_t session() {
    if (!sessionId) sessionId = archive().createStandalone(ledger, "网页版 AI", "先存钱\n- [ ] 买入", "三月建议");
    return *sessionId;
  }
  // A WHERE condition for seed to return; it is pasted verbatim into the raw SQL of row() and the
  // other writer's statements.
  static std::string byId(int64_t id) { return "id = " + std::to_string(id); }

  // Every column of the row, as stored now.
  Row row(const char* table, const std::string& where) {
    // The table name is quoted, the condition is pasted as given; it comes only from the cases'
    // seed functions.
    auto st = db().prepare(std::string("SELECT * FROM \"") + table + "\" WHERE " + where);
    Row out;
    // Only the first match is read; no match gives an empty map, which the delete test checks for.
    if (st.step())
      for (int i = 0; i < st.columnCount(); ++i) out[st.columnName(i)] = st.columnValue(i);
    return out;
  }
  // Rows changed on the window's connection, plus commits of other connections (the editors write
  // on a worker's).
  int writes() {
    // total_changes counts rows changed on this connection, and data_version changes when another
    // connection commits, as the editors' worker does; an unchanged sum means neither wrote.
    return sqlite3_total_changes(db().handle()) + static_cast<int>(db().queryInt("PRAGMA data_version").value_or(0));
  }

  // The zone is fixed so DateTime::local and the epoch values in the cases, such as 1772771400 for
  // 2026-03-06 12:30, come out the same on any machine.
  testing::ScopedTz tz{"Asia/Shanghai"};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<AppDatabase> other;
  std::unique_ptr<AdviceRepository> advice;
  int64_t ledger = 0;
  std::optional<int64_t> cardId, sessionId;
  QWidget* screen = nullptr;  // where a delete was asked from
};

// The four TEST_P bodies on this class run once for every row of kCases.
class EditorConflictTest : public LedgerConflict, public ::testing::WithParamInterface<EditorCase> {};

// Columns each save stamps with its own time.
bool stamped(const std::string& column) { return column == "updated_at" || column == "edited_at"; }

// Defined further down; the tests above their definitions need the declarations.
QString fieldText(QDialog* d, const char* name);
void typeInto(QDialog* d, const EditorCase& c);
QStringList storedBesideTyped(QDialog* d);

// Presses the button and waits for the write it starts (on a worker) and the reads that follow.
void press(AppState& state, QDialog* dlg, const char* button) {
  auto* b = dlg->findChild<QPushButton*>(QString::fromLatin1(button));
  ASSERT_NE(b, nullptr) << button;
  b->click();
  // The click only starts a write on a worker; settleWrites waits for it, and processEvents
  // delivers the reply and any reread to the dialog before the test looks at it.
  state.settleWrites();
  QApplication::processEvents();
}

// An editor is open over a row another writer then changes: the first save writes nothing and
// reloads the row around the user's input; the second save writes the user's input over the new
// row.
TEST_P(EditorConflictTest, ARowChangedMeanwhileIsShownBesideWhatWasTyped) {
  const EditorCase& c = GetParam();
  const std::string where = c.seed(*this);
  std::unique_ptr<QDialog> dlg = c.open(*this);
  dlg->show();
  QApplication::processEvents();
  // The user's edit comes before the other writer's, as with a person typing into a dialog that
  // was already open when the other process wrote.
  typeInto(dlg.get(), c);
  if (c.choose) c.choose(dlg.get());

  // otherShown is a raw SET clause; run on the second connection, it commits at once.
  other->exec(std::string("UPDATE \"") + c.table + "\" SET " + c.otherShown + " WHERE " + where);
  // The row as the other writer left it: the first save must leave it exactly like this, and the
  // second save is compared column by column against it.
  const Row theirs = row(c.table, where);
  // Pressed as the person presses it: the focus on it.
  auto* save = dlg->findChild<QPushButton*>(QString::fromLatin1(c.saveButton));
  // An active window and focus on the button reproduce a real press, so the focus check below
  // tests where the dialog puts the focus after reloading.
  QApplication::setActiveWindow(dlg.get());
  save->setFocus();
  press(*state, dlg.get(), c.saveButton);

  EXPECT_TRUE(dlg->isVisible());
  // Neither accepted nor hidden: the conflict keeps the dialog open for the user to look again.
  EXPECT_NE(dlg->result(), QDialog::Accepted);
  EXPECT_EQ(visibleToastText(dlg.get()).value_or(QString()), QString::fromUtf8(c.message));
  EXPECT_EQ(row(c.table, where), theirs);
  // What the user typed and chose stays; the other writer's value shows in its own field, or under
  // the user's text where both changed the same one, and nowhere else.
  EXPECT_EQ(fieldText(dlg.get(), c.userField), QString::fromUtf8(c.userText));
  if (c.choose) {
    EXPECT_EQ(c.chosen(dlg.get()), c.chosenShown);
  }
  // Two layouts: where the other writer changed another field, that field shows the new value and
  // no note appears; where it changed the user's field, the typed text stays with one note under
  // it. Budget example: 2800 typed in amountField, 250000 stored, the note reads
  // "其他程序已存为：2500.00".
  if (std::string(c.shownField) != c.userField) {
    EXPECT_EQ(fieldText(dlg.get(), c.shownField), c.shownAfter);
    EXPECT_EQ(storedBesideTyped(dlg.get()), QStringList());
  } else {
    EXPECT_EQ(storedBesideTyped(dlg.get()), QStringList{QStringLiteral("其他程序已存为：") + c.shownAfter});
  }
  // The focus is back on the button, where a stray key adds nothing to what is typed.
  EXPECT_EQ(QApplication::focusWidget(), save);

  // One more "保存" writes the user's change over the row as the other writer left it.
  press(*state, dlg.get(), c.saveButton);
  // If the second save is refused, its toast text is printed to show why.
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << visibleToastText(dlg.get()).value_or(QString()).toStdString();
  const Row now = row(c.table, where);
  // Same columns as before the second save; each is then checked in turn.
  ASSERT_EQ(now.size(), theirs.size());
  // The edited and chosen columns hold the user's values, stamp columns are skipped since each
  // save sets them, and every other column keeps the other writer's value, the otherShown change
  // included.
  for (const auto& [column, value] : theirs) {
    SCOPED_TRACE(column);
    if (column == c.editedColumn) {
      EXPECT_EQ(now.at(column), c.editedValue);
    } else if (c.chosenColumn && column == c.chosenColumn) {
      EXPECT_EQ(now.at(column), c.chosenValue);
    } else if (!stamped(column)) {
      EXPECT_EQ(now.at(column), value);
    }
  }
}

// The user's choice and the other writer's change of the same column: the choice stays, the
// stored value under it; one more "保存" stores the choice.
// The editors whose choice another writer can change to a third value (instantiated below).
class ChoiceConflictTest : public EditorConflictTest {};

// Runs only for cases with otherChoice. Trade example: the user presses 没按计划 (followed_plan 0),
// the other writer stores 1; after the first save the field still says 没按计划 with "其他程序已存为：按计划执行"
// beside it, and the second save stores 0.
TEST_P(ChoiceConflictTest, AChoiceBothChangedKeepsTheUsersWithTheStoredBeside) {
  const EditorCase& c = GetParam();
  const std::string where = c.seed(*this);
  std::unique_ptr<QDialog> dlg = c.open(*this);
  dlg->show();
  QApplication::processEvents();
  // Only the choice is made; nothing is typed, so the single note checked below comes from the
  // choice alone.
  c.choose(dlg.get());
  other->exec(std::string("UPDATE \"") + c.table + "\" SET " + c.otherChoice + " WHERE " + where);
  press(*state, dlg.get(), c.saveButton);
  EXPECT_EQ(visibleToastText(dlg.get()).value_or(QString()), QString::fromUtf8(c.message));
  EXPECT_EQ(c.chosen(dlg.get()), c.chosenShown);
  EXPECT_EQ(storedBesideTyped(dlg.get()), QStringList{QStringLiteral("其他程序已存为：") + c.otherChoiceShown});
  press(*state, dlg.get(), c.saveButton);
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << visibleToastText(dlg.get()).value_or(QString()).toStdString();
  EXPECT_EQ(row(c.table, where).at(c.chosenColumn), c.chosenValue);
}

// Before any typing, the other writer changes a column the editor does not show; the save still
// goes through, and that change survives it.
TEST_P(EditorConflictTest, AnUnchangedRowGetsOnlyTheUsersChange) {
  const EditorCase& c = GetParam();
  const std::string where = c.seed(*this);
  std::unique_ptr<QDialog> dlg = c.open(*this);
  dlg->show();
  QApplication::processEvents();
  // Cases without otherUnshown skip the write, and the test then checks only that the save touches
  // nothing but the edited column.
  if (c.otherUnshown) other->exec(std::string("UPDATE \"") + c.table + "\" SET " + c.otherUnshown + " WHERE " + where);
  // Taken after the other write, so the unshown change is part of what must stay.
  const Row stored = row(c.table, where);

  typeInto(dlg.get(), c);
  press(*state, dlg.get(), c.saveButton);
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << visibleToastText(dlg.get()).value_or(QString()).toStdString();

  const Row now = row(c.table, where);
  ASSERT_EQ(now.size(), stored.size());
  for (const auto& [column, value] : stored) {
    SCOPED_TRACE(column);
    if (column == c.editedColumn) {
      EXPECT_EQ(now.at(column), c.editedValue);
    } else if (!stamped(column)) {
      EXPECT_EQ(now.at(column), value);
    }
  }
}

// An editor saved without any change is accepted and changes no row on either connection, not even
// a stamp column.
TEST_P(EditorConflictTest, SavedUntouchedItWritesNothing) {
  const EditorCase& c = GetParam();
  c.seed(*this);
  std::unique_ptr<QDialog> dlg = c.open(*this);
  dlg->show();
  QApplication::processEvents();
  // Read once the dialog is up, so anything done while opening it is not counted.
  const int before = writes();
  press(*state, dlg.get(), c.saveButton);
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_EQ(writes(), before);
}

// A row deleted while its editor is open is not recreated by saving: the dialog stays open with
// the case's gone toast.
TEST_P(EditorConflictTest, ARowDeletedMeanwhileIsNotWrittenAgain) {
  const EditorCase& c = GetParam();
  const std::string where = c.seed(*this);
  std::unique_ptr<QDialog> dlg = c.open(*this);
  dlg->show();
  QApplication::processEvents();
  typeInto(dlg.get(), c);
  other->exec("PRAGMA foreign_keys = OFF");
  other->exec(std::string("DELETE FROM \"") + c.table + "\" WHERE " + where);
  press(*state, dlg.get(), c.saveButton);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(visibleToastText(dlg.get()).value_or(QString()), QString::fromUtf8(c.gone));
  // An empty map means no row matches the condition, so the save inserted nothing again.
  EXPECT_TRUE(row(c.table, where).empty());
}

// Finds the field by object name, trying the form wrappers before the plain Qt edits; no match
// adds a non-fatal failure and gives an empty string.
QString fieldText(QDialog* d, const char* name) {
  if (auto* f = d->findChild<FormTextField*>(QString::fromLatin1(name))) return f->text();
  if (auto* f = d->findChild<MoneyField*>(QString::fromLatin1(name))) return f->text();
  if (auto* f = d->findChild<FormTextArea*>(QString::fromLatin1(name))) return f->text();
  if (auto* f = d->findChild<QLineEdit*>(QString::fromLatin1(name))) return f->text();
  if (auto* f = d->findChild<QPlainTextEdit*>(QString::fromLatin1(name))) return f->toPlainText();
  ADD_FAILURE() << "no field " << name;
  return {};
}

// Same lookup order as fieldText, so reading and writing reach the same widget; the text is set
// directly, without key events.
void setFieldText(QDialog* d, const char* name, const QString& text) {
  if (auto* f = d->findChild<FormTextField*>(QString::fromLatin1(name))) return f->setText(text);
  if (auto* f = d->findChild<MoneyField*>(QString::fromLatin1(name))) return f->setText(text);
  if (auto* f = d->findChild<FormTextArea*>(QString::fromLatin1(name))) return f->setText(text);
  if (auto* f = d->findChild<QLineEdit*>(QString::fromLatin1(name))) return f->setText(text);
  if (auto* f = d->findChild<QPlainTextEdit*>(QString::fromLatin1(name))) return f->setPlainText(text);
  ADD_FAILURE() << "no field " << name;
}

// The case literals are UTF-8, so they are converted with fromUtf8 before they reach the field.
void typeInto(QDialog* d, const EditorCase& c) { setFieldText(d, c.userField, QString::fromUtf8(c.userText)); }

// The on/off wording chosenShown uses for a switch.
QString checkedText(const QAbstractButton* b) { return b->isChecked() ? QStringLiteral("on") : QStringLiteral("off"); }
// Maps the trade editor's three-state plan field: no value is 未选, true 按计划执行, false 没按计划, the
// words chosenShown and otherChoiceShown are written in.
QString followedText(std::optional<bool> v) {
  return !v ? QStringLiteral("未选") : *v ? QStringLiteral("按计划执行") : QStringLiteral("没按计划");
}

// The stored values the editor shows under what was typed.
QStringList storedBesideTyped(QDialog* d) {
  QStringList out;
  // Every label named storedValueNote anywhere in the dialog; only those not hidden count, so an
  // empty list means no stored value is shown beside any input.
  for (auto* l : d->findChildren<QLabel*>(QStringLiteral("storedValueNote")))
    if (!l->isHidden()) out << l->text();
  return out;
}

// Order matters: kDeleteCases take seeds by index, kCases[0] the account through kCases[6] the
// recurring rule.
const EditorCase kCases[] = {
    {.name = "account",
     .table = "accounts",
     .message = "账户已被其他程序修改，已重新载入",
     .gone = "账户已被其他程序删除",
     .seed = [](LedgerConflict& t) { return t.byId(t.card()); },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // card() returns the id seed created. The other writer moves the balance to 974.50 (1000.00
       // - 25.50) while the user renames; one click on the include-in-stats switch makes it read
       // off, stored as 0.
       return std::make_unique<AccountEditorDialog>(*t.state, *AccountRepository(t.db()).byId(t.card()));
     },
     .saveButton = "saveButton",
     // An expense booked meanwhile moved the balance.
     .otherShown = "balance_minor = 97450",
     .shownField = "balanceField",
     .shownAfter = QStringLiteral("974.50"),
     .userField = "nameField",
     .userText = "招商银行卡",
     .editedColumn = "name",
     .editedValue = std::string("招商银行卡"),
     .otherUnshown = "hidden = 1, sort_order = 3",
     .choose = [](QDialog* d) { static_cast<AccountEditorDialog*>(d)->includeInStatsSwitch()->click(); },
     .chosen = [](QDialog* d) { return checkedText(static_cast<AccountEditorDialog*>(d)->includeInStatsSwitch()); },
     .chosenShown = QStringLiteral("off"),
     .chosenColumn = "include_in_stats",
     .chosenValue = int64_t{0}},
    {.name = "transaction",
     .table = "transactions",
     .message = "流水已被其他程序修改，已重新载入",
     .gone = "流水已被其他程序删除",
     .seed =
         [](LedgerConflict& t) {
           // A 25.50 expense on 2026-03-05 12:30 in 三餐, paid from the card, noted 午饭; the other
           // writer changes the note to 晚饭 while the user fills in the counterparty.
           TxDraft d;
           d.type = TxType::expense;
           d.amountMinor = 2550;
           // Read in the fixture's zone; picking 03-06 keeps 12:30, 04:30 UTC, so 1772755200
           // (midnight UTC) + 16200 = 1772771400. The other writer's minus 86400 moves one day
           // back to 03-04.
           d.occurredAt = DateTime::local(2026, 3, 5, 12, 30);
           d.categoryId = t.meals();
           d.accountId = t.card();
           d.note = "午饭";
           return t.byId(TransactionRepository(t.db()).add(t.ledger, d));
         },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The newest transaction by id is the one seed just added.
       const auto rows = db::select<TxRecord>(t.db(), "ORDER BY id DESC LIMIT 1");
       return std::make_unique<TxEditorDialog>(*t.state, rows.front());
     },
     .saveButton = "saveButton",
     .otherShown = "note = '晚饭'",
     .shownField = "noteEdit",
     .shownAfter = QStringLiteral("晚饭"),
     .userField = "counterpartyEdit",
     .userText = "食堂",
     .editedColumn = "counterparty",
     .editedValue = std::string("食堂"),
     .otherUnshown = "created_at = 1000",
     .choose = [](QDialog* d) { static_cast<TxEditorDialog*>(d)->applyPickedDate(2026, 3, 6); },
     .chosen = [](QDialog* d) { return static_cast<TxEditorDialog*>(d)->dateButton()->text(); },
     .chosenShown = QStringLiteral("2026-03-06"),
     .chosenColumn = "occurred_at",
     .chosenValue = int64_t{1772771400},  // 2026-03-06 12:30 in Asia/Shanghai
     .otherChoice = "occurred_at = occurred_at - 86400",
     .otherChoiceShown = QStringLiteral("2026-03-04")},
    {.name = "trade",
     .table = "trades",
     .message = "交易已被其他程序修改，已重新载入",
     .gone = "交易不存在",
     .seed =
         [](LedgerConflict& t) {
           // quantity and price are text; amountMinor 35000 is 350.00, which matches 100 × 3.5.
           return t.byId(TradeRepository(t.db()).save({.ledgerId = t.ledger,
                                                        .tradeDate = DateTime::local(2026, 3, 5),
                                                        .channel = "A 股券商",
                                                        .symbol = "510300",
                                                        .name = "沪深300ETF",
                                                        .quantity = "100",
                                                        .price = "3.5",
                                                        .amountMinor = 35000,
                                                        .reason = "定投"}));
         },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The ledger's only trade; the user renames it while the other writer changes the reason
       // shown in reasonField.
       return std::make_unique<TradeEditorDialog>(*t.state, TradeRepository(t.db()).list(t.ledger).front());
     },
     .saveButton = "saveButton",
     .otherShown = "reason = '回调加仓'",
     .shownField = "reasonField",
     .shownAfter = QStringLiteral("回调加仓"),
     .userField = "nameField",
     .userText = "沪深300ETF联接",
     .editedColumn = "name",
     .editedValue = std::string("沪深300ETF联接"),
     .choose = [](QDialog* d) { static_cast<TradeEditorDialog*>(d)->followedPlanField()->press(false); },
     .chosen = [](QDialog* d) { return followedText(static_cast<TradeEditorDialog*>(d)->followedPlanField()->value()); },
     .chosenShown = QStringLiteral("没按计划"),
     .chosenColumn = "followed_plan",
     .chosenValue = int64_t{0},
     .otherChoice = "followed_plan = 1",
     .otherChoiceShown = QStringLiteral("按计划执行")},
    {.name = "memo",
     .table = "investment_memos",
     .message = "日记已被其他程序修改，已重新载入",
     .gone = "日记不存在",
     .seed =
         [](LedgerConflict& t) {
           // The other writer rewrites the body shown in bodyField while the user retitles;
           // created_at, not in the editor, is the unshown change.
           return t.byId(MemoRepository(t.db()).add(
               t.ledger, {.occurredAt = DateTime::local(2026, 3, 5, 9, 41, 27), .body = "持有不动", .title = "心态"}));
         },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The ledger's only memo, as the memo page lists it.
       return std::make_unique<MemoEditDialog>(*t.state, MemoRepository(t.db()).listMemos(t.ledger).front());
     },
     .saveButton = "saveButton",
     .otherShown = "body = '逢低加仓'",
     .shownField = "bodyField",
     .shownAfter = QStringLiteral("逢低加仓"),
     .userField = "titleField",
     .userText = "复盘",
     .editedColumn = "title",
     .editedValue = std::string("复盘"),
     .otherUnshown = "created_at = 1000",
     .choose = [](QDialog* d) { static_cast<MemoEditDialog*>(d)->kindButtons()->button(1)->click(); },
     .chosen = [](QDialog* d) { return labelOf(static_cast<MemoEditDialog*>(d)->kind()); },
     .chosenShown = QStringLiteral("决策"),
     .chosenColumn = "kind",
     .chosenValue = std::string("decision")},
    {.name = "asset_record",
     .table = "asset_records",
     .message = "资产记录已被其他程序修改，已重新载入",
     .gone = "资产记录已被其他程序删除",
     .seed =
         [](LedgerConflict& t) {
           // Asset records are keyed by ledger and period rather than an id, so seed returns a
           // two-column condition.
           AssetRecordRepository(t.db()).save(t.ledger, "2024",
                                              {.expenseMinor = 8000000,
                                               .incomeMinor = 20000000,
                                               .netWorthMinor = 150000000,
                                               .note = "买房首付"});
           return "ledger_id = " + std::to_string(t.ledger) + " AND period = '2024'";
         },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The other writer raises net worth to 160000000 minor, which the field shows as
       // 1600000.00, two decimals with no grouping.
       return std::make_unique<AssetRecordDialog>(*t.state, "2024", AssetRecordRepository(t.db()).find(t.ledger, "2024"));
     },
     .saveButton = "saveButton",
     .otherShown = "net_worth_minor = 160000000",
     .shownField = "netWorthField",
     .shownAfter = QStringLiteral("1600000.00"),
     .userField = "noteField",
     .userText = "装修",
     .editedColumn = "note",
     .editedValue = std::string("装修")},
    {.name = "investment_pnl",
     .table = "investment_pnls",
     .message = "盈亏记录已被其他程序修改，已重新载入",
     .gone = "投资盈亏记录不存在",
     .seed =
         [](LedgerConflict& t) {
           // Seeded for 2025; the user's choice moves it to 2024 and the other writer to 2023.
           return t.byId(InvestmentPnlRepository(t.db()).save({.assetClass = "指数基金",
                                                                .channel = "银行 App",
                                                                .ledgerId = t.ledger,
                                                                .pnlMinor = 300000,
                                                                .principalMinor = 2000000,
                                                                .year = 2025}));
         },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The ledger's only record; the other writer's 450000 minor shows as 4500.00 in pnlField.
       return std::make_unique<InvestmentPnlDialog>(*t.state, InvestmentPnlRepository(t.db()).list(t.ledger).front());
     },
     .saveButton = "saveButton",
     .otherShown = "pnl_minor = 450000",
     .shownField = "pnlField",
     .shownAfter = QStringLiteral("4500.00"),
     .userField = "channelField",
     .userText = "A 股券商",
     .editedColumn = "channel",
     .editedValue = std::string("A 股券商"),
     .choose =
         [](QDialog* d) {
           auto* dlg = static_cast<InvestmentPnlDialog*>(d);
           // pickYear is replaced, so the click takes 2024 at once; the button then reads "2024
           // 年", and the other writer's 2023 reads "2023 年".
           dlg->pickYear = [](int) { return std::optional<int>(2024); };
           dlg->yearButton()->click();
         },
     .chosen = [](QDialog* d) { return static_cast<InvestmentPnlDialog*>(d)->yearButton()->text(); },
     .chosenShown = QStringLiteral("2024 年"),
     .chosenColumn = "year",
     .chosenValue = int64_t{2024},
     .otherChoice = "year = 2023",
     .otherChoiceShown = QStringLiteral("2023 年")},
    {.name = "recurring_rule",
     .table = "recurring_rules",
     .message = "周期规则已被其他程序修改，已重新载入",
     .gone = "周期规则已被其他程序删除",
     .seed =
         [](LedgerConflict& t) {
           // Rent of 3000.00 on day 5 of each month from 2024-01; the other writer's 320000 shows
           // as 3200.00.
           RecurringDraft d;
           d.name = "房租";
           d.amountMinor = 300000;
           d.dayOfMonth = 5;
           d.startMonth = "2024-01";
           d.categoryId = t.meals();
           return t.byId(RecurringRepository(t.db()).add(t.ledger, d));
         },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The ledger's only rule, as listAll gives it.
       return std::make_unique<RecurringEditor>(*t.state, RecurringRepository(t.db()).listAll(t.ledger).front());
     },
     .saveButton = "saveButton",
     .otherShown = "amount_minor = 320000",
     .shownField = "amountField",
     .shownAfter = QStringLiteral("3200.00"),
     .userField = "nameField",
     .userText = "房租（新）",
     .editedColumn = "name",
     .editedValue = std::string("房租（新）"),
     // A booking and the list's switch meanwhile: no field of the editor.
     .otherUnshown = "last_run_month = '2024-06', active = 0",
     .choose =
         [](QDialog* d) {
           // The day box holds the day as item data; findData(10) selects the item that reads "10
           // 日".
           QComboBox* days = static_cast<RecurringEditor*>(d)->dayBox();
           days->setCurrentIndex(days->findData(qlonglong(10)));
         },
     .chosen = [](QDialog* d) { return static_cast<RecurringEditor*>(d)->dayBox()->currentText(); },
     .chosenShown = QStringLiteral("10 日"),
     .chosenColumn = "day_of_month",
     .chosenValue = int64_t{10},
     .otherChoice = "day_of_month = 12",
     .otherChoiceShown = QStringLiteral("12 日")},
    {.name = "budget",
     .table = "budgets",
     .message = "预算已被其他程序修改，已重新载入",
     .gone = "预算已被其他程序删除",
     .seed =
         [](LedgerConflict& t) {
           // The budget is written by upsert without a category; the id is then taken from the
           // list, which holds only this one.
           BudgetRepository(t.db()).upsert(t.ledger, std::nullopt, 300000);
           return t.byId(BudgetRepository(t.db()).list(t.ledger).front().id);
         },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The editor is given the category tree the window holds; user and other writer both change
       // amountField, 2800 typed storing 280000 minor.
       return std::make_unique<BudgetEditor>(*t.state, *t.state->get(categoryTreeProvider)->value(),
                                             BudgetRepository(t.db()).list(t.ledger).front());
     },
     .saveButton = "saveButton",
     .otherShown = "amount_minor = 250000",
     .shownField = "amountField",
     .shownAfter = QStringLiteral("2500.00"),
     .userField = "amountField",
     .userText = "2800",
     .editedColumn = "amount_minor",
     .editedValue = int64_t{280000}},
    {.name = "advice_message",
     .table = "advice_messages",
     .message = "消息已被其他程序修改，已重新载入",
     .gone = "消息已被其他程序删除",
     .seed = [](LedgerConflict& t) { return t.byId(t.archive().messages(t.session()).front().id); },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The first message of the seeded archive; its content is what both the user and the other
       // writer change.
       return storedMessageEditor(nullptr, *t.state, t.archive().messages(t.session()).front());
     },
     .saveButton = "saveButton",
     .otherShown = "content = '代理人改过的回复'",
     .shownField = "messageEdit",
     .shownAfter = QStringLiteral("代理人改过的回复"),
     .userField = "messageEdit",
     .userText = "改过的回复",
     .editedColumn = "content",
     .editedValue = std::string("改过的回复")},
    {.name = "advice_session_title",
     .table = "advice_sessions",
     .message = "存档已被其他程序修改，已重新载入",
     .gone = "存档已被其他程序删除",
     .seed = [](LedgerConflict& t) { return t.byId(t.session()); },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The rename prompt over the archive; rating and decision, which it does not show, are the
       // unshown change.
       return sessionRenamePrompt(nullptr, *t.state, *t.archive().session(t.session()));
     },
     .saveButton = "confirmButton",
     .otherShown = "title = '代理人起的名'",
     .shownField = "promptField",
     .shownAfter = QStringLiteral("代理人起的名"),
     .userField = "promptField",
     .userText = "三月复盘",
     .editedColumn = "title",
     .editedValue = std::string("三月复盘"),
     .otherUnshown = "rating = 4, decision = 'adopted'"},
    {.name = "advice_action",
     .table = "advice_actions",
     .message = "行动项已被其他程序修改，已重新载入",
     .gone = "行动项已被其他程序删除",
     .seed = [](LedgerConflict& t) { return t.byId(t.archive().actions(t.session()).front().id); },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // The first action of the seeded archive; done, which the prompt does not show, is the
       // unshown change.
       return actionEditPrompt(nullptr, *t.state, t.archive().actions(t.session()).front());
     },
     .saveButton = "confirmButton",
     .otherShown = "content = '卖出'",
     .shownField = "promptField",
     .shownAfter = QStringLiteral("卖出"),
     .userField = "promptField",
     .userText = "买入一半",
     .editedColumn = "content",
     .editedValue = std::string("买入一半"),
     .otherUnshown = "done = 1"},
    {.name = "ledger",
     .table = "ledgers",
     .message = "账本已被其他程序修改，已重新载入",
     .gone = "账本已被其他程序删除",
     .seed = [](LedgerConflict& t) { return t.byId(LedgerRepository(t.db()).create("旅行", "CNY")); },
     .open = [](LedgerConflict& t) -> std::unique_ptr<QDialog> {
       // Found by its name 旅行, as seed created it; the currency choice is USD, the other writer's
       // HKD.
       return std::make_unique<LedgerEditor>(*t.state, *db::selectOne<Ledger>(t.db(), "WHERE name = '旅行'"));
     },
     .saveButton = "confirmButton",
     .otherShown = "name = '东京之旅'",
     .shownField = "nameField",
     .shownAfter = QStringLiteral("东京之旅"),
     .userField = "nameField",
     .userText = "出差",
     .editedColumn = "name",
     .editedValue = std::string("出差"),
     .otherUnshown = "created_at = 1000",
     .choose = [](QDialog* d) { static_cast<LedgerEditor*>(d)->currencyField()->setCurrentText(QStringLiteral("USD")); },
     .chosen = [](QDialog* d) { return static_cast<LedgerEditor*>(d)->currencyField()->currentText(); },
     .chosenShown = QStringLiteral("USD"),
     .chosenColumn = "base_currency",
     .chosenValue = std::string("USD"),
     .otherChoice = "base_currency = 'HKD'",
     .otherChoiceShown = QStringLiteral("HKD")},
};

// Each instance is named after its case, so a failure reads as
// Editors/EditorConflictTest.AnUnchangedRowGetsOnlyTheUsersChange/memo.
INSTANTIATE_TEST_SUITE_P(Editors, EditorConflictTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

// Keeps the five cases with otherChoice: transaction, trade, investment_pnl, recurring_rule and
// ledger; account and memo have a choice but no competing value.
std::vector<EditorCase> casesWithAChoiceBothChange() {
  std::vector<EditorCase> out;
  for (const EditorCase& c : kCases)
    if (c.otherChoice) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Editors, ChoiceConflictTest, ::testing::ValuesIn(casesWithAChoiceBothChange()),
                         [](const ::testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

// Every delete confirmation over a row it names ("删除流水 … 30.00"): the row changed by another
// writer while the question is open is not deleted; the refusal is said and the question asked
// again over the row as it is now.
struct DeleteCase {
  const char* name;
  const char* table;
  const char* refused;  // the toast
  const char* asked;    // the first line of the question asked again
  std::function<std::string(LedgerConflict&)> seed;
  // A raw SET clause, run while the first question is open.
  const char* otherShown;
  // Opens the confirmation (blocks while it is open) from the screen that shows the row.
  std::function<void(LedgerConflict&, QWidget* host)> ask;
  // An editor asked from shows the row as stored now: this field of it, with this text.
  const char* shownField = nullptr;
  QString shownAfter = {};
  // A question asked again "现在如下" shows the row as it is now: this line of it.
  QString nowShows = {};
};
void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }

// The single TEST_P on this class runs once for every row of kDeleteCases.
class DeleteConflictTest : public LedgerConflict, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteConflictTest, ARowChangedWhileTheQuestionIsOpenIsNotDeleted) {
  const DeleteCase& c = GetParam();
  const std::string where = c.seed(*this);
  // Pages and dialogs built in ask take host as parent, so they are destroyed with it when the
  // test ends.
  QWidget host;
  host.resize(800, 600);
  host.show();
  QApplication::processEvents();
  QString again;
  // The question asked again comes once the first has closed: an editor it was asked from (itself
  // modal) is active in between, and is not the question.
  testing::onModal([&](QWidget* dlg) {
    // The write happens while the first question is on screen, after the row it names was read.
    other->exec(std::string("UPDATE \"") + c.table + "\" SET " + c.otherShown + " WHERE " + where);
    // Registered before confirming, so it catches the question asked again; its labels are joined
    // with "|" into again and it is cancelled, which ends the blocking ask.
    testing::onNewModal([&](QWidget* second) {
      for (auto* l : second->findChildren<QLabel*>()) again += l->text() + "|";
      second->findChild<QPushButton*>("cancelButton")->click();
    });
    // Confirming the first question: the delete must be refused because the row changed.
    dlg->findChild<QPushButton*>("confirmButton")->click();
  });
  // Blocks until every question it opens is closed.
  c.ask(*this, &host);
  state->settleWrites();
  QApplication::processEvents();
  // The row is still there after the refused delete and the cancelled second question.
  EXPECT_FALSE(row(c.table, where).empty());
  // Each ask sets screen; the refusal toast is looked for there.
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(visibleToastText(screen).value_or(QString()), QString::fromUtf8(c.refused));
  EXPECT_TRUE(again.contains(QString::fromUtf8(c.asked))) << again.toStdString();
  EXPECT_TRUE(again.contains(c.nowShows)) << again.toStdString();
  if (c.shownField) {
    // Only cases that ask from a dialog set shownField, so the cast finds the dialog the field is
    // read from.
    EXPECT_EQ(fieldText(qobject_cast<QDialog*>(screen), c.shownField), c.shownAfter);
  }
}

// The models tab's rows, as the window reads them (no key is touched by these cases).
std::optional<AiProviderConfig> providerNamed(LedgerConflict& t, const std::string& name) {
  testing::MemoryKeyStore keys;
  for (const AiProviderConfig& p : ProviderRepository(t.db(), keys).listAll())
    if (p.name == name) return p;
  return std::nullopt;
}

// Rows reuse kCases seeds by index, so each delete runs on the same row its editor case used.
const DeleteCase kDeleteCases[] = {
    {.name = "transaction",
     .table = "transactions",
     .refused = "流水已被其他程序修改，未删除",
     .asked = "这笔流水已被其他程序修改，现在如下。",
     .seed = kCases[1].seed,
     .otherShown = "note = '晚饭'",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           // Owned by host; screen points at it so the toast can be found.
           auto* page = new TransactionsPage(*t.state, host);
           page->show();
           t.screen = page;
           // The newest transaction is the one seed added.
           page->deleteTransaction(db::select<TxRecord>(t.db(), "ORDER BY id DESC LIMIT 1").front());
         },
     .nowShows = QStringLiteral("备注：晚饭")},
    {.name = "trade",
     .table = "trades",
     .refused = "交易已被其他程序修改，未删除",
     .asked = "这笔交易已被其他程序修改，现在如下。",
     .seed = kCases[2].seed,
     .otherShown = "reason = '回调加仓'",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           // The delete is asked from inside the trade editor.
           auto* dlg = new TradeEditorDialog(*t.state, TradeRepository(t.db()).list(t.ledger).front(), host);
           dlg->show();
           t.screen = dlg;
           dlg->remove();
         },
     .nowShows = QStringLiteral("理由：回调加仓")},
    {.name = "provider",
     .table = "ai_providers",
     .refused = "提供商已被其他程序修改，未删除",
     .asked = "这个提供商已被其他程序修改，现在如下。",
     .seed =
         [](LedgerConflict& t) {
           // A memory key store again; the provider row itself goes into the ledger file.
           testing::MemoryKeyStore keys;
           return t.byId(ProviderRepository(t.db(), keys)
                             .add({"自建服务", ProviderProtocol::openai, "http://127.0.0.1:8000/v1", "m-1", true, true}));
         },
     .otherShown = "models = 'm-1,m-2'",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           // The tab gets a memory key store through keyStoreProvider before it is built.
           t.state->get(keyStoreProvider)->set(std::make_shared<testing::MemoryKeyStore>());
           auto* tab = new ProvidersTab(*t.state, host);
           tab->show();
           t.screen = tab;
           // providerNamed gives nullopt when no row has that name; it is dereferenced here since
           // seed just added the row.
           tab->remove(*providerNamed(t, "自建服务"));
         },
     .nowShows = QStringLiteral("模型：m-1,m-2")},
    {.name = "advice_archive",
     .table = "advice_sessions",
     .refused = "存档已被其他程序修改，未删除",
     .asked = "这条存档已被其他程序修改，已重新载入。",
     .seed = [](LedgerConflict& t) { return t.byId(t.session()); },
     .otherShown = "title = '代理人起的名'",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           auto* tab = new AdviceArchiveTab(*t.state, host);
           tab->show();
           t.screen = tab;
           // The archive list arrives from a worker; settleReads and processEvents let it show
           // before deleteShown picks the shown archive.
           t.state->settleReads();
           QApplication::processEvents();
           tab->toolbar()->deleteShown();
         }},
    {.name = "advice_detail",
     .table = "advice_sessions",
     .refused = "存档已被其他程序修改，未删除",
     .asked = "这次对话已被其他程序修改，已重新载入。",
     .seed = [](LedgerConflict& t) { return t.byId(t.session()); },
     .otherShown = "rating = 4",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           // The detail is built from the archive as stored and no second value.
           auto* detail = new AdviceDetail(*t.state, {*t.archive().session(t.session()), std::nullopt}, host);
           detail->show();
           t.screen = detail;
           detail->confirmDelete();
         }},
    {.name = "asset_record",
     .table = "asset_records",
     .refused = "资产记录已被其他程序修改，未删除",
     .asked = "这条资产记录已被其他程序修改，已重新载入。",
     .seed = kCases[4].seed,
     .otherShown = "net_worth_minor = 160000000",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           // Asked from the asset record dialog; afterwards the dialog's net worth field is
           // expected to show the new 1600000.00.
           auto* dlg = new AssetRecordDialog(*t.state, "2024", AssetRecordRepository(t.db()).find(t.ledger, "2024"), host);
           dlg->show();
           t.screen = dlg;
           dlg->remove();
         },
     .shownField = "netWorthField",
     .shownAfter = QStringLiteral("1600000.00")},
    {.name = "asset_record_table",
     .table = "asset_records",
     .refused = "资产记录已被其他程序修改，未删除",
     .asked = "这条资产记录已被其他程序修改，已重新载入。",
     .seed = kCases[4].seed,
     .otherShown = "note = '装修'",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           // The same record asked from the table; here the other writer changes the note.
           auto* tab = new AssetRecordsTab(*t.state, host);
           tab->show();
           t.screen = tab;
           tab->removeRecord(*AssetRecordRepository(t.db()).find(t.ledger, "2024"));
           QApplication::processEvents();  // the table asks on the next turn of the event loop
         }},
    {.name = "investment_pnl",
     .table = "investment_pnls",
     .refused = "盈亏记录已被其他程序修改，未删除",
     .asked = "这条盈亏记录已被其他程序修改，已重新载入。",
     .seed = kCases[5].seed,
     .otherShown = "pnl_minor = 450000",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           auto* dlg = new InvestmentPnlDialog(*t.state, InvestmentPnlRepository(t.db()).list(t.ledger).front(), host);
           dlg->show();
           t.screen = dlg;
           dlg->remove();
         },
     .shownField = "pnlField",
     .shownAfter = QStringLiteral("4500.00")},
    {.name = "memo",
     .table = "investment_memos",
     .refused = "日记已被其他程序修改，未删除",
     .asked = "这篇日记已被其他程序修改，现在如下。",
     .seed = kCases[3].seed,
     .otherShown = "body = '逢低加仓'",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           auto* page = new MemoPage(*t.state, host);
           page->show();
           t.screen = page;
           page->deleteMemo(MemoRepository(t.db()).listMemos(t.ledger).front());
         },
     .nowShows = QStringLiteral("正文：逢低加仓")},
    {.name = "recurring_rule",
     .table = "recurring_rules",
     .refused = "周期规则已被其他程序修改，未删除",
     .asked = "这条规则已被其他程序修改，现在如下。",
     .seed = kCases[6].seed,
     .otherShown = "amount_minor = 320000",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           // The question states the amount with a group separator, 3,200.00, unlike the editor
           // field's 3200.00.
           auto* tab = new RecurringTab(*t.state, host);
           tab->show();
           t.screen = tab;
           tab->confirmDelete(RecurringRepository(t.db()).listAll(t.ledger).front());
         },
     .nowShows = QStringLiteral("金额：3,200.00")},
    {.name = "account",
     .table = "accounts",
     .refused = "账户已被其他程序修改，未删除",
     .asked = "这个账户已被其他程序修改，现在如下。",
     .seed = kCases[0].seed,
     .otherShown = "name = '招行储蓄卡', balance_minor = 97450",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           auto* page = new AccountsPage(*t.state, host);
           // Sized to host so the tiles lay out; flushChanges and settleReads then load the
           // accounts so tileOf finds the card.
           page->resize(host->size());
           page->show();
           t.screen = page;
           t.state->flushChanges();
           t.state->settleReads();
           // The menu's entry runs in a later turn of the event loop.
           page->trigger(page->tileOf(t.card()), QStringLiteral("删除"));
           // Three turns of the event loop let the menu entry run and open the question.
           for (int i = 0; i < 3; ++i) QApplication::processEvents();
         },
     .nowShows = QStringLiteral("余额：974.50 CNY")},
    {.name = "ledger",
     .table = "ledgers",
     .refused = "账本已被其他程序修改，未删除",
     .asked = "这个账本已被其他程序修改，现在如下。",
     .seed = [](LedgerConflict& t) { return t.byId(LedgerRepository(t.db()).create("旅行", "CNY")); },
     .otherShown = "name = '出差', base_currency = 'HKD'",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           auto* tab = new LedgersTab(*t.state, host);
           tab->show();
           t.screen = tab;
           // Found by its name 旅行; the other writer renames it and changes its base currency,
           // which the question then states.
           tab->confirmDelete(*db::selectOne<Ledger>(t.db(), "WHERE name = '旅行'"));
         },
     .nowShows = QStringLiteral("本位币：HKD")},
    {.name = "account_group",
     .table = "account_groups",
     .refused = "归类已被其他程序修改，未删除",
     .asked = "这个归类已被其他程序修改，现在如下。",
     .seed =
         [](LedgerConflict& t) {
           // An account group belongs to a kind and a ledger; this one is a cash group named 银行卡.
           return t.byId(AccountGroupRepository(t.db()).add(AccountKind::cash, t.ledger, "银行卡"));
         },
     .otherShown = "name = '储蓄卡'",
     .ask =
         [](LedgerConflict& t, QWidget* host) {
           auto* tab = new AccountGroupsTab(*t.state, host);
           tab->show();
           t.screen = tab;
           // The question waits for the number of accounts it states.
           tab->confirmDelete(AccountGroupRepository(t.db()).listAll(t.ledger).front());
           // The account count comes from a read; settleReads and processEvents let it arrive so
           // the question opens.
           t.state->settleReads();
           QApplication::processEvents();
         }},
};

// Named by case, as the editor instances.
INSTANTIATE_TEST_SUITE_P(Deletes, DeleteConflictTest, ::testing::ValuesIn(kDeleteCases),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellumar

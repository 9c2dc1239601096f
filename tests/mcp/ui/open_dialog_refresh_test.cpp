// Every editor and prompt of the window, opened the way a person opens it (a row's menu, Ctrl+N,
// a card's pencil, a settings button), while the screen behind it is rebuilt by a write of the
// real `vellumar --mcp` on the same ledger file, or restyled by a switch of the theme. The window stays up,
// the dialog keeps what was typed, and "取消" stores nothing while "保存" stores what was typed.
#include <gtest/gtest.h>

#include "support/qt_print.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "core/db/tables/all.h"
#include "core/utils/clock.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/ai_advisor/providers/advisor_providers.h"
#include "features/ai_advisor/ui/action_list_tab.h"
#include "features/import/ui/import_dialog.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/trade/data/trade_repository.h"
#include "features/trade/ui/trades_page.h"
#include "features/transaction/data/transaction_repository.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "features/transaction/ui/tx_form_fields.h"
#include "features/transaction/ui/tx_row.h"
#include "mcp/ui/ai_last_write_provider.h"
#include "shared/widgets/form_text_area.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/modal_loop.h"
#include "shared/widgets/money_field.h"
#include "support/ledger_fixture.h"
#include "support/mcp_process.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using Json = nlohmann::ordered_json;

// A real bill export, read in place.
std::filesystem::path billFile() {
  // An empty shared directory gives back an empty path, so `std::filesystem::exists` is false for
  // it and the BillImport runs are skipped rather than failed.
  const auto shared = testing::sharedDir();
  return shared.empty() ? shared : shared / "testdata" / "bills" / "alipay-2023-gbk.csv";
}

// What disturbs the screen behind the open dialog. A write by the agent process on the same ledger
// file, or a flip of the light/dark theme.
enum class Under { agentWrite, themeSwitch };
// Which button ends the dialog. `cancel` always presses the object named "cancelButton"; `save`
// presses the case's own `saveButton`.
enum class Close { cancel, save };

class OpenDialogRefreshTest;

// One editor or prompt: how a person opens it, what they type into it, and what "保存" stores.
struct DialogCase {
  // Used to build each instantiated test's name in `caseName` and to pick out BillImport for
  // skipping, so it must stay a valid identifier part and unique among the cases.
  const char* name;
  // Goes to the screen; then opens the dialog as a person does. Returns once it has closed.
  std::function<void(OpenDialogRefreshTest&)> open;
  // Types into the open dialog; gives the input whose text must survive (nothing: a confirmation).
  std::function<QWidget*(OpenDialogRefreshTest&, QWidget* dialog)> type;
  // The button that stores.
  const char* saveButton;
  // What the ledger holds afterwards: saved or not.
  std::function<void(OpenDialogRefreshTest&, bool saved)> check;
  // The agent's write while the dialog is open (every write refreshes every screen).
  std::function<Json(OpenDialogRefreshTest&)> agentArgs = {};
  // Together with the default arguments in `disturb` (USD at 7.1), this is the write every case
  // gets unless it sets both `agentArgs` and `agentTool`, as ActionItemPencil does.
  const char* agentTool = "update_fx_rate";
};

// Covers the three input kinds the cases return. Any other widget reads as an empty string, which
// would fail the non-empty check on what was typed.
QString textOf(QWidget* input) {
  if (auto* line = qobject_cast<QLineEdit*>(input)) return line->text();
  if (auto* area = qobject_cast<QPlainTextEdit*>(input)) return area->toPlainText();
  if (auto* combo = qobject_cast<QComboBox*>(input)) return combo->currentText();
  return {};
}

// Runs `step` on the first modal dialog that opens and is not a file chooser (the bill import asks
// for its file first).
void onEditor(std::function<void(QWidget*)> step) {
  // The function lives behind a shared_ptr so the closure can re-arm itself through a timer. It
  // captures that same pointer, which is a deliberate reference cycle until the dialog is found.
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [step, attempt](int left) {
    QWidget* w = QApplication::activeModalWidget();
    // Keeps polling every 10 ms, up to 1000 tries (about 10 s), while there is no modal or only
    // the file chooser. After the last try it falls through with whatever is up.
    if ((!w || qobject_cast<QFileDialog*>(w)) && left > 0) {
      QTimer::singleShot(10, [attempt, left] { (*attempt)(left - 1); });
      return;
    }
    // Moving the function out empties the stored copy, which breaks the cycle. `self` keeps this
    // closure alive while `step` runs.
    auto self = std::move(*attempt);  // ends the self-reference once the dialog is found
    ASSERT_NE(w, nullptr) << "no dialog opened";
    step(w);
  };
  // A zero-delay timer, so the first look happens only once an event loop runs, i.e. inside the
  // modal loop that `c.open` enters. That is why the step is registered before the dialog is
  // opened.
  QTimer::singleShot(0, [attempt] { (*attempt)(1000); });
}

// Parameters are the index into `cases()`, the disturbance under the dialog, and the button that
// closes it.
class OpenDialogRefreshTest : public ::testing::TestWithParam<std::tuple<int, Under, Close>> {
 public:
  // One static list, read both by the test body and by `caseName`, so a case's index means the
  // same dialog in both.
  static const std::vector<DialogCase>& cases();

  // Seeds exactly what the cases check: a card holding 100000 minor units, one 2550 lunch expense
  // on it, a fund buy trade, and an advice session with the unchecked items 甲 and 乙.
  void SetUp() override {
    state = AppState::open(path(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    AccountDraft d = testing::accountDraft("招行卡", AccountKind::cash, 100000);
    card = AccountRepository(testing::stateDb(*state)).add(ledger, d);
    meals = testing::categoryIdByName(testing::stateDb(*state), ledger, "三餐");
    TxDraft tx;
    tx.type = TxType::expense;
    tx.amountMinor = 2550;
    tx.occurredAt = clock::now();
    tx.categoryId = meals;
    tx.accountId = card;
    tx.note = "午饭";
    lunch = TransactionRepository(testing::stateDb(*state)).add(ledger, tx);
    trade = TradeRepository(testing::stateDb(*state)).save(testing::fundBuy(ledger, clock::now()));
    session = AdviceRepository(testing::stateDb(*state)).createStandalone(ledger, "m", "- [ ] 甲\n- [ ] 乙", std::nullopt);
    app = std::make_unique<LedgerApp>(*state);
    app->window()->shell()->setRunStartupTasks(false);
    app->window()->resize(1200, 800);
    app->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Only agentWrite runs start an agent. Its exit code must be 0, and its stderr is printed when
    // it is not.
    if (agent) {
      EXPECT_EQ(agent->finish(), 0) << agent->stderrText();
    }
    agent.reset();
    // The theme is applied to the shared `qApp` and outlives this test, so a run that ended dark
    // switches back to light here.
    if (dark) LedgerApp::applyTheme(*qApp, false);
    app.reset();
    state.reset();
  }

  std::string path() const { return (dir / "ledger.sqlite").string(); }
  QWidget* page() const { return app->window()->shell()->currentPage(); }
  void go(const char* where) {
    app->router().go(QString::fromLatin1(where));
    settle();
  }
  // The event loop's work between two actions of a person (flushes, queued rebuilds).
  static void settle() { QTest::qWait(50); }

  // What happens under the open dialog.
  void disturb(Under under, const DialogCase& c) {
    // A theme switch must restyle in place. The QPointer becomes null if the old page was
    // destroyed, so a rebuilt page fails the check even if a new one took its address.
    if (under == Under::themeSwitch) {
      QPointer<QWidget> before = page();
      dark = !dark;
      app->switchTheme(dark);
      settle();
      EXPECT_TRUE(before && page() == before.data()) << "the page behind stays, restyled for the theme";
      return;
    }
    auto* marks = state->get(aiLastWriteProvider);
    // A snapshot of the last-write marker taken before the call. The wait below passes only on a
    // marker that differs from it, not on one left from earlier.
    const auto seen = marks->value() ? *marks->value() : std::nullopt;
    const Json args = c.agentArgs ? c.agentArgs(*this) : Json{{"currency", "USD"}, {"cny_per_unit", "7.1"}};
    const Json r = agent->callTool(c.agentTool, args);
    ASSERT_FALSE(r.contains("isError")) << r.dump();
    // The window sees the write (its marker) and refreshes every screen.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return marks->value() && *marks->value() && *marks->value() != seen; }, 8000));
    // The marker can change before the queued screen rebuilds have run. The extra 300 ms lets them
    // happen while the dialog is still open, which is the situation under test.
    QTest::qWait(300);
  }

  // Opens the row's ⋮ menu and picks the entry, as the mouse does.
  void pickRowMenu(const QString& entry) {
    TxRow* row = nullptr;
    // Rows appear only after the page has loaded its data, so this waits up to 5 s for the first
    // TxRow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = page()->findChild<TxRow*>()) != nullptr; }, 5000));
    auto* more = row->findChild<QToolButton*>(QStringLiteral("txMore"));
    ASSERT_NE(more, nullptr);
    // `showMenu` blocks in the menu's own loop, so the pick has to be scheduled beforehand. It
    // runs 50 ms later, once the menu is the active popup, and clicks the centre of the entry
    // whose text matches.
    QTimer::singleShot(50, [entry] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr) << "the row's menu did not open";
      for (QAction* a : menu->actions())
        if (a->text() == entry) {
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
          return;
        }
      FAIL() << "no entry " << entry.toStdString();
    });
    more->showMenu();  // the menu's own loop runs here, the dialog's inside it
  }

  int64_t count(const char* table) { return testing::rowCount(testing::stateDb(*state), table); }

  // Matches the TZ handed to the agent process, so both sides format and read `occurred_at` in the
  // same zone.
  testing::ScopedTz tz{"Asia/Shanghai"};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<LedgerApp> app;
  std::unique_ptr<testing::McpProcess> agent;
  bool dark = false;
  int64_t ledger = 0, card = 0, meals = 0, lunch = 0, trade = 0, session = 0;
};

// Selecting all first makes the typed keys replace the field's existing text instead of appending
// to it. The field is returned so a case can hand it back as the input to check.
QWidget* retype(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  testing::typeKeys(field, text);
  return field;
}

// The order of this list fixes the indices, and the instantiation's `Range(0, 8)` expects exactly
// these eight entries.
const std::vector<DialogCase>& OpenDialogRefreshTest::cases() {
  static const std::vector<DialogCase> list = {
      {"RowMenuEdit",
       [](OpenDialogRefreshTest& t) {
         t.go("/transactions");
         t.pickRowMenu(QStringLiteral("编辑"));
       },
       [](OpenDialogRefreshTest&, QWidget* w) -> QWidget* {
         auto* dlg = qobject_cast<TxEditorDialog*>(w);
         return dlg ? retype(dlg->noteEdit(), QStringLiteral("晚饭")) : nullptr;
       },
       "saveButton",
       [](OpenDialogRefreshTest& t, bool saved) {
         const auto row = TransactionRepository(testing::stateDb(*t.state)).byId(t.lunch);
         ASSERT_TRUE(row);
         // The seeded lunch note is 午饭, so an unchanged note proves that cancel stored nothing.
         EXPECT_EQ(row->note.value_or(""), saved ? "晚饭" : "午饭");
       }},
      {"RowMenuDelete",
       [](OpenDialogRefreshTest& t) {
         t.go("/transactions");
         t.pickRowMenu(QStringLiteral("删除"));
       },
       [](OpenDialogRefreshTest&, QWidget*) -> QWidget* { return nullptr; },
       "confirmButton",
       [](OpenDialogRefreshTest& t, bool saved) {
         // For this prompt "saved" means confirmed: the lunch row must be gone after confirm and
         // still there after cancel.
         EXPECT_EQ(TransactionRepository(testing::stateDb(*t.state)).byId(t.lunch).has_value(), !saved);
       }},
      {"NewTransactionByKey",
       [](OpenDialogRefreshTest& t) {
         t.go("/transactions");
         QTest::keyClick(t.page(), Qt::Key_N, Qt::ControlModifier);
       },
       [](OpenDialogRefreshTest& t, QWidget* w) -> QWidget* {
         auto* dlg = qobject_cast<TxEditorDialog*>(w);
         if (!dlg) return nullptr;
         PickerField* category = dlg->categoryField();
         const auto ids = category->entryIds();
         // Finds the meals category by its position among the picker's ids. `setCurrentIndex`
         // alone does not emit `activated` in Qt, so the signal a person's choice sends is raised
         // by hand.
         for (int i = 0; i < int(ids.size()); ++i)
           if (ids[i] == t.meals) {
             category->combo()->setCurrentIndex(i);
             emit category->combo()->activated(i);
           }
         // Typed into the money field's inner line edit. Through the check below, "12.34" must be
         // stored as 1234 minor units.
         retype(dlg->amountField()->findChild<QLineEdit*>(), QStringLiteral("12.34"));
         return retype(dlg->noteEdit(), QStringLiteral("新记的"));
       },
       "saveButton",
       [](OpenDialogRefreshTest& t, bool saved) {
         // The note 新记的 exists only if this dialog saved it, so zero or one row tells cancel from
         // save.
         const auto rows = db::select<TxRecord>(testing::stateDb(*t.state), "WHERE note = ?", std::string("新记的"));
         ASSERT_EQ(rows.size(), saved ? 1u : 0u);
         if (saved) {
           EXPECT_EQ(rows[0].amountMinor, 1234);
           EXPECT_EQ(rows[0].categoryId.value_or(0), t.meals);
         }
       }},
      {"NewMemoByKey",
       [](OpenDialogRefreshTest& t) {
         t.go("/memos");
         QTest::keyClick(t.page(), Qt::Key_N, Qt::ControlModifier);
       },
       [](OpenDialogRefreshTest&, QWidget* w) -> QWidget* {
         // The memo dialog's fields are found by object name. The body's inner editor is what is
         // returned, so its text is what must survive.
         auto* title = w->findChild<FormTextField*>(QStringLiteral("titleField"));
         auto* body = w->findChild<FormTextArea*>(QStringLiteral("bodyField"));
         if (!title || !body) return nullptr;
         retype(title->edit(), QStringLiteral("周记"));
         body->edit()->setFocus();
         testing::typeKeys(body->edit(), QStringLiteral("不追涨"));
         return body->edit();
       },
       "saveButton",
       [](OpenDialogRefreshTest& t, bool saved) {
         const auto memos = db::select<InvestmentMemo>(testing::stateDb(*t.state), "WHERE body = ?", std::string("不追涨"));
         ASSERT_EQ(memos.size(), saved ? 1u : 0u);
         if (saved) {
           EXPECT_EQ(memos[0].title.value_or(""), "周记");
         }
       }},
      {"TradeEditorFromTheTable",
       [](OpenDialogRefreshTest& t) {
         t.go("/trades");
         auto* trades = qobject_cast<TradesPage*>(t.page());
         ASSERT_NE(trades, nullptr);
         RecordTable* table = trades->tradeTable();
         // The trades table fills in asynchronously. The click goes to the centre of row 0's edit
         // column, which is what opens the trade editor.
         ASSERT_TRUE(QTest::qWaitFor([&] { return table->model() && table->model()->rowCount() > 0; }, 5000));
         const QModelIndex cell = table->model()->index(0, TradesPage::kEditColumn);
         QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
       },
       [](OpenDialogRefreshTest&, QWidget* w) -> QWidget* {
         auto* reason = w->findChild<FormTextField*>(QStringLiteral("reasonField"));
         return reason ? retype(reason->edit(), QStringLiteral("回调加仓")) : nullptr;
       },
       "saveButton",
       [](OpenDialogRefreshTest& t, bool saved) {
         const auto row = TradeRepository(testing::stateDb(*t.state)).byId(t.trade);
         ASSERT_TRUE(row);
         // 定投 is the reason the seeded fund buy starts with, so it is what cancel must leave in
         // place.
         EXPECT_EQ(row->reason.value_or(""), saved ? "回调加仓" : "定投");
       }},
      {"NewLedgerPrompt",
       [](OpenDialogRefreshTest& t) {
         t.go("/settings");
         QPushButton* button = nullptr;
         ASSERT_TRUE(QTest::qWaitFor(
             [&] { return (button = t.page()->findChild<QPushButton*>(QStringLiteral("newLedgerButton"))); }, 5000));
         button->click();
       },
       [](OpenDialogRefreshTest&, QWidget* w) -> QWidget* {
         auto* name = w->findChild<QLineEdit*>(QStringLiteral("nameField"));
         return name ? retype(name, QStringLiteral("副账本")) : nullptr;
       },
       "confirmButton",
       [](OpenDialogRefreshTest& t, bool saved) {
         EXPECT_EQ(db::select<Ledger>(testing::stateDb(*t.state), "WHERE name = ?", std::string("副账本")).size(),
                   saved ? 1u : 0u);
       }},
      {"BillImport",
       [](OpenDialogRefreshTest& t) {
         t.go("/settings");
         auto* bar = t.page()->findChild<QTabBar*>(QStringLiteral("settingsTabBar"));
         ASSERT_NE(bar, nullptr);
         for (int i = 0; i < bar->count(); ++i)
           if (bar->tabText(i) == QStringLiteral("数据")) bar->setCurrentIndex(i);
         QPushButton* button = nullptr;
         ASSERT_TRUE(QTest::qWaitFor(
             [&] { return (button = t.page()->findChild<QPushButton*>(QStringLiteral("importBillsButton"))); }, 5000));
         // The file chooser first, then the import dialog over the chosen bill.
         testing::onModal([](QWidget* w) {
           auto* chooser = qobject_cast<QFileDialog*>(w);
           ASSERT_NE(chooser, nullptr);
           chooser->selectFile(QString::fromStdString(billFile().string()));
           // `QFileDialog::accept` is protected. Calling it through the QDialog base, where it is
           // public, still dispatches virtually to the chooser's own accept.
           static_cast<QDialog*>(chooser)->accept();
         });
         button->click();
       },
       [](OpenDialogRefreshTest& t, QWidget* w) -> QWidget* {
         auto* dlg = qobject_cast<ImportDialog*>(w);
         if (!dlg) return nullptr;
         // Parsing the bill may still be running when the dialog appears, so this waits up to 60 s
         // for `loadFinished` before choosing the account.
         if (dlg->isLoading()) {
           QSignalSpy loaded(dlg, &ImportDialog::loadFinished);
           EXPECT_TRUE(loaded.wait(60000));
         }
         // The account chosen for the rows is what must survive here.
         const int i = dlg->accountPicker()->findData(QVariant::fromValue<qlonglong>(t.card));
         EXPECT_GE(i, 0);
         dlg->accountPicker()->setCurrentIndex(i);
         return dlg->accountPicker();
       },
       "importButton",
       [](OpenDialogRefreshTest& t, bool saved) {
         // Every transaction other than the seeded lunch came from the import. After a save, each
         // one that has an account must use the card.
         const auto booked = db::select<TxRecord>(testing::stateDb(*t.state), "WHERE id != ?", t.lunch);
         if (saved) {
           EXPECT_FALSE(booked.empty());
           for (const TxRecord& r : booked)
             if (r.accountId) {
               EXPECT_EQ(*r.accountId, t.card);
             }
         } else {
           EXPECT_TRUE(booked.empty());
         }
       }},
      {"ActionItemPencil",
       [](OpenDialogRefreshTest& t) {
         t.go("/advisor");
         // The advisor page's visible tab comes from a provider, so setting it there switches to
         // the action list before its cards are searched.
         t.state->get(advisorTabProvider)->set(kActionListTabIndex);
         settle();
         ActionListTab* tab = nullptr;
         ASSERT_TRUE(QTest::qWaitFor(
             [&] { return (tab = t.page()->findChild<ActionListTab*>()) && !tab->cards().empty(); }, 5000));
         tab->cards()[0]->findChildren<QToolButton*>(QStringLiteral("editAction"))[0]->click();
       },
       [](OpenDialogRefreshTest&, QWidget* w) -> QWidget* {
         auto* field = w->findChild<QLineEdit*>(QStringLiteral("promptField"));
         return field ? retype(field, QStringLiteral("甲改")) : nullptr;
       },
       "confirmButton",
       [](OpenDialogRefreshTest& t, bool saved) {
         const auto items = AdviceRepository(testing::stateDb(*t.state)).actions(t.session);
         ASSERT_FALSE(items.empty());
         // 甲 is the first item parsed from the seeded session text "- [ ] 甲", so it is unchanged
         // after cancel.
         EXPECT_EQ(items[0].content, saved ? "甲改" : "甲");
       },
       // The agent adds an item to the very card the pencil belongs to.
       [](OpenDialogRefreshTest& t) { return Json{{"session_id", t.session}, {"content", "代理人加的"}}; },
       "add_action"},
  };
  return list;
}

TEST_P(OpenDialogRefreshTest, TheDialogSurvivesAndKeepsWhatWasTyped) {
  const int index = std::get<0>(GetParam());
  const Under under = std::get<1>(GetParam());
  const Close close = std::get<2>(GetParam());
  const DialogCase& c = cases()[std::size_t(index)];
  // The test skips instead of failing when the shared bill file is missing.
  if (std::string(c.name) == "BillImport" && !std::filesystem::exists(billFile()))
    GTEST_SKIP() << "the bill files of the shared test data are absent: " << billFile();
  if (under == Under::agentWrite) {
    // The agent is started and initialized before the dialog opens, so its tool call inside the
    // modal step need not wait for a handshake.
    agent = std::make_unique<testing::McpProcess>(
        std::vector<std::pair<std::string, std::string>>{{"LEDGER_DB", path()}, {"TZ", "Asia/Shanghai"}},
        dir / "stderr.txt");
    agent->initialize();
  }

  bool stepped = false;
  // Registered before `c.open`, because opening blocks in the dialog's modal loop. The step runs
  // inside that loop and ends it.
  onEditor([&](QWidget* w) {
    // QPointer turns a dialog destroyed along with the screen behind it into null instead of a
    // dangling pointer.
    QPointer<QWidget> dlg(w);
    QWidget* typedInto = c.type(*this, w);
    QPointer<QWidget> input(typedInto);
    const QString typed = typedInto ? textOf(typedInto) : QString();
    if (typedInto) {
      // An empty typed value would make the kept-text check below pass trivially, so it must not
      // be empty.
      EXPECT_FALSE(typed.isEmpty());
    }

    disturb(under, c);

    // An ASSERT here leaves only this lambda, so `stepped` stays false and the check after
    // `c.open` reports the failure too.
    ASSERT_TRUE(dlg) << "the dialog went with the screen behind it";
    EXPECT_TRUE(dlg->isVisible());
    if (typedInto) {
      ASSERT_TRUE(input) << "the typed field went";
      EXPECT_EQ(textOf(input), typed) << "what was typed is kept";
    }
    auto* button = close == Close::save ? testing::buttonNamed(dlg, c.saveButton)
                                        : testing::buttonNamed(dlg, "cancelButton");
    ASSERT_NE(button, nullptr);
    // The import's save runs on after the click. The spy is made before the click, and `count() >
    // 0` covers a finish that happened during the click itself.
    if (auto* import = qobject_cast<ImportDialog*>(dlg.data()); import && close == Close::save) {
      QSignalSpy done(import, &ImportDialog::importFinished);
      button->click();
      EXPECT_TRUE(done.count() > 0 || done.wait(60000));
    } else {
      button->click();
    }
    stepped = true;
  });
  c.open(*this);
  ASSERT_TRUE(stepped);
  settle();
  // After closing, no modal may remain, the modal loop must hold nothing, and its count of held
  // widgets must be back to 0.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(ModalLoop::holding());
  EXPECT_EQ(ModalLoop::heldCount(), 0) << "every retired widget has gone";
  state->settleWrites();  // a confirmed dialog's write runs on a worker
  // RowMenuDelete reads the flag as "confirmed". Every other case reads it as "saved".
  c.check(*this, close == Close::save);
  // The window still works: the screens follow the next change.
  EXPECT_NE(page(), nullptr);
}

// For example, index 0 run with agentWrite and save is named "RowMenuEdit_AgentWrite_Save".
std::string caseName(const ::testing::TestParamInfo<OpenDialogRefreshTest::ParamType>& info) {
  const int index = std::get<0>(info.param);
  return std::string(OpenDialogRefreshTest::cases()[std::size_t(index)].name) +
         (std::get<1>(info.param) == Under::agentWrite ? "_AgentWrite" : "_ThemeSwitch") +
         (std::get<2>(info.param) == Close::save ? "_Save" : "_Cancel");
}

// 8 cases × 2 disturbances × 2 closing buttons gives 32 tests.
INSTANTIATE_TEST_SUITE_P(EveryEditor, OpenDialogRefreshTest,
                         ::testing::Combine(::testing::Range(0, 8),
                                            ::testing::Values(Under::agentWrite, Under::themeSwitch),
                                            ::testing::Values(Close::cancel, Close::save)),
                         caseName);

// The theme switch keeps the settings page on the tab the person chose.
class ThemeSwitchTabTest : public OpenDialogRefreshTest {};

// Uses the parameterized fixture's seeded ledger and shown window without reading any parameter.
TEST_F(ThemeSwitchTabTest, TheSettingsPageKeepsItsTab) {
  go("/settings");
  auto* bar = page()->findChild<QTabBar*>(QStringLiteral("settingsTabBar"));
  ASSERT_NE(bar, nullptr);
  // Any tab other than the first one does here. Index 5 is simply the one that must still be
  // current after the switch.
  bar->setCurrentIndex(5);
  settle();
  QPointer<QWidget> before = page();
  app->switchTheme(true);
  settle();
  // Restyled in place: the same page, on the same tab.
  ASSERT_TRUE(before && page() == before.data());
  bar = page()->findChild<QTabBar*>(QStringLiteral("settingsTabBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->currentIndex(), 5);
  // `dark` is never set on this path, so the TearDown reset would not run. The test returns to the
  // light theme itself.
  app->switchTheme(false);
}

}  // namespace
}  // namespace vellumar

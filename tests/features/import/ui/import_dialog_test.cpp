// The import dialog over a real ledger file and real bill bytes, offscreen.
#include <gtest/gtest.h>

#include "app/pages.h"

#include "support/qt_print.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include "features/settings/ui/settings_page.h"
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/window_state.h"
#include "app/router.h"
#include "core/db/table.h"
#include "features/category/data/category_repository.h"
#include "features/import/domain/bill_test_support.h"
#include "features/import/domain/bill_text.h"
#include "features/import/ui/import_dialog.h"
#include "features/ledger/data/ledger_repository.h"
#include "features/ledger/providers/ledger_providers.h"
#include "features/transaction/data/transaction_repository.h"
#include "shared/widgets/feedback.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

// Two bookable rows and one "不计收支" row that the preview skips. The income of 10.00 and the expense
// of 5.00 are 1000 and 500 minor units in the balance checks below.
const char* kGenericCsv =
    "日期,类型,金额,对方,分类,备注\n"
    "2024-03-05 09:07,收入,10.00,公司,工资,三月工资\n"
    "2024-03-06 12:30,支出,5.00,美团外卖,餐饮,午饭\n"
    "2024-03-07,不计收支,1.00,x,,\n";

// Each test gets a fresh ledger file in a temporary directory, opened as the app state, and a
// shown 1000 × 700 parent window that dialogs and toasts appear over.
class ImportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    // The file's first ledger is the one each import here is expected to book into, unless a test
    // moves it.
    ledger = testing::firstLedgerId(testing::stateDb(*state));
    window = std::make_unique<QWidget>();
    window->resize(1000, 700);
    window->show();
  }
  void TearDown() override {
    // The load hook is cleared first so a hook installed by one test never runs in the next. The
    // window and its children are destroyed before the state they were built on.
    ImportDialog::setBeforeLoadHookForTests({});
    window.reset();
    state.reset();
  }

  QString writeFile(const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    // Written in binary so GBK and UTF-16 bytes reach the disk unchanged. The temporary stream
    // closes, and flushes the file, at the end of the statement.
    std::ofstream(path, std::ios::binary) << bytes;
    return QString::fromStdString(path.string());
  }
  int64_t account(const std::string& name, AccountKind kind, int64_t balance, const std::string& currency,
                  bool hidden = false) {
    return testing::insertAccount(testing::stateDb(*state), ledger, {name, kind, balance, currency, hidden});
  }
  int64_t balance(int64_t id) { return testing::accountBalance(testing::stateDb(*state), id); }
  int64_t txCount() { return testing::rowCount(testing::stateDb(*state), "transactions"); }

  // A dialog on the file, once its preview (or error) has arrived.
  std::unique_ptr<ImportDialog> openLoaded(const QString& path) {
    auto dlg = std::make_unique<ImportDialog>(*state, path, window.get());
    QSignalSpy spy(dlg.get(), &ImportDialog::loadFinished);
    dlg->show();
    // If the preview or error is already in place, no signal is awaited, so the wait cannot hang
    // on a load that has already ended.
    if (dlg->isLoading()) {
      EXPECT_TRUE(spy.wait(60000));
    }
    return dlg;
  }
  static QStringList pickerEntries(ImportDialog& dlg) {
    QStringList out;
    for (int i = 0; i < dlg.accountPicker()->count(); ++i) out << dlg.accountPicker()->itemText(i);
    return out;
  }
  static void chooseAccount(ImportDialog& dlg, int64_t id) {
    // Looks the account up by the id stored as item data, not by the visible text, which also
    // carries the balance.
    const int i = dlg.accountPicker()->findData(QVariant::fromValue<qlonglong>(id));
    ASSERT_GE(i, 0);
    dlg.accountPicker()->setCurrentIndex(i);
  }
  // Presses the import button and waits for the booking to end; true when it succeeded.
  static bool clickImport(ImportDialog& dlg) {
    QSignalSpy done(&dlg, &ImportDialog::importFinished);
    dlg.importButton()->click();
    // Checked straight after the click, before any event is processed.
    EXPECT_FALSE(dlg.importButton()->isEnabled());  // off while the booking runs
    // The signal may already have been emitted during the click, in which case the spy holds it
    // and no wait is needed. Its first argument is the success flag.
    if (done.isEmpty() && !done.wait(60000)) return false;
    return done.takeFirst().at(0).toBool();
  }
  static void clickRow(ImportDialog& dlg, int row) {
    QListView* list = dlg.listView();
    // visualRect is only valid once the view has laid out its items, so pending events are handled
    // first.
    QApplication::processEvents();  // lay the list out before aiming at a row
    const QRect r = list->visualRect(dlg.rowsModel()->index(row));
    ASSERT_TRUE(r.isValid());
    // A plain left click on the row toggles its tick, as the checks after each call show.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }

  // Pins the time zone so times parsed from bills and times built with DateTime::local agree,
  // which the subtitles and duplicate matching below depend on.
  testing::ScopedTz tz{"Asia/Shanghai"};
  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<QWidget> window;
  int64_t ledger = 0;
};

TEST_F(ImportDialogTest, ShowsTheRowsOfAGenericFile) {
  account("钱包", AccountKind::cash, 0, "CNY");
  account("美元户", AccountKind::cash, 0, "USD");
  // The hidden account must be left out of the picker. The USD one stays, because a generic CSV is
  // not limited to CNY.
  account("藏起来", AccountKind::cash, 0, "CNY", true);
  auto dlg = openLoaded(writeFile("generic.csv", kGenericCsv));
  ASSERT_TRUE(dlg->preview());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("导入账单（通用 CSV）"));
  EXPECT_EQ(dlg->summaryLabel()->text(),
            QStringLiteral("识别到 2 笔收支，跳过 1 行（不计收支 / 已关闭 / 退款等）。分类为自动建议，导入后可在流水页修改。"));
  // The first entry books without an account. Each account shows its currency and balance.
  EXPECT_EQ(pickerEntries(*dlg), (QStringList{QStringLiteral("不关联账户"), QStringLiteral("钱包（CNY）  0.00"),
                                              QStringLiteral("美元户（USD）  0.00")}));
  auto* model = dlg->rowsModel();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->index(0).data().toString(), QStringLiteral("公司 · 三月工资"));
  EXPECT_EQ(model->index(0).data(ImportRowsModel::SubtitleRole).toString(),
            QStringLiteral("2024-03-05 09:07 · 工资 / 工资"));
  EXPECT_EQ(model->index(0).data(ImportRowsModel::AmountTextRole).toString(), QStringLiteral("+10.00"));
  EXPECT_EQ(model->index(1).data(ImportRowsModel::SubtitleRole).toString(),
            QStringLiteral("2024-03-06 12:30 · 餐饮 / 外卖"));
  EXPECT_EQ(model->index(1).data(ImportRowsModel::AmountTextRole).toString(), QStringLiteral("-5.00"));
  // Incomes and expenses are added alike.
  EXPECT_EQ(dlg->totalLabel()->text(), QStringLiteral("勾选合计：15.00"));
  EXPECT_EQ(dlg->importButton()->text(), QStringLiteral("导入 2 笔"));
  EXPECT_TRUE(dlg->importButton()->isEnabled());

  // Unticking the income leaves only the expense: the total is 5.00 and one row will be imported.
  clickRow(*dlg, 0);
  EXPECT_FALSE(dlg->preview()->rows[0].selected);
  EXPECT_EQ(model->index(0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(dlg->totalLabel()->text(), QStringLiteral("勾选合计：5.00"));
  EXPECT_EQ(dlg->importButton()->text(), QStringLiteral("导入 1 笔"));
  clickRow(*dlg, 1);
  EXPECT_EQ(dlg->importButton()->text(), QStringLiteral("导入 0 笔"));
  // With nothing ticked, the import stays off.
  EXPECT_FALSE(dlg->importButton()->isEnabled());
}

// Holds the worker until opened; opens itself at scope end so no test leaves a thread waiting.
struct Gate {
  // The state lives in a shared block, so the waiter handed to the worker stays valid even if the
  // Gate is destroyed while the worker still holds that function.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::function<void()> waiter() const {
    return [s = shared] {
      std::unique_lock lock(s->m);
      // The predicate covers spurious wakeups and an open() that ran before the wait began.
      s->cv.wait(lock, [&] { return s->open; });
    };
  }
  void open() {
    {
      std::lock_guard lock(shared->m);
      shared->open = true;
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    shared->cv.notify_all();
  }
  ~Gate() { open(); }
};

TEST_F(ImportDialogTest, LoadingRunsOffTheWindowThread) {
  Gate gate;
  // The hook blocks the loading worker on the gate, so the dialog stays in its loading state until
  // gate.open().
  ImportDialog::setBeforeLoadHookForTests(gate.waiter());
  ImportDialog dlg(*state, writeFile("generic.csv", kGenericCsv), window.get());
  QSignalSpy loaded(&dlg, &ImportDialog::loadFinished);
  dlg.show();
  // While loading, the title has no source suffix, the button reads 0 and import is off.
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("导入账单"));
  EXPECT_TRUE(dlg.isLoading());
  EXPECT_FALSE(dlg.importButton()->isEnabled());
  EXPECT_EQ(dlg.importButton()->text(), QStringLiteral("导入 0 笔"));
  // The worker is held; the window's event loop still runs timers and paints.
  bool ticked = false;
  QTimer::singleShot(0, &dlg, [&] { ticked = true; });
  // Polls for up to 10 s. A zero-delay timer firing shows that the window thread's event loop runs
  // while the worker is held.
  for (int i = 0; i < 1000 && !ticked; ++i) QTest::qWait(10);
  EXPECT_TRUE(ticked);
  EXPECT_TRUE(dlg.isLoading());
  EXPECT_EQ(loaded.count(), 0);
  gate.open();
  // Once the gate opens, the preview arrives with the two bookable rows.
  EXPECT_TRUE(loaded.wait(60000));
  ASSERT_TRUE(dlg.preview());
  EXPECT_EQ(dlg.preview()->rows.size(), 2u);
}

// Dialogs take `area` as their screen's free area while this lives.
struct ScreenArea {
  // Every FormDialog built while this object lives measures against `area`. The destructor
  // restores the real screen.
  explicit ScreenArea(const QRect& area) { FormDialog::setScreenAreaForTests(area); }
  ~ScreenArea() { FormDialog::setScreenAreaForTests(std::nullopt); }
};

// The dialog on the screens people use: at 1366 × 768 its body is the 820 px it always was; a
// scale of 2 on the same screen leaves 683 × 384 logical pixels, where the body narrows to the
// screen (rows, picker and figures inside it) instead of scrolling sideways.
TEST_F(ImportDialogTest, FitsTheWidthOfTheScreenItOpensOn) {
  struct Case {
    const char* screen;
    QRect area;
    int bodyWidth;  // 0: whatever the screen leaves
  };
  const Case cases[] = {
      {"1366x768", QRect(0, 0, 1366, 768), 820},
      {"1366x768 at a scale of 2", QRect(0, 0, 683, 384), 0},
  };
  account("钱包", AccountKind::cash, 0, "CNY");
  const QString file = writeFile("generic.csv", kGenericCsv);
  for (const Case& c : cases) {
    const ScreenArea screen(c.area);
    auto dlg = openLoaded(file);
    ASSERT_TRUE(dlg->preview()) << c.screen;
    QApplication::processEvents();
    QScrollArea* scroll = dlg->scrollArea();
    QWidget* body = dlg->bodyWidget();
    // The body is never wider than the viewport, so nothing scrolls sideways. On the 683 px
    // screen, the body narrows below 820.
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << c.screen;
    EXPECT_LE(body->width(), scroll->viewport()->width()) << c.screen;
    EXPECT_LE(dlg->width(), c.area.width()) << c.screen;
    if (c.bodyWidth) {
      EXPECT_EQ(body->width(), c.bodyWidth) << c.screen;
    }
    for (QWidget* part : {static_cast<QWidget*>(dlg->summaryLabel()), static_cast<QWidget*>(dlg->accountPicker()),
                          static_cast<QWidget*>(dlg->listView()), static_cast<QWidget*>(dlg->totalLabel())}) {
      // Each part's rectangle is mapped into body coordinates, so clipping on any side fails the
      // check.
      const QRect r(part->mapTo(body, QPoint(0, 0)), part->size());
      EXPECT_TRUE(body->rect().contains(r)) << c.screen << ": " << part->metaObject()->className();
    }
    // The button is mapped to the dialog itself rather than to the scrolled body.
    const QRect button(dlg->importButton()->mapTo(dlg.get(), QPoint(0, 0)), dlg->importButton()->size());
    EXPECT_TRUE(dlg->rect().contains(button)) << c.screen;
  }
}

TEST_F(ImportDialogTest, AFailedReadShowsWhyAndKeepsImportOff) {
  struct Case {
    // An empty string means the test never writes a file, so the dialog reads a missing path.
    std::string bytes;  // empty: no file at all
    QString message;
  } cases[] = {
      {"a,b\n1,2\n", QStringLiteral("无法识别：没有找到账单表头（需要包含「交易时间」和「金额」列）")},
      {testing::toGbk("交易时间") + "\x81\x7f",
       QStringLiteral("无法识别：文件既不是 UTF-8 也不是 GBK 编码：第 1 行的字节 0x817f 无法识别，请另存为 UTF-8 或 GBK 编码的 CSV 后再导入")},
      {testing::toGbk("交易时间") + "\xB0", QStringLiteral("无法识别：") + QString::fromUtf8(kCutGbkBillMessage)},
      // A spreadsheet's "Unicode text": UTF-16 behind its byte-order mark, told how to save it instead.
      {"\xFF\xFE" + testing::convert("交易时间\t金额\n", "UTF-16LE", "UTF-8"),
       QStringLiteral("无法识别：") + QString::fromUtf8(kUtf16BillMessage)},
      {"", QStringLiteral("无法识别：无法读取文件：") + QString::fromStdString((dir / "missing.csv").string())},
  };
  for (const auto& c : cases) {
    const QString path = c.bytes.empty() ? QString::fromStdString((dir / "missing.csv").string())
                                         : writeFile("bad.csv", c.bytes);
    auto dlg = openLoaded(path);
    EXPECT_EQ(dlg->errorLabel()->text(), c.message);
    // The reason is shown in the error label, and the title keeps no source suffix because no bill
    // was recognised.
    EXPECT_TRUE(dlg->errorLabel()->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("导入账单"));
    EXPECT_FALSE(dlg->importButton()->isEnabled());
    QSignalSpy rejected(dlg.get(), &QDialog::rejected);
    // After a failed read, cancel still rejects the dialog exactly once.
    dlg->cancelButton()->click();
    EXPECT_EQ(rejected.count(), 1);
  }
}

TEST_F(ImportDialogTest, AllDuplicatesStartUnticked) {
  // The bill row is at 12:30:05 and the booked one at 12:30:40. The same amount, counterparty and
  // minute are still flagged as a possible duplicate.
  const std::string csv = "日期,类型,金额,对方\n2024-03-06 12:30:05,支出,5.00,美团外卖\n";
  TxDraft d;
  d.type = TxType::expense;
  d.amountMinor = 500;
  d.occurredAt = DateTime::local(2024, 3, 6, 12, 30, 40);
  d.categoryId = testing::categoryIdByName(testing::stateDb(*state), ledger, "三餐");
  d.counterparty = "美团外卖";
  TransactionRepository(testing::stateDb(*state)).add(ledger, d);

  auto dlg = openLoaded(writeFile("dup.csv", csv));
  ASSERT_TRUE(dlg->preview());
  EXPECT_EQ(dlg->summaryLabel()->text(),
            QStringLiteral("识别到 1 笔收支，跳过 0 行（不计收支 / 已关闭 / 退款等），其中 1 笔与已有流水重复，默认不勾选。"
                           "分类为自动建议，导入后可在流水页修改。"));
  EXPECT_TRUE(dlg->rowsModel()->index(0).data(ImportRowsModel::SubtitleRole).toString().endsWith(
      QStringLiteral(" · 可能重复")));
  EXPECT_EQ(dlg->importButton()->text(), QStringLiteral("导入 0 笔"));
  EXPECT_FALSE(dlg->importButton()->isEnabled());
  EXPECT_EQ(dlg->totalLabel()->text(), QStringLiteral("勾选合计：0.00"));
  clickRow(*dlg, 0);
  EXPECT_TRUE(dlg->importButton()->isEnabled());
  EXPECT_TRUE(clickImport(*dlg));
  // The transaction booked beforehand plus the ticked duplicate make 2.
  EXPECT_EQ(txCount(), 2);  // ticking a duplicate imports it again
}

TEST_F(ImportDialogTest, ImportBooksToTheChosenAccountAndCloses) {
  const int64_t usd = account("美元户", AccountKind::cash, 10000, "USD");
  auto dlg = openLoaded(writeFile("generic.csv", kGenericCsv));
  chooseAccount(*dlg, usd);
  QSignalSpy accepted(dlg.get(), &QDialog::accepted);
  EXPECT_TRUE(clickImport(*dlg));
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_EQ(visibleToastText(window.get()).value_or(""), QStringLiteral("已导入 2 笔流水"));
  // The income adds 1000 and the expense subtracts 500 from the starting 10000.
  EXPECT_EQ(balance(usd), 10000 + 1000 - 500);
  // The window's own views hear of the rows booked on the worker's connection.
  auto* accounts = state->get(accountsProvider);
  ASSERT_TRUE(accounts->value().has_value());
  int64_t shown = 0;
  for (const auto& a : *accounts->value())
    if (a.id == usd) shown = a.balanceMinor;
  EXPECT_EQ(shown, 10000 + 1000 - 500);
  // Both rows take the chosen account's currency, USD, not the ledger's.
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT count(*) FROM \"transactions\" WHERE \"currency\" = 'USD'"), 2);
}

TEST_F(ImportDialogTest, ClosingDuringTheBookingStillTellsTheViews) {
  const int64_t cash = account("钱包", AccountKind::cash, 10000, "CNY");
  auto dlg = openLoaded(writeFile("generic.csv", kGenericCsv));
  chooseAccount(*dlg, cash);
  // The booking is started, then the dialog is cancelled and destroyed at once. The rows are still
  // booked and the provider must still hear of them.
  dlg->importButton()->click();
  dlg->cancelButton()->click();
  dlg.reset();
  auto shownBalance = [&] {
    const auto& list = state->get(accountsProvider)->value();
    if (list)
      for (const auto& a : *list)
        if (a.id == cash) return a.balanceMinor;
    return int64_t{-1};
  };
  // Polls for up to 60 s, because the booking ends after the dialog is gone.
  for (int i = 0; i < 6000 && shownBalance() != 10000 + 1000 - 500; ++i) QTest::qWait(10);
  EXPECT_EQ(shownBalance(), 10000 + 1000 - 500);
  EXPECT_EQ(txCount(), 2);
}

TEST_F(ImportDialogTest, WithoutAnAccountTheLedgerCurrencyAndNoBalance) {
  const int64_t cash = account("钱包", AccountKind::cash, 10000, "CNY");
  testing::stateDb(*state).run("UPDATE \"ledgers\" SET \"base_currency\" = 'HKD' WHERE \"id\" = ?", ledger);
  auto dlg = openLoaded(writeFile("generic.csv", kGenericCsv));
  EXPECT_TRUE(clickImport(*dlg));
  // With no account chosen, the balance is untouched. Both rows get a null account and the
  // ledger's HKD currency.
  EXPECT_EQ(balance(cash), 10000);
  EXPECT_EQ(testing::stateDb(*state).queryInt(
                "SELECT count(*) FROM \"transactions\" WHERE \"currency\" = 'HKD' AND \"account_id\" IS NULL"),
            2);
}

// A WeChat Pay bill of ¥500.00 imported without an account into a USD ledger stays ¥500.00.
TEST_F(ImportDialogTest, PaymentAppBillsWithoutAnAccountAreBookedInCny) {
  // The ledger is set to USD so the check shows that a WeChat Pay bill ignores the ledger
  // currency.
  testing::stateDb(*state).run("UPDATE \"ledgers\" SET \"base_currency\" = 'USD' WHERE \"id\" = ?", ledger);
  const std::string wechat =
      "微信支付账单明细\n"
      "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n"
      "2024-03-05 12:00:00,商户消费,房东,房租,支出,¥500.00,零钱,支付成功,1001\t,2001\t,/\n";
  auto dlg = openLoaded(writeFile("wechat.csv", wechat));
  ASSERT_TRUE(dlg->preview());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("导入账单（微信支付）"));
  EXPECT_TRUE(clickImport(*dlg));
  EXPECT_EQ(testing::stateDb(*state).queryText("SELECT currency FROM \"transactions\""), "CNY");
  // ¥500.00 is stored as 50000 minor units in CNY.
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT amount_minor FROM \"transactions\""), 50000);
}

TEST_F(ImportDialogTest, PaymentAppBillsOfferOnlyCnyAccounts) {
  const auto shared = testing::sharedDir();
  // Uses the shared sample bill when the shared directory and the file exist, and skips the test
  // otherwise.
  const auto path = shared.empty() ? shared : shared / "testdata" / "bills" / "alipay-2023-gbk.csv";
  if (path.empty() || !std::filesystem::exists(path)) {
    GTEST_SKIP() << "shared bill file alipay-2023-gbk.csv is absent; not checked";
  }
  const int64_t cny = account("余额宝", AccountKind::cash, 0, "CNY");
  account("美元户", AccountKind::cash, 0, "USD");
  auto dlg = openLoaded(QString::fromStdString(path.string()));
  ASSERT_TRUE(dlg->preview());
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("导入账单（支付宝）"));
  // The USD account is not offered for an Alipay bill, only the hidden-free CNY one and the
  // no-account entry.
  EXPECT_EQ(pickerEntries(*dlg), (QStringList{QStringLiteral("不关联账户"), QStringLiteral("余额宝（CNY）  0.00")}));
  EXPECT_EQ(dlg->importButton()->text(), QStringLiteral("导入 5 笔"));
  chooseAccount(*dlg, cny);
  EXPECT_TRUE(clickImport(*dlg));
  EXPECT_EQ(balance(cny), 22222850 - 4974 - 2000 - 990 - 8200);
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT count(*) FROM \"transactions\" WHERE \"currency\" = 'CNY'"), 5);
}

TEST_F(ImportDialogTest, AFailedImportIsToldAndCanBeRetried) {
  // Every income category archived: the income row has no category and cannot be booked.
  CategoryRepository categories(testing::stateDb(*state));
  // Archiving every income root leaves the income row without a category, while the expense row
  // still gets one.
  for (const auto& root : categories.tree(ledger).roots(CategoryType::income)) categories.setArchived(root.id, true);
  const int64_t cash = account("钱包", AccountKind::cash, 10000, "CNY");
  auto dlg = openLoaded(writeFile("generic.csv", kGenericCsv));
  ASSERT_TRUE(dlg->preview());
  EXPECT_EQ(dlg->preview()->rows[0].categoryId, std::nullopt);
  EXPECT_EQ(dlg->rowsModel()->index(0).data(ImportRowsModel::SubtitleRole).toString(),
            QStringLiteral("2024-03-05 09:07 · 未分类"));
  chooseAccount(*dlg, cash);
  QSignalSpy accepted(dlg.get(), &QDialog::accepted);
  // A single row that cannot be booked fails the whole booking: no rows are written, the balance
  // is unchanged, the dialog stays open and import stays on for a retry.
  EXPECT_FALSE(clickImport(*dlg));
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_EQ(visibleToastText(dlg.get()).value_or(""), QStringLiteral("第 1 笔（2024-03-05 09:07 公司 · 三月工资）：请选择分类"));
  EXPECT_EQ(txCount(), 0);
  EXPECT_EQ(balance(cash), 10000);
  EXPECT_TRUE(dlg->importButton()->isEnabled());

  // Unticking the uncategorised income lets the expense book alone: 10000 − 500.
  clickRow(*dlg, 0);
  EXPECT_TRUE(clickImport(*dlg));
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_EQ(txCount(), 1);
  EXPECT_EQ(balance(cash), 10000 - 500);
  EXPECT_EQ(visibleToastText(window.get()).value_or(""), QStringLiteral("已导入 1 笔流水"));
}

// Another window (another connection to the same file) switches the current ledger: this window's
// pages still show the first ledger, and so does its import, which books there.
TEST_F(ImportDialogTest, BooksIntoTheLedgerThisWindowShowsAfterAnotherSwitched) {
  // This window shows its ledger, as every page does from the start.
  ASSERT_EQ(state->get(currentLedgerProvider)->value()->id, ledger);
  // Another process's writes reach this window through the file alone, not its change feed.
  sqlite3* otherWindow = nullptr;
  // A second, raw connection to the same file acts as another window. It adds a ledger and makes
  // it current in app_settings.
  ASSERT_EQ(sqlite3_open((dir / "ledger.sqlite").c_str(), &otherWindow), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(otherWindow,
                         "INSERT INTO ledgers(name, base_currency) VALUES('旅行', 'USD');"
                         "INSERT OR REPLACE INTO app_settings(key, value) "
                         "VALUES('current_ledger_id', CAST(last_insert_rowid() AS TEXT));",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(otherWindow);
  const int64_t travel = *testing::stateDb(*state).queryInt("SELECT max(id) FROM ledgers");
  // Lets any change notice arrive before checking that the file's current ledger moved while this
  // window's provider did not.
  QApplication::processEvents();
  ASSERT_EQ(LedgerRepository(testing::stateDb(*state)).current().id, travel);  // the file's setting moved
  ASSERT_EQ(state->get(currentLedgerProvider)->value()->id, ledger);    // this window did not

  auto dlg = openLoaded(writeFile("generic.csv", kGenericCsv));
  ASSERT_TRUE(dlg->preview());
  EXPECT_TRUE(clickImport(*dlg));
  // All rows land in the ledger this window shows and none in the newly current one.
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT count(*) FROM transactions WHERE ledger_id = ?", ledger), 2);
  EXPECT_EQ(testing::stateDb(*state).queryInt("SELECT count(*) FROM transactions WHERE ledger_id = ?", travel), 0);
  // Booked in the shown ledger's currency with its categories.
  EXPECT_EQ(testing::stateDb(*state).queryInt(
                "SELECT count(*) FROM transactions t JOIN categories c ON c.id = t.category_id "
                "WHERE t.currency = 'CNY' AND c.ledger_id = ?",
                ledger),
            2);
}

// The ledger the dialog was opened for is deleted by another window meanwhile: the booking is
// refused in words, nothing is booked anywhere and the dialog stays open.
TEST_F(ImportDialogTest, ALedgerDeletedMeanwhileIsRefusedInWords) {
  auto dlg = openLoaded(writeFile("generic.csv", kGenericCsv));
  ASSERT_TRUE(dlg->preview());
  // After the preview has loaded, another connection creates and switches to a new ledger, then
  // removes the dialog's ledger.
  auto otherWindow = AppDatabase::open((dir / "ledger.sqlite").string());
  LedgerRepository elsewhere(*otherWindow);
  elsewhere.switchTo(elsewhere.create("旅行", "CNY"));
  elsewhere.remove(ledger);

  QSignalSpy accepted(dlg.get(), &QDialog::accepted);
  EXPECT_FALSE(clickImport(*dlg));
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_EQ(visibleToastText(dlg.get()).value_or(""),
            QStringLiteral("账本已不存在（id=%1），未导入任何流水").arg(ledger));
  // The refusal names the missing ledger's id, and no transaction exists in any ledger.
  EXPECT_EQ(txCount(), 0);
}

// A bill past what one transaction may carry shows the error where its amount would stand and
// cannot be ticked; a ticked total past int64 keeps the import off until it fits again.
TEST_F(ImportDialogTest, AnUnbookableBillOrAnUnsummableTotalBlocksBooking) {
  auto dlg = openLoaded(writeFile("huge.csv",
                                  "日期,类型,金额,对方,分类,备注\n"
                                  "2024-03-05 09:07,支出,100000000000000000.00,巨款,,\n"
                                  "2024-03-06 12:30,支出,5.00,美团外卖,餐饮,午饭\n"));
  ASSERT_TRUE(dlg->preview());
  const QModelIndex huge = dlg->rowsModel()->index(0);
  // The 10^17 amount exceeds the per-transaction cap of 10,000,000,000,000.00, so the error stands
  // in the amount column.
  EXPECT_EQ(huge.data(ImportRowsModel::AmountTextRole).toString(), QStringLiteral("金额超出范围"));
  const QString subtitle = huge.data(ImportRowsModel::SubtitleRole).toString();
  EXPECT_TRUE(subtitle.startsWith(QStringLiteral("2024-03-05 09:07 · "))) << subtitle.toStdString();
  EXPECT_TRUE(subtitle.endsWith(QStringLiteral(" · 金额超出范围（单笔最多 10,000,000,000,000.00）"))) << subtitle.toStdString();
  // The int64 maximum formatted as money begins 92,233,720. The summary must count the
  // out-of-range row instead of showing a clipped sum.
  EXPECT_FALSE(dlg->summaryLabel()->text().contains(QStringLiteral("92,233,720")));
  EXPECT_TRUE(dlg->summaryLabel()->text().contains(QStringLiteral("1 笔金额超出范围，不能导入")));
  EXPECT_EQ(huge.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  clickRow(*dlg, 0);
  // Clicking the out-of-range row does not tick it.
  EXPECT_EQ(huge.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // Only the 5.00 row is counted and totalled.
  EXPECT_EQ(dlg->importButton()->text(), QStringLiteral("导入 1 笔"));
  EXPECT_EQ(dlg->totalLabel()->text(), QStringLiteral("勾选合计：5.00"));
  dlg.reset();

  std::string many = "日期,类型,金额,对方,分类,备注\n";
  // Each of the 9300 rows sits at the cap, 10^15 minor units, with its own counterparty and time.
  // Their sum of 9.3 × 10^18 exceeds the int64 maximum of about 9.22 × 10^18.
  for (int i = 0; i < 9300; ++i)
    many += "2024-12-" + std::to_string(1 + i % 28) + " " + std::to_string(i % 24) + ":" + std::to_string(i / 24 % 60) +
            ",支出,10000000000000.00,商户" + std::to_string(i) + ",,\n";
  dlg = openLoaded(writeFile("many.csv", many));
  ASSERT_TRUE(dlg->preview());
  EXPECT_EQ(dlg->totalLabel()->text(), QStringLiteral("勾选合计：金额超出范围"));
  EXPECT_EQ(dlg->importButton()->text(), QStringLiteral("导入 9300 笔"));
  // The count still reads 9300, but import is off while the total cannot be summed.
  EXPECT_FALSE(dlg->importButton()->isEnabled());
  // Unticking enough rows brings the total back within range, and the import back on.
  for (int row = 0; row < 100; ++row) dlg->rowsModel()->toggle(row);
  EXPECT_EQ(dlg->totalLabel()->text(), QStringLiteral("勾选合计：92,000,000,000,000,000.00"));
  EXPECT_TRUE(dlg->importButton()->isEnabled());
  EXPECT_EQ(txCount(), 0);
}

TEST_F(ImportDialogTest, SettingsRouteOffersTheImportInItsDataTab) {
  // Builds the page the window's routes give for /settings and finds the import button in its data
  // tab by object name.
  std::unique_ptr<QWidget> page(pageFor(windowPages(), QStringLiteral("/settings"), QStringLiteral("设置"), *state));
  auto* settings = qobject_cast<SettingsPage*>(page.get());
  ASSERT_NE(settings, nullptr);
  QWidget* data = settings->tab(QStringLiteral("数据"));
  ASSERT_NE(data, nullptr);
  auto* button = data->findChild<QPushButton*>(QStringLiteral("importBillsButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("导入支付宝 / 微信账单…"));
}

}  // namespace
}  // namespace vellumar

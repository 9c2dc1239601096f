// The snapshot tab on a real ledger: generating, option changes, the four actions and the stored
// rows behind them.
#include "features/snapshot/ui/snapshot_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBrowser>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "core/error_text.h"
#include "features/account/data/account_repository.h"
#include "features/ai_advisor/data/advice_repository.h"
#include "features/snapshot/providers/snapshot_providers.h"
#include "shared/widgets/feedback.h"
#include "shared/widgets/form_text_field.h"
#include "shared/widgets/segmented_buttons.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "support/window_state.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

using testing::onModal;

class SnapshotTabTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override {
    tab.reset();
    if (state) state->background().waitForIdle();
    QApplication::processEvents();
    state.reset();
  }
  void open() {
    state = AppState::open((dir / "ledger.sqlite").string(), false);
    ledger = state->get(currentLedgerProvider)->value()->id;
    tab = std::make_unique<SnapshotTab>(*state, actions);
    tab->resize(1200, 800);
    tab->show();
  }
  void generate() {
    tab->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->showsPreview() && tab->generateButton()->isEnabled(); }, 10000));
  }
  int64_t snapshotRows() { return *testing::stateDb(*state).queryInt("SELECT count(*) FROM snapshots"); }

  testing::TempDir dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<SnapshotTab> tab;
  SnapshotTabActions actions;
  int64_t ledger = 0;
};

TEST_F(SnapshotTabTest, GeneratingShowsTheDocumentItsSizeAndRegenerate) {
  EXPECT_FALSE(tab->showsPreview());
  EXPECT_EQ(tab->generateButton()->text(), QStringLiteral("生成预览"));
  generate();
  EXPECT_TRUE(tab->previewText().startsWith(QStringLiteral("# ")));
  const qsizetype units = tab->previewText().size();
  const qint64 tokens = (units * 2 + 1) / 3;  // units / 1.5, halves away from zero
  EXPECT_EQ(tab->sizeText(), QString::number(units) + QStringLiteral(" 字，约 ") + QString::number(tokens) +
                                 QStringLiteral(" tokens"));
  EXPECT_EQ(tab->generateButton()->text(), QStringLiteral("重新生成"));
  EXPECT_EQ(snapshotRows(), 0);  // nothing is stored before an action needs it

  // The formatted view draws the snapshot's tables (an account gives it some) as one grid with
  // room in the cells.
  AccountRepository(testing::stateDb(*state)).add(ledger, testing::accountDraft("招行", AccountKind::cash, 100));
  state->flushChanges();
  generate();
  ASSERT_TRUE(tab->previewText().contains(QStringLiteral("| ")));
  int tables = 0;
  for (auto* view : tab->findChildren<QTextBrowser*>())
    for (QTextFrame* frame : view->document()->rootFrame()->childFrames())
      if (auto* table = qobject_cast<QTextTable*>(frame)) {
        ++tables;
        EXPECT_TRUE(table->format().borderCollapse());
        EXPECT_GE(table->format().cellPadding(), 4);
      }
  EXPECT_GT(tables, 0);
}

// Every option, the question's first keystroke included, clears the preview and the stored row.
TEST_F(SnapshotTabTest, EveryOptionChangeClearsThePreviewAndItsRow) {
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"template", [&] { tab->templatePicker()->activated(3); }},
      {"question", [&] { testing::typeKeys(tab->questionField(), QStringLiteral("x")); }},
      {"range", [&] { tab->rangeControl()->button(0)->click(); }},
      {"mask", [&] { tab->maskButton(0)->click(); }},
      {"include last", [&] { tab->includeLastSwitch()->click(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    generate();
    tab->copy();
    state->settleWrites();  // stored on a worker
    const int64_t rows = snapshotRows();
    change();
    EXPECT_FALSE(tab->showsPreview());
    EXPECT_EQ(tab->generateButton()->text(), QStringLiteral("生成预览"));
    generate();
    tab->copy();
    state->settleWrites();
    EXPECT_EQ(snapshotRows(), rows + 1);  // a new text is a new row
  }
}

TEST_F(SnapshotTabTest, ATemplateClearsTheQuestionAndItsHintFollows) {
  testing::typeKeys(tab->questionField(), QStringLiteral("要不要还房贷"));
  const int custom = tab->templatePicker()->findData(QStringLiteral("custom"));
  ASSERT_GE(custom, 0);
  tab->templatePicker()->activated(custom);
  EXPECT_EQ(tab->questionField()->toPlainText(), QString());
  EXPECT_EQ(tab->questionField()->placeholderText(), QStringLiteral("写下你的问题"));
  generate();
  EXPECT_TRUE(tab->previewText().contains(QStringLiteral("（未填写问题，请先给出综合体检）")));
}

TEST_F(SnapshotTabTest, TheQuestionBoxShowsAtLeastThreeLinesAndItsWholeHint) {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  QPlainTextEdit* q = tab->questionField();
  const int line = q->fontMetrics().lineSpacing();
  EXPECT_GE(q->viewport()->height(), 3 * line);  // three lines, not two and a cut third
  // The hint is never cut mid-line: the box is as high as the hint needs (up to eight lines).
  const QRect hint = q->fontMetrics().boundingRect(QRect(0, 0, q->viewport()->width() - 8, 100000), Qt::TextWordWrap,
                                                   q->placeholderText());
  EXPECT_GE(q->viewport()->height(), std::min(hint.height(), 8 * line));
}

TEST_F(SnapshotTabTest, CopyTwiceStoresOneRow) {
  generate();
  tab->copy();
  tab->copy();
  state->settleWrites();  // stored on a worker, once
  EXPECT_EQ(snapshotRows(), 1);
  EXPECT_EQ(QApplication::clipboard()->text(), tab->previewText());
  EXPECT_EQ(visibleToastText(tab.get()),
            QStringLiteral("已复制。可粘贴到任意网页版 AI，拿到回复后点「粘贴 AI 回复」存档"));
}

TEST_F(SnapshotTabTest, SaveAsCancelledStoresNothingAndConfirmedWritesTheText) {
  generate();
  QString suggested;
  tab->chooseSavePath = [&](QWidget*, const QString& name) {
    suggested = name;
    return QString();
  };
  tab->saveAs();
  state->settleWrites();
  EXPECT_TRUE(suggested.startsWith(QStringLiteral("财务快照-")) && suggested.endsWith(QStringLiteral(".md")));
  EXPECT_EQ(snapshotRows(), 0);

  const std::string path = (dir / "快照.md").string();
  {
    std::ofstream old(path);
    old << "an older file that is replaced";
  }
  tab->chooseSavePath = [&](QWidget*, const QString&) { return QString::fromStdString(path); };
  tab->saveAs();
  state->settleWrites();  // stored on a worker, then written to the file
  EXPECT_EQ(snapshotRows(), 1);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), tab->previewText().toStdString());
  EXPECT_EQ(visibleToastText(tab.get()), QStringLiteral("已保存到 ") + QString::fromStdString(path));
}

TEST_F(SnapshotTabTest, TheChosenMaskIsStoredAndPreselectedNextTime) {
  tab->maskButton(2)->click();
  EXPECT_EQ(snapshotController(*state).draft().options.mask, MaskLevel::l2);  // at once
  state->settleWrites();  // stored on a worker
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("default_mask_level"), "l2");
  tab.reset();
  state.reset();
  open();  // the next start of the program
  state->settleReads();  // the stored level is read on a worker
  EXPECT_TRUE(tab->maskButton(2)->isChecked());
  EXPECT_EQ(snapshotController(*state).draft().options.mask, MaskLevel::l2);
}

TEST_F(SnapshotTabTest, APastedReplyBecomesAManualSessionWithItsActionItems) {
  std::optional<int64_t> opened;
  actions.openSession = [&](int64_t id) { opened = id; };
  tab.reset();
  tab = std::make_unique<SnapshotTab>(*state, actions);
  tab->show();
  generate();
  bool stayedOpen = false, keptAfterRefusal = false;
  onModal([&](QWidget* dlg) {
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("粘贴 AI 回复"));
    auto* source = dlg->findChild<FormTextField*>(QStringLiteral("sourceField"));
    EXPECT_EQ(source->text(), QStringLiteral("网页版 AI"));
    auto* reply = dlg->findChild<QPlainTextEdit*>(QStringLiteral("replyField"));
    auto* archive = dlg->findChild<QPushButton*>(QStringLiteral("archiveButton"));
    reply->setPlainText(QStringLiteral("   \n  "));
    archive->click();
    stayedOpen = dlg->isVisible();
    // A reply that cannot be stored stays in the dialog, with the reason over it.
    const QString pasted = QStringLiteral("先还信用卡。\n- [ ] 还清信用卡\n- [x] 建应急金\n");
    testing::stateDb(*state).exec(
        "CREATE TRIGGER refuse_sessions BEFORE INSERT ON advice_sessions BEGIN SELECT RAISE(ABORT, '拒绝写入'); END");
    reply->setPlainText(pasted);
    archive->click();
    state->settleWrites();
    keptAfterRefusal = dlg->isVisible() && reply->toPlainText() == pasted && archive->isEnabled() &&
                       !visibleToastText(dlg).value_or(QString()).isEmpty();
    testing::stateDb(*state).exec("DROP TRIGGER refuse_sessions");
    archive->click();
  });
  tab->pasteReply();
  state->settleWrites();
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(keptAfterRefusal);
  ASSERT_TRUE(opened);
  AdviceRepository archive(testing::stateDb(*state));
  const auto session = archive.session(*opened);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->providerName, "手动粘贴");
  EXPECT_EQ(session->model, "网页版 AI");
  EXPECT_EQ(session->snapshotId, snapshotController(*state).draft().snapshotId);
  const auto items = archive.actions(*opened);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].content, "还清信用卡");
  EXPECT_EQ(snapshotRows(), 1);
}

TEST_F(SnapshotTabTest, AFailedGenerationEndsBusyKeepsThePreviewAndSaysWhy) {
  generate();
  const QString before = tab->previewText();
  testing::stateDb(*state).exec(
      "INSERT OR REPLACE INTO preference_profiles (id, answers_json, updated_at) VALUES (1, 'not json', 0)");
  tab->generateButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->generateButton()->isEnabled(); }, 10000));
  EXPECT_EQ(tab->previewText(), before);
  const auto toast = visibleToastText(tab.get());
  ASSERT_TRUE(toast);
  EXPECT_TRUE(toast->startsWith(QStringLiteral("生成失败："))) << toast->toStdString();
}

TEST_F(SnapshotTabTest, SendingStoresTheTextOnceAndHandsItsIdOn) {
  std::vector<int64_t> sent;
  actions.send = [&](QWidget*, int64_t id) { sent.push_back(id); };
  tab.reset();
  tab = std::make_unique<SnapshotTab>(*state, actions);
  tab->show();
  generate();
  tab->send();
  tab->copy();
  tab->send();
  // The row is stored by a worker: the id is handed on once it is.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 2u; }, 10000));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(snapshotRows(), 1);
}

// 发送给 AI with a new preview while another program holds the ledger's write lock: the click runs
// no SQL on the window's thread and returns at once, the window keeps answering, and when the lock
// outlasts the wait the toast says so in words; once the lock is let go the next click sends.
TEST_F(SnapshotTabTest, SendingWhileAnotherProgramHoldsTheWriteLockNeverHoldsTheWindow) {
  std::vector<int64_t> sent;
  actions.send = [&](QWidget*, int64_t id) { sent.push_back(id); };
  tab.reset();
  tab = std::make_unique<SnapshotTab>(*state, actions);
  tab->show();
  generate();

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "ledger.sqlite").string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  int windowStatements = 0;
  sqlite3_trace_v2(
      testing::stateDb(*state).handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* count, void*, void*) {
        ++*static_cast<int*>(count);
        return 0;
      },
      &windowStatements);
  auto* button = tab->findChild<QPushButton*>(QStringLiteral("sendButton"));
  ASSERT_NE(button, nullptr);
  QElapsedTimer clock;
  clock.start();
  button->click();
  const qint64 clickMs = clock.elapsed();
  sqlite3_trace_v2(testing::stateDb(*state).handle(), 0, nullptr, nullptr);
  EXPECT_EQ(windowStatements, 0) << "no SQL on the window's thread";
  EXPECT_LT(clickMs, 1000) << "the click does not wait for the lock";

  // The window answers meanwhile: a timer of 50 ms fires on time, many times over.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  const auto toast = [&] { return visibleToastText(tab.get()).value_or(QString()); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return toast().contains(QString::fromUtf8(kLedgerBusyText.data())); }, 20000))
      << toast().toStdString();
  ticker.stop();
  EXPECT_GE(ticks, int(clock.elapsed() / 50) / 2) << "the window kept answering while the lock was held";
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(snapshotRows(), 0);

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 1u; }, 10000));
  EXPECT_EQ(snapshotRows(), 1);
}

}  // namespace
}  // namespace vellumar

// The data and agent tabs over a real ledger file: backups, restore staging, the CSV export, the
// agent clients' configuration files and the set-up prompt.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/utils/clock.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/domain/agent_setup_prompt.h"
#include "features/settings/ui/agent_tab.h"
#include "features/settings/ui/data_tab.h"
#include "platform/paths.h"
#include "settings_ui_fixture.h"
#include "support/recording_launcher.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

namespace fs = std::filesystem;
using testing::buttonNamed;
using testing::onModal;

// Creates any missing parent folders, then writes the bytes in binary mode so no line ends are
// translated.
void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class DataTabTest : public testing::SettingsUiTest {
 protected:
  void SetUp() override {
    SettingsUiTest::SetUp();
    // Each test has its own application-support folder (automatic backups go there).
    support = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", (dir / "support").string().c_str());
  }
  // Polls the background worker every 10 ms for at most 500 rounds, about five seconds, then
  // settles pending UI work. This makes the results of worker tasks visible to the checks that
  // follow.
  void waitIdle() {
    for (int i = 0; i < 500 && state->background().running(); ++i) QTest::qWait(10);
    settle();
  }
  // The automatic backup folder, which lies under the per-test data home set in SetUp.
  fs::path autoDir() { return BackupRepository::defaultAutoDir(); }
  // Gives one "title | subtitle" string per listed row, where the subtitle is the size text.
  QStringList autoRows(DataTab* tab) {
    QStringList out;
    for (SettingsRow* r : rows(tab->autoBackupList(), "autoBackupRow"))
      out << title(r) + QStringLiteral(" | ") + r->subtitleLabel()->text();
    return out;
  }
  std::unique_ptr<testing::ScopedEnv> support;
};

TEST_F(DataTabTest, BackupToAChosenFolderToastsThePath) {
  auto* tab = show(new DataTab(*state));
  // A non-ASCII folder name with an apostrophe checks that the path passes through the chooser and
  // the toast unchanged.
  const fs::path target = dir / "盘" / "it's here";
  tab->choosers.backupFolder = [&](QWidget*) { return QString::fromStdString(target.string()); };
  buttonNamed(tab, "backupToButton")->click();
  waitIdle();
  // The chosen folder did not exist beforehand. The backup creates it and puts exactly one
  // ledger-backup-* file in it.
  ASSERT_TRUE(fs::exists(target));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(target)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("ledger-backup-", 0), 0u);
  EXPECT_EQ(toast(), QStringLiteral("已备份到 ") + QString::fromStdString(files[0].string()));
  // Not an automatic backup: the list stays empty and has no heading.
  EXPECT_TRUE(autoRows(tab).isEmpty());
  EXPECT_FALSE(tab->findChild<QLabel*>("autoBackupHeading"));
}

TEST_F(DataTabTest, FailuresOfBackupAndExportAreToasted) {
  auto* tab = show(new DataTab(*state));
  // A plain file where a folder is expected makes the backup fail.
  writeBytes(dir / "a-file", "x");
  tab->choosers.backupFolder = [&](QWidget*) { return QString::fromStdString((dir / "a-file").string()); };
  tab->backupToFolder();
  waitIdle();
  EXPECT_TRUE(toast().startsWith(QStringLiteral("备份失败："))) << qPrintable(toast());

  // The parent folder does not exist, so the export fails.
  tab->choosers.exportFile = [&](QWidget*, const QString&) {
    return QString::fromStdString((dir / "no-such-folder" / "x.csv").string());
  };
  tab->exportCsv();
  waitIdle();
  EXPECT_TRUE(toast().startsWith(QStringLiteral("导出失败："))) << qPrintable(toast());
  // Cancelled choosers do nothing.
  showToast(window.get(), QString());
  // An empty string from a chooser means the user cancelled.
  tab->choosers.backupFolder = [](QWidget*) { return QString(); };
  tab->choosers.exportFile = [](QWidget*, const QString&) { return QString(); };
  tab->backupToFolder();
  tab->exportCsv();
  waitIdle();
  EXPECT_TRUE(toast().isEmpty());
}

TEST_F(DataTabTest, ExportSuggestsTheLedgersNameAndDateAndCountsTheRows) {
  testing::ScopedTz tz("Asia/Shanghai");
  // The fixed zone and clock make the suggested name's date 2026-03-01.
  clock::ScopedFixedClock at(DateTime::local(2026, 3, 1, 9, 30));
  auto* tab = show(new DataTab(*state));
  QString suggested;
  const fs::path out = dir / "out.csv";
  tab->choosers.exportFile = [&](QWidget*, const QString& name) {
    suggested = name;
    return QString::fromStdString(out.string());
  };
  tab->exportCsv();
  waitIdle();
  EXPECT_EQ(suggested, QStringLiteral("日常-流水-2026-03-01.csv"));
  // The ledger has no transactions, so the count is 0 and the file holds only the mark and header.
  EXPECT_EQ(toast(), QStringLiteral("已导出 0 笔流水"));
  EXPECT_EQ(testing::readFile(out), "\xEF\xBB\xBF日期,类型,金额,币种,分类,账户,转入账户,交易对象,备注\r\n");
}

TEST_F(DataTabTest, AutomaticBackupsListedNewestFirstWithSizesInKilobytes) {
  auto* tab = show(new DataTab(*state));
  EXPECT_TRUE(autoRows(tab).isEmpty());
  EXPECT_FALSE(tab->findChild<QLabel*>("autoBackupHeading"));
  // Only ledger-auto-* files are listed; the ledger-backup-* file in the same folder is left out.
  writeBytes(autoDir() / "ledger-auto-20260101-000000.sqlite", std::string(1536, 'a'));
  writeBytes(autoDir() / "ledger-auto-20260201-000000.sqlite", std::string(100, 'a'));
  writeBytes(autoDir() / "ledger-backup-20260301-000000.sqlite", std::string(100, 'a'));
  tab->reloadBackups();
  settle();
  ASSERT_TRUE(tab->findChild<QLabel*>("autoBackupHeading"));
  EXPECT_EQ(tab->findChild<QLabel*>("autoBackupHeading")->text(), QStringLiteral("最近的自动备份"));
  // Sizes round to the nearest kilobyte: 1536 bytes is 1.5 KB and shows 2, while 100 bytes shows
  // 0.
  EXPECT_EQ(autoRows(tab), (QStringList{QStringLiteral("ledger-auto-20260201-000000.sqlite | 0 KB"),
                                        QStringLiteral("ledger-auto-20260101-000000.sqlite | 2 KB")}));
  EXPECT_EQ(tab->findChild<QLabel*>("autoBackupDir")->text(),
            QStringLiteral("位置：") + QString::fromStdString(autoDir().string()));
  // A listed backup deleted meanwhile has no size.
  EXPECT_EQ(autoBackupSizeText((autoDir() / "gone.sqlite").string()), QStringLiteral("—"));
  EXPECT_EQ(autoBackupSizeText((autoDir() / "ledger-auto-20260101-000000.sqlite").string()), QStringLiteral("2 KB"));
}

TEST_F(DataTabTest, TheAutoBackupSwitchShowsWhatWasStored) {
  auto* tab = show(new DataTab(*state));
  settle();
  // The switch starts on when nothing has been stored, and a click stores "off".
  EXPECT_TRUE(tab->autoBackupSwitch()->isChecked());
  tab->autoBackupSwitch()->click();
  settle();
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("auto_backup"), std::optional<std::string>("off"));
  EXPECT_FALSE(tab->autoBackupSwitch()->isChecked());
}

TEST_F(DataTabTest, RestoreStagesTheFileAfterTheConfirmationAndAsksForARestart) {
  SettingsRepository settings(testing::stateDb(*state));
  // A real backup made through the repository, so the restore works on a valid database file.
  const std::string backup = BackupRepository(testing::stateDb(*state), settings).backupTo((dir / "bk").string());
  auto* tab = show(new DataTab(*state));
  tab->choosers.restoreFile = [&](QWidget*) { return QString::fromStdString(backup); };
  // The handlers are queued in order: the first answers the confirmation and the second answers
  // the restart notice.
  onModal([&](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("从备份恢复"));
    EXPECT_EQ(w->findChild<QLabel*>("confirmMessage")->text(),
              QStringLiteral("将用「") + QString::fromStdString(fs::path(backup).filename().string()) +
                  QStringLiteral("」替换当前全部数据（所有账本），下次启动软件时生效。\n当前数据库不会删除，会改名保留在数据目录。"));
    auto* confirm = buttonNamed(w, "confirmButton");
    EXPECT_EQ(confirm->text(), QStringLiteral("确认恢复"));
    EXPECT_EQ(confirm->property("variant").toString(), QStringLiteral("danger"));
    confirm->click();
  });
  bool restartShown = false;
  onModal(
      [&](QWidget* w) {
        restartShown = true;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("请重启软件"));
        EXPECT_EQ(w->findChild<QLabel*>("restartText")->text(),
                  QStringLiteral("备份已就绪。退出并重新打开软件后，数据会恢复到备份时的状态。"));
        EXPECT_EQ(buttonNamed(w, "confirmButton")->text(), QStringLiteral("知道了"));
        buttonNamed(w, "confirmButton")->click();
      },
      100);
  buttonNamed(tab, "restoreButton")->click();
  // Staged on a worker: the backup buttons are held and the tab says what it is doing.
  EXPECT_FALSE(buttonNamed(tab, "restoreButton")->isEnabled());
  EXPECT_FALSE(buttonNamed(tab, "backupToButton")->isEnabled());
  // isVisibleTo checks visibility relative to the tab, whatever the state of the top window.
  EXPECT_TRUE(tab->progressLabel()->isVisibleTo(tab));
  EXPECT_EQ(tab->progressLabel()->text(), QStringLiteral("正在暂存备份「") +
                                              QString::fromStdString(fs::path(backup).filename().string()) +
                                              QStringLiteral("」…"));
  // Staging finishes during settle. After that the restart notice has been shown and the controls
  // are back.
  settle();
  EXPECT_TRUE(restartShown);
  EXPECT_TRUE(buttonNamed(tab, "restoreButton")->isEnabled());
  EXPECT_FALSE(tab->progressLabel()->isVisibleTo(tab));
  // The staged copy sits beside the ledger file with a .restore suffix; the live database is not
  // replaced at this point.
  const fs::path staged = dir / "ledger.sqlite.restore";
  ASSERT_TRUE(fs::exists(staged));
  // A complete database, written by SQLite from the validated file.
  EXPECT_EQ(testing::readFile(staged).rfind("SQLite format 3", 0), 0u);
}

TEST_F(DataTabTest, ARefusedOrUncopiableFileIsToastedWithoutTheRestartDialog) {
  auto* tab = show(new DataTab(*state));
  writeBytes(dir / "notes.sqlite", "just text, not a database");
  struct Case {
    fs::path file;
    QString toastStart;
  };
  // A missing file and a file that is not a database are both refused before anything is staged.
  // No dialog stays open and no staged file appears.
  for (const Case& c : {Case{dir / "missing.sqlite", QStringLiteral("文件不存在")},
                        Case{dir / "notes.sqlite", QStringLiteral("无法读取：")}}) {
    onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
    tab->restoreFrom(QString::fromStdString(c.file.string()));
    settle();
    EXPECT_TRUE(toast().startsWith(c.toastStart)) << qPrintable(toast());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(fs::exists(dir / "ledger.sqlite.restore"));
  }
  // A valid backup whose copy fails.
  SettingsRepository settings(testing::stateDb(*state));
  const std::string backup = BackupRepository(testing::stateDb(*state), settings).backupTo((dir / "bk").string());
  // A folder in the way at the staging path makes the copy fail after the backup itself has been
  // accepted.
  fs::create_directories(dir / "ledger.sqlite.restore" / "in-the-way");
  onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
  tab->restoreFrom(QString::fromStdString(backup));
  settle();
  EXPECT_TRUE(toast().startsWith(QStringLiteral("恢复失败："))) << qPrintable(toast());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Cancelling stages nothing and says nothing.
  fs::remove_all(dir / "ledger.sqlite.restore");
  showToast(window.get(), QString());
  onModal([](QWidget* w) { buttonNamed(w, "cancelButton")->click(); });
  tab->restoreFrom(QString::fromStdString(backup));
  settle();
  EXPECT_FALSE(fs::exists(dir / "ledger.sqlite.restore"));
  EXPECT_TRUE(toast().isEmpty());
}

TEST_F(DataTabTest, HideNamesFollowsPrivacyMode) {
  auto* tab = show(new DataTab(*state));
  // While privacy mode is off, the hide-names switch is disabled.
  EXPECT_FALSE(tab->privacySwitch()->isChecked());
  EXPECT_FALSE(tab->hideNamesSwitch()->isEnabled());
  setPrivacyHideNames(*state, true);
  settle();
  EXPECT_TRUE(tab->hideNamesSwitch()->isChecked());  // greyed out, still showing the stored value
  EXPECT_FALSE(tab->hideNamesSwitch()->isEnabled());
  // Turning privacy mode on enables the switch, and a click then stores false.
  tab->privacySwitch()->click();
  settle();
  EXPECT_TRUE(state->get(privacyModeProvider)->valueOr(false));
  EXPECT_TRUE(tab->hideNamesSwitch()->isEnabled());
  tab->hideNamesSwitch()->click();
  settle();
  EXPECT_FALSE(state->get(privacyHideNamesProvider)->valueOr(true));
}

// A launcher whose programs cannot start.
class BrokenLauncher : public platform::ProcessLauncher {
 public:
  // run reports no result and start throws, so reveal failures can be driven through both calls.
  std::optional<int> run(const std::vector<std::string>&) override { return std::nullopt; }
  void start(const std::vector<std::string>&, std::function<void()>) override {
    throw std::runtime_error("xdg-open: not installed");
  }
};

class AgentTabTest : public testing::SettingsUiTest {
 protected:
  // Opens the tab with an injected environment and launcher, so HOME points into the test folder
  // and no real program is started.
  AgentTab* open(Environment env) {
    auto* tab = show(new AgentTab(*state));
    tab->environment = [env] { return env; };
    tab->launcher = [this]() -> platform::ProcessLauncher& { return launcher; };
    return tab;
  }
  fs::path home() const { return dir / "home"; }
  fs::path cursorFile() const { return home() / ".cursor" / "mcp.json"; }
  // Records runs and starts instead of launching programs.
  testing::RecordingLauncher launcher{std::nullopt};
};

TEST_F(AgentTabTest, CopiesThePromptWithThePathInFivePlacesAndNoTrailingLineFeed) {
  auto* tab = open({{"HOME", home().string()}});
  buttonNamed(tab, "copyPromptButton")->click();
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_EQ(copied, QString::fromStdString(agentSetupPrompt(tab->executablePath().toStdString())));
  // The prompt names the executable path five times and keeps no placeholder.
  EXPECT_EQ(copied.count(tab->executablePath()), 5);
  EXPECT_FALSE(copied.contains(QStringLiteral("<Vellumar路径>")));
  EXPECT_FALSE(copied.endsWith('\n'));
  EXPECT_TRUE(copied.startsWith(QStringLiteral("请帮我把")));
  EXPECT_EQ(toast(), QStringLiteral("已复制配置提示词，粘贴给你的 AI 工具即可"));
  buttonNamed(tab, "copyGenericButton")->click();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("\"--mcp\"")));
  EXPECT_EQ(toast(), QStringLiteral("已复制通用配置 JSON"));
  EXPECT_EQ(tab->findChild<QLabel*>("executablePath")->text(), tab->executablePath());
  // The program beside the data folder that holds the application library (programBeside has the
  // layouts); this test program links the code itself, so it is its own executable here.
  EXPECT_EQ(tab->executablePath(), QString::fromStdString(platform::programPath()));
}

TEST_F(AgentTabTest, ConfirmationShowsTheEntryAndCancellingWritesNothing) {
  auto* tab = open({{"HOME", home().string()}});
  onModal([&](QWidget* w) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("写入 Cursor 配置？"));
    const QString message = w->findChild<QLabel*>("confirmMessage")->text();
    EXPECT_TRUE(message.startsWith(QStringLiteral("目标文件：\n") + QString::fromStdString(cursorFile().string()) +
                                   QStringLiteral("\n\n将写入的条目：\n{")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("\n\n若目标文件已存在，先备份为 .bak-<时间戳> 再写入。")));
    EXPECT_EQ(buttonNamed(w, "confirmButton")->text(), QStringLiteral("写入"));
    // Writing is not styled as a dangerous action, unlike restore.
    EXPECT_NE(buttonNamed(w, "confirmButton")->property("variant").toString(), QStringLiteral("danger"));
    buttonNamed(w, "cancelButton")->click();
  });
  buttonNamed(tab, "writeCursorButton")->click();
  settle();
  // Cancelling does not even create the config folder.
  EXPECT_FALSE(fs::exists(home() / ".cursor"));
  EXPECT_TRUE(toast().isEmpty());

  onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
  buttonNamed(tab, "writeCursorButton")->click();
  settle();
  // Confirming creates both the folder and the file.
  ASSERT_TRUE(fs::exists(cursorFile()));
  EXPECT_EQ(toast(), QStringLiteral("已写入 ") + QString::fromStdString(cursorFile().string()) +
                         QStringLiteral("，原文件已备份；请重启 Cursor"));
}

TEST_F(AgentTabTest, AnInvalidFileIsLeftUntouched) {
  writeBytes(cursorFile(), "{ not json");
  auto* tab = open({{"HOME", home().string()}});
  onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
  tab->writeConfig(AgentClient::cursor);
  settle();
  // Invalid JSON is reported with its path, and the file is left byte for byte.
  EXPECT_EQ(toast(), QStringLiteral("配置文件不是合法 JSON，未修改，请手动处理：") + QString::fromStdString(cursorFile().string()));
  EXPECT_EQ(testing::readFile(cursorFile()), "{ not json");
  int entries = 0;
  // Counting the folder's entries checks that no .bak copy was made.
  for (const auto& e : fs::directory_iterator(cursorFile().parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);  // no backup
}

// A number beyond double's range reads as any other invalid file; a read-only file is left alone
// and the toast says so.
TEST_F(AgentTabTest, AnOutOfRangeNumberOrAReadOnlyFileIsLeftUntouched) {
  auto* tab = open({{"HOME", home().string()}});
  const QString path = QString::fromStdString(cursorFile().string());
  // 1e400 is beyond the range of double.
  writeBytes(cursorFile(), R"({"mcpServers": {}, "x": 1e400})");
  onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
  tab->writeConfig(AgentClient::cursor);
  settle();
  EXPECT_EQ(toast(), QStringLiteral("配置文件不是合法 JSON，未修改，请手动处理：") + path);
  EXPECT_EQ(testing::readFile(cursorFile()), R"({"mcpServers": {}, "x": 1e400})");

  writeBytes(cursorFile(), "{}");
  // Makes the file read-only for owner, group and others.
  fs::permissions(cursorFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
  tab->writeConfig(AgentClient::cursor);
  settle();
  EXPECT_EQ(toast(), QStringLiteral("配置文件是只读的，未修改：") + path);
  EXPECT_EQ(testing::readFile(cursorFile()), "{}");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(cursorFile().parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);  // no backup
}

// xdg-open started, then found no file manager: the user hears of it.
TEST_F(AgentTabTest, AFileManagerThatCannotBeStartedIsToasted) {
  auto* tab = open({{"HOME", home().string()}});
  launcher.answer(1);  // no file manager on the bus
  buttonNamed(tab, "revealLedgerButton")->click();
  // Exactly one program was started, and no toast shows until it reports a failure.
  ASSERT_EQ(launcher.starts.size(), 1u);
  EXPECT_TRUE(toast().isEmpty());
  // failStarted reports the started program's failure. The toast arrives later, so the loop waits
  // up to about a second for it.
  launcher.failStarted();
  for (int i = 0; i < 100 && toast().isEmpty(); ++i) QTest::qWait(10);
  EXPECT_EQ(toast(), QStringLiteral("无法打开：") + QString::fromStdString(testing::stateDb(*state).path()));
}

TEST_F(AgentTabTest, NoHomeFolderGivesAToastAndNoDialog) {
  // An empty HOME counts as no home folder, and the tab stops before asking for confirmation.
  auto* tab = open({{"HOME", ""}});
  tab->writeConfig(AgentClient::cursor);
  settle();
  EXPECT_EQ(toast(), QStringLiteral("找不到家目录（HOME / USERPROFILE 都为空）"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AgentTabTest, AFailedWriteIsToasted) {
  // A plain file in place of the config folder makes the write fail.
  writeBytes(home() / ".cursor", "a file where the folder should be");
  auto* tab = open({{"HOME", home().string()}});
  onModal([](QWidget* w) { buttonNamed(w, "confirmButton")->click(); });
  tab->writeConfig(AgentClient::cursor);
  settle();
  EXPECT_TRUE(toast().startsWith(QStringLiteral("写入失败："))) << qPrintable(toast());
}

TEST_F(AgentTabTest, RevealsTheLedgerFileAndToastsAFailure) {
  auto* tab = open({{"HOME", home().string()}});
  // On this platform the file manager is not Windows's 资源管理器.
  EXPECT_EQ(buttonNamed(tab, "revealLedgerButton")->text(), QStringLiteral("在文件管理器中打开账本文件"));
  buttonNamed(tab, "revealLedgerButton")->click();
  ASSERT_FALSE(launcher.runs.empty());
  bool named = false;
  // One of the run's arguments must include the ledger file's name.
  for (const auto& arg : launcher.runs[0]) named = named || arg.find("ledger.sqlite") != std::string::npos;
  EXPECT_TRUE(named);
  EXPECT_TRUE(toast().isEmpty());

  BrokenLauncher broken;
  tab->launcher = [&]() -> platform::ProcessLauncher& { return broken; };
  // With the broken launcher, the failure is toasted at once with no waiting.
  tab->revealLedgerFile();
  EXPECT_TRUE(toast().startsWith(QStringLiteral("打开失败："))) << qPrintable(toast());
}

}  // namespace
}  // namespace vellumar

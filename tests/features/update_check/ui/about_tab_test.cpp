// The about tab, the update card and the update dialogs against a local code host and mirror; the
// hand-over through a launcher that records what it would start.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/utils/sha256.h"
#include "features/settings/data/backup_repository.h"
#include "features/settings/ui/settings_kit.h"
#include "features/update_check/data/update_settings.h"
#include "features/update_check/ui/about_tab.h"
#include "features/update_check/ui/update_dialogs.h"
#include "support/local_http_server.h"
#include "support/recording_launcher.h"
#include "../../settings/ui/settings_ui_fixture.h"
#include "support/state_database.h"

namespace vellumar {
namespace {

namespace fs = std::filesystem;
using testing::buttonNamed;
using testing::onModal;

// Every asset download serves these 4096 bytes. release() advertises the same size and the
// "sha256:" hex digest of them, so a downloaded file matches what the test host promised.
const std::string kArchive(4096, 'z');

// Records each start and run, and how many automatic backups existed at that moment.
class OrderLauncher : public platform::ProcessLauncher {
 public:
  // Records the command and reports exit code 0, so every run the code under test asks for seems
  // to succeed.
  std::optional<int> run(const std::vector<std::string>& argv) override {
    record(argv);
    return 0;
  }
  void start(const std::vector<std::string>& argv, std::function<void()>) override { record(argv); }
  std::vector<std::vector<std::string>> calls;
  std::vector<std::size_t> backupsAtCall;

 private:
  // The mutex guards the two vectors in case calls arrive from more than one thread. The backup
  // count is taken at the moment of each call, so a test can prove the backup existed before
  // anything was started.
  void record(const std::vector<std::string>& argv) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(argv);
    std::size_t n = 0;
    std::error_code ec;
    // exists with an error_code does not throw, and a missing auto-backup folder counts as zero
    // backups.
    if (fs::exists(BackupRepository::defaultAutoDir(), ec))
      for (const auto& e : fs::directory_iterator(BackupRepository::defaultAutoDir())) n += e.is_regular_file();
    backupsAtCall.push_back(n);
  }
  std::mutex mutex_;
};

// A local HTTP server stands in for three places: the release API, the web pages and downloads,
// and the mirror. The update services are swapped so that every launch and install lands in
// OrderLauncher instead of the desktop.
class AboutTabTest : public testing::SettingsUiTest {
 protected:
  void SetUp() override {
    SettingsUiTest::SetUp();
    // Points the data folder and the downloads folder inside the test's own folder. The tests
    // below look for the archive in dir/downloads and for backups under
    // BackupRepository::defaultAutoDir().
    support = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", (dir / "support").string().c_str());
    downloads = std::make_unique<testing::ScopedEnv>("XDG_DOWNLOAD_DIR", (dir / "downloads").string().c_str());
    // The latest-release route counts its hits and answers with whatever release() last stored.
    // Until then it answers 404 with an empty body, which AFailedCheckSaysToTryLater relies on.
    http.server().Get("/repos/norrowen/vellumar/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
      ++releaseHits;
      // The server answers on its own threads while the test thread rewrites the status and the
      // body. Both sides therefore take the same mutex.
      std::lock_guard<std::mutex> lock(mutex);
      res.status = releaseStatus;
      res.set_content(releaseBody, "application/json");
    });
    http.server().Get("/m1/vellumar/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex);
      res.status = mirrorStatus;
      res.set_content(mirrorBody, "application/json");
    });
    // The regex matches any file name under the v1.0.6 tag only. An asset URL for another tag
    // finds no handler.
    http.server().Get(R"(/web/norrowen/vellumar/releases/download/v1\.0\.6/(.+))",
                      [this](const httplib::Request&, httplib::Response& res) {
                        ++downloadHits;
                        // Long enough for the progress dialog to be seen.
                        std::this_thread::sleep_for(std::chrono::milliseconds(150));
                        res.set_content(kArchive, "application/octet-stream");
                      });
    http.start();
    where.emplace(UpdateEndpoints{http.base(), http.url("/web"), http.url("/m1")});
    // The original services are copied here and put back in TearDown, so later tests do not
    // inherit the recording launcher.
    saved = updateUiServices();
    updateUiServices().launcher = [this]() -> platform::ProcessLauncher& { return launcher; };
    // The installer is built on the same recording launcher, so the hand-over shows up in
    // launcher.calls.
    updateUiServices().installer = [this]() -> std::unique_ptr<UpdateInstaller> {
      return std::make_unique<RevealInstaller>(launcher);
    };
    settle();
  }
  void TearDown() override {
    // Closes any modal left open by a failed expectation, trying at most 300 times 10 ms apart.
    // Without this, a stuck dialog could block teardown.
    for (int i = 0; i < 300 && QApplication::activeModalWidget(); ++i) {
      QApplication::activeModalWidget()->close();
      QTest::qWait(10);
    }
    SettingsUiTest::TearDown();
    updateUiServices() = saved;
    where.reset();
  }
  // Builds a minimal release reply. For example, release("v1.0.6", true) lists one asset,
  // Vellumar-v1.0.6-linux-x86_64.tar.gz, of size 4096 with its digest, and its URL falls under the
  // v1.0.6 download route. With withAsset false the assets array is empty, so only the pages can
  // be offered.
  void release(const std::string& tag, bool withAsset) {
    std::string body = R"({"tag_name":")" + tag + R"(","html_url":")" + http.url("/web") +
                       R"(/norrowen/vellumar/releases/tag/)" + tag + R"(","assets":[)";
    if (withAsset) {
      const std::string name = "Vellumar-" + tag + "-linux-x86_64.tar.gz";
      body += R"({"name":")" + name + R"(","size":)" + std::to_string(kArchive.size()) + R"(,"digest":"sha256:)" +
              sha256Hex(kArchive) + R"(","browser_download_url":")" + http.url("/web") +
              "/norrowen/vellumar/releases/download/" + tag + "/" + name + R"("})";
    }
    body += "]}";
    std::lock_guard<std::mutex> lock(mutex);
    releaseStatus = 200;
    releaseBody = body;
  }
  // Sets the mirror's version and switches the mirror from 404 to 200.
  void mirror(const std::string& version) {
    std::lock_guard<std::mutex> lock(mutex);
    mirrorStatus = 200;
    mirrorBody = R"({"version":")" + version + R"("})";
  }
  // Waits up to 1000 × 10 ms for background work to finish. The extra wait and the settle() then
  // let queued UI updates such as toasts and dialogs take effect.
  void waitIdle() {
    for (int i = 0; i < 1000 && state->background().running(); ++i) QTest::qWait(10);
    QTest::qWait(20);
    settle();
  }
  std::size_t autoBackups() {
    std::size_t n = 0;
    std::error_code ec;
    if (fs::exists(BackupRepository::defaultAutoDir(), ec))
      for (const auto& e : fs::directory_iterator(BackupRepository::defaultAutoDir())) n += e.is_regular_file();
    return n;
  }
  // Counts only buttons visible within the dialog, in child order. The expectations compare this
  // list including its order.
  static QStringList buttonTexts(QWidget* dialog) {
    QStringList out;
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->isVisibleTo(dialog)) out << b->text();
    return out;
  }

  testing::LocalHttpServer http;
  std::mutex mutex;
  // Both sources start at 404, so neither reports a version until release() or mirror() is called.
  int releaseStatus = 404, mirrorStatus = 404;
  std::string releaseBody, mirrorBody;
  // These counters are atomic because the handlers increment them on the server's threads.
  std::atomic<int> releaseHits{0}, downloadHits{0};
  OrderLauncher launcher;
  UpdateUiServices saved;
  std::optional<ScopedUpdateEndpoints> where;
  std::unique_ptr<testing::ScopedEnv> support, downloads;
};

TEST_F(AboutTabTest, ShowsNameVersionPromisesAndTheLedgerFile) {
  auto* tab = show(new AboutTab(*state));
  EXPECT_EQ(tab->findChild<QLabel*>("aboutTitle")->text(), QStringLiteral("Vellumar v1.0.5"));
  EXPECT_EQ(tab->findChild<QLabel*>("databasePath")->text(), QString::fromStdString((dir / "ledger.sqlite").string()));
  bool sha = false;
  for (QLabel* l : tab->findChildren<QLabel*>()) {
    // Any label mentioning a signature fails the test, because only the SHA-256 digest is checked.
    if (l->text().contains(QStringLiteral("与签名"))) ADD_FAILURE() << "no signature is checked";
    sha = sha || l->text() == QStringLiteral("当前版本 v1.0.5，只向 GitHub 与国内镜像请求版本号和安装包，安装前校验 SHA256，不发送任何数据");
  }
  EXPECT_TRUE(sha);
  EXPECT_EQ(tab->updateCard()->checkButton()->text(), QStringLiteral("检查更新"));
  EXPECT_FALSE(tab->updateCard()->autoSwitch()->isChecked());
  tab->updateCard()->autoSwitch()->click();
  settle();
  // Clicking the switch turns it on and stores "on" under update_auto_check.
  EXPECT_EQ(SettingsRepository(testing::stateDb(*state)).get("update_auto_check"), std::optional<std::string>("on"));
}

// The privacy card names every network access the program makes: the model services, the
// exchange-rate service (asked at start when a foreign-currency account's rates are stale, and by
// "立即更新"), and the update check with its downloads from the code host and the mirrors.
TEST_F(AboutTabTest, ThePrivacyCardNamesEveryNetworkAccess) {
  auto* tab = show(new AboutTab(*state));
  auto* card = tab->findChild<QWidget*>(QStringLiteral("privacyCard"));
  ASSERT_NE(card, nullptr);
  QStringList lines;
  for (QLabel* l : card->findChildren<QLabel*>())
    if (l->text().startsWith(QStringLiteral("· "))) lines << l->text();
  // Returns true only when a single line contains every word. Words spread across different lines
  // do not count.
  auto lineWith = [&](std::initializer_list<QString> words) {
    for (const QString& line : lines)
      if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return line.contains(w); })) return true;
    return false;
  };
  EXPECT_TRUE(lineWith({QStringLiteral("AI 服务"), QStringLiteral("发送")})) << lines.join('\n').toStdString();
  EXPECT_TRUE(lineWith({QStringLiteral("汇率服务"), QStringLiteral("open.er-api.com"), QStringLiteral("启动时"),
                        QStringLiteral("外币账户")}))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lineWith({QStringLiteral("检查更新"), QStringLiteral("GitHub"), QStringLiteral("国内镜像"),
                        QStringLiteral("下载")}))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lineWith({QStringLiteral("没有账号、服务器和统计上报")}));
}

TEST_F(AboutTabTest, TheSameOrAnOlderVersionIsTheLatest) {
  auto* tab = show(new AboutTab(*state));
  // These are an equal tag, an older tag and an equal tag with build metadata; none is newer than
  // 1.0.5. While each check runs, the button is disabled and shows a busy label.
  for (const char* tag : {"v1.0.5", "v1.0.4", "1.0.5+7"}) {
    release(tag, false);
    tab->updateCard()->checkNow();
    EXPECT_EQ(tab->updateCard()->checkButton()->text(), QStringLiteral("检查中…"));
    EXPECT_FALSE(tab->updateCard()->checkButton()->isEnabled());
    waitIdle();
    EXPECT_EQ(toast(), QStringLiteral("已是最新版本")) << tag;
    EXPECT_TRUE(tab->updateCard()->checkButton()->isEnabled());
  }
}

TEST_F(AboutTabTest, AFailedCheckSaysToTryLater) {
  auto* tab = show(new AboutTab(*state));
  // Neither the release route nor the mirror has been set, so both answer 404 and the check fails.
  tab->updateCard()->checkNow();
  waitIdle();
  EXPECT_EQ(toast(), QStringLiteral("检查更新失败，请稍后再试"));
}

TEST_F(AboutTabTest, AMirrorOnlyReleaseOffersThePagesButNoInstall) {
  // Only the mirror reports v1.0.7 while the release API still answers 404. The dialog therefore
  // has no asset to install, and the page button becomes the filled, main action.
  mirror("v1.0.7");
  auto* tab = show(new AboutTab(*state));
  bool shown = false;
  onModal([&](QWidget* w) {
    shown = true;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("发现新版本 v1.0.7（当前 v1.0.5）"));
    EXPECT_EQ(buttonTexts(w), (QStringList{QStringLiteral("稍后"), QStringLiteral("国内下载"), QStringLiteral("GitHub 下载页")}));
    EXPECT_EQ(buttonNamed(w, "releasePageButton")->property("variant").toString(), QStringLiteral("filled"));
    EXPECT_FALSE(buttonNamed(w, "installButton"));
    buttonNamed(w, "mirrorButton")->click();
  });
  tab->updateCard()->checkNow();
  // Waits until the dialog handler has run before waitIdle(), because the dialog appears only
  // after the background check returns.
  for (int i = 0; i < 500 && !shown; ++i) QTest::qWait(10);
  waitIdle();
  ASSERT_TRUE(shown);
  ASSERT_EQ(launcher.calls.size(), 1u);
  // The mirror button opens the mirror base plus "/vellumar/" through xdg-open.
  EXPECT_EQ(launcher.calls[0], (std::vector<std::string>{"xdg-open", http.url("/m1") + "/vellumar/"}));
}

TEST_F(AboutTabTest, LongReasonsAreCutAtTwoHundred) {
  const QString reason(250, QChar('x'));
  // A 250-character reason keeps its first 200 characters plus an ellipsis, while a short reason
  // passes unchanged.
  EXPECT_EQ(updateFailureReason(reason), QString(200, QChar('x')) + QStringLiteral("…"));
  EXPECT_EQ(updateFailureReason(QStringLiteral("short")), QStringLiteral("short"));
  UpdateInfo info{"v1.0.6", "https://example.org/r", "http://127.0.0.1/vellumar/", std::nullopt};
  onModal([&](QWidget* w) {
    EXPECT_EQ(w->findChild<QLabel*>("updateFailure")->text(),
              QStringLiteral("自动下载未成功：") + QString(200, QChar('x')) + QStringLiteral("…。请手动下载"));
    buttonNamed(w, "laterButton")->click();
  });
  // When a reason is given, the failure label embeds it. When no reason is given, the label falls
  // back to a fixed sentence.
  showUpdateDialog(window.get(), *state, info, true, {}, updateFailureReason(reason));
  onModal([&](QWidget* w) {
    EXPECT_EQ(w->findChild<QLabel*>("updateFailure")->text(), QStringLiteral("自动下载未成功，请手动下载"));
    buttonNamed(w, "laterButton")->click();
  });
  showUpdateDialog(window.get(), *state, info, true);
  // Choosing "later" in either dialog starts nothing.
  EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(AboutTabTest, DownloadThenLaterMakesNoBackupAndTheNextInstallSkipsTheDownload) {
  release("v1.0.6", true);
  auto* tab = show(new AboutTab(*state));
  // The found release offers the install; it downloads with the progress dialog, then asks.
  bool progressSeen = false, readySeen = false;
  // A 2 ms timer polls the active modal, because three dialogs (offer, progress, ready) open one
  // after another and each needs its own answer.
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    // The install button exists only because the release carries an asset. With it present, the
    // page button drops to the outlined variant.
    if (w->objectName() == QLatin1String("updateDialog") && buttonNamed(w, "installButton")) {
      EXPECT_EQ(buttonTexts(w), (QStringList{QStringLiteral("稍后"), QStringLiteral("国内下载"), QStringLiteral("GitHub 下载页"),
                                            QStringLiteral("下载并安装")}));
      EXPECT_EQ(buttonNamed(w, "releasePageButton")->property("variant").toString(), QStringLiteral("outlined"));
      buttonNamed(w, "installButton")->click();
    } else if (w->objectName() == QLatin1String("updateProgressDialog")) {
      progressSeen = true;
      EXPECT_EQ(w->windowTitle(), QStringLiteral("正在下载 v1.0.6"));
    } else if (w->objectName() == QLatin1String("updateReadyDialog")) {
      readySeen = true;
      EXPECT_EQ(w->windowTitle(), QStringLiteral("已下载 v1.0.6"));
      buttonNamed(w, "laterButton")->click();
    }
  });
  watcher.start(2);
  tab->updateCard()->checkNow();
  for (int i = 0; i < 1000 && !readySeen; ++i) QTest::qWait(10);
  watcher.stop();
  waitIdle();
  EXPECT_TRUE(progressSeen);
  EXPECT_TRUE(readySeen);
  EXPECT_EQ(downloadHits.load(), 1);
  // No backup is made by downloading and then choosing later. The count only rises at the
  // hand-over in the second half.
  EXPECT_EQ(autoBackups(), 0u);
  EXPECT_TRUE(launcher.calls.empty());
  ASSERT_TRUE(fs::exists(dir / "downloads" / "Vellumar-v1.0.6-linux-x86_64.tar.gz"));

  // Again, silently: the archive is there, so no request; now the hand-over.
  UpdateInfo info{"v1.0.6", "", "", UpdateAsset{"Vellumar-v1.0.6-linux-x86_64.tar.gz", int64_t(kArchive.size()),
                                               sha256Hex(kArchive), ""}};
  // Choosing to open the folder in the ready dialog starts the hand-over: first the backup, then
  // the launch.
  onModal([](QWidget* w) { buttonNamed(w, "openFolderButton")->click(); });
  downloadAndOffer(tab, *state, info, true);
  waitIdle();
  for (int i = 0; i < 300 && launcher.calls.empty(); ++i) QTest::qWait(10);
  waitIdle();
  EXPECT_EQ(downloadHits.load(), 1);
  EXPECT_EQ(autoBackups(), 1u);
  ASSERT_FALSE(launcher.calls.empty());
  // The backup was there before the file manager was asked.
  EXPECT_EQ(launcher.backupsAtCall[0], 1u);
}

TEST_F(AboutTabTest, AFailedBackupCancelsTheHandOver) {
  auto* tab = show(new AboutTab(*state));
  fs::create_directories(dir / "downloads");
  std::ofstream(dir / "downloads" / "Vellumar-v1.0.6-linux-x86_64.tar.gz", std::ios::binary) << kArchive;
  // The backups folder cannot be made: a file stands in its place.
  fs::create_directories(fs::path(BackupRepository::defaultAutoDir()).parent_path());
  // A plain file is written where the backup folder should go, so creating that folder fails. The
  // hand-over then stops with a toast and launches nothing.
  std::ofstream(BackupRepository::defaultAutoDir()) << "x";
  UpdateInfo info{"v1.0.6", "", "", UpdateAsset{"Vellumar-v1.0.6-linux-x86_64.tar.gz", int64_t(kArchive.size()),
                                               sha256Hex(kArchive), ""}};
  onModal([](QWidget* w) { buttonNamed(w, "openFolderButton")->click(); });
  downloadAndOffer(tab, *state, info, true);
  waitIdle();
  EXPECT_EQ(toast(), QStringLiteral("备份账本失败，已取消更新"));
  EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(AboutTabTest, CancellingTheDownloadEndsQuietly) {
  UpdateInfo info{"v1.0.6", "", "", UpdateAsset{"Vellumar-v1.0.6-linux-x86_64.tar.gz", int64_t(kArchive.size()),
                                               sha256Hex(kArchive), http.url("/slow/x")}};
  testing::Gate gate;
  // The handler blocks for up to 5 s until the gate opens and sends no length. The progress bar
  // therefore stays indeterminate with a maximum of 0.
  http.server().Get("/slow/x", [&](const httplib::Request&, httplib::Response&) { gate.wait(std::chrono::seconds(5)); });
  auto* tab = show(new AboutTab(*state));
  onModal([](QWidget* w) {
    auto* dlg = qobject_cast<UpdateProgressDialog*>(w);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->bar()->maximum(), 0);  // moving: no total yet
    dlg->cancelButton()->click();
  }, 100);
  downloadAndOffer(tab, *state, info, false);
  for (int i = 0; i < 50; ++i) QTest::qWait(10);
  // Opening the gate lets the blocked server thread return, so the server can stop in teardown.
  gate.open();
  waitIdle();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(toast().isEmpty());
  // Cancelling shows no toast and leaves no .part file behind.
  EXPECT_FALSE(fs::exists(dir / "downloads" / "Vellumar-v1.0.6-linux-x86_64.tar.gz.part"));
}

TEST_F(AboutTabTest, LoadingTheDemoTwiceMakesTwoAndTheSecondIsCurrent) {
  auto* tab = show(new AboutTab(*state));
  buttonNamed(tab, "loadDemoButton")->click();
  settle();
  EXPECT_EQ(toast(), QStringLiteral("已创建并切换到「示例账本」"));
  buttonNamed(tab, "loadDemoButton")->click();
  settle();
  std::vector<int64_t> demos;
  // Both demo ledgers share one name, so they are told apart by id in the order listAll returns
  // them, and the second one listed must be the current ledger.
  for (const Ledger& l : LedgerRepository(testing::stateDb(*state)).listAll())
    if (l.name == "示例账本") demos.push_back(l.id);
  ASSERT_EQ(demos.size(), 2u);
  EXPECT_EQ(state->get(currentLedgerProvider)->value()->id, demos[1]);
}

}  // namespace
}  // namespace vellumar

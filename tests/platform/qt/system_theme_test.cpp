// The desktop's light or dark setting through a stand-in settings portal on a private session bus
// of the test's own: read at start, followed while the program runs, the palette without portal,
// and the window's theme switching with its fade.
#include "platform/qt/system_theme.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QProcess>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/ledger_app.h"
#include "app/shell/app_shell.h"
#include "features/transaction/ui/tx_editor_dialog.h"
#include "shared/state/app_state.h"
#include "shared/theme/app_theme.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

namespace vellumar {
namespace {

using platform::SystemThemeWatcher;

// The portal's Settings interface as a desktop serves it: Read answers the colour scheme wrapped
// twice, as the real portal does; set() changes it and sends SettingChanged.
class StandInPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  explicit StandInPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
  uint scheme = 0;

 public slots:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    if (nameSpace == QLatin1String(SystemThemeWatcher::kNamespace) && key == QLatin1String(SystemThemeWatcher::kKey))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(QString()))));
  }

 public:
  void send(const QString& nameSpace, const QString& key, uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(SystemThemeWatcher::kPath),
                                                     QString::fromLatin1(SystemThemeWatcher::kInterface),
                                                     QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
    bus_.send(signal);
  }
  void set(uint value) {
    scheme = value;
    send(QString::fromLatin1(SystemThemeWatcher::kNamespace), QString::fromLatin1(SystemThemeWatcher::kKey), value);
  }

 private:
  QDBusConnection bus_;
};

// A session bus of this test alone (a dbus-daemon it starts) and the stand-in portal on its own
// connection and thread (the watcher's blocking read must find it answering).
class PortalFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon cannot be started here";
    ASSERT_TRUE(daemon_.waitForReadyRead(5000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
  }
  void TearDown() override {
    if (portal_) {
      QMetaObject::invokeMethod(portal_, [p = portal_] { delete p; }, Qt::BlockingQueuedConnection);
      portal_ = nullptr;
    }
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in portal"));
    daemon_.kill();
    daemon_.waitForFinished(3000);
  }

  // Puts the stand-in portal on the bus, answering `scheme`.
  void startPortal(uint scheme) {
    QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("stand-in portal"));
    ASSERT_TRUE(bus.isConnected());
    thread_.start();
    portal_ = new StandInPortal(bus);
    portal_->scheme = scheme;
    portal_->moveToThread(&thread_);
    ASSERT_TRUE(bus.registerObject(QString::fromLatin1(SystemThemeWatcher::kPath), portal_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QString::fromLatin1(SystemThemeWatcher::kService)));
  }
  // Changes the desktop's setting, as switching it in the desktop's settings does.
  void desktopSets(uint value) {
    QMetaObject::invokeMethod(portal_, [p = portal_, value] { p->set(value); }, Qt::BlockingQueuedConnection);
  }
  // Sets the value until `spy` hears of it: the watcher's subscription reaches the bus a moment
  // after it was asked for, so the first signal may come before it (a desktop switch never does).
  bool desktopSetsUntilHeard(uint value, QSignalSpy& spy) {
    for (int i = 0; i < 50; ++i) {
      desktopSets(value);
      if (spy.wait(100)) return true;
    }
    return false;
  }
  void desktopSends(const QString& nameSpace, const QString& key, uint value) {
    QMetaObject::invokeMethod(portal_, [=, p = portal_] { p->send(nameSpace, key, value); }, Qt::BlockingQueuedConnection);
  }

  QProcess daemon_;
  QString address_;
  QThread thread_;
  StandInPortal* portal_ = nullptr;
};

TEST(ColorSchemeTest, OneIsDarkTwoIsLightAnythingElseNoPreference) {
  EXPECT_EQ(platform::darkFromColorScheme(1), true);
  EXPECT_EQ(platform::darkFromColorScheme(2), false);
  EXPECT_EQ(platform::darkFromColorScheme(0), std::nullopt);
  EXPECT_EQ(platform::darkFromColorScheme(7), std::nullopt);
}

// Whether a thread of this process has the name `name` (Linux lists them under /proc/self/task).
bool threadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    if (testing::readFile(task.path() / "comm") == name + "\n") return true;
  return false;
}

// Where a session bus runs: named in the environment, or as the socket in the runtime folder; a
// bare X session or a console has neither (libdbus would launch one, with no portal on it).
TEST(SessionBusTest, RunsWhenNamedOrInTheRuntimeFolder) {
  testing::TempDir withSocket, withFile, empty;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socketPath = (withSocket / "bus").string();
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  { std::ofstream(withFile / "bus") << "not a socket"; }
  struct Case {
    const char* what;
    const char* address;
    std::string runtime;
    bool running;
  };
  const Case cases[] = {
      {"an address in the environment", "unix:path=/nowhere", empty.str(), true},
      {"the runtime folder's socket", nullptr, withSocket.str(), true},
      {"a plain file where the socket would be", nullptr, withFile.str(), false},
      {"neither", nullptr, empty.str(), false},
      {"no runtime folder", nullptr, "", false},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime.empty() ? nullptr : c.runtime.c_str());
    EXPECT_EQ(platform::sessionBusRunning(), c.running) << c.what;
  }
  ::close(fd);
}

// Without a running session bus the watcher does not ask (no bus is launched, not even Qt's bus
// thread starts) and the palette decides.
TEST(SessionBusTest, WithoutOneNoneIsLaunchedAndThePaletteDecides) {
  testing::TempDir runtime;
  testing::ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", nullptr);
  testing::ScopedEnv emptyRuntime("XDG_RUNTIME_DIR", runtime.str().c_str());
  // Where the test's own session (a private bus of the test run) was reached already, Qt's bus
  // thread runs before the watcher: only its answer can be checked then.
  const bool threadBefore = threadNamed("QDBusConnection");
  SystemThemeWatcher watcher;
  if (!threadBefore) {
    EXPECT_FALSE(threadNamed("QDBusConnection"));
  }
  EXPECT_FALSE(watcher.portalAnswered());
  EXPECT_EQ(watcher.prefersDark(), platform::paletteIsDark());
}

TEST_F(PortalFixture, WithoutAPortalThePaletteDecides) {
  SystemThemeWatcher watcher(address_, nullptr);
  EXPECT_FALSE(watcher.portalAnswered());
  EXPECT_EQ(watcher.prefersDark(), platform::paletteIsDark());
}

TEST_F(PortalFixture, ThePortalIsReadAtStartAndFollowedWhileRunning) {
  startPortal(1);
  SystemThemeWatcher watcher(address_, nullptr);
  EXPECT_TRUE(watcher.portalAnswered());
  EXPECT_TRUE(watcher.prefersDark());
  QSignalSpy changed(&watcher, &SystemThemeWatcher::changed);

  ASSERT_TRUE(desktopSetsUntilHeard(2, changed));  // the user switches the desktop to light
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.takeFirst().at(0).toBool(), false);
  EXPECT_FALSE(watcher.prefersDark());

  // Other settings of the portal change nothing.
  desktopSends(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
  desktopSends(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
  desktopSets(1);  // and back to dark
  ASSERT_TRUE(changed.wait(5000));
  ASSERT_EQ(changed.count(), 1);  // only the appearance's colour scheme was heard
  EXPECT_EQ(changed.takeFirst().at(0).toBool(), true);

  // "No preference": the palette of the platform decides again.
  desktopSets(0);
  QTest::qWait(200);
  EXPECT_EQ(watcher.prefersDark(), platform::paletteIsDark());
}

TEST_F(PortalFixture, TheWindowSwitchesItsThemeWithAFade) {
  startPortal(2);  // light at start
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  // The window follows a watcher as the program's own follows the session bus's portal.
  SystemThemeWatcher watcher(address_, nullptr);
  ASSERT_TRUE(watcher.portalAnswered());
  EXPECT_FALSE(watcher.prefersDark());  // the desktop's light, read at start
  LedgerApp::applyTheme(*app, watcher.prefersDark());
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  LedgerApp ledger(*state);
  QObject::connect(&watcher, &SystemThemeWatcher::changed, &ledger, [&ledger](bool dark) { ledger.switchTheme(dark); });
  ledger.show();
  QApplication::processEvents();
  const QColor lightWindow = ledger.window()->palette().color(QPalette::Window);
  QSignalSpy switched(&ledger, &LedgerApp::themeSwitched);

  ASSERT_TRUE(desktopSetsUntilHeard(1, switched));  // the desktop goes dark while the program runs
  ASSERT_EQ(switched.count(), 1);
  EXPECT_TRUE(switched.takeFirst().at(0).toBool());
  EXPECT_TRUE(currentTheme().scheme.dark);
  EXPECT_NE(ledger.window()->palette().color(QPalette::Window), lightWindow);
  EXPECT_EQ(ledger.window()->palette().color(QPalette::Window), AppTheme::dark().palette.color(QPalette::Window));
  // The old picture lies over the window and fades out, linearly, in 200 ms.
  auto* veil = ledger.window()->findChild<QLabel*>(QStringLiteral("themeVeil"));
  ASSERT_NE(veil, nullptr);
  auto* fade = veil->findChild<QPropertyAnimation*>();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->duration(), kThemeAnimationMs);
  EXPECT_EQ(kThemeAnimationMs, 200);
  EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::Linear);
  EXPECT_EQ(fade->startValue().toDouble(), 1.0);
  EXPECT_EQ(fade->endValue().toDouble(), 0.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ledger.window()->findChild<QLabel*>(QStringLiteral("themeVeil")) == nullptr; }, 3000));

  desktopSets(2);  // and light again
  ASSERT_TRUE(switched.wait(5000));
  EXPECT_FALSE(switched.takeFirst().at(0).toBool());
  EXPECT_FALSE(currentTheme().scheme.dark);
  EXPECT_EQ(ledger.window()->palette().color(QPalette::Window), AppTheme::light().palette.color(QPalette::Window));
}

// The desktop flips while an editor is open over the page: the page is restyled for the new theme,
// the editor stays with what was typed in it, and the settings page stays on its chosen tab.
TEST_F(PortalFixture, AnOpenEditorAndTheChosenTabOutliveTheDesktopsFlip) {
  startPortal(2);
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  SystemThemeWatcher watcher(address_, nullptr);
  ASSERT_TRUE(watcher.portalAnswered());
  LedgerApp::applyTheme(*app, watcher.prefersDark());
  testing::TempDir dir;
  auto state = AppState::open((dir / "ledger.sqlite").string(), false);
  LedgerApp ledger(*state);
  ledger.window()->shell()->setRunStartupTasks(false);
  QObject::connect(&watcher, &SystemThemeWatcher::changed, &ledger, [&ledger](bool dark) { ledger.switchTheme(dark); });
  ledger.show();
  ledger.router().go(QStringLiteral("/transactions"));
  QApplication::processEvents();
  QSignalSpy switched(&ledger, &LedgerApp::themeSwitched);
  auto page = [&] { return ledger.window()->shell()->currentPage(); };

  bool stepped = false;
  testing::onModal([&](QWidget* w) {
    auto* dlg = qobject_cast<TxEditorDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->noteEdit()->setFocus();
    testing::typeKeys(dlg->noteEdit(), QStringLiteral("晚饭"));
    QWidget* before = page();
    ASSERT_TRUE(desktopSetsUntilHeard(1, switched));
    QTest::qWait(50);
    EXPECT_EQ(page(), before) << "the page behind stays, restyled for the dark theme";
    EXPECT_TRUE(currentTheme().scheme.dark);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->noteEdit()->text(), QStringLiteral("晚饭"));
    testing::buttonNamed(dlg, "cancelButton")->click();
    stepped = true;
  });
  QTest::keyClick(page(), Qt::Key_N, Qt::ControlModifier);  // 记一笔
  ASSERT_TRUE(stepped);

  ledger.router().go(QStringLiteral("/settings"));
  QApplication::processEvents();
  auto* bar = page()->findChild<QTabBar*>(QStringLiteral("settingsTabBar"));
  ASSERT_NE(bar, nullptr);
  bar->setCurrentIndex(5);
  QWidget* before = page();
  desktopSets(2);  // light again
  ASSERT_TRUE(switched.wait(5000));
  QApplication::processEvents();
  ASSERT_EQ(page(), before) << "the settings page stays, restyled";
  bar = page()->findChild<QTabBar*>(QStringLiteral("settingsTabBar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->currentIndex(), 5);
  EXPECT_FALSE(currentTheme().scheme.dark);
}

}  // namespace
}  // namespace vellumar

#include "system_theme_test.moc"

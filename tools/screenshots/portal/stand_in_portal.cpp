// A stand-in for the desktop's settings portal, for looking at the window's theme switching on a
// private session bus (tools/screenshots/theme_live.sh): serves org.freedesktop.portal.Settings
// with the appearance's "color-scheme" and, for every line read on standard input ("1" dark,
// "2" light, "0" no preference), changes it and sends SettingChanged as a desktop does when the
// user switches between light and dark.
//   vellumar_stand_in_portal 2     # light at first
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

class Settings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  uint scheme = 0;

 public slots:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    if (nameSpace == QLatin1String(kNamespace) && key == QLatin1String(kKey))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(QString()))));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Settings settings;
  settings.scheme = argc > 1 ? uint(std::stoul(argv[1])) : 0;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QString::fromLatin1(kPath), &settings, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    std::fprintf(stderr, "stand-in portal: cannot register on the session bus\n");
    return 1;
  }
  std::fprintf(stderr, "stand-in portal: color-scheme %u\n", settings.scheme);
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) {
      app.quit();
      return;
    }
    if (line.empty()) return;
    settings.scheme = uint(std::stoul(line));
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                     QStringLiteral("SettingChanged"));
    signal << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey)
           << QVariant::fromValue(QDBusVariant(QVariant(settings.scheme)));
    bus.send(signal);
    std::fprintf(stderr, "stand-in portal: color-scheme %u\n", settings.scheme);
  });
  return app.exec();
}

#include "stand_in_portal.moc"

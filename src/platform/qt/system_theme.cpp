#include "platform/qt/system_theme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

#include <sys/stat.h>

namespace vellumar::platform {

namespace {

// The longest the start waits for the portal's answer (it normally takes a millisecond).
constexpr int kReadTimeoutMs = 250;

// The portal wraps the value in one or two variants (Read gives "v" holding the setting's "v").
QVariant unwrap(QVariant v) {
  for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
    v = v.value<QDBusVariant>().variant();
  return v;
}

std::optional<bool> fromVariant(const QVariant& raw) {
  const QVariant v = unwrap(raw);
  bool ok = false;
  const uint value = v.toUInt(&ok);
  if (!ok) return std::nullopt;
  return darkFromColorScheme(value);
}

}  // namespace

bool paletteIsDark() {
  // Qt 6.4 has no colour-scheme hint; the platform theme's default palette carries the choice.
  const QPalette pal = QGuiApplication::palette();
  return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
}

std::optional<bool> darkFromColorScheme(uint value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

bool sessionBusRunning() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  struct stat st {};
  return !runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

SystemThemeWatcher::SystemThemeWatcher(QObject* parent) : QObject(parent), paletteDark_(paletteIsDark()) {
  listen(true);
}

SystemThemeWatcher::SystemThemeWatcher(const QString& busAddress, QObject* parent)
    : QObject(parent), paletteDark_(paletteIsDark()) {
  static int made = 0;
  privateBus_ = QStringLiteral("vellumar-theme-%1").arg(++made);
  QDBusConnection::connectToBus(busAddress, privateBus_);
  listen(false);
}

SystemThemeWatcher::~SystemThemeWatcher() {
  if (!privateBus_.isEmpty()) QDBusConnection::disconnectFromBus(privateBus_);
}

void SystemThemeWatcher::listen(bool sessionBus) {
  if (sessionBus && !sessionBusRunning()) return;
  QDBusConnection bus = sessionBus ? QDBusConnection::sessionBus() : QDBusConnection(privateBus_);
  if (!bus.isConnected()) return;
  // Changes are heard whenever a portal is (or later comes) on the bus.
  bus.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"),
              this, SLOT(onSettingChanged(QDBusMessage)));
  // Asked only when one runs: starting one on demand could hold up the first frame.
  QDBusConnectionInterface* names = bus.interface();
  if (!names || !names->isServiceRegistered(QString::fromLatin1(kService)).value()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("Read"));
  call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kReadTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  portalAnswered_ = true;
  portalDark_ = fromVariant(reply.arguments().constFirst());
}

void SystemThemeWatcher::onSettingChanged(const QDBusMessage& message) {
  // SettingChanged(namespace s, key s, value v)
  const QList<QVariant> args = message.arguments();
  if (args.size() < 3 || args.at(0).toString() != QLatin1String(kNamespace) || args.at(1).toString() != QLatin1String(kKey))
    return;
  portalAnswered_ = true;
  take(fromVariant(args.at(2)));
}

void SystemThemeWatcher::take(std::optional<bool> dark) {
  const bool before = prefersDark();
  portalDark_ = dark;
  if (prefersDark() != before) emit changed(prefersDark());
}

bool systemPrefersDark() {
  SystemThemeWatcher once;
  return once.prefersDark();
}

}  // namespace vellumar::platform

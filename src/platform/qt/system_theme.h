#pragma once
// The system's light or dark preference, at start and while the program runs. Where the desktop
// offers the freedesktop settings portal (org.freedesktop.portal.Settings on the session bus),
// its "color-scheme" of the namespace "org.freedesktop.appearance" decides (1 dark, 2 light) and
// its SettingChanged signal reports every switch; without the portal, or with "no preference"
// (0), the platform theme's palette as it was at start decides.
//
//   SystemThemeWatcher watcher;                      // asks the portal once, then listens
//   applyTheme(watcher.prefersDark());
//   QObject::connect(&watcher, &SystemThemeWatcher::changed, [](bool dark) { applyTheme(dark); });
#include <QObject>
#include <QString>

#include <optional>

class QDBusMessage;

namespace vellumar::platform {

// True when the platform theme's palette is dark (its window darker than its text). Read before the
// application's own palette is set.
bool paletteIsDark();

// The portal's colour-scheme value as a preference: 1 dark, 2 light, anything else none.
std::optional<bool> darkFromColorScheme(uint value);

// Whether a session bus runs for this session: named in the environment, or the socket a user
// session keeps in its runtime folder. Without either, libdbus would launch one (dbus-launch, a
// process of its own, in a bare X session) only to find no portal on it: a bus started for us has
// no desktop preference to give, and starting it holds up the first frame, so it is not asked.
bool sessionBusRunning();

class SystemThemeWatcher : public QObject {
  Q_OBJECT
 public:
  // The bus service, object path and interface of the settings portal; tests use the same on a
  // private session bus.
  static constexpr const char* kService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
  static constexpr const char* kNamespace = "org.freedesktop.appearance";
  static constexpr const char* kKey = "color-scheme";

  // Reads the palette (before the application's own palette is set), then the portal when one is
  // on the session bus, and subscribes to its changes.
  explicit SystemThemeWatcher(QObject* parent = nullptr);
  // The same on the bus at `busAddress` (tests: a private bus with a stand-in portal).
  SystemThemeWatcher(const QString& busAddress, QObject* parent);
  ~SystemThemeWatcher() override;

  bool prefersDark() const { return portalDark_.value_or(paletteDark_); }
  // Whether a portal answered (the preference follows the desktop while the program runs).
  bool portalAnswered() const { return portalAnswered_; }

 signals:
  // The preference changed while the program runs.
  void changed(bool dark);

 private slots:
  void onSettingChanged(const QDBusMessage& message);

 private:
  void take(std::optional<bool> dark);
  void listen(bool sessionBus);

  bool paletteDark_ = false;
  std::optional<bool> portalDark_;
  bool portalAnswered_ = false;
  QString privateBus_;  // the connection's name when not the session bus
};

// The preference at this moment (the portal, else the palette); for a one-off read.
bool systemPrefersDark();

}  // namespace vellumar::platform

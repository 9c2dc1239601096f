#pragma once
// The root of the window: the application's locale, translations, fonts and theme, the one router
// and the main window with the shell.
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "app/pages.h"
#include "app/router.h"
#include "platform/qt/window_surface.h"

class QApplication;

namespace vellumar {

class AppState;
class AppShell;
namespace platform {
class SystemThemeWatcher;
}

inline constexpr int kWindowX = 10, kWindowY = 10, kWindowWidth = 1280, kWindowHeight = 720;
// A change of the theme fades from the old colours to the new ones in this time, evenly.
inline constexpr int kThemeAnimationMs = 200;
// The desktop's preference is followed once it has rested this long (a burst of switches ends in
// one switch to the last), and never later than kThemeFollowLongestMs after the first of a burst.
inline constexpr int kThemeFollowMs = 60;
inline constexpr int kThemeFollowLongestMs = 400;

// What a window showed before the theme changed, laid over it and faded out once the new theme is
// on. Painted by itself at the opacity of the moment: no effect renders it to a picture first.
class ThemeVeil : public QLabel {
  Q_OBJECT
  Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
 public:
  ThemeVeil(QImage picture, QWidget* window);
  qreal opacity() const { return opacity_; }
  void setOpacity(qreal opacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  qreal opacity_ = 1.0;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  MainWindow(AppState& state, Router& router, PageList pages, QWidget* parent = nullptr);
  AppShell* shell() const { return shell_; }

 protected:
  // The window's own background, the one fill under everything that shows no colour of its own;
  // the memory of a new size is taken in one go before it (platform::WindowSurface).
  void paintEvent(QPaintEvent* event) override;

 private:
  AppShell* shell_;
  platform::WindowSurface surface_;
};

class LedgerApp : public QObject {
  Q_OBJECT
 public:
  // zh_CN everywhere, Qt's own Chinese texts, the CJK and icon fonts, and the light or dark theme
  // (following the system) on the running application.
  static void configureApplication(QApplication& app);
  // All of that but the fonts: nothing here reads the system's font configuration or Qt's font
  // database, so it may be done while another thread reads them in.
  static void configureApplicationButFonts(QApplication& app);
  // The fonts: the icon font added, and the text font (kTextFamily at kTextPixelSize) hinted only
  // where the system's font configuration hints it.
  static void configureFonts(QApplication& app);
  static constexpr char kTextFamily[] = "WenQuanYi Micro Hei";
  static constexpr int kTextPixelSize = 14;
  // Puts the light or the dark theme on the running application: its palette and style sheet,
  // then what widgets coloured themselves (onThemeChange).
  static void applyTheme(QApplication& app, bool dark);
  // The desktop's light or dark preference, made by configureApplication (which passes `app`)
  // and kept for the application's life; nothing before that.
  static platform::SystemThemeWatcher* themeWatcher(QApplication* app = nullptr);

  // `pages`: the window's pages (tests give their own list).
  explicit LedgerApp(AppState& state, PageList pages = windowPages(), QObject* parent = nullptr);
  ~LedgerApp() override;
  Router& router() { return *router_; }
  MainWindow* window() const { return window_.get(); }
  // Title "Vellumar", origin 10,10 and 1280×720 logical pixels. The page's heavy content and the
  // start-up tasks follow the first painted frame (FirstFrame::of(window())).
  void show();
  // Switches the running window to the light or dark theme: everything shown is restyled in place
  // (no widget is made anew or destroyed, so what a person typed, scrolled, selected and focused
  // stays, under an open dialog too) while a picture of the old colours fades out over
  // kThemeAnimationMs. Called when the desktop's preference changes.
  void switchTheme(bool dark);
  // The desktop's preference changed: the window follows it, a burst of changes (a desktop flipped
  // back and forth) in one switch to the last one, and none when the window shows that theme already.
  void followDesktop(bool dark);

 signals:
  void themeSwitched(bool dark);

 private:
  AppState& state_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<MainWindow> window_;
  QTimer* follow_;
  bool wantDark_ = false;
  QElapsedTimer burst_;  // since the first change of the burst not followed yet
};

}  // namespace vellumar

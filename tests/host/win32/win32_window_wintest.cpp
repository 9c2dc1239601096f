// The window base of the host, in this process: DPI scaling, creation hidden, the content window
// that fills the client area, the suggested rectangle of a DPI change, the quit message, the
// window class's life and the title bar's light or dark setting.
#include <gtest/gtest.h>

#include <dwmapi.h>

#include <memory>
#include <optional>

#include "host/win32/win32_window.h"
#include "host/win32/window_geometry.h"
#include "win32_test_support.h"

namespace vellumar::host {
namespace {

using vellumar_test::RectText;

// The test engine beside this program answers the monitor's DPI; a fixed value keeps these checks
// independent of the display the tests run on.
class FixedDpi {
 public:
  // Sets the variable in this process's environment, so it must live across window creation; the
  // destructor deletes it so later tests see no fixed value.
  explicit FixedDpi(const wchar_t* dpi) { ::SetEnvironmentVariableW(L"VELLUMAR_TEST_ENGINE_DPI", dpi); }
  ~FixedDpi() { ::SetEnvironmentVariableW(L"VELLUMAR_TEST_ENGINE_DPI", nullptr); }
};

// Creation fails when refuseCreation is set, and destroyingCalls counts the destroy hook's calls.
class TestWindow : public Win32Window {
 public:
  bool refuseCreation = false;
  int destroyingCalls = 0;

 protected:
  bool OnWindowCreated() override { return !refuseCreation; }
  void OnWindowDestroying() override { ++destroyingCalls; }
};

RECT OuterRect(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return r;
}

void PumpPendingMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A quit message is taken from the queue and dropped, so one left by an earlier window cannot
    // be found by a later check.
    if (message.message == WM_QUIT) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

TEST(ScaleToDpiTest, ScalesOriginAndSizeByTheFactorAndTruncates) {
  struct Case {
    unsigned dpi;
    ScaledRect expected;
  };
  // The factor is dpi/96: at 108 it is 1.125, so 10 gives 11.25 cut to 11 and 1280 gives 1440; at
  // 72 it is 0.75, so 10 gives 7.5 cut to 7.
  const Case cases[] = {
      {96, {10, 10, 1280, 720}},    {120, {12, 12, 1600, 900}},   {144, {15, 15, 1920, 1080}},
      {192, {20, 20, 2560, 1440}},  {108, {11, 11, 1440, 810}},   // 11.25 → 11
      {168, {17, 17, 2240, 1260}},  // 17.5 → 17
      {72, {7, 7, 960, 540}},       // 7.5 → 7
  };
  for (const Case& c : cases) {
    const ScaledRect r = ScaleToDpi(Point{10, 10}, Size{1280, 720}, c.dpi);
    EXPECT_EQ(r.x, c.expected.x) << c.dpi;
    EXPECT_EQ(r.y, c.expected.y) << c.dpi;
    EXPECT_EQ(r.width, c.expected.width) << c.dpi;
    EXPECT_EQ(r.height, c.expected.height) << c.dpi;
  }
  EXPECT_EQ(Scale(3, 1.25), 3);  // 3.75 is cut toward zero, not rounded
}

TEST(Win32WindowTest, IsCreatedHiddenAtTheScaledRectangle) {
  for (const auto& [dpi, expected] : {std::pair{L"96", "10,10,1280,720"}, std::pair{L"144", "15,15,1920,1080"}}) {
    FixedDpi fixed(dpi);
    TestWindow window;
    ASSERT_TRUE(window.Create(L"Vellumar", Point{10, 10}, Size{1280, 720}));
    HWND handle = window.GetWindowHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(::IsWindowVisible(handle));
    // The scaled rectangle is the outer window rectangle, frame included.
    EXPECT_EQ(RectText(OuterRect(handle)), expected);
    wchar_t title[64] = {};
    ::GetWindowTextW(handle, title, 64);
    EXPECT_STREQ(title, L"Vellumar");
    const LONG style = ::GetWindowLongW(handle, GWL_STYLE);
    for (LONG part : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
      EXPECT_EQ(style & part, part);
    // Every extended style other than WS_EX_WINDOWEDGE must be absent.
    EXPECT_EQ(::GetWindowLongW(handle, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
    // Show reports whether the window was visible before the call.
    EXPECT_FALSE(window.Show()) << "was hidden before";
    EXPECT_TRUE(::IsWindowVisible(handle));
    EXPECT_TRUE(window.Show()) << "was visible before";
  }
}

TEST(Win32WindowTest, ARefusedCreationFails) {
  FixedDpi fixed(L"96");
  TestWindow window;
  window.refuseCreation = true;
  EXPECT_FALSE(window.Create(L"Vellumar", Point{10, 10}, Size{1280, 720}));
}

TEST(Win32WindowTest, TheContentWindowFillsTheClientAreaFollowsItsSizeAndHasTheFocus) {
  FixedDpi fixed(L"96");
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Vellumar", Point{10, 10}, Size{1280, 720}));
  // Made message-only so it is off screen until SetContentWindow gives it the frame as parent,
  // which the next check confirms.
  HWND content = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(content, nullptr);
  window.SetContentWindow(content);
  EXPECT_EQ(::GetParent(content), window.GetWindowHandle());
  EXPECT_EQ(::GetFocus(), content);
  ::SetFocus(nullptr);
  ::SendMessageW(window.GetWindowHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(::GetFocus(), content) << "activation gives the content the keyboard focus";
  auto clientOf = [](HWND w) {
    RECT r{};
    ::GetClientRect(w, &r);
    return RectText(r);
  };
  EXPECT_EQ(clientOf(content), RectText(window.GetClientBounds()));
  ::SetWindowPos(window.GetWindowHandle(), nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Runs whatever the resize posted before the sizes are compared.
  PumpPendingMessages();
  EXPECT_EQ(clientOf(content), RectText(window.GetClientBounds()));
  // The client area is narrower than the 800-pixel outer width by the frame.
  EXPECT_LT(window.GetClientBounds().right, 800);
}

TEST(Win32WindowTest, ADpiChangeMovesTheWindowToTheSuggestedRectangle) {
  FixedDpi fixed(L"96");
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Vellumar", Point{10, 10}, Size{1280, 720}));
  // The 144-DPI scaling of the creation rectangle, as the system would suggest it.
  RECT suggested{15, 15, 15 + 1920, 15 + 1080};
  // The lParam points to the suggested rectangle, and a window that handles the message returns 0.
  EXPECT_EQ(::SendMessageW(window.GetWindowHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                           reinterpret_cast<LPARAM>(&suggested)),
            0);
  EXPECT_EQ(RectText(OuterRect(window.GetWindowHandle())), "15,15,1920,1080");
}

TEST(Win32WindowTest, ClosingPostsTheQuitMessageOnlyWhenAsked) {
  FixedDpi fixed(L"96");
  for (bool quitWhenClosed : {true, false}) {
    // Clears a quit message left by the previous case or test, so the peek below sees only this
    // window's.
    PumpPendingMessages();
    TestWindow window;
    ASSERT_TRUE(window.Create(L"Vellumar", Point{10, 10}, Size{1280, 720}));
    window.SetQuitWhenClosed(quitWhenClosed);
    ::DestroyWindow(window.GetWindowHandle());
    EXPECT_EQ(window.GetWindowHandle(), nullptr);
    EXPECT_GE(window.destroyingCalls, 1);
    MSG message;
    // Only the quit message is looked for; its wParam is the exit code, expected to be 0.
    const bool quit = ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    EXPECT_EQ(quit, quitWhenClosed);
    if (quit) {
      EXPECT_EQ(message.wParam, 0u);
    }
  }
}

TEST(Win32WindowTest, TheClassIsRegisteredOnceAndGoesWithTheLastWindowObject) {
  FixedDpi fixed(L"96");
  auto registeredWithSystem = [] {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), Win32Window::ClassName(), &info) != FALSE;
  };
  // The class state is shared by every Win32Window object, so the test needs none alive at its
  // start.
  ASSERT_EQ(Win32Window::LiveObjectCount(), 0);
  auto first = std::make_unique<TestWindow>();
  auto second = std::make_unique<TestWindow>();
  // Objects alone do not register the class; Create does.
  EXPECT_FALSE(Win32Window::ClassRegistered());
  ASSERT_TRUE(first->Create(L"one", Point{10, 10}, Size{320, 200}));
  ASSERT_TRUE(second->Create(L"two", Point{10, 10}, Size{320, 200}));
  EXPECT_EQ(Win32Window::LiveObjectCount(), 2);
  EXPECT_TRUE(Win32Window::ClassRegistered());
  // Asks the system directly, apart from the class's own flag.
  EXPECT_TRUE(registeredWithSystem());

  // Destroying one object leaves the class registered and the other window alive.
  first.reset();
  EXPECT_EQ(Win32Window::LiveObjectCount(), 1);
  EXPECT_TRUE(Win32Window::ClassRegistered());
  EXPECT_TRUE(::IsWindow(second->GetWindowHandle()));

  // The last object unregisters the class, with the system as well.
  second.reset();
  EXPECT_EQ(Win32Window::LiveObjectCount(), 0);
  EXPECT_FALSE(Win32Window::ClassRegistered());
  EXPECT_FALSE(registeredWithSystem());

  // And again from scratch.
  TestWindow third;
  // A new object after that registers the class again.
  ASSERT_TRUE(third.Create(L"three", Point{10, 10}, Size{320, 200}));
  EXPECT_TRUE(registeredWithSystem());
}

TEST(ThemeTest, TheDarkModeAttributeFollowsAppsUseLightTheme) {
  // AppsUseLightTheme 0 means dark, so the attribute is TRUE; any nonzero value gives FALSE, and
  // no value gives nothing, meaning the attribute is left alone.
  EXPECT_EQ(DarkModeAttributeFor(0u), std::optional<BOOL>(TRUE));
  EXPECT_EQ(DarkModeAttributeFor(1u), std::optional<BOOL>(FALSE));
  EXPECT_EQ(DarkModeAttributeFor(2u), std::optional<BOOL>(FALSE));
  EXPECT_EQ(DarkModeAttributeFor(std::nullopt), std::nullopt);
}

// The current user's theme value, set for the test and put back afterwards.
class ThemeValue {
 public:
  // Opens the key, making it when missing, and saves the value only when it is a DWORD.
  ThemeValue() {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD value = 0, size = sizeof value, type = 0;
    if (::RegQueryValueExW(key_, kName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD)
      saved_ = value;
  }
  // Puts back the saved DWORD, or removes the value when none was saved.
  ~ThemeValue() {
    if (saved_)
      SetDword(*saved_);
    else
      Remove();
    ::RegCloseKey(key_);
  }
  void SetDword(DWORD value) {
    ::RegSetValueExW(key_, kName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  void SetText(const wchar_t* text) {
    ::RegSetValueExW(key_, kName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
  }
  void Remove() { ::RegDeleteValueW(key_, kName); }

 private:
  static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr wchar_t kName[] = L"AppsUseLightTheme";
  HKEY key_ = nullptr;
  std::optional<DWORD> saved_;
};

TEST(ThemeTest, ReadsTheCurrentUsersSettingAndNothingWhenMissingOrOfAnotherType) {
  ThemeValue theme;
  theme.SetDword(0);
  EXPECT_EQ(ReadAppsUseLightTheme(), std::optional<DWORD>(0));
  theme.SetDword(1);
  EXPECT_EQ(ReadAppsUseLightTheme(), std::optional<DWORD>(1));
  // A text value is refused even when its text reads as a number: only a DWORD counts.
  theme.SetText(L"0");
  EXPECT_EQ(ReadAppsUseLightTheme(), std::nullopt);
  theme.Remove();
  EXPECT_EQ(ReadAppsUseLightTheme(), std::nullopt);
}

TEST(ThemeTest, TheTitleBarFollowsTheSettingAndItsChanges) {
  FixedDpi fixed(L"96");
  ThemeValue theme;
  theme.SetDword(0);
  TestWindow window;
  ASSERT_TRUE(window.Create(L"Vellumar", Point{10, 10}, Size{640, 480}));
  BOOL dark = -1;
  const HRESULT read =
      ::DwmGetWindowAttribute(window.GetWindowHandle(), kImmersiveDarkModeAttribute, &dark, sizeof dark);
  // Without a readable attribute the rest of the test cannot check anything.
  if (FAILED(read)) {
    GTEST_SKIP() << "Wine limitation: its desktop window manager keeps no window attributes, so the dark title bar "
                    "cannot be read back (DwmGetWindowAttribute gave 0x"
                 << std::hex << static_cast<unsigned long>(read) << ")";
  }
  EXPECT_EQ(dark, TRUE);
  theme.SetDword(1);
  ::SendMessageW(window.GetWindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  ::DwmGetWindowAttribute(window.GetWindowHandle(), kImmersiveDarkModeAttribute, &dark, sizeof dark);
  EXPECT_EQ(dark, FALSE);
  theme.Remove();
  ::SendMessageW(window.GetWindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  ::DwmGetWindowAttribute(window.GetWindowHandle(), kImmersiveDarkModeAttribute, &dark, sizeof dark);
  EXPECT_EQ(dark, FALSE) << "a missing value leaves the attribute as it was";
}

}  // namespace
}  // namespace vellumar::host

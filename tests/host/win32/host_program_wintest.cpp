// The real vellumar.exe, started the way the platform starts it (an exact command line, pipes for
// the standard streams) beside the test engine standing in for the application library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_engine_messages.h"
#include "win32_test_support.h"

namespace vellumar_test {
namespace {

using Args = std::vector<std::string>;

// Builds the text shown when an expectation fails: the exit code, or a note that none exists
// because the run timed out, then both captured streams and the whole record, so one failure shows
// everything the run left behind.
std::string Describe(const Finished& f, const Record& record) {
  return "exit " + (f.exitCode ? std::to_string(*f.exitCode) : std::string("none (timed out)")) + "\nstdout:\n" +
         f.out + "\nstderr:\n" + f.err + "\nrecord:\n" + record.text();
}

// A private copy of the program and what the test engine should do in it.
struct Program {
  TempFolder folder;
  ProgramCopy copy;
  LaunchOptions options;

  // The initializer uses folder.path() before the constructor body runs; this works only because
  // folder is declared, and so constructed, before copy. The record path is put into the
  // environment at once, so every run of this copy, even one that fails early, writes to this
  // copy's own record file.
  explicit Program(bool withAppLibrary = true) : copy(CopyProgram(folder.path(), withAppLibrary)) {
    options.env[L"VELLUMAR_TEST_ENGINE_RECORD"] = copy.record.wstring();
  }
  // Sets only the part of the command line after the program path, and returns *this so calls
  // chain, as in p.args(...).request(...).
  Program& args(const std::wstring& commandLineTail) {
    options.arguments = commandLineTail;
    return *this;
  }
  // Each request becomes the variable VELLUMAR_TEST_ENGINE_ plus name; the default "1" is the
  // exact value the engine's flag check accepts, while FAIL and DPI take other values.
  Program& request(const std::wstring& name, const std::wstring& value = L"1") {
    options.env[L"VELLUMAR_TEST_ENGINE_" + name] = value;
    return *this;
  }
  // Uses the options as they stand at this call, so args or request calls made later affect only
  // later runs.
  Finished run() { return RunToEnd(copy.program, options); }
  // Reads the record file afresh on every call, so while a child is still running it shows only
  // the lines written so far; the WaitFor polls below rely on this.
  Record record() const { return Record(copy.record); }
  // Runs until the first frame, after which the test engine closes the window: the program must
  // then end with 0.
  Record runToFirstFrame() {
    request(L"CLOSE_AFTER_FRAME");
    const Finished f = run();
    // The record is read after the process has ended, so it holds every line the run wrote.
    Record result = record();
    EXPECT_EQ(f.exitCode, 0u) << Describe(f, result);
    return result;
  }
};


// The tail mixes plain words, quoted spaces, escaped quotes, a lone backslash, text outside ASCII,
// a character outside the Basic Multilingual Plane, an empty quoted argument and a dash. Ten
// arguments go in, and engine.argc of 10 shows the program path was not counted. In "tail\\" the
// doubled backslash before the closing quote becomes one backslash, and the empty quotes still
// count as an argument.
TEST(HostProgramTest, ArgumentsReachTheEngineIntactInOrderWithoutTheProgramPath) {
  Program p;
  p.args(LR"(plain "two words" "say \"hi\"" 账本 "空格 与 中文" "" back\slash "tail\\" 💰 -x)");
  const Record record = p.runToFirstFrame();
  EXPECT_EQ(record.values("arg"),
            (Args{"plain", "two words", "say \"hi\"", "账本", "空格 与 中文", "", "back\\slash", "tail\\",
                  "\xF0\x9F\x92\xB0", "-x"}));
  EXPECT_EQ(record.value("engine.argc"), "10");
}

// The working folder is the temporary folder, not the program's own folder. The expected paths
// under bin\data therefore show they are built from where the program lies. With no arguments,
// argc is 0, the entry point is empty, both options are 0, and the engine is made on a
// single-threaded apartment thread.
TEST(HostProgramTest, TheEngineIsCreatedFromTheProjectBesideTheProgram) {
  Program p;
  // Started from elsewhere: the project's paths still lead to the program's own folder.
  p.options.workingDir = p.folder.path();
  const Record record = p.runToFirstFrame();
  const std::string bin = Utf8(p.copy.bin.wstring());
  EXPECT_EQ(record.value("engine.assets"), bin + "\\data\\assets");
  EXPECT_EQ(record.value("engine.icu"), bin + "\\data\\icudtl.dat");
  EXPECT_EQ(record.value("engine.library"), bin + "\\data\\app.so");
  EXPECT_EQ(record.value("engine.entry_point"), "");
  EXPECT_EQ(record.value("engine.options"), "0,0");
  EXPECT_EQ(record.value("engine.argc"), "0");
  EXPECT_EQ(record.value("engine.apartment"), "sta");
}

TEST(HostProgramTest, TheManifestMakesTheProgramPerMonitorDpiAware) {
  Program p;
  const Record record = p.runToFirstFrame();
  // The engine records the awareness of its calling thread's DPI context as a number, compared
  // here with the per-monitor enumerator.
  EXPECT_EQ(record.value("engine.dpi_awareness"), std::to_string(DPI_AWARENESS_PER_MONITOR_AWARE));
}

TEST(HostProgramTest, ServerFlagAnywhereKeepsTheWindowHiddenAndThePipes) {
  Program p;
  // The flag is the second of three arguments, so it is found anywhere in the list. The engine's
  // server thread echoes both input lines and exits with 0 at the end of input; no window has to
  // be closed.
  p.args(LR"(first --mcp "b c")");
  p.options.input = "ping\n{\"jsonrpc\":\"2.0\"}\n";
  const Finished f = p.run();
  const Record record = p.record();
  ASSERT_EQ(f.exitCode, 0u) << Describe(f, record);
  EXPECT_EQ(record.values("arg"), (Args{"first", "--mcp", "b c"}));
  // Standard output carries the engine's replies and nothing of the host's.
  EXPECT_EQ(f.out, "server: ping\nserver: {\"jsonrpc\":\"2.0\"}\n");
  // loop.visible is written on the loop's first turn, and server.visible after input ends. Both
  // must show a hidden window, and top.shown must be absent: the engine's hook never saw a
  // WM_SHOWWINDOW that shows.
  EXPECT_EQ(record.value("loop.visible"), "0");
  EXPECT_EQ(record.value("server.visible"), "0");
  EXPECT_EQ(record.count("top.shown"), 0u) << record.text();
  // Only RenderFrame writes this line, and the engine skips RenderFrame in server mode.
  EXPECT_FALSE(record.has("frame.visible_before")) << "the server mode renders nothing";
}

// The engine shows the window itself while it is being created: only an exact "--mcp" makes the
// host hide it again before the loop runs.
TEST(HostProgramTest, OnlyAnExactServerFlagHidesTheWindow) {
  struct Case {
    std::wstring arguments;
    bool hidden;
  };
  // The quoted case gives one argument with a trailing space. SHOW_EARLY makes the engine's redraw
  // show the window itself, so a hidden window at the loop's first turn proves the host hid it
  // again.
  const Case cases[] = {
      {L"--mcp", true},   {L"a --mcp", true},   {L"--MCP", false}, {L"-mcp", false},
      {L"--mcp=1", false}, {L"\"--mcp \"", false}, {L"---mcp", false},
  };
  for (const Case& c : cases) {
    // A fresh Program for each case, so each case reads a record of its own.
    Program p;
    p.args(c.arguments).request(L"SHOW_EARLY").request(L"CLOSE_AFTER_FRAME");
    const Finished f = p.run();
    const Record record = p.record();
    const std::string name = Utf8(c.arguments);
    ASSERT_EQ(f.exitCode, 0u) << name << "\n" << Describe(f, record);
    EXPECT_EQ(record.value("loop.visible"), c.hidden ? "0" : "1") << name << "\n" << record.text();
    // frame.after lines are written only outside server mode. The engine uses the same exact
    // match, so this line exists exactly when the flag did not count.
    EXPECT_EQ(record.has("frame.after.visible"), !c.hidden) << name;
  }
}

TEST(HostProgramTest, TheWindowIsCreatedHiddenAndShownWithTheFirstFrame) {
  Program p;
  // Started as a Child with no close requested, so the window stays up to be read from outside.
  // class_icon is the last line RenderFrame writes for frame.after, so waiting for it means the
  // frame's record is complete.
  Child child(p.copy.program, p.options);
  ASSERT_TRUE(child.started());
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    window = FindProgramWindow(child.id());
    return window && ::IsWindowVisible(window) && p.record().has("frame.after.class_icon");
  })) << p.record().text();
  const Record record = p.record();
  EXPECT_EQ(record.value("loop.visible"), "0") << "hidden until a frame exists";
  EXPECT_EQ(record.value("frame.visible_before"), "0");
  EXPECT_EQ(record.value("frame.after.visible"), "1");
  // One top.shown line: the window was shown exactly once, with the first frame.
  EXPECT_EQ(record.count("top.shown"), 1u);

  // Seen from outside, at 96 DPI.
  wchar_t title[64] = {};
  ::GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Vellumar");
  RECT outer{}, client{};
  ::GetWindowRect(window, &outer);
  ::GetClientRect(window, &client);
  // No DPI is requested here, so the expected outer rectangle holds only when the system reports
  // 96.
  EXPECT_EQ(record.value("dpi"), "96");
  EXPECT_EQ(RectText(outer), "10,10,1280,720");
  EXPECT_EQ(record.value("frame.after.class_icon"), "1");
  // The view got the client area, not the outer size, and fills it.
  EXPECT_EQ(record.value("view.size"), std::to_string(client.right) + "x" + std::to_string(client.bottom));
  // The frame takes part of the outer width of 1280, so the client is narrower.
  EXPECT_LT(client.right, 1280);
  EXPECT_EQ(record.value("frame.after.view"), RectText(client));

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  // Closing from outside takes the same path as a user closing the window. The optional exit code
  // is empty if the child is still running after 60 seconds.
  const std::optional<DWORD> exitCode = child.Wait(60000);
  EXPECT_EQ(exitCode, 0u) << child.err();
  EXPECT_TRUE(p.record().has("view.destroyed")) << "closing ends the engine";
}

TEST(HostProgramTest, TheWindowIsScaledByTheMonitorsDpi) {
  struct Case {
    const wchar_t* dpi;
    const char* outer;
  };
  // The sizes scale by DPI/96. At 120 that is 1.25, so 1280,720 becomes 1600,900 and the offset of
  // 10 becomes 12.5, recorded as 12. At 144 it is 1.5: 15,15,1920,1080.
  for (const Case& c : {Case{L"120", "12,12,1600,900"}, Case{L"144", "15,15,1920,1080"}}) {
    Program p;
    p.request(L"DPI", c.dpi);
    const Record record = p.runToFirstFrame();
    EXPECT_EQ(record.value("frame.after.rect"), c.outer) << record.text();
    // The view has the client size of the scaled window.
    const std::string client = record.value("frame.after.client").value_or("");
    EXPECT_EQ(record.value("frame.after.view"), client);
    // The client line is "left,top,width,height". The last two commas cut out width and height, so
    // for example "0,0,1600,860" must match a view.size of "1600x860".
    const auto comma = client.rfind(',');
    const auto prior = client.rfind(',', comma - 1);
    EXPECT_EQ(record.value("view.size"),
              client.substr(prior + 1, comma - prior - 1) + "x" + client.substr(comma + 1));
  }
}

TEST(HostProgramTest, MessagesGoToTheEngineFirstAndFontChangesReloadItsFonts) {
  Program p;
  Child child(p.copy.program, p.options);
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    window = FindProgramWindow(child.id());
    return window && ::IsWindowVisible(window);
  }));
  DWORD_PTR answer = 0;
  // The message is sent and waits for its answer. kEngineAnswer comes only from the engine's
  // top-level hook, so receiving it proves the host offers messages to the engine before handling
  // them itself.
  ASSERT_TRUE(::SendMessageTimeoutW(window, kEngineTakesThisMessage, 0, 0, SMTO_ABORTIFHUNG, 20000, &answer));
  EXPECT_EQ(static_cast<LRESULT>(answer), kEngineAnswer);

  ASSERT_TRUE(::SendMessageTimeoutW(window, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 20000, &answer));
  const Record afterFonts = p.record();
  // The hook writes top.fontchange and the host's reload call writes fonts.reloaded. Their order
  // shows the engine saw the message before the fonts were reloaded.
  EXPECT_LT(afterFonts.indexOf("top.fontchange"), afterFonts.indexOf("fonts.reloaded")) << afterFonts.text();
  EXPECT_TRUE(afterFonts.has("fonts.reloaded"));

  // A new size reaches the view as the new client area.
  ::SetWindowPos(window, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{}, view{};
  ::GetClientRect(window, &client);
  // The top-level window's first child is the engine's view. After the resize, its client
  // rectangle must equal the top-level client area.
  HWND content = ::GetWindow(window, GW_CHILD);
  ASSERT_NE(content, nullptr);
  ::GetClientRect(content, &view);
  EXPECT_EQ(RectText(view), RectText(client));

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(child.Wait(60000), 0u) << child.err();
}

TEST(HostProgramTest, PluginsAreRegisteredInOrderBeforeTheFirstFrame) {
  Program p;
  const Record record = p.runToFirstFrame();
  // Each registrar line comes from a GetPluginRegistrar call, and each channel line carries its
  // registrar's name, so both the order of the plugins and their pairing with channels are
  // checked.
  EXPECT_EQ(record.values("registrar"), (Args{"FileDialogPlugin", "SecureStoragePlugin"}));
  EXPECT_EQ(record.values("channel"),
            (Args{"FileDialogPlugin:vellumar/file_dialog", "SecureStoragePlugin:vellumar/secure_storage"}));
  // Engine and view first, then the plugins, then the first-frame callback and the redraw.
  EXPECT_LT(record.indexOf("view.size"), record.indexOf("registrar"));
  // indexOf compares where lines first appear; the chain runs from view creation through plugins,
  // callback and redraw to the frame.
  EXPECT_LT(record.indexOf("channel"), record.indexOf("frame.callback"));
  EXPECT_LT(record.indexOf("frame.callback"), record.indexOf("redraw"));
  EXPECT_LT(record.indexOf("redraw"), record.indexOf("frame.visible_before"));
}

TEST(HostProgramTest, AnEngineThatCannotMakeItsViewEndsTheProgramWithOne) {
  // Failing either the engine or its view must end the program the same way: exit code 1, the same
  // message on standard error, and nothing on standard output.
  for (const wchar_t* failure : {L"view", L"engine"}) {
    Program p;
    p.request(L"FAIL", failure);
    const Finished f = p.run();
    const Record record = p.record();
    ASSERT_EQ(f.exitCode, 1u) << Describe(f, record);
    EXPECT_NE(f.err.find("Failed to create view controller."), std::string::npos) << f.err;
    EXPECT_EQ(f.out, "");
    // With no loop.visible or top.shown line, the host stopped before its message loop and never
    // showed a window.
    EXPECT_FALSE(record.has("loop.visible")) << "no message loop ran";
    EXPECT_FALSE(record.has("top.shown"));
  }
}

TEST(HostProgramTest, WithoutTheApplicationLibraryTheProgramEndsWithOne) {
  // The copy has no application library beside it, so exit 1 follows, with both the loading
  // message and the view-controller message.
  Program p(/*withAppLibrary=*/false);
  const Finished f = p.run();
  EXPECT_EQ(f.exitCode, 1u) << f.err;
  EXPECT_NE(f.err.find("cannot load the application code"), std::string::npos) << f.err;
  EXPECT_NE(f.err.find("Failed to create view controller."), std::string::npos) << f.err;
}

TEST(HostProgramTest, AnApplicationLibraryInTheCurrentFolderIsNeverLoaded) {
  Program p(/*withAppLibrary=*/false);
  const fs::path elsewhere = p.folder.path() / L"cwd";
  // A test engine in the working folder would write the record file if it were loaded. Exit 1 and
  // a missing record file show that the program did not load it.
  CopyTestEngineInto(elsewhere);
  p.options.workingDir = elsewhere;
  p.request(L"CLOSE_AFTER_FRAME");
  const Finished f = p.run();
  EXPECT_EQ(f.exitCode, 1u) << f.err;
  EXPECT_FALSE(fs::exists(p.copy.record)) << "the library in the current folder ran:\n" << Record(p.copy.record).text();
}

}  // namespace
}  // namespace vellumar_test

// Window start to its first painted frame, on the large generated ledger (100,000 transactions,
// 50 accounts): the real program `vellumar` with a data folder holding a copy of that ledger,
// against its peer, a plain Qt window of the same size showing one label, one field and one button
// of Chinese text (vellumar_text_window, bench/ui/peer_window_main.cpp): every window of Chinese
// text starts the font machinery (the system's font configuration, the CJK font's file, shaping)
// before its first frame, so that window is the floor for ours. Beside it, as a second figure, a
// bare QMainWindow that shows nothing and never asks for a font (vellumar_bare_window). Each is a
// cold process on the same platform in the same round, timed from the start to the line
// "vellumar: window shown" that all three print once their first frame has been painted (the real
// program through its test hook). Arg 0: offscreen; arg 1: the X server of $DISPLAY (Xvfb with a
// window manager: scripts/on-x.sh, as `make bench` runs it), skipped without one. The median of the
// rounds' ratios to the text window is held to at most 1.3x; beside it the bare window's median
// (bare_ms) and the median ratio to it (x_bare), and each program's peak resident memory over one
// further start (ours_peak_mib, text_peak_mib, bare_peak_mib), measured through vellumar_peak so
// the figure is the program's own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/goal.h"
#include "support/large_ledger.h"

namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

const std::string kShownLine = "vellumar: window shown";

// Starts `program` with `env` added; gives the milliseconds from the start until it printed the
// shown line on standard error (a negative value when it ended without it), then waits for its end.
double millisToShown(const std::string& program, const Env& env, const std::string& peakFile = {}) {
  using Clock = std::chrono::steady_clock;
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    const int devnull = ::open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (!peakFile.empty()) {
      // The peak of the program alone: vellumar_peak forks it from a small process.
      const std::string peak = std::string(VELLUMAR_BUILD_DIR) + "/bench/vellumar_peak";
      execl(peak.c_str(), peak.c_str(), peakFile.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(err[1]);
  std::string seen;
  double ms = -1;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) {
    if (ms < 0) {
      seen.append(buf, static_cast<size_t>(n));
      if (seen.find(kShownLine) != std::string::npos)
        ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
  }
  ::close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return ms;
}

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "vellumar-first-frame-bench.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder from " + tmpl);
    path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_WindowFirstFrameVsTextWindow(benchmark::State& state) {
  const bool x11 = state.range(0) == 1;
  const char* display = std::getenv("DISPLAY");
  if (x11 && (!display || !*display)) {
    state.SkipWithError("DISPLAY is not set: run under scripts/on-x.sh for the X server figures");
    return;
  }
  const std::string platform = x11 ? "xcb" : "offscreen";
  Folder data;
  vellumar::bench::copyLargeLedger(data.path);
  const Env ours = {{"QT_QPA_PLATFORM", platform},
                    {"VELLUMAR_DATA_DIR", data.path.string()},
                    {"XDG_DATA_HOME", data.path.string()},
                    {"VELLUMAR_TEST_EXIT_AFTER_SHOW", "1"}};
  const Env peer = {{"QT_QPA_PLATFORM", platform}};
  const std::string program = std::string(VELLUMAR_BUILD_DIR) + "/vellumar";
  const std::string text = std::string(VELLUMAR_BUILD_DIR) + "/bench/vellumar_text_window";
  const std::string bare = std::string(VELLUMAR_BUILD_DIR) + "/bench/vellumar_bare_window";
  // Untimed first starts: the page cache holds the programs and the ledger, and the ledger's
  // first-start work (presets, the weekly backup) is done.
  if (millisToShown(program, ours) < 0 || millisToShown(text, peer) < 0 || millisToShown(bare, peer) < 0) {
    state.SkipWithError("a program ended without showing its window");
    return;
  }
  vellumar::bench::Rounds rounds;
  std::vector<double> bareMs, overBare;
  for (auto _ : state) {
    const double a = millisToShown(program, ours);
    const double b = millisToShown(text, peer);
    const double c = millisToShown(bare, peer);
    if (a < 0 || b < 0 || c < 0) {
      state.SkipWithError("a program ended without showing its window");
      return;
    }
    state.SetIterationTime(a / 1000);
    rounds.add(a, b);
    bareMs.push_back(c);
    overBare.push_back(a / c);
  }
  const auto peakMib = [&](const std::string& prog, const Env& env) {
    const std::string file = (data.path / "peak.txt").string();
    if (millisToShown(prog, env, file) < 0) return 0.0;
    long kib = 0;
    std::ifstream(file) >> kib;
    return static_cast<double>(kib) / 1024;
  };
  const double oursPeak = peakMib(program, ours), textPeak = peakMib(text, peer), barePeak = peakMib(bare, peer);
  const double bareMedian = vellumar::bench::median(bareMs), xBare = vellumar::bench::median(overBare);
  state.counters["bare_ms"] = bareMedian;
  state.counters["x_bare"] = xBare;
  state.counters["ours_peak_mib"] = oursPeak;
  state.counters["text_peak_mib"] = textPeak;
  state.counters["bare_peak_mib"] = barePeak;
  // The bare window's figures are counters (the summary names them on a line of their own).
  char note[160];
  std::snprintf(note, sizeof note, "%s; peak %.1f MiB (text %.1f, bare %.1f)", platform.c_str(), oursPeak, textPeak,
                barePeak);
  rounds.report(state,
                {"a window of Chinese text of the same size: a label, a field, a button (whole processes)",
                 vellumar::bench::Goal::atMostTimes, 1.3},
                note);
}
BENCHMARK(BM_WindowFirstFrameVsTextWindow)->Arg(0)->Arg(1)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

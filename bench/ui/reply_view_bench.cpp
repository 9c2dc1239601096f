// What a long reply costs the window's thread, action by action: the reply view in a scrolling
// conversation of 1366×768, showing a reply of about a megabyte (a table of 3,000 long rows, or
// paragraphs), then: its first showing, a resize to 1000 wide, a maximize to 1920, a new font (a
// scale or theme change), a scroll to its end, select all, copy, and another program's paste of it
// (every format the clipboard offers read once); and a reply of 10 MB streamed at full speed, 8 KB
// a draw. Each action's figure is the window thread's CPU time in its longest turn of the event
// loop (cpu_ms; what a loaded machine cannot inflate) beside that turn's wall time, until the view
// has settled (nothing left to lay in or out). The reference: the same turns with a bare label of
// the same width (ref_cpu_ms).
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "features/ai_advisor/data/live_replies.h"
#include "features/ai_advisor/domain/llm_types.h"
#include "shared/widgets/markdown_view.h"


namespace {

using namespace vellumar;
using Clock = std::chrono::steady_clock;

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QString replyText(int shape) {
  QString out;
  if (shape == 0) {
    out = QStringLiteral("| 月份 | 收入 | 支出 | 结余 | 说明 |\n|---|---:|---:|---:|---|\n");
    for (int i = 0; i < 3000; ++i)
      out += QStringLiteral("| 2025-%1 | %2.00 | %3.00 | %4.00 | 第 %1 行：这个月的开支比上个月多一些，主要是房租、通勤和一次体检，"
                            "下个月起每月定投 2000 元到宽基指数基金，同时把应急金补足到六个月的支出，信用卡账单按时全额还清 |\n")
                 .arg(i)
                 .arg(i * 31)
                 .arg(i * 17)
                 .arg(i * 14);
  } else {
    for (int i = 0; out.size() < 330000; ++i)
      out += QStringLiteral("第 %1 段：先建立 6 个月应急金，再考虑投资，定投指数基金；高息负债优先处理，保险先于投资配置。\n\n").arg(i);
  }
  return out;
}

template <class V>
bool busy(V& view) {
  if constexpr (requires { view.relayouting(); }) return view.importing() || view.relayouting();
  return view.importing();
}

struct Turns {
  double cpu = 0, wall = 0;
};

// The action, then turns of the event loop until the view is idle; the longest turn.
template <class V>
Turns measure(V& view, const std::function<void()>& action) {
  Turns t;
  auto turn = [&](const std::function<void()>& f) {
    const double c0 = threadCpuMs();
    const auto w0 = Clock::now();
    f();
    t.cpu = std::max(t.cpu, threadCpuMs() - c0);
    t.wall = std::max(t.wall, std::chrono::duration<double, std::milli>(Clock::now() - w0).count());
  };
  turn(action);
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  for (int quiet = 0; quiet < 3 && Clock::now() < deadline;) {
    turn([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    quiet = busy(view) ? 0 : quiet + 1;
  }
  return t;
}

struct Conversation {
  QScrollArea scroll;
  QWidget* column = new QWidget;
  QVBoxLayout* layout = new QVBoxLayout(column);
  Conversation() {
    scroll.setWidgetResizable(true);
    scroll.setWidget(column);
    scroll.resize(1366, 768);
    scroll.show();
    QCoreApplication::processEvents();
  }
};

const char* const kActions[] = {"first_showing", "resize_1000", "maximize_1920", "font_change", "scroll_to_end",
                                "select_all",    "copy",        "paste_elsewhere"};

void BM_ReplyView(benchmark::State& st) {
  const int shape = int(st.range(0));
  const int action = int(st.range(1));
  const QString text = replyText(shape);
  Turns worst, reference;
  for (auto _ : st) {
    Conversation c;
    auto* view = new MarkdownView(c.column);
    c.layout->addWidget(view);
    c.layout->addStretch(1);
    auto* label = new QLabel(c.column);  // the reference: a bare widget in the same column
    c.layout->addWidget(label);
    std::function<void()> act;
    auto prepare = [&] { measure(*view, [&] { view->setMarkdownText(text); }); };
    switch (action) {
      case 0: act = [&] { view->setMarkdownText(text); }; break;
      case 1: prepare(); act = [&] { c.scroll.resize(1000, 768); }; break;
      case 2: prepare(); act = [&] { c.scroll.resize(1920, 1080); }; break;
      case 3:
        prepare();
        act = [&] {
          QFont f = view->font();
          f.setPixelSize(28);
          view->setFont(f);
        };
        break;
      case 4: prepare(); act = [&] { c.scroll.verticalScrollBar()->setValue(c.scroll.verticalScrollBar()->maximum()); }; break;
      case 5: prepare(); act = [&] { view->selectAll(); }; break;
      case 6: prepare(); view->selectAll(); act = [&] { view->copy(); }; break;
      default:
        prepare();
        view->selectAll();
        view->copy();
        measure(*view, [] {});
        act = [&] {
          const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
          for (const QString& format : mime->formats()) benchmark::DoNotOptimize(mime->data(format).size());
        };
        break;
    }
    const Turns t = measure(*view, act);
    worst.cpu = std::max(worst.cpu, t.cpu);
    worst.wall = std::max(worst.wall, t.wall);
    const Turns r = measure(*view, [&] { label->setText(QStringLiteral("参考")); });
    reference.cpu = std::max(reference.cpu, r.cpu);
  }
  st.SetLabel(std::string(shape == 0 ? "table_3000_rows " : "paragraphs_1MB ") + kActions[action]);
  st.counters["cpu_ms"] = worst.cpu;
  st.counters["wall_ms"] = worst.wall;
  st.counters["ref_cpu_ms"] = reference.cpu;
  st.counters["goal_ms"] = 100;
  st.counters["within"] = worst.cpu <= 100 ? 1 : 0;
}

// 10 MB streamed at full speed: 8 KB a draw, each draw given what the reply has become (the key
// masked as it arrives) as the window gets it.
void BM_ReplyStream(benchmark::State& st) {
  const QString para = QStringLiteral("第 %1 段：先建立 6 个月应急金，再考虑投资，定投指数基金。\n\n");
  std::string whole;
  for (int i = 0; whole.size() < 10u * 1024 * 1024; ++i) whole += para.arg(i).toStdString();
  constexpr std::size_t kDraw = 8 * 1024;
  const std::string key = "sk-bench-0123456789abcdef";
  Turns worst;
  double workerCpu = 0, takenMb = 0, seconds = 0;
  for (auto _ : st) {
    Conversation c;
    auto* view = new MarkdownView(c.column);
    c.layout->addWidget(view);
    c.layout->addStretch(1);
    LiveReplies live;
    live.registerReply(1, [] {});
    SecretRedactor masked(key);
    std::size_t given = 0;
    LiveText shown;
    std::size_t shownRest = 0;
    std::string raw;
    const auto started = Clock::now();
    for (std::size_t at = 0; at < whole.size();) {
      // A view that cannot keep up is given up on after a minute: how far it came is its figure.
      if (Clock::now() - started > std::chrono::seconds(60)) break;
      std::size_t n = std::min(kDraw, whole.size() - at);
      while (at + n < whole.size() && (static_cast<unsigned char>(whole[at + n]) & 0xC0) == 0x80) ++n;
      const std::string_view piece = std::string_view(whole).substr(at, n);
      at += n;
      // The worker's side: the fragment taken in.
      const double w0 = threadCpuMs();
      raw += piece;
      masked.append(piece);
      live.grow(1, std::string_view(masked.settled()).substr(given), masked.tail());
      given = masked.settled().size();
      workerCpu = std::max(workerCpu, threadCpuMs() - w0);
      // The window's side: the draw.
      const Turns t = measure(*view, [&] {
        const LiveText now = live.texts()->at(1);
        if (now.continues(shown))
          view->growFrom(view->sourceUtf8().size() - shownRest, now.from(shown.settledSize()));
        else
          view->growFrom(0, now.str());
        shownRest = now.rest().size();
        shown = now;
      });
      worst.cpu = std::max(worst.cpu, t.cpu);
      worst.wall = std::max(worst.wall, t.wall);
    }
    takenMb = double(raw.size()) / (1024 * 1024);
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
  }
  st.SetLabel("reply_10MB streamed");
  st.counters["cpu_ms"] = worst.cpu;
  st.counters["wall_ms"] = worst.wall;
  st.counters["worker_cpu_ms"] = workerCpu;
  st.counters["taken_MB"] = takenMb;
  st.counters["seconds"] = seconds;
  st.counters["goal_ms"] = 100;
  st.counters["within"] = worst.cpu <= 100 ? 1 : 0;
}

[[maybe_unused]] const bool registered = [] {
  for (int64_t shape = 0; shape < 2; ++shape)
    for (int64_t action = 0; action < 8; ++action)
      benchmark::RegisterBenchmark("BM_ReplyView", BM_ReplyView)
          ->Args({shape, action})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
  benchmark::RegisterBenchmark("BM_ReplyStream", BM_ReplyStream)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
  return true;
}();

}  // namespace

namespace {

// What a screen reader asks of a long reply line by line: the line (and the paragraph) at an
// offset, through the text interface, in a reply of about 1.9 million characters; beside it the
// same question to a QTextBrowser showing the same Markdown (the peer). The figure is the mean time
// of one question over offsets spread through the reply, once the reply is laid in.
void BM_ReplyTextAtOffset(benchmark::State& st) {
  const bool paragraph = st.range(0) != 0;
  QString text;
  for (int i = 0; text.size() < 1900000; ++i)
    text += QStringLiteral("第 %1 段：先建立 6 个月应急金，再考虑投资，定投指数基金；高息负债优先处理，保险先于投资配置，"
                           "每个月复盘一次预算，把结余的一部分放进货币基金。\n\n")
                .arg(i);
  const auto type = paragraph ? QAccessible::ParagraphBoundary : QAccessible::LineBoundary;
  double ownMs = 0, peerMs = 0;
  for (auto _ : st) {
    Conversation c;
    auto* view = new MarkdownView(c.column);
    c.layout->addWidget(view);
    c.layout->addStretch(1);
    measure(*view, [&] { view->setMarkdownText(text); });
    auto* browser = new QTextBrowser;
    browser->resize(1366, 768);
    browser->setMarkdown(text);
    browser->show();
    QCoreApplication::processEvents();
    QAccessibleTextInterface* own = QAccessible::queryAccessibleInterface(view)->textInterface();
    QAccessibleTextInterface* peer = QAccessible::queryAccessibleInterface(browser)->textInterface();
    const auto ask = [&](QAccessibleTextInterface* t) {
      constexpr int kAsks = 50;
      const int n = t->characterCount();
      const auto t0 = Clock::now();
      for (int i = 0; i < kAsks; ++i) {
        int from = 0, to = 0;
        benchmark::DoNotOptimize(t->textAtOffset(int(qint64(n) * (2 * i + 1) / (2 * kAsks)), type, &from, &to).size());
      }
      return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kAsks;
    };
    ownMs = ask(own);
    peerMs = ask(peer);
    delete browser;
  }
  st.SetLabel(paragraph ? "paragraph at an offset, 1.9M characters" : "line at an offset, 1.9M characters");
  st.counters["ms_per_ask"] = ownMs;
  st.counters["peer_ms_per_ask"] = peerMs;
  st.counters["x_peer"] = peerMs > 0 ? ownMs / peerMs : 0;
}

[[maybe_unused]] const bool registeredTextAtOffset = [] {
  for (int64_t paragraph = 0; paragraph < 2; ++paragraph)
    benchmark::RegisterBenchmark("BM_ReplyTextAtOffset", BM_ReplyTextAtOffset)
        ->Arg(paragraph)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  return true;
}();

}  // namespace

// No reply shape stalls the window: the longest event-loop stall while a reply of about a megabyte
// is laid into a reply bubble of the conversation, for each shape a model writes at length: one
// paragraph without a line break, a table of 3,000 rows, one code block, many short lines, and (the
// shape that was always quick) paragraphs between blank lines. Each shape is shown two ways: stored
// (the whole text at once, as opening a session does) and streamed (the text growing by 8 KB a turn
// of the event loop, as the live reply does).
//
// The probe: a thread posts a time-stamped event to the window's thread and waits until it is
// handled before it posts the next; the longest wait during the action is its stall. Beside it, the
// same probe over the idle window for as long (idle_ms): what the machine alone costs.
// Counters: stall_ms (the longest of three runs), idle_ms, goal_ms 100, within (1 when stall_ms is
// at most the goal), parts_ms (the time until the whole text is in).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/ai_advisor/ui/advice_detail.h"
#include "ui/stall_probe.h"

namespace {

using namespace vellumar;
using Clock = std::chrono::steady_clock;
using bench::StallProbe;

constexpr int kRuns = 3;
constexpr double kGoalMs = 100;
constexpr int kGrowBy = 8 * 1024;

// About 1 MB (in UTF-16 units) of each shape.
QString shapeText(int shape) {
  QString out;
  switch (shape) {
    case 0:  // one paragraph
      for (int i = 0; out.size() < 1000000; ++i) out += QStringLiteral("第%1句：先留足应急金，再考虑长期投资。").arg(i);
      break;
    case 1:  // a table of 3,000 rows
      out = QStringLiteral("| 月份 | 收入 | 支出 | 结余 | 备注 |\n|---|---:|---:|---:|---|\n");
      for (int i = 0; i < 3000; ++i)
        out += QStringLiteral("| 2025-%1 | %2.00 | %3.00 | %4.00 | 第 %1 行的说明文字比较长一些 |\n")
                   .arg(i)
                   .arg(i * 31)
                   .arg(i * 17)
                   .arg(i * 14);
      break;
    case 2:  // one code block
      out = QStringLiteral("```python\n");
      for (int i = 0; out.size() < 1000000; ++i) out += QStringLiteral("balance_%1 = income[%1] - spending[%1]  # 第 %1 月\n").arg(i);
      out += QStringLiteral("```\n");
      break;
    case 3:  // many short lines
      for (int i = 0; out.size() < 1000000; ++i) out += QStringLiteral("第 %1 行\n").arg(i);
      break;
    default:  // paragraphs between blank lines
      for (int i = 0; out.size() < 1000000; ++i)
        out += QStringLiteral("第 %1 段：先建立 6 个月应急金，再考虑投资，定投指数基金。\n\n").arg(i);
      break;
  }
  return out;
}

const char* const kShapeNames[] = {"one_paragraph", "table_3000_rows", "code_block", "short_lines", "paragraphs"};

// A conversation as the archive tab holds it: a scrolling column with the reply's bubble.
struct Conversation {
  QScrollArea scroll;
  QWidget* column = new QWidget;
  QVBoxLayout* layout = new QVBoxLayout(column);
  Conversation() {
    scroll.setWidgetResizable(true);
    scroll.setWidget(column);
    scroll.resize(900, 700);
    scroll.show();
    layout->addStretch(1);
    QCoreApplication::processEvents();
  }
};

void turnUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (!done() && Clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Two more turns: a probe waiting behind the last long event is counted.
  for (int i = 0; i < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double idleFor(StallProbe& probe, double ms) {
  probe.begin();
  const auto until = Clock::now() + std::chrono::duration<double, std::milli>(std::max(ms, 200.0));
  while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return probe.end();
}

void BM_ReplyShape(benchmark::State& st) {
  const int shape = static_cast<int>(st.range(0));
  const bool streamed = st.range(1) != 0;
  const QString text = shapeText(shape);
  StallProbe probe;
  double stall = 0, idle = 0, partsMs = 0;
  for (auto _ : st) {
    for (int run = 0; run < kRuns; ++run) {
      Conversation c;
      probe.begin();
      const auto t0 = Clock::now();
      AdviceBubble* bubble = nullptr;
      if (streamed) {
        bubble = new AdviceBubble(QStringLiteral("assistant"), QString(), true, c.column);
        c.layout->insertWidget(0, bubble);
        // The live text as the window gets it: grown in place, each draw given what it has become.
        const std::string utf8 = text.toStdString();
        LiveReplies live;
        live.registerReply(1, [] {});
        for (std::size_t at = 0; at < utf8.size();) {
          std::size_t n = std::min<std::size_t>(kGrowBy, utf8.size() - at);
          while (at + n < utf8.size() && (static_cast<unsigned char>(utf8[at + n]) & 0xC0) == 0x80) ++n;
          live.append(1, std::string_view(utf8).substr(at, n));
          at += n;
          bubble->setLiveText(live.texts()->at(1));
          QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
      } else {
        bubble = new AdviceBubble(QStringLiteral("assistant"), text, false, c.column);
        c.layout->insertWidget(0, bubble);
      }
      turnUntil([&] { return !bubble->markdown()->importing(); });
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      stall = std::max(stall, probe.end());
      partsMs = std::max(partsMs, ms);
      idle = std::max(idle, idleFor(probe, std::min(ms, 2000.0)));
    }
  }
  st.SetLabel(std::string(kShapeNames[shape]) + (streamed ? " streamed" : " stored"));
  st.counters["stall_ms"] = stall;
  st.counters["idle_ms"] = idle;
  st.counters["goal_ms"] = kGoalMs;
  st.counters["within"] = stall <= kGoalMs ? 1 : 0;
  st.counters["parts_ms"] = partsMs;
}

[[maybe_unused]] const bool registered = [] {
  for (int64_t shape = 0; shape < 5; ++shape)
    for (int64_t streamed = 0; streamed < 2; ++streamed)
      benchmark::RegisterBenchmark("BM_ReplyShapes", BM_ReplyShape)
          ->Args({shape, streamed})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
  return true;
}();

}  // namespace

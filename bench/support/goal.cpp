/*
 * Turns per-round timings of our code and a peer into medians, a worst round and a met-or-missed
 * verdict, reported as benchmark counters and a label. Rounds stores paired times, and report
 * computes one ratio per round. It then passes the median or the worst ratio, chosen by
 * goal.everyRound, to verdict.
 */
#include "support/goal.h"

#include <algorithm>
#include <cstdio>

namespace vellumar::bench {

namespace {

std::string fixed(double v) {
  char buf[32];
  // Values of 100 or more are printed without decimals: 1234.7 prints as 1235 and 3.456 as 3.46.
  std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : "%.2f", v);
  return buf;
}

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count averages the middle two values: {4, 1, 3, 2} sorts to 1 2 3 4 and gives 2.5. An
  // empty list gives 0.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string verdict(const Goal& goal, double ratio) {
  std::string out = std::string("peer: ") + goal.peer + "; ";
  switch (goal.kind) {
    case Goal::atMostTimes:
      out += "ours/peer " + fixed(ratio) + "x (goal <= " + fixed(goal.value) + "x" +
             (goal.everyRound ? " every round" : "") + ") " + (ratio <= goal.value ? "met" : "MISSED");
      break;
    case Goal::atLeastFaster:
      out += fixed(ratio) + "x faster (goal >= " + fixed(goal.value) + "x" + (goal.everyRound ? " every round" : "") +
             ") " + (ratio >= goal.value ? "met" : "MISSED");
      break;
    case Goal::none:
      out += "ours/peer " + fixed(ratio) + "x";
      break;
  }
  return out;
}

void Rounds::add(double oursMs, double peerMs) {
  ours_.push_back(oursMs);
  peer_.push_back(peerMs);
}

void Rounds::report(benchmark::State& state, const Goal& goal, const std::string& note) const {
  // With no rounds added, no counters or label are set.
  if (ours_.empty()) return;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours_.size(); ++i)
    ratios.push_back(goal.kind == Goal::atLeastFaster ? peer_[i] / ours_[i] : ours_[i] / peer_[i]);
  const double ratio = median(ratios);
  // The worst round: the highest ours/peer, or the lowest speed-up.
  const double worst = goal.kind == Goal::atLeastFaster ? *std::min_element(ratios.begin(), ratios.end())
                                                        : *std::max_element(ratios.begin(), ratios.end());
  state.counters["ours_ms"] = median(ours_);
  state.counters["peer_ms"] = median(peer_);
  state.counters[goal.kind == Goal::atLeastFaster ? "x_faster" : "x_peer"] = ratio;
  state.counters["worst_round"] = worst;
  std::string label = verdict(goal, goal.everyRound ? worst : ratio);
  if (goal.everyRound) label += " (median " + fixed(ratio) + "x)";
  if (!note.empty()) label += "; " + note;
  state.SetLabel(label);
}

}  // namespace vellumar::bench

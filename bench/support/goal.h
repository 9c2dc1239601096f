#pragma once
// Rounds of a subject and its peer measured side by side, and the goal their ratio is held to.
// Absolute times on a shared machine move from run to run; the ratio of two runs made one after
// the other in the same round does much less, and the median of the rounds' ratios least.
//
//   bench::Rounds rounds;
//   for (auto _ : state) rounds.add(timeOurs(), timePeer());
//   rounds.report(state, {"ledger-cli, a whole process", bench::Goal::atLeastFaster, 20});
//
// The label printed beside the benchmark names the peer, the ratio and the goal, with "met" or
// "MISSED"; the counters hold the medians ("ours_ms", "peer_ms", "ratio") and the worst round.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vellumar::bench {

struct Goal {
  enum Kind {
    atMostTimes,     // ours ÷ peer ≤ value (ours may be slower, by at most this much)
    atLeastFaster,   // peer ÷ ours ≥ value (ours is faster, by at least this much)
    none,            // only stated, no goal
  };
  const char* peer;
  Kind kind;
  double value;
  bool everyRound = false;  // the goal holds for the worst round, not only the median
};

class Rounds {
 public:
  void add(double oursMs, double peerMs);
  bool empty() const { return ours_.empty(); }
  // Medians, the worst round and the verdict, as counters and label.
  void report(benchmark::State& state, const Goal& goal, const std::string& note = {}) const;

 private:
  std::vector<double> ours_, peer_;
};

// The median of the values (0 for none).
double median(std::vector<double> values);

// The one-line verdict, e.g. "peer: sqlite3 shell; ours/peer 1.08x (goal <= 1.2x) met".
std::string verdict(const Goal& goal, double ratio);

}  // namespace vellumar::bench

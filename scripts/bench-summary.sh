#!/usr/bin/env bash
# Prints, after `make bench`, every benchmark of the run that is held to a goal: its name and the
# verdict its label carries (the peer, the ratio measured side by side, the goal, "met" or
# "MISSED"), with the machine's load when each benchmark program started and now, and the second
# peer measured beside it where there is one (the first frame's bare window, which shows no text);
# then every benchmark that failed (its error), and which result files were not written (a part not
# run).
#   bench-summary.sh RESULT.json...   (Google Benchmark's --benchmark_out files)
set -euo pipefail
if ! command -v jq >/dev/null 2>&1; then
  echo "bench-summary: jq is missing (scripts/setup.sh --bench installs it)" >&2
  exit 1
fi
echo
echo "== Goals of this run =="
files=()
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "-- $(basename "$file"): not run"
    continue
  fi
  files+=("$file")
  jq -r '"-- \(input_filename | split("/") | last): load \(.context.load_avg // [] | map(. * 100 | round / 100) | join(" ")) at its start"' "$file"
  jq -r '.benchmarks[] | select(.run_type != "aggregate") | select((.label // "") | test("goal")) |
         "\(.name)\n    \(.label)" +
         (if .x_peer != null and .x_bare != null
          then "\n    beside a bare window that shows no text: ours/bare \(.x_bare * 100 | round / 100)x (bare \(.bare_ms * 10 | round / 10) ms, the peer of text \(.peer_ms * 10 | round / 10) ms)"
          else "" end) +
         (if .bare_goal_ms != null
          then "\n    the bare window + 10 ms: \(.cpu_max_ms * 10 | round / 10) ms against \(.bare_goal_ms * 10 | round / 10) ms " + (if .within_bare == 1 then "met" else "MISSED (bare + 10)" end)
          else "" end)' "$file"
  jq -r '.benchmarks[] | select(.error_occurred == true) | "\(.name)\n    FAILED: \(.error_message)"' "$file"
done
echo "-- load now: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ ${#files[@]} -gt 0 ]; then
  echo "-- goals missed: $(jq -s '[.[].benchmarks[] | select(((.label // "") | test("MISSED")) or .within_bare == 0)] | length' "${files[@]}")"
  echo "-- failed: $(jq -s '[.[].benchmarks[] | select(.error_occurred == true)] | length' "${files[@]}")"
fi

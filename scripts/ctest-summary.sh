#!/usr/bin/env bash
# Sums up a CTest run from its console output (as run-tests.sh saves it):
# the programs that needed the retry (a flake shows up here even when the
# retry passed) and the five longest programs.
# Usage: scripts/ctest-summary.sh LOG HALF-NAME WALL-SECONDS
set -euo pipefail
log="$1"; half="$2"; wall="$3"
awk -v half="$half" -v wall="$wall" '
  # "  1/60 Test  #3: app/presets ......   Passed  123.45 sec", one line per attempt.
  match($0, /Test +#[0-9]+: [^ ]+ /) {
    name = substr($0, RSTART, RLENGTH); sub(/^Test +#[0-9]+: /, "", name); sub(/ $/, "", name)
    if (!match($0, /[0-9.]+ sec/)) next
    secs = substr($0, RSTART, RLENGTH - 4) + 0
    verdict = $0; sub(/ +[0-9.]+ sec.*$/, "", verdict); sub(/^.* \.+ */, "", verdict); sub(/^\*+/, "", verdict)
    if (!(name in tries)) order[++n] = name
    tries[name]++; total[name] += secs; last[name] = verdict
    if (tries[name] > 1) history[name] = history[name] ", then " verdict
    else history[name] = verdict
  }
  END {
    printf "== %s: %d programs in %d s (%d min %d s)\n", half, n, wall, wall / 60, wall % 60
    retried = 0
    for (i = 1; i <= n; i++) if (tries[order[i]] > 1) {
      if (!retried++) print "   needed the retry:"
      printf "     %s (%s; %.1f s in all)\n", order[i], history[order[i]], total[order[i]]
    }
    if (!retried) print "   needed the retry: none"
    for (i = 1; i <= n; i++) rank[i] = order[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
      if (total[rank[j]] > total[rank[i]]) { t = rank[i]; rank[i] = rank[j]; rank[j] = t }
    print "   longest programs:"
    for (i = 1; i <= n && i <= 5; i++) printf "     %8.1f s  %s (%s)\n", total[rank[i]], rank[i], last[rank[i]]
  }' "$log"

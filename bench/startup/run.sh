#!/usr/bin/env bash
# Start-up of tolvex against a plain Qt 6 window with the same widgets
# (bench/startup/minimal_window.cpp): time from start to first paint, and
# peak resident memory, each as whole processes on a virtual display.
#
#   bench/startup/run.sh [RUNS]        (default 20 runs of each)
#
# Builds both programs and the probe in $TOLVEX_BENCH_BUILD_DIR (default:
# build/linux, the linux preset), starts Xvfb, and alternates the two
# programs so that a busy moment of the machine hits both alike. One
# discarded warm-up run each comes first. The stores point at a temporary
# folder; the registry hive made by the warm-up is kept, so the measured
# runs are ordinary starts, not first ones.
#
# Besides the elapsed times it reports the processor time each had used at
# its first paint, which other work on the machine disturbs less.
#
# Then, since a shared machine makes times wobble, one run of each under
# callgrind counts the instructions each executes up to its first paint and
# a short idle after it: the same on every run, and callgrind_annotate on the
# files it leaves shows where they go.
#
# Prints median, quartiles and range for each, and the ratio of medians
# against the goal of at most 1.10; the instructions' ratio against its goal
# of at most 1.05. The samples stay in the folder named at
# the end, with a snapshot of each program's first paint.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/setup.sh
runs=${1:-20}
goal=1.10
instruction_goal=1.05
build=${TOLVEX_BENCH_BUILD_DIR:-build/linux}

if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = build/linux ]; then
    cmake --preset linux >/dev/null
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
fi
cmake --build "$build" --target tolvex startup_minimal_window startup_probe
probe=$build/bench/startup/startup_probe
programs=(tolvex minimal)
declare -A command=([tolvex]=$build/src/app/tolvex [minimal]=$build/bench/startup/startup_minimal_window)

results=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-startup.XXXXXX")
mkdir -p "$results/system" "$results/config" "$results/cache"
mkdir -p -m 0700 "$results/runtime"
export TOLVEX_SYSTEM_DIR=$results/system XDG_CONFIG_HOME=$results/config
export XDG_CACHE_HOME=$results/cache XDG_RUNTIME_DIR=$results/runtime
unset QT_QPA_PLATFORM

. tests/tools/xvfb.sh
start_xvfb
trap stop_xvfb EXIT

measure() { # program -> appends "paint_ms map_ms peak_kb cpu_ms" to its samples
  local name=$1 snapshot=()
  if [ ! -f "$results/$name.ppm" ]; then snapshot=(--snapshot "$results/$name.ppm"); fi
  "$probe" "${snapshot[@]}" -- "${command[$name]}" 2>>"$results/$name.log" >>"$results/$name.samples"
}

for name in "${programs[@]}"; do
  "$probe" -- "${command[$name]}" >/dev/null 2>>"$results/$name.log"
done
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then order=(minimal tolvex); else order=(tolvex minimal); fi
  for name in "${order[@]}"; do measure "$name"; done
  printf '\r%d/%d' $((i + 1)) "$runs" >&2
done
echo >&2

# column of a samples file -> "median q1 q3 min max"
summary() {
  cut -d' ' -f"$2" "$1" | sort -g | awk '
    { v[NR] = $1 }
    function q(p,   h, l) { h = (NR - 1) * p + 1; l = int(h); return v[l] + (h - l) * (v[l + (l < NR)] - v[l]) }
    END { printf "%s %s %s %s %s\n", q(0.5), q(0.25), q(0.75), v[1], v[NR] }'
}

report() { # title column unit
  local title=$1 column=$2 unit=$3
  printf '\n%s (%s), %d runs each\n' "$title" "$unit" "$runs"
  printf '  %-8s %10s %10s %10s %10s %10s\n' program median q1 q3 min max
  declare -A median
  local name stats
  for name in "${programs[@]}"; do
    stats=$(summary "$results/$name.samples" "$column")
    median[$name]=${stats%% *}
    printf '  %-8s %10.1f %10.1f %10.1f %10.1f %10.1f\n' "$name" $stats
  done
  awk -v t="${median[tolvex]}" -v m="${median[minimal]}" -v goal="$goal" 'BEGIN {
    r = t / m; printf "  ratio of medians tolvex/minimal: %.3f (goal <= %.2f: %s)\n", r, goal, r <= goal ? "met" : "MISSED" }'
}

report "Start to first paint" 1 ms
report "Start to window mapped" 2 ms
report "Processor time to first paint, all threads" 4 ms
report "Peak resident memory (VmHWM)" 3 KiB

# Instructions: the main process's callgrind file is the largest count (a
# forked helper that Qt starts leaves a file of its own).
printf '\nInstructions to first paint and 300 ms idle (callgrind), one run each\n'
declare -A instructions
for name in "${programs[@]}"; do
  "$probe" --timeout-ms 300000 --dwell-ms 300 -- valgrind --tool=callgrind \
    --callgrind-out-file="$results/callgrind.$name.%p" "${command[$name]}" >/dev/null 2>>"$results/$name.log"
  instructions[$name]=$(awk '/^(summary|totals):/ {print $2}' "$results"/callgrind."$name".* | sort -g | tail -n 1)
  printf '  %-8s %14d\n' "$name" "${instructions[$name]}"
done
awk -v t="${instructions[tolvex]}" -v m="${instructions[minimal]}" -v goal="$instruction_goal" 'BEGIN {
  r = t / m; printf "  ratio tolvex/minimal: %.3f (goal <= %.2f: %s)\n", r, goal, r <= goal ? "met" : "MISSED" }'
echo
echo "Samples, logs and first-paint snapshots: $results"

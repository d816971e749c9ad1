# Sourced by test.sh: the count behind its last line, from what each suite
# printed. A suite's tests are CTest's own counts where CTest printed them
# (a skipped test counted as skipped, never as passed), else the suite is
# one test. A suite whose CTest found no test at all proves nothing and
# fails, as a test binary that selects no case does. Under CI (CI=true) a
# skip fails the run unless the test is listed, with its reason, in the
# file SUMMARY_SKIPS_ALLOWED names (tests/skips-allowed.txt).
#
#   summary_reset                 starts the count
#   summary_add NAME STATUS LOG   adds suite NAME, which ended with STATUS and
#                                 printed LOG (a file)
#   summary_report                prints the skipped tests, the failed suites
#                                 and "Tests: N passed, K failed, M skipped";
#                                 succeeds when nothing failed

SUMMARY_SKIPS_ALLOWED=${SUMMARY_SKIPS_ALLOWED:-tests/skips-allowed.txt}

summary_reset() {
  summary_passed=0
  summary_failed=0
  summary_skipped=0
  summary_failed_suites=()
  summary_skipped_tests=()
  summary_unlisted_skips=()
}

# Whether test NAME may skip under CI: a line "NAME: reason" says so. The
# name is taken as it is, not as a pattern.
summary_skip_allowed() {
  local line
  [ -r "$SUMMARY_SKIPS_ALLOWED" ] || return 1
  while IFS= read -r line; do
    case $line in "$1:"*) return 0 ;; esac
  done <"$SUMMARY_SKIPS_ALLOWED"
  return 1
}

summary_add() {
  local name=$1 status=$2 log=$3 counts test
  # One "K tests failed out of N" per CTest run; a suite may run several.
  counts=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" |
    awk '{failed += $1; total += $NF} END {if (NR) print failed, total}')
  local skipped=()
  mapfile -t skipped < <(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log")
  for test in "${skipped[@]}"; do
    summary_skipped_tests+=("$name: $test")
    if [ "${CI:-}" = true ] && ! summary_skip_allowed "$test"; then
      summary_unlisted_skips+=("$name: $test")
      status=1
    fi
  done
  if grep -q '^No tests were found' "$log"; then
    summary_failed=$((summary_failed + 1))
    status=1
  elif [ -n "$counts" ]; then
    local failed=${counts% *} total=${counts#* }
    summary_passed=$((summary_passed + total - failed - ${#skipped[@]}))
    summary_skipped=$((summary_skipped + ${#skipped[@]}))
    summary_failed=$((summary_failed + failed))
    # A failure CTest did not count (a step after it, a skip CI forbids).
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then summary_failed=$((summary_failed + 1)); fi
  elif [ "$status" -eq 0 ]; then
    summary_passed=$((summary_passed + 1))
  else
    summary_failed=$((summary_failed + 1))
  fi
  if [ "$status" -ne 0 ]; then summary_failed_suites+=("$name"); fi
}

summary_report() {
  echo
  if ((${#summary_skipped_tests[@]})); then
    echo "Skipped tests:"
    printf '  %s\n' "${summary_skipped_tests[@]}"
  fi
  if ((${#summary_unlisted_skips[@]})); then
    echo "Skipped under CI without a reason in $SUMMARY_SKIPS_ALLOWED (a failure):"
    printf '  %s\n' "${summary_unlisted_skips[@]}"
  fi
  if ((${#summary_failed_suites[@]})); then echo "Failed suites: ${summary_failed_suites[*]}"; fi
  echo "Tests: $summary_passed passed, $summary_failed failed, $summary_skipped skipped"
  [ "$summary_failed" -eq 0 ] && [ ${#summary_failed_suites[@]} -eq 0 ]
}

#!/usr/bin/env bash
# The count behind the last line of scripts/test.sh (scripts/summary.sh),
# over a table of what suites print: CTest's output as this machine's CTest
# writes it, for tests that pass, fail, skip (by output and by exit code),
# a test binary that ran zero cases, and a run that found no test; two CTest
# runs in one suite, a suite that is no CTest run, a step failing after
# CTest, and skips under CI, listed or not. Each row's whole report and exit
# status are compared. The skip and the zero-case expressions are the ones
# the project's GoogleTest cases are registered with.
# Usage: summary_test.sh SUMMARY_SH SKIP_REGULAR_EXPRESSION FAIL_REGULAR_EXPRESSION
set -uo pipefail
summary_sh=$1
# As CMake reads them in a quoted argument.
cmake_quoted() { local text=${1//\\/\\\\}; printf '"%s"' "${text//\"/\\\"}"; }
skip_expression=$(cmake_quoted "$2")
fail_expression=$(cmake_quoted "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A CTest run of the tests NAME=COMMAND... given, as a suite would print it;
# its output in $work/NAME.log, its exit status in $work/NAME.status.
ctest_run() {
  local run=$1 test command
  shift
  mkdir "$work/$run"
  for test in "$@"; do
    command=${test#*=}
    test=${test%%=*}
    printf 'add_test(%s "sh" "-c" "%s")\n' "$test" "$command" >>"$work/$run/CTestTestfile.cmake"
    case $test in
    skips*) echo "set_tests_properties($test PROPERTIES SKIP_REGULAR_EXPRESSION $skip_expression SKIP_RETURN_CODE 77)" ;;
    *) echo "set_tests_properties($test PROPERTIES FAIL_REGULAR_EXPRESSION $fail_expression)" ;;
    esac >>"$work/$run/CTestTestfile.cmake"
  done
  ctest --test-dir "$work/$run" ${CTEST_ARGS:-} >"$work/$run.log" 2>&1
  echo $? >"$work/$run.status"
}
passed='exit 0'
failed='exit 1'
skipped_by_output="echo '[  SKIPPED ] needs something'"
skipped_by_status='exit 77'
zero_cases="echo '[==========] Running 0 tests from 0 test suites.'"

ctest_run passing "a=$passed" "b=$passed" "c=$passed"
ctest_run failing "a=$passed" "b=$passed" "c=$failed"
ctest_run skipping "a=$passed" "skips_output=$skipped_by_output" "skips_status=$skipped_by_status"
ctest_run zero "a=$passed" "zero_cases=$zero_cases"
CTEST_ARGS="-R no-such-test" ctest_run none "a=$passed"
printf 'building\nall done\n' >"$work/plain.log"
echo 0 >"$work/plain.status"
printf 'building\nerror: no such file\n' >"$work/broken.log"
echo 1 >"$work/broken.status"
cat "$work/passing.log" "$work/failing.log" >"$work/twice.log"
echo 8 >"$work/twice.status"

# check WHAT CI SKIPS_ALLOWED EXIT SUITE:LOG[:STATUS]... <<< REPORT
# Counts the suites given (the status is the log's own unless given) with CI
# and the allowed skips' file content as given, and compares the report and
# its exit status.
check() {
  local what=$1 ci=$2 allowed=$3 expected_status=$4 report status
  shift 4
  local expected
  expected=$(cat)
  printf '%s' "$allowed" >"$work/skips-allowed.txt"
  report=$(
    export CI=$ci SUMMARY_SKIPS_ALLOWED="$work/skips-allowed.txt"
    # shellcheck source=/dev/null
    . "$summary_sh"
    summary_reset
    for entry in "$@"; do
      IFS=: read -r suite log status <<<"$entry"
      summary_add "$suite" "${status:-$(cat "$work/$log.status")}" "$work/$log.log"
    done
    summary_report
  )
  status=$?
  if [ "$report" != "$(printf '\n%s' "$expected")" ] || [ "$status" -ne "$expected_status" ]; then
    echo "FAIL: $what (exit status $status, expected $expected_status)"
    diff <(printf '\n%s\n' "$expected") <(printf '%s\n' "$report") | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

check "tests that pass" "" "" 0 linux:passing <<'EOF2'
Tests: 3 passed, 0 failed, 0 skipped
EOF2
check "a test that fails" "" "" 1 linux:failing <<'EOF2'
Failed suites: linux
Tests: 2 passed, 1 failed, 0 skipped
EOF2
check "skips, by output and by exit status, are not passes" "" "" 0 linux:skipping <<'EOF2'
Skipped tests:
  linux: skips_output
  linux: skips_status
Tests: 1 passed, 0 failed, 2 skipped
EOF2
check "a test binary that ran zero cases fails" "" "" 1 linux:zero <<'EOF2'
Failed suites: linux
Tests: 1 passed, 1 failed, 0 skipped
EOF2
check "a CTest run that found no test fails" "" "" 1 asan:none <<'EOF2'
Failed suites: asan
Tests: 0 passed, 1 failed, 0 skipped
EOF2
check "two CTest runs in one suite add up" "" "" 1 package:twice <<'EOF2'
Failed suites: package
Tests: 5 passed, 1 failed, 0 skipped
EOF2
check "a suite that is no CTest run counts as one test" "" "" 1 fuzz:plain windows32:broken <<'EOF2'
Failed suites: windows32
Tests: 1 passed, 1 failed, 0 skipped
EOF2
check "a step that fails after CTest passed" "" "" 1 package:passing:1 <<'EOF2'
Failed suites: package
Tests: 3 passed, 1 failed, 0 skipped
EOF2
check "suites add up" "" "" 1 linux:passing asan:skipping windows:failing <<'EOF2'
Skipped tests:
  asan: skips_output
  asan: skips_status
Failed suites: windows
Tests: 6 passed, 1 failed, 2 skipped
EOF2
check "under CI a skip not listed fails" true "skips_status: the reason
skips_out: a name that only begins that one
skips_.*: a pattern, not a name
" 1 linux:skipping <<EOF2
Skipped tests:
  linux: skips_output
  linux: skips_status
Skipped under CI without a reason in $work/skips-allowed.txt (a failure):
  linux: skips_output
Failed suites: linux
Tests: 1 passed, 1 failed, 2 skipped
EOF2
check "under CI a listed skip passes" true "# a comment
skips_output: the reason
skips_status: another reason
" 0 linux:skipping <<'EOF2'
Skipped tests:
  linux: skips_output
  linux: skips_status
Tests: 1 passed, 0 failed, 2 skipped
EOF2

[ "$failures" -eq 0 ] || { echo "$failures of the rows failed"; exit 1; }
echo "PASS"

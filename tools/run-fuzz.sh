#!/bin/sh
# Runs every libFuzzer program of a fuzz build, one after the other, for a
# bounded time each, and prints what each did.
#
#   tools/run-fuzz.sh BUILD_DIR SECONDS [TARGET...]
#
# Each target starts from its seeds (fuzz/corpus/<target>/) and its kept
# regressions (fuzz/regressions/<target>/); inputs that reach new coverage go
# to BUILD_DIR/fuzz-corpus/<target>/, which later runs start from too. An
# input that crashes, hangs or breaks an invariant is written to
# BUILD_DIR/fuzz-artifacts/<target>/ and the run's log is kept beside it;
# minimise it (the program with -minimize_crash=1 -runs=10000 and the input),
# fix the fault, and keep the input under fuzz/regressions/<target>/.
set -u
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
targets=${*:-$(ls "$here/fuzz/corpus")}

# One process each (no -jobs, no -workers): the machine's other cores are not
# the fuzzer's.
# libFuzzer's -close_fd_mask=2 keeps the door's own reports on standard error
# (every fatal start-up error writes one) out of the log; its own output and
# the sanitizers' reports still reach it. A small quarantine: with the default
# one every allocation lands on a fresh page, and the page faults take most
# of a run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=""
printf '%-18s %12s %8s %8s %8s %s\n' target executions cov ft corpus result
for t in $targets; do
  program="$build/fuzz/fuzz_$t"
  corpus="$build/fuzz-corpus/$t"
  artifacts="$build/fuzz-artifacts/$t"
  log="$build/fuzz-logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  regressions="$here/fuzz/regressions/$t"
  [ -d "$regressions" ] || regressions=""
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$here/fuzz/corpus/$t" $regressions >"$log" 2>&1
  status=$?
  # The last status line (#N DONE cov: C ft: F corp: K/...) and the final stats.
  line=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(echo "$line" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$line" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$line" | sed -n 's/.* corp: \([0-9]*\).*/\1/p')
  if [ "$status" -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $status): see $log and $artifacts/"
    failed="$failed $t"
  fi
  printf '%-18s %12s %8s %8s %8s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
done
if [ -n "$failed" ]; then
  echo "fuzz: failures in:$failed"
  exit 1
fi

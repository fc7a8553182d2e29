#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs them all at once,
# each for the given number of seconds (default 600).
#
#   scripts/fuzz.sh [seconds]            long runs: build-fuzz/, and the grown
#                                        corpus and every finding kept in
#                                        fuzz/findings/<target>/
#   scripts/fuzz.sh --brief [seconds]    the check of scripts/test.sh
#                                        (default 20 s): build-test/fuzz/,
#                                        the corpus thrown away afterwards;
#                                        skipped with a note without clang
#
# Each target starts from its seeds in fuzz/corpus/<target>/ (and takes the
# words of fuzz/<target>.dict when there is one). FUZZ_WORKERS
# (default 1) runs that many fuzzing processes per target. A crash, a broken
# property, a leak or an input that runs for over 25 s fails the run; the
# input is left in the findings folder (fuzz/findings/ is not tracked) and
# replays with `build-fuzz/fuzz/fuzz_<target> <file>`. The summary shows each
# target's runs, executions a second (all its workers) and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

brief=false
if [ "${1:-}" = "--brief" ]; then
  brief=true
  shift
fi
seconds=${1:-$($brief && echo 20 || echo 600)}
workers=${FUZZ_WORKERS:-1}
targets=(settings comm_definition command_loop upload frame_receiver modem_receiver kermit_receiver
         telnet_filter)
declare -A max_len=([settings]=4096 [comm_definition]=256 [command_loop]=4096 [upload]=8192
                    [frame_receiver]=4096 [modem_receiver]=16384 [kermit_receiver]=16384
                    [telnet_filter]=4096)

# libFuzzer comes with Debian's clang; a program that links it is the test.
libfuzzer_works() {
  command -v clang >/dev/null && command -v clang++ >/dev/null || return 1
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cc"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
    >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}

if ! libfuzzer_works; then
  if $brief; then
    echo "=== fuzz skipped: clang with libFuzzer is not installed (apt-get install clang)"
    exit 0
  fi
  echo "clang with libFuzzer is needed (apt-get install clang)" >&2
  exit 2
fi

if $brief; then
  build=build-test/fuzz
  findings=$build/findings
  rm -rf "$findings"
else
  build=build-fuzz
  findings=fuzz/findings
fi
mkdir -p "$findings"

echo "=== fuzz build ($build)"
CC=clang CXX=clang++ cmake -S . -B "$build" -DQUAYLINK_FUZZ=ON -DQUAYLINK_TESTS=OFF \
  -DQUAYLINK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(jobs_for_build)" --target "${targets[@]/#/fuzz_}"

echo "=== fuzzing ${targets[*]}: $seconds s each, in parallel"
declare -A pids
for target in "${targets[@]}"; do
  out=$findings/$target
  mkdir -p "$out/corpus"
  options=(-max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=25
           -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/")
  if [ -f "fuzz/$target.dict" ]; then options+=(-dict="fuzz/$target.dict"); fi
  if [ "$workers" -gt 1 ]; then
    options+=(-fork="$workers" -ignore_crashes=0)
  fi
  "$build/fuzz/fuzz_$target" "${options[@]}" "$out/corpus" "fuzz/corpus/$target" \
    >"$out/log" 2>&1 &
  pids[$target]=$!
done

failed=()
for target in "${targets[@]}"; do
  out=$findings/$target
  if ! wait "${pids[$target]}"; then failed+=("$target"); fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/log" | awk '{s += $2} END {print s + 0}')
  rate=$(awk '$1 == "stat::average_exec_per_sec:" {s += $2} END {print s + 0}' "$out/log")
  last=$(grep -E '^#[0-9]+' "$out/log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' || true)
  printf '  %-15s %10s runs %7s exec/s  %s\n' "$target" "$runs" "$rate" "$last"
done
$brief && rm -rf "$findings"/*/corpus

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "--- fuzz_$target failed; its log ends:" >&2
    tail -n 40 "$findings/$target/log" >&2
    ls "$findings/$target"/crash-* "$findings/$target"/timeout-* "$findings/$target"/leak-* \
      "$findings/$target"/oom-* 2>/dev/null >&2 || true
  done
  echo "=== fuzz failed: ${failed[*]} (inputs in $findings/)" >&2
  exit 1
fi
echo "=== fuzz passed"

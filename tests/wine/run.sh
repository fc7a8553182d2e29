#!/usr/bin/env bash
# The Windows build under wine: cross-builds quaylink.exe, quaylink_tests.exe
# and the message-box helper with mingw-w64, runs the unit tests under wine,
# then runs the end-to-end suite of the POSIX build (a native Linux binary)
# against quaylink.exe in the fixture's wine mode, sharded over several wine
# prefixes that run side by side.
#
#   tests/wine/run.sh [WINDOWS_BUILD_DIR [POSIX_BUILD_DIR]]
#
# Defaults: build-test/windows and build-test/plain. A POSIX build dir without
# quaylink_e2e is configured and built. QUAYLINK_WINE_SHARDS sets the number of
# end-to-end shards (default 8). Needs g++-mingw-w64-x86-64, wine64 and wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win_build=$(realpath -m "${1:-$root/build-test/windows}")
posix_build=$(realpath -m "${2:-$root/build-test/plain}")
shards=${QUAYLINK_WINE_SHARDS:-8}
jobs=$(nproc 2>/dev/null || echo 2)
started=$(date +%s)

echo "--- cross build in $win_build"
cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DQUAYLINK_WERROR=ON >/dev/null
cmake --build "$win_build" -j "$jobs" --target quaylink quaylink_tests quaylink_message_box
if [ ! -x "$posix_build/quaylink_e2e" ]; then
  echo "--- POSIX end-to-end build in $posix_build"
  cmake -S "$root" -B "$posix_build" -DQUAYLINK_WERROR=ON >/dev/null
  cmake --build "$posix_build" -j "$jobs" --target quaylink_e2e
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quaylink-wine.XXXXXX")
prefixes=()
cleanup() {
  local prefix
  # Only the servers of our own prefixes.
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

use_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  export XDG_CONFIG_HOME=$1/.config XDG_DATA_HOME=$1/.local
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
}

echo "--- wine prefix"
base=$work/prefix
prefixes+=("$base")
(
  use_prefix "$base"
  wineboot -i >"$work/wineboot.log" 2>&1
  # The null graphics driver: hidden windows work and a message box waits
  # for OK instead of failing at once without a display.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$work/wineboot.log" 2>&1
  wineserver -k
  wineserver -w
)
rm -f "$base/drive_c/windows/QUAYLINK.INI"

echo "--- unit tests under wine"
unit_status=0
(
  use_prefix "$base"
  wineserver -p >>"$work/wineserver.log" 2>&1
  cd "$work"
  wine "$win_build/quaylink_tests.exe"
) || unit_status=$?

# Each shard gets its own prefix (the sessions of one prefix share its C:,
# COM2 and C:\windows\QUAYLINK.INI): the small files copied, drive_c linked.
WINEPREFIX=$base wineserver -k >/dev/null 2>&1 || true
WINEPREFIX=$base wineserver -w >/dev/null 2>&1 || true
for ((i = 0; i < shards; i++)); do
  shard=$work/shard$i
  mkdir "$shard"
  (cd "$base" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$shard/" \;)
  cp -al "$base/drive_c" "$shard/drive_c"
  prefixes+=("$shard")
done

echo "--- end-to-end tests against quaylink.exe, $shards shards"
pids=()
for ((i = 0; i < shards; i++)); do
  (
    use_prefix "$work/shard$i"
    wineserver -p >>"$work/wineserver.log" 2>&1
    # The first program of a prefix also starts its services: not in a test.
    wine "$win_build/quaylink_message_box.exe" 0 >/dev/null 2>&1 || true
    export QUAYLINK_E2E_WINE_EXE=$win_build/quaylink.exe
    export GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i
    cd "$work"
    exec timeout -k 10 "${QUAYLINK_WINE_SHARD_TIMEOUT:-600}" "$posix_build/quaylink_e2e" \
      >"$work/e2e$i.log" 2>&1
  ) &
  pids+=($!)
done
failed_shards=0
for ((i = 0; i < shards; i++)); do
  status=0
  wait "${pids[$i]}" || status=$?
  if [ "$status" -ne 0 ]; then
    failed_shards=$((failed_shards + 1))
    echo "=== shard $i failed (status $status):"
    # The output of each failed test; the end of the log when the shard hung.
    awk '/^\[ RUN      \]/ { run = "" } { run = run $0 "\n" }
         /^\[  FAILED  \] .* \(/ { printf "%s", run }' "$work/e2e$i.log" | head -400
    [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || tail -40 "$work/e2e$i.log"
  fi
done

passed=$(cat "$work"/e2e*.log | grep -c '^\[       OK \]' || true)
failed=$(cat "$work"/e2e*.log | grep -c '^\[  FAILED  \] .* (' || true)
echo "--- wine stage took $(($(date +%s) - started)) s"
echo "wine-e2e: $passed passed, $failed failed"
[ "$unit_status" -eq 0 ] || echo "unit tests under wine failed (status $unit_status)"
[ "$unit_status" -eq 0 ] && [ "$failed_shards" -eq 0 ]

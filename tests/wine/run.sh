#!/usr/bin/env bash
# The Windows build under wine: cross-builds quaylink.exe, quaylink_tests.exe
# and the test helpers (message box, stop requests) with mingw-w64, packs the
# download (cpack -G ZIP; the NSIS installer too where makensis is
# installed), lists it and runs the unpacked quaylink.exe --version and
# --check, runs the unit tests under wine, then runs the end-to-end suite of
# the POSIX build (a native Linux binary) against quaylink.exe in the
# fixture's wine mode, sharded over several wine prefixes that run side by
# side.
#
#   tests/wine/run.sh [WINDOWS_BUILD_DIR [POSIX_BUILD_DIR]]
#
# Under wine the end-to-end tests also stop quaylink.exe by Ctrl-C on a
# console, WM_CLOSE and a logoff's messages, and run it as a service under
# wine's service control manager (sc, net start, net stop). Only a real
# Windows shows: Ctrl-C in cmd.exe and the closing of that console window
# (here the helper makes the console and sends the event), a real logoff or
# shutdown with the main window that never answers messages, the manager's
# recovery after a crash, the service in session 0 as LocalSystem, the
# administrator rights --install-service needs, the installer (a 32-bit
# program: wine64 alone cannot run it), ports \\.\COM10 and above, and
# drives the mount manager adds while the server runs.
#
# Defaults: build-test/windows and build-test/plain. A POSIX build dir without
# quaylink_e2e is configured and built. QUAYLINK_WINE_SHARDS sets the number of
# end-to-end shards (default 8). Needs g++-mingw-w64-x86-64, wine64, wine and
# unzip (scripts/deps.sh, WINDOWS_PACKAGES).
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
cmake --build "$win_build" -j "$jobs" --target quaylink quaylink_tests quaylink_message_box \
  quaylink_stop_helper quaylink_windows_texts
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

echo "--- the download"
zip_name=$(cd "$win_build" && cpack -G ZIP 2>&1 | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
[ -f "$zip_name" ] || { echo "cpack made no ZIP" >&2; exit 1; }
listing=$(unzip -Z1 "$zip_name")
echo "$listing"
folder=$(basename "$zip_name" .zip)
for file in quaylink.exe QUAYLINK.INI README.md transfer-format.md WINDOWS.txt LICENSE.txt; do
  grep -qx "$folder/$file" <<<"$listing" || { echo "the ZIP lacks $file" >&2; exit 1; }
done
# The texts a user opens in Notepad end every line with CR LF.
for file in QUAYLINK.INI WINDOWS.txt LICENSE.txt; do
  unzip -p "$zip_name" "$folder/$file" >"$work/text"
  [ -s "$work/text" ] || { echo "the ZIP's $file is empty" >&2; exit 1; }
  lines=$(wc -l <"$work/text")
  [ "$(grep -c $'\r$' "$work/text")" -eq "$lines" ] && [ -z "$(tail -c1 "$work/text" | tr -d '\n')" ] ||
    { echo "the ZIP's $file has a line without CR LF" >&2; exit 1; }
  echo "$file: CR LF line ends"
done
if command -v makensis >/dev/null; then
  # A 32-bit program, which a wine without wine32 cannot run: built and
  # listed only.
  (cd "$win_build" && cpack -G NSIS >/dev/null)
  ls "$win_build/$folder.exe"
fi
# Each check says what failed; the stage goes on to the other tests.
check_download() {
  use_prefix "$base"
  wineserver -p >>"$work/wineserver.log" 2>&1
  # The first program of a prefix also starts its services, which would hold
  # the output of the next one open.
  wine "$win_build/quaylink_message_box.exe" 0 >/dev/null 2>&1 || true
  # Unpacked anywhere, with no QUAYLINK.INI in the Windows directory: the one
  # beside quaylink.exe is read. COM1 leads to no serial device, so --check
  # reports the port's failure after every other line.
  unzip -q "$zip_name" -d "$base/drive_c/unpacked"
  ln -sfn /nonexistent/quaylink-com1 "$base/dosdevices/com1"
  local exe="C:\\unpacked\\$folder\\quaylink.exe" version status=0
  version=$(wine "$exe" --version </dev/null 2>&1 | tr -d '\r')
  echo "$version"
  [ "$version" = "quaylink $(sed -n 's/.*kVersionText\[\] = "\(.*\)";/\1/p' "$root/app/form.h")" ] ||
    { echo "unpacked --version: wrong version" >&2; return 1; }
  wine "$exe" --check </dev/null >"$work/check-crlf.txt" 2>"$work/check-errors.txt" || status=$?
  tr -d '\r' <"$work/check-crlf.txt" >"$work/check.txt"
  cat "$work/check.txt" "$work/check-errors.txt"
  [ "$status" -eq 1 ] || { echo "unpacked --check: status $status, not 1" >&2; return 1; }
  local line
  for line in "Settings file: C:\\unpacked\\$folder\\QUAYLINK.INI" "[Comport] Speed: 9600 (baud=9600)" \
    'Device: COM1 is \\.\COM1'; do
    grep -qxF "$line" "$work/check.txt" || { echo "unpacked --check: no line: $line" >&2; return 1; }
  done
  grep -q '^Quaylink: [A-Za-z]* failed\|^Quaylink: Invalid handle' "$work/check-errors.txt" ||
    { echo "unpacked --check: no port failure on standard error" >&2; return 1; }
  # QUAYLINK.INI in the Windows directory comes first.
  printf '[Comport]\r\nSpeed=4800\r\n' >"$base/drive_c/windows/QUAYLINK.INI"
  wine "$exe" --check </dev/null 2>/dev/null | tr -d '\r' >"$work/check.txt" || true
  rm -f "$base/drive_c/windows/QUAYLINK.INI"
  for line in 'Settings file: C:\windows\QUAYLINK.INI' '[Comport] Speed: 4800 (baud=4800)'; do
    grep -qxF "$line" "$work/check.txt" || { echo "Windows directory first: no line: $line" >&2; return 1; }
  done
}
download_status=0
(check_download) || download_status=$?
[ "$download_status" -eq 0 ] || echo "the unpacked download failed (status $download_status)"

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
[ "$unit_status" -eq 0 ] && [ "$failed_shards" -eq 0 ] && [ "$download_status" -eq 0 ]

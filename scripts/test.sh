#!/usr/bin/env bash
# Builds and runs every test: a format check of the C++ files
# (clang-format with .clang-format), a plain build (warnings as errors) with the
# checks of what it installs (scripts/check-package.sh), a build under
# AddressSanitizer + UndefinedBehaviorSanitizer (with the developer warnings
# as errors), a brief run of every fuzz
# target (scripts/fuzz.sh --brief: about 20 s; skipped with a note without
# clang), and the Windows build under wine. Installs what it needs with
# apt-get. Stages: plain sanitize fuzz windows (default: all four).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(plain sanitize fuzz windows)
jobs=$(jobs_for_build)

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# Every C++ file of the tree, tracked or new, as clang-format would write it.
check_format() {
  echo "=== format check"
  git ls-files -z --cached --others --exclude-standard -- '*.cc' '*.h' |
    xargs -0 clang-format --dry-run --Werror
}

run_posix_stage() {
  local name=$1
  shift
  local dir="build-test/$name"
  echo "=== $name build"
  cmake -S . -B "$dir" -DQUAYLINK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $name tests"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300)
}

for stage in "${stages[@]}"; do
  case "$stage" in
    plain)
      ensure_packages "${FORMAT_PACKAGES[@]}"
      check_format
      # Installs into /usr, as the package does.
      run_posix_stage plain -DCMAKE_INSTALL_PREFIX=/usr
      scripts/check-package.sh build-test/plain
      # The benchmark itself still runs and compares its files (tiny sizes).
      ensure_packages "${BENCH_PACKAGES[@]}"
      echo "=== benchmark smoke run"
      python3 bench/bench.py --build build-test/plain --smoke
      ;;
    # With the developer warnings too, so the tree stays clean of them.
    sanitize)
      run_posix_stage sanitize -DQUAYLINK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
        -DQUAYLINK_DEV_WARNINGS=ON
      ;;
    fuzz)
      ensure_packages "${FUZZ_PACKAGES[@]}"
      scripts/fuzz.sh --brief 20
      ;;
    windows)
      ensure_packages "${WINDOWS_PACKAGES[@]}"
      echo "=== windows build and tests under wine"
      tests/wine/run.sh build-test/windows build-test/plain
      ;;
    *)
      echo "unknown stage: $stage (plain, sanitize, fuzz, windows)" >&2
      exit 2
      ;;
  esac
done
echo "=== all stages passed: ${stages[*]}"

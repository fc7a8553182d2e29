# Installs the Debian packages named as arguments that are not installed yet.
# Sourced by the other scripts: `ensure_packages cmake g++ ...`.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(cmake make g++ libgtest-dev libgmock-dev googletest)
# The end-to-end tests drive quaylink-term as the transfer helper of picocom,
# minicom and GNU screen, run the server per TCP connection by
# systemd-socket-activate (package systemd), talk to it with the telnet
# program, read and write through a small FUSE file system of faults, and use
# lrzsz (alone and under minicom) as the remote side of XMODEM, YMODEM and
# ZMODEM, and C-Kermit (ckermit) and G-Kermit as the remote side of Kermit.
TEST_PACKAGES=(picocom minicom screen tmux systemd telnet fuse3 libfuse3-dev pkg-config lrzsz
  ckermit gkermit)
# unzip lists and unpacks the Windows download; nsis builds its installer.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine64 wine unzip nsis)
# The benchmark's anchors and tools (bench/run.sh, and its smoke run here).
BENCH_PACKAGES=(socat lrzsz ckermit time python3)
# The format check of the plain stage: the tree's C++ files against
# .clang-format.
FORMAT_PACKAGES=(clang-format)
# The fuzz targets: Debian's clang brings libFuzzer.
FUZZ_PACKAGES=(clang)

jobs_for_build() { nproc 2>/dev/null || echo 2; }
# For scripts/check-package.sh: man page rendering, the unit checks, the
# Debian package tools.
PACKAGE_CHECK_PACKAGES=(groff-base systemd dpkg-dev lintian)

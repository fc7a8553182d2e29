#!/usr/bin/env bash
# Checks what a user installs, from a configured and built tree (default
# build-test/plain, configured with -DCMAKE_INSTALL_PREFIX=/usr): the man
# pages render without warnings, the Debian package builds, lists and
# unpacks, the unpacked quaylink-term runs, the systemd units (the serial
# one and the TCP pair) verify in the unpacked tree and their exposure is
# shown, and lintian reads the package.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${PACKAGE_CHECK_PACKAGES[@]}"

build=${1:-build-test/plain}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

echo "=== man pages"
for page in doc/man/*.[0-9]; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "$page does not render"
  [ -z "$warnings" ] || fail "$page: $warnings"
  echo "$page renders without warnings"
done

echo "=== Debian package"
rm -f "$build"/quaylink_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quaylink_*.deb)
dpkg-deb -I "$deb" control
dpkg-deb -c "$deb"
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/quaylink" ] || fail "the package puts no quaylink into /usr/bin"
"$root/usr/bin/quaylink-term" --help | head -1 | grep -q '^usage: quaylink-term' ||
  fail "the unpacked quaylink-term --help does not answer"
echo "the unpacked quaylink-term --help answers"

echo "=== systemd units"
units="$root/usr/lib/systemd/system"
for unit in quaylink@.service quaylink-tcp.socket quaylink-tcp@.service; do
  [ -f "$units/$unit" ] || fail "the package holds no $unit"
done
# The unpacked tree as the root, with the host's units beside ours for the
# targets every service depends on; our files stay as packaged.
cp -rn /lib/systemd/system/. "$units/"
ln -s quaylink@.service "$units/quaylink@ttyUSB0.service"
ln -s quaylink-tcp@.service "$units/quaylink-tcp@1.service"
# (systemd names a connection's instance quaylink-tcp@N-LOCAL-PEER.service;
# a plain number stands for it.)
for unit in quaylink@ttyUSB0.service quaylink-tcp.socket quaylink-tcp@1.service; do
  verify=$(systemd-analyze verify --man=no --root="$root" "$units/$unit" 2>&1) ||
    fail "systemd-analyze verify $unit: $verify"
  [ -z "$verify" ] || fail "systemd-analyze verify $unit: $verify"
  echo "$unit verifies"
done
for unit in quaylink@ttyUSB0.service quaylink-tcp@1.service; do
  security=$(systemd-analyze security --offline=true --root="$root" --threshold=20 \
    "$unit" 2>&1) || fail "$unit: exposure above 2.0: $security"
  echo "$unit: $(grep 'Overall exposure level' <<<"$security")"
done

echo "=== lintian"
# No address of the project's own yet: the maintainer is a placeholder.
lintian -I --pedantic --fail-on error \
  --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog "$deb" 2>&1 |
  grep -v '^running with root privileges' || true
lintian --fail-on error --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog \
  "$deb" >/dev/null 2>&1 || fail "lintian finds errors"
echo "=== package checks passed"

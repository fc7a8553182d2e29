#!/usr/bin/env bash
# Checks what a user installs, from a configured and built tree (default
# build-test/plain, configured with -DCMAKE_INSTALL_PREFIX=/usr): the man
# pages render without warnings, the Debian package builds, lists and
# unpacks, the unpacked quaylink-term runs, the licence is among the docs,
# the systemd units (the serial one, the raw TCP pair and the telnet pair)
# verify in the unpacked tree and their exposure is shown, the service user
# and /var/lib/quaylink are made from the package's own files, the shipped
# sample checks clean but for its missing device, and lintian reads the
# package.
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
docs="$root/usr/share/doc/quaylink"
cmp -s LICENSE "$docs/LICENSE" || fail "the package's docs hold no LICENSE"
grep -qx 'License: Expat' "$docs/copyright" || fail "the package's copyright names no licence"
echo "the licence is in $docs"

echo "=== systemd units"
units="$root/usr/lib/systemd/system"
for unit in quaylink@.service quaylink-tcp.socket quaylink-tcp@.service quaylink-telnet.socket \
  quaylink-telnet@.service; do
  [ -f "$units/$unit" ] || fail "the package holds no $unit"
done
grep -q '^ExecStart=/usr/bin/quaylink --stdio$' "$units/quaylink-tcp@.service" ||
  fail "quaylink-tcp@.service does not serve the raw line"
grep -q '^ExecStart=/usr/bin/quaylink --stdio --telnet$' "$units/quaylink-telnet@.service" ||
  fail "quaylink-telnet@.service does not speak telnet"
# The unpacked tree as the root, with the host's units beside ours for the
# targets every service depends on; our files stay as packaged.
cp -rn /lib/systemd/system/. "$units/"
ln -s quaylink@.service "$units/quaylink@ttyUSB0.service"
ln -s quaylink-tcp@.service "$units/quaylink-tcp@1.service"
ln -s quaylink-telnet@.service "$units/quaylink-telnet@1.service"
# (systemd names a connection's instance quaylink-tcp@N-LOCAL-PEER.service;
# a plain number stands for it.)
for unit in quaylink@ttyUSB0.service quaylink-tcp.socket quaylink-tcp@1.service \
  quaylink-telnet.socket quaylink-telnet@1.service; do
  verify=$(systemd-analyze verify --man=no --root="$root" "$units/$unit" 2>&1) ||
    fail "systemd-analyze verify $unit: $verify"
  [ -z "$verify" ] || fail "systemd-analyze verify $unit: $verify"
  echo "$unit verifies"
done
for unit in quaylink@ttyUSB0.service quaylink-tcp@1.service quaylink-telnet@1.service; do
  security=$(systemd-analyze security --offline=true --root="$root" --threshold=20 \
    "$unit" 2>&1) || fail "$unit: exposure above 2.0: $security"
  echo "$unit: $(grep 'Overall exposure level' <<<"$security")"
done

echo "=== the service user's directory and the sample"
# What the postinst does, in the unpacked tree: the user from sysusers.d,
# then /var/lib/quaylink from tmpfiles.d, owned by that user.
# (Giving a file to another user takes root: without it, the line is read.)
state="$root/var/lib/quaylink"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$root/etc"
  systemd-sysusers --root="$root" quaylink.conf >/dev/null 2>&1 ||
    fail "systemd-sysusers cannot make the user from the package's file"
  systemd-tmpfiles --root="$root" --create quaylink.conf ||
    fail "systemd-tmpfiles cannot make the package's directory"
  [ -d "$state" ] || fail "the package's tmpfiles.d makes no /var/lib/quaylink"
  uid=$(awk -F: '$1 == "quaylink" { print $3 }' "$root/etc/passwd")
  [ -n "$uid" ] && [ "$(stat -c %u "$state")" = "$uid" ] ||
    fail "/var/lib/quaylink is not owned by the service user"
  echo "/var/lib/quaylink is made, owned by quaylink ($uid)"
else
  grep -qx 'd /var/lib/quaylink 0755 quaylink quaylink -' "$root/usr/lib/tmpfiles.d/quaylink.conf" ||
    fail "the package's tmpfiles.d does not make /var/lib/quaylink for quaylink"
  mkdir -p "$state"
  echo "the package's tmpfiles.d makes /var/lib/quaylink for quaylink (not made: not root)"
fi
# The shipped sample, its drive moved into the unpacked tree: --check finds
# nothing wrong but the device that this machine lacks.
mkdir "$root/sample"
sed "s|/var/lib/quaylink|$state|; s|^COM1=.*|COM1=$root/no-such-device|" \
  "$docs/examples/QUAYLINK.INI" >"$root/sample/QUAYLINK.INI"
check_status=0
(cd "$state" && XDG_CONFIG_HOME="$root/sample" "$root/usr/bin/quaylink" --check) \
  >"$root/check.txt" 2>&1 || check_status=$?
[ "$check_status" -eq 1 ] || fail "the sample's --check: status $check_status, not 1"
for line in 'Initial directory: "C:\" found' "Drive C: $state (exists, writable)"; do
  grep -qxF "$line" "$root/check.txt" || fail "the sample's --check: no line: $line
$(cat "$root/check.txt")"
done
grep -q '^Result: a server started now would fail with: Invalid handle: ' "$root/check.txt" &&
  ! grep -qi 'not found\|does not exist\|unknown' "$root/check.txt" ||
  fail "the sample's --check reports more than its missing device:
$(cat "$root/check.txt")"
echo "the shipped sample checks clean but for its missing device"

echo "=== lintian"
# No address of the project's own yet: the maintainer is a placeholder.
lintian -I --pedantic --fail-on error \
  --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog "$deb" 2>&1 |
  grep -v '^running with root privileges' || true
lintian --fail-on error --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog \
  "$deb" >/dev/null 2>&1 || fail "lintian finds errors"
echo "=== package checks passed"

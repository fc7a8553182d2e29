#!/usr/bin/env bash
# The package's maintainer scripts, run as dpkg runs them, against a fake
# systemctl (and deb-systemd-invoke, systemd-sysusers) on PATH that records
# each call, in a
# DPKG_ROOT tree of their own: what each script asks of systemd at install,
# remove, upgrade and purge, and which enable links a purge takes away.
# Usage: maintainer_scripts_test.sh SOURCE_DIR
set -euo pipefail
scripts="$1/dist/debian"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for script in postinst prerm postrm; do
  sh -n "$scripts/$script" || fail "$script does not parse"
done

mkdir "$work/bin"
for tool in systemctl deb-systemd-invoke systemd-sysusers systemd-tmpfiles; do
  cat >"$work/bin/$tool" <<FAKE
#!/bin/sh
echo "$tool \$*" >>"$work/calls"
exit \${FAKE_STATUS:-0}
FAKE
  chmod +x "$work/bin/$tool"
done

# Runs SCRIPT ARGS... in a fresh root (systemd running there unless
# BOOTED=no) and compares the recorded calls with EXPECTED (one a line).
run_case() {
  local expected=$1 script=$2
  shift 2
  rm -rf "$work/root" "$work/calls"
  mkdir -p "$work/root/etc/systemd/system"
  [ "${BOOTED:-yes}" = no ] || mkdir -p "$work/root/run/systemd/system"
  touch "$work/calls"
  ${SETUP:-true}
  if ! PATH="$work/bin:$PATH" DPKG_ROOT="$work/root" sh "$scripts/$script" "$@"; then
    fail "$script $* exits non-zero"
  fi
  local got
  got=$(cat "$work/calls")
  [ "$got" = "$expected" ] || fail "$script $*: calls
$got
expected
$expected"
}

stops='deb-systemd-invoke stop quaylink-tcp.socket
deb-systemd-invoke stop quaylink-telnet.socket
deb-systemd-invoke stop quaylink-tcp@*.service
deb-systemd-invoke stop quaylink-telnet@*.service
deb-systemd-invoke stop quaylink@*.service'

# Install: the user and its directory are made and systemd reloads; nothing
# is enabled or started.
made=$'systemd-sysusers quaylink.conf\nsystemd-tmpfiles --create quaylink.conf'
run_case "$made"$'\nsystemctl daemon-reload' postinst configure ""
BOOTED=no run_case "$made" postinst configure ""
# Remove stops every instance and the socket, by name, even when systemctl
# fails for units this system never had; an upgrade stops nothing.
run_case "$stops" prerm remove
FAKE_STATUS=5 run_case "$stops" prerm remove
run_case '' prerm upgrade 0.2.0
BOOTED=no run_case '' prerm remove
run_case 'systemctl daemon-reload' postrm remove
run_case '' postrm upgrade 0.2.0

# Purge takes every enable link of the package's units and the .wants
# directories they alone were in; other links and files stay.
enabled() {
  local units="$work/root/etc/systemd/system"
  mkdir -p "$units/dev-ttyUSB0.device.wants" "$units/sockets.target.wants" \
    "$units/multi-user.target.wants" "$units/quaylink@ttyS0.service.d"
  ln -s /usr/lib/systemd/system/quaylink@.service "$units/dev-ttyUSB0.device.wants/quaylink@ttyUSB0.service"
  ln -s /usr/lib/systemd/system/quaylink-tcp.socket "$units/sockets.target.wants/quaylink-tcp.socket"
  ln -s /usr/lib/systemd/system/quaylink-telnet.socket "$units/sockets.target.wants/quaylink-telnet.socket"
  ln -s /usr/lib/systemd/system/quaylink@.service "$units/multi-user.target.wants/quaylink@ttyS0.service"
  ln -s /usr/lib/systemd/system/ssh.service "$units/multi-user.target.wants/ssh.service"
  ln -s /usr/lib/systemd/system/quaylink-tcp@.service "$units/quaylink-tcp@1.service"
  echo '[Service]' >"$units/quaylink@ttyS0.service.d/override.conf"
}
SETUP=enabled run_case 'systemctl daemon-reload' postrm purge
left=$(cd "$work/root/etc/systemd/system" && find . | sort | tr '\n' ' ')
want='. ./multi-user.target.wants ./multi-user.target.wants/ssh.service ./quaylink@ttyS0.service.d ./quaylink@ttyS0.service.d/override.conf '
[ "$left" = "$want" ] || fail "after purge: $left
expected: $want"
SETUP=enabled run_case 'systemctl daemon-reload' postrm remove
[ -L "$work/root/etc/systemd/system/dev-ttyUSB0.device.wants/quaylink@ttyUSB0.service" ] ||
  fail "remove took an enable link away"

# /var/lib/quaylink goes at purge when empty, never with files in it, and
# never at remove.
state_dir() { mkdir -p "$work/root/var/lib/quaylink"; }
SETUP=state_dir run_case 'systemctl daemon-reload' postrm purge
[ ! -e "$work/root/var/lib/quaylink" ] || fail "purge left the empty /var/lib/quaylink"
SETUP=state_dir run_case 'systemctl daemon-reload' postrm remove
[ -d "$work/root/var/lib/quaylink" ] || fail "remove took /var/lib/quaylink away"
state_file() { state_dir && echo kept >"$work/root/var/lib/quaylink/a.txt"; }
SETUP=state_file run_case 'systemctl daemon-reload' postrm purge
[ -f "$work/root/var/lib/quaylink/a.txt" ] || fail "purge took a file of /var/lib/quaylink away"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "maintainer scripts: all cases pass"

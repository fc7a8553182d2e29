#!/usr/bin/env python3
"""Transfer rates of UPLOAD and DOWNLOAD between quaylink-term and the server,
beside ZMODEM (lrzsz's sz/rz) over the same links.

  bench/transfer_bench.py [BUILD_DIR]      (default: build)

Each program gets a pseudo-terminal of its own; a relay copies between the two
master sides, either as fast as it can or throttled to 11,520 bytes a second
in each direction (115,200 baud, 8N1). Figures:

  UPLOAD     quaylink-term --put: first frame byte to the prompt
  DOWNLOAD   quaylink-term --get (server with Polltimeout=0): data start to
             file end as quaylink-term measures it, and the wall time less
             the 15-second announcement
  ZMODEM     sz to rz over the same relay, wall time, both directions
  idle       the server's CPU use at the prompt over 10 s (/proc/PID/stat)

"ours/Z" is our speed over ZMODEM's (above 1: faster than ZMODEM). The CPU
seconds of quaylink-term and of the server are shown for each transfer, to
tell which side limits it.

Files: random bytes, 4 MiB unthrottled, 256 KiB throttled.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

LINK_RATE = 11_520  # bytes a second, each way
BIG = 4 << 20
SMALL = 256 << 10
ANNOUNCEMENT = 15.0


class Relay:
    """Copies between two pty masters; `rate` bytes a second each way, or
    unlimited when None. Throttled, it takes from a master only what it may
    pass on, so a sender meets a full line the way it would on a real one."""

    def __init__(self, a, b):
        self.rate = None
        self.stop = False
        self.threads = [threading.Thread(target=self.run, args=(a, b), daemon=True),
                        threading.Thread(target=self.run, args=(b, a), daemon=True)]
        for t in self.threads:
            t.start()

    def run(self, src, dst):
        import select
        tokens = 0.0
        last = time.monotonic()
        while not self.stop:
            rate = self.rate
            if rate is None:
                want = 1 << 16
            else:
                now = time.monotonic()
                tokens = min(tokens + (now - last) * rate, 64.0)
                last = now
                if tokens < 1.0:
                    # Bytes go on in small bursts every 2 ms or so, as a UART's
                    # receive FIFO or a USB adapter hands them over.
                    time.sleep(max((1.0 - tokens) / rate, 0.002))
                    continue
                want = int(tokens)
            ready, _, _ = select.select([src], [], [], 0.05)
            if not ready:
                tokens = min(tokens, 64.0)
                continue
            try:
                data = os.read(src, want)
            except OSError:
                time.sleep(0.01)
                continue
            if rate is not None:
                tokens -= len(data)
            view = memoryview(data)
            while view:
                try:
                    n = os.write(dst, view)
                    view = view[n:]
                except BlockingIOError:
                    select.select([], [dst], [], 0.05)
                except OSError:
                    break

    def close(self):
        self.stop = True
        for t in self.threads:
            t.join()


def raw_pty():
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


class Server:
    def __init__(self, binary, drive, settings_dir):
        self.master, self.slave, path = raw_pty()
        with open(os.path.join(settings_dir, "QUAYLINK.INI"), "w") as f:
            f.write("[Comport]\nPort=2\nPolltimeout=0\n[Devices]\nCOM2=%s\n[Drives]\nC=%s\n"
                    % (path, drive))
        env = dict(os.environ, XDG_CONFIG_HOME=settings_dir)
        self.proc = subprocess.Popen([binary], cwd=drive, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, start_new_session=True)
        pending = b""
        deadline = time.monotonic() + 10
        while b">" not in pending and time.monotonic() < deadline:
            pending += os.read(self.master, 4096)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def run_term(term, args, cwd):
    """Runs quaylink-term; its own figure for the transfer, the wall time and
    its CPU seconds."""
    start = time.monotonic()
    errors_file = tempfile.TemporaryFile()
    proc = subprocess.Popen([term] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=errors_file)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    errors_file.seek(0)
    errors = errors_file.read().decode(errors="replace")
    if proc.returncode != 0:
        raise RuntimeError("quaylink-term %s failed (%d): %s" % (args, proc.returncode, errors))
    m = re.search(r"(?:sent|stored) \S+: (\d+) bytes in ([0-9.]+) s", errors)
    return float(m.group(2)), wall, usage.ru_utime + usage.ru_stime


def zmodem(sender_dir, receiver_dir, name, throttle):
    """sz from one pty to rz on another over a relay; the time until sz ends,
    which is when rz has confirmed the whole file. (rz itself sometimes waits
    half a minute more for sz's last "OO" before it ends.)"""
    ma, sa, _ = raw_pty()
    mb, sb, _ = raw_pty()
    relay = Relay(ma, mb)
    relay.rate = throttle
    start = time.monotonic()
    rz = subprocess.Popen(["rz", "-b", "-y", "-q"], cwd=receiver_dir, stdin=sa, stdout=sa,
                          stderr=subprocess.DEVNULL, start_new_session=True)
    sz = subprocess.Popen(["sz", "-b", "-q", name], cwd=sender_dir, stdin=sb, stdout=sb,
                          stderr=subprocess.DEVNULL, start_new_session=True)
    sz.wait(timeout=900)
    wall = time.monotonic() - start
    try:
        rz.wait(timeout=60)
    except subprocess.TimeoutExpired:
        rz.kill()
        rz.wait()
    relay.close()
    for fd in (ma, sa, mb, sb):
        os.close(fd)
    if sz.returncode != 0:
        raise RuntimeError("zmodem failed: sz %d rz %d" % (sz.returncode, rz.returncode))
    return wall


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    server_bin = os.path.join(build, "quaylink")
    term = os.path.abspath(os.path.join(build, "quaylink-term"))
    for tool in ("sz", "rz"):
        if not shutil.which(tool):
            sys.exit("%s is missing (Debian package lrzsz)" % tool)
    root = tempfile.mkdtemp(prefix="quaylink-transfer-bench-")
    drive, local, settings = (os.path.join(root, d) for d in ("drive", "local", "settings"))
    zsend, zrecv = os.path.join(root, "zsend"), os.path.join(root, "zrecv")
    for d in (drive, local, settings, zsend, zrecv):
        os.makedirs(d)
    results = []
    try:
        server = Server(server_bin, drive, settings)
        mb, sb, device = raw_pty()
        relay = Relay(server.master, mb)
        for throttle, size in ((None, BIG), (LINK_RATE, SMALL)):
            label = "throttled" if throttle else "pty"
            relay.rate = throttle
            data = os.urandom(size)
            up_name, down_name = "up-%s.bin" % label[:3], "dn-%s.bin" % label[:3]
            with open(os.path.join(local, up_name), "wb") as f:
                f.write(data)
            with open(os.path.join(drive, down_name), "wb") as f:
                f.write(data)
            cpu = server.cpu_seconds()
            up, _, up_cpu = run_term(term, ["--put", os.path.join(local, up_name), device], local)
            up_server = server.cpu_seconds() - cpu
            with open(os.path.join(drive, up_name), "rb") as f:
                assert f.read() == data, "UPLOAD changed the file"
            cpu = server.cpu_seconds()
            down, down_wall, down_cpu = run_term(term, ["--get", down_name, device], local)
            down_server = server.cpu_seconds() - cpu
            with open(os.path.join(local, down_name), "rb") as f:
                assert f.read() == data, "DOWNLOAD changed the file"
            down_wall -= ANNOUNCEMENT
            # Each run gets a receiving folder without the file.
            z_times = []
            for sender, receiver in ((zsend, zrecv), (zrecv, zsend)):
                for d in (sender, receiver):
                    if os.path.exists(os.path.join(d, "z.bin")):
                        os.remove(os.path.join(d, "z.bin"))
                with open(os.path.join(sender, "z.bin"), "wb") as f:
                    f.write(data)
                z_times.append(zmodem(sender, receiver, "z.bin", throttle))
                with open(os.path.join(receiver, "z.bin"), "rb") as f:
                    assert f.read() == data, "ZMODEM changed the file"
            z_up, z_down = z_times
            results.append((label, size, throttle, up, down, down_wall, z_up, z_down,
                            (up_cpu, up_server, down_cpu, down_server)))

        relay.rate = None
        before = server.cpu_seconds()
        time.sleep(10)
        idle = (server.cpu_seconds() - before) / 10
        relay.close()
        server.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)

    def rate(size, seconds):
        return size / seconds

    print("%-10s %-9s %10s %10s %12s %10s %8s" %
          ("link", "transfer", "bytes", "seconds", "rate B/s", "ZMODEM s", "ours/Z"))
    verdicts = []
    for label, size, throttle, up, down, down_wall, z_up, z_down, cpu in results:
        print("%-10s %-9s %10d %10.3f %12.0f %10.3f %8.2f" %
              (label, "UPLOAD", size, up, rate(size, up), z_up, z_up / up))
        print("%-10s %-9s %10d %10.3f %12.0f %10.3f %8.2f" %
              (label, "DOWNLOAD", size, down, rate(size, down), z_down, z_down / down))
        print("%-10s %-9s %10d %10.2f %12.0f   (wall time less the 15 s announcement)" %
              (label, "", size, down_wall, rate(size, down_wall)))
        print("%-10s CPU s: UPLOAD quaylink-term %.2f, server %.2f; "
              "DOWNLOAD quaylink-term %.2f, server %.2f" % ((label,) + cpu))
        if throttle:
            verdicts.append(("UPLOAD, throttled", rate(size, up) / LINK_RATE,
                             0.95, "of the link rate"))
            verdicts.append(("DOWNLOAD, throttled", rate(size, down) / (LINK_RATE / 4),
                             0.95, "of a quarter of the link rate"))
        else:
            verdicts.append(("UPLOAD, unthrottled", rate(size, up) / 20e6, 1.0, "of 20 MB/s"))
            verdicts.append(("DOWNLOAD, unthrottled", rate(size, down) / 1e6, 1.0, "of 1 MB/s"))
    print("idle server: %.3f%% of a core over 10 s" % (idle * 100))
    verdicts.append(("idle server", idle / 0.01, None, "of 1% of a core"))
    print()
    for what, achieved, needed, unit in verdicts:
        if needed is None:
            met = achieved < 1.0
            need = "needs under 100%"
        else:
            met = achieved >= needed
            need = "needs %.0f%%" % (100 * needed)
        print("%-22s %6.1f%% %-30s (%s) %s" %
              (what, 100 * achieved, unit, need, "met" if met else "MISSED"))

if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Timings of DIR and COPY on the real server over a pseudo-terminal.

  bench/file_commands_bench.py [path/to/quaylink]

DIR: a directory of 100,000 files listed in continuous mode (ESC "R" at the
first pause): time to the first entry line, time to the prompt after the last,
and the server's peak resident memory (VmHWM). COPY: a 256 MiB file copied by
the server and by cp(1), and the ratio of the two times.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import tty

FILES = 100_000
COPY_BYTES = 256 * 1024 * 1024


class Server:
    def __init__(self, binary, drive):
        self.settings = tempfile.mkdtemp(prefix="quaylink-bench-settings-")
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        slave_path = os.ttyname(self.slave)
        with open(os.path.join(self.settings, "QUAYLINK.INI"), "w") as f:
            f.write("[Comport]\nPort=2\n[Devices]\nCOM2=%s\n[Drives]\nC=%s\n" % (slave_path, drive))
        env = dict(os.environ, XDG_CONFIG_HOME=self.settings)
        self.proc = subprocess.Popen([binary], cwd=drive, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, start_new_session=True)
        self.pending = b""

    def send(self, data):
        os.write(self.master, data)

    def read_until(self, marker, timeout=600):
        """Everything up to and including `marker`; the time it was seen."""
        deadline = time.monotonic() + timeout
        while marker not in self.pending:
            if time.monotonic() > deadline:
                raise TimeoutError("no %r; last bytes %r" % (marker, self.pending[-200:]))
            self.pending += os.read(self.master, 1 << 16)
        at = self.pending.index(marker) + len(marker)
        taken, self.pending = self.pending[:at], self.pending[at:]
        return taken, time.monotonic()

    def peak_memory_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return -1

    def close(self):
        self.send(b"quit\r")
        self.read_until(b"Bye\r\n")
        self.proc.wait(timeout=10)
        os.close(self.master)
        os.close(self.slave)
        shutil.rmtree(self.settings)


def bench_dir(server, drive):
    big = os.path.join(drive, "big")
    os.mkdir(big)
    for i in range(FILES):
        open(os.path.join(big, "file%06d.dat" % i), "wb").close()
    server.send(b"chdir big\r")
    server.read_until(b"big>")
    start = time.monotonic()
    server.send(b"dir\r")
    _, cleared = server.read_until(b"\f\f")
    _, first = server.read_until(b"\r\n")
    # Seven lines make the first page; then continuous mode.
    for _ in range(6):
        server.read_until(b"\r\n")
    server.send(b"\x1bR")
    listing, last = server.read_until(b"\rC:\\big>")
    lines = 7 + listing.count(b"\r\n")
    print("DIR of %d files: %d lines" % (FILES, lines))
    print("DIR time to first line: %.1f ms" % ((first - start) * 1000))
    print("DIR time to last line:  %.2f s" % (last - start))
    print("Server peak memory (VmHWM) after DIR: %d KiB" % server.peak_memory_kib())
    server.send(b"chdir \\\r")
    server.read_until(b"\rC:\\>")
    shutil.rmtree(big)


def bench_copy(server, drive):
    source = os.path.join(drive, "source.bin")
    block = os.urandom(1 << 20)
    with open(source, "wb") as f:
        for _ in range(COPY_BYTES // len(block)):
            f.write(block)
    subprocess.run(["cat", source], stdout=subprocess.DEVNULL, check=True)  # warm the cache
    start = time.monotonic()
    server.send(b"copy source.bin server.bin\r")
    answer, end = server.read_until(b"\rC:\\>")
    server_time = end - start
    if b"failed" in answer or os.path.getsize(os.path.join(drive, "server.bin")) != COPY_BYTES:
        print("COPY went wrong: %r" % answer[-80:])
    start = time.monotonic()
    subprocess.run(["cp", source, os.path.join(drive, "cp.bin")], check=True)
    cp_time = time.monotonic() - start
    print("COPY of 256 MiB: %.2f s; cp: %.3f s; ratio %.1f" %
          (server_time, cp_time, server_time / cp_time))
    for name in ("source.bin", "server.bin", "cp.bin"):
        os.remove(os.path.join(drive, name))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        "QUAYLINK_BINARY", os.path.join(here, "..", "build", "quaylink"))
    drive = tempfile.mkdtemp(prefix="quaylink-bench-drive-")
    server = Server(binary, drive)
    try:
        server.read_until(b">")
        print("Server peak memory (VmHWM) at start: %d KiB" % server.peak_memory_kib())
        bench_dir(server, drive)
        bench_copy(server, drive)
        server.close()
    finally:
        if server.proc.poll() is None:
            server.proc.kill()
        shutil.rmtree(drive, ignore_errors=True)


if __name__ == "__main__":
    main()

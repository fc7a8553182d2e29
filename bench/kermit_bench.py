#!/usr/bin/env python3
"""GET and SEND against the server's Kermit server mode (KSERVER, with
[General] Protocols=1), each beside C-Kermit's own server (`kermit -x`) on
the same kind of link, interleaved in one run; the client is C-Kermit both
times.

  bench/kermit_bench.py [--build DIR] [--smoke]   (part of bench/bench.py)

Links: unthrottled, a socat pty pair; throttled, two ptys joined by a relay
at 11,520 bytes a second each way (115,200 baud, 8N1). The server gets a
link of its own, in server mode from the start; C-Kermit's server gets a
second link alike. The client runs with C-Kermit's defaults (long packets,
sliding windows, its default prefixing), binary unless the row says text.

Figures (seconds; every received file is compared byte for byte with its
source, a text file with its lines converted as the row says):
  ours      C-Kermit's client from its start to its end: one GET (the
            server sends) or one SEND (the server receives) against KSERVER
  anchor    the same client and command against `kermit -x`
On the throttled link the rate is also shown as a share of the line's
11,520 B/s.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import benchlib as bl

LINK_RATE = 11_520
FULL = dict(big=16 << 20, reps=3, throttled=1 << 20, throttled_text=256 << 10,
            throttled_reps=2)
SMOKE = dict(big=64 << 10, reps=1, throttled=0, throttled_text=0, throttled_reps=0)
CLIENT_TIMEOUT = 600


def client(device, cwd, commands, timeout=CLIENT_TIMEOUT):
    """C-Kermit on `device` in `cwd` running `commands`; its wall seconds."""
    with tempfile.NamedTemporaryFile("w", suffix=".ksc", delete=False) as script:
        script.write("set line %s\nset speed 115200\nset carrier-watch off\n"
                     "set exit warning off\nset file names literal\n%s\n"
                     "if fail exit 1\nexit 0\n" % (device, commands))
    start = time.monotonic()
    output = tempfile.TemporaryFile()
    proc = subprocess.Popen(["kermit", "-Y", "-B", "-C", "take " + script.name], cwd=cwd,
                            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                            start_new_session=True)
    timer = threading.Timer(timeout, proc.kill)
    timer.start()
    proc.wait()
    timer.cancel()
    wall = time.monotonic() - start
    os.unlink(script.name)
    if proc.returncode != 0:
        output.seek(0)
        said = output.read().decode(errors="replace").strip().splitlines()
        raise bl.Failure("kermit %s: status %d: %s" % (commands.split("\n")[-1], proc.returncode,
                                                       " / ".join(said[-3:])))
    return wall


def text_lines(size):
    """A text file of about `size` bytes with LF lines of varied length."""
    words = b"the quick brown fox jumps over the lazy dog 0123456789 ".split()
    out = bytearray()
    n = 0
    while len(out) < size:
        n += 1
        out += b" ".join(words[(n + i) % len(words)] for i in range(n % 13 + 1)) + b"\n"
    return bytes(out[:size - 1]) + b"\n"


class Bench:
    def __init__(self, report, build, root, sizes):
        self.report = report
        self.server_bin = os.path.abspath(os.path.join(build, "quaylink"))
        self.sizes = sizes
        self.root = root
        self.dirs = {}
        # drive: KSERVER's C:; anchor: kermit -x's folder; client, aclient:
        # the two clients' folders.
        for d in ("drive", "anchor", "client", "aclient"):
            self.dirs[d] = os.path.join(root, "k-" + d)
            os.makedirs(self.dirs[d])

    def path(self, d, name):
        return os.path.join(self.dirs[d], name)

    def start_ours(self, link):
        server = bl.Server(self.server_bin, link.pc, self.dirs["drive"], poll_timeout=0,
                           extra_settings="[General]\nProtocols=1\n")
        terminal = bl.Terminal(link.remote_fd)
        terminal.read_until(b">", timeout=20)
        terminal.send(b"kserver\r")
        bl.drain(link.remote_fd, 0.3, 2)
        return server

    def start_anchor(self, link):
        proc = subprocess.Popen(
            ["kermit", "-Y", "-B", "-C",
             "set line %s, set speed 115200, set carrier-watch off, set file names literal, "
             "server" % link.pc],
            cwd=self.dirs["anchor"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(0.5)
        return proc

    def one(self, link, server_dir, client_dir, name, upward, text, what):
        """One GET (the server sends) or SEND (the server receives)."""
        mode = "/text" if text else "/binary"
        if upward:
            source, received = self.path(client_dir, name), self.path(server_dir, name)
            command = "send %s %s" % (mode, name)
        else:
            source, received = self.path(server_dir, name), self.path(client_dir, name)
            command = "get %s %s" % (mode, name)
        bl.remove(received)
        try:
            return client(link.remote, self.dirs[client_dir], command)
        finally:
            # Text crosses with CR LF and is stored with LF on both ends.
            self.report.compare(what, source, received)

    def files(self, name, size, upward, text):
        content = text_lines(size) if text else os.urandom(size)
        for d in (("client", "aclient") if upward else ("drive", "anchor")):
            with open(self.path(d, name), "wb") as f:
                f.write(content)

    def rows(self, ours_link, anchor_link, title, name, size, upward, reps, key, text=False):
        self.files(name, size, upward, text)
        way = "SEND to" if upward else "GET from"
        ours_label = "%s KSERVER" % way
        anchor_label = "%s kermit -x" % way
        figures = self.report.interleave(
            title, reps,
            [(ours_label, lambda: self.one(ours_link, "drive", "client", name, upward, text,
                                           "%s %s" % (ours_label, name))),
             (anchor_label, lambda: self.one(anchor_link, "anchor", "aclient", name, upward,
                                             text, "%s %s" % (anchor_label, name)))],
            ratio_keys={anchor_label: key})
        return figures

    def rate_note(self, what, size, figures, throttled):
        parts = []
        for label, values in figures.items():
            got = [v for v in values if v]
            if got:
                rate = size / statistics.median(got)
                parts.append("%s %.0f B/s%s" % (label, rate, " (%.3f of the line)" %
                                                (rate / LINK_RATE) if throttled else ""))
        self.report.notes.append("%s rates (median): %s" % (what, "; ".join(parts)))

    def run_links(self, make_link, throttled):
        s = self.sizes
        ours_link, anchor_link = make_link("kour"), make_link("kanc")
        server = self.start_ours(ours_link)
        anchor = self.start_anchor(anchor_link)
        try:
            # One command to each server first: both are then waiting for
            # the next, and the line is quiet.
            for link, d in ((ours_link, "client"), (anchor_link, "aclient")):
                try:
                    client(link.remote, self.dirs[d], "remote space", timeout=60)
                except bl.Failure:
                    pass
            if throttled:
                rows = [("binary", "tk.bin", s["throttled"], False),
                        ("text", "tk.txt", s["throttled_text"], True)]
                reps = s["throttled_reps"]
            else:
                rows = [("binary", "k.bin", s["big"], False)]
                reps = s["reps"]
            for kind, name, size, text in rows:
                for upward in (False, True):
                    way = "SEND" if upward else "GET"
                    where = "at 11,520 B/s" if throttled else "(socat pty pair)"
                    title = "Kermit %s %s %s %s" % (way, bl.fmt(size >> 10, "KiB"), kind, where)
                    key = "kermit_%s%s_%s_vs_ckermit" % ("throttled_" if throttled else "",
                                                         way.lower(), kind)
                    figures = self.rows(ours_link, anchor_link, title, name, size, upward,
                                        reps, key, text)
                    self.rate_note("%sKermit %s %s" % ("throttled " if throttled else "", way,
                                                       kind), size, figures, throttled)
        finally:
            anchor.kill()
            anchor.wait()
            server.close()
            ours_link.close()
            anchor_link.close()

    def run(self):
        self.run_links(lambda name: bl.SocatLink(self.root, name), False)
        if self.sizes["throttled_reps"]:
            self.run_links(lambda name: bl.ThrottledLink(LINK_RATE), True)


def run(report, build, root, smoke):
    Bench(report, build, root, SMOKE if smoke else FULL).run()


if __name__ == "__main__":
    sys.exit(bl.main([run], "quaylink-kermit-bench-"))

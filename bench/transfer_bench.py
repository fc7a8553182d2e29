#!/usr/bin/env python3
"""UPLOAD and DOWNLOAD between quaylink-term and the real server, each beside
ZMODEM (lrzsz's sz/rz) and plain cat over the same kind of link, in one run.

  bench/transfer_bench.py [--build DIR] [--smoke]   (part of bench/bench.py)

Links: unthrottled, a socat pty pair (nothing of ours relays); throttled, two
ptys joined by a relay at 11,520 bytes a second each way (115,200 baud, 8N1).
The server gets a link of its own; sz/rz and cat get a second one alike.

Figures (seconds; every received file is compared byte for byte with its
source):
  UPLOAD      quaylink-term's own figure: first frame byte to the PC's prompt
  DOWNLOAD    quaylink-term's own figure: from the frame's header, the first
              frame bytes, to the file's end (Polltimeout=0). The 15 s
              announcement comes before the first frame byte and is outside
              it; the wall time less 15 s is shown as a check.
  --put       quaylink-term --put start to end (process start to exit)
  sz          sz's start to its end (rz has confirmed the whole file); rz was
              started first, as a waiting receiver
  cat         cat of the file into one end, head -c SIZE from the other
"""

import os
import shutil
import statistics
import sys
import time

import benchlib as bl

LINK_RATE = 11_520  # bytes a second, each way
ANNOUNCEMENT = 15.0

FULL = dict(upload=16 << 20, download=4 << 20, put_small=1 << 10, throttled_up=32 << 10,
            throttled_down=32 << 10, reps=5, download_reps=3, throttled_reps=2, idle=10.0)
# A few seconds: no DOWNLOAD (its announcement alone takes 15 s), no throttled
# link, a short idle figure.
SMOKE = dict(upload=256 << 10, download=0, put_small=1 << 10, throttled_up=0,
             throttled_down=0, reps=2, download_reps=0, throttled_reps=0, idle=1.0)


class Bench:
    def __init__(self, report, build, root, sizes):
        self.report = report
        self.server_bin = os.path.abspath(os.path.join(build, "quaylink"))
        self.term = os.path.abspath(os.path.join(build, "quaylink-term"))
        self.sizes = sizes
        self.dirs = {}
        for d in ("drive", "local", "zpc", "zremote", "cat"):
            self.dirs[d] = os.path.join(root, d)
            os.makedirs(self.dirs[d])
        self.root = root

    def path(self, d, name):
        return os.path.join(self.dirs[d], name)

    # Ours, on the server's link.

    def upload(self, link, name, walls=None, timeout=60):
        source, received = self.path("local", name), self.path("drive", name)
        bl.remove(received)
        bl.drain(link.remote_fd, 0.2)
        try:
            own, wall, _ = bl.run_term(self.term, ["--put", source, "--timeout", str(timeout),
                                                   link.remote], self.dirs["local"])
        finally:
            self.report.compare("UPLOAD %s" % name, source, received)
        if walls is not None:
            walls.append(wall)
        return own

    def download(self, link, name, walls=None, timeout=30):
        source, received = self.path("drive", name), self.path("local", name)
        bl.remove(received)
        bl.drain(link.remote_fd, 0.2)
        try:
            own, wall, _ = bl.run_term(self.term, ["--get", name, "--timeout", str(timeout),
                                                   "--download-dir", self.dirs["local"],
                                                   link.remote], self.dirs["local"])
        finally:
            self.report.compare("DOWNLOAD %s" % name, source, received)
            # What a broken transfer left on the line goes before the next run.
            bl.drain(link.remote_fd, 1.0, 60)
        if walls is not None:
            walls.append(wall - ANNOUNCEMENT)
        return own

    # Anchors, on their own link. `upward` runs from the remote end to the PC end.

    def sz(self, link, name, upward, small_walls=None):
        source = self.path("zremote" if upward else "zpc", name)
        receiver = self.dirs["zpc" if upward else "zremote"]
        received = os.path.join(receiver, name)
        bl.remove(received)
        sender_fd, receiver_fd = ((link.remote_fd, link.pc_fd) if upward
                                  else (link.pc_fd, link.remote_fd))
        try:
            return bl.zmodem(sender_fd, receiver_fd, source, receiver)
        finally:
            self.report.compare("sz %s" % name, source, received)

    def cat(self, link, name, upward):
        source = self.path("zremote" if upward else "zpc", name)
        received = self.path("cat", name)
        bl.remove(received)
        sender_fd, receiver_fd = ((link.remote_fd, link.pc_fd) if upward
                                  else (link.pc_fd, link.remote_fd))
        try:
            return bl.cat_over(sender_fd, receiver_fd, source, received)
        finally:
            self.report.compare("cat %s" % name, source, received)

    def files(self, name, size, upward):
        """The source of one measurement, for ours and, the same bytes, for the anchors."""
        ours = self.path("local" if upward else "drive", name)
        bl.write_random(ours, size)
        shutil.copyfile(ours, self.path("zremote" if upward else "zpc", name))

    def put_wall(self, link, name):
        walls = []
        self.upload(link, name, walls)
        return walls[0]

    def start_server(self, link):
        server = bl.Server(self.server_bin, link.pc, self.dirs["drive"], poll_timeout=0)
        bl.Terminal(link.remote_fd).read_until(b">", timeout=20)
        return server

    def run_unthrottled(self):
        s = self.sizes
        r = self.report
        link = bl.SocatLink(self.root, "srv")
        anchor = bl.SocatLink(self.root, "anc")
        server = self.start_server(link)
        try:
            mib = s["upload"] / (1 << 20)
            self.files("up.bin", s["upload"], True)
            put_walls = []
            figures = r.interleave(
                "UPLOAD %g MiB (socat pty pair)" % mib, s["reps"],
                [("ours (frame to prompt)", lambda: self.upload(link, "up.bin", put_walls)),
                 ("sz/rz", lambda: self.sz(anchor, "up.bin", True)),
                 ("cat", lambda: self.cat(anchor, "up.bin", True))],
                ratio_keys={"sz/rz": "upload_vs_sz", "cat": "upload_vs_cat"})
            self.rate_note("UPLOAD", s["upload"], figures)
            r.add_rows("--put %g MiB start to end" % mib,
                       [("quaylink-term --put", put_walls), ("sz", figures["sz/rz"])],
                       ratio_keys={"sz": "put_big_vs_sz"})

            self.files("small.bin", s["put_small"], True)
            r.interleave(
                "--put %d B start to end" % s["put_small"], s["reps"],
                [("quaylink-term --put", lambda: self.put_wall(link, "small.bin")),
                 ("sz", lambda: self.sz(anchor, "small.bin", True))],
                ratio_keys={"sz": "put_small_vs_sz"})

            if s["download"]:
                self.files("dn.bin", s["download"], False)
                down_walls = []
                figures = r.interleave(
                    "DOWNLOAD %g MiB (Polltimeout=0)" % (s["download"] / (1 << 20)),
                    s["download_reps"],
                    [("ours (header to file end)", lambda: self.download(link, "dn.bin",
                                                                          down_walls)),
                     ("sz/rz", lambda: self.sz(anchor, "dn.bin", False)),
                     ("cat", lambda: self.cat(anchor, "dn.bin", False))],
                    ratio_keys={"sz/rz": "download_vs_sz", "cat": "download_vs_cat"})
                r.add_rows("", [("ours: wall less 15 s", down_walls)])
                self.rate_note("DOWNLOAD", s["download"], figures)

            wakeups, cpu = self.idle(server, s["idle"])
            r.rows.append(("idle server over %g s" % s["idle"], "wake-ups a second",
                           "%.1f" % wakeups, ""))
            r.rows.append(("", "share of one core", bl.fmt(cpu * 100, "%"), ""))
            r.ratios["idle_wakeups_per_s"] = wakeups
            r.ratios["idle_cpu_percent"] = cpu * 100
        finally:
            server.close()
            link.close()
            anchor.close()

    def run_throttled(self):
        s = self.sizes
        if not s["throttled_reps"]:
            return
        r = self.report
        link = bl.ThrottledLink(LINK_RATE)
        anchor = bl.ThrottledLink(LINK_RATE)
        server = self.start_server(link)
        try:
            self.files("tup.bin", s["throttled_up"], True)
            figures = r.interleave(
                "UPLOAD %d KiB at 11,520 B/s" % (s["throttled_up"] >> 10), s["throttled_reps"],
                [("ours (frame to prompt)", lambda: self.upload(link, "tup.bin")),
                 ("sz/rz", lambda: self.sz(anchor, "tup.bin", True)),
                 ("cat", lambda: self.cat(anchor, "tup.bin", True))],
                ratio_keys={"sz/rz": "throttled_upload_vs_sz",
                            "cat": "throttled_upload_vs_cat"})
            self.rate_note("throttled UPLOAD", s["throttled_up"], figures)
            self.files("tdn.bin", s["throttled_down"], False)
            figures = r.interleave(
                "DOWNLOAD %d KiB at 11,520 B/s" % (s["throttled_down"] >> 10),
                s["throttled_reps"],
                [("ours (header to file end)", lambda: self.download(link, "tdn.bin")),
                 ("sz/rz", lambda: self.sz(anchor, "tdn.bin", False)),
                 ("cat", lambda: self.cat(anchor, "tdn.bin", False))],
                ratio_keys={"sz/rz": "throttled_download_vs_sz",
                            "cat": "throttled_download_vs_cat"})
            self.rate_note("throttled DOWNLOAD", s["throttled_down"], figures)
        finally:
            server.close()
            link.close()
            anchor.close()

    def idle(self, server, seconds):
        """The server waiting at its prompt: (wake-ups a second, share of one
        core), from the scheduler's own counts."""
        cpu_before, runs_before = server.schedstat()
        time.sleep(seconds)
        cpu_after, runs_after = server.schedstat()
        return (runs_after - runs_before) / seconds, (cpu_after - cpu_before) / 1e9 / seconds

    def rate_note(self, what, size, figures):
        parts = []
        for label, values in figures.items():
            got = [v for v in values if v]
            if got:
                parts.append("%s %.0f B/s" % (label, size / statistics.median(got)))
        self.report.notes.append("%s rates (median): %s" % (what, "; ".join(parts)))


def run(report, build, root, smoke):
    bench = Bench(report, build, root, SMOKE if smoke else FULL)
    bench.run_unthrottled()
    bench.run_throttled()


if __name__ == "__main__":
    sys.exit(bl.main([run], "quaylink-transfer-bench-"))

#!/usr/bin/env python3
"""SZ, RZ, SB, RB, SX and RX of the server ([General] Protocols=1) against
lrzsz on the remote end, each beside lrzsz talking to itself over the same
kind of link, interleaved in one run.

  bench/protocols_bench.py [--build DIR] [--smoke]   (part of bench/bench.py)

Links: unthrottled, a socat pty pair; throttled, two ptys joined by a relay
at 11,520 bytes a second each way (115,200 baud, 8N1). The server gets a
link of its own; the lrzsz pairs get a second one alike.

Figures (seconds; every received file is compared byte for byte with its
source, an XMODEM file up to its padding):
  ours      from typing the command (SZ, SB, SX) or starting the remote
            sender (RZ, RB, RX) to the remote lrzsz program's end
  anchor    the same lrzsz program against its lrzsz partner: sz/rz,
            sb/rb, sx/rx, the receiver started first
  CPU       seconds of CPU of each side of a run (user and system): the
            server's from the scheduler's count of its threads, each lrzsz
            program's from its own resource usage; "PC side" is the server
            or the lrzsz program in its place, "remote side" the lrzsz
            program at the far end
On the throttled link the rate is also shown as a share of the line's
11,520 B/s; XMODEM's limit there is its stop-and-wait, one 133-byte block
and its ACK per round trip. lrzsz's rb and rx stall on the throttling relay,
against our SB and SX as against their own sb and sx: those rows show it.
"""

import os
import signal
import statistics
import subprocess
import sys
import threading
import time

import benchlib as bl

LINK_RATE = 11_520
FULL = dict(big=16 << 20, reps=5, throttled=64 << 10, throttled_y=16 << 10, throttled_x=8 << 10,
            throttled_reps=2)
SMOKE = dict(big=256 << 10, reps=1, throttled=0, throttled_y=0, throttled_x=0, throttled_reps=0)
# lrzsz's own rb and rx stall on the throttling relay (their sb/rb and sx/rx
# pairs do not finish there): a run on it gives up after this long and counts
# as failed.
THROTTLED_TIMEOUT = 45

# remote program for each direction: PC command, remote side, anchor sender, anchor receiver
PROTOCOLS = {
    "zmodem": dict(send="sz", recv="rz", remote_recv=["rz", "-b", "-y", "-q"],
                   remote_send=["sz", "-b", "-q"]),
    "ymodem": dict(send="sb", recv="rb", remote_recv=["rb", "-b", "-y", "-q"],
                   remote_send=["sb", "-b", "-q"]),
    "xmodem": dict(send="sx", recv="rx", remote_recv=["rx", "-b", "-q"],
                   remote_send=["sx", "-b", "-q"]),
}


def run_wait(proc, timeout):
    """Waits for `proc` in one blocking wait (a wait with a time-out polls,
    in steps of up to 50 ms that would swamp the figures); its CPU seconds."""
    timer = threading.Timer(timeout, kill, (proc,))
    timer.start()
    usage = reap(proc)
    timer.cancel()
    if proc.returncode < 0:
        raise bl.Failure("%s did not end" % proc.args[0])
    if proc.returncode != 0:
        raise bl.Failure("%s ended with status %d" % (proc.args[0], proc.returncode))
    return usage


def reap(proc):
    """Waits for `proc` (blocking) and sets its returncode; its CPU seconds,
    user and system."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def end_process(proc, grace):
    """Ends `proc` if it has not ended within `grace` seconds; its CPU
    seconds (a program ended that way was only waiting by then)."""
    timer = threading.Timer(grace, kill, (proc,))
    timer.start()
    usage = reap(proc)
    timer.cancel()
    return usage


def kill(proc):
    """SIGKILL for `proc`, which reap() has not waited for yet (Popen.kill
    would reap an ended one itself, and reap() then find no child)."""
    try:
        os.kill(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def padded_equal(source, received):
    with open(source, "rb") as a, open(received, "rb") as b:
        data, got = a.read(), b.read()
    return got == data + b"\x1a" * ((128 - len(data) % 128) % 128)


class Bench:
    def __init__(self, report, build, root, sizes):
        self.report = report
        self.server_bin = os.path.abspath(os.path.join(build, "quaylink"))
        self.sizes = sizes
        self.root = root
        self.server = None
        # {run label: {"pc": [...], "remote": [...]}}, one slot for each run
        # in the order of the runs, None where a run failed.
        self.cpu = {}
        self.dirs = {}
        for d in ("drive", "remote", "apc", "aremote"):
            self.dirs[d] = os.path.join(root, "p-" + d)
            os.makedirs(self.dirs[d])

    def path(self, d, name):
        return os.path.join(self.dirs[d], name)

    def compare(self, what, source, received, xmodem):
        self.report.compared += 1
        ok = os.path.isfile(received) and (padded_equal(source, received) if xmodem
                                           else bl.same_file(source, received))
        if not ok:
            self.report.differing.append(what)

    def cpu_slot(self, label):
        cpu = self.cpu.setdefault(label, {"pc": [], "remote": []})
        cpu["pc"].append(None)
        cpu["remote"].append(None)
        return cpu

    def ours(self, link, terminal, proto, name, upward, label, timeout=900):
        """One transfer with the server; seconds."""
        cpu = self.cpu_slot(label)
        p = PROTOCOLS[proto]
        xmodem = proto == "xmodem"
        if upward:
            source, received = self.path("remote", name), self.path("drive", name)
        else:
            source, received = self.path("drive", name), self.path("remote", name)
        bl.remove(received)
        bl.drain(link.remote_fd, 0.2)
        server_before = self.server.schedstat()[0]
        start = time.monotonic()
        if upward:
            terminal.send((p["recv"] + (" " + name if xmodem else "") + "\r").encode())
            args = p["remote_send"] + [name]
        else:
            terminal.send(("%s %s\r" % (p["send"], name)).encode())
            args = p["remote_recv"] + ([name] if xmodem else [])
        proc = subprocess.Popen(args, cwd=self.dirs["remote"], stdin=link.remote_fd,
                                stdout=link.remote_fd, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            remote_cpu = run_wait(proc, timeout)
            wall = time.monotonic() - start
            # What the peer left unread of the command's echo goes.
            terminal.pending = bytearray()
            terminal.searched = 0
            terminal.read_until(b"C:\\>", timeout=30)
            cpu["pc"][-1] = (self.server.schedstat()[0] - server_before) / 1e9
            cpu["remote"][-1] = remote_cpu
        finally:
            self.compare("%s %s" % (p["send" if not upward else "recv"], name), source, received,
                         xmodem)
        return wall

    def anchor(self, link, proto, name, upward, label, timeout=900):
        """lrzsz against lrzsz; seconds from the sender's start to its end.
        Both programs have ended when it returns, however the run went, so
        that a stalled one never shares the next run's line."""
        cpu = self.cpu_slot(label)
        p = PROTOCOLS[proto]
        xmodem = proto == "xmodem"
        src_dir, dst_dir = ("aremote", "apc") if upward else ("apc", "aremote")
        sender_fd, receiver_fd = ((link.remote_fd, link.pc_fd) if upward
                                  else (link.pc_fd, link.remote_fd))
        source, received = self.path(src_dir, name), self.path(dst_dir, name)
        bl.remove(received)
        receiver = subprocess.Popen(p["remote_recv"] + ([name] if xmodem else []),
                                    cwd=self.dirs[dst_dir], stdin=receiver_fd, stdout=receiver_fd,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        sender = None
        try:
            start = time.monotonic()
            sender = subprocess.Popen(p["remote_send"] + [name], cwd=self.dirs[src_dir],
                                      stdin=sender_fd, stdout=sender_fd,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
            sender_cpu = run_wait(sender, timeout)
            wall = time.monotonic() - start
            # The receiver has written and closed the file before it confirms
            # it; it may still wait a while for the sender's closing "OO".
            receiver_cpu = end_process(receiver, 5)
            cpu["pc" if upward else "remote"][-1] = receiver_cpu
            cpu["remote" if upward else "pc"][-1] = sender_cpu
        finally:
            for proc in (sender, receiver):
                if proc is not None and proc.returncode is None:
                    kill(proc)
                    reap(proc)
            bl.drain(sender_fd, 0.1, 2)
            bl.drain(receiver_fd, 0.1, 2)
            self.compare("lrzsz %s %s" % (proto, name), source, received, xmodem)
        return wall

    def files(self, name, size, upward):
        ours = self.path("remote" if upward else "drive", name)
        bl.write_random(ours, size)
        with open(ours, "rb") as f, open(self.path("aremote" if upward else "apc", name),
                                         "wb") as g:
            g.write(f.read())

    def start_server(self, link):
        server = bl.Server(self.server_bin, link.pc, self.dirs["drive"], poll_timeout=0,
                           extra_settings="[General]\nProtocols=1\n")
        terminal = bl.Terminal(link.remote_fd)
        terminal.read_until(b">", timeout=20)
        self.server = server
        return server, terminal

    def rows(self, link, anchor, terminal, title, proto, name, size, upward, reps, key,
             timeout=900):
        self.files(name, size, upward)
        p = PROTOCOLS[proto]
        ours_label = ("%s from remote %s" % (p["recv"].upper(), p["remote_send"][0]) if upward
                      else "%s to remote %s" % (p["send"].upper(), p["remote_recv"][0]))
        anchor_label = ("%s/%s" % (p["remote_send"][0], p["remote_recv"][0]))
        figures = self.report.interleave(
            title, reps,
            [(ours_label, lambda: self.ours(link, terminal, proto, name, upward, ours_label,
                                            timeout)),
             (anchor_label, lambda: self.anchor(anchor, proto, name, upward, anchor_label,
                                                timeout))],
            ratio_keys={anchor_label: key})
        self.cpu_rows(ours_label, anchor_label, p, upward, key)
        return figures, ours_label, anchor_label

    def cpu_rows(self, ours_label, anchor_label, p, upward, key):
        """CPU seconds of each side, the server's beside the lrzsz program in
        its place, and the remote side's in both runs."""
        ours, theirs = self.cpu.pop(ours_label), self.cpu.pop(anchor_label)
        pc_program = p["remote_recv" if upward else "remote_send"][0]
        remote_program = p["remote_send" if upward else "remote_recv"][0]
        self.report.add_rows("  CPU, PC side", [("server", ours["pc"]),
                                                (pc_program, theirs["pc"])],
                             ratio_keys={pc_program: key + "_cpu"})
        self.report.add_rows("  CPU, remote side",
                             [("%s against the server" % remote_program, ours["remote"]),
                              ("%s against %s" % (remote_program, pc_program),
                               theirs["remote"])])

    def rate_note(self, what, size, figures, throttled):
        parts = []
        for label, values in figures.items():
            got = [v for v in values if v]
            if got:
                rate = size / statistics.median(got)
                parts.append("%s %.0f B/s%s" % (label, rate, " (%.3f of the line)" %
                                                (rate / LINK_RATE) if throttled else ""))
        self.report.notes.append("%s rates (median): %s" % (what, "; ".join(parts)))

    def run_unthrottled(self):
        s = self.sizes
        link = bl.SocatLink(self.root, "psrv")
        anchor = bl.SocatLink(self.root, "panc")
        server, terminal = self.start_server(link)
        try:
            mib = s["big"] / (1 << 20)
            for upward in (False, True):
                figures, _, _ = self.rows(
                    link, anchor, terminal,
                    "ZMODEM %g MiB %s (socat pty pair)" % (mib, "up" if upward else "down"),
                    "zmodem", "zbig.bin", s["big"], upward, s["reps"],
                    "zmodem_%s_vs_lrzsz" % ("up" if upward else "down"))
                self.rate_note("ZMODEM %s" % ("up" if upward else "down"), s["big"], figures,
                               False)
        finally:
            server.close()
            link.close()
            anchor.close()

    def run_throttled(self):
        s = self.sizes
        if not s["throttled_reps"]:
            return
        link = bl.ThrottledLink(LINK_RATE)
        anchor = bl.ThrottledLink(LINK_RATE)
        server, terminal = self.start_server(link)
        try:
            for proto, size in (("zmodem", s["throttled"]), ("ymodem", s["throttled_y"]),
                                ("xmodem", s["throttled_x"])):
                for upward in (False, True):
                    way = "up" if upward else "down"
                    figures, _, _ = self.rows(
                        link, anchor, terminal,
                        "%s %d KiB %s at 11,520 B/s" % (proto.upper(), size >> 10, way), proto,
                        "t%s.bin" % proto, size, upward,
                        s["throttled_reps"] if proto == "zmodem" else 1,
                        "throttled_%s_%s_vs_lrzsz" % (proto, way), THROTTLED_TIMEOUT)
                    self.rate_note("throttled %s %s" % (proto.upper(), way), size, figures, True)
        finally:
            server.close()
            link.close()
            anchor.close()


def run(report, build, root, smoke):
    bench = Bench(report, build, root, SMOKE if smoke else FULL)
    bench.run_unthrottled()
    bench.run_throttled()


if __name__ == "__main__":
    sys.exit(bl.main([run], "quaylink-protocols-bench-"))

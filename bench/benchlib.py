"""Shared parts of the benchmarks: links, the server, timed runs, figures.

Links
  SocatLink      a socat pty pair, unthrottled; nothing of ours relays.
  ThrottledLink  two ptys joined by a token-bucket relay at a fixed rate each
                 way (a Python thread each way is plenty at 11,520 B/s).
  Both keep a descriptor of each end open, so that an end outlives the
  program that uses it, and can drain what a finished run left behind.

Figures
  Each measurement is a set of runners taken in turn, repetition after
  repetition (ours, anchor, ours, anchor, ...). A row shows the median and
  the min-max of each, and the ratio ours/anchor of each repetition's pair:
  a time ratio, so below 1 is faster than the anchor.
"""

import os
import re
import select
import shutil
import statistics
import subprocess
import tempfile
import termios
import threading
import time
import tty


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[6][termios.VMIN] = 1
    attrs[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


def drain(fd, quiet=0.3, limit=30.0):
    """Reads and drops what arrives on `fd` until it has been quiet for
    `quiet` seconds (at most `limit` seconds in all); the bytes dropped."""
    dropped = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            break
        try:
            dropped += os.read(fd, 1 << 16)
        except OSError:
            break
    return dropped


class SocatLink:
    """A socat pty pair: `pc` and `remote` are the two slave paths."""

    def __init__(self, root, name):
        self.pc = os.path.join(root, name + "-pc")
        self.remote = os.path.join(root, name + "-remote")
        self.proc = subprocess.Popen(
            ["socat", "-b65536", "pty,raw,echo=0,link=" + self.pc,
             "pty,raw,echo=0,link=" + self.remote],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (os.path.exists(self.pc) and os.path.exists(self.remote)):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("socat did not make its pty pair")
            time.sleep(0.01)
        self.pc_fd = open_raw(self.pc)
        self.remote_fd = open_raw(self.remote)

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        os.close(self.pc_fd)
        os.close(self.remote_fd)


class ThrottledLink:
    """Two ptys whose masters a relay joins at `rate` bytes a second each way.
    It takes from a master only what it may pass on, so a sender meets a full
    line the way it would on a real one; bytes go on in small bursts every
    2 ms or so, as a UART's FIFO or a USB adapter hands them over."""

    def __init__(self, rate):
        self.rate = rate
        self.stop = False
        ma, self.pc_fd = os.openpty()
        mb, self.remote_fd = os.openpty()
        for fd in (self.pc_fd, self.remote_fd):
            tty.setraw(fd)
        self.pc, self.remote = os.ttyname(self.pc_fd), os.ttyname(self.remote_fd)
        self.masters = (ma, mb)
        self.threads = [threading.Thread(target=self._run, args=(ma, mb), daemon=True),
                        threading.Thread(target=self._run, args=(mb, ma), daemon=True)]
        for t in self.threads:
            t.start()

    def _run(self, src, dst):
        tokens = 0.0
        last = time.monotonic()
        while not self.stop:
            now = time.monotonic()
            tokens = min(tokens + (now - last) * self.rate, 64.0)
            last = now
            if tokens < 1.0:
                time.sleep(max((1.0 - tokens) / self.rate, 0.002))
                continue
            ready, _, _ = select.select([src], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(src, int(tokens))
            except OSError:
                time.sleep(0.01)
                continue
            tokens -= len(data)
            view = memoryview(data)
            while view and not self.stop:
                try:
                    view = view[os.write(dst, view):]
                except BlockingIOError:
                    select.select([], [dst], [], 0.05)
                except OSError:
                    break

    def close(self):
        self.stop = True
        for t in self.threads:
            t.join()
        for fd in self.masters + (self.pc_fd, self.remote_fd):
            os.close(fd)


class Server:
    """The real server on device path `device`, drive C: at `drive`."""

    def __init__(self, binary, device, drive, poll_timeout=0, extra_settings=""):
        self.settings = tempfile.mkdtemp(prefix="quaylink-bench-settings-")
        with open(os.path.join(self.settings, "QUAYLINK.INI"), "w") as f:
            f.write("[Comport]\nPort=2\nPolltimeout=%d\n[Devices]\nCOM2=%s\n[Drives]\nC=%s\n"
                    % (poll_timeout, device, drive) + extra_settings)
        env = dict(os.environ, XDG_CONFIG_HOME=self.settings)
        self.proc = subprocess.Popen([binary], cwd=drive, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, start_new_session=True)

    def schedstat(self):
        """(CPU nanoseconds, times put on a CPU) of all the server's threads,
        from /proc/PID/task/*/schedstat: a sleeping thread is put on a CPU
        once for each wake-up, so the second figure counts them."""
        cpu = runs = 0
        task_dir = "/proc/%d/task" % self.proc.pid
        for task in os.listdir(task_dir):
            try:
                with open(os.path.join(task_dir, task, "schedstat")) as f:
                    fields = f.read().split()
            except OSError:  # a thread that has ended
                continue
            cpu += int(fields[0])
            runs += int(fields[2])
        return cpu, runs

    def io_calls(self):
        """(read calls, write calls) the server has made so far, from
        /proc/PID/io (syscr, syscw)."""
        counts = {}
        with open("/proc/%d/io" % self.proc.pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                counts[key] = int(value)
        return counts["syscr"], counts["syscw"]

    def reset_peak_memory(self):
        """Starts VmHWM afresh from the present resident size (Linux)."""
        try:
            with open("/proc/%d/clear_refs" % self.proc.pid, "w") as f:
                f.write("5")
            return True
        except OSError:
            return False

    def peak_memory_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return -1

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.settings, ignore_errors=True)


class Terminal:
    """The reader of one side of a line, held by the benchmark itself: the
    remote user's end of the server's line, or the master of the pty that
    ls -l writes to. Both sides of a comparison are read by it, so the
    reader's own cost is the same on both.

    What arrived is kept in one bytearray; a search for a marker looks only
    at the bytes that came since the last search (and the marker's length
    before them), so a long listing costs its reads and no rescans."""

    def __init__(self, fd):
        self.fd = fd
        self.pending = bytearray()
        self.searched = 0  # pending[:searched] holds no complete marker

    def send(self, data):
        os.write(self.fd, data)

    def _read(self, left):
        """One read of what is there, waiting at most `left` seconds (at most
        1 s); False at the end of the line (EOF, or EIO once the other side
        of a pty has closed)."""
        ready, _, _ = select.select([self.fd], [], [], min(left, 1.0))
        if not ready:
            return True
        try:
            chunk = os.read(self.fd, 1 << 16)
        except OSError:
            return False
        self.pending += chunk
        return bool(chunk)

    def _take(self, at):
        taken = bytes(self.pending[:at])
        del self.pending[:at]
        self.searched = 0
        return taken

    def read_until(self, marker, timeout=600):
        """Everything up to and including `marker`, and the time it was seen."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.pending.find(marker, max(0, self.searched - len(marker) + 1))
            if found >= 0:
                return self._take(found + len(marker)), time.monotonic()
            self.searched = len(self.pending)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no %r; last bytes %r" % (marker, bytes(self.pending[-200:])))
            if not self._read(left):
                raise TimeoutError("the line ended before %r; last bytes %r" %
                                   (marker, bytes(self.pending[-200:])))

    def read_to_end(self, timeout=600):
        """Everything until the other side closes, and the time it did."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the line did not end; last bytes %r" %
                                   bytes(self.pending[-200:]))
            if not self._read(left):
                return self._take(len(self.pending)), time.monotonic()


def same_file(a, b):
    if not (os.path.isfile(a) and os.path.isfile(b)):
        return False
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def remove(*paths):
    for p in paths:
        if os.path.lexists(p):
            os.remove(p)


def write_random(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = os.urandom(min(left, 1 << 20))
            f.write(chunk)
            left -= len(chunk)


class Failure(Exception):
    """A run that did not deliver: counted, shown, and the row goes on."""


def run_term(term, args, cwd, timeout=300):
    """quaylink-term with `args`: (its own figure in seconds or None, wall
    seconds, CPU seconds). Raises Failure when it fails."""
    start = time.monotonic()
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen([term] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=errors)
    timer = threading.Timer(timeout, proc.kill)
    timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    errors.seek(0)
    text = errors.read().decode(errors="replace")
    if proc.returncode != 0:
        raise Failure("quaylink-term %s: status %d: %s" %
                      (" ".join(args[:2]), proc.returncode, text.strip()[-300:]))
    m = re.search(r"(?:sent|stored) \S+: (\d+) bytes in ([0-9.]+) s", text)
    own = float(m.group(2)) if m else None
    return own, wall, usage.ru_utime + usage.ru_stime


def zmodem(sender_fd, receiver_fd, source, receiver_dir, timeout=600):
    """sz of `source` on one end, rz into `receiver_dir` on the other: the
    seconds from sz's start to its end, which is when rz has confirmed the
    whole file. rz runs first, as a receiver waiting for a sender would."""
    rz = subprocess.Popen(["rz", "-b", "-y", "-q"], cwd=receiver_dir, stdin=receiver_fd,
                          stdout=receiver_fd, stderr=subprocess.DEVNULL, start_new_session=True)
    start = time.monotonic()
    sz = subprocess.Popen(["sz", "-b", "-q", os.path.basename(source)],
                          cwd=os.path.dirname(source), stdin=sender_fd, stdout=sender_fd,
                          stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        sz.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        sz.kill()
        sz.wait()
    wall = time.monotonic() - start
    # rz has written and closed the file before it confirms it; it may wait
    # a long while yet for sz's closing "OO".
    try:
        rz.wait(timeout=0.5)
    except subprocess.TimeoutExpired:
        rz.kill()
        rz.wait()
    drain(sender_fd, 0.1, 2)
    drain(receiver_fd, 0.1, 2)
    if sz.returncode != 0:
        raise Failure("sz ended with status %d" % sz.returncode)
    return wall


def cat_over(sender_fd, receiver_fd, source, target, timeout=600):
    """cat of `source` into one end, head -c SIZE from the other into
    `target`: the seconds from cat's start to head's end."""
    size = os.path.getsize(source)
    with open(target, "wb") as out:
        head = subprocess.Popen(["head", "-c", str(size)], stdin=receiver_fd, stdout=out)
        start = time.monotonic()
        cat = subprocess.Popen(["cat", source], stdout=sender_fd)
        try:
            head.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            head.kill()
            head.wait()
        wall = time.monotonic() - start
        cat.wait()
    if head.returncode != 0:
        raise Failure("head ended with status %d" % head.returncode)
    return wall


class Report:
    """Rows of figures, the comparison of every received or copied file, and
    the ratios for the closing key=value line."""

    def __init__(self):
        self.rows = []
        self.notes = []
        self.ratios = {}
        self.compared = 0
        self.differing = []
        self.failures = []

    def compare(self, what, source, received):
        self.compared += 1
        if not same_file(source, received):
            self.differing.append(what)
            return False
        return True

    def run_in_turn(self, title, reps, runners):
        """Runs each of `runners` (label, function returning a figure) in turn,
        `reps` times: {label: figures}. A run that fails is counted and its
        figure is None."""
        figures = {label: [] for label, _ in runners}
        for _ in range(reps):
            for label, fn in runners:
                try:
                    figures[label].append(fn())
                except (Failure, TimeoutError, OSError) as e:
                    self.failures.append("%s, %s: %s" % (title, label, e))
                    figures[label].append(None)
        return figures

    def interleave(self, title, reps, runners, unit="s", ratio_keys=None):
        """run_in_turn, then a row for each runner: the first is ours, the
        others its anchors; ratio_keys maps an anchor's label to the key of
        its ratio in the closing line."""
        figures = self.run_in_turn(title, reps, runners)
        self.add_rows(title, [(label, figures[label]) for label, _ in runners], unit, ratio_keys)
        return figures

    def add_rows(self, title, series, unit="s", ratio_keys=None):
        """Rows for `series` (label, figures), the first ours, the others its
        anchors, with the ratio of each repetition's pair."""
        ours_label, ours = series[0]
        self.rows.append((title, ours_label, summary(ours, unit), ""))
        for label, figures in series[1:]:
            pairs = [o / a for o, a in zip(ours, figures)
                     if o is not None and a is not None and a > 0]
            ratio = summary(pairs, "x") if pairs else "n/a"
            self.rows.append(("", label, summary(figures, unit), ratio))
            if ratio_keys and label in ratio_keys:
                self.ratios[ratio_keys[label]] = statistics.median(pairs) if pairs else None

    def print(self):
        print()
        print("%-34s %-30s %-28s %s" % ("measure", "run", "median (min-max)",
                                        "ours/anchor per pair: median (min-max)"))
        for title, label, figure, ratio in self.rows:
            print("%-34s %-30s %-28s %s" % (title, label, figure, ratio))
        for note in self.notes:
            print(note)
        print("files compared: %d, differing: %d%s" %
              (self.compared, len(self.differing),
               "".join("\n  DIFFERS: " + d for d in self.differing)))
        for f in self.failures:
            print("  FAILED: " + f)
        parts = ["%s=%s" % (k, "n/a" if v is None else "%.3g" % v)
                 for k, v in self.ratios.items()]
        parts.append("files_compared=%d" % self.compared)
        parts.append("files_differing=%d" % len(self.differing))
        parts.append("runs_failed=%d" % len(self.failures))
        print(" ".join(parts))


def summary(values, unit):
    got = [v for v in values if v is not None]
    missing = len(values) - len(got)
    if not got:
        return "failed"
    text = "%s (%s-%s)" % (fmt(statistics.median(got), unit), fmt(min(got), unit),
                           fmt(max(got), unit))
    if missing:
        text += " [%d failed]" % missing
    return text


def fmt(v, unit):
    if unit == "s":
        return "%.3f s" % v if v < 10 else "%.1f s" % v
    if unit == "x":
        return "%.2f" % v
    if unit == "KiB":
        return "%d KiB" % v
    if unit == "%":
        return "%.3f%%" % v
    return "%g %s" % (v, unit)


def main(runs, prefix, description=None):
    """The command line of a benchmark script: runs each of `runs` (a function
    of report, build folder, scratch folder, smoke) in one scratch folder and
    prints the report; the exit status is 1 when a file differed or a run
    failed."""
    import argparse
    import sys
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default="build-bench", help="folder of the binaries")
    parser.add_argument("--smoke", action="store_true", help="tiny sizes, a few seconds")
    args = parser.parse_args()
    for tool in ("quaylink", "quaylink-term"):
        if not os.access(os.path.join(args.build, tool), os.X_OK):
            sys.exit("%s/%s is missing: build it first (bench/run.sh does)" % (args.build, tool))
    for tool in ("socat", "sz", "rz", "kermit", "cp", "ls", "cmp", "head", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("%s is missing (bench/run.sh installs socat, lrzsz, ckermit and time)" % tool)
    report = Report()
    root = tempfile.mkdtemp(prefix=prefix)
    try:
        for run in runs:
            run(report, args.build, root, args.smoke)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    report.print()
    return 1 if report.differing or report.failures else 0

#!/usr/bin/env python3
"""COPY beside cp(1) and DIR beside ls -l, on the real server, in one run.

  bench/file_commands_bench.py [--build DIR] [--smoke]   (part of bench/bench.py)

The server runs on a pseudo-terminal whose other side the benchmark holds as
the remote terminal; ls -l writes to a pseudo-terminal of its own, read the
same way.

COPY: a file of random bytes (256 MiB), in the page cache, copied by the
server ("copy" typed to the prompt seen again) and by cp (process start to
end), in turn, after one untimed run of each; each target is removed and the
disk synced before each run, and every copy is compared with its source.
The server's drive lies in a scratch folder beside this script, so that COPY
and cp meet the file system the benchmark runs from (its type is shown),
not the one that holds the temporary folder. The server's read and write
calls during the last COPY are shown: a copy made in the kernel needs a few
calls of 8 MiB, one through user space a read and a write for each 1 MiB.

DIR: a directory of 100,000 empty files. DIR in continuous mode (ESC "R"
typed with the command, taken at the first page pause): time to the first
entry line and to the prompt after the last; the server's peak resident memory
during DIR (VmHWM, started afresh from the resident size before each DIR).
ls -l and ls -l | cat (LC_ALL=C, ls run by GNU time, on a pseudo-terminal of
their own): time to the first line and to the end of the output, and ls's
peak resident memory (GNU time's %M). Every side is read by the same reader
(benchlib.Terminal).
"""

import os
import shutil
import sys
import subprocess
import tempfile
import time
import tty

import benchlib as bl

FULL = dict(copy=256 << 20, copy_reps=9, files=100_000, dir_reps=3)
SMOKE = dict(copy=4 << 20, copy_reps=2, files=2_000, dir_reps=1)

PROMPT = b"\rC:\\>"
DIR_PROMPT = b"\rC:\\big>"


def bench_copy(report, server, term, drive, sizes):
    source = os.path.join(drive, "source.bin")
    ours_target, cp_target = os.path.join(drive, "server.bin"), os.path.join(drive, "cp.bin")
    bl.write_random(source, sizes["copy"])
    subprocess.run(["cat", source], stdout=subprocess.DEVNULL, check=True)  # into the cache

    calls = {}

    def ours():
        bl.remove(ours_target)
        os.sync()
        before = server.io_calls()
        start = time.monotonic()
        term.send(b"copy source.bin server.bin\r")
        answer, end = term.read_until(PROMPT)
        after = server.io_calls()
        calls["read"], calls["write"] = after[0] - before[0], after[1] - before[1]
        ok = report.compare("COPY", source, ours_target)
        if b"failed" in answer:
            raise bl.Failure("COPY answered %r" % answer[-40:])
        return end - start if ok else None

    def cp():
        bl.remove(cp_target)
        os.sync()
        start = time.monotonic()
        subprocess.run(["cp", source, cp_target], check=True)
        end = time.monotonic()
        return end - start if report.compare("cp", source, cp_target) else None

    # One untimed run of each first: the server's first COPY also allocates
    # its buffer, and the first write of a fresh target pays for the cache.
    report.run_in_turn("COPY warm-up", 1, [("ours", ours), ("cp", cp)])
    report.interleave("COPY %g MiB" % (sizes["copy"] / (1 << 20)), sizes["copy_reps"],
                      [("ours (typed to prompt)", ours), ("cp", cp)],
                      ratio_keys={"cp": "copy_vs_cp"})
    report.notes.append("COPY on %s: the server's read calls %s, write calls %s (last run)" %
                        (file_system_type(drive), calls.get("read", "?"),
                         calls.get("write", "?")))
    bl.remove(source, ours_target, cp_target)


def bench_dir(report, server, term, drive, sizes):
    big = os.path.join(drive, "big")
    os.mkdir(big)
    for i in range(sizes["files"]):
        os.close(os.open(os.path.join(big, "file%06d.dat" % i), os.O_CREAT | os.O_WRONLY))
    term.send(b"chdir big\r")
    term.read_until(DIR_PROMPT)
    firsts, ends, memories = [], [], []
    anchors = {"ls -l": ([], [], []), "ls -l | cat": ([], [], [])}
    line_counts = set()
    memory_file = os.path.join(drive, "ls-memory.txt")

    def ours():
        server.reset_peak_memory()
        start = time.monotonic()
        # ESC "R" waits in the line until the first page pause reads it.
        term.send(b"dir\r\x1bR")
        term.read_until(b"\f\f")
        _, first = term.read_until(b"\r\n")
        listing, end = term.read_until(DIR_PROMPT)
        line_counts.add(1 + listing.count(b"\r\n"))
        firsts.append(first - start)
        ends.append(end - start)
        memories.append(server.peak_memory_kib())

    def ls(label):
        # GNU time reports ls's own peak; the figure a child of this process
        # gets from wait4 starts from this process's size. On a terminal ls
        # writes line by line; into cat's pipe in blocks, which cat passes on.
        command = "/usr/bin/time -o %s -f %%M ls -l" % memory_file
        if label.endswith("| cat"):
            command += " | cat"

        def run():
            master, slave = os.openpty()
            tty.setraw(slave)
            start = time.monotonic()
            proc = subprocess.Popen(["sh", "-c", command], cwd=big, stdout=slave,
                                    stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))
            os.close(slave)
            reader = bl.Terminal(master)
            _, first = reader.read_until(b"\n")
            _, end = reader.read_to_end()
            proc.wait()
            os.close(master)
            for figures, value in zip(anchors[label], (first - start, end - start)):
                figures.append(value)
            with open(memory_file) as f:
                anchors[label][2].append(int(f.read().split()[-1]))
        return label, run

    report.run_in_turn("DIR", sizes["dir_reps"], [("ours", ours)] + [ls(a) for a in anchors])
    n = sizes["files"]
    for title, i, ours_figures, unit, key in (("first line", 0, firsts, "s", "dir_first_line"),
                                              ("to the prompt", 1, ends, "s", "dir_end"),
                                              ("peak memory", 2, memories, "KiB", "dir_memory")):
        report.add_rows("DIR %d files: %s" % (n, title),
                        [("ours", ours_figures)] + [(a, anchors[a][i]) for a in anchors],
                        unit=unit, ratio_keys={"ls -l": key + "_vs_ls",
                                               "ls -l | cat": key + "_vs_ls_cat"})
    report.notes.append("DIR lines per listing: %s (files plus none for . and ..)" %
                        ", ".join(str(c) for c in sorted(line_counts)))
    if line_counts != {n}:
        report.failures.append("DIR listed %s lines for %d files" % (sorted(line_counts), n))
    term.send(b"chdir \\\r")
    term.read_until(PROMPT)
    subprocess.run(["rm", "-rf", big], check=True)


def file_system_type(path):
    result = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    return result.stdout.strip() or "an unknown file system"


def run(report, build, root, smoke):
    sizes = SMOKE if smoke else FULL
    binary = os.path.abspath(os.path.join(build, "quaylink"))
    drive = tempfile.mkdtemp(prefix=".scratch-commands-",
                             dir=os.path.dirname(os.path.abspath(__file__)))
    master, slave = os.openpty()
    tty.setraw(slave)
    server = bl.Server(binary, os.ttyname(slave), drive)
    term = bl.Terminal(master)
    try:
        term.read_until(b">", timeout=20)
        report.notes.append("server peak memory (VmHWM) at start: %d KiB" %
                            server.peak_memory_kib())
        bench_copy(report, server, term, drive, sizes)
        bench_dir(report, server, term, drive, sizes)
    finally:
        server.close()
        os.close(master)
        os.close(slave)
        shutil.rmtree(drive, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(bl.main([run], "quaylink-commands-bench-"))

#!/usr/bin/env python3
"""Every benchmark in one run, each figure beside its anchor.

  bench/bench.py [--build DIR] [--smoke]

DIR holds the Release binaries quaylink and quaylink-term (bench/run.sh
builds them and installs the tools). Prints one table, then one line of
key=value ratios (ours/anchor, times; below 1 is faster than the anchor).
Exit status 1 when any received or copied file differs from its source or a
run failed, else 0.

--smoke: tiny sizes, no DOWNLOAD and no throttled link (the announcement
alone takes 15 s); a few seconds, to see that the benchmark itself works.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import benchlib  # noqa: E402
import file_commands_bench  # noqa: E402
import transfer_bench  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build-bench", help="folder of the binaries")
    parser.add_argument("--smoke", action="store_true", help="tiny sizes, a few seconds")
    args = parser.parse_args()
    for tool in ("quaylink", "quaylink-term"):
        if not os.access(os.path.join(args.build, tool), os.X_OK):
            sys.exit("%s/%s is missing: build it first (bench/run.sh does)" % (args.build, tool))
    for tool in ("socat", "sz", "rz", "cp", "ls", "cmp", "head", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("%s is missing (bench/run.sh installs socat, lrzsz and time)" % tool)
    report = benchlib.Report()
    root = tempfile.mkdtemp(prefix="quaylink-bench-")
    try:
        file_commands_bench.run(report, args.build, root, args.smoke)
        transfer_bench.run(report, args.build, root, args.smoke)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    report.print()
    return 1 if report.differing or report.failures else 0


if __name__ == "__main__":
    sys.exit(main())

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

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import benchlib  # noqa: E402
import file_commands_bench  # noqa: E402
import kermit_bench  # noqa: E402
import protocols_bench  # noqa: E402
import transfer_bench  # noqa: E402


if __name__ == "__main__":
    sys.exit(benchlib.main([file_commands_bench.run, transfer_bench.run, protocols_bench.run,
                            kermit_bench.run], "quaylink-bench-",
                            __doc__.split("\n")[0]))

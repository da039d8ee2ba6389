#!/usr/bin/env python3
"""What `zarnith-host names --frames` costs over a sequence against one `names` run per frame.

    bench/sequence_names_bench.py ZARNITH_HOST [FRAMES] [SIZE] [RUNS]

Writes a `sample` sequence of FRAMES frames (200 by default) at SIZE (960x540 by default, the
sample's own), then times `names SEQ --frames 1-FRAMES` and FRAMES single `names FRAME` runs, each
RUNS times (3 by default), and prints the medians of the wall time and the ratio beside its limit:
the sequence in at most a quarter of the single runs' time.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

LIMIT = 0.25


def timed(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    host = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    size = sys.argv[3] if len(sys.argv) > 3 else "960x540"
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    with tempfile.TemporaryDirectory() as folder:
        seq = os.path.join(folder, "shot.%04d.exr")
        subprocess.run([host, "sample", "-o", seq, "--frames", f"1-{frames}", "--size", size],
                       check=True, stdout=subprocess.DEVNULL)
        sequence, singles = [], []
        for _ in range(runs):
            sequence.append(timed([host, "names", seq, "--frames", f"1-{frames}"]))
            start = time.perf_counter()
            for f in range(1, frames + 1):
                subprocess.run([host, "names", seq % f], check=True, stdout=subprocess.DEVNULL)
            singles.append(time.perf_counter() - start)
        a, b = statistics.median(sequence), statistics.median(singles)
        print(f"{frames} frames of {size}, {runs} runs, load {os.getloadavg()[0]:.1f}")
        print(f"names --frames: median {a:.3f} s; {frames} single names: median {b:.3f} s")
        print(f"ratio {a / b:.3f} (limit {LIMIT})")
        return 0 if a / b <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())

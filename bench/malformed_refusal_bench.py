#!/usr/bin/env python3
"""How long `zarnith-host render` takes to refuse each file that tests/layerio/malformed/make_malformed.py
marks to reject, and how much memory the process reaches meanwhile (its peak resident set, from the
kernel's rusage of the child).

    bench/malformed_refusal_bench.py ZARNITH_HOST [RUNS]

Each file is run RUNS times (5 by default); the table gives each file's median time and its largest
peak memory, then the worst file of each. The goal: every file refused in under 50 ms and 64 MB.
A file that is not refused (exit status other than 1) is listed as a failure.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = os.path.join(HERE, "..", "tests", "layerio", "malformed", "make_malformed.py")


def run_once(host, path, out):
    start = time.perf_counter()
    child = subprocess.Popen([host, "render", path, "-o", out, "-q"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, seconds, usage.ru_maxrss / 1024.0  # ru_maxrss is in KB on Linux


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    host = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    with tempfile.TemporaryDirectory() as work:
        files = os.path.join(work, "files")
        subprocess.run([sys.executable, MAKER, files], check=True)
        rows, failures = [], []
        with open(os.path.join(files, "cases.tsv")) as table:
            for entry in table:
                name, outcome, _ = entry.rstrip("\n").split("\t")
                if outcome != "reject":
                    continue
                path = os.path.join(files, name)
                times, peaks = [], []
                for _ in range(runs):
                    code, seconds, peak = run_once(host, path, os.path.join(work, "out.png"))
                    if code != 1:
                        failures.append(f"{name}: exit status {code}")
                        break
                    times.append(seconds)
                    peaks.append(peak)
                if times:
                    rows.append((name, statistics.median(times) * 1000.0, max(peaks)))
    print(f"{'file':48} {'median ms':>10} {'peak MB':>8}")
    for name, ms, mb in sorted(rows, key=lambda r: -r[1]):
        print(f"{name:48} {ms:10.1f} {mb:8.1f}")
    if rows:
        slowest = max(rows, key=lambda r: r[1])
        largest = max(rows, key=lambda r: r[2])
        print(f"worst time: {slowest[0]} {slowest[1]:.1f} ms (goal 50 ms); "
              f"worst memory: {largest[0]} {largest[2]:.1f} MB (goal 64 MB)")
    for f in failures:
        print(f"not refused: {f}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

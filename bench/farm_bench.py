#!/usr/bin/env python3
"""Frames per second of a sequence rendered on one machine (`render -j N`) and on the local Slurm
cluster (`render --farm slurm --wait`), the farm's per-task overhead, and the peak memory of
`-j 1` against `-j 8`, all in one run on the same frames.

    bench/farm_bench.py ZARNITH_HOST [--baseline OTHER_ZARNITH_HOST] [--rounds R] [--frames F]
                        [--wait-frames W]

SLURM_CONF must name a running cluster (`eval $(scripts/farm-local start)`) for the farm rows;
without it they are left out. The frames are the built-in scene at 1920 x 1080 (one frame
written by `sample`, copied F times, 32 by default). Local renders run R rounds (3 by default),
interleaved so that a busy machine slows every variant alike; the table gives medians.
--baseline runs another build's `-j 1` and `-j 8` in the same rounds (for example the program as it
was before a change), so that its frames per second and memory are compared in the same run.

The farm's time runs from the submission to the last frame written (its peak memory is not
measured: the tasks run under the node daemons). Per-task overhead: the time from the submission of a one-frame, one-task farm job to the moment
its frame is there, less the time the same one-frame render takes locally.

Two targets close the run. --wait's return: W frames (200 by default) at 1920 x 1080 on the
cluster, 10 frames a task of 2 CPUs; the time from the submission to `--wait`'s return against
the time from the submission to the last task's end (the last write of any task log, which is
its totals line); goal: at most 1.3 times. Threads: the peak thread count of a `render -j 2` of
8 frames under `taskset -c 0-3` (read from /proc every millisecond); goal: at most 4 workers
plus a fixed few. What runs: the main thread (one of the 2 jobs), the other job's thread, the
worker pool (OpenEXR's global pool, 4 threads: one a CPU), and the short-lived helpers of a
frame's memory passes (up to 3 at 4 CPUs, per frame in flight), so 6 steady and up to 12.
"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def run(args, **kwargs):
    """Runs a command; returns (seconds, peak resident MB, CPU seconds of the child)."""
    start = time.perf_counter()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    err = child.stderr.read().decode()
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(args)}: exit {os.waitstatus_to_exitcode(status)}: {err}")
    return seconds, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def run_farm(args, frames, work):
    """Submits a farm render with --wait; returns the seconds from submission to the last frame
    written (the verify job's end comes later, at the scheduler's next poll of sbatch --wait)."""
    start = time.perf_counter()
    job = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    last = f"{work}/out.{frames:04d}.exr"
    while job.poll() is None and len(glob.glob(f"{work}/out.*.exr")) < frames:
        time.sleep(0.005)
    seconds = time.perf_counter() - start
    if job.wait() != 0 or not os.path.exists(last):
        raise SystemExit(f"farm render failed: {job.stderr.read().decode()}")
    return seconds, 0.0, 0.0


def wait_return(host, work, frames, flags):
    """One farm job of `frames` frames with --wait: (seconds to --wait's return, seconds to the
    last task's end), both from the submission."""
    out = f"{work}/w/out.%04d.exr"
    shutil.rmtree(f"{work}/w", ignore_errors=True)
    os.makedirs(f"{work}/w")
    start = time.time()
    job = subprocess.run([host, "render", f"{work}/in.%04d.exr", "-o", out, "--frames",
                          f"1-{frames}"] + flags + ["--farm", "slurm", "--chunk", "10",
                                                    "--cpus-per-task", "2", "--wait"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    returned = time.time() - start
    if job.returncode != 0:
        raise SystemExit(f"farm render failed: {job.stdout.decode()}{job.stderr.decode()}")
    logs = glob.glob(f"{work}/w/out.####.exr.farm/logs/render.*.log")
    last = max(os.path.getmtime(log) for log in logs) - start
    return returned, last


def peak_threads(args):
    """The most threads the process had at once, polled every millisecond."""
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while child.poll() is None:
        try:
            with open(f"/proc/{child.pid}/status") as status:
                for line in status:
                    if line.startswith("Threads:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.001)
    return peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("host")
    parser.add_argument("--baseline")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--frames", type=int, default=32)
    parser.add_argument("--wait-frames", type=int, default=200)
    options = parser.parse_args()
    host = os.path.abspath(options.host)
    frames = options.frames
    flags = ["--id", "2", "--coverage"]
    work = tempfile.mkdtemp(prefix="zarnith-farm-bench.")
    try:
        subprocess.run([host, "sample", "-o", f"{work}/scene.exr", "--size", "1920x1080"],
                       check=True, stdout=subprocess.DEVNULL)
        for f in range(1, max(frames, options.wait_frames) + 1):
            shutil.copyfile(f"{work}/scene.exr", f"{work}/in.{f:04d}.exr")
        sequence = [f"{work}/in.%04d.exr", "-o", f"{work}/out.%04d.exr", "--frames",
                    f"1-{frames}", "-q"] + flags
        variants = {"-j 1": [host, "render"] + sequence + ["-j", "1"],
                    "-j 8": [host, "render"] + sequence + ["-j", "8"],
                    "-j auto": [host, "render"] + sequence}
        if options.baseline:
            baseline = os.path.abspath(options.baseline)
            variants["baseline -j 1"] = [baseline, "render"] + sequence + ["-j", "1"]
            variants["baseline -j 8"] = [baseline, "render"] + sequence + ["-j", "8"]
        farm = os.environ.get("SLURM_CONF") and shutil.which("sbatch")
        cores = len(os.sched_getaffinity(0))
        if farm:
            # One task per node's share of CPUs: chunks of 4 frames, 2 CPUs each.
            variants["farm, 4 frames a task, 2 CPUs each"] = [
                host, "render"] + sequence + ["--farm", "slurm", "--chunk", "4",
                                              "--cpus-per-task", "2", "--wait"]
        times = {name: [] for name in variants}
        peaks = {name: [] for name in variants}
        cpu = {name: [] for name in variants}
        for _ in range(options.rounds):
            for name, args in variants.items():
                for old in glob.glob(f"{work}/out.*.exr"):
                    os.remove(old)
                seconds, peak, cpu_seconds = (run_farm(args, frames, work)
                                              if name.startswith("farm") else run(args))
                times[name].append(seconds)
                peaks[name].append(peak)
                cpu[name].append(cpu_seconds)
        print(f"{frames} frames of 1920 x 1080, {options.rounds} rounds, {cores} cores")
        # CPU seconds per frame: what a loaded machine does not distort as it does wall time.
        print(f"{'variant':40} {'median s':>9} {'frames/s':>9} {'peak MB':>8} {'CPU s/frame':>12}")
        for name in variants:
            seconds = statistics.median(times[name])
            note = "(submission to the last frame)" if name.startswith("farm") else ""
            print(f"{name:40} {seconds:9.2f} {frames / seconds:9.2f} "
                  f"{statistics.median(peaks[name]):8.0f} "
                  f"{statistics.median(cpu[name]) / frames:12.3f} {note}")
        ratio = statistics.median(peaks["-j 8"]) / statistics.median(peaks["-j 1"])
        print(f"peak memory -j 8 / -j 1: {ratio:.2f} (goal: at most 3)")
        if options.baseline:
            speed = statistics.median(times["baseline -j 8"]) / statistics.median(times["-j 8"])
            print(f"frames per second -j 8 / baseline -j 8: {speed:.2f} (goal: at least 1)")

        if farm:
            # Per-task overhead: submission to the one frame, less that frame's local time.
            one = [f"{work}/in.%04d.exr", "-o", f"{work}/one.%04d.exr", "--frames", "1-1"] + flags
            local, overhead = [], []
            for _ in range(options.rounds):
                for old in glob.glob(f"{work}/one.*.exr"):
                    os.remove(old)
                local.append(run([host, "render"] + one + ["-j", "2", "-q"])[0])
                os.remove(f"{work}/one.0001.exr")
                start = time.perf_counter()
                job = subprocess.Popen([host, "render"] + one + ["--farm", "slurm",
                                                                 "--cpus-per-task", "2", "--wait"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                while not os.path.exists(f"{work}/one.0001.exr") and job.poll() is None:
                    time.sleep(0.005)
                overhead.append(time.perf_counter() - start)
                job.wait()
            print(f"per-task overhead (submission to first frame, less its local "
                  f"{statistics.median(local):.2f} s): "
                  f"{statistics.median(overhead) - statistics.median(local):.2f} s "
                  f"(raw {statistics.median(overhead):.2f} s)")

            returned, ended = [], []
            for _ in range(options.rounds):
                r, e = wait_return(host, work, options.wait_frames, flags)
                returned.append(r)
                ended.append(e)
            r, e = statistics.median(returned), statistics.median(ended)
            print(f"{options.wait_frames} frames on the cluster: submission to --wait's return "
                  f"{r:.2f} s, to the last task's end {e:.2f} s: {r / e:.2f} times "
                  f"(goal: at most 1.3)")

        eight = [f"{work}/in.%04d.exr", "-o", f"{work}/t.%04d.exr", "--frames", "1-8", "-q"]
        threads = [peak_threads(["taskset", "-c", "0-3", host, "render"] + eight + flags +
                                ["-j", "2"]) for _ in range(options.rounds)]
        print(f"peak threads of render -j 2 under taskset -c 0-3: {statistics.median(threads)} "
              f"(steady: main, the other job's thread and a pool of 4; the rest are memory-pass helpers)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How long `zarnith-host render` takes to refuse each file that tests/layerio/malformed/make_malformed.py
marks to reject, and how much memory the process reaches meanwhile (its peak resident set, from the
kernel's rusage of the child); then the same for a few large hostile files made here (too large
for the test suite), and the peak memory of reading valid layers of each layout, per pixel.

    bench/malformed_refusal_bench.py ZARNITH_HOST [RUNS]

Each file is run RUNS times (5 by default); the table gives each file's median time and its largest
peak memory, then the worst file of each. The goal: every file refused in under 50 ms and 64 MB.
A file that is not refused (exit status other than 1) is listed as a failure. The next table gives,
for valid layers of 4096 x 4096 pixels, the render's peak memory divided by the pixels (the figures
docs/zarnith-host.md quotes beside the estimate that --max-bytes holds a frame to).

The last table is of layers of 8192 x 8192 pixels in each compression whose damage can be told
(made by zarnith_damaged_layers, built beside ZARNITH_HOST): the sound layer's render and the
refusal of the same file with its last chunk damaged; and a PXR24 layer of 16384 x 16384 pixels
whose chunks are zlib streams of zeros, sound (2 MB) and with each stream of half the zeros its
lines need (1 MB). The goal: each damaged file refused in under 0.5 s and 256 MB (its sound layer
takes gigabytes).
"""

import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MALFORMED = os.path.join(HERE, "..", "tests", "layerio", "malformed")
MAKER = os.path.join(MALFORMED, "make_malformed.py")
sys.path.insert(0, MALFORMED)
sys.dont_write_bytecode = True
import cryptomatte_cases as cc  # noqa: E402
import make_malformed as mm  # noqa: E402


def run_once(host, args):
    start = time.perf_counter()
    child = subprocess.Popen([host, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), seconds, usage.ru_maxrss / 1024.0  # KB on Linux


def measure(host, args, runs, want):
    """Median seconds and the largest peak MB of `runs` runs, or the exit status that was not
    `want`."""
    times, peaks = [], []
    for _ in range(runs):
        code, seconds, peak = run_once(host, args)
        if code != want:
            return code, None, None
        times.append(seconds)
        peaks.append(peak)
    return code, statistics.median(times), max(peaks)


def constant_chunks(width, height, compression, channels, extra=b""):
    """A valid layer whose every pixel is the same (every sample 0.5): each chunk compresses to a
    few bytes."""
    lines = mm.LINES_PER_CHUNK[compression]
    row = b"".join(struct.pack("<f", 0.5) * width for _ in channels)
    whole = mm.packed(compression, row * lines)
    last = height % lines
    tail = mm.packed(compression, row * last) if last else whole
    return mm.chunked_exr([(c, mm.FLOAT) for c in channels], (0, 0, width - 1, height - 1),
                          compression, lambda y, n: whole if n == lines else tail, extra)


def large_cases(folder):
    """Hostile files too large for the test suite: (name, bytes, render flags, exit status)."""
    # A sidecar manifest of 63 MB: 1.5 million names, far beyond the 32000 that can be chosen.
    names = {f"Collection/object{i:010d}": "%08x" % (i * 2654435761 % (1 << 32) | 1 << 23)
             for i in range(1500000)}
    with open(os.path.join(folder, "huge_manifest.json"), "w") as f:
        json.dump(names, f)
    yield ("sidecar_manifest_of_63mb",
           cc.crypto_exr(cc.metadata(manif_file="huge_manifest.json")), [], 1)
    yield ("cryptomatte_layers_200000_declared",
           cc.crypto_exr(cc.metadata(cc.GOOD_MANIFEST) + cc.declarations(200000)),
           ["--crypto-layer", "Absent"], 1)


def layouts():
    """Valid layers of 4096 x 4096 pixels: (name, file bytes, render flags, exit status; 3 where
    the layer has no ID channel and is written unmatted)."""
    side = 4096
    yield "none_rgba", constant_chunks(side, side, mm.NO_COMPRESSION, "ABGR"), [], 3
    yield "zip_rgba", constant_chunks(side, side, mm.ZIP_COMPRESSION, "ABGR"), [], 3
    yield ("zip_rgba_object_id_coverage",
           constant_chunks(side, side, mm.ZIP_COMPRESSION, ["A", "B", "G", "ObjectID", "R",
                                                            "coverage"]), ["--coverage"], 0)
    # IDs from Cryptomatte: rank 0's ID is the float 0.5, its coverage 0.5 (named by its hex ID).
    rank = [f"{cc.LAYER}00.{c}" for c in "ABGR"]
    yield ("zip_rgba_cryptomatte_coverage",
           constant_chunks(side, side, mm.ZIP_COMPRESSION, sorted(["A", "B", "G", "R", *rank]),
                           cc.metadata()), ["--coverage"], 0)
    # 20 rank layers (40 ranks), every rank covering every pixel: the most a frame's ranks hold.
    ranks = [f"{cc.LAYER}{n:02d}.{c}" for n in range(20) for c in "ABGR"]
    yield ("zip_rgba_cryptomatte_40_ranks_coverage",
           constant_chunks(side, side, mm.ZIP_COMPRESSION, sorted(["A", "B", "G", "R", *ranks]),
                           cc.metadata()), ["--coverage"], 0)


# The compressions whose damage a reader can tell (zarnith_damaged_layers' names).
DAMAGED_COMPRESSIONS = ["rle", "zips", "zip", "piz", "pxr24", "dwaa", "dwab"]
DAMAGED_SIDE = 8192


def pxr24_zeros(whole):
    """RGBA halves of 16384 x 16384 pixels as PXR24 in about a megabyte or two: each chunk of 16
    lines a zlib stream of the zeros PXR24 packs them in (16 x 16384 x 4 x 2 bytes), or of half as
    many."""
    side = 16384
    zeros = 16 * side * 4 * 2
    stream = zlib.compress(bytes(zeros if whole else zeros // 2), 9)
    return mm.chunked_exr([(c, mm.HALF) for c in "ABGR"], (0, 0, side - 1, side - 1),
                          mm.PXR24_COMPRESSION, lambda y, n: stream)


def make(folder):
    """Writes the large cases and the layouts into `folder` (in a process of its own, so that the
    runs measured are not started from a process that held them: a peak resident set survives
    exec)."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "large.tsv"), "w") as table:
        for name, data, flags, code in large_cases(folder):
            with open(os.path.join(folder, name + ".exr"), "wb") as f:
                f.write(data)
            table.write(f"{name}.exr\t{code}\t{' '.join(flags)}\n")
    with open(os.path.join(folder, "layouts.tsv"), "w") as table:
        for name, data, flags, code in layouts():
            with open(os.path.join(folder, name + ".exr"), "wb") as f:
                f.write(data)
            table.write(f"{name}.exr\t{code}\t{' '.join(flags)}\n")
    for whole, name in ((True, "pxr24_zeros_16384_sound.exr"),
                        (False, "pxr24_zeros_16384_damaged.exr")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(pxr24_zeros(whole))


def read_table(path):
    with open(path) as table:
        return [entry.rstrip("\n").split("\t") for entry in table]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--make":
        make(sys.argv[2])
        return
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    host = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    rows, failures, layout_rows, damaged_rows = [], [], [], []
    with tempfile.TemporaryDirectory() as work:
        files = os.path.join(work, "files")
        out = os.path.join(work, "out.png")
        subprocess.run([sys.executable, "-B", MAKER, files], check=True)
        subprocess.run([sys.executable, "-B", os.path.abspath(__file__), "--make", files],
                       check=True)
        cases = [(name, flags.split(), 1) for name, outcome, _, flags in
                 read_table(os.path.join(files, "cases.tsv")) if outcome == "reject"]
        cases += [(name, flags.split(), int(code)) for name, code, flags in
                  read_table(os.path.join(files, "large.tsv"))]
        for name, flags, want in cases:
            args = ["render", os.path.join(files, name), "-o", out, "-q", *flags]
            code, ms, mb = measure(host, args, runs, want)
            if ms is None:
                failures.append(f"{name}: exit status {code}")
            else:
                rows.append((name, ms * 1000.0, mb))
        for name, code, flags in read_table(os.path.join(files, "layouts.tsv")):
            args = ["render", os.path.join(files, name), "-o", os.path.join(work, "o.exr"), "-q",
                    "--id", "1", *flags.split()]
            code, seconds, mb = measure(host, args, 1, int(code))
            if seconds is None:
                failures.append(f"{name}: exit status {code}")
            else:
                layout_rows.append((name, seconds * 1000.0, mb * (1 << 20) / 4096 / 4096))
        maker = os.path.join(os.path.dirname(host), "zarnith_damaged_layers")
        subprocess.run([maker, files, str(DAMAGED_SIDE), *DAMAGED_COMPRESSIONS], check=True)
        damaged_cases = [(c, f"{c}_sound.exr", f"{c}_damaged.exr") for c in DAMAGED_COMPRESSIONS]
        damaged_cases.append(("pxr24 16384 x 16384, zlib streams of zeros",
                              "pxr24_zeros_16384_sound.exr", "pxr24_zeros_16384_damaged.exr"))
        for label, sound, damaged in damaged_cases:
            figures = [label]
            # The sound layers have no ID channel: written unmatted, exit status 3.
            for name, want, times in ((sound, 3, 1), (damaged, 1, runs)):
                args = ["render", os.path.join(files, name), "-o", os.path.join(work, "d.exr"),
                        "-q"]
                code, seconds, mb = measure(host, args, times, want)
                if seconds is None:
                    failures.append(f"{name}: exit status {code}")
                figures += [None if seconds is None else seconds * 1000.0, mb]
            damaged_rows.append(figures)
    print(f"{'file':48} {'median ms':>10} {'peak MB':>8}")
    for name, ms, mb in sorted(rows, key=lambda r: -r[1]):
        print(f"{name:48} {ms:10.1f} {mb:8.1f}")
    if rows:
        slowest = max(rows, key=lambda r: r[1])
        largest = max(rows, key=lambda r: r[2])
        print(f"worst time: {slowest[0]} {slowest[1]:.1f} ms (goal 50 ms); "
              f"worst memory: {largest[0]} {largest[2]:.1f} MB (goal 64 MB)")
    print(f"\n{'valid layer of 4096 x 4096, render to EXR':48} {'ms':>10} {'peak B/px':>9}")
    for name, ms, per_pixel in layout_rows:
        print(f"{name:48} {ms:10.1f} {per_pixel:9.1f}")
    print(f"\n{'layer, last chunk damaged':44} {'sound ms':>9} {'peak MB':>8} "
          f"{'damaged ms':>10} {'peak MB':>8}")

    def shown(value, width):
        return f"{value:{width}.1f}" if value is not None else f"{'-':>{width}}"

    for label, sound_ms, sound_mb, damaged_ms, damaged_mb in damaged_rows:
        print(f"{label:44} {shown(sound_ms, 9)} {shown(sound_mb, 8)} {shown(damaged_ms, 10)} "
              f"{shown(damaged_mb, 8)}")
    refused = [r for r in damaged_rows if r[3] is not None]
    if refused:
        slowest = max(refused, key=lambda r: r[3])
        largest = max(refused, key=lambda r: r[4])
        print(f"worst damaged layer: {slowest[0]} {slowest[3]:.1f} ms (goal 500 ms); "
              f"{largest[0]} {largest[4]:.1f} MB (goal 256 MB)")
    for f in failures:
        print(f"not as expected: {f}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""What `render --each` and `render --pack` cost beside a render of one object.

    bench/each_bench.py ZARNITH_HOST [RUNS]

Each command runs RUNS times (5 by default); the table gives its median wall time and its largest
peak memory (the child's peak resident set, from the kernel's rusage), and each ratio beside its
limit:
- the Blender fixture (7 objects, --id-source cryptomatte --coverage): --each against the render
  of one object (Globe), wall time at most 2x and peak memory at most 1.5x;
- the built-in scene at 1920 x 1080 (`sample --size 1920x1080`, the same flags): --pack and
  --each against the render of one object, the same limits;
- a 1920 x 1080 frame of 200 objects made here (an object-ID pass, a grid of cells): --each's
  wall time per object against the render of one, at most 0.3x.
The machine's load average is printed first and last: figures under load are not comparable.
"""

import array
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MALFORMED = os.path.join(HERE, "..", "tests", "layerio", "malformed")
sys.path.insert(0, MALFORMED)
sys.dont_write_bytecode = True
import make_malformed as mm  # noqa: E402

FIXTURE = os.path.join(HERE, "..", "tests", "fixtures", "blender", "render_480x270.exr")


def run(args):
    """Wall seconds and peak resident memory (MiB) of one run; fails on a non-zero exit."""
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    err = child.stderr.read().decode()
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(args) + "\n" + err)
    return wall, usage.ru_maxrss / 1024.0


def measure(args, runs):
    results = [run(args) for _ in range(runs)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def grid_frame(path, width=1920, height=1080, columns=20, rows=10):
    """Grey colour, alpha 1, and an object-ID pass of columns x rows cells numbered from 1."""
    cell_w, cell_h = width // columns, height // rows
    grey = array.array("f", [0.5] * width).tobytes()
    one = array.array("f", [1.0] * width).tobytes()
    channels = [("A", mm.FLOAT), ("B", mm.FLOAT), ("G", mm.FLOAT), ("ObjectID", mm.FLOAT),
                ("R", mm.FLOAT)]
    data = (0, 0, width - 1, height - 1)
    head = mm.MAGIC + mm.struct.pack("<I", 2) + mm.header(channels, data) + b"\0"
    chunks = []
    for y in range(height):
        r = min(y // cell_h, rows - 1)
        ids = array.array("f", [float(1 + r * columns + min(x // cell_w, columns - 1))
                                for x in range(width)]).tobytes()
        pixels = one + grey + grey + ids + grey
        chunks.append(mm.struct.pack("<ii", y, len(pixels)) + pixels)
    offset = len(head) + 8 * height
    table = b""
    for c in chunks:
        table += mm.struct.pack("<Q", offset)
        offset += len(c)
    with open(path, "wb") as f:
        f.write(head + table + b"".join(chunks))
    return columns * rows


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    host = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        crypto = ["--id-source", "cryptomatte", "--coverage", "-q"]
        one = os.path.join(tmp, "one.exr")
        each = os.path.join(tmp, "each_%n.exr")

        single = measure([host, "render", FIXTURE, "-o", one, "--name", "Globe"] + crypto, runs)
        every = measure([host, "render", FIXTURE, "-o", each, "--each"] + crypto, runs)
        rows.append(("Blender fixture, --each, 7 objects", single, every, 2.0, 1.5))

        scene = os.path.join(tmp, "scene.exr")
        subprocess.run([host, "sample", "-o", scene, "--size", "1920x1080"], check=True,
                       stdout=subprocess.DEVNULL)
        single = measure([host, "render", scene, "-o", one, "--name", "blue sphere"] + crypto, runs)
        pack = measure([host, "render", scene, "-o", os.path.join(tmp, "pack.exr"), "--pack"]
                       + crypto, runs)
        every = measure([host, "render", scene, "-o", each, "--each"] + crypto, runs)
        rows.append(("sample 1920x1080, --pack", single, pack, 2.0, 1.5))
        rows.append(("sample 1920x1080, --each", single, every, 2.0, 1.5))

        grid = os.path.join(tmp, "grid.exr")
        objects = grid_frame(grid)
        single = measure([host, "render", grid, "-o", one, "--id", "5", "-q"], runs)
        folder = os.path.join(tmp, "grid")
        os.mkdir(folder)
        every = measure([host, "render", grid, "-o", os.path.join(folder, "%i.exr"), "--each",
                         "-q"], runs)
        per_object = (every[0] / objects, every[1])

    print("%-36s %9s %9s %9s %9s %7s %7s" % ("case", "one s", "one MiB", "all s", "all MiB",
                                            "wall", "memory"))
    for name, one_run, all_run, wall_limit, memory_limit in rows:
        print("%-36s %9.3f %9.1f %9.3f %9.1f %7.2f %7.2f   (limits %.1f, %.1f)" % (
            name, one_run[0], one_run[1], all_run[0], all_run[1], all_run[0] / one_run[0],
            all_run[1] / one_run[1], wall_limit, memory_limit))
    print("%-36s %9.3f %9s %9.3f %9.1f %7.2f %7s   (limit 0.3 per object)" % (
        "grid 1920x1080, --each, %d objects" % objects, single[0], "", every[0], every[1],
        per_object[0] / single[0], ""))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()

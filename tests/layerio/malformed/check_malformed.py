#!/usr/bin/env python3
"""Runs `zarnith-host render` on every file that make_malformed.py writes and checks what it did.

    check_malformed.py [--valgrind] ZARNITH_HOST WORK_DIR

With --valgrind every run is made under Valgrind's memcheck, which fails it (exit status 99) on any
read of uninitialised memory or access outside what was allocated; its reports are kept in
WORK_DIR/valgrind/. The cases run in parallel, as many at once as the machine has cores.

A file to reject must be refused with exit status 1, exactly one line on standard error that
starts with "zarnith-host: ", names the file, matches the case's pattern and is at most
MAX_LINE_BYTES long, and no file left in the output folder (not even a temporary one). A file to render must be written (exit status 0, or
3 with one note line when the layer has no ID channel, the unmatted copy written) and satisfy its
rule:
- plain: the output is written;
- matte: rendered with --id 1 to EXR, the alpha is 1 where the file's object ID is 1 (the left
  half of each line, or the lines that the ID part covers) and 0 elsewhere;
- windows_kept: the EXR output has the input's data and display windows;
- like FILE: the output is byte for byte the one that FILE gives;
- unmatted: exit status 3 and a note that names the file;
- warn PATTERN: one warning line that names the file and matches PATTERN (a manifest set aside,
  names sharing an ID), at most MAX_LINE_BYTES long;
- set_aside PATTERN: that warning, and the matte of --id 1 is that of the layer without a manifest
  (its IDs numbered by their hex values).
"""

import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# A refusal quotes what it shows of the file cut short: its line stays within this, whatever the
# file holds (the files' paths here are short).
MAX_LINE_BYTES = 1024


def read_header(path):
    """The attributes of a single-part EXR header: {name: (type, bytes)}, and where it ends."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x76\x2f\x31\x01":
        raise ValueError(f"{path}: not an OpenEXR file")
    at, attributes = 8, {}
    while data[at] != 0:
        name_end = data.index(b"\0", at)
        type_end = data.index(b"\0", name_end + 1)
        (size,) = struct.unpack_from("<i", data, type_end + 1)
        start = type_end + 5
        attributes[data[at:name_end].decode()] = (data[name_end + 1:type_end].decode(),
                                                  data[start:start + size])
        at = start + size
    return attributes, data, at + 1


def windows(path):
    attributes, _, _ = read_header(path)
    return (struct.unpack("<4i", attributes["dataWindow"][1]),
            struct.unpack("<4i", attributes["displayWindow"][1]))


def alpha_plane(path):
    """The A channel of an uncompressed single-part scanline EXR, as rows of floats."""
    attributes, data, at = read_header(path)
    x0, y0, x1, y1 = struct.unpack("<4i", attributes["dataWindow"][1])
    if attributes["compression"][1] != b"\0":
        raise ValueError(f"{path}: compressed output; the check reads uncompressed files")
    channels, chlist = [], attributes["channels"][1]
    i = 0
    while chlist[i] != 0:
        end = chlist.index(b"\0", i)
        (ptype,) = struct.unpack_from("<i", chlist, end + 1)
        channels.append((chlist[i:end].decode(), ptype))
        i = end + 17
    width, height = x1 - x0 + 1, y1 - y0 + 1
    offsets = struct.unpack_from(f"<{height}Q", data, at)
    rows = []
    for offset in offsets:
        pixels = offset + 8
        for name, ptype in channels:
            size = 2 if ptype == 1 else 4
            if name == "A":
                fmt = "<" + ("e" if ptype == 1 else "f" if ptype == 2 else "I") * width
                rows.append(list(struct.unpack_from(fmt, data, pixels)))
            pixels += size * width
    return rows


def run(host, args):
    """`host` is the command that runs the program: its path, or Valgrind and its path."""
    # Bytes that are no UTF-8 shown as U+FFFD: a message must have escaped them.
    r = subprocess.run([*host, "render", *args, "-q"], capture_output=True, encoding="utf-8",
                       errors="replace", timeout=600)
    return r.returncode, r.stderr


def left_files(folder):
    return sorted(os.listdir(folder))


def check_reject(host, path, pattern, out, flags):
    code, err = run(host, [path, "-o", os.path.join(out, "out.png"), *flags])
    lines = err.splitlines()
    if code != 1:
        return f"exit status {code}, not 1 ({err.strip()})"
    if len(lines) != 1 or not lines[0].startswith("zarnith-host: "):
        return f"not one line starting 'zarnith-host: ': {err!r}"
    if path not in lines[0]:
        return f"the message does not name the file: {lines[0]}"
    if len(lines[0].encode()) > MAX_LINE_BYTES:
        return f"the message is {len(lines[0].encode())} bytes long: {lines[0][:200]}..."
    if not re.search(pattern, lines[0]):
        return f"the message does not match /{pattern}/: {lines[0]}"
    if left_files(out):
        return f"files left behind: {left_files(out)}"
    return None


def check_render(host, path, rule, out, files):
    png = os.path.join(out, "out.png")
    code, err = run(host, [path, "-o", png])
    expected = 3 if rule == "unmatted" else 0
    if code != expected:
        return f"exit status {code}, not {expected} ({err.strip()})"
    if left_files(out) != ["out.png"]:
        return f"the folder holds {left_files(out)}, not the one output"
    if rule == "unmatted":
        lines = err.splitlines()
        if len(lines) != 1 or "note:" not in lines[0] or path not in lines[0]:
            return f"no one note naming the file: {err!r}"
    elif rule.startswith(("warn ", "set_aside ")):
        lines = err.splitlines()
        pattern = rule.split(" ", 1)[1]
        if len(lines) != 1 or not lines[0].startswith("zarnith-host: warning: "):
            return f"not one warning line: {err!r}"
        if path not in lines[0] or not re.search(pattern, lines[0]):
            return f"the warning does not name the file and match /{pattern}/: {lines[0]}"
        if len(lines[0].encode()) > MAX_LINE_BYTES:
            return f"the warning is {len(lines[0].encode())} bytes long: {lines[0][:200]}..."
    elif err:
        return f"unexpected messages: {err.strip()}"
    if rule.startswith("like "):
        reference = os.path.join(out, "reference.png")
        code, err = run(host, [os.path.join(files, rule[5:]), "-o", reference])
        with open(png, "rb") as a, open(reference, "rb") as b:
            if code != 0 or a.read() != b.read():
                return f"the output differs from that of {rule[5:]}"
    if rule == "windows_kept":
        exr = os.path.join(out, "out.exr")
        code, err = run(host, [path, "-o", exr])
        if code != 0 or windows(exr) != windows(path):
            return f"EXR output windows {windows(exr)} instead of {windows(path)} ({err.strip()})"
    if rule == "matte" or rule.startswith("set_aside "):
        exr = os.path.join(out, "matte.exr")
        code, err = run(host, [path, "-o", exr, "--id", "1"])
        if code != 0:
            return f"--id 1 to EXR failed: {err.strip()}"
        ids = ids_of(path, rule)
        got = alpha_plane(exr)
        want = [[1.0 if v == 1 else 0.0 for v in row] for row in ids]
        if got != want:
            return f"alpha {got}, not {want}"
    return None


def ids_of(path, rule):
    """The object IDs that make_malformed.py gave the file (see its `matte` cases)."""
    name = os.path.basename(path)
    if name == "ids_in_another_part.exr":
        return [[0] * 4] + [[1] * 4] * 2  # the ID part covers lines 1 and 2
    if name in ("cryptomatte_without_manifest.exr", "cryptomatte_manifest_names_too_many.exr") or \
            rule.startswith("set_aside "):
        return [[2, 2, 1, 1]] * 3  # numbered by their IDs, "right" first
    height = windows(path)[0][3] + 1
    return [[1, 1, 2, 2]] * height  # layer(4, N): ID 1 in the left half, 2 in the right


def check_case(host, files, work, entry):
    name, outcome, detail, flags = entry.rstrip("\n").split("\t")
    path = os.path.join(files, name)
    out = os.path.join(work, "out", name)
    os.makedirs(out)
    if outcome == "reject":
        problem = check_reject(host, path, detail, out, flags.split())
    else:
        problem = check_render(host, path, detail, out, files)
    if problem:
        return False, f"FAIL {name} ({outcome} {detail}): {problem}"
    return True, f"ok   {name}: {outcome} {detail}"


def main():
    args = sys.argv[1:]
    valgrind = args[:1] == ["--valgrind"]
    args = args[1:] if valgrind else args
    if len(args) != 2:
        sys.exit(__doc__)
    program, work = os.path.abspath(args[0]), os.path.abspath(args[1])
    shutil.rmtree(work, ignore_errors=True)
    files = os.path.join(work, "files")
    host = [program]
    if valgrind:
        reports = os.path.join(work, "valgrind")
        os.makedirs(reports)
        host = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=no", "-q",
                f"--log-file={reports}/%p.log", program]
    # Making the files leaves nothing in the source tree, also where Python would cache bytecode.
    cache = os.path.join(HERE, "__pycache__")
    cached_before = os.path.exists(cache)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
    subprocess.run([sys.executable, os.path.join(HERE, "make_malformed.py"), files], check=True,
                   env=env)
    if not cached_before and os.path.exists(cache):
        print(f"FAIL make_malformed.py left {cache} in the source tree")
        sys.exit(1)
    with open(os.path.join(files, "cases.tsv")) as table:
        entries = list(table)
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        results = list(pool.map(lambda e: check_case(host, files, work, e), entries))
    for _, line in results:
        print(line)
    passed = sum(1 for ok, _ in results if ok)
    failed = len(results) - passed
    if valgrind and failed:
        print(f"Valgrind's reports: {reports}")
    print(f"malformed: {passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

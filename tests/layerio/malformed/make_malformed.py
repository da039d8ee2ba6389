#!/usr/bin/env python3
"""Writes a set of broken or unusual OpenEXR files, each with what `zarnith-host render` must do
with it, using only the Python standard library: the files are put together byte by byte, so that
they can be broken in ways that no OpenEXR writer allows.

    make_malformed.py DIR      writes DIR/<case>.exr and DIR/cases.tsv

cases.tsv has one line per file: the file name, the expected outcome, its detail, and the flags
the command is given beside the file and its output (separated by spaces; most cases have none).
- "reject" <regex>: the program refuses the file: exit status 1, one line on standard error that
  names the file and matches the regex, and no output file.
- "render" <rule>: the program renders it by the rule the README documents, named here
  and checked by check_malformed.py (exit status 0, or 3 when the layer has no ID channel).
"""

import math
import os
import struct
import sys
import zlib

HALF, FLOAT, UINT = 1, 2, 0  # OpenEXR pixel type codes (UINT is 0)
NO_COMPRESSION, RLE_COMPRESSION, ZIPS_COMPRESSION, ZIP_COMPRESSION, PIZ_COMPRESSION = 0, 1, 2, 3, 4
PXR24_COMPRESSION, DWAA_COMPRESSION, DWAB_COMPRESSION = 5, 8, 9
LINES_PER_CHUNK = {NO_COMPRESSION: 1, RLE_COMPRESSION: 1, ZIPS_COMPRESSION: 1, ZIP_COMPRESSION: 16,
                   PIZ_COMPRESSION: 32, PXR24_COMPRESSION: 16, DWAA_COMPRESSION: 32,
                   DWAB_COMPRESSION: 256}
MAGIC = b"\x76\x2f\x31\x01"
MULTIPART = 0x1000


def attribute(name, kind, value):
    return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value


def channel_list(channels, sampling=(1, 1)):
    """channels: [(name, pixel type)], sorted as the library keeps them."""
    out = b""
    for name, ptype in sorted(channels):
        out += name.encode() + b"\0" + struct.pack("<iB3xii", ptype, 0, *sampling)
    return out + b"\0"


def box(x0, y0, x1, y1):
    return struct.pack("<4i", x0, y0, x1, y1)


def header(channels, data, display=None, compression=NO_COMPRESSION, extra=b"", sampling=(1, 1)):
    display = display or data
    return (attribute("channels", "chlist", channel_list(channels, sampling)) +
            attribute("compression", "compression", bytes([compression])) +
            attribute("dataWindow", "box2i", box(*data)) +
            attribute("displayWindow", "box2i", box(*display)) +
            attribute("lineOrder", "lineOrder", b"\0") +
            attribute("pixelAspectRatio", "float", struct.pack("<f", 1.0)) +
            attribute("screenWindowCenter", "v2f", struct.pack("<2f", 0.0, 0.0)) +
            attribute("screenWindowWidth", "float", struct.pack("<f", 1.0)) + extra)


def sample_bytes(ptype, value):
    if ptype == HALF:
        return struct.pack("<e", value)
    if ptype == FLOAT:
        return struct.pack("<f", value)
    return struct.pack("<I", int(value))


def line(planes, y):
    """One scanline of every channel, channels in sorted order: planes {name: (type, rows)}."""
    return b"".join(b"".join(sample_bytes(planes[name][0], v) for v in planes[name][1][y])
                    for name in sorted(planes))


def scanline_exr(planes, data, display=None, compression=NO_COMPRESSION, extra=b"",
                 sampling=(1, 1)):
    """A single-part scanline file, one line per chunk: planes {name: (type, rows of values)}."""
    channels = [(name, planes[name][0]) for name in planes]
    head = MAGIC + struct.pack("<I", 2) + header(channels, data, display, compression, extra,
                                                 sampling) + b"\0"
    height = data[3] - data[1] + 1
    chunks = []
    for y in range(height):
        pixels = line(planes, y)
        if compression == ZIPS_COMPRESSION:
            pixels = zip_line(pixels)
        chunks.append(struct.pack("<ii", data[1] + y, len(pixels)) + pixels)
    offset = len(head) + 8 * height
    table = b""
    for c in chunks:
        table += struct.pack("<Q", offset)
        offset += len(c)
    return head + table + b"".join(chunks)


def predicted(raw):
    """OpenEXR's preparation for ZIP and RLE: bytes split into even and odd halves, then a delta
    predictor."""
    t = raw[0::2] + raw[1::2]
    p = bytearray(t)
    for i in range(len(p) - 1, 0, -1):
        p[i] = (t[i] - t[i - 1] + 128 + 256) % 256
    return bytes(p)


def rle_runs(t):
    """OpenEXR's run-length code: a count byte n >= 0 and a byte repeated n + 1 times, or a count
    -n and n bytes as they are."""
    out, i = bytearray(), 0
    while i < len(t):
        run = 1
        while i + run < len(t) and run < 128 and t[i + run] == t[i]:
            run += 1
        if run >= 3:
            out += bytes([run - 1, t[i]])
            i += run
            continue
        j = i
        while j < len(t) and j - i < 127 and t[j:j + 3] != bytes([t[j]]) * 3:
            j += 1
        j = max(j, i + 1)
        out += bytes([256 - (j - i)]) + t[i:j]
        i = j
    return bytes(out)


def packed(compression, raw):
    """A chunk's bytes as stored: compressed, or as they are when that would not shrink them."""
    if compression == NO_COMPRESSION:
        return raw
    t = predicted(raw)
    code = rle_runs(t) if compression == RLE_COMPRESSION else zlib.compress(t)
    return code if len(code) < len(raw) else raw


def zip_line(raw):
    return packed(ZIPS_COMPRESSION, raw)


def chunked_exr(channels, data, compression, chunk, extra=b""):
    """A single-part scanline file whose chunk of lines y..y+n-1 holds chunk(y, n) as its bytes,
    whatever they decode to: channels [(name, pixel type)]; `extra` attributes in its header."""
    head = (MAGIC + struct.pack("<I", 2) + header(channels, data, compression=compression,
                                                  extra=extra) + b"\0")
    lines = LINES_PER_CHUNK[compression]
    starts = range(data[1], data[3] + 1, lines)
    chunks = [struct.pack("<ii", y, len(c)) + c
              for y, c in ((y, chunk(y, min(lines, data[3] + 1 - y))) for y in starts)]
    offset, table = len(head) + 8 * len(chunks), b""
    for c in chunks:
        table += struct.pack("<Q", offset)
        offset += len(c)
    return head + table + b"".join(chunks)


def multipart_exr(parts, display):
    """parts: [(name, planes, data window)], scanline parts of one line per chunk, all with the
    same display window (as OpenEXR requires of parts)."""
    head = MAGIC + struct.pack("<I", 2 | MULTIPART)
    for name, planes, data in parts:
        channels = [(n, planes[n][0]) for n in planes]
        height = data[3] - data[1] + 1
        extra = (attribute("name", "string", name.encode()) +
                 attribute("type", "string", b"scanlineimage") +
                 attribute("chunkCount", "int", struct.pack("<i", height)))
        head += header(channels, data, display, extra=extra) + b"\0"
    head += b"\0"
    chunks = []
    for index, (_, planes, data) in enumerate(parts):
        for y in range(data[3] - data[1] + 1):
            pixels = line(planes, y)
            chunks.append((index, struct.pack("<iii", index, data[1] + y, len(pixels)) + pixels))
    offset = len(head) + 8 * len(chunks)
    table = b""
    for _, c in chunks:
        table += struct.pack("<Q", offset)
        offset += len(c)
    return head + table + b"".join(c for _, c in chunks)


def plane(ptype, width, height, value):
    """A channel of `width` x `height` samples: value(x, y) or a constant."""
    f = value if callable(value) else (lambda x, y: value)
    return (ptype, [[f(x, y) for x in range(width)] for y in range(height)])


def colour(width, height, ptype=FLOAT):
    """Grey colour, alpha 1."""
    planes = {c: plane(ptype, width, height, 0.5) for c in "RGB"}
    planes["A"] = plane(ptype, width, height, 1.0)
    return planes


def layer(width, height, ids=None, id_type=FLOAT, id_name="ObjectID", colour_type=FLOAT):
    """A small layer: grey colour, alpha 1, object IDs 1 and 2 in two halves (or `ids`)."""
    planes = colour(width, height, colour_type)
    planes[id_name] = plane(id_type, width, height, ids if ids is not None else
                            (lambda x, y: 1 if x < width // 2 else 2))
    return planes


def tiled_exr(planes, data, tile, compression, chunk):
    """A single-part file of one level of `tile` = (x size, y size) tiles, whose tile (tx, ty)
    holds chunk(tx, ty, raw) (raw: its pixels, line by line, each line's channels in order)."""
    channels = [(name, planes[name][0]) for name in planes]
    tiles = attribute("tiles", "tiledesc", struct.pack("<IIB", *tile, 0))
    head = (MAGIC + struct.pack("<I", 2 | 0x200) +
            header(channels, data, compression=compression, extra=tiles) + b"\0")
    width, height = data[2] - data[0] + 1, data[3] - data[1] + 1
    chunks = []
    for ty in range(0, (height + tile[1] - 1) // tile[1]):
        for tx in range(0, (width + tile[0] - 1) // tile[0]):
            x0, x1 = tx * tile[0], min(width, (tx + 1) * tile[0])
            raw = b"".join(b"".join(b"".join(sample_bytes(planes[n][0], v)
                                             for v in planes[n][1][y][x0:x1])
                                    for n in sorted(planes))
                           for y in range(ty * tile[1], min(height, (ty + 1) * tile[1])))
            c = chunk(tx, ty, raw)
            chunks.append(struct.pack("<iiiii", tx, ty, 0, 0, len(c)) + c)
    offset, table = len(head) + 8 * len(chunks), b""
    for c in chunks:
        table += struct.pack("<Q", offset)
        offset += len(c)
    return head + table + b"".join(chunks)


def cases():
    good = scanline_exr(layer(4, 3), (0, 0, 3, 2))
    header_end = good.index(b"screenWindowWidth")
    first_chunk = len(good) - 3 * (8 + 4 * 5 * 4)  # three lines of five 4-byte channels

    def patched(data, at, value):
        return data[:at] + value + data[at + len(value):]

    unreadable = "not a readable OpenEXR file"
    damaged = "damaged or incomplete pixel data"
    yield "empty", b"", "reject", "not an OpenEXR file"
    yield "not_exr", b"P6\n4 3\n255\n" + bytes(36), "reject", "not an OpenEXR file"
    yield "truncated_in_header", good[:header_end], "reject", unreadable
    yield ("truncated_in_offsets", good[:first_chunk - 12], "reject",
           f"{unreadable}|{damaged}")
    yield "truncated_in_pixels", good[:len(good) - 30], "reject", damaged
    yield ("truncated_zip_pixels", scanline_exr(layer(64, 8), (0, 0, 63, 7),
                                                compression=ZIPS_COMPRESSION)[:-10],
           "reject", damaged)
    # A channel whose pixel type is none of UINT, HALF and FLOAT.
    yield ("unknown_pixel_type",
           scanline_exr(dict(layer(4, 3), ObjectID=plane(7, 4, 3, 1)), (0, 0, 3, 2)),
           "reject", unreadable)
    yield ("ids_as_unsigned_beyond_16_bits",
           scanline_exr(layer(4, 3, ids=lambda x, y: 70000 if x == 3 else 1, id_type=UINT),
                        (0, 0, 3, 2)),
           "reject", r"ObjectID holds 70000 at pixel \(3, 0\)")
    yield ("ids_not_a_number",
           scanline_exr(layer(4, 3, ids=lambda x, y: math.nan if (x, y) == (2, 1) else 1),
                        (0, 0, 3, 2)),
           "reject", r"ObjectID holds nan at pixel \(2, 1\)")
    yield ("ids_infinite",
           scanline_exr(layer(4, 3, ids=lambda x, y: -math.inf if (x, y) == (0, 2) else 1),
                        (0, 0, 3, 2)),
           "reject", r"ObjectID holds -inf at pixel \(0, 2\)")
    yield ("ids_as_half_infinite",
           scanline_exr(layer(4, 3, ids=lambda x, y: math.inf if (x, y) == (1, 0) else 2,
                              id_type=HALF), (0, 0, 3, 2)),
           "reject", r"ObjectID holds inf at pixel \(1, 0\)")
    # Absurd sizes, declared by a header whose pixel data would take gigabytes: beyond what
    # OpenEXR allows, and within it but beyond what the program reads.
    window = good.index(b"dataWindow") + 21
    yield ("absurd_dimensions", patched(good, window, box(0, 0, 1 << 30, 1 << 30)),
           "reject", unreadable)
    # With PIZ compression (32 lines a chunk), the offset table of 2^29 pixels is 4 KB long.
    many = scanline_exr(layer(4, 3), (0, 0, 3, 2))[:first_chunk - 24]
    many = patched(many, window, box(0, 0, (1 << 15) - 1, 1 << 14))
    many = patched(many, good.index(b"compression\0compression\0") + 28, bytes([PIZ_COMPRESSION]))
    yield ("too_many_pixels", many + bytes(8 * 513),
           "reject", r"32768 x 16385 pixels is more than zarnith-host reads "
           r"\(--max-pixels 268435456, the default and the most\)$")
    yield ("too_wide", patched(good, window, box(-(1 << 20), 0, 1 << 20, 0)),
           "reject", r"2097153 x 1 pixels is more than zarnith-host reads "
           r"\(at most 1048576 pixels a side\)$")
    yield ("data_window_inverted", patched(good, window, box(3, 2, 0, 0)),
           "reject", f"{unreadable}|the data window is empty")
    yield ("subsampled_ids",
           scanline_exr(layer(4, 4), (0, 0, 3, 3), sampling=(2, 2)),
           "reject", f"is subsampled|{unreadable}")
    # A channel's name from the file, shown escaped: no byte of it reaches the terminal raw.
    yield ("subsampled_channel_named_with_controls",
           scanline_exr(dict(layer(4, 4), **{"\x01\x1b[2J\n": plane(FLOAT, 4, 4, 0.0)}),
                        (0, 0, 3, 3), sampling=(2, 2)),
           "reject", r"channel \\x01\\x1B\[2J\\x0A is subsampled")
    yield ("zero_sampling", scanline_exr(layer(4, 3), (0, 0, 3, 2), sampling=(0, 0)),
           "reject", f"is subsampled|{unreadable}")
    yield ("chunk_size_huge",
           patched(good, first_chunk + 4, struct.pack("<i", 0x7FFFFFFF)), "reject",
           f"{damaged}|{unreadable}")
    yield ("chunk_size_negative",
           patched(good, first_chunk + 4, struct.pack("<i", -20)), "reject",
           f"{damaged}|{unreadable}")
    yield ("chunk_of_another_line",
           patched(good, first_chunk, struct.pack("<i", 7)), "reject",
           f"{damaged}|{unreadable}")
    yield ("unknown_compression",
           patched(good, good.index(b"compression\0compression\0") + 28, b"\xc8"), "reject",
           unreadable)
    yield ("attribute_size_negative",
           patched(good, good.index(b"lineOrder\0lineOrder\0") + 20, struct.pack("<i", -5)),
           "reject", unreadable)
    no_colour = scanline_exr({"ObjectID": plane(FLOAT, 4, 3, 1)}, (0, 0, 3, 2))
    yield "no_colour_channels", no_colour, "reject", "no colour channels"
    # An ID channel in a second part whose data window spans a billion columns: only its rows
    # beside the colour's are read, but each of them as wide as the part.
    yield ("aux_part_absurdly_wide",
           multipart_exr([("colour", colour(4, 1), (0, 0, 3, 0)),
                          ("ids", {"ObjectID": plane(FLOAT, 1, 1, 1)},
                           (-(1 << 29), 0, 1 << 29, 0))], display=(0, 0, 3, 0)),
           "reject", r"channel ObjectID lies in a part of 1073741825 x 1 pixels, more than zarnith-host "
           "reads")

    # Headers that declare more than the file holds, each in a file of a few hundred bytes: an
    # attribute, a channel list or an offset table (a chunk count) of gigabytes. Refused before
    # the EXR library allocates what they declare.
    fits = "more than the file holds"
    channels = [(c, FLOAT) for c in ("A", "B", "G", "ObjectID", "R")]
    bare = MAGIC + struct.pack("<I", 2) + header(channels, (0, 0, 3, 2))
    huge = 0x7FFFFF00

    def declared(name, kind, size):
        return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", size)

    yield ("attribute_string_of_2gb", bare + declared("comments", "string", huge) + bytes(64),
           "reject", fits)
    yield ("attribute_opaque_of_2gb", bare + declared("zarnith", "zarnithBlob", huge) + bytes(64),
           "reject", fits)
    yield ("attribute_past_the_end", bare + declared("owner", "string", 1000) + b"x" * 100,
           "reject", fits)
    # Within the file, but beyond the 16 MiB that an attribute may have.
    yield ("attribute_beyond_the_limit",
           bare + declared("comments", "string", (16 << 20) + 1) + bytes((16 << 20) + 64),
           "reject", r"attribute comments of 16777217 bytes is more than zarnith-host reads")
    yield ("attribute_name_unterminated", MAGIC + struct.pack("<I", 2) + b"n" * 300, "reject",
           f"{unreadable}")
    yield ("channel_list_of_1gb",
           MAGIC + struct.pack("<I", 2) + declared("channels", "chlist", 1 << 30) +
           channel_list(channels) + bytes(200), "reject", fits)
    yield ("channel_list_past_its_attribute",
           patched(good, good.index(b"channels\0chlist\0") + 16, struct.pack("<i", 20)),
           "reject", unreadable)
    # Sizes inside an attribute's value: a string of a string list, a preview's pixels.
    yield ("string_list_of_2gb",
           bare + attribute("views", "stringvector", struct.pack("<i", huge) + b"left") + b"\0",
           "reject", "declares more than its attribute holds")
    yield ("preview_of_16gb",
           bare + attribute("preview", "preview", struct.pack("<II", 65535, 65535) + bytes(4)) +
           b"\0", "reject", "does not fill its attribute")
    # A float attribute declared 4 bytes longer than a float, hiding a 2 GB string attribute from
    # a reader that goes by the size, where the library reads 4 bytes and then the string.
    hidden = declared("x", "string", huge)
    yield ("attribute_size_hides_another",
           bare + declared("gain", "float", 4 + len(hidden)) + struct.pack("<f", 1.0) + hidden +
           bytes(64), "reject", "of type float has")
    # An ID manifest, whose value this OpenEXR library reads 4 bytes past its declared size (the
    # fuzzer's finding): what it then reads as a 2 GB attribute follows the header's end.
    yield ("id_manifest_hides_another",
           bare + declared("manifest", "idmanifest", 8) + bytes(8) + b"\0" + bytes(3) + hidden +
           bytes(64), "reject", "is an ID manifest")
    # One chunk per line (no compression), 2^28 + 1 lines: a 2 GB offset table.
    yield ("scanline_offsets_of_2gb", patched(good, window, box(0, 0, 3, 1 << 28)), "reject",
           fits)
    # Tiles of 1 x 1 in every level of a rip map over 65536 x 65536 pixels.
    tiled = MAGIC + struct.pack("<I", 2 | 0x200) + header(channels, (0, 0, 65535, 65535),
        extra=attribute("tiles", "tiledesc", struct.pack("<IIB", 1, 1, 2))) + b"\0"
    yield "tiled_offsets_beyond_the_file", tiled + bytes(256), "reject", fits
    parts = multipart_exr([("colour", colour(4, 1), (0, 0, 3, 0)),
                           ("ids", {"ObjectID": plane(FLOAT, 4, 1, 1)}, (0, 0, 3, 0))],
                          display=(0, 0, 3, 0))
    count = parts.index(b"chunkCount\0int\0", parts.index(b"ids")) + 19
    yield ("multipart_chunk_count_of_2g", patched(parts, count, struct.pack("<i", 0x7FFFFFFF)),
           "reject", fits)
    yield ("multipart_chunk_count_negative", patched(parts, count, struct.pack("<i", -1)),
           "reject", f"{fits}|{unreadable}")
    yield ("parts_beyond_the_limit",
           MAGIC + struct.pack("<I", 2 | MULTIPART) +
           (attribute("a", "int", bytes(4)) + b"\0") * 1025 + b"\0" + bytes(64),
           "reject", "more than 1024 parts is more than zarnith-host reads")
    yield ("attributes_beyond_the_limit",
           bare + b"".join(attribute(f"a{i}", "int", bytes(4)) for i in range(16384 - 8 + 1)) +
           b"\0" + bytes(64), "reject", "more than 16384 attributes is more than zarnith-host reads")
    yield ("attributes_at_the_limit",
           scanline_exr(layer(4, 3), (0, 0, 3, 2),
                        extra=b"".join(attribute(f"a{i}", "int", bytes(4)) for i in range(16376))),
           "render", "matte")
    second = parts.index(b"ids") - len("name\0string\0") - 4
    yield ("multipart_second_header_attribute_of_2gb",
           parts[:second] + declared("comments", "string", huge) + bytes(64), "reject", fits)

    # Chunks that declare fewer bytes than their lines hold, stored as they are or compressed:
    # the lines would be filled from whatever memory follows the bytes that are there.
    planes = layer(4, 32)
    channels = [(name, planes[name][0]) for name in planes]

    def lines_of(y, n):
        return b"".join(line(planes, y + i) for i in range(n))

    for name, compression in (("none", NO_COMPRESSION), ("rle", RLE_COMPRESSION),
                              ("zips", ZIPS_COMPRESSION), ("zip", ZIP_COMPRESSION)):
        yield (f"chunk_short_{name}",
               chunked_exr(channels, (0, 0, 3, 31), compression,
                           lambda y, n, c=compression: packed(c, lines_of(y, n)[:len(lines_of(y, n)) // 2])
                           if y == 16 or c == ZIP_COMPRESSION else packed(c, lines_of(y, n))),
               "reject", damaged)
        yield (f"chunk_long_{name}",
               chunked_exr(channels, (0, 0, 3, 31), compression,
                           lambda y, n, c=compression: packed(c, lines_of(y, n) * 2)
                           if y == 16 or c == ZIP_COMPRESSION else packed(c, lines_of(y, n))),
               "reject", damaged)
    # 16384 x 16384 pixels in 29 KB: 1024 chunks of 16 lines, each a few bytes of zlib.
    rgba = [(c, FLOAT) for c in "ABGR"]
    yield ("chunks_short_of_16384_squared",
           chunked_exr(rgba, (0, 0, 16383, 16383), ZIP_COMPRESSION,
                       lambda y, n: zlib.compress(bytes(64))), "reject", damaged)
    yield "good_32_lines", scanline_exr(planes, (0, 0, 3, 31)), "render", "matte"

    # The compressions whose chunks only their own decoders could tell damaged, before the chunk
    # check learnt them: one chunk damaged, every other stored as it stands (as a writer stores a
    # chunk that would not shrink). The refusal names the chunk, before the layer is decoded.
    tall = layer(4, 300)

    def tall_lines(y, n):
        return b"".join(line(tall, y + i) for i in range(n))

    def one_damaged(compression, height, damaged_at, damaged):
        return chunked_exr(channels, (0, 0, 3, height - 1), compression,
                           lambda y, n: damaged(y, n) if y == damaged_at else tall_lines(y, n))

    pxr24_bytes = 4 * 5 * 3  # a line of four pixels of five float channels, as PXR24 packs it
    yield ("pxr24_stream_short",
           one_damaged(PXR24_COMPRESSION, 32, 16, lambda y, n: zlib.compress(bytes(8 * pxr24_bytes))),
           "reject", rf"{damaged} \(lines 16 to 31: a chunk that decompresses to 480 of the 960 bytes PXR24")
    yield ("pxr24_stream_long",
           one_damaged(PXR24_COMPRESSION, 32, 0, lambda y, n: zlib.compress(bytes(17 * pxr24_bytes))),
           "reject", rf"{damaged} \(lines 0 to 15: a chunk that does not decompress")
    # PIZ: a bitmap beyond its 8192 bytes; a Huffman code longer than its chunk.
    yield ("piz_bitmap_beyond_its_range",
           one_damaged(PIZ_COMPRESSION, 64, 32, lambda y, n: struct.pack("<HH", 0, 9000) + bytes(60)),
           "reject", rf"{damaged} \(lines 32 to 63: a chunk that does not decompress")
    yield ("piz_huffman_code_past_its_chunk",
           one_damaged(PIZ_COMPRESSION, 64, 0,
                       lambda y, n: struct.pack("<HHi", 1, 0, 1000) + bytes(60)),
           "reject", rf"{damaged} \(lines 0 to 31: a chunk that does not decompress")

    # DWA: a chunk whose channels are all kept losslessly (no channel rules), each channel's lines
    # one after the other, in one zlib stream.
    def dwa_planar(y, n):
        return b"".join(b"".join(sample_bytes(tall[name][0], v) for v in tall[name][1][y + i])
                        for name in sorted(tall) for i in range(n))

    def dwa_chunk(y, n, stream=None, **counts):
        planar = dwa_planar(y, n)
        z = stream if stream is not None else zlib.compress(planar)
        fields = dict(version=2, unknown_raw=len(planar), unknown_packed=len(z), ac_packed=0,
                      dc_packed=0, rle_packed=0, rle_coded=0, rle_raw=0, ac_values=0,
                      dc_values=0, ac_method=0)
        fields.update(counts)
        return struct.pack("<11q", *fields.values()) + struct.pack("<H", 2) + z

    whole_dwa = chunked_exr(channels, (0, 0, 3, 31), DWAA_COMPRESSION, dwa_chunk)
    yield "dwaa_lossless_channels_whole", whole_dwa, "render", "like good_32_lines.exr"
    stream = bytearray(zlib.compress(dwa_planar(32, 32)))
    stream[-1] ^= 0xFF  # its checksum
    yield ("dwaa_lossless_stream_damaged",
           one_damaged(DWAA_COMPRESSION, 64, 32, lambda y, n: dwa_chunk(y, n, bytes(stream))),
           "reject", rf"{damaged} \(lines 32 to 63: a chunk that does not decompress")
    # Lossless channels declared, with no stream to hold them: the decoder would copy whatever its
    # buffer held.
    yield ("dwaa_lossless_channels_without_their_stream",
           one_damaged(DWAA_COMPRESSION, 64, 0,
                       lambda y, n: dwa_chunk(y, n, b"", unknown_packed=0)),
           "reject", rf"{damaged} \(lines 0 to 31: a chunk that does not decompress")
    # A lossless stream that holds 16 bytes fewer than its channels: the decoder would copy the
    # rest from whatever its buffer held.
    yield ("dwaa_lossless_stream_short_of_its_channels",
           one_damaged(DWAA_COMPRESSION, 64, 32,
                       lambda y, n: dwa_chunk(y, n, zlib.compress(dwa_planar(y, n)[:-16]),
                                              unknown_raw=len(dwa_planar(y, n)) - 16)),
           "reject", rf"{damaged} \(lines 32 to 63: a chunk that does not decompress")
    yield ("dwab_counts_beyond_its_lines",
           one_damaged(DWAB_COMPRESSION, 300, 256,
                       lambda y, n: dwa_chunk(y, n, ac_values=1 << 40)),
           "reject", rf"{damaged} \(lines 256 to 299: a chunk that does not decompress")
    for name, compression in (("rle", RLE_COMPRESSION), ("zips", ZIPS_COMPRESSION),
                              ("zip", ZIP_COMPRESSION)):
        yield (f"chunks_whole_{name}",
               chunked_exr(channels, (0, 0, 3, 31), compression,
                           lambda y, n, c=compression: packed(c, lines_of(y, n))),
               "render", "like good_32_lines.exr")

    # The same of tiles: a tile's chunk short of its pixels, and one of a level the part lacks.
    for name, compression in (("none", NO_COMPRESSION), ("zip", ZIP_COMPRESSION)):
        yield (f"tile_short_{name}",
               tiled_exr(planes, (0, 0, 3, 31), (4, 8), compression,
                         lambda tx, ty, raw, c=compression:
                         packed(c, raw[:len(raw) // 2] if ty == 2 else raw)),
               "reject", damaged)
    level_one = tiled_exr(planes, (0, 0, 3, 31), (4, 8), NO_COMPRESSION, lambda tx, ty, raw: raw)
    at = level_one.index(struct.pack("<iiiii", 0, 1, 0, 0, 4 * 8 * 5 * 4))
    yield ("tile_of_a_level_the_part_lacks",
           level_one[:at + 8] + struct.pack("<i", 1) + level_one[at + 12:], "reject",
           f"{damaged}|{unreadable}")
    yield ("tiles_whole_zip",
           tiled_exr(planes, (0, 0, 3, 31), (4, 8), ZIP_COMPRESSION,
                     lambda tx, ty, raw: packed(ZIP_COMPRESSION, raw)),
           "render", "like good_32_lines.exr")

    # Files that render by a documented rule.
    yield "good", good, "render", "matte"
    # OpenEXR rebuilds a damaged offset table from the chunks, when they are whole.
    yield ("offset_beyond_the_file",
           patched(good, first_chunk - 8, struct.pack("<Q", 1 << 40)), "render", "like good.exr")
    yield ("data_window_outside_display_window",
           scanline_exr(layer(4, 3), (100, 200, 103, 202), display=(0, 0, 9, 9)),
           "render", "windows_kept")
    yield "trailing_bytes", good + bytes(range(256)) * 4, "render", "like good.exr"
    yield "colour_as_unsigned", scanline_exr(layer(4, 3, colour_type=UINT), (0, 0, 3, 2)), \
        "render", "matte"
    yield "colour_as_half", scanline_exr(layer(4, 3, colour_type=HALF), (0, 0, 3, 2)), \
        "render", "matte"
    yield ("ids_as_half", scanline_exr(layer(4, 3, id_type=HALF), (0, 0, 3, 2)),
           "render", "matte")
    yield ("colour_not_finite",
           scanline_exr(dict(layer(4, 3), R=plane(FLOAT, 4, 3, lambda x, y: [math.nan, math.inf,
                                                                             -math.inf, 1e38][x])),
                        (0, 0, 3, 2)),
           "render", "matte")
    yield ("no_id_channel",
           scanline_exr(colour(4, 3), (0, 0, 3, 2)),
           "render", "unmatted")
    yield ("ids_in_another_part",
           multipart_exr([("colour", colour(4, 3), (0, 0, 3, 2)),
                          ("ids", {"ObjectID": plane(FLOAT, 6, 2, 1)}, (-1, 1, 4, 2))],
                         display=(0, 0, 3, 2)),
           "render", "matte")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    import cryptomatte_cases  # here: it builds on this module's writers
    for name, data in cryptomatte_cases.side_files().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "cases.tsv"), "w") as table:
        for name, data, outcome, detail, *args in [*cases(), *cryptomatte_cases.cases()]:
            with open(os.path.join(folder, name + ".exr"), "wb") as f:
                f.write(data)
            table.write(f"{name}.exr\t{outcome}\t{detail}\t{' '.join(args[0] if args else [])}\n")


if __name__ == "__main__":
    main()

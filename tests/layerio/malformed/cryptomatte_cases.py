"""Cryptomatte files for make_malformed.py: a good one, and each way its metadata or rank layers
can be broken. The layer "CryptoObject" has no ID pass beside it, so that `render` takes its
object IDs from Cryptomatte."""

import json
import math
import struct

import make_malformed as mm


def murmur3_32(data, seed=0):
    """MurmurHash3 (x86, 32 bits) of bytes."""
    c1, c2, mask = 0xCC9E2D51, 0x1B873593, 0xFFFFFFFF

    def rotl(x, r):
        return ((x << r) | (x >> (32 - r))) & mask

    h = seed
    blocks = len(data) // 4
    for i in range(blocks):
        (k,) = struct.unpack_from("<I", data, 4 * i)
        k = rotl((k * c1) & mask, 15) * c2 & mask
        h = (rotl(h ^ k, 13) * 5 + 0xE6546B64) & mask
    tail, k = data[4 * blocks:], 0
    for i, b in enumerate(tail):
        k |= b << (8 * i)
    if tail:
        h ^= rotl((k * c1) & mask, 15) * c2 & mask
    h ^= len(data)
    h = ((h ^ (h >> 16)) * 0x85EBCA6B) & mask
    h = ((h ^ (h >> 13)) * 0xC2B2AE35) & mask
    return h ^ (h >> 16)


def id_bits(name):
    """The bits of the float that stands for a name: its hash, exponent clamped to 1..254."""
    h = murmur3_32(name.encode())
    exponent = min(max((h >> 23) & 0xFF, 1), 254)
    return (h & 0x807FFFFF) | (exponent << 23)


def id_float(name):
    return struct.unpack("<f", struct.pack("<I", id_bits(name)))[0]


LAYER = "CryptoObject"
KEY = ("%08x" % murmur3_32(LAYER.encode()))[:7]


def metadata(manifest=None, manif_file=None, key=KEY):
    """The header attributes that declare the layer, with its manifest as given (text)."""
    base = f"cryptomatte/{key}/"
    out = (mm.attribute(base + "conversion", "string", b"uint32_to_float32") +
           mm.attribute(base + "hash", "string", b"MurmurHash3_32") +
           mm.attribute(base + "name", "string", LAYER.encode()))
    if manifest is not None:
        out += mm.attribute(base + "manifest", "string", manifest.encode())
    if manif_file is not None:
        out += mm.attribute(base + "manif_file", "string", manif_file.encode())
    return out


GOOD_MANIFEST = json.dumps({"left": "%08x" % id_bits("left"), "right": "%08x" % id_bits("right")})


def rank_planes(width, height, rank_layers=(0,), rank0_id=None):
    """Rank layers of a 4 x 3 layer: "left" over the left half, "right" over the right, each
    covering its pixels wholly (rank 1 empty)."""
    rank0_id = rank0_id or (lambda x, y: id_float("left" if x < width // 2 else "right"))
    planes = {}
    for layer in rank_layers:
        prefix = f"{LAYER}{layer:02d}."
        first = layer == 0
        planes[prefix + "R"] = mm.plane(mm.FLOAT, width, height, rank0_id if first else 0.0)
        planes[prefix + "G"] = mm.plane(mm.FLOAT, width, height, 1.0 if first else 0.0)
        planes[prefix + "B"] = mm.plane(mm.FLOAT, width, height, 0.0)
        planes[prefix + "A"] = mm.plane(mm.FLOAT, width, height, 0.0)
    return planes


def crypto_exr(extra, **ranks):
    planes = dict(mm.colour(4, 3), **rank_planes(4, 3, **ranks))
    return mm.scanline_exr(planes, (0, 0, 3, 2), extra=extra)


# One more name than ID Selection can choose (its range ends at 32000).
TOO_MANY_NAMES = json.dumps({f"object{i}": "%08x" % id_bits(f"object{i}") for i in range(32001)})


def side_files():
    """Files beside the EXR files: {name: bytes}."""
    return {"cryptomatte_manifest.json": GOOD_MANIFEST.encode(),
            "cryptomatte_too_many_names.json": TOO_MANY_NAMES.encode()}


def declarations(count):
    """`count` more Cryptomatte layers declared beside CryptoObject, none of them with channels."""
    return b"".join(mm.attribute(f"cryptomatte/{i:07x}/name", "string", f"Layer{i}".encode())
                    for i in range(count))


def cases():
    """(name, bytes, outcome, detail), as make_malformed.cases() yields them."""
    good = metadata(GOOD_MANIFEST)
    # Renders: "left" is object 1 (the manifest sorted by name), over the left half of each line.
    yield "cryptomatte_good", crypto_exr(good), "render", "matte"
    yield ("cryptomatte_manifest_beside",
           crypto_exr(metadata(manif_file="cryptomatte_manifest.json")), "render", "matte")
    # Without a manifest the IDs are numbered by their hex values: "right" (6a7c91ff) is 1.
    yield "cryptomatte_without_manifest", crypto_exr(metadata()), "render", "matte"
    # Cryptomatte channels alone (a renderer's file of its own): black, alpha 1, so the matte is
    # the coverage.
    yield ("cryptomatte_only",
           mm.scanline_exr(rank_planes(4, 3), (0, 0, 3, 2), extra=good), "render", "matte")

    yield ("cryptomatte_manifest_not_json", crypto_exr(metadata('{"left": "0a0b0c0d",')),
           "render", "set_aside " + r"Cryptomatte layer CryptoObject: the manifest is not JSON")
    yield ("cryptomatte_manifest_not_an_object", crypto_exr(metadata('["left", "right"]')),
           "render", "set_aside " + r"the manifest is not a JSON object of names and IDs")
    yield ("cryptomatte_id_not_hex", crypto_exr(metadata('{"left": "0a0b0c0g"}')),
           "render", "set_aside " + r'gives "left" the ID "0a0b0c0g", not 8 hexadecimal digits')
    yield ("cryptomatte_id_too_short", crypto_exr(metadata('{"left": "a0b0c0d"}')),
           "render", "set_aside " + r'gives "left" the ID "a0b0c0d", not 8 hexadecimal digits')
    yield ("cryptomatte_id_a_number", crypto_exr(metadata('{"left": 12}')),
           "render", "set_aside " + r'gives "left" the ID 12, not 8 hexadecimal digits')
    # Values nested deeper than a manifest ever is (a manifest is one object of strings): set aside
    # where the nesting begins, with a warning that quotes none of it.
    for depth in (50000, 100000):
        yield (f"cryptomatte_manifest_nested_{depth}",
               crypto_exr(metadata('{"left": ' + "[" * depth + "]" * depth + "}")),
               "render", "set_aside " + r'gives "left" an array, not an ID of 8 hexadecimal digits')
    yield ("cryptomatte_manifest_nested_at_its_top",
           crypto_exr(metadata("[" * 100000 + "]" * 100000)),
           "render", "set_aside " + r"the manifest is not a JSON object of names and IDs")
    # What a message quotes of a manifest is cut, and shows control characters and bytes that are
    # no UTF-8 escaped: one line, whatever the file holds.
    yield ("cryptomatte_id_a_long_string",
           crypto_exr(metadata('{"left": "' + "0" * 100000 + '"}')),
           "render", "set_aside " + r'gives "left" the ID "0{50,}\.\.\.", not 8')
    yield ("cryptomatte_manifest_name_with_controls",
           crypto_exr(metadata('{"le\\u001b[2Jft\\n\\tx": "0a0b0c0g"}')),
           "render", "set_aside " + r'gives "le\\x1B\[2Jft\\x0A\\x09x" the ID')
    yield ("cryptomatte_manifest_name_not_utf8",
           crypto_exr(mm.attribute(f"cryptomatte/{KEY}/name", "string", LAYER.encode()) +
                      mm.attribute(f"cryptomatte/{KEY}/manifest", "string",
                                   b'{"sc\xe8ne": "0a0b0c0g"}')),
           "render", "set_aside " + r'the manifest is not JSON .*"sc\\xE8')
    yield ("cryptomatte_manifest_not_json_at_a_long_token",
           crypto_exr(metadata('{"left": "0a0b0c0d", "right": "' + "a" * 100000 + "\x01}")),
           "render", "set_aside " + r"the manifest is not JSON \(.*control character.*\.\.\.\)")
    # A sidecar naming more objects than can be chosen: the frame numbers only the IDs in its
    # pixels, which this one does not name, so they are numbered by their hex values.
    yield ("cryptomatte_manifest_names_too_many",
           crypto_exr(metadata(manif_file="cryptomatte_too_many_names.json")), "render", "matte")
    # A list of the file's layers in a message is cut short.
    yield ("cryptomatte_layers_many_not_the_one_named",
           crypto_exr(good + declarations(3000)), "reject",
           r"--crypto-layer Absent: .* has no Cryptomatte layer of that name \(it has 3001: "
           r"Layer0, Layer1, .*\.\.\.\)", ["--crypto-layer", "Absent"])
    yield ("cryptomatte_two_names_one_id",
           crypto_exr(metadata(json.dumps({"left": "3f800000", "right": "3F800000"}))),
           "render", "warn " + r'gives "left" and "right" the one ID 3f800000')
    yield ("cryptomatte_missing_rank_layer", crypto_exr(good, rank_layers=(0, 2)),
           "reject", r"lacks its rank layer CryptoObject01")
    yield ("cryptomatte_no_rank_layer", mm.scanline_exr(mm.colour(4, 3), (0, 0, 3, 2), extra=good),
           "reject", r"lacks its rank layer CryptoObject00")
    yield ("cryptomatte_manif_file_missing", crypto_exr(metadata(manif_file="absent.json")),
           "render", "set_aside " + r"manif_file absent.json is missing")
    yield ("cryptomatte_manif_file_outside",
           crypto_exr(metadata(manif_file="../cryptomatte_manifest.json")),
           "reject", r"manif_file \.\./cryptomatte_manifest.json lies outside the file's folder")
    yield ("cryptomatte_manif_file_absolute", crypto_exr(metadata(manif_file="/etc/hostname")),
           "reject", r"manif_file /etc/hostname lies outside the file's folder")
    yield ("cryptomatte_unknown_hash",
           crypto_exr(mm.attribute(f"cryptomatte/{KEY}/hash", "string", b"md5") +
                      mm.attribute(f"cryptomatte/{KEY}/name", "string", LAYER.encode())),
           "reject", r"uses the hash md5")
    for name, value, shown, at in (("nan", math.nan, "nan", (2, 1)),
                                   ("infinite", -math.inf, "-inf", (0, 2))):
        yield (f"cryptomatte_id_{name}",
               crypto_exr(good, rank0_id=lambda x, y, v=value, p=at: v if (x, y) == p else
                          id_float("left")),
               "reject", rf"channel CryptoObject00.R holds {shown} at pixel \({at[0]}, {at[1]}\), "
               "which is no Cryptomatte ID")

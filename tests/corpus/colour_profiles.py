#!/usr/bin/env python3
"""The colour-profile pictures of the corpus (make_corpus.sh).

  colour_profiles.py profile OUT.icc
      An ICC v2 matrix profile of Adobe RGB (1998)'s colorants (adapted to
      D50, as ICC profiles store them) and gamma 2.2: a profile that moves
      every colour of an sRGB picture.
  colour_profiles.py grey-profile OUT.icc
      A grey profile of gamma 1.0, which moves every grey but black and white.
  colour_profiles.py png-cases IN.png OUT_PREFIX
      From a PNG with one iCCP: the colour chunks in the numbers, damage and
      orders the readers weigh (OUT_PREFIX-NAME.png): a second iCCP, an sRGB
      chunk before and after it, its stream cut short, and a profile of the
      length and intent of an sRGB profile libpng knows by them.
"""
import struct
import sys
import zlib


def s15f16(value):
    return struct.pack(">i", round(value * 65536))


def tag_xyz(x, y, z):
    return b"XYZ " + b"\0" * 4 + s15f16(x) + s15f16(y) + s15f16(z)


def adobe_like_profile():
    description = b"Adobe RGB (1998)-like, gamma 2.2"
    desc = b"desc" + b"\0" * 4 + struct.pack(">I", len(description) + 1) + description + b"\0"
    desc += b"\0" * 4 + b"\0" * 4 + b"\0" * 2 + b"\0" + b"\0" * 67  # no Unicode or ScriptCode text
    curve = b"curv" + b"\0" * 4 + struct.pack(">I", 1) + struct.pack(">H", 563) + b"\0\0"  # 563/256 = 2.199
    tags = [
        (b"desc", desc),
        (b"wtpt", tag_xyz(0.9642, 1.0, 0.8249)),
        (b"rXYZ", tag_xyz(0.6097, 0.3111, 0.0195)),
        (b"gXYZ", tag_xyz(0.2053, 0.6257, 0.0609)),
        (b"bXYZ", tag_xyz(0.1492, 0.0632, 0.7446)),
        (b"rTRC", curve),
        (b"gTRC", curve),
        (b"bTRC", curve),
    ]
    return profile_of(b"RGB ", tags)


def linear_grey_profile():
    description = b"Grey, gamma 1.0"
    desc = b"desc" + b"\0" * 4 + struct.pack(">I", len(description) + 1) + description + b"\0"
    desc += b"\0" * 4 + b"\0" * 4 + b"\0" * 2 + b"\0" + b"\0" * 67
    curve = b"curv" + b"\0" * 4 + struct.pack(">I", 0)  # no entries: the identity
    tags = [(b"desc", desc), (b"wtpt", tag_xyz(0.9642, 1.0, 0.8249)), (b"kTRC", curve)]
    return profile_of(b"GRAY", tags)


def profile_of(space, tags):
    table = b""
    data = b""
    offset = 128 + 4 + 12 * len(tags)
    for signature, body in tags:
        while len(body) % 4:
            body += b"\0"
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    size = offset + len(data)
    header = struct.pack(">I", size) + b"\0" * 4 + struct.pack(">I", 0x02100000) + b"mntr" + space + b"XYZ "
    header += b"\0" * 12 + b"acsp" + b"\0" * 24 + struct.pack(">I", 0)  # intent: perceptual
    header += s15f16(0.9642) + s15f16(1.0) + s15f16(0.8249)
    header += b"\0" * (128 - len(header))
    return header + struct.pack(">I", len(tags)) + table + data


def chunks(png):
    at = 8
    while at < len(png):
        (length,) = struct.unpack(">I", png[at:at + 4])
        yield png[at + 4:at + 8], png[at + 8:at + 8 + length]
        at += 12 + length


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def iccp(profile, cut=False):
    packed = zlib.compress(profile, 9)
    return chunk(b"iCCP", b"icc\0\0" + (packed[: len(packed) // 2] if cut else packed))


def with_colour_chunks(png, colour_chunks):
    """The PNG with its iCCP replaced by `colour_chunks`, right after IHDR."""
    out = png[:8]
    for kind, data in chunks(png):
        if kind == b"iCCP":
            continue
        out += chunk(kind, data)
        if kind == b"IHDR":
            out += colour_chunks
    return out


def png_cases(source, prefix):
    png = open(source, "rb").read()
    profile = next(data for kind, data in chunks(png) if kind == b"iCCP")
    profile = zlib.decompress(profile[profile.index(b"\0") + 2:])
    known = bytearray(profile + b"\0" * (3144 - len(profile)))
    known[0:4] = struct.pack(">I", 3144)
    known[64:68] = struct.pack(">I", 1)
    srgb = chunk(b"sRGB", b"\0")
    cases = {
        "second-iccp": iccp(profile) + iccp(profile),
        "srgb-then-iccp": srgb + iccp(profile),
        "iccp-then-srgb": iccp(profile) + srgb,
        "iccp-cut": iccp(profile, cut=True),
        "iccp-known-srgb-length": iccp(bytes(known)),
    }
    for name, colour_chunks in cases.items():
        with open(f"{prefix}-{name}.png", "wb") as out:
            out.write(with_colour_chunks(png, colour_chunks))


if __name__ == "__main__":
    if sys.argv[1] == "profile":
        open(sys.argv[2], "wb").write(adobe_like_profile())
    elif sys.argv[1] == "grey-profile":
        open(sys.argv[2], "wb").write(linear_grey_profile())
    else:
        png_cases(sys.argv[2], sys.argv[3])

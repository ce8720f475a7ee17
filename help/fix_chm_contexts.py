#!/usr/bin/env python3
"""Makes the context map of a chmcmd-built .chm point at topics inside it.

chmcmd (Free Pascal 3.2.2) compiles the [ALIAS]/[MAP] sections into the
#IVB file (pairs of context id and an offset into #STRINGS), but the string
it records for each topic is the topic's path on the build machine, e.g.
"/home/me/build/help/main.htm".  A help viewer asked for a context id
turns that string into a topic inside the .chm and finds nothing there.
The right string, "main.htm", is already in #STRINGS: it is the tail of the
recorded one.  So only the offsets in #IVB need to change.

#IVB sits in the compressed content section, which we cannot rewrite without
an LZX compressor.  Instead this script writes the corrected #IVB into the
uncompressed section, in the last bytes of chmcmd's own _#_README_#_ note
(which no viewer reads), shortens that note by as much and points the
directory entry of /#IVB at the new bytes.  Every directory field is
rewritten in exactly as many bytes as it had, so nothing else in the file
moves.

Usage: fix_chm_contexts.py FILE.chm BASE_DIR [CHMLS]
  BASE_DIR is the folder that held the .hhp when chmcmd ran; CHMLS the
  chmls program to use (default: chmls on the PATH).
Reads the two streams with chmls (same package as chmcmd).  Exits 0 when
the file is fixed or needs no fix, 1 with a message otherwise.
"""

import os
import struct
import subprocess
import sys
import tempfile


class ChmError(Exception):
    pass


def read_encint(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, pos


def encode_encint(value, width):
    """value as a CHM variable-length integer of exactly width bytes
    (leading 0x80 bytes pad it, as readers accumulate 7 bits per byte)."""
    groups = []
    while True:
        groups.append(value & 0x7F)
        value >>= 7
        if not value:
            break
    if len(groups) > width:
        raise ChmError("value does not fit the %d-byte field" % width)
    groups += [0] * (width - len(groups))
    groups.reverse()
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def directory_entries(data):
    """Yields (name, fields) for every PMGL entry; fields holds the
    (value, start, end) of the section, offset and length integers."""
    if data[:4] != b"ITSF":
        raise ChmError("not a CHM file")
    version = struct.unpack_from("<I", data, 4)[0]
    if version < 3:
        raise ChmError("ITSF version %d has no content-offset field" % version)
    dir_offset = struct.unpack_from("<Q", data, 0x48)[0]
    content_offset = struct.unpack_from("<Q", data, 0x58)[0]
    if data[dir_offset:dir_offset + 4] != b"ITSP":
        raise ChmError("directory header not found")
    header_len, _, chunk_size = struct.unpack_from("<III", data, dir_offset + 8)
    first_pmgl = struct.unpack_from("<i", data, dir_offset + 0x20)[0]
    chunks_start = dir_offset + header_len

    chunk = first_pmgl
    entries = []
    while chunk != -1:
        base = chunks_start + chunk * chunk_size
        if data[base:base + 4] != b"PMGL":
            raise ChmError("listing chunk %d is damaged" % chunk)
        free = struct.unpack_from("<I", data, base + 4)[0]
        next_chunk = struct.unpack_from("<i", data, base + 0x10)[0]
        pos, end = base + 0x14, base + chunk_size - free
        while pos < end:
            name_len, pos = read_encint(data, pos)
            name = data[pos:pos + name_len].decode("utf-8")
            pos += name_len
            fields = []
            for _ in range(3):
                start = pos
                value, pos = read_encint(data, pos)
                fields.append((value, start, pos))
            entries.append((name, fields))
        chunk = next_chunk
    return content_offset, entries


def extract(chm, name, folder, chmls):
    out = os.path.join(folder, name.strip("/").replace("/", "_") or "root")
    result = subprocess.run([chmls, "extract", chm, name, out],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0 or not os.path.exists(out):
        raise ChmError("chmls could not extract %s" % name)
    with open(out, "rb") as f:
        return f.read()


def corrected_ivb(ivb, strings, prefix):
    """The #IVB with each topic offset moved past prefix, or None when no
    topic string starts with it."""
    size = struct.unpack_from("<I", ivb, 0)[0]
    if size + 4 != len(ivb) or size % 8:
        raise ChmError("#IVB has an unexpected size")
    out = bytearray(ivb[:4])
    changed = False
    for at in range(4, len(ivb), 8):
        context, offset = struct.unpack_from("<II", ivb, at)
        end = strings.find(b"\0", offset)
        topic = strings[offset:end if end >= 0 else len(strings)]
        if topic.startswith(prefix):
            offset += len(prefix)
            changed = True
        out += struct.pack("<II", context, offset)
    return bytes(out) if changed else None


def fix(chm, base_dir, chmls="chmls"):
    with open(chm, "rb") as f:
        data = bytearray(f.read())
    prefix = (os.path.abspath(base_dir).rstrip("/") + "/").encode("utf-8")
    with tempfile.TemporaryDirectory() as folder:
        names = {name for name, _ in directory_entries(data)[1]}
        if "/#IVB" not in names:
            return "no context map: nothing to do"
        ivb = extract(chm, "/#IVB", folder, chmls)
        strings = extract(chm, "/#STRINGS", folder, chmls)
    new_ivb = corrected_ivb(ivb, strings, prefix)
    if new_ivb is None:
        return "context map already points inside the file"

    content_offset, entries = directory_entries(data)
    found = dict(entries)
    readme = found.get("/_#_README_#_")
    if readme is None or readme[0][0] != 0:
        raise ChmError("no uncompressed _#_README_#_ to hold the new #IVB")
    (_, _, _), (r_off, _, _), (r_len, r_len_start, r_len_end) = readme
    if r_len < len(new_ivb):
        raise ChmError("#IVB (%d bytes) does not fit the %d-byte note"
                       % (len(new_ivb), r_len))
    new_len = r_len - len(new_ivb)
    new_at = r_off + new_len
    (_, s_start, s_end), (_, o_start, o_end), (_, l_start, l_end) = found["/#IVB"]

    patches = [
        (r_len_start, encode_encint(new_len, r_len_end - r_len_start)),
        (s_start, encode_encint(0, s_end - s_start)),
        (o_start, encode_encint(new_at, o_end - o_start)),
        (l_start, encode_encint(len(new_ivb), l_end - l_start)),
        (content_offset + new_at, new_ivb),
    ]
    for at, blob in patches:
        data[at:at + len(blob)] = blob
    with open(chm, "r+b") as f:
        f.write(data)
    return "context map fixed: %d topic(s)" % ((len(new_ivb) - 4) // 8)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__[__doc__.index("Usage:"):], file=sys.stderr, end="")
        return 1
    try:
        print("%s: %s" % (os.path.basename(argv[0]), fix(*argv)))
    except (ChmError, OSError, IndexError, struct.error) as e:
        print("%s: cannot fix the context map: %s" % (argv[0], e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

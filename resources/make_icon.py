#!/usr/bin/env python3
"""Draws the Zelvane Photo Importer application icon and writes Zelvane_Photo.ico.

The artwork is a small LCD module: a dark bezel with a power LED on its chin,
and on the screen a sun over two green hills under a blue sky.  It is drawn
here in code, from shapes laid out by hand for each of the three sizes, so
the 16-pixel image stays legible instead of being a blurred shrink of the
48-pixel one.

The icon file holds nine images, 48, 32 and 16 pixels square, each at
4, 8 and 24 bits per pixel, in the classic BMP-in-ICO form the resource
compiler copies into the program (icon group 128):

  * 4 bpp: flat colours, no smoothing, indices into the standard 16-colour
    Windows palette (the one every display since VGA can show);
  * 8 bpp: the smoothed 24-bit drawing, mapped onto a 256-entry palette made
    of its own most frequent colours;
  * 24 bpp: the smoothed drawing itself.

Each image is a BITMAPINFOHEADER whose height is twice the image height,
the colour table (4 and 8 bpp only), the XOR bitmap and the 1-bit AND mask
(1 = transparent), rows bottom-up and padded to 4 bytes.

Rebuild (Python 3, standard library only) after changing the artwork, and
commit the result with the script; the build itself needs no Python:

    python3 resources/make_icon.py            # writes resources/Zelvane_Photo.ico
    python3 resources/make_icon.py -o x.ico   # elsewhere
    icotool -l resources/Zelvane_Photo.ico    # lists the nine images

The output is deterministic: the same script always writes the same bytes.
"""

import argparse
import os
import struct
import sys

# The standard 16-colour Windows palette, in its usual index order.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# Each part of the picture: its colour in the smooth drawing (a pair gives a
# vertical gradient, first colour at the top) and its index in VGA16.
PARTS = {
    "bezel":     (((92, 98, 108), (38, 41, 47)), 8),
    "rim":       (((20, 22, 26),), 0),
    "sky":       (((38, 104, 214), (150, 206, 250)), 12),
    "sun":       (((255, 222, 60), (255, 176, 30)), 11),
    "far_hill":  (((120, 196, 72), (74, 150, 48)), 10),
    "near_hill": (((38, 128, 52), (22, 88, 36)), 2),
    "led":       (((255, 70, 50),), 9),
}

# Hand-made layouts, in pixels of each image.  "outer" is the bezel's box and
# "screen" the LCD area inside it, both (left, top, right, bottom) with right
# and bottom exclusive; "radius" rounds the bezel's corners.
LAYOUTS = {
    48: dict(outer=(1, 4, 47, 44), radius=4.5, screen=(5, 8, 43, 35),
             led=(40.5, 39.5, 1.6)),
    32: dict(outer=(1, 3, 31, 29), radius=3.0, screen=(4, 6, 28, 23),
             led=(27.0, 26.0, 0.75)),
    # At 16 pixels the sun is centred on a pixel corner, so that it comes out
    # as a round 4 x 4 disc instead of a lopsided blob.
    16: dict(outer=(0, 1, 16, 15), radius=2.0, screen=(2, 3, 14, 11),
             led=None, sun=(8 / 12, 3 / 8, 1.9 / 8)),
}

SIZES = (48, 32, 16)
DEPTHS = (4, 8, 24)


def in_rounded_box(x, y, box, radius):
    left, top, right, bottom = box
    if not (left <= x < right and top <= y < bottom):
        return False
    # Distance into the corner square, if the point lies in one.
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def part_at(x, y, layout):
    """Which part covers the point (x, y) and how far down that part's
    gradient the point lies (0..1); None outside the icon."""
    outer = layout["outer"]
    if not in_rounded_box(x, y, outer, layout["radius"]):
        return None
    left, top, right, bottom = layout["screen"]
    # A one-pixel dark rim round the screen sets it into the bezel.
    if left - 1 <= x < right + 1 and top - 1 <= y < bottom + 1:
        if not (left <= x < right and top <= y < bottom):
            return ("rim", 0.0)
        w, h = right - left, bottom - top
        u, v = (x - left) / w, (y - top) / h
        # Screen coordinates: u across, v down, both 0..1; distances in
        # units of the screen height so round shapes stay round.
        aspect = w / h
        sun_u, sun_v, sun_r = layout.get("sun", (0.70, 0.32, 0.22))
        if ((u - sun_u) * aspect) ** 2 + (v - sun_v) ** 2 <= sun_r ** 2:
            return ("sun", (v - (sun_v - sun_r)) / (2 * sun_r))
        if ((u - 0.92) / 0.58) ** 2 + ((v - 1.16) / 0.46) ** 2 <= 1.0:
            return ("near_hill", max(0.0, (v - 0.70) / 0.30))
        if ((u - 0.24) / 0.70) ** 2 + ((v - 1.02) / 0.47) ** 2 <= 1.0:
            return ("far_hill", max(0.0, (v - 0.55) / 0.45))
        return ("sky", v)
    led = layout["led"]
    if led and (x - led[0]) ** 2 + (y - led[1]) ** 2 <= led[2] ** 2:
        return ("led", 0.0)
    return ("bezel", (y - outer[1]) / (outer[3] - outer[1]))


def smooth_colour(part, t):
    colours = PARTS[part][0]
    if len(colours) == 1:
        return colours[0]
    a, b = colours
    t = min(max(t, 0.0), 1.0)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def draw_smooth(size, samples=4):
    """24-bit drawing, each pixel averaged over samples x samples points.
    Returns rows of (r, g, b) or None for transparent pixels."""
    layout = LAYOUTS[size]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    hit = part_at(x, y, layout)
                    if hit is None:
                        continue
                    c = smooth_colour(*hit)
                    covered += 1
                    for i in range(3):
                        total[i] += c[i]
            # The mask is one bit: a pixel at least half covered is opaque
            # and takes the colour of its covered part.
            if covered * 2 < samples * samples:
                row.append(None)
            else:
                row.append(tuple(int(round(v / covered)) for v in total))
        rows.append(row)
    return rows


def draw_flat(size):
    """16-colour drawing: the part under each pixel's centre, as a VGA16
    index, or None for transparent pixels."""
    layout = LAYOUTS[size]
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hit = part_at(px + 0.5, py + 0.5, layout)
            row.append(None if hit is None else PARTS[hit[0]][1])
        rows.append(row)
    return rows


def nearest(palette, colour):
    best, best_d = 0, None
    for i, p in enumerate(palette):
        d = sum((p[k] - colour[k]) ** 2 for k in range(3))
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def to_palette_256(rows):
    """Maps a 24-bit drawing onto 256 colours: its most frequent colours
    (ties broken by value, so the result is stable), the rest to the nearest."""
    counts = {}
    for row in rows:
        for c in row:
            if c is not None:
                counts[c] = counts.get(c, 0) + 1
    # Index 0 stays black: transparent pixels use it.
    ranked = sorted(counts, key=lambda c: (-counts[c], c))
    palette = [(0, 0, 0)] + [c for c in ranked if c != (0, 0, 0)][:255]
    lookup = {c: i for i, c in enumerate(palette)}
    indexed = []
    for row in rows:
        out = []
        for c in row:
            if c is None:
                out.append(None)
            elif c in lookup:
                out.append(lookup[c])
            else:
                lookup[c] = nearest(palette, c)
                out.append(lookup[c])
        indexed.append(out)
    palette += [(0, 0, 0)] * (256 - len(palette))
    return palette, indexed


def row_stride(width, bpp):
    return ((width * bpp + 31) // 32) * 4


def pack_xor(rows, bpp):
    """XOR bitmap, bottom row first.  Transparent pixels are black (index 0
    or 0,0,0) so the AND mask alone decides what shows through."""
    size = len(rows)
    out = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bpp == 24:
            for c in row:
                r, g, b = c if c is not None else (0, 0, 0)
                line += bytes((b, g, r))
        elif bpp == 8:
            line += bytes(0 if i is None else i for i in row)
        elif bpp == 4:
            idx = [0 if i is None else i for i in row]
            for k in range(0, size, 2):
                hi = idx[k]
                lo = idx[k + 1] if k + 1 < size else 0
                line.append((hi << 4) | lo)
        line += bytes(row_stride(size, bpp) - len(line))
        out += line
    return bytes(out)


def pack_and(rows):
    """1-bit AND mask, bottom row first: bit set = transparent."""
    size = len(rows)
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(row_stride(size, 1))
        for x, v in enumerate(row):
            if v is None:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def icon_image(size, bpp, rows, palette):
    xor = pack_xor(rows, bpp)
    mask = pack_and(rows)
    colours = len(palette) if palette else 0
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0,
                         len(xor) + len(mask), 0, 0, colours, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in (palette or []))
    return header + table + xor + mask


def build_icon():
    images = []
    for size in SIZES:
        flat = draw_flat(size)
        smooth = draw_smooth(size)
        palette256, indexed = to_palette_256(smooth)
        for bpp in DEPTHS:
            if bpp == 4:
                data = icon_image(size, 4, flat, VGA16)
            elif bpp == 8:
                data = icon_image(size, 8, indexed, palette256)
            else:
                data = icon_image(size, 24, smooth, None)
            images.append((size, bpp, data))

    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        # Width and height bytes: 0 would mean 256.  The colour count is 16
        # for 4 bpp and 0 for 8 bpp and above.
        colour_count = 16 if bpp == 4 else 0
        out += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bpp,
                           len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return bytes(out)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--output",
                        default=os.path.join(here, "Zelvane_Photo.ico"),
                        help="icon file to write (default: %(default)s)")
    args = parser.parse_args(argv)
    data = build_icon()
    with open(args.output, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (args.output, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

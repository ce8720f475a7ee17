"""Makes a picture of twice the width and height from a binary PPM (P6, 8-bit):
the picture, its mirror image beside it, and both upside down below, so the
edges meet without a seam. Usage: mirror_tiles.py IN.ppm OUT.ppm"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit("mirror_tiles: only 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[at + 1:]


def mirrored(row):
    pixels = [row[i:i + 3] for i in range(0, len(row), 3)]
    pixels.reverse()
    return b"".join(pixels)


def main():
    width, height, pixels = read_ppm(sys.argv[1])
    stride = width * 3
    rows = [pixels[y * stride:(y + 1) * stride] for y in range(height)]
    doubled = [row + mirrored(row) for row in rows]
    with open(sys.argv[2], "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (2 * width, 2 * height))
        for row in doubled:
            out.write(row)
        for row in reversed(doubled):
            out.write(row)


if __name__ == "__main__":
    main()

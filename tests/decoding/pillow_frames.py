"""Every frame of a GIF as Pillow composes it, as raw 8-bit RGB rows.

Usage: pillow_frames.py IN.gif OUT.rgb
Writes the frames back to back to OUT.rgb and prints "WIDTH HEIGHT FRAMES";
fails when a frame's size is not the first frame's (Pillow grows its canvas
for a frame reaching past the screen).
"""
import sys

from PIL import Image


def main():
    source, target = sys.argv[1], sys.argv[2]
    with Image.open(source) as image, open(target, "wb") as out:
        size = image.size
        for index in range(image.n_frames):
            image.seek(index)
            frame = image.convert("RGB")
            if frame.size != size:
                sys.exit("frame %d is %s, not %s" % (index, frame.size, size))
            out.write(frame.tobytes())
        print(size[0], size[1], image.n_frames)


if __name__ == "__main__":
    main()

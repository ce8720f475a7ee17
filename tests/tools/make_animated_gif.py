"""Writes a small animated GIF with Pillow for the command-line tests.

Usage: make_animated_gif.py OUT.gif
Six 157 x 91 frames of moving squares over a pattern, with delays of
40-90 ms and disposals none, keep, to background and to previous; Pillow
stores each frame after the first as the rectangle that changed, at its
offset, with a transparent index.
"""
import sys

from PIL import Image, ImageDraw


def frame(index):
    image = Image.new("RGB", (157, 91), (20, 40, 60))
    draw = ImageDraw.Draw(image)
    for x in range(0, 157, 13):
        draw.line([(x, 0), (x, 90)], fill=(200, 180, 0))
    draw.rectangle([10 + index * 20, 15, 40 + index * 20, 45], fill=(230, 30, 30))
    draw.ellipse([100 - index * 9, 50, 130 - index * 9, 80], fill=(30, 200, 90))
    return image.convert("P", palette=Image.ADAPTIVE, colors=32)


def main():
    frames = [frame(i) for i in range(6)]
    frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=[40, 50, 60, 70, 80, 90],
                   disposal=[0, 1, 2, 3, 1, 2], transparency=0, loop=0)


if __name__ == "__main__":
    main()

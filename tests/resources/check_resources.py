#!/usr/bin/env python3
"""Checks the resources built into Zelvane_Photo.exe and the help file.

  check_resources.py icon     EXE ICO     icon group 128 holds the nine images of ICO
  check_resources.py version  EXE         version block says 1.0.0.1
  check_resources.py manifest EXE         manifest 1 asks for common controls 6, x86
  check_resources.py chm      CHM HHP     pages, contents, index and context map
  check_resources.py icon-script SCRIPT ICO   the committed icon is what the script draws

Resources are read with wrestool/icotool (icoutils), the help file with chmls
(fp-utils) and extract_chmLib (libchm-bin), so the checks go through tools
that know nothing of how we built the files.  Each check prints what it
found and exits 1 on the first mismatch.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import chm_project  # noqa: E402


class Failure(Exception):
    pass


def run(args, binary=False):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                              result.stderr.decode(errors="replace").strip()))
    return result.stdout if binary else result.stdout.decode("utf-8", errors="replace")


def expect(condition, message):
    if not condition:
        raise Failure(message)


# --- icon ---------------------------------------------------------------

EXPECTED_IMAGES = sorted((size, bpp) for size in (48, 32, 16) for bpp in (4, 8, 24))


def ico_images(data):
    """(width, height, bpp, image bytes) for each image of an .ico file;
    the depth is read from the image's own BITMAPINFOHEADER."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    expect(reserved == 0 and kind == 1, "not an icon file")
    images = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        blob = data[offset:offset + size]
        expect(len(blob) == size, "image %d runs past the end of the file" % (i + 1))
        header_size, bw, bh, _, bpp = struct.unpack_from("<IiiHH", blob, 0)
        expect(header_size == 40, "image %d is not a BMP image" % (i + 1))
        expect((bw, bh) == (w or 256, 2 * (h or 256)),
               "image %d: bitmap %dx%d does not match its entry %dx%d" % (i + 1, bw, bh, w, h))
        images.append((w or 256, h or 256, bpp, blob))
    return images


def icotool_list(path):
    found = []
    for line in run(["icotool", "-l", path]).splitlines():
        fields = dict(re.findall(r"--([a-z-]+)=(\d+)", line))
        found.append((int(fields["width"]), int(fields["height"]), int(fields["bit-depth"])))
    return found


def check_icon(exe, ico):
    with tempfile.TemporaryDirectory() as folder:
        group = os.path.join(folder, "group128.ico")
        with open(group, "wb") as f:
            f.write(run(["wrestool", "-x", "--type=14", "--name=128", exe], binary=True))
        listed = icotool_list(group)
        print("icon group 128:", ", ".join("%dx%d@%d" % entry for entry in listed))
        expect(all(w == h for w, h, _ in listed), "an icon image is not square")
        expect(sorted((w, bpp) for w, _, bpp in listed) == EXPECTED_IMAGES,
               "icon group 128 should hold 48, 32 and 16 px at 4, 8 and 24 bpp")
        # icotool must be able to decode every image, not just list it.
        run(["icotool", "-x", "-o", folder, group])
        pngs = [n for n in os.listdir(folder) if n.endswith(".png")]
        expect(len(pngs) == 9, "icotool decoded %d of the 9 images" % len(pngs))
        with open(group, "rb") as f:
            built = ico_images(f.read())
    with open(ico, "rb") as f:
        source = ico_images(f.read())
    # The program must carry the committed artwork, image for image.
    expect(sorted(built) == sorted(source),
           "the icon in the program differs from %s" % os.path.basename(ico))


def check_icon_script(script, ico):
    with tempfile.TemporaryDirectory() as folder:
        fresh = os.path.join(folder, "fresh.ico")
        run([sys.executable, script, "-o", fresh])
        with open(fresh, "rb") as f, open(ico, "rb") as g:
            expect(f.read() == g.read(),
                   "%s is not what %s draws: run the script and commit its output"
                   % (os.path.basename(ico), os.path.basename(script)))
    print("committed icon matches the script's output")


# --- version ------------------------------------------------------------

def version_tree(data, offset=0):
    """One node of a VS_VERSIONINFO tree: (key, value, children).  A text
    value (wType 1) is a str, a binary one bytes."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if value_type == 1:
        raw = data[pos:min(pos + 2 * value_length, end)]
        text = raw.decode("utf-16-le", errors="replace")
        value = text.split("\0", 1)[0]
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    pos = (pos + 3) & ~3
    children = []
    while pos + 6 <= end:
        child = version_tree(data, pos)
        children.append(child[:3])
        next_pos = (pos + struct.unpack_from("<H", data, pos)[0] + 3) & ~3
        if next_pos <= pos:
            break
        pos = next_pos
    return key, value, children


def walk(node, path=()):
    key, value, children = node
    yield path + (key,), value
    for child in children:
        yield from walk(child, path + (key,))


def dotted(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def check_version(exe):
    data = run(["wrestool", "-x", "--raw", "--type=16", "--name=1", exe], binary=True)
    root = version_tree(data)
    expect(root[0] == "VS_VERSION_INFO", "version resource 1 is not a VS_VERSION_INFO")
    fixed = root[1]
    expect(len(fixed) == 52, "VS_FIXEDFILEINFO missing")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
    expect(signature == 0xFEEF04BD, "VS_FIXEDFILEINFO signature wrong")
    print("FILEVERSION %s, PRODUCTVERSION %s" % (dotted(file_ms, file_ls), dotted(product_ms, product_ls)))
    expect(dotted(file_ms, file_ls) == "1.0.0.1", "file version should be 1.0.0.1")
    expect(dotted(product_ms, product_ls) == "1.0.0.1", "product version should be 1.0.0.1")

    strings = {path[-1]: value for path, value in walk(root)
               if len(path) == 4 and path[1] == "StringFileInfo"}
    print("strings:", ", ".join("%s=%r" % item for item in sorted(strings.items())))
    for key in ("FileVersion", "ProductVersion"):
        expect(key in strings, "the version block has no %s string" % key)
        # "1.0.0.1" and the resource editors' "1, 0, 0, 1" say the same.
        normal = strings[key].replace(", ", ".").replace(",", ".").strip()
        expect(normal == "1.0.0.1", "%s string is %r, not 1.0.0.1" % (key, strings[key]))


# --- manifest -----------------------------------------------------------

ASM = "{urn:schemas-microsoft-com:asm.v1}"


def check_manifest(exe):
    listing = run(["wrestool", "-l", "--type=24", exe])
    names = re.findall(r"--name=(\S+)", listing)
    expect(names == ["1"], "expected one manifest, named 1; found %s" % (names or "none"))
    text = run(["wrestool", "-x", "--raw", "--type=24", "--name=1", exe], binary=True)
    root = ET.fromstring(text)
    expect(root.tag == ASM + "assembly", "manifest root is %s" % root.tag)
    ours = root.find(ASM + "assemblyIdentity")
    expect(ours is not None, "manifest names no assembly of its own")
    print("assembly %s %s %s" % (ours.get("name"), ours.get("version"), ours.get("processorArchitecture")))
    expect(ours.get("processorArchitecture") == "x86", "our assembly should be x86")
    wanted = {
        "type": "win32",
        "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0",
        "processorArchitecture": "x86",
        "publicKeyToken": "6595b64144ccf1df",
        "language": "*",
    }
    deps = [d.attrib for d in root.iter(ASM + "assemblyIdentity")
            if d.get("name") == wanted["name"]]
    expect(len(deps) == 1, "manifest has %d dependencies on the common controls" % len(deps))
    for key, value in wanted.items():
        expect(deps[0].get(key, "").lower() == value.lower(),
               "common-controls dependency: %s is %r, want %r" % (key, deps[0].get(key), value))
    print("depends on %s %s %s" % (wanted["name"], deps[0]["version"], deps[0]["processorArchitecture"]))


# --- help file ----------------------------------------------------------

MAIN_DIALOG_CONTEXT = 0x20066   # 0x20000 + dialog template 102


def extract(chm, name, folder):
    out = os.path.join(folder, name.strip("/").replace("/", "_"))
    run(["chmls", "extract", chm, name, out])
    with open(out, "rb") as f:
        return f.read()


def check_chm(chm, hhp):
    listing = run(["chmls", "list", chm])
    inside = {line.split(None, 3)[3].lower() for line in listing.splitlines()
              if re.match(r"\s*\d+\s+\d+\s+\d+\s+/", line)}
    pages = chm_project.hhp_files(hhp)
    missing = [p for p in pages if "/" + p.lower() not in inside]
    expect(not missing, "pages missing from the help file: %s" % ", ".join(missing))
    print("help file holds %d pages: %s" % (len(pages), ", ".join(pages)))

    with tempfile.TemporaryDirectory() as folder:
        # libchm's extractor must read the whole file as well.
        run(["extract_chmLib", chm, os.path.join(folder, "all")])
        ivb = extract(chm, "/#IVB", folder)
        strings = extract(chm, "/#STRINGS", folder)
        contents = extract(chm, "/Zelvane_Photo.hhc", folder).decode("latin-1")
        index = extract(chm, "/Zelvane_Photo.hhk", folder).decode("latin-1")
        topics = {}
        for name in sorted(inside):
            if name.endswith(".htm"):
                topics[name.lstrip("/")] = extract(chm, name, folder).decode("utf-8")

    size = struct.unpack_from("<I", ivb, 0)[0]
    expect(size + 4 == len(ivb), "#IVB length field is wrong")
    contexts = chm_project.context_map(ivb, strings)
    print("context map:", ", ".join("0x%X -> %s" % item for item in sorted(contexts.items())))
    expect(MAIN_DIALOG_CONTEXT in contexts, "context 0x20066 is not mapped")
    target = contexts[MAIN_DIALOG_CONTEXT].lstrip("/").lower()
    # A viewer looks the topic up inside the file, so it must name one there.
    expect(target == "main.htm", "context 0x20066 maps to %r, not main.htm" % target)

    main = topics["main.htm"]
    expect("Zelvane Photo Importer" in main, "the main page does not name the program")
    expect(".zlv" in main, "the main page does not mention the .zlv format")
    expect("02 82 61" in topics["zlv_format.htm"] and "18,918" in topics["zlv_format.htm"],
           "the format page lacks the worked 130 x 97 example")

    # Every link of the contents, the index and the pages leads somewhere.
    links = [("contents", l) for l in re.findall(r'name="Local" value="([^"]+)"', contents)]
    links += [("index", l) for l in re.findall(r'name="Local" value="([^"]+)"', index)]
    for page, text in topics.items():
        links += [(page, l) for l in re.findall(r'(?:href|src)="([^"#:]+)', text)]
    expect(len(links) > len(topics), "found almost no links: the pattern is broken")
    broken = sorted({"%s -> %s" % (where, l) for where, l in links if "/" + l.lower() not in inside})
    expect(not broken, "broken links: %s" % "; ".join(broken))
    print("%d links, all resolve" % len(links))


def main(argv):
    checks = {
        "icon": (check_icon, 2),
        "icon-script": (check_icon_script, 2),
        "version": (check_version, 1),
        "manifest": (check_manifest, 1),
        "chm": (check_chm, 2),
    }
    if not argv or argv[0] not in checks or len(argv) - 1 != checks[argv[0]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        checks[argv[0]][0](*argv[1:])
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

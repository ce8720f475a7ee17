#!/usr/bin/env python3
"""Checks the built help: the pages inside Zelvane_Photo.chm and their copy
in dist/help/.

Usage: check_help.py CHM HTML_DIR HHP HELP_CONTEXT_H CHMLS EXTRACT_CHMLIB

The pages are read out of the compiled file (listed with chmls, unpacked with
libchm's extract_chmLib), never from the sources, so a page the compiler left
out or a context map it got wrong shows here. Checked:
  - the project's [FILES] names exactly the pages in the file (chmcmd also
    takes in pages it only finds linked, so a page left out there is in the
    file only while some other page links it);
  - every page of the contents and the index is in the file, with a title
    and a body that holds text;
  - every link and style sheet between pages names a file inside, with the
    exact case (dist/help/ is read from a case-sensitive disk), and every
    #anchor names an id there;
  - every context id of help_context.h is in the compiled map and leads to a
    page inside;
  - dist/help/ holds the same pages as the file, byte for byte, and main.htm
    links every page, since it is the entry a browser opens.
Exits 0 when all hold, 1 listing every fault otherwise.
"""

import html.parser
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import chm_project  # noqa: E402


class PageReader(html.parser.HTMLParser):
    """A page's title, body text, links and anchor names."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title, self.text, self.links, self.anchors = "", "", [], set()
        self._in = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("href", "src"):
            if attrs.get(name):
                self.links.append(attrs[name])
        for name in ("id", "name"):
            if attrs.get(name):
                self.anchors.add(attrs[name])
        if tag in ("title", "body"):
            self._in.append(tag)

    def handle_endtag(self, tag):
        if self._in and self._in[-1] == tag:
            self._in.pop()

    def handle_data(self, data):
        if "title" in self._in:
            self.title += data
        elif "body" in self._in:
            self.text += data


def read_page(data):
    reader = PageReader()
    reader.feed(data.decode("utf-8"))
    reader.close()
    return reader


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise SystemExit("%s failed:\n%s" % (" ".join(command), result.stdout.decode(errors="replace")))
    return result.stdout.decode("utf-8", errors="replace")


def chm_names(chm, chmls):
    """The file's own entries (no /#... or /$... system streams), as stored."""
    names = set()
    for line in run([chmls, "list", chm]).splitlines():
        match = re.match(r"\s*\d+\s+\d+\s+\d+\s+/(\S.*)$", line)
        if match and not match.group(1).startswith(("#", "$")):
            names.add(match.group(1))
    return names


def unpack(chm, extract_chmlib, folder):
    """Every entry of the file, by its name inside, as bytes."""
    run([extract_chmlib, chm, folder])
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return files


def sitemap_pages(text):
    return re.findall(r'<param\s+name="Local"\s+value="([^"]+)"', text, re.IGNORECASE)


def context_ids(header):
    with open(header, encoding="utf-8") as f:
        return {name: int(value, 0) for name, value in
                re.findall(r"^\s*#define\s+(\w+)\s+(0x[0-9A-Fa-f]+|\d+)", f.read(), re.MULTILINE)}


def context_map(files):
    """Context id -> topic name, from the compiled #IVB and #STRINGS."""
    ivb, strings = files.get("#IVB"), files.get("#STRINGS")
    if ivb is None or strings is None:
        return {}
    return chm_project.context_map(ivb, strings)


def project_files(hhp):
    return set(chm_project.hhp_files(hhp))


# What the help holds besides the compiler's own streams: pages, style and pictures.
HELP_FILE_ENDINGS = (".htm", ".css", ".png")


def check_project(files, hhp, faults):
    named = project_files(hhp)
    inside = {n for n in files if n.endswith(HELP_FILE_ENDINGS)}
    for name in sorted(inside - named):
        faults.append("%s is in the help file but not in the [FILES] of %s" % (name, hhp))
    for name in sorted(named - inside):
        faults.append("%s is in the [FILES] of %s but not in the help file" % (name, hhp))


def check_pages(files, pages, faults):
    """Contents and index entries, and links between pages."""
    contents = files.get("Zelvane_Photo.hhc", b"").decode("latin-1")
    index = files.get("Zelvane_Photo.hhk", b"").decode("latin-1")
    listed = sitemap_pages(contents)
    if not listed:
        faults.append("the contents list no page")
    if not sitemap_pages(index):
        faults.append("the index lists no page")
    for where, page in [("contents", p) for p in listed] + [("index", p) for p in sitemap_pages(index)]:
        if page not in pages:
            faults.append("%s names %s, which is not in the help file" % (where, page))

    for name, page in sorted(pages.items()):
        if not page.title.strip():
            faults.append("%s has no title" % name)
        if len(page.text.split()) < 10:
            faults.append("%s has (almost) no text" % name)
        for link in page.links:
            if re.match(r"[a-z]+:", link, re.IGNORECASE):
                faults.append("%s links outside the help: %s" % (name, link))
                continue
            target, _, anchor = link.partition("#")
            target = target or name
            if target not in files:
                faults.append("%s links %s, which is not in the help file" % (name, link))
            elif anchor and (target not in pages or anchor not in pages[target].anchors):
                faults.append("%s links %s, whose anchor is not there" % (name, link))
    return listed


def check_contexts(files, pages, header, faults):
    mapped = context_map(files)
    for name, context in sorted(context_ids(header).items()):
        topic = mapped.get(context)
        if topic is None:
            faults.append("context %s (0x%X) is not in the help file's map" % (name, context))
        elif topic.lstrip("/") not in pages:
            faults.append("context %s (0x%X) leads to %r, not to a page in the file" % (name, context, topic))


def check_html_copy(files, pages, html_dir, faults):
    copy = set(os.listdir(html_dir)) if os.path.isdir(html_dir) else set()
    inside = {n for n in files if n.endswith(HELP_FILE_ENDINGS)}
    for name in sorted(inside - copy):
        faults.append("%s is in the help file but not in %s" % (name, html_dir))
    for name in sorted(copy - inside):
        faults.append("%s is in %s but not in the help file" % (name, html_dir))
    for name in sorted(inside & copy):
        with open(os.path.join(html_dir, name), "rb") as f:
            if f.read() != files[name]:
                faults.append("%s differs between %s and the help file" % (name, html_dir))
    if "main.htm" in pages:
        linked = {link.partition("#")[0] for link in pages["main.htm"].links}
        for name in sorted(set(pages) - linked - {"main.htm"}):
            faults.append("main.htm, the entry of %s, does not link %s" % (html_dir, name))


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    chm, html_dir, hhp, header, chmls, extract_chmlib = argv
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        files = unpack(chm, extract_chmlib, folder)
    listed = chm_names(chm, chmls)
    own = {n for n in files if not n.startswith(("#", "$"))}
    if own != listed:
        faults.append("chmls and extract_chmLib disagree on the entries: %s"
                      % ", ".join(sorted(own ^ listed)))
    pages = {name: read_page(data) for name, data in files.items() if name.endswith(".htm")}

    check_project(files, hhp, faults)
    contents = check_pages(files, pages, faults)
    check_contexts(files, pages, header, faults)
    check_html_copy(files, pages, html_dir, faults)

    if faults:
        print("FAIL:\n  " + "\n  ".join(faults), file=sys.stderr)
        return 1
    print("help file: %d pages (%s), contents in order: %s; dist/help matches"
          % (len(pages), ", ".join(sorted(pages)), ", ".join(contents)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

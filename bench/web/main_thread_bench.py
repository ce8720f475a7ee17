#!/usr/bin/python3
"""The module called from a page's main thread in headless Chromium: the
longest the main thread was held during one convert() of a 24 MP JPEG and
a 96 MP progressive JPEG (module_bench.mjs makes them), for one build or two
side by side (e.g. the build before a change). Prints figures, never fails.

Usage: main_thread_bench.py DIST_WEB [OTHER_DIST_WEB]
  ZELVANE_BENCH_DIR: the pictures' folder (default /tmp/zelvane-module-bench)
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_bench import in_chromium_page  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
pictures = ["photo24.jpg", "photo96p.jpg"]


def main():
    dists = [os.path.abspath(d) for d in sys.argv[1:3]]
    folder = os.environ.get("ZELVANE_BENCH_DIR", "/tmp/zelvane-module-bench")
    print("the longest hold of the page's main thread during one convert(), after a warm-up")
    for i, dist in enumerate(dists):
        label = f"[{'AB'[i]}] " if len(dists) > 1 else ""
        print(f"{label}{dist}")
        with tempfile.TemporaryDirectory() as site:
            shutil.copytree(dist, site, dirs_exist_ok=True)
            shutil.copy(os.path.join(here, "main_thread.html"), site)
            for name in pictures:
                os.symlink(os.path.join(folder, name), os.path.join(site, name))
            try:
                got = in_chromium_page(site, f"main_thread.html?pictures={','.join(pictures)}")
            except Exception as error:  # a figure missing is reported, not raised
                print(f"  failed: {error}")
                continue
        for name in pictures:
            r = got[name]
            print(f"  {name}: {r['longestGapMs']:.1f} ms longest gap, longest task {r['longestTaskMs']:.0f} ms, "
                  f"convert() {r['convertMs']:.0f} ms")


if __name__ == "__main__":
    main()

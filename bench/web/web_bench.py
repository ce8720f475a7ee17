#!/usr/bin/python3
"""The browser module against native zlvconvert, one run, medians.

A 24 MP (6000 x 4000) JPEG at quality 90, converted by the module in a
worker in headless Chromium, against the native zlvconvert process and
"djpeg -scale 1/8" of the same file, and against the browser's own way
(createImageBitmap with a resize, then the canvas's pixels); the same for
PNG, Adam7 PNG, GIF, BMP and TIFF (LZW); the module's wasm memory held after
the JPEG (a fresh worker); the page's transfer size. Prints figures and
never fails.

Usage: web_bench.py DIST_WEB ZLVCONVERT [RUNS]
  ZELVANE_BENCH_DIR: where the pictures are made once (default /tmp/zelvane-web-bench)
"""
import functools
import gzip
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".mjs": "text/javascript",
                      ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


def make_pictures(folder):
    """A noisy photo-like 6000 x 4000 picture in every format, made once."""
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, "photo.ppm")
    wanted = ["photo.jpg", "photo.png", "photo-adam7.png", "photo.gif", "photo.bmp", "photo.tif"]
    if all(os.path.exists(os.path.join(folder, name)) for name in wanted):
        return wanted
    seed = os.path.join(here, "..", "..", "build", "deps", "wasm32-src", "libjpeg-turbo", "tree", "testimages",
                        "testorig.jpg")
    source = seed if os.path.exists(seed) else "rose:"
    run = lambda *args: subprocess.run(args, check=True, cwd=folder, stdout=subprocess.DEVNULL)
    run("convert", source, "-resize", "6000x4000!", "-attenuate", "0.4", "+noise", "Gaussian", "-depth", "8", base)
    run("cjpeg", "-quality", "90", "-outfile", "photo.jpg", base)
    run("convert", base, "-define", "png:exclude-chunks=all", "PNG24:photo.png")
    run("convert", base, "-define", "png:exclude-chunks=all", "-interlace", "PNG", "PNG24:photo-adam7.png")
    run("convert", base, "-colors", "256", "photo.gif")
    run("convert", base, "BMP3:photo.bmp")
    run("convert", base, "-compress", "lzw", "photo.tif")
    os.remove(base)
    return wanted


def process_median(command, runs):
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def in_chromium(folder, pictures, runs, memory):
    query = f"pictures={','.join(pictures)}&runs={runs}" + ("&memory" if memory else "")
    return in_chromium_page(folder, f"bench.html?{query}")


def in_chromium_page(folder, page):
    """PAGE of FOLDER served on 127.0.0.1 in headless Chromium: its window.benchResult."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/{page}")
        return WebDriverWait(driver, 1200, poll_frequency=0.5).until(
            lambda d: d.execute_script("return window.benchResult || null"))
    finally:
        driver.quit()
        server.shutdown()


def transfer_size(dist):
    page = ["index.html", "style.css", "app.js", "panel-options.js", "worker.mjs", "zelvane.mjs",
            "zelvane-core.mjs", "zelvane-core.wasm", "fflate.js"]
    raw = zipped = 0
    for name in page:
        path = os.path.join(dist, name)
        if os.path.exists(path):
            data = open(path, "rb").read()
            raw += len(data)
            zipped += len(gzip.compress(data, 9))
    return raw, zipped


def main():
    dist, zlvconvert = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    work = os.environ.get("ZELVANE_BENCH_DIR", "/tmp/zelvane-web-bench")
    pictures = make_pictures(os.path.join(work, "pictures"))
    site = os.path.join(work, "site")
    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(dist, site)
    for name in ("bench.html", "bench_worker.mjs"):
        shutil.copy(os.path.join(here, name), site)
    for name in pictures:
        os.link(os.path.join(work, "pictures", name), os.path.join(site, name))

    native = {name: process_median([zlvconvert, "-q", "-o", os.path.join(work, "out.zlv"),
                                    os.path.join(site, name)], runs) for name in pictures}
    djpeg = process_median(["djpeg", "-scale", "1/8", "-outfile", os.devnull, os.path.join(site, "photo.jpg")], runs)
    browser = in_chromium(site, pictures, runs, memory=False)
    memory = in_chromium(site, ["photo.jpg"], runs, memory=True)["photo.jpg"]

    print(f"One run, medians of {runs}, 6000 x 4000 pictures; the module in a worker in headless Chromium.")
    print(f"{'input':<16}{'module':>10}{'zlvconvert':>12}{'ratio':>8}{'browser way':>13}{'module/browser':>16}")
    for name in pictures:
        b = browser[name]
        way = f"{b['browser']:.1f}" if b.get("browser") is not None else "n/a"
        against = f"{b['module'] / b['browser']:.2f} x" if b.get("browser") else "n/a"
        print(f"{name:<16}{b['module']:>8.1f}ms{native[name]:>10.1f}ms{b['module'] / native[name]:>7.2f}x"
              f"{way:>11}ms{against:>16}")
    print(f"djpeg -scale 1/8 of photo.jpg: {djpeg:.1f} ms; module / djpeg: {browser['photo.jpg']['module'] / djpeg:.2f} x")
    print(f"module load in the worker: {browser['load']:.1f} ms")
    print(f"wasm memory for photo.jpg: {memory['memoryBefore'] / 2**20:.1f} MB loaded, "
          f"{memory['memoryAfter'] / 2**20:.1f} MB held after it (memory past 64 MB is returned)")
    raw, zipped = transfer_size(dist)
    print(f"page transfer: {raw / 1024:.0f} KB, {zipped / 1024:.0f} KB gzipped")
    for name in pictures:
        if browser[name].get("browserError"):
            print(f"note: the browser's own way failed for {name}: {browser[name]['browserError']}")


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # a benchmark prints, never fails
        print("web_bench:", error)

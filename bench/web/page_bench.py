#!/usr/bin/python3
"""The page with a large batch, in headless Chromium, as a user drives it.

Chooses COUNT JPEGs of about 10 MB (6000 x 4000 of noise, one file made once,
linked under COUNT names) on the page and waits for the batch's end and its
zip. Prints the renderer's peak memory (the resident set of the page's
renderer process, which also runs its workers, sampled every 50 ms from
/proc), the longest main-thread block (the longest "long task" Chromium
reports, and the longest gap between 5 ms heartbeats of the page's main
thread), and the batch's wall time. Prints figures and never fails.

Usage: page_bench.py DIST_WEB [COUNT] [OTHER_DIST_WEB]
  OTHER_DIST_WEB: another build of the page, measured the same way after it
  ZELVANE_BENCH_DIR: where the picture is made once (default /tmp/zelvane-web-bench)
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
TARGET_BYTES = 10 * 2**20


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".mjs": "text/javascript",
                      ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


def make_jpeg(folder):
    """A 6000 x 4000 noisy photo as a JPEG of about 10 MB, made once."""
    path = os.path.join(folder, "big.jpg")
    if os.path.exists(path):
        return path
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, "big.ppm")
    seed = os.path.join(here, "..", "..", "build", "deps", "wasm32-src", "libjpeg-turbo", "tree", "testimages",
                        "testorig.jpg")
    subprocess.run(["convert", seed if os.path.exists(seed) else "rose:", "-resize", "6000x4000!",
                    "-attenuate", "0.7", "+noise", "Gaussian", "-depth", "8", base], check=True)
    # The quality whose file comes closest to 10 MB.
    best = None
    for quality in (89, 90, 91, 92, 93, 94):
        subprocess.run(["convert", base, "-sampling-factor", "2x2", "-quality", str(quality), "JPEG:" + path + ".try"],
                       check=True)
        size = os.path.getsize(path + ".try")
        if best is None or abs(size - TARGET_BYTES) < abs(best[1] - TARGET_BYTES):
            best = (quality, size)
            os.replace(path + ".try", path)
    os.remove(base)
    if os.path.exists(path + ".try"):
        os.remove(path + ".try")
    return path


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def renderer_rss(root):
    """The resident bytes of each renderer process under ROOT."""
    sizes = {}
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                if b"--type=renderer" not in file.read():
                    continue
            with open(f"/proc/{pid}/status") as file:
                for line in file:
                    if line.startswith("VmRSS:"):
                        sizes[pid] = int(line.split()[1]) * 1024
        except OSError:
            pass
    return sizes


class Sampler:
    def __init__(self, root):
        self.root, self.peak, self.running = root, 0, True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            sizes = renderer_rss(self.root)
            if sizes:
                self.peak = max(self.peak, max(sizes.values()))
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


# Long tasks as Chromium reports them, and the longest gap between heartbeats.
WATCH = """
    window.blocks = { longest: 0, gap: 0 };
    new PerformanceObserver((list) => {
        for (const entry of list.getEntries())
            window.blocks.longest = Math.max(window.blocks.longest, entry.duration);
    }).observe({ type: 'longtask' });
    let last = performance.now();
    const beat = () => {
        const now = performance.now();
        window.blocks.gap = Math.max(window.blocks.gap, now - last);
        last = now;
        setTimeout(beat, 5);
    };
    setTimeout(beat, 5);
"""


def measure(dist, paths):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=dist))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--window-size=1200,1400"):
        options.add_argument(argument)
    service = Service("/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/index.html")
        # The module loaded first: the batch alone is measured.
        driver.find_element(By.ID, "test-card").click()
        WebDriverWait(driver, 120).until(lambda d: d.find_element(By.ID, "status").text == "Test card made.")
        driver.execute_script(WATCH)
        sampler = Sampler(service.process.pid)
        start = time.perf_counter()
        driver.find_element(By.ID, "files").send_keys("\n".join(paths))
        done = f"{len(paths)} converted, 0 failed."
        WebDriverWait(driver, 3600, poll_frequency=0.5).until(
            lambda d: d.find_element(By.ID, "status").text == done and d.find_element(By.ID, "zip").is_displayed())
        seconds = time.perf_counter() - start
        peak = sampler.stop()
        blocks = driver.execute_script("return window.blocks")
        return {"peak": peak, "seconds": seconds, **blocks}
    finally:
        driver.quit()
        server.shutdown()


def main():
    dist = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    others = [os.path.abspath(p) for p in sys.argv[3:]]
    work = os.environ.get("ZELVANE_BENCH_DIR", "/tmp/zelvane-web-bench")
    picture = make_jpeg(os.path.join(work, "pictures"))
    batch = os.path.join(work, f"page-batch-{count}")
    shutil.rmtree(batch, ignore_errors=True)
    os.makedirs(batch)
    paths = []
    for i in range(count):
        path = os.path.join(batch, f"photo-{i:03}.jpg")
        os.link(picture, path)
        paths.append(path)
    print(f"The page in headless Chromium, {count} JPEGs of {os.path.getsize(picture) / 2**20:.1f} MB "
          f"(6000 x 4000), one batch, on {len(os.sched_getaffinity(0))} processors:")
    for folder in [dist, *others]:
        figures = measure(folder, paths)
        print(f"{folder}: renderer peak {figures['peak'] / 2**20:.0f} MB; longest main-thread block: "
              f"long task {figures['longest']:.0f} ms (0: none over 50 ms), heartbeat gap {figures['gap']:.0f} ms; "
              f"batch {figures['seconds']:.1f} s ({figures['seconds'] * 1000 / count:.0f} ms a picture)")
    shutil.rmtree(batch, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # a benchmark prints, never fails
        print("page_bench:", error)

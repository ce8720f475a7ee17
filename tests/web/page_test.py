#!/usr/bin/python3
"""The page in Debian's headless Chromium, driven as a user drives it.

Chooses pictures, sets options, takes every download and finds it byte for
byte what the Linux zlvconvert writes for the same file and options; a
hostile file and a format the page does not read end in their messages
while the page goes on; the zip holds the same bytes, under distinct names
for pictures that share a name; a batch stops whatever it waits on, when
cancelled, when other pictures are chosen or an option changes; the test
card follows the options; a 390 px window never scrolls sideways; a
server missing a file or sending .mjs as text is named on the page.
Saves screenshots of a photo, the wiring sheet, an error and the phone
layout.

Usage: page_test.py DIST_WEB ZLVCONVERT PICTURES_DIR [SCREENSHOT_DIR]
Exits 77 (a skip) when Chromium, chromedriver or Selenium is missing.
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    print("SKIP: python3-selenium is missing")
    sys.exit(77)

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

failures = []


def fail(text):
    print("FAIL:", text)
    failures.append(text)


# Faults of a server a user might copy the page to, under /fault/NAME/: a
# file missing, or every .mjs sent as plain text.
FAULTS = {"no-worker": "worker.mjs", "no-module": "zelvane.mjs", "no-wasm": "zelvane-core.wasm",
          "mjs-as-text": None}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".mjs": "text/javascript",
                      ".wasm": "application/wasm"}

    def fault(self):
        parts = self.path.split("/")
        return parts[2] if len(parts) > 3 and parts[1] == "fault" and parts[2] in FAULTS else None

    def send_head(self):
        fault = self.fault()
        if fault:
            self.path = "/" + "/".join(self.path.split("/")[3:])
            if FAULTS[fault] and self.path.split("?")[0].endswith("/" + FAULTS[fault]):
                self.send_error(404)
                return None
        self.current_fault = fault
        return super().send_head()

    def guess_type(self, path):
        if getattr(self, "current_fault", None) == "mjs-as-text" and str(path).endswith(".mjs"):
            return "text/plain"
        return super().guess_type(path)

    def log_message(self, *args):
        pass


def serve(folder):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1200,1400",
                     "--disable-gpu"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def native(zlvconvert, args, output):
    run = subprocess.run([zlvconvert, "-q", *args, "-o", output], capture_output=True, text=True)
    return run.returncode, run.stderr


def wait_for(driver, condition, what, timeout=60):
    def settled(d):
        try:
            return condition(d)
        except Exception:  # an element replaced while looked at: look again
            return False
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.1).until(settled)
    except Exception:
        fail("timed out waiting for " + what)
        return None


def wait_idle(driver, what):
    """Until no batch runs: the cancel button is off again."""
    wait_for(driver, lambda d: not d.find_element(By.ID, "cancel").is_enabled(), what)


def take_download(driver, link, folder):
    """Clicks a download link; returns the finished file's bytes."""
    name = link.get_attribute("download")
    path = os.path.join(folder, name)
    if os.path.exists(path):
        os.remove(path)
    link.click()
    deadline = time.time() + 30
    while time.time() < deadline:
        if os.path.exists(path) and not os.path.exists(path + ".crdownload"):
            with open(path, "rb") as file:
                return name, file.read()
        time.sleep(0.05)
    fail("no download of " + name)
    return name, None


def results_done(driver, count):
    cards = driver.find_elements(By.CSS_SELECTOR, "#results > li")
    settled = [c for c in cards if c.find_elements(By.CSS_SELECTOR, ".size, .error")]
    return len(cards) == count and len(settled) == count


def choose(driver, paths):
    driver.find_element(By.ID, "files").send_keys("\n".join(paths))


def set_checkbox(driver, element_id, on):
    box = driver.find_element(By.ID, element_id)
    if box.is_selected() != on:
        # As a user does: the label's text, by keyboard.
        box.send_keys(" ")


def expected_outputs(zlvconvert, picture, args, work, stem=None):
    """zlvconvert's three outputs for PICTURE, named STEM.zlv, STEM.h and STEM.png."""
    stem = stem or os.path.splitext(os.path.basename(picture))[0]
    outputs = {}
    for extension, extra in ((".zlv", []), (".h", ["--format", "c"]), (".png", ["--format", "png"])):
        target = os.path.join(work, stem + extension)
        status, stderr = native(zlvconvert, [*args, *extra, picture], target)
        outputs[stem + extension] = open(target, "rb").read() if status == 0 else stderr
    return outputs


def check_batch(driver, zlvconvert, pictures, args, work, downloads, label):
    wait_for(driver, lambda d: results_done(d, len(pictures)), label + ": results")
    for card, picture in zip(driver.find_elements(By.CSS_SELECTOR, "#results > li"), pictures):
        expected = expected_outputs(zlvconvert, picture, args, work)
        links = card.find_elements(By.CSS_SELECTOR, ".downloads a[download]")
        if len(links) != 3:
            fail(f"{label} {os.path.basename(picture)}: {len(links)} download links")
        for link in links:
            name, data = take_download(driver, link, downloads)
            if expected.get(name) != data:
                fail(f"{label} {name}: the download differs from zlvconvert's output")
        size = card.find_element(By.CSS_SELECTOR, ".size").text
        zlv = expected[os.path.splitext(os.path.basename(picture))[0] + ".zlv"]
        if size != f"Height= {zlv[2]}, Width={zlv[1]}":
            fail(f"{label} {os.path.basename(picture)}: label '{size}'")


def main():
    dist, zlvconvert, pictures_dir = (os.path.abspath(p) for p in sys.argv[1:4])
    shots = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print("SKIP:", tool, "is missing")
            return 77
    work = tempfile.mkdtemp(prefix="zelvane-page-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    server = serve(dist)
    driver = browser(downloads)
    try:
        run(driver, f"http://127.0.0.1:{server.server_address[1]}/index.html", zlvconvert, pictures_dir, work,
            downloads, shots)
        run_from_disk(driver, "file://" + os.path.join(dist, "index.html"), zlvconvert, pictures_dir, work,
                      downloads)
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS" if not failures else f"{len(failures)} failures")
    return 0 if not failures else 1


def run_from_disk(driver, url, zlvconvert, pictures_dir, work, downloads):
    """The page opened from disk: its worker made from worker-offline.js."""
    driver.get(url)
    photos = [os.path.join(pictures_dir, name) for name in ("libjpeg-turbo-testimages-testorig.jpg",
                                                            "tiff-test-images-rgb-3c-8b.tiff")]
    set_checkbox(driver, "twoBytes", True)
    choose(driver, photos)
    check_batch(driver, zlvconvert, photos, ["--two-bytes"], work, downloads, "from disk")
    hostile = os.path.join(pictures_dir, "cut-20-libjpeg-turbo-testimages-testorig.jpg")
    if os.path.exists(hostile):
        choose(driver, [hostile])
        shown = wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#results [role=alert]"),
                         "the error from disk")
        status, stderr = native(zlvconvert, [hostile], os.path.join(work, "x.zlv"))
        if shown and shown[0].text != stderr.strip().split(": ", 1)[-1]:
            fail("from disk: the page says " + shown[0].text)


def run(driver, url, zlvconvert, pictures_dir, work, downloads, shots):
    driver.get(url)
    if driver.title != "Zelvane Photo Importer":
        fail("title: " + driver.title)
    for label in ("Stretch to fit", "2 bytes/pixel"):
        if not driver.find_elements(By.XPATH, f"//label[normalize-space()='{label}']/input[@type='checkbox']"):
            fail("no check box labelled " + label)

    # Every control has a label a screen reader reads.
    unlabelled = driver.execute_script("""
        return [...document.querySelectorAll('input, select, button')]
            .filter((c) => !(c.labels && c.labels.length) && !c.getAttribute('aria-label') && !c.textContent.trim())
            .map((c) => c.id || c.outerHTML);""")
    if unlabelled:
        fail("controls without a label: " + ", ".join(unlabelled))
    # Past the header's Help link, the file chooser is the next stop.
    stops = []
    for _ in range(3):
        driver.switch_to.active_element.send_keys("\t")
        stops.append(driver.switch_to.active_element.get_attribute("id") or driver.switch_to.active_element.tag_name)
        if stops[-1] == "files":
            break
    if stops[-1] != "files":
        fail("Tab does not reach the file chooser: " + " ".join(stops))

    picture = lambda name: os.path.join(pictures_dir, name)
    photos = [picture("libjpeg-turbo-testimages-testorig.jpg"), picture("libpng1.6-contrib-pngsuite-basn2c08.png"),
              picture("tiff-test-images-rgb-3c-8b.tiff"), picture("bmp-info-rle8.bmp")]
    photos = [p for p in photos if os.path.exists(p)]

    # One photo, as it opens; then the same batch in mode 4, stretched.
    choose(driver, photos[:1])
    check_batch(driver, zlvconvert, photos[:1], [], work, downloads, "one photo")
    if driver.find_element(By.ID, "zip").is_displayed():
        fail("a zip is offered for one picture")
    if shots:
        driver.save_screenshot(os.path.join(shots, "page-photo.png"))

    set_checkbox(driver, "twoBytes", True)
    set_checkbox(driver, "stretch", True)
    choose(driver, photos)
    check_batch(driver, zlvconvert, photos, ["--two-bytes", "--stretch"], work, downloads, "batch, mode 4")

    # The batch's zip holds the same bytes.
    zip_link = wait_for(driver, lambda d: d.find_element(By.ID, "zip").is_displayed() and d.find_element(By.ID, "zip"),
                        "the zip link")
    if zip_link:
        name, data = take_download(driver, zip_link, downloads)
        if data:
            with zipfile.ZipFile(os.path.join(downloads, name)) as archive:
                for photo in photos:
                    for entry, expected in expected_outputs(zlvconvert, photo, ["--two-bytes", "--stretch"],
                                                            work).items():
                        if archive.read(entry) != expected:
                            fail("zip entry " + entry + " differs")
    set_checkbox(driver, "twoBytes", False)
    set_checkbox(driver, "stretch", False)
    wait_idle(driver, "the batch converted again")
    group(driver, url, check_names, zlvconvert, pictures_dir, work, downloads)

    # More options: dither and C output names.
    driver.find_element(By.CSS_SELECTOR, "details summary").click()
    driver.find_element(By.ID, "dither").send_keys("ordered")
    driver.find_element(By.ID, "cName").send_keys("logo\t")
    wait_idle(driver, "the batch converted again")
    choose(driver, photos[:1])
    wait_for(driver, lambda d: results_done(d, 1), "dithered result")
    expected_c = os.path.join(work, "dithered.h")
    native(zlvconvert, ["--dither", "ordered", "--format", "c", "--c-name", "logo", photos[0]], expected_c)
    link = driver.find_element(By.CSS_SELECTOR, "#results a[download$='.h']")
    _, data = take_download(driver, link, downloads)
    if data != open(expected_c, "rb").read():
        fail("the dithered, named C header differs from zlvconvert's")
    driver.find_element(By.ID, "cName").clear()
    driver.find_element(By.ID, "cName").send_keys("\t")
    driver.find_element(By.ID, "dither").send_keys("none")
    wait_idle(driver, "the batch converted again")

    # A panel mounted turned, with a fault: rotation and a panel fix.
    driver.find_element(By.ID, "rotate").send_keys("90")
    box = driver.find_element(By.CSS_SELECTOR, ".panel-fault[value='bytes']")
    box.send_keys(" ")
    wait_idle(driver, "the batch converted again")
    choose(driver, photos[:1])
    check_batch(driver, zlvconvert, photos[:1], ["--rotate", "90", "--panel-fix", "bytes"], work, downloads,
                "rotated, fixed")
    box.send_keys(" ")
    driver.find_element(By.ID, "rotate").send_keys("no")
    wait_idle(driver, "the batch converted again")

    # Hostile and unreadable files end in their messages; the page goes on.
    hostile = sorted(f for f in os.listdir(pictures_dir) if f.startswith("hostile-"))[:6]
    # An XPM, a format no program here reads (PNM, once the example, is read everywhere now).
    unknown = os.path.join(work, "grey.xpm")
    with open(unknown, "wb") as file:
        file.write(b'/* XPM */\nstatic char *x[] = {\n"2 1 1 1",\n"a c #C80A14",\n"aa"\n};\n')
    bad = [picture(f) for f in hostile] + [unknown]
    choose(driver, bad + photos[:1])
    wait_for(driver, lambda d: results_done(d, len(bad) + 1), "the hostile batch", timeout=180)
    cards = driver.find_elements(By.CSS_SELECTOR, "#results > li")
    for card, path in zip(cards, bad):
        status, stderr = native(zlvconvert, [path], os.path.join(work, "x.zlv"))
        shown = card.find_elements(By.CSS_SELECTOR, "[role=alert]")
        if path == unknown:
            if not shown or "not an AVIF, BMP, GIF, HEIC, JPEG, JPEG XL, PNG, TIFF or WebP file" not in shown[0].text:
                fail("the XPM file: " + (shown[0].text if shown else "no message"))
            if "This page reads JPEG, PNG, GIF, BMP, TIFF, WebP, PNM and TGA" not in card.text:
                fail("the XPM file: no note of the formats the page reads")
            continue
        if status == 0:
            continue
        cause = stderr.strip().split(": ", 1)[-1]
        if not shown or shown[0].text != cause:
            fail(f"{os.path.basename(path)}: the page says '{shown[0].text if shown else ''}', "
                 f"zlvconvert '{cause}'")
    if not cards[-1].find_elements(By.CSS_SELECTOR, ".size"):
        fail("the photo after the hostile files was not converted")
    if shots:
        driver.execute_script("[...document.querySelectorAll('#results [role=alert]')].pop().scrollIntoView({block: 'center'})")
        driver.save_screenshot(os.path.join(shots, "page-error.png"))

    # Cancelled batches stop, and the page still converts.
    group(driver, url, check_cancel, photos, downloads)
    choose(driver, photos[:1])
    check_batch(driver, zlvconvert, photos[:1], [], work, downloads, "after cancelling")

    # An animated GIF plays its frames: the panel view changes on its own.
    animation = picture("giflib-pic-fire.gif")
    if os.path.exists(animation):
        choose(driver, [animation])
        check_batch(driver, zlvconvert, [animation], [], work, downloads, "animated GIF")
        caption = driver.find_element(By.XPATH, "//figcaption[contains(., 'frames, playing')]")
        view = caption.find_element(By.XPATH, "preceding-sibling::img")
        seen = {view.get_attribute("src")}
        wait_for(driver, lambda d: seen.add(view.get_attribute("src")) or len(seen) > 2, "the frames to play", 10)

    # The test card and its wiring sheet.
    driver.find_element(By.ID, "test-card").click()
    wait_for(driver, lambda d: results_done(d, 1), "the test card")
    card_file = os.path.join(work, "card.zlv")
    native(zlvconvert, ["--test-card"], card_file)
    _, data = take_download(driver, driver.find_element(By.CSS_SELECTOR, "#results a[download='card.zlv']"),
                            downloads)
    if data != open(card_file, "rb").read():
        fail("the test card differs from zlvconvert's")
    driver.find_element(By.XPATH, "//button[normalize-space()='Show the wiring sheet']").click()
    sheet_link = wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "a[download='card-wiring.png']"),
                          "the wiring sheet")
    if sheet_link:
        sheet_file = os.path.join(work, "sheet.png")
        native(zlvconvert, ["--format", "wiring", card_file], sheet_file)
        _, data = take_download(driver, sheet_link[0], downloads)
        if data != open(sheet_file, "rb").read():
            fail("the wiring sheet differs from zlvconvert's")
        if shots:
            driver.execute_script("document.querySelector('.sheet').scrollIntoView()")
            driver.save_screenshot(os.path.join(shots, "page-wiring.png"))

    # A .zlv opened is shown as it is, and its downloads are zlvconvert's for it.
    opened = os.path.join(work, "opened")
    os.makedirs(opened)
    shutil.copy(card_file, opened)
    choose(driver, [os.path.join(opened, "card.zlv")])
    check_batch(driver, zlvconvert, [os.path.join(opened, "card.zlv")], [], work, downloads, "a .zlv opened")

    group(driver, url, check_test_card_options, zlvconvert, work, downloads)
    group(driver, url, check_uint16, zlvconvert, photos[0], work, downloads)
    group(driver, url, check_label_and_canvas, work)
    group(driver, url, check_module_bytes, zlvconvert, work)
    group(driver, url, check_panels, url, zlvconvert, photos[0], work, downloads, shots)
    driver.get(url)  # the default panel again
    group(driver, url, check_phone, photos[0], shots)

    errors = [entry for entry in driver.get_log("browser") if entry.get("level") == "SEVERE"]
    for entry in errors:
        fail("browser console: " + entry.get("message", ""))
    group(driver, url, check_load_failures, url.rsplit("/", 1)[0], photos[0])


# A slow disk, as the test makes it: File reads past the first `free` ones
# wait until released, so a batch can be caught while a file is being read.
READ_GATE = """
    if (!window.readGate) {
        const original = Blob.prototype.arrayBuffer;
        const gate = window.readGate = { reads: 0, free: Infinity, waiting: [] };
        Blob.prototype.arrayBuffer = function () {
            gate.reads += 1;
            if (gate.reads <= gate.free)
                return original.call(this);
            return new Promise((resolve) => gate.waiting.push(resolve)).then(() => original.call(this));
        };
        gate.release = () => { gate.free = Infinity; gate.waiting.splice(0).forEach((resume) => resume()); };
    }
    window.readGate.reads = 0;
    window.readGate.free = arguments[0];
"""


def hold_reads(driver, free):
    driver.execute_script(READ_GATE, free)


def release_reads(driver):
    driver.execute_script("window.readGate && window.readGate.release()")


def reads(driver):
    return driver.execute_script("return window.readGate.reads")


def card_states(driver):
    return driver.execute_script("""
        return [...document.querySelectorAll('#results > li')].map((card) =>
            card.querySelector('.size') ? 'converted' : card.querySelector('.error') ? 'failed'
                                                                             : card.innerText.split('\\n').pop());""")


def running_shown(driver):
    """The batch under way shows as running: Cancel on, its progress bar, its own status."""
    return (driver.find_element(By.ID, "cancel").is_enabled() and driver.find_element(By.ID, "progress").is_displayed()
            and driver.find_element(By.ID, "status").text.startswith("Converting"))


def zip_names(driver, downloads):
    link = wait_for(driver, lambda d: d.find_element(By.ID, "zip").is_displayed() and d.find_element(By.ID, "zip"),
                    "the zip link")
    if not link:
        return None, None
    name, data = take_download(driver, link, downloads)
    if data is None:
        return None, None
    archive = zipfile.ZipFile(os.path.join(downloads, name))
    return archive, sorted(archive.namelist())


def group(driver, url, check, *args):
    """Runs one group of checks; one that breaks off is a failure, and the page starts afresh."""
    try:
        check(driver, *args)
    except Exception as error:
        fail(f"{check.__name__} broke off: {type(error).__name__}: {str(error).splitlines()[0] if str(error) else ''}")
        try:
            release_reads(driver)
        except Exception:
            pass
        driver.get(url)


def check_names(driver, zlvconvert, pictures_dir, work, downloads):
    """Pictures whose files would share names get distinct ones; the zip holds them all."""
    folder = os.path.join(work, "names")
    jpeg = os.path.join(pictures_dir, "libjpeg-turbo-testimages-testorig.jpg")
    png = os.path.join(pictures_dir, "libpng1.6-contrib-pngsuite-basn2c08.png")
    bmp = os.path.join(pictures_dir, "bmp-info-rle8.bmp")
    # (file, its content, the stem the help page's rule gives, the card's title)
    table = [("photo.jpg", jpeg, "photo", "photo.jpg"),
             ("photo.png", png, "photo-2", "photo.png (as photo-2)"),
             ("a/IMG_0001.JPG", jpeg, "IMG_0001", "IMG_0001.JPG"),
             ("b/IMG_0001.JPG", png, "IMG_0001-2", "IMG_0001.JPG (as IMG_0001-2)"),
             ("PHOTO.bmp", bmp, "PHOTO-3", "PHOTO.bmp (as PHOTO-3)")]
    paths = []
    for name, content, _, _ in table:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(content, path)
        paths.append(path)
    choose(driver, paths)
    wait_for(driver, lambda d: results_done(d, len(paths)), "the batch of pictures with the same names")
    titles = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "#results > li h3")]
    if titles != [title for *_, title in table]:
        fail("same names: the cards' titles are " + repr(titles))
    archive, names = zip_names(driver, downloads)
    if archive:
        expected = {}
        for path, (_, _, stem, _) in zip(paths, table):
            expected.update(expected_outputs(zlvconvert, path, [], work, stem))
        if names != sorted(expected):
            fail("same names: the zip holds " + repr(names))
        for entry, data in expected.items():
            if entry in names and archive.read(entry) != data:
                fail(f"same names: zip entry {entry} differs from zlvconvert's output")

    # Fifty pictures, two to each name: every one's three files.
    many = []
    for i in range(50):
        path = os.path.join(folder, "fifty", f"n{i // 2}" + (".jpg" if i % 2 == 0 else ".png"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(jpeg if i % 2 == 0 else png, path)
        many.append(path)
    choose(driver, many)
    wait_for(driver, lambda d: d.find_element(By.ID, "status").text == "50 converted, 0 failed.",
             "the 50 pictures' batch to end", timeout=240)
    archive, names = zip_names(driver, downloads)
    if names is not None and len(set(names)) != 150:
        fail(f"50 pictures: the zip holds {len(set(names))} entries, not 150")


def check_cancel(driver, photos, downloads):
    """Cancel stops a batch whatever it waits on; a new batch, or new options, stop the old one."""
    many = photos * 12
    # While a file is being read: the batch stops, and nothing is converted.
    hold_reads(driver, 0)
    choose(driver, many)
    if wait_for(driver, lambda d: d.find_element(By.ID, "cancel").is_enabled(),
                "Cancel to be offered while the first file is read", timeout=30):
        driver.find_element(By.ID, "cancel").click()
        wait_for(driver, lambda d: d.find_element(By.ID, "status").text == "Cancelled.",
                 "the cancelled status while a file is read", timeout=30)
        if reads(driver) != 1:
            fail(f"cancel while reading: {reads(driver)} files read for a batch waiting on its first")
    release_reads(driver)

    # Files are read as the worker needs them: the first is converted while
    # the second is still being read. Cancel then offers the first's files zipped.
    hold_reads(driver, 1)
    choose(driver, many)
    if wait_for(driver, lambda d: card_states(d)[:1] == ["converted"],
                "the first picture to be converted while the second file is still being read", timeout=60):
        driver.find_element(By.ID, "cancel").click()
        wait_for(driver, lambda d: d.find_element(By.ID, "status").text == "Cancelled.",
                 "the cancelled status while the second file is read", timeout=30)
        stem = os.path.splitext(os.path.basename(many[0]))[0]
        _, names = zip_names(driver, downloads)
        if names != sorted(f"{stem}{extension}" for extension in (".zlv", ".h", ".png")):
            fail("cancelled after one picture: the zip holds " + repr(names))
    release_reads(driver)

    # While converting: what was converted stays, the rest says so, the zip has the converted.
    # (Half the files are free to be read: the batch is still under way when Cancel is clicked.)
    half = len(many) // 2
    hold_reads(driver, half)
    choose(driver, many)
    if wait_for(driver, lambda d: "converted" in card_states(d), "a picture of the long batch converted"):
        driver.find_element(By.ID, "cancel").click()
        wait_for(driver, lambda d: d.find_element(By.ID, "status").text == "Cancelled.",
                 "the cancelled status while converting", timeout=30)
        states = card_states(driver)
        if set(states) - {"converted", "Cancelled."}:
            fail("cancelled while converting: cards left as " + repr(sorted(set(states))))
        _, names = zip_names(driver, downloads)
        if names is not None and len(names) != 3 * states.count("converted"):
            fail(f"cancelled while converting: {len(names)} zip entries for {states.count('converted')} pictures")
        if driver.find_element(By.ID, "cancel").is_enabled() or driver.find_element(By.ID, "progress").is_displayed():
            fail("cancelled while converting: Cancel or the progress bar still shown")

    release_reads(driver)

    # Other pictures chosen while a batch runs: the old batch's end leaves the new one alone.
    hold_reads(driver, half)
    choose(driver, many)
    wait_for(driver, lambda d: "converted" in card_states(d), "a picture of the long batch converted")
    hold_reads(driver, 0)
    choose(driver, photos[:2])
    if wait_for(driver, lambda d: len(card_states(d)) == 2, "the new batch's two cards", timeout=30):
        if not running_shown(driver):
            fail("a new batch over a running one: its Cancel, progress or status is gone")
    release_reads(driver)
    wait_for(driver, lambda d: d.find_element(By.ID, "status").text == "2 converted, 0 failed.",
             "the new batch to end with its own status", timeout=60)
    if card_states(driver) != ["converted", "converted"]:
        fail("a new batch over a running one ends as " + repr(card_states(driver)))

    # An option changed while a batch runs: the batch starts again with it, and its Cancel works.
    hold_reads(driver, half)
    choose(driver, many)
    wait_for(driver, lambda d: "converted" in card_states(d), "a picture of the long batch converted")
    hold_reads(driver, 0)
    set_checkbox(driver, "stretch", True)
    if wait_for(driver, lambda d: "converted" not in card_states(d) and running_shown(d),
                "the batch started again with the new option", timeout=30):
        driver.find_element(By.ID, "cancel").click()
        wait_for(driver, lambda d: d.find_element(By.ID, "status").text == "Cancelled.",
                 "the cancelled status of the batch started again", timeout=30)
    set_checkbox(driver, "stretch", False)
    if wait_for(driver, lambda d: running_shown(d), "the batch started again for the option set back", timeout=30):
        driver.find_element(By.ID, "cancel").click()
    release_reads(driver)
    wait_for(driver, lambda d: not d.find_element(By.ID, "cancel").is_enabled(), "the last batch cancelled")


def open_more_options(driver):
    if not driver.find_element(By.CSS_SELECTOR, "details").get_attribute("open"):
        driver.find_element(By.CSS_SELECTOR, "details summary").click()


def check_test_card_options(driver, zlvconvert, work, downloads):
    """The card's C output takes the C options as zlvconvert's; the card follows option changes."""
    open_more_options(driver)
    set_checkbox(driver, "twoBytes", True)
    driver.find_element(By.ID, "cType").send_keys("uint16_t")
    attribute = '__attribute__((section(".flash")))'
    driver.find_element(By.ID, "cAttribute").send_keys(attribute + "\t")
    driver.find_element(By.ID, "cName").send_keys("panel_card\t")
    driver.find_element(By.ID, "test-card").click()
    for rotate in ("", "90"):
        wait_for(driver, lambda d: results_done(d, 1) and d.find_element(By.ID, "status").text == "Test card made.",
                 "the test card with rotation " + (rotate or "none"))
        args = ["--test-card", "--two-bytes", *(["--rotate", rotate] if rotate else [])]
        for name, extra in (("card.zlv", []), ("card.h", ["--format", "c", "--c-type", "uint16_t", "--c-name",
                                                            "panel_card", "--c-attribute", attribute])):
            run = subprocess.run([zlvconvert, "-q", *args, *extra, "-o", "-"], capture_output=True)
            links = driver.find_elements(By.CSS_SELECTOR, f"#results a[download='{name}']")
            data = take_download(driver, links[0], downloads)[1] if links else None
            if data != run.stdout:
                fail(f"test card {' '.join(args)}: {name} differs from zlvconvert {' '.join(args + extra)}")
        if not rotate:
            driver.execute_script("document.querySelector('#results > li').dataset.before = 'yes'")
            driver.find_element(By.ID, "rotate").send_keys("90")
            wait_for(driver, lambda d: d.execute_script("return !document.querySelector('#results > li[data-before]')"),
                     "the test card made again for the rotation")
    driver.find_element(By.ID, "rotate").send_keys("no")
    for field in ("cAttribute", "cName"):
        driver.find_element(By.ID, field).clear()
        driver.find_element(By.ID, field).send_keys("\t")
    driver.find_element(By.ID, "cType").send_keys("unsigned")
    set_checkbox(driver, "twoBytes", False)
    wait_idle(driver, "the test card made again")


def check_uint16(driver, zlvconvert, photo, work, downloads):
    """uint16_t words need "2 bytes/pixel": the page keeps them apart, in its own words."""
    open_more_options(driver)
    set_checkbox(driver, "twoBytes", True)
    driver.find_element(By.ID, "cType").send_keys("uint16_t")
    set_checkbox(driver, "twoBytes", False)
    if driver.find_element(By.ID, "cType").get_attribute("value") != "":
        fail("uint16_t stays chosen without 2 bytes/pixel")
    note = driver.find_element(By.ID, "cType-note")
    if not note.is_displayed() or "uint16_t holds rgb565 pixels, or pictures made with \"2 bytes/pixel\", only" not in note.text:
        fail("no note why the C type went back: " + note.text)
    if driver.execute_script("return document.querySelector('#cType option[value=uint16_t]').disabled") is not True:
        fail("uint16_t can be chosen without 2 bytes/pixel")
    choose(driver, [photo])
    check_batch(driver, zlvconvert, [photo], [], work, downloads, "after uint16_t was set back")

    # A .zlv opened in mode 2 keeps its .zlv and PNG; its card says why it has no header.
    mode2 = os.path.join(work, "mode2", "picture.zlv")
    os.makedirs(os.path.dirname(mode2), exist_ok=True)
    native(zlvconvert, [photo], mode2)
    set_checkbox(driver, "twoBytes", True)
    driver.find_element(By.ID, "cType").send_keys("uint16_t")
    choose(driver, [mode2])
    wait_for(driver, lambda d: results_done(d, 1), "the mode-2 .zlv with uint16_t")
    card = driver.find_element(By.CSS_SELECTOR, "#results > li")
    links = [link.get_attribute("download") for link in card.find_elements(By.CSS_SELECTOR, "a[download]")]
    if card.find_elements(By.CSS_SELECTOR, "[role=alert]") or links != ["picture.zlv", "picture.png"]:
        fail(f"a mode-2 .zlv with uint16_t: downloads {links}, text {card.text!r}")
    if "No C header" not in card.text or "--c-type" in card.text:
        fail("a mode-2 .zlv with uint16_t: the card says " + card.text)
    driver.find_element(By.ID, "cType").send_keys("unsigned")
    set_checkbox(driver, "twoBytes", False)
    wait_idle(driver, "the .zlv converted again")


def thin_png(path, width, height):
    """An 8-bit RGB PNG, grey."""
    import struct
    import zlib
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    rows = b"".join(b"\0" + bytes([128]) * (3 * width) for _ in range(height))
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                   + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def check_label_and_canvas(driver, work):
    """The label shows the size rule's numbers, as the dialog's does: 1000 x 1 gives a height of 0;
    the fitted picture has a name a screen reader reads."""
    thin = os.path.join(work, "thin.png")
    thin_png(thin, 1000, 1)
    choose(driver, [thin])
    wait_for(driver, lambda d: results_done(d, 1), "the 1000 x 1 picture")
    size = driver.find_elements(By.CSS_SELECTOR, "#results .size")
    if not size or size[0].text != "Height= 0, Width=130":
        fail("1000 x 1: the label is " + (size[0].text if size else "missing"))
    canvases = driver.find_elements(By.CSS_SELECTOR, "#results canvas")
    if not canvases or not all(c.get_attribute("role") == "img" and c.get_attribute("aria-label") for c in canvases):
        fail("the fitted picture's canvas has no accessible name")


def noise_bmp(path, width, height, seed):
    """A 24-bit BMP of noise (width a multiple of 4, so rows have no padding)."""
    import random
    import struct
    pixels = random.Random(seed).randbytes(3 * width * height)
    header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + len(pixels), 0, 0, 54, 40, width, height, 1, 24, 0,
                         len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as file:
        file.write(header + pixels)


def check_module_bytes(driver, zlvconvert, work):
    """The module given bytes on a page without shared memory: they go to its worker in 8 MB chunks,
    whose buffers come back and carry the next input's. Three chunks (the last one short), then an
    input of two, then the first again: each as zlvconvert converts it."""
    import base64
    import hashlib
    pictures = [os.path.join(work, "noise-a.bmp"), os.path.join(work, "noise-b.bmp")]
    noise_bmp(pictures[0], 2000, 2900, 1)
    noise_bmp(pictures[1], 2000, 2000, 2)
    order = [pictures[0], pictures[1], pictures[0]]
    inputs = [base64.b64encode(open(p, "rb").read()).decode() for p in pictures]
    driver.set_script_timeout(120)
    made = driver.execute_async_script("""
        const [inputs, order, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
        const hex = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
            .map((b) => b.toString(16).padStart(2, '0')).join('');
        (async () => {
            if (self.crossOriginIsolated)
                return 'the page is cross-origin isolated: the chunks are not used';
            const { convert } = await import('./zelvane.mjs');
            const bytes = inputs.map((text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
            const hashes = [];
            for (const i of order)
                hashes.push(await hex((await convert(bytes[i], { name: 'noise.bmp' })).bytes));
            return hashes;
        })().then(done, (error) => done('failed: ' + error.message));""", inputs, [0, 1, 0])
    if not isinstance(made, list):
        fail("the module with bytes: " + str(made))
        return
    for i, (picture, got) in enumerate(zip(order, made)):
        code, error = native(zlvconvert, [picture], os.path.join(work, "noise.zlv"))
        want = hashlib.sha256(open(os.path.join(work, "noise.zlv"), "rb").read()).hexdigest() if code == 0 else error
        if got != want:
            fail(f"the module with bytes: conversion {i + 1} ({os.path.basename(picture)}) differs from zlvconvert's")


def choose_panel(driver, value, custom=None):
    """Picks a preset, or "custom" with (width, height, format), as a user does."""
    Select(driver.find_element(By.ID, "panel")).select_by_value(value)
    if custom:
        width, height, format_ = custom
        for field, number in (("panelWidth", width), ("panelHeight", height)):
            box = driver.find_element(By.ID, field)
            box.clear()
            box.send_keys(str(number) + "\t")
        Select(driver.find_element(By.ID, "panelFormat")).select_by_value(format_)


def image_bytes(driver, element_id):
    """The bytes of the PNG an <img> of the page shows."""
    return bytes(driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(document.getElementById(arguments[0]).src).then((r) => r.arrayBuffer())
            .then((b) => done([...new Uint8Array(b)]));""", element_id))


def simulated_for(driver, panel, faults):
    """Until the simulated panel shows that panel with those faults (its image loaded)."""
    return wait_for(driver, lambda d: d.execute_script("""
        const image = document.getElementById('simulated');
        return image.dataset.panel === arguments[0] && image.dataset.faults === arguments[1] && image.complete &&
               image.naturalWidth > 0;""", panel, faults), f"the simulated {panel} panel with faults '{faults}'")


def offered_faults(driver):
    return [box.get_attribute("value") for box in driver.find_elements(By.CSS_SELECTOR, "#panelFix .panel-fault")
            if box.is_displayed()]


def check_panel_batch(driver, zlvconvert, photo, args, work, downloads, label):
    """A photo for another panel: NAME.bin, NAME.h and NAME.png, zlvconvert's bytes for the same options."""
    choose(driver, [photo])
    if not wait_for(driver, lambda d: results_done(d, 1) and d.find_elements(By.CSS_SELECTOR, "#results .size"),
                    label + ": the converted photo"):
        return
    stem = os.path.splitext(os.path.basename(photo))[0]
    expected = {}
    for extension, extra in ((".bin", []), (".h", ["--format", "c"]), (".png", ["--format", "png"])):
        target = os.path.join(work, stem + extension)
        status, stderr = native(zlvconvert, [*args, *extra, photo], target)
        expected[stem + extension] = open(target, "rb").read() if status == 0 else stderr
    links = driver.find_elements(By.CSS_SELECTOR, "#results .downloads a[download]")
    names = sorted(link.get_attribute("download") for link in links)
    if names != sorted(expected):
        fail(f"{label}: the downloads are {names}")
    for link in links:
        name, data = take_download(driver, link, downloads)
        if expected.get(name) != data:
            fail(f"{label} {name}: the download differs from zlvconvert {' '.join(args)}")


def check_panels(driver, url, zlvconvert, photo, work, downloads, shots):
    """The panel picker gives zlvconvert's bytes for presets, Fill and a custom panel; each panel offers
    only the faults its format can have and says why not the others; the fault toggles change the
    simulated panel, the fix lines and the downloads."""
    driver.get(url)
    simulated_for(driver, "zelvane", "")
    if offered_faults(driver) != ["bytes", "nibbles", "pairs", "red-blue", "inverted", "mirrored", "upside-down"]:
        fail("zelvane: the faults offered are " + repr(offered_faults(driver)))
    for value, custom, fill, args, label in (
            ("st7735", None, False, ["--panel", "st7735"], "st7735"),
            ("ssd1306", None, True, ["--panel", "ssd1306", "--fill"], "ssd1306, filled"),
            ("custom", (50, 31, "rgb332"), False, ["--panel", "50x31:rgb332"], "a custom 50x31:rgb332 panel")):
        choose_panel(driver, value, custom)
        set_checkbox(driver, "fill", fill)
        check_panel_batch(driver, zlvconvert, photo, args, work, downloads, label)
    set_checkbox(driver, "fill", False)
    if driver.find_element(By.ID, "twoBytes").is_enabled():
        fail("2 bytes/pixel is offered for an rgb332 panel")

    # A custom side past 4096 is no panel: the page says so and converts nothing.
    choose_panel(driver, "custom", (5000, 31, "rgb332"))
    wait_for(driver, lambda d: d.find_element(By.ID, "panel-note").text ==
             "A custom panel's width and height are whole numbers from 1 to 4096.", "the note on a 5000 px side")
    driver.find_element(By.ID, "test-card").click()
    if driver.find_element(By.ID, "status").text != "A custom panel's width and height are whole numbers from 1 to 4096.":
        fail("a 5000 px custom panel: the test card's status says " + driver.find_element(By.ID, "status").text)
    choose_panel(driver, "custom", (50, 31, "rgb332"))

    # Two pictures of one stem for that panel: the zip's names follow the rule, with .bin.
    twins = os.path.join(work, "twins")
    os.makedirs(twins, exist_ok=True)
    pair = [os.path.join(twins, "logo.jpg"), os.path.join(twins, "logo.JPEG")]
    for path in pair:
        shutil.copy(photo, path)
    choose(driver, pair)
    wait_for(driver, lambda d: d.find_element(By.ID, "status").text == "2 converted, 0 failed.",
             "the two pictures named logo for the custom panel")
    archive, names = zip_names(driver, downloads)
    if archive:
        expected = {}
        for stem, path in zip(("logo", "logo-2"), pair):
            for extension, extra in ((".bin", []), (".h", ["--format", "c"]), (".png", ["--format", "png"])):
                target = os.path.join(work, stem + extension)
                native(zlvconvert, ["--panel", "50x31:rgb332", *extra, path], target)
                expected[stem + extension] = open(target, "rb").read()
        if names != sorted(expected):
            fail("a custom panel's zip holds " + repr(names))
        for entry in names:
            if archive.read(entry) != expected.get(entry):
                fail(f"a custom panel's zip entry {entry} differs from zlvconvert's")

    # An impossible fault is not offered, and the page gives the core's reason.
    choose_panel(driver, "ssd1306")
    simulated_for(driver, "ssd1306", "")
    if offered_faults(driver) != ["inverted", "mirrored", "upside-down"]:
        fail("ssd1306: the faults offered are " + repr(offered_faults(driver)))
    _, refusal = native(zlvconvert, ["--test-card", "--panel", "ssd1306", "--panel-fix", "red-blue"],
                        os.path.join(work, "x.bin"))
    reason = refusal.strip().split("\n")[0].replace("zlvconvert: ", "")
    wait_for(driver, lambda d: reason in d.find_element(By.ID, "fault-note").text,
             "the reason red-blue is not offered on ssd1306: " + reason)

    # The simulated panel: the card as zlvconvert shows it, until a fault is ticked.
    choose_panel(driver, "st7735")
    if not simulated_for(driver, "st7735", ""):
        return
    card_png = os.path.join(work, "st7735-card.png")
    native(zlvconvert, ["--test-card", "--panel", "st7735", "--format", "png"], card_png)
    plain = image_bytes(driver, "simulated")
    if plain != open(card_png, "rb").read():
        fail("the simulated st7735 without faults is not the card zlvconvert shows")
    wait_for(driver, lambda d: d.execute_script(
        "const s = document.getElementById('wiring-sheet'); return s.dataset.panel === 'st7735' && s.complete && "
        "s.naturalWidth > 0"), "the st7735 wiring sheet")
    sheet_png = os.path.join(work, "st7735-sheet.png")
    native(zlvconvert, ["--test-card", "--panel", "st7735", "--format", "wiring"], sheet_png)
    if image_bytes(driver, "wiring-sheet") != open(sheet_png, "rb").read():
        fail("the st7735 wiring sheet is not zlvconvert's")
    for fault in ("red-blue", "bytes"):
        driver.find_element(By.CSS_SELECTOR, f".panel-fault[value='{fault}']").send_keys(" ")
    if not simulated_for(driver, "st7735", "bytes,red-blue"):
        return
    if image_bytes(driver, "simulated") == plain:
        fail("the simulated st7735 with bytes and red-blue looks as without them")
    lines = (driver.find_element(By.ID, "fix-cmake").text, driver.find_element(By.ID, "fix-command").text)
    if lines != ("PANEL st7735 PANEL_FIX bytes red-blue", "--panel st7735 --panel-fix bytes,red-blue"):
        fail("the fix lines for st7735 with bytes and red-blue: " + repr(lines))
    if shots:
        driver.execute_script("document.getElementById('bring-up').scrollIntoView()")
        driver.save_screenshot(os.path.join(shots, "page-bring-up.png"))
    check_panel_batch(driver, zlvconvert, photo, ["--panel", "st7735", "--panel-fix", "bytes,red-blue"], work,
                      downloads, "st7735 with bytes and red-blue fixed")


SHEET = "img[alt^='What the panel shows for these bytes']"


def check_phone(driver, photo, shots):
    """At 390 x 844 nothing scrolls sideways: More options open, a picture and its wiring sheet."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": False})
    try:
        open_more_options(driver)
        choose(driver, [photo])
        wait_for(driver, lambda d: results_done(d, 1), "the photo at phone size")
        driver.find_element(By.XPATH, "//button[normalize-space()='Show the wiring sheet']").click()
        wait_for(driver, lambda d: d.execute_script(
            "const s = document.querySelector(arguments[0]); return s && s.complete && s.naturalWidth > 0", SHEET),
            "the wiring sheet at phone size")
        wide = driver.execute_script("""
            const edge = document.documentElement.clientWidth;
            const wide = [...document.querySelectorAll('body *')]
                .filter((e) => !e.closest('.visually-hidden') && e.getBoundingClientRect().right > edge + 0.5)
                .map((e) => e.id || e.className || e.tagName);
            return [document.documentElement.scrollWidth, edge, wide.slice(0, 8)];""")
        if wide[0] > wide[1] or wide[2]:
            fail(f"phone size: the page is {wide[0]} px wide in a {wide[1]} px window; wider: {wide[2]}")
        if shots:
            driver.execute_script("document.querySelector('#options').scrollIntoView()")
            driver.save_screenshot(os.path.join(shots, "page-phone-options.png"))
            driver.execute_script("document.querySelector(arguments[0]).scrollIntoView()", SHEET)
            driver.save_screenshot(os.path.join(shots, "page-phone-wiring.png"))
        # Bringing up a custom panel: its size fields, the faults, the simulated panel and the sheet.
        choose_panel(driver, "custom", (200, 100, "rgb565"))
        simulated_for(driver, "200x100:rgb565", "")
        wide = driver.execute_script("return [document.documentElement.scrollWidth, "
                                     "document.documentElement.clientWidth]")
        if wide[0] > wide[1]:
            fail(f"phone size, a custom panel: the page is {wide[0]} px wide in a {wide[1]} px window")
        if shots:
            driver.execute_script("document.getElementById('bring-up').scrollIntoView()")
            driver.save_screenshot(os.path.join(shots, "page-phone-bring-up.png"))
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def check_load_failures(driver, base, photo):
    """A converter that cannot load is said so, in plain words naming what to check; nothing hangs."""
    expected = {"no-worker": "worker.mjs is missing on the server",
                "no-module": "zelvane.mjs is missing on the server",
                "no-wasm": "zelvane-core.wasm is missing on the server",
                "mjs-as-text": 'the server sends worker.mjs as "text/plain"'}
    for fault, words in expected.items():
        driver.get(f"{base}/fault/{fault}/index.html")
        choose(driver, [photo])
        shown = wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#results [role=alert]"),
                         f"the message for the server fault {fault}", timeout=30)
        text = shown[0].text if shown else ""
        if shown and (not text.startswith("The converter could not be loaded: ") or words not in text):
            fail(f"server fault {fault}: the page says {text!r}")
        if "Aborted(" in driver.find_element(By.TAG_NAME, "body").text:
            fail(f"server fault {fault}: emscripten's abort text shown")
        if driver.find_element(By.ID, "cancel").is_enabled():
            fail(f"server fault {fault}: the batch still runs")
    driver.get_log("browser")  # the faults' own console errors

if __name__ == "__main__":
    sys.exit(main())

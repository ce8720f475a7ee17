#!/usr/bin/python3
"""The page in Debian's headless Chromium, driven as a user drives it.

Chooses pictures, sets options, takes every download and finds it byte for
byte what the Linux zlvconvert writes for the same file and options; a
hostile file and a format the page does not read end in their messages
while the page goes on; a batch can be cancelled; the zip holds the same
bytes. Saves screenshots of a photo, the wiring sheet and an error.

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
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("SKIP: python3-selenium is missing")
    sys.exit(77)

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

failures = []


def fail(text):
    print("FAIL:", text)
    failures.append(text)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".mjs": "text/javascript",
                      ".wasm": "application/wasm"}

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


def expected_outputs(zlvconvert, picture, args, work):
    stem = os.path.splitext(os.path.basename(picture))[0]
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
            if not shown or "not a BMP, GIF, JPEG, PNG or TIFF file" not in shown[0].text:
                fail("the XPM file: " + (shown[0].text if shown else "no message"))
            if "This page reads JPEG, PNG, GIF, BMP, TIFF, PNM and TGA" not in card.text:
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

    # A batch cancelled half way stops, and the page still converts.
    many = photos * 12
    choose(driver, many)
    driver.find_element(By.ID, "cancel").click()
    wait_for(driver, lambda d: d.find_element(By.ID, "status").text == "Cancelled.", "the cancelled status")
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

    errors = [entry for entry in driver.get_log("browser") if entry.get("level") == "SEVERE"]
    for entry in errors:
        fail("browser console: " + entry.get("message", ""))


if __name__ == "__main__":
    sys.exit(main())

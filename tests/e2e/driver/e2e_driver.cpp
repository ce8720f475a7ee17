// End-to-end scenarios: drives the real Zelvane_Photo.exe through its windows
// as a user would, and checks what it shows and the files it writes.
//
//   e2e_driver --app <exe> --work <folder> --probe <e2e_probe.dll>
//              [--immutable <file>] [--zlvconvert <exe>] [--only <text>]
//              [--except <text>] [--every K/N] [--sweep <folder> [--sweep-shard K/N]]
//
// --only and --except pick scenarios by a part of their names, --every K/N
// the K-th of every N of those, and --sweep-shard K/N the K-th of every N
// sweep files: so that several drivers, each with its own Wine prefix and
// display, share the scenarios between them.
// All paths are Windows paths. Prints one line per scenario, "PASS name",
// "FAIL name: reason" or "SKIP name: reason", and exits 1 if any failed.
// For a screenshot it prints "SCREENSHOT <name>" and waits (at most 20 s)
// for <work>\shots\<name>.done, which the wrapper script creates.

#include <windows.h>

#include <commctrl.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fitted_picture.h"
#include "fixtures.h"
#include "lcd_bitmap_file.h"
#include "oriented_files.h"
#include "picture_decoder.h"
#include "program_session.h"
#include "remote_probe.h"
#include "sample_pictures.h"
#include "screen.h"

namespace e2e {
namespace {

// Control ids in the program's main dialog. PostClick, SetChecked, ControlText and GetDlgItem
// address the controls by these numbers, so they must change together with the program's own; a
// wrong one makes a scenario act on another control or on none.
constexpr int kOpen = 1000, kPreview = 1001, kSizeLabel = 1002, kSave = 1003, kStretch = 1004, kTwoBytes = 1005;
constexpr int kHelp = 57670;
constexpr wchar_t kAppName[] = L"Zelvane_Photo";

// One Context lives for the whole run and goes to the scenarios by reference. Its pictures serve
// twice: MakeFixtures encodes them into the files the program opens, and the scenarios work out
// the expected preview and saved bytes from the same pixels, so changing a picture here changes
// both sides, but not the sizes and labels written out in the scenarios.
struct Context {
    std::wstring app;        // the program, in a folder of its own with its .chm
    std::wstring appNoHelp;  // a second copy without a .chm beside it
    std::wstring work;
    std::wstring probe;
    std::wstring immutable;  // a file the wrapper made immutable, or empty
    std::wstring zlvconvert; // the command-line converter, or empty
    std::wstring sweep;      // a folder of pictures every one of which must be shown or refused, or empty
    std::size_t sweepShard = 0, sweepShards = 1;  // this driver's share of the sweep: file i when i % shards == shard
    std::wstring fixtures;
    // Fitted to the 130-pixel panel, 640x480 becomes 130 wide and 480 * 130 / 640 = 97.5 high, cut
    // to 97. The labels, preview sizes and byte counts of many scenarios rest on that 130 x 97.
    zelvane::Picture quadrants = test_support::MakeQuadrants(640, 480);
    zelvane::Picture card = test_support::MakeTestCard(99, 77);
    // Fitted to 130 wide, the one row comes to 1 * 130 / 1000 = 0.13 of a row, so this picture
    // tries the case where the height is cut to 0.
    zelvane::Picture thin = test_support::MakeQuadrants(1000, 1);
    int folderCount = 0;

    std::wstring Fixture(const wchar_t* name) const { return fixtures + L"\\" + name; }
    // A fresh, empty output folder for one scenario.
    std::wstring NewFolder() {
        // The counter is raised before use and is not reset between scenarios, so the folders are
        // out1, out2 and so on, and no two scenarios of a run get the same one. This is what lets
        // ExpectFolderHolds demand an exact list of files.
        const std::wstring folder = work + L"\\out" + std::to_wstring(++folderCount);
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder;
    }
};

// True for a folder as well as for a file. A path whose attributes cannot be read counts as
// absent, whatever the reason.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Gives the names as the file system lists them, without sorting, so a caller that needs a fixed
// order must sort them itself, as the sweep does. A folder that cannot be listed gives the same
// empty list as an empty one.
std::vector<std::wstring> FolderContents(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so the body must run before
    // FindNextFileW is asked; a plain while loop would lose that entry.
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// For failure texts: two names give "a.zlv, b.zlv", and an empty list gives "nothing" so that the
// sentence around it still reads well.
std::string Join(const std::vector<std::wstring>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + Utf8(name);
    return text.empty() ? "nothing" : text;
}

// Compares the order too. The callers pass no name, one name, or a list FolderContents returned
// earlier for the same folder. Listing the whole folder, instead of looking for one file, also
// catches a temporary or misnamed file left beside the expected one.
void ExpectFolderHolds(const std::wstring& folder, const std::vector<std::wstring>& names) {
    const std::vector<std::wstring> actual = FolderContents(folder);
    Expect(actual == names, "the output folder holds " + Join(actual) + ", expected " + Join(names));
}

// Reports the first box; its text usually explains the failure. The callers pass what OpenPicture
// or DrainUntilIdle collected, and `when` completes the sentence, as in "unexpected message box
// opening a 640x480 BMP".
void ExpectNoBoxes(const std::vector<MessageBoxSeen>& boxes, const std::string& when) {
    if (!boxes.empty())
        throw ScenarioFailure("unexpected message box " + when + ": " + boxes.front().Describe());
}

// Exactly one box with this caption and text.
void ExpectOneBox(const std::vector<MessageBoxSeen>& boxes, const std::wstring& caption, const std::wstring& text,
                  const std::string& when) {
    // Has to come first: the checks below read boxes[0], which exists only because Expect leaves
    // the function by throwing when there is no box.
    Expect(!boxes.empty(), "no message box " + when + " (expected \"" + Utf8(text) + "\")");
    if (boxes.size() > 1)
        throw ScenarioFailure(std::to_string(boxes.size()) + " message boxes " + when + ", the second " +
                              boxes[1].Describe());
    // Caption and text must match to the character. Icon and owner are left to the callers, since
    // they differ from box to box.
    Expect(boxes[0].caption == caption && boxes[0].text == text,
           "message box " + when + " was " + boxes[0].Describe() + ", expected " + Utf8(caption) + ": \"" +
               Utf8(text) + "\"");
}

// The text is compared as a whole, including the label's uneven spacing, "Height= 97, Width=130",
// with a space after the first equals sign and none after the second.
void ExpectLabel(ProgramSession& program, const std::wstring& expected) {
    const std::wstring label = program.ControlText(kSizeLabel);
    Expect(label == expected, "size label reads \"" + Utf8(label) + "\", expected \"" + Utf8(expected) + "\"");
}

void ExpectPreviewSize(ProgramSession& program, int width, int height) {
    const SIZE size = program.PreviewSize();
    Expect(size.cx == width && size.cy == height, "preview is " + std::to_string(size.cx) + "x" +
                                                      std::to_string(size.cy) + ", expected " + std::to_string(width) +
                                                      "x" + std::to_string(height));
}

// The preview's pixels on screen against the picture the program must show.
void ExpectPreviewShows(ProgramSession& program, const zelvane::Picture& expected) {
    // Reads the real screen instead of asking the program, so a picture that is loaded but not
    // painted fails here. The preview must be uncovered at this moment, because another window on
    // top of it would be captured in its place.
    HWND preview = GetDlgItem(program.Main(), kPreview);
    RECT area{};
    GetClientRect(preview, &area);
    // Turns the client rectangle into screen coordinates for CaptureScreen. The 2 says that the
    // RECT is passed as two points, its top-left and bottom-right corners.
    MapWindowPoints(preview, nullptr, reinterpret_cast<POINT*>(&area), 2);
    const Pixels shown = CaptureScreen(area);
    Expect(!shown.colours.empty(), "could not read the screen under the preview");
    const std::string verdict = ComparePixels(shown, expected);
    Expect(verdict == "same", "the preview does not show the expected picture: " + verdict);
}

// The full check of one save: the overwrite prompt came exactly when it should, a single
// completion box followed, owned by the dialog and without an icon, and the file on disk holds the
// expected bytes. The boxes are checked before the file, so a refused save is reported by its own
// message and not as a missing file.
void ExpectSaved(const SaveOutcome& outcome, const std::wstring& path, const Bytes& expected, bool promptExpected) {
    Expect(outcome.overwritePrompted == promptExpected,
           promptExpected ? "no overwrite prompt for an existing file"
                          : "unexpected overwrite prompt: " + outcome.prompt.Describe());
    ExpectOneBox(outcome.boxes, kAppName, L"Save to file complete.", "after saving");
    Expect(outcome.boxes[0].ownedByMain, "\"Save to file complete.\" is not owned by the main dialog");
    Expect(!outcome.boxes[0].hasIcon, "\"Save to file complete.\" shows an icon");
    Bytes actual;
    Expect(ReadFileBytes(path, actual), "no file at " + Utf8(path) + " after saving");
    // CompareBytes, like ComparePixels, answers "same" or a description of the difference, so the
    // verdict can go straight into the failure text.
    const std::string verdict = CompareBytes(actual, expected);
    Expect(verdict == "same", "saved file differs from the expected encoding: " + verdict);
}

// The usual last step of a scenario: it proves that the program still reacts to its button and
// exits with 0 after whatever was done to it. A scenario that throws earlier does not get here.
void CloseWithDone(ProgramSession& program) {
    program.PostClick(IDOK);
    const DWORD code = program.WaitForExit();
    Expect(code == 0, "exit code " + std::to_string(code) + " after \"Done\"");
}

// Announces the picture on stdout, then polls for the wrapper's .done file so the window stays as
// it is until the picture is taken. If nobody answers within 20 s a note is printed and the
// scenario goes on: a missing screenshot does not make it fail.
void Screenshot(const Context& context, const std::string& name) {
    // The name is widened character by character, so it has to be plain ASCII for the file name
    // here to match the name printed below.
    const std::wstring done = context.work + L"\\shots\\" + std::wstring(name.begin(), name.end()) + L".done";
    std::printf("SCREENSHOT %s\n", name.c_str());
    std::fflush(stdout);
    if (!PollUntil(20000, [&] { return FileExists(done); }))
        std::printf("note: screenshot %s was not taken (no wrapper answered)\n", name.c_str());
}

const std::wstring kQuadBmp = L"quadrants_640x480.bmp";
const std::wstring kQuadPng = L"quadrants_640x480.png";

// ---- Main dialog and picture workflow ----

std::string OpenBmpSavesExpectedFile(Context& context) {
    // The base case, checked from two sides: against the bytes that ExpectedZlv computes from the
    // fixture's pixels, and against constants written out by hand, so that an error shared by the
    // program and the expectation still shows.
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(kQuadBmp.c_str())), "opening a 640x480 BMP");
    ExpectLabel(program, L"Height= 97, Width=130");
    ExpectPreviewSize(program, 130, 97);
    const zelvane::Picture shown = ExpectedShown(context.quadrants, 0, 0);
    ExpectPreviewShows(program, shown);
    Screenshot(context, "main_with_picture");

    const std::wstring out = folder + L"\\quadrants.zlv";
    const SaveOutcome outcome = program.SavePicture(out, Overwrite::NotExpected);
    // The three numbers after the picture stand for the check boxes: Stretch to fit at opening, 2
    // bytes/pixel at opening, and 2 bytes/pixel at saving. ExpectedShown takes the first two,
    // since the preview does not depend on the saving.
    ExpectSaved(outcome, out, ExpectedZlv(context.quadrants, 0, 0, 0), false);
    // Independently of the core: header, size, and the corner colours' nibbles.
    Bytes file;
    ReadFileBytes(out, file);
    // Mode 2 packs two pixels into three bytes, so a row of 130 pixels takes 195 bytes: 97 * 195 =
    // 18,915, plus the 3 header bytes gives 18,918. This check must precede the ones that index up
    // to file[18917].
    Expect(file.size() == 18918, "file is " + std::to_string(file.size()) + " bytes, expected 18,918");
    // The header is the mode, the width and the height, one byte apiece: 2, 130 = 0x82, 97 = 0x61.
    Expect(file[0] == 2 && file[1] == 130 && file[2] == 97, "header is not 02 82 61");
    // Four bits per colour, red, green, blue: two neighbouring pixels F,2,1 and F,2,1 are written
    // as the nibbles F 2 1 F 2 1, hence F2 1F 21. The last three bytes of the file hold two pixels
    // C,B,6 in the same way.
    Expect(file[3] == 0xF2 && file[4] == 0x1F && file[5] == 0x21, "the top-left pair is not F2 1F 21");
    Expect(file[18915] == 0xCB && file[18916] == 0x6C && file[18917] == 0xB6, "the bottom-right pair is not CB 6C B6");
    ExpectFolderHolds(folder, {L"quadrants.zlv"});
    CloseWithDone(program);
    return "18,918 bytes as encoded by the core from the fixture's pixels; preview pixels match";
}

// The JPEG fixture comes from the wrapper and not from MakeFixtures, so its absence skips the
// scenario. As the format is lossy, the saved file is held to its size, header and first pixel and
// not to the core's exact bytes.
std::string OpenJpeg(Context& context) {
    const std::wstring jpeg = context.Fixture(L"quadrants_640x480.jpg");
    if (!FileExists(jpeg))
        throw ScenarioSkip("no JPEG fixture (ImageMagick's convert did not make one)");
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(jpeg), "opening a 640x480 JPEG");
    ExpectLabel(program, L"Height= 97, Width=130");
    ExpectPreviewSize(program, 130, 97);
    const std::wstring out = folder + L"\\from_jpeg.zlv";
    const SaveOutcome outcome = program.SavePicture(out, Overwrite::NotExpected);
    ExpectOneBox(outcome.boxes, kAppName, L"Save to file complete.", "after saving");
    Bytes file;
    Expect(ReadFileBytes(out, file), "no file after saving");
    Expect(file.size() == 18918, "file is " + std::to_string(file.size()) + " bytes, expected 18,918");
    Expect(file[0] == 2 && file[1] == 130 && file[2] == 97, "header is not 02 82 61");
    // Lossy: the first pixel's nibbles within one step of the top-left colour F,2,1.
    const int r = file[3] >> 4, g = file[3] & 15, b = file[4] >> 4;
    // One step either way of 15,2,1. Red needs no upper limit because a nibble ends at 15, and
    // blue needs no lower one because one step below 1 is already 0.
    Expect(r >= 14 && g <= 3 && g >= 1 && b <= 2, "top-left pixel of the JPEG is " + std::to_string(r) + "," +
                                                      std::to_string(g) + "," + std::to_string(b) + ", expected near 15,2,1");
    CloseWithDone(program);
    return {};
}

// Shows that the two uses of the 2 bytes/pixel check box are separate: at opening it decides
// whether an odd width is made even, at saving it decides the mode. So the box is set before
// OpenPicture, and then one opened picture is saved twice with the box in different states.
std::string TwoBytesAtOpenAdjustsOddWidth(Context& context) {
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    program.SetChecked(kTwoBytes, true);
    const std::vector<MessageBoxSeen> boxes = program.OpenPicture(context.Fixture(L"card_99x77.png"));
    ExpectOneBox(boxes, L"Note", L"Image width adjusted to be an even number.", "opening 99x77 with 2 bytes/pixel");
    Expect(boxes[0].ownedByMain, "the Note box is not owned by the main dialog");
    Expect(!boxes[0].hasIcon, "the Note box shows an icon");
    ExpectLabel(program, L"Height= 77, Width=98");
    ExpectPreviewSize(program, 98, 77);
    ExpectPreviewShows(program, ExpectedShown(context.card, 0, 1));

    // Saved with the box still checked: mode 4, the even width.
    const std::wstring four = folder + L"\\mode4.zlv";
    ExpectSaved(program.SavePicture(four, Overwrite::NotExpected), four, ExpectedZlv(context.card, 0, 1, 1), false);
    // Cleared before saving: mode 2, still the width chosen at opening.
    program.SetChecked(kTwoBytes, false);
    const std::wstring two = folder + L"\\mode2.zlv";
    // Flags 0, 1, 0: the box was checked at opening and is clear now, so the file keeps the width
    // of 98 but is written in mode 2.
    ExpectSaved(program.SavePicture(two, Overwrite::NotExpected), two, ExpectedZlv(context.card, 0, 1, 0), false);
    CloseWithDone(program);
    // Mode 4 takes two bytes a pixel: 98 * 77 * 2 + 3 = 15,095. Mode 2 takes one and a half: 98 *
    // 77 * 3 / 2 + 3 = 11,322.
    return "Note shown once; 15,095 bytes in mode 4, 11,322 in mode 2";
}

// The counterpart of the scenario above: with the box clear at opening, the width stays 99 and no
// Note appears, and checking the box afterwards changes the mode without touching the width.
// ExpectSaved would fail on a late Note, since it accepts just the completion box.
std::string TwoBytesClearedKeepsOddWidth(Context& context) {
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(L"card_99x77.png")), "opening 99x77 with 2 bytes/pixel cleared");
    ExpectLabel(program, L"Height= 77, Width=99");
    ExpectPreviewSize(program, 99, 77);
    ExpectPreviewShows(program, ExpectedShown(context.card, 0, 0));
    const std::wstring two = folder + L"\\odd_mode2.zlv";
    ExpectSaved(program.SavePicture(two, Overwrite::NotExpected), two, ExpectedZlv(context.card, 0, 0, 0), false);
    // Checked only at saving time: mode 4, width 99, and still no Note.
    program.SetChecked(kTwoBytes, true);
    const std::wstring four = folder + L"\\odd_mode4.zlv";
    ExpectSaved(program.SavePicture(four, Overwrite::NotExpected), four, ExpectedZlv(context.card, 0, 0, 1), false);
    CloseWithDone(program);
    return {};
}

// With Stretch to fit the proportions are dropped and the 640x480 picture fills the whole 130 x
// 130 panel. The box has to be checked before opening, because the fitting happens then.
std::string StretchToFit(Context& context) {
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    program.SetChecked(kStretch, true);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(kQuadPng.c_str())), "opening with Stretch to fit");
    ExpectLabel(program, L"Height= 130, Width=130");
    ExpectPreviewSize(program, 130, 130);
    ExpectPreviewShows(program, ExpectedShown(context.quadrants, 1, 0));
    const std::wstring out = folder + L"\\stretched.zlv";
    ExpectSaved(program.SavePicture(out, Overwrite::NotExpected), out, ExpectedZlv(context.quadrants, 1, 0, 0), false);
    CloseWithDone(program);
    // 130 * 130 pixels at one and a half bytes are 25,350 bytes, plus 3 of header.
    return "PNG fixture, 25,353 bytes";
}

// A camera's portrait, stored on its side (384 x 288) with Exif orientation
// 6, is shown and saved upright at 97 x 130. The oracle decodes the same JPEG
// data without the tag through the decoder the program uses, fitted as
// stored, and turns it with the test's own mapping of the tag.
// A portrait scene that is plainly upright or not: sky over ground, a sun at
// the top right, a tree standing on the ground at the left.
zelvane::Picture PortraitScene(std::int32_t width, std::int32_t height) {
    zelvane::Picture scene(width, height);
    // For the 288 x 384 picture used below, the horizon is at row 256, the sun is centred on (216,
    // 64) with radius 36, and the crown on (72, 153) with radius 41. Neither half mirrors the
    // other, so a picture turned or flipped the wrong way cannot match by chance.
    const std::int32_t horizon = height * 2 / 3;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            zelvane::Rgb c;
            if (y < horizon)
                c = {static_cast<std::uint8_t>(90 + 120 * y / horizon), static_cast<std::uint8_t>(150 + 80 * y / horizon), 240};
            else
                c = {40, static_cast<std::uint8_t>(150 - 60 * (y - horizon) / (height - horizon)), 50};
            // The shapes are painted in order, later ones over earlier ones: background, sun,
            // crown, trunk. The trunk starts at the crown's centre and so covers part of it, and
            // it reaches a few rows below the horizon so that the tree stands on the ground.
            const std::int32_t sx = x - width * 3 / 4, sy = y - height / 6, r = width / 8;
            if (sx * sx + sy * sy < r * r)
                c = {250, 210, 40};
            const std::int32_t tx = x - width / 4, ty = y - horizon * 3 / 5, crown = width / 7;
            if (tx * tx + ty * ty < crown * crown)
                c = {30, 110, 40};
            if (x >= width / 4 - width / 40 && x < width / 4 + width / 40 && y > horizon * 3 / 5 && y < horizon + 4)
                c = {110, 70, 30};
            scene.SetPixel(x, y, c);
        }
    return scene;
}

std::string PortraitPhotoShownUpright(Context& context) {
    const zelvane::Picture upright = PortraitScene(288, 384);
    // Turns the upright 288 x 384 scene into the 384 x 288 pixels a camera would store. `stored`
    // itself carries no Exif tag; only the copy written to portrait.jpg for the program gets one.
    const Bytes stored =
        test_support::EncodeJpegFullQuality(test_support::StoredAs(upright, zelvane::Orientation::Rotate90));
    const std::wstring folder = context.NewFolder();
    const std::wstring photo = folder + L"\\portrait.jpg";
    WriteFileBytes(photo, test_support::WithJpegExif(stored, test_support::ExifBlock(6, test_support::ByteOrder::Big)));
    zelvane::StandardPictureDecoder decoder;
    const auto reader = decoder.OpenMemory(stored.data(), stored.size(), {});
    // KeepStored fits the picture lying on its side: 384 x 288 becomes 130 wide and 288 * 130 /
    // 384 = 97.5, cut to 97, high. The turn that follows swaps this to 97 x 130, the size the
    // label must show.
    const zelvane::PictureFit asStored = zelvane::FitPicture(*reader, 0, 0, zelvane::OrientationUse::KeepStored);
    // Rotate270 undoes the Rotate90 that StoredAs applied when the file was made, so the result is
    // upright without the program's own handling of the tag having any part in it.
    const zelvane::Picture expected =
        test_support::StoredAs(zelvane::DecodeFittedPicture(*reader, asStored), zelvane::Orientation::Rotate270);

    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(photo), "opening a portrait JPEG with orientation 6");
    ExpectLabel(program, L"Height= 130, Width=97");
    ExpectPreviewSize(program, 97, 130);
    // `expected` already measures 97 x 130, so the fitting inside ExpectedShown has nothing left
    // to shrink.
    ExpectPreviewShows(program, ExpectedShown(expected, 0, 0));
    Screenshot(context, "portrait_upright");
    const std::wstring out = folder + L"\\portrait.zlv";
    ExpectSaved(program.SavePicture(out, Overwrite::NotExpected), out, ExpectedZlv(expected, 0, 0, 0), false);
    CloseWithDone(program);
    return "shown and saved upright, 97 x 130";
}

// The label and the picture disagree on purpose: the label shows the computed height, 0.13 cut to
// 0, while the preview and the saved file have one row, as a picture cannot have none.
std::string ThinPicture(Context& context) {
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(L"thin_1000x1.bmp")), "opening 1000x1");
    ExpectLabel(program, L"Height= 0, Width=130");
    ExpectPreviewSize(program, 130, 1);
    const std::wstring out = folder + L"\\thin.zlv";
    ExpectSaved(program.SavePicture(out, Overwrite::NotExpected), out, ExpectedZlv(context.thin, 0, 0, 0), false);
    Bytes file;
    ReadFileBytes(out, file);
    // One row of 130 pixels at one and a half bytes is 195 bytes, and the header makes 198. The
    // size is tested first, so the header bytes are read only from a file that has them.
    Expect(file.size() == 198 && file[1] == 130 && file[2] == 1, "header does not say 130 x 1");
    CloseWithDone(program);
    return {};
}

// Both boxes are checked between the opening and the cancelled dialog, so a program that refits
// the picture or resets its controls on Cancel is caught by the label, the preview size or the
// check boxes.
std::string CancelChangesNothing(Context& context) {
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(kQuadBmp.c_str())), "opening");
    program.SetChecked(kStretch, true);
    program.SetChecked(kTwoBytes, true);
    program.OpenAndCancel();
    ExpectNoBoxes(program.DrainUntilIdle(), "after cancelling the open dialog");
    ExpectLabel(program, L"Height= 97, Width=130");
    ExpectPreviewSize(program, 130, 97);
    Expect(program.Checked(kStretch) && program.Checked(kTwoBytes), "cancelling the open changed the check boxes");

    const std::wstring cancelled = folder + L"\\cancelled.zlv";
    program.SaveAndCancel(cancelled);
    ExpectNoBoxes(program.DrainUntilIdle(), "after cancelling the save dialog");
    ExpectFolderHolds(folder, {});
    ExpectLabel(program, L"Height= 97, Width=130");

    // The preview still holds the first picture; the mode follows the box now checked.
    const std::wstring out = folder + L"\\after_cancel.zlv";
    // Flags 0, 0, 1: Stretch to fit and 2 bytes/pixel were checked too late to affect the opened
    // picture, so of the two only the second still counts, and it selects mode 4 for this save.
    ExpectSaved(program.SavePicture(out, Overwrite::NotExpected), out, ExpectedZlv(context.quadrants, 0, 0, 1), false);
    CloseWithDone(program);
    return {};
}

// Run for a missing file, a text file, a cut PNG and a cut JPEG, which must all end in the same
// message. A good picture is opened first so that there is something to lose: the bad file must
// leave its label, preview and check boxes alone.
std::string FailedOpenKeepsPicture(Context& context, const wchar_t* badName) {
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(kQuadBmp.c_str())), "opening the good picture");
    const std::vector<MessageBoxSeen> boxes = program.OpenPicture(context.Fixture(badName));
    ExpectOneBox(boxes, kAppName, L"File not found or invalid format", "opening " + Utf8(badName));
    Expect(boxes[0].icon == "exclamation", "the failure box shows icon \"" + boxes[0].icon + "\", expected the exclamation mark");
    ExpectLabel(program, L"Height= 97, Width=130");
    ExpectPreviewSize(program, 130, 97);
    ExpectPreviewShows(program, ExpectedShown(context.quadrants, 0, 0));
    Expect(!program.Checked(kStretch) && !program.Checked(kTwoBytes), "the failed open changed a check box");
    const std::wstring out = folder + L"\\kept.zlv";
    // Saving shows that the program also kept the picture it holds for writing, which a correct
    // preview on screen would not prove by itself.
    ExpectSaved(program.SavePicture(out, Overwrite::NotExpected), out, ExpectedZlv(context.quadrants, 0, 0, 0), false);
    CloseWithDone(program);
    return {};
}

// FileDialogFilters opens the dialog behind the given button, reads its list of filters and
// cancels it again. A picture is opened before asking for the save dialog, since without one the
// program may refuse before showing any dialog, which SaveBeforeOpen allows.
std::string FiltersAndDefaultExtension(Context& context) {
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    const std::vector<std::wstring> openFilters = program.FileDialogFilters(kOpen);
    const std::vector<std::wstring> expectedOpen = {L"Pictures (*.bmp;*.jpg;*.png)", L"All Files (*.*)"};
    Expect(openFilters == expectedOpen, "open dialog offers " + Join(openFilters));
    ExpectNoBoxes(program.DrainUntilIdle(), "after cancelling the open dialog");
    ExpectNoBoxes(program.OpenPicture(context.Fixture(kQuadBmp.c_str())), "opening");
    const std::vector<std::wstring> saveFilters = program.FileDialogFilters(kSave);
    const std::vector<std::wstring> expectedSave = {L"Zelvane LCD Bitmap Data (*.zlv)", L"All Files (*.*)"};
    Expect(saveFilters == expectedSave, "save dialog offers " + Join(saveFilters));
    ExpectNoBoxes(program.DrainUntilIdle(), "after cancelling the save dialog");
    // A name typed without an extension gets ".zlv".
    const SaveOutcome outcome = program.SavePicture(folder + L"\\typed", Overwrite::NotExpected);
    ExpectSaved(outcome, folder + L"\\typed.zlv", ExpectedZlv(context.quadrants, 0, 0, 0), false);
    ExpectFolderHolds(folder, {L"typed.zlv"});
    CloseWithDone(program);
    return {};
}

// Two behaviours pass: refusing before the save dialog or after it. The returned note records
// which was seen. Either way there must be exactly one message and no file.
std::string SaveBeforeOpen(Context& context) {
    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    const std::wstring out = folder + L"\\nothing.zlv";
    const SaveOutcome outcome = program.SavePicture(out, Overwrite::NotExpected);
    ExpectOneBox(outcome.boxes, kAppName, L"Open a picture before saving.", "saving before any open");
    ExpectFolderHolds(folder, {});
    CloseWithDone(program);
    return outcome.fileDialogShown ? "told after the save dialog" : "told before any save dialog";
}

// One session answers the prompt both ways. No must leave the old 30,000 bytes of 0xAA untouched;
// Yes must then replace them with exactly the 18,918 bytes of the new file, so a tail of 0xAA
// means the old file was not cut.
std::string OverwritePrompt(Context& context) {
    const std::wstring folder = context.NewFolder();
    const std::wstring out = folder + L"\\existing.zlv";
    const Bytes original(30000, 0xAA);  // longer than the new file: an append or a missing truncate shows
    WriteFileBytes(out, original);
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(kQuadBmp.c_str())), "opening");

    SaveOutcome declined = program.SavePicture(out, Overwrite::NoThenCancel);
    Expect(declined.overwritePrompted, "no overwrite prompt for an existing file");
    ExpectNoBoxes(declined.boxes, "after declining to overwrite");
    Bytes now;
    ReadFileBytes(out, now);
    Expect(now == original, "declining the overwrite changed the file");

    ExpectSaved(program.SavePicture(out, Overwrite::Yes), out, ExpectedZlv(context.quadrants, 0, 0, 0), true);
    // The folder must hold the one file again, so a save that goes through a temporary file or a
    // backup has to clear it away.
    ExpectFolderHolds(folder, {L"existing.zlv"});
    CloseWithDone(program);
    // The prompt's wording is the file dialog's (Wine's), not the program's.
    return "prompt " + declined.prompt.Describe();
}

// A save that the file system refuses: the error box names the file, which
// stays as it was, and nothing else is left in its folder.
void ExpectRefusedSave(ProgramSession& program, const std::wstring& target, const std::wstring& expectedText) {
    // The target's bytes and the list of its folder are taken before the save, because the file
    // comes from outside the driver and its contents are not known here. The target must be a full
    // path with a backslash, as its folder is cut off at the last one.
    Bytes before;
    Expect(ReadFileBytes(target, before), "cannot read the target before saving");
    const std::wstring folder = target.substr(0, target.find_last_of(L'\\'));
    const std::vector<std::wstring> contents = FolderContents(folder);
    const SaveOutcome outcome = program.SavePicture(target, Overwrite::Yes);
    Expect(outcome.overwritePrompted, "no overwrite prompt for the existing file");
    ExpectOneBox(outcome.boxes, kAppName, expectedText, "saving onto the refused file");
    Expect(outcome.boxes[0].icon == "stop", "the error box shows icon \"" + outcome.boxes[0].icon + "\", expected the stop sign");
    Bytes after;
    ReadFileBytes(target, after);
    Expect(after == before, "the refused file changed");
    ExpectFolderHolds(folder, contents);
}

// The file has to be one that the system itself refuses to change, which the wrapper arranges;
// without --immutable there is nothing to test and the scenario is skipped.
std::string ReadOnlyTarget(Context& context) {
    if (context.immutable.empty())
        throw ScenarioSkip("chattr +i is not possible here (not root, or the file system refuses it)");
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(kQuadBmp.c_str())), "opening");
    ExpectRefusedSave(program, context.immutable, L"Access to " + context.immutable + L" was denied.");
    CloseWithDone(program);
    return {};
}

// Does not use ExpectRefusedSave: that reads the target right after the save, which is not
// possible while this scenario holds it without sharing. The contents are compared after the
// handle is closed.
std::string SharingViolation(Context& context) {
    const std::wstring folder = context.NewFolder();
    const std::wstring target = folder + L"\\held.zlv";
    WriteFileBytes(target, Bytes{'h', 'e', 'l', 'd'});
    ProgramSession program(context.app);
    ExpectNoBoxes(program.OpenPicture(context.Fixture(kQuadBmp.c_str())), "opening");
    // A share mode of 0 makes other attempts to open the file fail with a sharing violation until
    // the handle is closed, even though it is opened here just for reading.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Expect(held != INVALID_HANDLE_VALUE, "cannot hold the target open");
    std::string failure;
    // A failure is kept as text and not let through, so that the handle is closed on this path
    // too; otherwise it would stay open for the rest of the run and the file with it.
    try {
        // Reading needs sharing, so compare with the bytes written above.
        const SaveOutcome outcome = program.SavePicture(target, Overwrite::Yes);
        Expect(outcome.overwritePrompted, "no overwrite prompt for the existing file");
        ExpectOneBox(outcome.boxes, kAppName, L"A sharing violation occurred while accessing " + target + L".",
                     "saving onto a file held open without sharing");
        Expect(outcome.boxes[0].icon == "stop",
               "the error box shows icon \"" + outcome.boxes[0].icon + "\", expected the stop sign");
    } catch (const ScenarioFailure& error) {
        failure = error.what();
    }
    CloseHandle(held);
    // Raises the failure kept above, now that the file is free again. With no failure the text is
    // empty and the check passes.
    Expect(failure.empty(), failure);
    Bytes after;
    ReadFileBytes(target, after);
    Expect(after == Bytes({'h', 'e', 'l', 'd'}), "the held file changed");
    ExpectFolderHolds(folder, {L"held.zlv"});
    CloseWithDone(program);
    return {};
}

// ---- Application shell ----

std::string StartsIntoDialogAndDoneEnds(Context& context) {
    ProgramSession program(context.app);
    const std::vector<HWND> windows = program.Windows();
    Expect(windows.size() == 1, std::to_string(windows.size()) + " visible windows at start, expected only the dialog");
    // No owner together with WS_EX_APPWINDOW is what gives the dialog a taskbar button of its own.
    Expect(GetWindow(program.Main(), GW_OWNER) == nullptr, "the main dialog has an owner");
    Expect((GetWindowLongW(program.Main(), GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, "the main dialog is not an app window");
    ExpectLabel(program, L"");
    Expect(!program.Checked(kStretch) && !program.Checked(kTwoBytes), "a check box starts checked");
    Expect(IsWindowVisible(GetDlgItem(program.Main(), kHelp)), "the Help button is hidden");
    // Checks visibility and not existence: a hidden Cancel button passes, and so would a dialog
    // without one.
    Expect(!IsWindowVisible(GetDlgItem(program.Main(), IDCANCEL)), "the Cancel button is visible");
    Expect(program.ControlText(IDOK) == L"Done" && program.ControlText(kOpen) == L"Open Picture" &&
               program.ControlText(kSave) == L"Save Zelvane Picture" && program.ControlText(kHelp) == L"&Help",
           "button texts differ");
    Screenshot(context, "main_dialog_start");
    CloseWithDone(program);
    return {};
}

// GetFocus reports on the calling thread alone, so the focus in another process has to be asked
// for through its window's thread. GetGUIThreadInfo fails unless cbSize is set, and a failure
// gives the same null as no focus.
HWND FocusedWindow(HWND main) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Serves both Enter and Esc. The key is posted to the control that has the focus, as a real key
// press would arrive, so the program's own dialog handling decides what it means.
std::string KeyEnds(Context& context, UINT key) {
    ProgramSession program(context.app);
    HWND focus = FocusedWindow(program.Main());
    Expect(focus != nullptr, "no control has the focus");
    const int id = GetDlgCtrlID(focus);
    // The low four bits hold the button's type, and 0 and 1 are the two kinds of push button;
    // check boxes and others have higher values. Enter on a focused push button presses that
    // button, so one other than Done would make this test something else.
    const bool otherButton = ClassName(focus) == L"Button" && id != IDOK &&
                             (GetWindowLongW(focus, GWL_STYLE) & 0x0F) <= BS_DEFPUSHBUTTON;
    Expect(!otherButton, "the focus starts on push button " + std::to_string(id));
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    // The lParam of a real key release: repeat count 1, with the top two bits saying that the key
    // was down before and is now going up.
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    const DWORD code = program.WaitForExit();
    Expect(code == 0, "exit code " + std::to_string(code));
    return "focus on control " + std::to_string(id);
}

// Enter from a control that is not a push button goes to the default button.
std::string EnterOnCheckBoxEnds(Context& context) {
    ProgramSession program(context.app);
    HWND box = GetDlgItem(program.Main(), kStretch);
    // A dialog moves its own focus on WM_NEXTDLGCTL; with TRUE as lParam, wParam is the handle of
    // the control to go to. The message is posted and takes effect later, hence the polling before
    // the key is sent.
    PostMessageW(program.Main(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
    Expect(PollUntil(3000, [&] { return FocusedWindow(program.Main()) == box; }),
           "could not move the focus to \"Stretch to fit\"");
    PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(box, WM_KEYUP, VK_RETURN, 0xC0000001);
    const DWORD code = program.WaitForExit();
    Expect(code == 0, "exit code " + std::to_string(code));
    return {};
}

std::string CloseBoxEnds(Context& context) {
    ProgramSession program(context.app);
    PostMessageW(program.Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
    const DWORD code = program.WaitForExit();
    Expect(code == 0, "exit code " + std::to_string(code));
    return {};
}

// The menu is read from inside the program's process by the probe, which writes one line of
// tab-separated fields per item. The About item's id 16 is the 0x0010 that AboutBox sends as a
// system command.
std::string SystemMenuEndsWithAbout(Context& context) {
    ProgramSession program(context.app);
    const ProbeReport report = RunProbe(program.Process(), context.probe, "ProbeSystemMenu", program.Main(),
                                        context.work + L"\\menu.txt");
    Expect(report.Value("menu") != "none", "the main dialog has no system menu");
    const std::vector<std::string> items = report.Values("item");
    // Must come before items.size() - 2 is used as an index, since that subtraction would wrap
    // around for a shorter list.
    Expect(items.size() >= 2, "the system menu has " + std::to_string(items.size()) + " items");
    const std::string& last = items.back();
    const std::string& beforeLast = items[items.size() - 2];
    Expect(last.find("\t16\ttext\t&About Zelvane_Photo...") != std::string::npos,
           "the last item is \"" + last + "\", expected id 16 \"&About Zelvane_Photo...\"");
    Expect(beforeLast.find("\tsep\t") != std::string::npos, "the item before it is \"" + beforeLast + "\", not a separator");
    CloseWithDone(program);
    return std::to_string(items.size()) + " items";
}

std::string AboutBox(Context& context) {
    ProgramSession program(context.app);
    // Posted and not sent: a modal box runs its own message loop inside the command's handler, so
    // a sent message would not return until the box was closed, and nobody would be left to close
    // it.
    PostMessageW(program.Main(), WM_SYSCOMMAND, 0x0010, 0);
    HWND about = nullptr;
    Expect(PollUntil(10000,
                     [&] {
                         for (HWND window : program.Windows())
                             if (window != program.Main() && WindowText(window) == L"About Zelvane_Photo")
                                 about = window;
                         return about != nullptr;
                     }),
           "no \"About Zelvane_Photo\" window after the system-menu command");
    Expect(GetWindow(about, GW_OWNER) == program.Main(), "the About box is not owned by the main dialog");
    // A modal box disables its owner while it is open; after OK the dialog must be enabled and
    // answering again, which is checked further down.
    Expect(!IsWindowEnabled(program.Main()), "the main dialog stays enabled under the About box");
    std::vector<std::wstring> texts;
    bool icon = false;
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        texts.push_back(WindowText(child));
        // Several control styles share the bits under SS_TYPEMASK, so they are masked and compared
        // as one value; testing for the SS_ICON bits alone would also match other types.
        icon = icon || (ClassName(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON);
    }
    auto has = [&](const std::wstring& text) {
        for (const auto& t : texts)
            if (t == text)
                return true;
        return false;
    };
    Expect(has(L"Zelvane_Photo Version 1.0"), "no \"Zelvane_Photo Version 1.0\" text; texts: " + Join(texts));
    Expect(has(L"OK") && GetDlgItem(about, IDOK) != nullptr, "no OK button");
    Expect(icon, "no icon in the About box");
    Screenshot(context, "about_box");
    program.Answer(about, IDOK);
    Expect(IsWindowEnabled(program.Main()) && program.Responsive(), "the main dialog did not come back");
    ExpectNoBoxes(program.DrainUntilIdle(), "after the About box");
    CloseWithDone(program);
    return {};
}

// The probe compares the window's big, small and drag icons with resource 128 inside the program
// and reports "same", a tab and details for a match. The final note cuts off those five
// characters, which the loop has by then proved to be there.
std::string WindowIcons(Context& context) {
    ProgramSession program(context.app);
    const ProbeReport report =
        RunProbe(program.Process(), context.probe, "ProbeIcons", program.Main(), context.work + L"\\icons.txt");
    Expect(report.Value("resource") != "none", "the program has no icon resource 128");
    for (const char* kind : {"big", "small", "drag"}) {
        const std::string value = report.Value(kind);
        Expect(value.compare(0, 5, "same\t") == 0,
               std::string(kind) + " icon: " + (value.empty() ? "not reported" : value) + " (expected resource 128)");
    }
    CloseWithDone(program);
    return "big " + report.Value("big").substr(5) + ", small " + report.Value("small").substr(5);
}

// Checks the minimized painting in two ways: the probe records the icon drawing the program does,
// and where the minimized window has a client area big enough, the pixels on screen are compared
// as well.
std::string MinimizedPaintsIcon(Context& context) {
    const int size = GetSystemMetrics(SM_CXICON);
    IconRender icon;
    Expect(RenderProgramIcon(context.app, size, icon), "cannot load icon 128 from the program file");
    ProgramSession program(context.app);
    // Wine's virtual desktop now and then drops the first SC_MINIMIZE sent to
    // a new window (a bare dialog of our own shows the same), so ask again.
    int attempts = 0;
    // At most five requests, each waited on for up to 1.5 s. `attempts` ends up as the number of
    // requests made, and the note mentions it when there was more than one.
    for (; attempts < 5 && !IsIconic(program.Main()); ++attempts) {
        PostMessageW(program.Main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        PollUntil(1500, [&] { return IsIconic(program.Main()) != FALSE; });
    }
    Expect(IsIconic(program.Main()), "the dialog did not minimize");
    Expect(program.Responsive(), "the minimized dialog does not answer");
    Sleep(300);  // let the iconic window paint
    Screenshot(context, "minimized");

    // Wine shows a minimized window as a bare caption with an empty client
    // area, so the painting cannot be seen on screen: record it from inside.
    const ProbeReport paint = RunProbe(program.Process(), context.probe, "ProbeIconicPaint", program.Main(),
                                       context.work + L"\\iconic.txt");
    Expect(paint.Value("iconic") == "1", "the window was not iconic when asked to paint");
    Expect(paint.Value("imports") != "0", "the program imports neither DrawIcon nor DrawIconEx");
    const std::vector<std::string> draws = paint.Values("draw");
    Expect(draws.size() == 1, std::to_string(draws.size()) + " icon draws in one minimized paint, expected 1");
    int clientWidth = 0, clientHeight = 0;
    std::sscanf(paint.Value("client").c_str(), "%dx%d", &clientWidth, &clientHeight);
    // The centring formula the program must follow, with its rounding. A client 36 wide and a
    // 32-pixel icon give (36 - 32 + 1) / 2 = 2. An empty client area gives -31 / 2 = -15, as
    // integer division drops the fraction, so even there the position can be compared.
    const std::string expectedDraw =
        std::to_string((clientWidth - size + 1) / 2) + "," + std::to_string((clientHeight - size + 1) / 2) + ",same";
    Expect(draws[0] == expectedDraw, "minimized paint drew " + draws[0] + ", expected " + expectedDraw +
                                         " (client " + paint.Value("client") + ")");
    std::string note = (attempts > 1 ? "minimized on request " + std::to_string(attempts) + "; " : std::string()) +
                       "client " + paint.Value("client") + ", drew icon 128 at " + draws[0].substr(0, draws[0].rfind(','));

    // Where the platform gives the minimized window a client area, the icon
    // must also be on screen there.
    if (clientWidth >= size && clientHeight >= size) {
        POINT origin{(clientWidth - size + 1) / 2, (clientHeight - size + 1) / 2};
        ClientToScreen(program.Main(), &origin);
        const Pixels shown = CaptureScreen(RECT{origin.x, origin.y, origin.x + size, origin.y + size});
        // A pixel that looks the same drawn on white and on black is opaque, and only those can be
        // compared, because the others depend on what lies behind the icon. A failed capture
        // leaves both counts at 0, which the check on `opaque` turns into a failure.
        int opaque = 0, matching = 0;
        for (int y = 0; y < size && !shown.colours.empty(); ++y)
            for (int x = 0; x < size; ++x)
                if (icon.onWhite.At(x, y) == icon.onBlack.At(x, y)) {
                    ++opaque;
                    matching += shown.At(x, y) == icon.onWhite.At(x, y);
                }
        Expect(opaque > 0 && matching == opaque, "on screen " + std::to_string(matching) + " of " +
                                                     std::to_string(opaque) + " opaque icon pixels match");
        note += ", and on screen";
    } else {
        note += " (not visible under Wine: empty iconic client area)";
    }
    PostMessageW(program.Main(), WM_SYSCOMMAND, SC_RESTORE, 0);
    Expect(PollUntil(5000, [&] { return !IsIconic(program.Main()); }), "the dialog did not restore");
    ExpectNoBoxes(program.DrainUntilIdle(), "after restoring");
    CloseWithDone(program);
    return note;
}

// Callback for EnumChildWindows: stores the first tree view it meets through `found` and returns
// FALSE to end the search there. If there is none, the caller's handle stays null.
BOOL CALLBACK FindTreeView(HWND child, LPARAM found) {
    if (ClassName(child) != WC_TREEVIEWW)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

// Entries in the contents tree of a help viewer window; -1 while it has no tree.
LRESULT HelpContentsEntries(HWND viewer) {
    // Sent with a limit of 1 s because the viewer belongs to the program, which may be busy; a
    // plain SendMessage would hang the driver with it. A timeout gives -1 like a missing tree,
    // while 0 means a tree not yet filled, so callers wait for more than 0.
    HWND tree = nullptr;
    EnumChildWindows(viewer, FindTreeView, reinterpret_cast<LPARAM>(&tree));
    DWORD_PTR count = 0;
    if (!tree || !SendMessageTimeoutW(tree, TVM_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 1000, &count))
        return -1;
    return static_cast<LRESULT>(count);
}

std::string HelpOpensViewer(Context& context) {
    // Replaces the last four characters, so the program's path must end in a three-letter
    // extension such as ".exe". HelpRequest builds its expected file name in the same way.
    const std::wstring chm = context.app.substr(0, context.app.size() - 4) + L".chm";
    if (!FileExists(chm))
        throw ScenarioSkip("no Zelvane_Photo.chm beside the program (help not built)");
    ProgramSession program(context.app);
    program.PostClick(kHelp);
    HWND viewer = nullptr;
    Expect(PollUntil(15000, [&] { return (viewer = program.FindWindowOfClass(L"HH Parent")) != nullptr; }),
           "no \"HH Parent\" window after Help");
    const std::string title = Utf8(WindowText(viewer));
    // The viewer window shows before hhctrl has built its contents pane, and
    // the program's thread paints that pane only once HtmlHelpW has returned:
    // wait for a filled contents tree and a responsive program, then have
    // the viewer repaint, so the picture shows what a user sees.
    LRESULT entries = -1;
    Expect(PollUntil(10000, [&] { return (entries = HelpContentsEntries(viewer)) > 0 && program.Responsive(); }),
           "the help viewer's contents list is empty");
    RedrawWindow(viewer, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Expect(program.Responsive(), "the program stopped responding after opening help");
    Screenshot(context, "help_viewer");
    // Done is pressed with the help viewer still open, so this also checks that an open viewer
    // does not keep the program from ending with code 0.
    CloseWithDone(program);
    return "viewer titled \"" + title + "\", " + std::to_string(entries) + " contents entries";
}

std::string HelpRequest(Context& context) {
    ProgramSession program(context.app);
    const std::wstring reportPath = context.work + L"\\help.txt";
    // The recorder must be in place before Help is clicked, since it can only note calls made
    // after that. It writes to the same report file that is polled below.
    const ProbeReport hook = RunProbe(program.Process(), context.probe, "HookHtmlHelp", nullptr, reportPath);
    Expect(hook.Value("hook") == "installed", "the help recorder could not be installed");
    program.PostClick(kHelp);
    ProbeReport calls;
    Expect(PollUntil(10000,
                     [&] {
                         calls = ReadProbeReport(reportPath);
                         // Waits for the "end" entry and not for the first line, so that a call
                         // still being written is not taken for a complete one with fields
                         // missing.
                         return !calls.Values("end").empty();
                     }),
           "Help made no HtmlHelpW call");
    // The recorder answers NULL, as HtmlHelpW does when no viewer opens, so
    // the program may say so; that answer is its own affair here.
    const std::vector<MessageBoxSeen> boxes = program.DrainUntilIdle();
    // The ending is in capitals because this is compared with the very string the program passes,
    // not with a file on disk.
    const std::string expectedFile = Utf8(context.app.substr(0, context.app.size() - 4)) + ".CHM";
    const std::vector<std::string> files = calls.Values("file"), commands = calls.Values("command"),
                                   data = calls.Values("data"), callers = calls.Values("caller");
    std::string seen;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        seen += " [" + commands[i] + " " + data[i] + " " + files[i] + "]";
        // Command 15 is HH_HELP_CONTEXT. The report gives numbers in decimal, so 0x20066 is looked
        // for as "131174". Calls with other commands or data are passed over, but are listed in
        // the failure text if no call matches.
        if (commands[i] == "15" && data[i] == std::to_string(0x20066)) {
            Expect(files[i] == expectedFile, "help file \"" + files[i] + "\", expected \"" + expectedFile + "\"");
            Expect(callers[i] == std::to_string(reinterpret_cast<ULONG_PTR>(program.Main())),
                   "the help window's owner is not the main dialog");
            CloseWithDone(program);
            return "HH_HELP_CONTEXT 0x20066 on " + files[i] +
                   (boxes.empty() ? "" : "; on the NULL answer the program said " + boxes.front().Describe());
        }
    }
    throw ScenarioFailure("no HH_HELP_CONTEXT call for 0x20066; calls (command data file):" + seen);
}

std::string HelpWithoutFile(Context& context) {
    ProgramSession program(context.appNoHelp);
    program.PostClick(kHelp);
    // A fixed wait, because the expected result is that nothing opens and so there is no event to
    // poll for.
    Sleep(1500);
    const std::vector<MessageBoxSeen> boxes = program.DrainUntilIdle();
    Expect(program.FindWindowOfClass(L"HH Parent") == nullptr, "a help viewer opened without a help file");
    CloseWithDone(program);
    // Whether the program says something or stays silent is left open; the note records it, and
    // only a viewer window is a failure.
    return boxes.empty() ? "nothing shown" : "shown: " + boxes.front().Describe();
}

// ---- Pictures from strangers ----

bool IsSizeLabel(const std::wstring& text) {
    int height = -1, width = -1;
    // Both numbers must be found and lie between 0 and 130. The height may be 0, as in "Height= 0,
    // Width=130" for a very flat picture. An empty label gives no numbers and fails.
    return std::swscanf(text.c_str(), L"Height= %d, Width=%d", &height, &width) == 2 && height >= 0 &&
           height <= 130 && width >= 0 && width <= 130;
}

// Every file of the sweep folder is either shown (a size label, a preview
// within the panel) or refused with the one failure message; the program
// neither crashes nor hangs, and answers within 5 s.
std::string SweepOpensOrRefusesEveryFile(Context& context) {
    if (context.sweep.empty())
        throw ScenarioSkip("no sweep folder given (tests/corpus/make_corpus.sh had no source pictures)");
    const std::vector<std::wstring> folder = FolderContents(context.sweep);
    Expect(!folder.empty(), "the sweep folder is empty");
    // Sorted, so that drivers sharing the sweep agree on which file is whose.
    std::vector<std::wstring> sorted = folder;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::wstring> files;
    // Takes every N-th name from this driver's offset: share 2/3 has offset 1 and takes the sorted
    // files 1, 4, 7 and so on, so the shares do not overlap and together cover the folder.
    for (std::size_t i = context.sweepShard; i < folder.size(); i += context.sweepShards)
        files.push_back(sorted[i]);
    std::string failures;
    int shown = 0, refused = 0, problems = 0;
    double slowest = 0;
    std::wstring slowestName;
    auto program = std::make_unique<ProgramSession>(context.app);
    for (const std::wstring& name : files) {
        const ULONGLONG started = GetTickCount64();
        // A bad file is noted and the loop goes on, so one run reports the whole list of problems.
        // The 2 bytes/pixel box is not touched and starts clear; otherwise the Note about an odd
        // width would be taken for a refusal with the wrong text.
        try {
            program->SetChecked(kStretch, false);
            const std::vector<MessageBoxSeen> boxes = program->OpenPicture(context.sweep + L"\\" + name);
            if (boxes.empty()) {
                Expect(IsSizeLabel(program->ControlText(kSizeLabel)), "label " + Utf8(program->ControlText(kSizeLabel)));
                const SIZE preview = program->PreviewSize();
                Expect(preview.cx <= 130 && preview.cy <= 130, "preview larger than the panel");
                ++shown;
            } else {
                ExpectOneBox(boxes, kAppName, L"File not found or invalid format", "opening");
                ++refused;
            }
        } catch (const std::exception& error) {
            failures += "\n  " + Utf8(name) + ": " + error.what();
            ++problems;
            // The program may have crashed or be stuck behind a dialog, so the next file gets a
            // new one. The new session is started before the assignment destroys the old one.
            program = std::make_unique<ProgramSession>(context.app);  // the old one is killed
        }
        const double seconds = (GetTickCount64() - started) / 1000.0;
        if (seconds > slowest)
            slowest = seconds, slowestName = name;
    }
    // Only the slowest file is held to the limit, so several slow files add one problem. The time
    // includes starting a new program after a failure.
    if (slowest > 5)
        failures += "\n  " + Utf8(slowestName) + " took " + std::to_string(slowest) + " s (at most 5 s)", ++problems;
    Expect(problems == 0, std::to_string(problems) + " of " + std::to_string(files.size()) + " files:" + failures);
    CloseWithDone(*program);
    char note[160];
    std::snprintf(note, sizeof note, "%d shown, %d refused (share %zu/%zu of %zu), slowest %.1f s: %s", shown,
                  refused, context.sweepShard + 1, context.sweepShards, folder.size(), slowest,
                  Utf8(slowestName).c_str());
    return note;
}

// ---- The command-line converter against the dialog ----

// Quotes one argument for the command line CommandLineToArgvW parses.
std::wstring QuotedArgument(const std::wstring& arg) {
    // Backslashes are special only in front of a quote, so they are counted and written out when
    // the next character is known. A path ending in one, such as C:\a b\, would otherwise escape
    // the closing quote and swallow the next argument.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the backslashes are doubled and one more escapes the quote: one backslash
        // and a quote become three backslashes and a quote. Before another character they are
        // written as they were.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Runs zlvconvert.exe to its end (at most 60 s) with its output in a file,
// returned in `output`; returns its exit code.
DWORD RunConverter(const Context& context, const std::vector<std::wstring>& args, std::string& output) {
    std::wstring commandLine = QuotedArgument(context.zlvconvert);
    for (const std::wstring& arg : args)
        commandLine += L" " + QuotedArgument(arg);
    const std::wstring logPath = context.work + L"\\zlvconvert-output.txt";
    // Marks the two handles below as inheritable; together with the TRUE passed to CreateProcessW
    // this is what lets the converter write to them.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // A file and not a pipe, since a pipe that fills up would stop the converter unless someone
    // read it while it ran. CREATE_ALWAYS empties the log, so the output of an earlier run cannot
    // be taken for this one's.
    HANDLE log = CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                             0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = startup.hStdError = log;
    PROCESS_INFORMATION info{};
    // The command line is passed as a writable buffer, because CreateProcessW may change it while
    // it works.
    const BOOL started = CreateProcessW(context.zlvconvert.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &info);
    // Taken at once: the CloseHandle calls that follow could replace the error code. The driver's
    // own copies of the handles can be closed here because the converter has inherited its own.
    const DWORD error = GetLastError();
    CloseHandle(log);
    CloseHandle(nul);
    if (!started)
        throw ScenarioFailure("cannot start " + Utf8(context.zlvconvert) + " (error " + std::to_string(error) + ")");
    CloseHandle(info.hThread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(info.hProcess, 1);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    Bytes bytes;
    ReadFileBytes(logPath, bytes);
    output.assign(bytes.begin(), bytes.end());
    // Checked last, after the process handle is closed and the log is in `output`, so that a
    // timeout leaves nothing open.
    Expect(ended, "zlvconvert.exe did not end within 60 s: " + Utf8(commandLine));
    return code;
}

// For each fixture and each way of setting the check boxes, the dialog's
// saved file and zlvconvert.exe's output of the same file must be the same
// bytes: one decoder (GDI+ through CImage), one resampler, one encoder. The
// lossless fixtures are also held to the core's bytes from their pixels, so
// the two cannot agree on a wrong answer; the JPEG shows both take GDI+'s
// own decoding of a lossy file.
std::string ConverterMatchesDialog(Context& context) {
    // A further check lies in the middle of the loop: both files can agree with each other and
    // still be wrong, so where the pixels are known the dialog's file is also compared with the
    // core's encoding.
    if (context.zlvconvert.empty() || !FileExists(context.zlvconvert))
        throw ScenarioSkip("no zlvconvert.exe given or found beside the program");
    struct Mode {
        const wchar_t* name;
        int stretch, twoBytes;
        std::vector<std::wstring> options;
    };
    const std::vector<Mode> modes = {
        {L"plain", 0, 0, {}},
        {L"two-bytes", 0, 1, {L"--two-bytes"}},  // "2 bytes/pixel" checked at open and at save
        {L"stretch", 1, 0, {L"--stretch"}},
    };
    struct Source {
        std::wstring file;
        const zelvane::Picture* lossless;  // nullptr for the JPEG
    };
    std::vector<Source> sources = {{kQuadBmp, &context.quadrants}, {kQuadPng, &context.quadrants},
                                   {L"card_99x77.png", &context.card}, {L"card_99x77.gif", &context.card}};
    std::string note;
    // JPEG and TIFF come from an independent encoder (the wrapper's ImageMagick).
    for (const wchar_t* file : {L"quadrants_640x480.jpg", L"quadrants_640x480.tif"}) {
        if (FileExists(context.Fixture(file)))
            sources.push_back({file, nullptr});
        else
            note += "; no " + Utf8(file);
    }

    const std::wstring folder = context.NewFolder();
    ProgramSession program(context.app);
    // Counts the finished pairs and also numbers the file names, 0_plain_dialog.zlv,
    // 1_two-bytes_dialog.zlv and so on. As a failed pair ends the scenario, a number is not used
    // twice and no save meets an existing file.
    int compared = 0;
    for (const Source& source : sources) {
        for (const Mode& mode : modes) {
            const std::string row = Utf8(source.file) + " " + Utf8(mode.name) + ": ";
            const std::wstring stem = folder + L"\\" + std::to_wstring(compared) + L"_" + mode.name;
            program.SetChecked(kStretch, mode.stretch != 0);
            program.SetChecked(kTwoBytes, mode.twoBytes != 0);
            // Opening the 99-pixel card with 2 bytes/pixel checked brings up the Note about the
            // even width, which is expected and passed over here. A box with another caption is a
            // failure.
            for (const MessageBoxSeen& box : program.OpenPicture(context.Fixture(source.file.c_str())))
                if (box.caption != L"Note")
                    throw ScenarioFailure(row + "opening showed " + box.Describe());
            const std::wstring fromDialog = stem + L"_dialog.zlv";
            const SaveOutcome outcome = program.SavePicture(fromDialog, Overwrite::NotExpected);
            ExpectOneBox(outcome.boxes, kAppName, L"Save to file complete.", row + "after saving");

            const std::wstring fromConverter = stem + L"_zlvconvert.zlv";
            std::vector<std::wstring> args = mode.options;
            args.insert(args.end(), {L"-o", fromConverter, context.Fixture(source.file.c_str())});
            std::string output;
            const DWORD code = RunConverter(context, args, output);
            Expect(code == 0, row + "zlvconvert.exe exit code " + std::to_string(code) + ": " + output);

            Bytes dialogBytes, converterBytes;
            Expect(ReadFileBytes(fromDialog, dialogBytes), row + "no file from the dialog");
            Expect(ReadFileBytes(fromConverter, converterBytes), row + "no file from zlvconvert.exe");
            const std::string verdict = CompareBytes(converterBytes, dialogBytes);
            Expect(verdict == "same", row + "zlvconvert.exe's file differs from the dialog's: " + verdict);
            if (source.lossless) {
                // mode.twoBytes is given twice because the box stays as it was set from opening to
                // saving, so both uses of it have the same value.
                const std::string core = CompareBytes(
                    dialogBytes, ExpectedZlv(*source.lossless, mode.stretch, mode.twoBytes, mode.twoBytes));
                Expect(core == "same", row + "both differ from the core's encoding of the pixels: " + core);
            }
            ++compared;
        }
    }
    CloseWithDone(program);
    return std::to_string(compared) + " pairs byte-identical" + note;
}

// A scenario that returns has passed, and its text becomes the note in brackets. It fails by
// throwing, and throws ScenarioSkip when something it needs is not there.
struct Scenario {
    const char* name;
    std::function<std::string(Context&)> run;
};

// Which scenarios this driver runs (see the top of this file).
struct Selection {
    // Empty texts filter nothing, and part 0 of 1 takes the lot, so a default Selection runs the
    // whole list.
    std::string only, except;
    std::size_t part = 0, parts = 1;
};

int Run(Context& context, const Selection& selection) {
    // --every deals the scenarios out by their position in this list after the name filters, so
    // drivers that share a run must be given the same filters. Adding or moving an entry shifts
    // the ones after it to other drivers.
    const std::vector<Scenario> scenarios = {
        {"open-640x480-bmp-label-preview-and-18918-byte-file", OpenBmpSavesExpectedFile},
        {"open-640x480-jpeg", OpenJpeg},
        {"two-bytes-at-open-odd-width-note-once-even-width-saved", TwoBytesAtOpenAdjustsOddWidth},
        {"two-bytes-cleared-odd-width-no-note-mode-at-save-time", TwoBytesClearedKeepsOddWidth},
        {"stretch-to-fit-130x130", StretchToFit},
        {"thin-1000x1-label-height-0-saved-height-1", ThinPicture},
        {"portrait-photo-orientation-6-shown-upright-97x130", PortraitPhotoShownUpright},
        {"cancelled-open-and-save-change-nothing", CancelChangesNothing},
        {"failed-open-missing-file-keeps-picture", [](Context& c) { return FailedOpenKeepsPicture(c, L"no_such_picture.png"); }},
        {"failed-open-text-renamed-png-keeps-picture", [](Context& c) { return FailedOpenKeepsPicture(c, L"not_a_picture.png"); }},
        {"failed-open-truncated-png-keeps-picture", [](Context& c) { return FailedOpenKeepsPicture(c, L"truncated.png"); }},
        {"failed-open-truncated-jpeg-keeps-picture", [](Context& c) { return FailedOpenKeepsPicture(c, L"truncated.jpg"); }},
        {"file-dialog-filters-and-default-extension-zlv", FiltersAndDefaultExtension},
        {"save-before-open-tells-and-creates-no-file", SaveBeforeOpen},
        {"overwrite-prompt-no-keeps-yes-replaces", OverwritePrompt},
        {"save-onto-read-only-file-access-denied", ReadOnlyTarget},
        {"save-onto-held-file-sharing-violation", SharingViolation},
        {"starts-into-main-dialog-done-ends-it", StartsIntoDialogAndDoneEnds},
        {"enter-ends-it", [](Context& c) { return KeyEnds(c, VK_RETURN); }},
        {"enter-with-focus-on-check-box-ends-it", EnterOnCheckBoxEnds},
        {"esc-ends-it", [](Context& c) { return KeyEnds(c, VK_ESCAPE); }},
        {"close-box-ends-it", CloseBoxEnds},
        {"system-menu-ends-with-separator-and-about", SystemMenuEndsWithAbout},
        {"about-box-modal-and-ok-returns", AboutBox},
        {"window-icons-are-the-application-icon", WindowIcons},
        {"minimized-window-paints-the-icon", MinimizedPaintsIcon},
        {"help-opens-viewer-on-chm-beside-exe", HelpOpensViewer},
        {"help-asks-for-exe-chm-at-context-0x20066", HelpRequest},
        {"help-without-chm-opens-no-viewer", HelpWithoutFile},
        {"zlvconvert-exe-output-equals-dialog-save-bmp-png-gif-jpeg-tiff", ConverterMatchesDialog},
        {"sweep-every-corpus-file-shown-or-refused-no-crash-no-hang", SweepOpensOrRefusesEveryFile},
    };
    int failed = 0, ran = 0;
    std::size_t chosen = 0;
    for (const Scenario& scenario : scenarios) {
        const std::string name = scenario.name;
        if (!selection.only.empty() && name.find(selection.only) == std::string::npos)
            continue;
        if (!selection.except.empty() && name.find(selection.except) != std::string::npos)
            continue;
        // Counts each scenario that passed the filters, run or not. With --every 2/3, part is 1
        // and the scenarios counted as 1, 4, 7 and so on are run.
        if (chosen++ % selection.parts != selection.part)
            continue;
        ++ran;
        const ULONGLONG started = GetTickCount64();
        std::string verdict;
        try {
            const std::string note = scenario.run(context);
            verdict = std::string("PASS ") + scenario.name + (note.empty() ? "" : " (" + note + ")");
        } catch (const ScenarioSkip& skip) {
            verdict = std::string("SKIP ") + scenario.name + ": " + skip.what();
        } catch (const std::exception& error) {
            verdict = std::string("FAIL ") + scenario.name + ": " + error.what();
            ++failed;
        }
        // One line per scenario: message texts may hold line breaks.
        std::string line;
        // A line feed becomes the two characters \n and a carriage return is dropped, so a message
        // with a Windows line break still fills just one line of the report.
        for (char c : verdict)
            line += c == '\n' ? std::string("\\n") : c == '\r' ? std::string() : std::string(1, c);
        std::printf("%s [%.1f s]\n", line.c_str(), (GetTickCount64() - started) / 1000.0);
        std::fflush(stdout);
    }
    std::printf("%d of %d scenarios failed\n", failed, ran);
    // A run without a single scenario is a failure, so a mistyped --only does not look like
    // success. Skipped scenarios do count as run.
    return failed == 0 && ran > 0 ? 0 : 1;
}

// Times the dialog's Open on a large picture and on a tiny one, alternately,
// in one program run; prints every time and the medians in milliseconds.
int BenchOpen(const Context& context, const std::wstring& large, const std::wstring& small, int runs) {
    try {
        ProgramSession program(context.app);
        auto labelAfter = [&](const std::wstring& path) {
            ExpectNoBoxes(program.OpenPicture(path), "opening " + Utf8(path));
            return program.ControlText(kSizeLabel);
        };
        // These first opens are not timed; they find out the label for either picture. The small
        // one comes second, so that the first timed open, of the large picture, starts from a
        // different label.
        const std::wstring largeLabel = labelAfter(large), smallLabel = labelAfter(small);
        // TimedOpen is told which label to expect. If both pictures had the same one, the label
        // would not change from one open to the next and could not show when an open is finished.
        Expect(largeLabel != smallLabel, "the two pictures give the same label");
        std::vector<double> largeMs, smallMs;
        for (int run = 0; run < runs; ++run) {
            largeMs.push_back(program.TimedOpen(large, largeLabel));
            smallMs.push_back(program.TimedOpen(small, smallLabel));
            std::printf("open large %.1f ms, small %.1f ms\n", largeMs.back(), smallMs.back());
        }
        // Works on a copy, so the lists keep their order. With an even count it takes the upper of
        // the two middle values, for four values the third. It needs at least one value, so `runs`
        // must be 1 or more.
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::printf("MEDIAN large %.1f small %.1f\n", median(largeMs), median(smallMs));
        CloseWithDone(program);
        return 0;
    } catch (const std::exception& error) {
        std::printf("FAIL bench: %s\n", error.what());
        return 1;
    }
}

// Must run before the scenarios, which open these files by name. The encoders used here keep the
// exact pixels, the GIF because its palette is made from the card's own colours, and that is why
// ConverterMatchesDialog can treat these files as lossless.
void MakeFixtures(const Context& context) {
    CreateDirectoryW(context.fixtures.c_str(), nullptr);
    WriteFileBytes(context.Fixture(kQuadBmp.c_str()), test_support::EncodeBmp24(context.quadrants));
    const Bytes png = test_support::EncodePngRgb(context.quadrants);
    WriteFileBytes(context.Fixture(kQuadPng.c_str()), png);
    WriteFileBytes(context.Fixture(L"card_99x77.png"), test_support::EncodePngRgb(context.card));
    WriteFileBytes(context.Fixture(L"card_99x77.gif"),
                   test_support::EncodeGif({context.card}, test_support::ColoursOf({context.card})));
    WriteFileBytes(context.Fixture(L"thin_1000x1.bmp"), test_support::EncodeBmp24(context.thin));
    // Cut inside the image data: the header is whole, the pixels are not.
    WriteFileBytes(context.Fixture(L"truncated.png"), Bytes(png.begin(), png.begin() + png.size() / 3));
    const std::string text = "This is a text file, not a picture.\r\n";
    WriteFileBytes(context.Fixture(L"not_a_picture.png"), Bytes(text.begin(), text.end()));
    // This name has to stand for a missing file, so a leftover of that name is removed.
    DeleteFileW(context.Fixture(L"no_such_picture.png").c_str());
    // truncated.jpg and the JPEG itself come from the wrapper (ImageMagick).
}

}  // namespace
}  // namespace e2e

namespace {
// A fault in the driver itself must end the run with a clear line, not
// start a debugger that waits for ever.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    // Exit code 3 sets a crash of the driver apart from failed scenarios, which give 1, and wrong
    // usage, which gives 2.
    std::printf("FAIL driver: crashed with exception 0x%08lX\n",
                static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    std::fflush(stdout);
    ExitProcess(3);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Installed before anything else so that a fault while reading the options or writing the
    // fixtures is reported too.
    SetUnhandledExceptionFilter(ReportCrash);
    // Binary mode keeps line feeds as they are, without a carriage return in front, and the
    // missing buffer hands each line over at once, which the wrapper needs in order to answer a
    // SCREENSHOT line in time.
    _setmode(_fileno(stdout), _O_BINARY);
    setvbuf(stdout, nullptr, _IONBF, 0);
    e2e::Context context;
    e2e::Selection selection;
    // "K/N", 1 <= K <= N: the zero-based share K - 1 of N.
    auto share = [](const std::wstring& text, std::size_t& part, std::size_t& parts) {
        unsigned k = 0, n = 0;
        wchar_t rest = 0;
        // The third field is there to be left unmatched: "2/3" reads two fields and is accepted,
        // "2/3x" reads three and is refused. "0/3" and "4/3" fail the range test. A refused text
        // leaves part and parts unchanged.
        if (std::swscanf(text.c_str(), L"%u/%u%lc", &k, &n, &rest) != 2 || k < 1 || k > n)
            return false;
        part = k - 1;
        parts = n;
        return true;
    };
    std::vector<std::wstring> bench;  // --bench-open LARGE --bench-open SMALL --bench-open RUNS
    // Options come in pairs of name and value, so the loop moves on by two and each option must
    // have a value. A name that is not known is passed over together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        const std::wstring value = argv[i + 1];
        if (option == L"--app")
            context.app = value;
        else if (option == L"--app-no-help")
            context.appNoHelp = value;
        else if (option == L"--work")
            context.work = value;
        else if (option == L"--probe")
            context.probe = value;
        else if (option == L"--immutable")
            context.immutable = value;
        else if (option == L"--zlvconvert")
            context.zlvconvert = value;
        else if (option == L"--only")
            selection.only = e2e::Utf8(value);
        else if (option == L"--except")
            selection.except = e2e::Utf8(value);
        else if (option == L"--every" || option == L"--sweep-shard") {
            const bool ok = option == L"--every" ? share(value, selection.part, selection.parts)
                                                 : share(value, context.sweepShard, context.sweepShards);
            if (!ok) {
                std::fprintf(stderr, "e2e_driver: %ls needs K/N with 1 <= K <= N\n", option.c_str());
                return 2;
            }
        }
        else if (option == L"--sweep")
            context.sweep = value;
        else if (option == L"--bench-open")
            bench.push_back(value);
    }
    if (context.app.empty() || context.work.empty() || context.probe.empty()) {
        std::fprintf(stderr, "usage: e2e_driver --app EXE [--app-no-help EXE] --work DIR --probe DLL [--immutable FILE] [--zlvconvert EXE] [--only TEXT] [--except TEXT] [--every K/N] [--sweep DIR [--sweep-shard K/N]]\n");
        return 2;
    }
    // The three values are told apart by their order alone: large picture, small picture, number
    // of runs. The benchmark brings its own pictures and so starts before the fixtures are made;
    // with another number of values the scenarios run instead.
    if (bench.size() == 3)
        return e2e::BenchOpen(context, bench[0], bench[1], std::stoi(bench[2]));
    // The scenario for missing help then uses the ordinary copy, which fits its purpose only if no
    // .chm lies beside that one.
    if (context.appNoHelp.empty())
        context.appNoHelp = context.app;
    context.fixtures = context.work + L"\\fixtures";
    try {
        e2e::MakeFixtures(context);
    } catch (const std::exception& error) {
        std::printf("FAIL fixtures: %s\n", error.what());
        return 1;
    }
    return e2e::Run(context, selection);
}

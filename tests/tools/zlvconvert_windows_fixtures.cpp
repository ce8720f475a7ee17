// Writes lossless pictures for zlvconvert_windows_test.sh, with the writers
// and pictures the e2e driver uses (test_support's 24-bit BMP and 8-bit RGB
// PNG without gamma or colour profile chunks), so every decoder must give
// back exactly these pixels.
// Beside each picture go the core's .zlv bytes for it in the three modes:
//   <stem>-plain.zlv, <stem>-two-bytes.zlv, <stem>-stretch.zlv
//
// With a second folder, the orientation table goes there (WriteOrientationTable).
//
//   zlvconvert_windows_fixtures.exe <folder> [<orientation folder>]

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "fixtures.h"
#include "oriented_files.h"
#include "picture_encoders.h"
#include "sample_pictures.h"

namespace {

struct Fixture {
    const wchar_t* stem;
    zelvane::Picture picture;
    bool asBmp;  // else PNG
};

// One picture under every orientation in every format that carries it, in
// their own folder, each beside the core's .zlv of the upright picture
// (<name>-upright.zlv): at the panel's size no resize blurs a JPEG block.
void WriteOrientationTable(const std::wstring& folder) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("cannot make the orientation folder");
    for (const auto& file : test_support::OrientationTable()) {
        const std::wstring name(file.name.begin(), file.name.end());
        e2e::WriteFileBytes(folder + L"\\" + name, file.file);
        e2e::WriteFileBytes(folder + L"\\" + name + L"-upright.zlv",
                            e2e::ExpectedZlv(test_support::UprightPictureFor(file.format), 0, 0, 0));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zlvconvert_windows_fixtures <folder> [<orientation folder>]\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    // Odd sizes and asymmetric content, so flips, channel swaps and
    // off-by-ones in either decoder change the bytes.
    const Fixture fixtures[] = {
        {L"quadrants_640x480", test_support::MakeQuadrants(640, 480), true},
        {L"quadrants_641x479", test_support::MakeQuadrants(641, 479), false},
        {L"card_99x77", test_support::MakeTestCard(99, 77), false},
        {L"card_77x99", test_support::MakeTestCard(77, 99), true},
        {L"card_7x5", test_support::MakeTestCard(7, 5), true},
        {L"quadrants_131x130", test_support::MakeQuadrants(131, 130), false},
        {L"thin_1000x1", test_support::MakeQuadrants(1000, 1), true},
        {L"tall_3x500", test_support::MakeQuadrants(3, 500), false},
    };
    try {
        for (const Fixture& f : fixtures) {
            const std::wstring base = folder + L"\\" + f.stem;
            e2e::WriteFileBytes(base + (f.asBmp ? L".bmp" : L".png"),
                                f.asBmp ? test_support::EncodeBmp24(f.picture) : test_support::EncodePngRgb(f.picture));
            e2e::WriteFileBytes(base + L"-plain.zlv", e2e::ExpectedZlv(f.picture, 0, 0, 0));
            e2e::WriteFileBytes(base + L"-two-bytes.zlv", e2e::ExpectedZlv(f.picture, 0, 1, 1));
            e2e::WriteFileBytes(base + L"-stretch.zlv", e2e::ExpectedZlv(f.picture, 1, 0, 0));
        }
        if (argc == 3)
            WriteOrientationTable(argv[2]);
        const e2e::Bytes png = test_support::EncodePngRgb(test_support::MakeQuadrants(64, 48));
        // Cut inside the pixel data: the header is whole, the rows are not.
        e2e::WriteFileBytes(folder + L"\\truncated.png", e2e::Bytes(png.begin(), png.begin() + png.size() / 3));
        const std::string text = "This is a text file, not a picture.\r\n";
        e2e::WriteFileBytes(folder + L"\\not_a_picture.png", e2e::Bytes(text.begin(), text.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zlvconvert_windows_fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}

/*
 * Runs the picture encoder twice, once into a sink that records its calls and once into a real
 * file, and compares the bytes. The other tests look at the folder after a save is abandoned and
 * at the exception when the path cannot be opened. Each test works in a temporary folder of its
 * own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LcdBitmapFileWin.h"
#include "test_files.h"
#include "test_pictures.h"

namespace {

using zelvane::LcdMode;

// Records the writer's calls, to compare with what reached the file.
class RecordingLcdFileSink final : public zelvane::LcdFileSink {
public:
    void Write(const void* data, std::size_t bytes) override {
        // The explicit length keeps zero bytes, which a C string would end at.
        writes.emplace_back(static_cast<const char*>(data), bytes);
    }
    void Close() override { closed = true; }
    std::vector<std::string> writes;
    bool closed = false;
};

TEST(LcdBitmapFileWin, WritesWhatTheEncoderProducesInBothModes) {
    const zelvane::Picture f = testpics::LetterF();
    TempFolder folder;
    for (const LcdMode mode : {LcdMode::TwoPixelsInThreeBytes, LcdMode::OnePixelInTwoBytes}) {
        SCOPED_TRACE(static_cast<int>(mode));
        RecordingLcdFileSink expected;
        // OpenLcdBitmapFile takes the mode itself, so here the mode byte has to be written by hand
        // ahead of the picture.
        zelvane::WriteLcdModeByte(expected, mode);
        zelvane::WriteLcdBitmapPicture(expected, f, mode);
        std::string expectedBytes;
        for (const auto& write : expected.writes)
            expectedBytes += write;
        // Three one-byte header writes, then one write per row.
        ASSERT_EQ(expected.writes.size(), 3u + 5u);
        EXPECT_EQ(expectedBytes.size(), 3 + 5 * zelvane::LcdRowBytes(6, mode));

        const std::wstring path = folder.File(L"f.zlv");
        auto file = OpenLcdBitmapFile(path, mode);
        zelvane::WriteLcdBitmapPicture(*file, f, mode);
        // The file object is still alive here, so the picture writer must have closed it for the
        // file to be found.
        EXPECT_EQ(ReadFileBytes(path), expectedBytes);
    }
}

TEST(LcdBitmapFileWin, NothingAppearsUntilTheWriterCloses) {
    TempFolder folder;
    const std::wstring path = folder.File(L"unfinished.zlv");
    {
        auto file = OpenLcdBitmapFile(path, LcdMode::OnePixelInTwoBytes);
        EXPECT_FALSE(FileExists(path));
    }  // the save stopped before the picture was written
    // An empty folder also rules out a leftover temporary file.
    EXPECT_TRUE(FileNamesIn(folder.Path()).empty());
}

TEST(LcdBitmapFileWin, RefusalsAreFileExceptionsNamingThePath) {
    TempFolder folder;
    const std::wstring path = folder.File(L"missing\\x.zlv");
    try {
        OpenLcdBitmapFile(path, LcdMode::TwoPixelsInThreeBytes);
        ADD_FAILURE() << "opened a file in a missing folder";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.GetErrorMessage(), path + L" contains an invalid path.");
    }
}

}  // namespace

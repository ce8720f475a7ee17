/*
 * Checks the file dialog wrapper without showing a dialog. Filter conversion and failure texts are
 * static functions compared with exact strings, while the setup test constructs the objects and
 * reads the structure meant for the system dialog. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cderr.h>

#include <string>

#include "FileDialog.h"

namespace {

using namespace std::string_literals;

struct FilterCase {
    const wchar_t* filter;
    std::wstring expected;  // every character, the closing NULs included
};

TEST(FileDialog, ConvertsBarSeparatedFiltersToNulSeparated) {
    const FilterCase cases[] = {
        {L"Pictures (*.bmp;*.jpg;*.png)|*.bmp;*.jpg;*.png|All Files (*.*)|*.*||",
         L"Pictures (*.bmp;*.jpg;*.png)\0*.bmp;*.jpg;*.png\0All Files (*.*)\0*.*\0\0"s},
        {L"Zelvane LCD Bitmap Data (*.zlv)|*.zlv|All Files (*.*)|*.*||",
         L"Zelvane LCD Bitmap Data (*.zlv)\0*.zlv\0All Files (*.*)\0*.*\0\0"s},
        // Without the closing "||" the list still ends with two NULs.
        {L"Text|*.txt", L"Text\0*.txt\0\0"s},
        {L"Text|*.txt|", L"Text\0*.txt\0\0"s},
        {L"", L""},
        {nullptr, L""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.filter ? row.filter : L"(null)");
        EXPECT_EQ(CFileDialog::ConvertFilter(row.filter), row.expected);
    }
}

TEST(FileDialog, SetsUpTheSystemDialog) {
    CFileDialog save(FALSE, L"zlv", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     L"Zelvane LCD Bitmap Data (*.zlv)|*.zlv|All Files (*.*)|*.*||");
    EXPECT_STREQ(save.m_ofn.lpstrDefExt, L"zlv");
    EXPECT_TRUE(save.m_ofn.Flags & OFN_OVERWRITEPROMPT);
    EXPECT_TRUE(save.m_ofn.Flags & OFN_EXPLORER);
    EXPECT_FALSE(save.m_ofn.Flags & OFN_FILEMUSTEXIST);
    EXPECT_GE(save.m_ofn.nMaxFile, 32768u);  // long paths fit
    EXPECT_EQ(save.m_ofn.nFilterIndex, 1u);
    ASSERT_NE(save.m_ofn.lpstrFilter, nullptr);
    // Reads a fixed 32 characters, the 31 of the description and its closing NUL, because a plain
    // string comparison would stop at the NUL without checking it.
    EXPECT_EQ(std::wstring(save.m_ofn.lpstrFilter, 32), L"Zelvane LCD Bitmap Data (*.zlv)\0"s);
    EXPECT_EQ(save.m_ofn.lpstrFile[0], L'\0');
    EXPECT_EQ(save.GetPathName(), L"");

    // With no extension or filter given, both pointers must stay null, and the starting name is
    // already the path.
    CFileDialog open(TRUE, nullptr, L"C:\\start.bmp");
    EXPECT_EQ(open.m_ofn.lpstrDefExt, nullptr);
    EXPECT_EQ(open.m_ofn.lpstrFilter, nullptr);
    EXPECT_EQ(open.GetPathName(), L"C:\\start.bmp");
}

TEST(FileDialog, FailureTextsAreClear) {
    EXPECT_EQ(CFileDialog::FailureText(FNERR_BUFFERTOOSMALL), L"The file name is too long.");
    EXPECT_EQ(CFileDialog::FailureText(FNERR_INVALIDFILENAME), L"The file name is not valid.");
    // A code without a text of its own is shown as four hexadecimal digits, here 0x0002.
    EXPECT_EQ(CFileDialog::FailureText(CDERR_INITIALIZATION), L"The file dialog could not be shown (error 0x0002).");
}

}  // namespace

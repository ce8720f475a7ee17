/*
 * Draws the 6 x 5 letter from a character grid: the picture starts all blue and each '#' turns
 * red.
 */
#include "test_pictures.h"

namespace testpics {

zelvane::Picture LetterF() {
    static const char* const kRows[] = {
        ".####.",
        ".#....",
        ".###..",
        ".#....",
        ".#....",
    };
    zelvane::Picture picture(6, 5, kBlue);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            if (kRows[y][x] == '#')
                picture.SetPixel(x, y, kRed);
    return picture;
}

}  // namespace testpics

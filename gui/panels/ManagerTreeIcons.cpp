// The manager tree's 14 pictures, 32 x 32 pixels in the XPM format: the sheet, the closed
// and open folder, the current-item bar, the expand triangles, the eye, the padlock and the
// struck eye; the current layer's pictures are the last three with the bar drawn over them.
#include "gui/panels/ManagerTreeIcons.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include <vector>

namespace KVX::GUI {

namespace {

// clang-format off
const char* const Paper[] = {
    "32 32 4 1",
    ". c None",
    "g c #A0A4AC",
    "k c #303640",
    "w c #FFFFFF",
    "................................",
    "................................",
    "......kkkkkkkkkkkkkk............",
    "......kwwwwwwwwwwwwkk...........",
    "......kwwwwwwwwwwwwgkk..........",
    "......kwwwwwwwwwwwwggkk.........",
    "......kwwwwwwwwwwwwgggkk........",
    "......kwwwwwwwwwwwwggggkk.......",
    "......kwwwwwwwwwwwwgggggkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwggggggggggggwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwggggggggggggwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwggggggggggggwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwggggggggggggwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kwwwwwwwwwwwwwwwwwkk......",
    "......kkkkkkkkkkkkkkkkkkkk......",
    "......kkkkkkkkkkkkkkkkkkkk......",
    "................................",
    "................................"
};

// The first string gives width, height, number of colours and characters per pixel: 32, 32, 3 and
// 1. So three colour strings follow, then 32 rows of 32 characters. A new colour needs its own
// string and a higher count, or the rows would be read from the wrong place. "None" marks
// see-through pixels.
const char* const ClosedFolder[] = {
    "32 32 3 1",
    ". c None",
    "o c #C89628",
    "y c #F0C850",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "..oooooooooo....................",
    "..ooooooooooo...................",
    "..oooooooooooo..................",
    "..oooooooooooooooooooooooooooo..",
    "..oooooooooooooooooooooooooooo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oyyyyyyyyyyyyyyyyyyyyyyyyyoo..",
    "..oooooooooooooooooooooooooooo..",
    "..oooooooooooooooooooooooooooo..",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................"
};

// The tab on rows 7 to 9 (counted from 0) and the bottom row 26 match the closed folder, so the
// picture does not jump when one replaces the other. The front flap leans to the right: the darker
// strip at its left narrows from five pixels on row 14 to none on row 26.
const char* const OpenFolder[] = {
    "32 32 3 1",
    ". c None",
    "o c #C89628",
    "y c #F0C850",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "..oooooooooo....................",
    "..ooooooooooo...................",
    "..oooooooooooo..................",
    "..ooooooooooooooooooooooooo.....",
    "..ooooooooooooooooooooooooo.....",
    "..ooooooooooooooooooooooooo.....",
    "..ooooooooooooooooooooooooo.....",
    "..oooooyyyyyyyyyyyyyyyyyyyyyyyy.",
    "..ooooyyyyyyyyyyyyyyyyyyyyyyyy..",
    "..ooooyyyyyyyyyyyyyyyyyyyyyyyy..",
    "..ooooyyyyyyyyyyyyyyyyyyyyyyyy..",
    "..oooyyyyyyyyyyyyyyyyyyyyyyyy...",
    "..oooyyyyyyyyyyyyyyyyyyyyyyyy...",
    "..ooyyyyyyyyyyyyyyyyyyyyyyyy....",
    "..ooyyyyyyyyyyyyyyyyyyyyyyyy....",
    "..ooyyyyyyyyyyyyyyyyyyyyyyyy....",
    "..oyyyyyyyyyyyyyyyyyyyyyyyy.....",
    "..oyyyyyyyyyyyyyyyyyyyyyyyy.....",
    "..oyyyyyyyyyyyyyyyyyyyyyyyy.....",
    "..yyyyyyyyyyyyyyyyyyyyyyyyo.....",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................"
};

// The bar fills columns 26 to 30 on rows 2 to 29 and leaves the rest see-through. It serves twice:
// as a picture of its own in the list and as the overlay that WithBar draws. Moving it here
// therefore moves it in both, and its columns must stay clear of the pictures it is laid over.
const char* const CurrentBar[] = {
    "32 32 2 1",
    ". c None",
    "r c #D22020",
    "................................",
    "................................",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "..........................rrrrr.",
    "................................",
    "................................"
};

// The flat side is column 10 on rows 6 to 25, and the point lies at column 22 on rows 15 and 16.
// That makes it 13 pixels deep and 20 high, centred vertically.
const char* const TriangleRight[] = {
    "32 32 2 1",
    ". c None",
    "k c #303640",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "..........k.....................",
    "..........kk....................",
    "..........kkk...................",
    "..........kkkkk.................",
    "..........kkkkkk................",
    "..........kkkkkkkk..............",
    "..........kkkkkkkkk.............",
    "..........kkkkkkkkkk............",
    "..........kkkkkkkkkkkk..........",
    "..........kkkkkkkkkkkkk.........",
    "..........kkkkkkkkkkkkk.........",
    "..........kkkkkkkkkkkk..........",
    "..........kkkkkkkkkk............",
    "..........kkkkkkkkk.............",
    "..........kkkkkkkk..............",
    "..........kkkkkk................",
    "..........kkkkk.................",
    "..........kkk...................",
    "..........kk....................",
    "..........k.....................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................"
};

// This has the measurements of the right-pointing triangle turned a quarter: 20 pixels wide on row
// 10 and 13 rows deep, ending in two pixels on row 22. Keep the two alike in size so that
// expanding an item does not seem to change its triangle.
const char* const TriangleDown[] = {
    "32 32 2 1",
    ". c None",
    "k c #303640",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "......kkkkkkkkkkkkkkkkkkkk......",
    ".......kkkkkkkkkkkkkkkkkk.......",
    "........kkkkkkkkkkkkkkkk........",
    "........kkkkkkkkkkkkkkk.........",
    ".........kkkkkkkkkkkkkk.........",
    "..........kkkkkkkkkkkk..........",
    "...........kkkkkkkkkk...........",
    "...........kkkkkkkkkk...........",
    "............kkkkkkkk............",
    ".............kkkkkk.............",
    ".............kkkkk..............",
    "..............kkkk..............",
    "...............kk...............",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................"
};

// The eye ends at column 25, one short of the bar's first column, so the barred copy loses none of
// it. The white is a real colour and not see-through, so it stays white on any row background.
const char* const Eye[] = {
    "32 32 4 1",
    ". c None",
    "b c #3C78C8",
    "k c #303640",
    "w c #FFFFFF",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "........kkkkkkkkkkkk............",
    "......kkkkkkwwwwkkkkkk..........",
    "....kkkkwwwwwbbwwwwwkkkk........",
    "...kkkwwwwwbbbbbbwwwwwkkk.......",
    "..kkwwwwwwbbbbbbbbwwwwwwkk......",
    "..kkwwwwwwbbkkkkbbwwwwwwkk......",
    "..kwwwwwwbbbkkkkbbbwwwwwwk......",
    "..kwwwwwwbbbkkkkbbbwwwwwwk......",
    "..kkwwwwwwbbkkkkbbwwwwwwkk......",
    "..kkwwwwwwbbbbbbbbwwwwwwkk......",
    "...kkkwwwwwbbbbbbwwwwwkkk.......",
    "....kkkkwwwwwbbwwwwwkkkk........",
    "......kkkkkkwwwwkkkkkk..........",
    "........kkkkkkkkkkkk............",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................"
};

// The body ends at column 24, so the bar has room beside it too. The opening inside the grey
// shackle is see-through and shows the row's background. With five colours this array has 38
// strings.
const char* const Padlock[] = {
    "32 32 5 1",
    ". c None",
    "g c #A0A4AC",
    "k c #303640",
    "o c #C89628",
    "y c #F0C850",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "...........gggggg...............",
    ".........gggggggggg.............",
    "........gggggggggggg............",
    ".......ggggg....ggggg...........",
    ".......ggg........ggg...........",
    "......gggg........gggg..........",
    "......ggg..........ggg..........",
    "......ggg..........ggg..........",
    "......ggg..........ggg..........",
    "......ggg..........ggg..........",
    "....ooooooooooooooooooooo.......",
    "....ooooooooooooooooooooo.......",
    "....ooyyyyyyyyyyyyyyyyyoo.......",
    "....ooyyyyyyyyyyyyyyyyyoo.......",
    "....ooyyyyyyyyyyyyyyyyyoo.......",
    "....ooyyyyyyykkkyyyyyyyoo.......",
    "....ooyyyyyyykkkyyyyyyyoo.......",
    "....ooyyyyyyykkkyyyyyyyoo.......",
    "....ooyyyyyyykkkyyyyyyyoo.......",
    "....ooyyyyyyykkkyyyyyyyoo.......",
    "....ooyyyyyyykkkyyyyyyyoo.......",
    "....ooyyyyyyyyyyyyyyyyyoo.......",
    "....ooyyyyyyyyyyyyyyyyyoo.......",
    "....ooooooooooooooooooooo.......",
    "....ooooooooooooooooooooo.......",
    "................................",
    "................................"
};

// Outside the red stroke the pixels are those of Eye at the same places, so a change to one
// drawing should be repeated in the other. The stroke's upper end reaches column 26 on rows 4 and
// 5 and touches the bar there; both use the same red, so they merge.
const char* const StruckEye[] = {
    "32 32 5 1",
    ". c None",
    "b c #3C78C8",
    "k c #303640",
    "r c #D22020",
    "w c #FFFFFF",
    "................................",
    "................................",
    "................................",
    "........................rr......",
    ".......................rrrr.....",
    "......................rrrrr.....",
    ".....................rrrrr......",
    "....................rrrrr.......",
    "...................rrrrr........",
    "........kkkkkkkkkkrrrrr.........",
    "......kkkkkkwwwwkrrrrr..........",
    "....kkkkwwwwwbbwrrrrrkkk........",
    "...kkkwwwwwbbbbrrrrrwwkkk.......",
    "..kkwwwwwwbbbbrrrrrrwwwwkk......",
    "..kkwwwwwwbbkrrrrrrwwwwwkk......",
    "..kwwwwwwbbbrrrrrrbwwwwwwk......",
    "..kwwwwwwbbrrrrrrbbwwwwwwk......",
    "..kkwwwwwwrrrrrrbbwwwwwwkk......",
    "..kkwwwwwrrrrrrbbbwwwwwwkk......",
    "...kkkwwwrrrrrbbbwwwwwkkk.......",
    "....kkkkrrrrrbbwwwwwkkkk........",
    "......krrrrrwwwwkkkkkk..........",
    "......rrrrrkkkkkkkkk............",
    ".....rrrrr......................",
    "....rrrrr.......................",
    "...rrrrr........................",
    "..rrrrr.........................",
    "..rrrr..........................",
    "...rr...........................",
    "................................",
    "................................",
    "................................"
};
// clang-format on

constexpr int PictureSide = 32;

// The bar's opaque pixels over the picture.
wxImage WithBar(const char* const* picture)
{
    // The image is built afresh from the XPM data on each call, so drawing on it leaves the plain
    // version of the picture untouched.
    wxImage image(picture);
    const wxImage bar(CurrentBar);
    // An image made from XPM marks its see-through pixels by a mask colour. This turns the mask
    // into an alpha channel, 0 for those pixels and 255 for the others. It has to come before the
    // loop, because SetAlpha needs an alpha channel to write to.
    image.InitAlpha();
    // Both images are walked with the same coordinates, which works only while each is 32 x 32.
    // This is why the bar is drawn before CreateTreeIcons scales anything.
    for (int y = 0; y < PictureSide; ++y)
        for (int x = 0; x < PictureSide; ++x) {
            // The bar keeps its mask colour, and IsTransparent goes by that. At column 25 of row
            // 15 the bar is see-through, so the dark rim of the eye stays.
            if (bar.IsTransparent(x, y)) continue;
            image.SetRGB(x, y, bar.GetRed(x, y), bar.GetGreen(x, y), bar.GetBlue(x, y));
            // The bar mostly lands on pixels that were see-through. Setting the colour alone would
            // leave them at alpha 0 and the bar invisible: in the eye, column 26 of row 2 becomes
            // red only with this step.
            image.SetAlpha(x, y, 255);
        }
    return image;
}

} // namespace

// All pictures are prepared at 32 pixels first, plain ones and then barred ones, and are scaled
// only when they go into the list. The size must be above zero, as an image cannot be scaled to
// nothing.
wxImageList* CreateTreeIcons(int size)
{
    // The place in this array is the picture's index in the finished list, from 0 for the first
    // sheet to 10 for the struck eye. The sheet and the closed folder each fill two places;
    // dropping a repeat would shift the index of everything after it.
    const char* const* const plain[] = {Paper,         Paper,        ClosedFolder, ClosedFolder, OpenFolder, CurrentBar,
                                        TriangleRight, TriangleDown, Eye,          Padlock,      StruckEye};
    std::vector<wxImage> images;
    // The arrays differ in length, from 35 to 38 strings, but each is held as a pointer to its
    // first string, and the image learns the counts from that string.
    for (const char* const* picture : plain) images.emplace_back(picture);
    // The barred copies take indices 11, 12 and 13 in the same order as the plain ones at 8, 9 and
    // 10, so adding 3 leads from a plain picture to its barred one. Keep both orders in step.
    for (const char* const* picture : {Eye, Padlock, StruckEye}) images.push_back(WithBar(picture));
    // The third argument asks for masks, so that see-through parts survive in the list. The last
    // one is just the expected number of pictures, 11 plain and 3 barred; the list still fills
    // through Add.
    auto* list = new wxImageList(size, size, true, int(images.size()));
    for (wxImage& image : images) {
        // Comparing the width is enough because the pictures are square. At 32 they go in pixel
        // for pixel; at 16, for example, each is reduced by smooth resampling. An image whose size
        // differs from the list's would not fit its slots.
        if (image.GetWidth() != size) image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
        // Add appends, so the order of the vector becomes the order of the indices.
        list->Add(wxBitmap(image));
    }
    // The list was made with new and nothing here keeps or deletes it, so its release is up to the
    // caller or to the control that takes it over.
    return list;
}

} // namespace KVX::GUI

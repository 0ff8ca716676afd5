/*
 * Judges a rendered picture against a stored PNG in two steps: each pixel is compared by its
 * colour channels, then the number of pixels that are off is held against a share of the picture.
 * MatchesReference returns a gtest result whose message names the files to look at. In write mode
 * it stores the picture and succeeds without comparing anything.
 */
#pragma once
// Pictures of the canvas compared with reference PNGs in tests/data/tgui/ within a
// tolerance. A mismatch writes the picture and the difference beside the build and says
// where; VP_TGUI_WRITE_REFERENCES=1 writes the references instead (then look at them).
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// RGBA must hold Width * Height * 4 bytes; the comparison indexes it by the reference's size once
// both sizes agree.
struct TGuiPicture {
    int Width = 0, Height = 0;
    std::vector<unsigned char> RGBA; // rows bottom first
};

// A channel may differ by this much; this many pixels may differ more.
constexpr int PictureChannelTolerance = 3;
constexpr double PictureDifferingShare = 0.002;

inline ::testing::AssertionResult MatchesReference(const TGuiPicture& picture, const std::string& name,
                                                   const std::string& referenceDir, const std::string& failureDir)
{
    namespace fs = std::filesystem;
    const std::string reference = referenceDir + "/" + name + ".png";
    const char* write = std::getenv("VP_TGUI_WRITE_REFERENCES");
    // Only the first character counts, so "0" or an empty value leaves the comparison on.
    if (write && *write == '1') {
        fs::create_directories(referenceDir);
        if (!SaveImageFile(reference, picture.RGBA.data(), picture.Width, picture.Height, true))
            return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionSuccess();
    }
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    if (!LoadImageFile(reference, pixels, width, height, nullptr, false, false))
        return ::testing::AssertionFailure() << "no reference picture " << reference;
    // Copied and freed at once, so none of the returns below has to release the loaded buffer.
    std::vector<unsigned char> expected(pixels, pixels + size_t(width) * size_t(height) * 4);
    MemFree(pixels);
    auto fail = [&](const std::string& why) {
        fs::create_directories(failureDir);
        const std::string actualPath = failureDir + "/" + name + ".actual.png";
        SaveImageFile(actualPath, picture.RGBA.data(), picture.Width, picture.Height, true);
        // A difference picture needs equal sizes, since one index walks both buffers.
        if (width == picture.Width && height == picture.Height) {
            std::vector<unsigned char> diff(expected.size());
            for (size_t i = 0; i < diff.size(); i += 4) {
                int d = 0;
                for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(expected[i + c]) - int(picture.RGBA[i + c])));
                // Enlarged eightfold to make faint differences visible: 4 becomes 32, and 32 or
                // more becomes 255.
                diff[i] = diff[i + 1] = diff[i + 2] = static_cast<unsigned char>(std::min(255, d * 8));
                diff[i + 3] = 255;
            }
            SaveImageFile(failureDir + "/" + name + ".diff.png", diff.data(), width, height, true);
        }
        return ::testing::AssertionFailure() << why << "; the picture is " << actualPath << ", the reference "
                                             << reference;
    };
    if (width != picture.Width || height != picture.Height) return fail("the size differs");
    size_t differing = 0;
    // Alpha is not compared. A difference of 3 passes and 4 counts, and the break counts a pixel
    // once however many channels are off.
    for (size_t i = 0; i < expected.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(expected[i + c]) - int(picture.RGBA[i + c])) > PictureChannelTolerance) {
                ++differing;
                break;
            }
    // Rounded down: 30 x 30 pixels give 1.8, so 1 may differ, and below 500 pixels none may.
    const size_t allowed = size_t(PictureDifferingShare * double(width) * double(height));
    if (differing > allowed)
        return fail(std::to_string(differing) + " pixels differ (" + std::to_string(allowed) + " may)");
    return ::testing::AssertionSuccess();
}

// A user's first hour on the real program, end to end: opening the fixture project, looking
// at the figure, saving and reopening it, quitting. Each test starts the program of the build
// on the fixture with private folders; a failing one leaves its screenshot and the program's
// log in tests/e2e/e2e/<test>/.
#include "FirstHourFixture.h"

#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace {

using namespace first_hour;

// Lines of the log that the message strip showed as warnings, and the boxes shown.
std::string Complaints(const std::string& log)
{
    std::string found;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.rfind("! ", 0) == 0 || line.rfind("box: ", 0) == 0) found += line + "\n";
        at = end + 1;
    }
    return found;
}

// The main viewport's samples against the reference kept in tests/data/e2e/ (written anew
// from the settled picture with VP_WRITE_REFERENCES): the samples that differ by more than
// the tolerance, -1 when the reference cannot be read.
int OffReference(const std::vector<e2e::Colour>& samples, const std::string& name, bool write = false)
{
    const std::string path = std::string(VP_E2E_REFERENCE_DIR) + "/" + name;
    constexpr int W = 16, H = 12;
    if (write) {
        std::vector<unsigned char> rgba;
        for (const e2e::Colour& c : samples)
            rgba.insert(rgba.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255});
        if (!SaveImageFile(path, rgba.data(), W, H, true)) return -1;
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    if (!LoadImageFile(path, pixels, w, h, nullptr, false, false)) return -1;
    std::vector<e2e::Colour> reference;
    for (int k = 0; k < w * h; ++k) reference.push_back({pixels[4 * k], pixels[4 * k + 1], pixels[4 * k + 2]});
    MemFree(pixels);
    if (w != W || h != H) return -1;
    return FirstHourTest::Differing(samples, reference);
}

class FirstHour : public FirstHourTest {};

// Step 1: ./run.sh on the fixture shows the figure in the four viewports within 15 s, the
// large one as the reference picture has it, and nothing in the message strip complains.
TEST_F(FirstHour, OpenShowsTheFigureInAllFourViewportsWithoutAComplaint)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> env = Environment();
    env.push_back(std::string("VP_BUILD_DIR=") + VP_BUILD_DIR);
    ASSERT_TRUE(Program.Start({std::string(VP_SOURCE_DIR) + "/run.sh", ProjectPath}, env));
    const e2e::WindowInfo frame = WaitForFrame(Program, ShowBudget);
    ASSERT_TRUE(frame.Viewable && Program.Running()) << "no frame";
    DismissSplash(frame);

    const Rect views[4] = {MainViewport(frame), AuxViewport(frame, 0), AuxViewport(frame, 1), AuxViewport(frame, 2)};
    int shown[4] = {};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ShowBudget - (std::chrono::steady_clock::now() - start));
    const bool all = e2e::WaitUntil(left, [&] {
        const e2e::Screenshot shot = X.Grab();
        bool each = true;
        // The top view (the first small one) shows the figure end on, a few samples wide.
        for (int i = 0; i < 4; ++i) each = (shown[i] = FigureSamples(Sample(shot, views[i]))) >= (i ? 3 : 12) && each;
        return each;
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(all) << "after " << seconds << " s the figure fills " << shown[0] << ", " << shown[1] << ", "
                     << shown[2] << ", " << shown[3] << " samples of the four viewports";
    std::cout << "the four viewports show the figure after " << seconds << " s\n";

    if (std::getenv("VP_WRITE_REFERENCES"))
        ASSERT_EQ(OffReference(SettledSamples(views[0], 10s), "open_main_viewport.png", true), 0);
    int off = -1;
    const auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(ShowBudget - (std::chrono::steady_clock::now() - start));
    const bool matches = e2e::WaitUntil(std::max(rest, std::chrono::milliseconds(500)), [&] {
        off = OffReference(Sample(X.Grab(), views[0]), "open_main_viewport.png");
        return off >= 0 && off <= 16 * 12 / 10;
    });
    EXPECT_TRUE(matches) << off << " samples differ from the reference (-1: it cannot be read)";
    EXPECT_EQ(Complaints(e2e::ReadFile(LogPath())), "");

    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

} // namespace

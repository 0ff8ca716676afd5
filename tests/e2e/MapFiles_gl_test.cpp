// A map's file round trip on the real program, one start: the Manager page's "Image Maps"
// page imports a PNG through the real file dialog, inverts the new map's colours and exports
// it; the written file is read back and compared with the source byte by byte.
#include "MenuFramePages.h"
#include "materials/TWEMImageMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace first_hour;
namespace fs = std::filesystem;

constexpr int SourceWidth = 64, SourceHeight = 32;

// Every channel of every texel differs, and no value is its own inverse's neighbour
// everywhere: a skipped or half inversion shows.
std::vector<unsigned char> SourcePixels()
{
    std::vector<unsigned char> p(size_t(SourceWidth) * SourceHeight * 3);
    for (int y = 0; y < SourceHeight; ++y)
        for (int x = 0; x < SourceWidth; ++x) {
            unsigned char* t = &p[(size_t(y) * SourceWidth + size_t(x)) * 3];
            t[0] = static_cast<unsigned char>(x * 4);
            t[1] = static_cast<unsigned char>(y * 8);
            t[2] = static_cast<unsigned char>(255 - (x + y) * 2);
        }
    return p;
}

// The file's RGB bytes; empty when it cannot be read or has another size.
std::vector<unsigned char> ReadRgb(const std::string& path)
{
    HeadlessEngine engine;
    TWEMImageMap image;
    if (!image.LoadFromFile(path) || image.GetWidth() != SourceWidth || image.GetHeight() != SourceHeight ||
        image.GetBytesPerPixel() != 3)
        return {};
    const unsigned char* pixels = image.GetPixels();
    return pixels ? std::vector<unsigned char>(pixels, pixels + image.GetByteCount()) : std::vector<unsigned char>{};
}

class MapFiles : public MenuFrameTest {
protected:
    void SetUp() override
    {
        FirstHourTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::ofstream(SettingsPath(), std::ios::app) << "semiTransparentMenu\t0\n";
        HeadlessEngine engine;
        TWEMImageMap image;
        std::vector<unsigned char> pixels = SourcePixels();
        image.SetPixels(pixels.data(), SourceWidth, SourceHeight, 3, false);
        ASSERT_TRUE(image.SaveToFile(SourcePath()));
    }
    // Space in the menu frame from any of its controls: the frame goes.
    bool HideMenu()
    {
        return Focus(Menu()) && Keys("space") && e2e::WaitUntil(ShowBudget, [&] { return !Menu().Viewable; });
    }
    std::string SourcePath() const { return Home + "/source.png"; }
    std::string ExportPath() const { return Home + "/inverted.png"; }
};

TEST_F(MapFiles, AnImportedMapIsInvertedAndExportedFromTheMapsPage)
{
    const e2e::WindowInfo frame = StartAndShow(ProjectPath);
    ASSERT_TRUE(frame.Viewable) << "no frame";
    ASSERT_GE(FigureSamples(FigureSettled(MainViewport(frame), ShowBudget)), 12);

    ASSERT_TRUE(ShowMenu(frame));
    ClickAndWait(Newest("MenuFrame", "Manager", "entry"), "ManagerTreePanel", "Image Maps", "item");
    const e2e::Control import = ClickAndWait(Item("Image Maps"), "ImageMapPanel", "Import...", "link");
    ASSERT_TRUE(import.Enabled());
    const size_t beforeImport = Log().Blocks();
    ASSERT_TRUE(e2e::ClickAt(import.CentreX(), import.CentreY()));
    ASSERT_TRUE(TypeIntoFileDialog("Open", SourcePath())) << "no open dialog, or it stays";
    e2e::Control imported;
    ASSERT_TRUE(Log().WaitFor("ManagerTreePanel", "Image Maps", imported, ShowBudget, beforeImport, "item"));
    WaitUntilStill(Menu(), 10s);
    if (!e2e::FindControl(Log().Newest(), "ManagerTreePanel", "source.png", "item")) Open("Image Maps", "source.png");

    // The map's own page: its actions act on it.
    const e2e::Control invert = ClickAndWait(Item("source.png"), "ImageMapPanel", "Invert Colors", "link");
    ASSERT_TRUE(invert.Enabled()) << "the imported map's page offers no Invert Colors";
    const e2e::Control exportLink = ClickAndWait(invert, "ImageMapPanel", "Export...", "link");
    ASSERT_TRUE(exportLink.Enabled());
    ASSERT_TRUE(e2e::ClickAt(exportLink.CentreX(), exportLink.CentreY()));
    ASSERT_TRUE(TypeIntoFileDialog("Save", ExportPath())) << "no save dialog, or it stays";
    ASSERT_TRUE(e2e::WaitUntil(20s, [&] { return fs::exists(ExportPath()); })) << "Export... wrote nothing";

    const std::vector<unsigned char> source = SourcePixels();
    std::vector<unsigned char> written;
    // The file is renamed over its place once complete.
    ASSERT_TRUE(e2e::WaitUntil(10s, [&] { return !(written = ReadRgb(ExportPath())).empty(); }))
        << "the written file is not a " << SourceWidth << " x " << SourceHeight << " RGB image";
    int wrong = 0;
    for (size_t i = 0; i < source.size(); ++i) wrong += written[i] != 255 - source[i];
    EXPECT_EQ(wrong, 0) << "bytes that are not 255 minus the source's";

    ASSERT_TRUE(HideMenu());
    int status = -1;
    ASSERT_TRUE(CloseAnswering(frame, "alt+y", status));
    EXPECT_EQ(status, 0);
}

} // namespace

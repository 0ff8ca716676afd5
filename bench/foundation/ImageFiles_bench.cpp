// Image load/save and resampling, each against the toolkit doing the same job in the same run.
#include "foundation/ImageFiles.h"

#include "foundation/MemoryUtils.h"

#include <benchmark/benchmark.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times loading three file formats, saving PNG and doubling an image's size, with wxImage as the
// other side of each pair. The benchmarks share one fixture, built on first use, which writes the
// input files with SaveImageFile and then starts wxWidgets. Each wxImage benchmark must therefore
// reach TheFixture before it creates an image. Rates count pixels, so the two sides of a pair
// compare directly.
constexpr int Side = 4096;

struct Fixture {
    std::string Folder, Path, JpegPath, TiffPath;
    std::vector<unsigned char> Pixels;
    Fixture()
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char templ[] = "/tmp/vp-imgbench-XXXXXX";
        Folder = mkdtemp(templ);
        Path = Folder + "/big.png";
        JpegPath = Folder + "/big.jpg";
        TiffPath = Folder + "/big.tif";
        Pixels.resize(size_t(Side) * Side * 4);
        // Keeps bits 24 to 31 of the product, giving a repeatable, noisy pattern: i = 1 gives 158
        // and i = 2 gives 60.
        for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = (unsigned char)((i * 2654435761u) >> 24);
        SaveImageFile(Path, Pixels.data(), Side, Side, true);
        SaveImageFile(JpegPath, Pixels.data(), Side, Side, true);
        SaveImageFile(TiffPath, Pixels.data(), Side, Side, true);
        wxInitialize();
        // Without registered handlers wxImage could not decode or write these formats.
        wxInitAllImageHandlers();
    }
    ~Fixture() { std::system(("rm -rf '" + Folder + "'").c_str()); }
};

Fixture& TheFixture()
{
    // Built by the first caller and destroyed at program exit, which is when the folder is
    // removed.
    static Fixture f;
    return f;
}

// Each format's file: 0 PNG (RGBA), 1 JPEG, 2 TIFF (RGBA, LZW).
const std::string& FormatPath(const benchmark::State& state)
{
    Fixture& f = TheFixture();
    return state.range(0) == 0 ? f.Path : state.range(0) == 1 ? f.JpegPath : f.TiffPath;
}

void BM_LoadImageFile(benchmark::State& state)
{
    const std::string& path = FormatPath(state);
    for (auto _ : state) {
        unsigned char* px = nullptr;
        int w, h;
        LoadImageFile(path, px, w, h, nullptr, false, false);
        // The load hands over a new buffer each time, so its release is timed, as the wxImage
        // destructor is below.
        MemFree(px);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(Side) * Side);
}
BENCHMARK(BM_LoadImageFile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_wxImageLoad(benchmark::State& state)
{
    const wxString path = wxString::FromUTF8(FormatPath(state).c_str());
    for (auto _ : state) {
        // Silences wxWidgets log messages while this object lives, so reporting them does not
        // disturb the figures.
        wxLogNull quiet;
        wxImage image(path);
        benchmark::DoNotOptimize(image.GetData());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(Side) * Side);
}
BENCHMARK(BM_wxImageLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SaveImageFile(benchmark::State& state)
{
    Fixture& f = TheFixture();
    std::string out = f.Folder + "/out.png";
    for (auto _ : state) SaveImageFile(out, f.Pixels.data(), Side, Side, true);
    state.SetItemsProcessed(state.iterations() * int64_t(Side) * Side);
}
BENCHMARK(BM_SaveImageFile)->Unit(benchmark::kMillisecond);

void BM_wxImageSave(benchmark::State& state)
{
    Fixture& f = TheFixture();
    // Decoded once, outside the loop, so only encoding and writing are timed.
    wxImage image(wxString::FromUTF8(f.Path.c_str()));
    wxString out = wxString::FromUTF8((f.Folder + "/out-wx.png").c_str());
    for (auto _ : state) image.SaveFile(out, wxBITMAP_TYPE_PNG);
    state.SetItemsProcessed(state.iterations() * int64_t(Side) * Side);
}
BENCHMARK(BM_wxImageSave)->Unit(benchmark::kMillisecond);

void BM_ResizeImage4096To8192(benchmark::State& state)
{
    Fixture& f = TheFixture();
    // 8192 x 8192 x 4 bytes, 256 MB, allocated once and reused, whereas Scale below returns a new
    // image on each pass.
    std::vector<unsigned char> dst(size_t(2 * Side) * 2 * Side * 4);
    for (auto _ : state) ResizeImage(dst.data(), 2 * Side, 2 * Side, f.Pixels.data(), Side, Side, 4);
    // Counts output pixels: twice the side gives four times the source's.
    state.SetItemsProcessed(state.iterations() * int64_t(4) * Side * Side);
}
BENCHMARK(BM_ResizeImage4096To8192)->Unit(benchmark::kMillisecond);

void BM_wxImageRescaleBilinear(benchmark::State& state)
{
    Fixture& f = TheFixture();
    wxImage image(wxString::FromUTF8(f.Path.c_str()));
    for (auto _ : state) {
        wxImage scaled = image.Scale(2 * Side, 2 * Side, wxIMAGE_QUALITY_BILINEAR);
        benchmark::DoNotOptimize(scaled.GetData());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(4) * Side * Side);
}
BENCHMARK(BM_wxImageRescaleBilinear)->Unit(benchmark::kMillisecond);

} // namespace

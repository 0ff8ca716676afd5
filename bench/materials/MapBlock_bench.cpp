// The image map's project-file block for a 4096² map with a mask and 3 layers (each with
// its own image and mask): writing and reading, with the PNG coding timed apart.
// Every iteration times, one after another on the same bytes and in the processor time of
// the one thread that does all of it:
//  - the block itself (writer or reader of the map),
//  - our PNG coding of the four images as the block does it (EncodePngInMemory or
//    DecodeImageInMemory),
//  - libpng's simplest in-memory write or read of the same pixels (its simplified API, the
//    same zlib level and filter choice), the baseline of the PNG coding,
//  - raw Base64 blocks of the same bytes (the four PNGs and the four masks), the baseline
//    of the rest.
// The counters give the two ratios directly: rest_vs_base64 = (block - png) / base64
// (aim: at most 1.5) and png_vs_libpng = png / libpng (aim: at most 1.1).
#include <benchmark/benchmark.h>

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace mapblock_bench {

constexpr int32_t Side = 4096;
constexpr int LayerCount = 3;

using Bytes = std::vector<unsigned char>;

// A painted-looking texture: smooth gradients under a fine grain that repeats every 61 x 37
// texels, as a fabric or skin pore detail does. PNG packs it the way it packs real maps,
// neither like noise nor like flat colour.
Bytes Texture(size_t channels, unsigned seed)
{
    unsigned char grain[37][61];
    uint32_t state = seed * 2654435761u + 1;
    for (auto& row : grain)
        for (unsigned char& g : row) {
            state = state * 1664525u + 1013904223u;
            g = static_cast<unsigned char>(state >> 29);
        }
    Bytes bytes(size_t(Side) * Side * channels);
    size_t i = 0;
    for (int32_t y = 0; y < Side; ++y)
        for (int32_t x = 0; x < Side; ++x)
            for (size_t c = 0; c < channels; ++c) {
                const int32_t base = x / 16 + y / 24 + int32_t(c) * 40 + int32_t(seed) * 17;
                bytes[i++] = static_cast<unsigned char>(base + grain[y % 37][x % 61]);
            }
    return bytes;
}

// The time this thread has run: the figures are taken on a shared machine, and every step
// timed here runs on the calling thread alone.
double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// Reads the text where it is: the text must outlive the stream.
Stream ReadingStream(const std::string& text)
{
    return Stream(fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
}

// Unlinks a read map's layer images from the layers before the map goes.
void ForgetLayerImages(TWEMMaterialMapSource& map)
{
    const std::map<uint32_t, uint32_t> entries = map.GetDataByLayer();
    for (const auto& entry : entries)
        if (auto* layer = FindLayerDefinitionByID(entry.first)) layer->DetachFromDataSet(map.GetID());
}

struct Fixture {
    TWEMMaterialMapSource* Map = nullptr;
    std::vector<TWEMMaterialMapSource*> Images; // the map, then its layer images
    std::vector<Bytes> Pngs;                    // our coding of each image
    std::string Block;                          // what the writer writes
    std::string Base64Blocks;                   // the same PNGs and masks as raw Base64 blocks

    Fixture()
    {
        WEMSystem();
        TestEngine& engine = held_scene::SharedEngine<TestEngine>();
        KVX_MapManager& maps = *engine.Managers->MapManager;
        Map = maps.AddMap(std::make_unique<TWEMMaterialMapSource>());
        Map->SetRGBPixels(Side, Side, Texture(3, 1).data());
        Map->GetMask().SetPixels(Texture(1, 2).data(), Side, Side, 1, false);
        Images.push_back(Map);
        for (int i = 0; i < LayerCount; ++i) {
            auto* layer = static_cast<KVX_MapLayer*>(maps.GetLayerStack()->CreateLayer());
            layer->SetName("Layer %d", i);
            if (i == 1) layer->Hide();
            TWEMMaterialMapSource* image = Map->GetLayerImage(layer, true);
            image->SetRGBPixels(Side, Side, Texture(3, unsigned(10 + i)).data());
            image->GetMask().SetPixels(Texture(1, unsigned(20 + i)).data(), Side, Side, 1, false);
            Images.push_back(image);
        }
        maps.RefreshCurrentMapLayers();

        Block = Written([&](std::FILE* f) { Map->SaveToStream_Text(f, true); });
        for (TWEMMaterialMapSource* image : Images) {
            Bytes png;
            if (!EncodePngInMemory(png, image->GetPixels(), Side, Side, false)) std::abort();
            Pngs.push_back(std::move(png));
        }
        Base64Blocks = Written([&](std::FILE* f) {
            for (size_t i = 0; i < Images.size(); ++i) {
                WriteBase64Block(f, Pngs[i].data(), int64_t(Pngs[i].size()), "data");
                WriteBase64Block(f, Images[i]->GetMaskPixels(), int64_t(Side) * Side, "mask");
            }
        });
        CheckAgainstReference();
    }

    static std::string Written(const std::function<void(std::FILE*)>& write)
    {
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* f = open_memstream(&buffer, &size);
        if (!f) std::abort();
        SetTextBlockDepth(1);
        write(f);
        SetTextBlockDepth(0);
        std::fclose(f);
        std::string text(buffer, size);
        std::free(buffer);
        return text;
    }

    // The block reads back to the same pixels and masks, and libpng and we read each
    // other's PNGs to the same pixels: the figures compare equal work.
    void CheckAgainstReference()
    {
        TWEMMaterialMapSource copy;
        copy.SetLayerStack(Map->GetLayerStack());
        const std::string block = "map\t0\n{\n" + Block + "}\n";
        Stream in = ReadingStream(block);
        copy.LoadFromStream_Text(in.get());
        if (std::memcmp(copy.GetPixels(), Map->GetPixels(), size_t(Side) * Side * 3) != 0 ||
            std::memcmp(copy.GetMaskPixels(), Map->GetMaskPixels(), size_t(Side) * Side) != 0 ||
            copy.GetDataByLayer().size() != size_t(LayerCount))
            std::abort();
        Bytes theirs = LibpngWrite(Images[0]->GetPixels());
        unsigned char* ours = nullptr;
        int w = 0, h = 0;
        if (!DecodeImageInMemory(theirs.data(), theirs.size(), ours, w, h, true, MaxMapSize) ||
            std::memcmp(ours, Images[0]->GetPixels(), size_t(Side) * Side * 3) != 0)
            std::abort();
        MemFree(ours);
        Bytes back(size_t(Side) * Side * 3);
        if (!LibpngRead(Pngs[0], back.data()) || std::memcmp(back.data(), Images[0]->GetPixels(), back.size()) != 0)
            std::abort();
        ForgetLayerImages(copy);
    }

    // libpng's simplified API, bottom-up rows through a negative stride, as we store them.
    static png_image Described()
    {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = Side;
        image.height = Side;
        image.format = PNG_FORMAT_RGB;
        return image;
    }
    static Bytes LibpngWrite(const unsigned char* pixels)
    {
        png_image image = Described();
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
        // Not cleared first: libpng writes every byte it reports.
        std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
        if (!png_image_write_to_memory(&image, out.get(), &size, 0, pixels, -Side * 3, nullptr)) std::abort();
        return Bytes(out.get(), out.get() + size);
    }
    static bool LibpngRead(const Bytes& png, unsigned char* out)
    {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
        image.format = PNG_FORMAT_RGB;
        return png_image_finish_read(&image, nullptr, out, -Side * 3, nullptr) != 0;
    }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

struct Times {
    double Block = 0, Png = 0, Libpng = 0, Base64 = 0;
};

void Report(benchmark::State& state, const Times& t)
{
    const double n = double(state.iterations());
    state.counters["block_s"] = t.Block / n;
    state.counters["png_s"] = t.Png / n;
    state.counters["libpng_s"] = t.Libpng / n;
    state.counters["base64_s"] = t.Base64 / n;
    state.counters["rest_vs_base64"] = (t.Block - t.Png) / t.Base64;
    state.counters["png_vs_libpng"] = t.Png / t.Libpng;
    state.SetItemsProcessed(state.iterations() * int64_t(Side) * Side * (LayerCount + 1));
}

void BM_MapBlockWrite(benchmark::State& state)
{
    Fixture& f = TheFixture();
    Stream sink(std::fopen("/dev/null", "w"));
    Times t;
    for (auto _ : state) {
        SetTextBlockDepth(1);
        double start = ThreadSeconds();
        f.Map->SaveToStream_Text(sink.get(), true);
        t.Block += ThreadSeconds() - start;
        SetTextBlockDepth(0);

        start = ThreadSeconds();
        for (TWEMMaterialMapSource* image : f.Images) {
            Bytes png;
            EncodePngInMemory(png, image->GetPixels(), Side, Side, false);
            benchmark::DoNotOptimize(png.data());
        }
        t.Png += ThreadSeconds() - start;

        start = ThreadSeconds();
        for (TWEMMaterialMapSource* image : f.Images) benchmark::DoNotOptimize(Fixture::LibpngWrite(image->GetPixels()).data());
        t.Libpng += ThreadSeconds() - start;

        start = ThreadSeconds();
        for (size_t i = 0; i < f.Images.size(); ++i) {
            WriteBase64Block(sink.get(), f.Pngs[i].data(), int64_t(f.Pngs[i].size()), "data");
            WriteBase64Block(sink.get(), f.Images[i]->GetMaskPixels(), int64_t(Side) * Side, "mask");
        }
        t.Base64 += ThreadSeconds() - start;
    }
    Report(state, t);
}
BENCHMARK(BM_MapBlockWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MapBlockRead(benchmark::State& state)
{
    Fixture& f = TheFixture();
    const std::string block = "map\t0\n{\n" + f.Block + "}\n";
    Times t;
    for (auto _ : state) {
        {
            TWEMMaterialMapSource map;
            map.SetLayerStack(f.Map->GetLayerStack());
            Stream in = ReadingStream(block);
            const double start = ThreadSeconds();
            map.LoadFromStream_Text(in.get());
            t.Block += ThreadSeconds() - start;
            ForgetLayerImages(map);
        }

        double start = ThreadSeconds();
        for (const Bytes& png : f.Pngs) {
            unsigned char* rgb = nullptr;
            int w = 0, h = 0;
            DecodeImageInMemory(png.data(), png.size(), rgb, w, h, true, MaxMapSize);
            MemFree(rgb);
        }
        t.Png += ThreadSeconds() - start;

        start = ThreadSeconds();
        // Into a new image each time, as a load makes one (and as DecodeImageInMemory does).
        for (const Bytes& png : f.Pngs) {
            unsigned char* rgb = static_cast<unsigned char*>(MemAlloc(size_t(Side) * Side * 3));
            Fixture::LibpngRead(png, rgb);
            MemFree(rgb);
        }
        t.Libpng += ThreadSeconds() - start;

        Stream in = ReadingStream(f.Base64Blocks);
        start = ThreadSeconds();
        for (size_t i = 0; i < 2 * f.Images.size(); ++i) {
            int64_t size = 0;
            MemFree(ReadBase64Block(in.get(), size));
        }
        t.Base64 += ThreadSeconds() - start;
    }
    Report(state, t);
}
BENCHMARK(BM_MapBlockRead)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace mapblock_bench

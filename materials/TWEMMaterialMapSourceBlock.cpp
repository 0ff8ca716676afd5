// The image map's block in the project file: its keys, its pixels as a PNG in Base64, its
// mask as raw bytes in Base64, and one nested "layer" block per layer image.
//
// Map of this file:
//   writer              SaveToStream_Text, the "data", "mask" and "layer" blocks
//   reader              the key handler and the same three blocks
//   coding on the pool  TWEMMapImageEncodes (save), TWEMMapImageDecodes (load)
//
// The PNG is coded in memory: no temporary file, so nothing can be left behind on disk and
// no folder has to be writable for a project to save or load. A project's images are coded
// on the thread pool, all at once, before the save writes them or after the load has read
// them; the bytes and the results are those of coding one image after the other.
#include "materials/TWEMMaterialMapSource.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

using MapBlockBytes = std::unique_ptr<unsigned char, MemFreeDeleter>;

// The batches in use on this thread; reading and writing a project is one thread's work.
thread_local TWEMMapImageEncodes* ActiveMapImageEncodes = nullptr;
thread_local TWEMMapImageDecodes* ActiveMapImageDecodes = nullptr;

// Runs job(i) for i in [0, count) on the thread pool, each index once, the images taken up
// one by one by whichever thread is free. Fewer images than the pool's minimum share still
// spread: each one is seconds of work at the largest sizes.
template <class Job>
void ForEachMapImageOnPool(size_t count, Job job)
{
    if (count == 0) return;
    struct Shared {
        Job* Work;
        size_t Count;
        std::atomic<size_t> Next{0};
    } shared{&job, count};
    TWEMThreadCruncher& pool = GetThreadCruncher();
    TWEMCruncherReservation reservation(pool);
    pool.SetActiveWorkers(static_cast<int32_t>(std::min<size_t>(count, size_t(pool.GetConfiguredWorkers()))));
    for (int32_t i = 0; i < pool.GetActiveWorkers(); ++i)
        pool.AssignJob(i, [](void* data) {
            auto& s = *static_cast<Shared*>(data);
            for (size_t index; (index = s.Next.fetch_add(1)) < s.Count;) (*s.Work)(index);
        }, &shared);
    pool.RunAndJoin();
}

// The layer images a map writes inside its block, in the file's order; none for a layer
// image, which holds no layers of its own.
std::vector<TWEMMaterialMapSource*> MapBlockLayerImages(TWEMMaterialMapSource& map)
{
    std::vector<TWEMMaterialMapSource*> images;
    if (map.GetLayerID() != 0) return images;
    // A copy: the table must not move under the walk.
    const auto ordered = map.GetOrderedLayerData();
    for (const auto& entry : ordered) {
        TWEMMaterialMapSource* image = GetMapSourceByID(entry.second);
        if (image && image != &map && image->GetMapLayer()) images.push_back(image);
    }
    return images;
}

// The PNG holds RGB: an image of another depth is coded from an RGB copy made in rgb. Null
// when the depth cannot be converted.
const unsigned char* MapBlockRgbCopy(TWEMImageMap& image, TWEMImageMap& rgb)
{
    rgb.CopyPixelsFrom(image);
    rgb.SetColorDepth(3);
    return rgb.GetBytesPerPixel() == 3 ? rgb.GetPixels() : nullptr;
}

// The RGB bytes to code for an image: its own, or a copy made in rgb. An image whose fill
// is still pending has the fill made in rgb alone, so that saving leaves it unmade. Null
// for an image without pixels or of a depth that cannot be converted.
const unsigned char* MapBlockPixelsToCode(TWEMImageMap& image, TWEMImageMap& rgb)
{
    if (image.IsFillPending()) {
        rgb.FillLater(image.GetWidth(), image.GetHeight(), image.GetBytesPerPixel(), image.GetPendingFill());
        rgb.SetColorDepth(3);
        return rgb.GetBytesPerPixel() == 3 ? rgb.GetPixels() : nullptr;
    }
    const unsigned char* pixels = image.GetPixels(); // brings paged-out pixels back
    if (!pixels || image.GetBytesPerPixel() == 3) return pixels;
    return MapBlockRgbCopy(image, rgb);
}

// Two pending fills that give the same PNG.
bool SameFill(TWEMImageMap& a, TWEMImageMap& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           a.GetBytesPerPixel() == b.GetBytesPerPixel() &&
           std::memcmp(a.GetPendingFill(), b.GetPendingFill(), size_t(a.GetBytesPerPixel())) == 0;
}

} // namespace

struct TWEMMapImageEncodes::Entry {
    TWEMMaterialMapSource* Image = nullptr;
    const unsigned char* Pixels = nullptr; // RGB to code; null when the depth could not be converted
    std::unique_ptr<TWEMImageMap> Rgb;     // the RGB copy of a map of another depth, while coding
    int32_t Width = 0, Height = 0;
    std::vector<unsigned char> Png;
    bool Coded = false;
};

struct TWEMMapImageDecodes::Entry {
    uint32_t ImageID = 0;
    MapBlockBytes Png;
    size_t Size = 0;
    int32_t Width = 0, Height = 0;
    int32_t BytesPerPixelBefore = 0;
    // The names with which a serial read would have refused a mask block that matched the
    // PNG's size, had the PNG proved unreadable then.
    std::vector<std::string> MaskNamesIfDamaged;
    unsigned char* Pixels = nullptr; // the image's own buffer, for the decoder
    bool Decoded = false;
    bool Settled = false;
};

// ==== writer ====

bool TWEMMaterialMapSource::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    if (!KVX_Thingy::SaveToStream_Text(stream, withBlock)) return false;
    // One consistent picture: nothing paints into the map while it is written.
    TWEMRecursiveLockScope scope(Lock);
    WriteKeyInt(stream, "Width", Width);
    WriteKeyInt(stream, "Height", Height);
    WriteKeyString(stream, "MapFileName", MapFileName);
    WriteKeyFloat3(stream, StripToMemberName("DefaultColor"), DefaultColor[0], DefaultColor[1], DefaultColor[2]);
    bool written = WritePixelBlock(stream);
    WriteMaskBlock(stream);
    return WriteLayerBlocks(stream) && written;
}

bool TWEMMaterialMapSource::WritePixelBlock(std::FILE* stream)
{
    if (!HasPixels()) return true;
    if (TWEMMapImageEncodes::Entry* prepared = ActiveMapImageEncodes ? ActiveMapImageEncodes->Find(this) : nullptr)
    {
        if (!prepared->Coded) return false;
        WriteBase64Block(stream, prepared->Png.data(), int64_t(prepared->Png.size()), "data");
        // Written once: the memory goes back at once, and a second write codes afresh.
        *prepared = TWEMMapImageEncodes::Entry();
        return true;
    }
    TWEMImageMap rgb;
    const unsigned char* pixels = MapBlockPixelsToCode(*this, rgb);
    std::vector<unsigned char> png;
    // Without its pixels the project would save "successfully" and lose the picture.
    if (!pixels || !EncodePngInMemory(png, pixels, Width, Height, false)) return false;
    WriteBase64Block(stream, png.data(), int64_t(png.size()), "data");
    return true;
}

void TWEMMaterialMapSource::WriteMaskBlock(std::FILE* stream)
{
    const unsigned char* mask = Mask.GetPixels();
    if (!mask || Width <= 0 || Height <= 0 || Mask.GetBytesPerPixel() != 1) return;
    const size_t count = ByteCount(Width, Height, 1);
    if (IsMaskSizeValid()) {
        WriteBase64Block(stream, mask, int64_t(count), "mask");
        return;
    }
    // A mask out of step with the map (the map alone was resampled) is written at the map's
    // size: Width x Height bytes are what the block promises, and what reads back.
    MapBlockBytes fitted(static_cast<unsigned char*>(MemAllocOrThrow(count)));
    ResizeImageNearest(fitted.get(), Width, Height, mask, Mask.GetWidth(), Mask.GetHeight(), 1);
    WriteBase64Block(stream, fitted.get(), int64_t(count), "mask");
}

bool TWEMMaterialMapSource::WriteLayerBlocks(std::FILE* stream)
{
    bool written = true;
    for (TWEMMaterialMapSource* image : MapBlockLayerImages(*this)) {
        TStartTextFileBlock block("layer", image->GetMapLayer()->GetName(), stream);
        written = image->SaveToStream_Text(stream, true) && written;
    }
    return written;
}

// ==== reader ====

bool TWEMMaterialMapSource::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key,
                                                                const char* value)
{
    if (CompareNoCase(key, "layer") == 0) return ReadLayerBlock(stream, value);
    if (std::strcmp(key, "Width") == 0 || std::strcmp(key, "Height") == 0) {
        // The size comes from "data".
    } else if (std::strcmp(key, "MapFileName") == 0) {
        SetMapFileName(value);
    } else if (CompareNoCase(key, "FileFormat") == 0) {
        FileFormat = value;
        std::string base;
        GetFileNameOfPath(base, GetName(), true);
        SetName("%s.%s", base.c_str(), value);
        WEMSystem().ShowToolText("Added extension, new file name = %s", GetName());
    } else if (std::strcmp(key, StripToMemberName("DefaultColor")) == 0) {
        float colour[3];
        const int parsed = ParseKeyFloats(value, colour, 3);
        // What is missing or not a number keeps its value.
        for (int i = 0; i < parsed; ++i)
            if (std::isfinite(colour[i])) DefaultColor[i] = colour[i];
    } else if (CompareNoCase(key, "data") == 0) {
        ReadPixelBlock(stream);
    } else if (CompareNoCase(key, "mask") == 0) {
        ReadMaskBlock(stream);
    } else if (std::strcmp(key, "Collapsed") == 0) {
        // The base reader leaves it; without it a saved map would not read back as written.
        SetCollapsed(ParseKeyInt(value) != 0);
    }
    return true;
}

bool TWEMMaterialMapSource::ReadLayerBlock(std::FILE* stream, const char* layerName)
{
    // A layer image holds no layers: a "layer" inside one is skipped by counting braces, so
    // no file can make the reading recurse.
    if (GetLayerID() != 0) return false;
    KVX_WorkerManager* managers = GetManagers();
    KVX_MapLayerGroup* stack = managers && managers->MapManager ? managers->MapManager->GetLayerStack() : nullptr;
    KVX_MapLayer* layer = stack ? FindMapLayerByName(stack->GetMembers(), layerName) : nullptr;
    if (!layer) return false;

    auto image = std::make_unique<TWEMMaterialMapSource>();
    image->SetLayerID(layer->GetID());
    image->LoadFromStream_Text(stream);
    image->SetLayerStack(GetLayerStack());
    // A second block of the same layer replaces the first rather than orphaning it.
    RemoveLayerData(layer->GetID());
    layer->AttachData(this, image.release());
    return true;
}

void TWEMMaterialMapSource::ReadPixelBlock(std::FILE* stream)
{
    int64_t size = 0;
    MapBlockBytes png(ReadBase64Block(stream, size));
    if (!png) return;
    if (TWEMMapImageDecodes* decodes = ActiveMapImageDecodes) {
        // A second "data" block reads over the first one's result, as it would serially.
        if (TWEMMapImageDecodes::Entry* pending = decodes->Find(GetID())) decodes->FinishOne(*pending);
        unsigned char* bytes = png.get();
        if (DeferPixelBlock(bytes, size)) {
            (void)png.release();
            return;
        }
    }
    unsigned char* rgb = nullptr;
    int width = 0, height = 0;
    // At the image's own size: a side of 1 stays 1, so the mask that follows still fits.
    if (!DecodeImageInMemory(png.get(), size_t(size), rgb, width, height, true, MaxMapSize)) return;
    png.reset();
    TWEMRecursiveLockScope scope(Lock);
    SetPixels(rgb, width, height, 3, true);
    ResetMaskToMapSize();
}

void TWEMMaterialMapSource::ReadMaskBlock(std::FILE* stream)
{
    int64_t length = 0;
    MapBlockBytes bytes(ReadBase64Block(stream, length));
    if (!bytes || length == 0) return;
    TWEMRecursiveLockScope scope(Lock);
    if (length == int64_t(Width) * int64_t(Height)) {
        if (TWEMMapImageDecodes::Entry* pending = ActiveMapImageDecodes ? ActiveMapImageDecodes->Find(GetID()) : nullptr)
            pending->MaskNamesIfDamaged.emplace_back(GetName());
        Mask.SetPixels(bytes.release(), Width, Height, 1, true);
        return;
    }
    Mask.SetSize(0, 0, 1);
    WEMSystem().ShowWarning("The mask in the map '%s' has the wrong dimensions", GetName());
}

bool TWEMMaterialMapSource::DeferPixelBlock(unsigned char*& png, int64_t size)
{
    TWEMRecursiveLockScope scope(Lock);
    // Only an empty image: undoing a damaged one is then making it empty again.
    if (GetID() == 0 || Pixels || VirtualMemoryID || Width != 0 || Height != 0 || Mask.GetPixels()) return false;
    int width = 0, height = 0;
    if (!ProbePngInMemory(png, size_t(size), width, height, MaxMapSize)) return false;
    TWEMMapImageDecodes::Entry entry;
    entry.ImageID = GetID();
    entry.Size = size_t(size);
    entry.Width = width;
    entry.Height = height;
    entry.BytesPerPixelBefore = BytesPerPixel;
    try {
        // What a decoded image does to the map, but blank: the size and a listed change.
        // The buffer waits for the decoding, so a file's images take no memory before the
        // reader of the file has weighed them all.
        const unsigned char black[3] = {0, 0, 0};
        FillLater(width, height, 3, black);
    } catch (const std::bad_alloc&) {
        return false; // the decoder's own allocation then refuses it, as serially
    }
    entry.Png.reset(png);
    png = nullptr;
    ActiveMapImageDecodes->Entries.push_back(std::move(entry));
    return true;
}

// ==== coding on the pool ====

TWEMMapImageEncodes::TWEMMapImageEncodes(const std::vector<TWEMMaterialMapSource*>& maps)
    : Outer(ActiveMapImageEncodes)
{
    // The images the writers will code, in the writers' own choice.
    std::vector<TWEMMaterialMapSource*> images;
    for (TWEMMaterialMapSource* map : maps) {
        if (!map) continue;
        images.push_back(map);
        for (TWEMMaterialMapSource* image : MapBlockLayerImages(*map)) images.push_back(image);
    }
    Entries.reserve(images.size());
    // Images whose fill is still pending (defaults nobody touched) share the PNG of the
    // first such image with the same fill, coded once from a fill made only for it.
    std::vector<size_t> coded;
    std::vector<std::pair<size_t, size_t>> sameAs; // entry, the entry whose PNG it takes
    for (TWEMMaterialMapSource* image : images) {
        if (Find(image) || !image->HasPixels()) continue;
        Entry entry;
        entry.Image = image;
        entry.Width = image->GetWidth();
        entry.Height = image->GetHeight();
        if (image->IsFillPending()) {
            auto same = std::find_if(coded.begin(), coded.end(), [&](size_t i) {
                return Entries[i].Image->IsFillPending() && SameFill(*Entries[i].Image, *image);
            });
            if (same != coded.end()) {
                sameAs.emplace_back(Entries.size(), *same);
                Entries.push_back(std::move(entry));
                continue;
            }
        }
        // Paged in here, on this thread; the workers only read.
        if (image->IsFillPending() || image->GetBytesPerPixel() != 3) {
            entry.Rgb = std::make_unique<TWEMImageMap>();
            entry.Pixels = MapBlockPixelsToCode(*image, *entry.Rgb);
        } else {
            entry.Pixels = image->GetPixels();
        }
        coded.push_back(Entries.size());
        Entries.push_back(std::move(entry));
    }
    ForEachMapImageOnPool(coded.size(), [this, &coded](size_t i) {
        Entry& entry = Entries[coded[i]];
        // Nothing paints into the image while it is coded.
        TWEMRecursiveLockScope scope(entry.Image->GetLock());
        entry.Coded = entry.Pixels && EncodePngInMemory(entry.Png, entry.Pixels, entry.Width, entry.Height, false);
    });
    // The copies go here, outside any map's lock; the writers take only the bytes.
    for (Entry& entry : Entries) {
        entry.Rgb.reset();
        entry.Pixels = nullptr;
    }
    for (const auto& [entry, source] : sameAs) {
        Entries[entry].Png = Entries[source].Png;
        Entries[entry].Coded = Entries[source].Coded;
    }
    ActiveMapImageEncodes = this;
}

TWEMMapImageEncodes::~TWEMMapImageEncodes() { ActiveMapImageEncodes = Outer; }

TWEMMapImageEncodes::Entry* TWEMMapImageEncodes::Find(const TWEMMaterialMapSource* image)
{
    for (Entry& entry : Entries)
        if (entry.Image == image) return &entry;
    return nullptr;
}

TWEMMapImageDecodes::TWEMMapImageDecodes() : Outer(ActiveMapImageDecodes) { ActiveMapImageDecodes = this; }

TWEMMapImageDecodes::~TWEMMapImageDecodes() { ActiveMapImageDecodes = Outer; }

TWEMMapImageDecodes::Entry* TWEMMapImageDecodes::Find(uint32_t imageID)
{
    for (Entry& entry : Entries)
        if (!entry.Settled && entry.ImageID == imageID) return &entry;
    return nullptr;
}

namespace {

// The image's own buffer when it still has the size the entry took for it; null when it was
// deleted (a layer read twice) or changed since. Pages it in, so it is called on the reading
// thread.
unsigned char* MapImageDecodeTarget(uint32_t imageID, int32_t width, int32_t height)
{
    TWEMMaterialMapSource* image = GetMapSourceByID(imageID);
    if (!image || image->GetWidth() != width || image->GetHeight() != height || image->GetBytesPerPixel() != 3)
        return nullptr;
    return image->GetPixels();
}

bool DecodeMapImage(const TWEMMapImageDecodes::Entry& entry)
{
    return entry.Pixels &&
           DecodePngInMemoryInto(entry.Png.get(), entry.Size, entry.Pixels, entry.Width, entry.Height, MaxMapSize);
}

} // namespace

void TWEMMapImageDecodes::FinishOne(Entry& entry)
{
    entry.Pixels = MapImageDecodeTarget(entry.ImageID, entry.Width, entry.Height);
    entry.Decoded = DecodeMapImage(entry);
    Settle(entry);
}

void TWEMMapImageDecodes::Finish()
{
    std::vector<Entry*> open;
    for (Entry& entry : Entries) {
        if (entry.Settled) continue;
        entry.Pixels = MapImageDecodeTarget(entry.ImageID, entry.Width, entry.Height);
        open.push_back(&entry);
    }
    ForEachMapImageOnPool(open.size(), [&open](size_t i) { open[i]->Decoded = DecodeMapImage(*open[i]); });
    for (Entry* entry : open) Settle(*entry);
}

void TWEMMapImageDecodes::Settle(Entry& entry)
{
    entry.Settled = true;
    entry.Png.reset();
    TWEMMaterialMapSource* image = GetMapSourceByID(entry.ImageID);
    if (!image || entry.Decoded || !entry.Pixels) return;
    // As the serial reader leaves an image it could not decode: empty, and every mask that
    // matched the size it never got refused with its warning.
    TWEMRecursiveLockScope scope(image->Lock);
    image->SetPixels(nullptr, 0, 0, entry.BytesPerPixelBefore, false);
    for (const std::string& name : entry.MaskNamesIfDamaged) {
        image->Mask.SetSize(0, 0, 1);
        WEMSystem().ShowWarning("The mask in the map '%s' has the wrong dimensions", name.c_str());
    }
}

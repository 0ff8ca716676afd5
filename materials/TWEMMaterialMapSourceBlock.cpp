// The image map's block in the project file: its keys, its pixels as a PNG in Base64, its
// mask as raw bytes in Base64, and one nested "layer" block per layer image.
//
//  - writer   SaveToStream_Text, the "data", "mask" and "layer" blocks
//  - reader   the key handler and the same three blocks
//
// The PNG is coded in memory: no temporary file, so nothing can be left behind on disk and
// no folder has to be writable for a project to save or load.
#include "materials/TWEMMaterialMapSource.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using MapBlockBytes = std::unique_ptr<unsigned char, MemFreeDeleter>;

} // namespace

// ============================================================ writer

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
    // A layer image is written inside its map's block and holds no layers of its own.
    if (GetLayerID() == 0) written = WriteLayerBlocks(stream) && written;
    return written;
}

bool TWEMMaterialMapSource::WritePixelBlock(std::FILE* stream)
{
    const unsigned char* pixels = GetPixels(); // brings paged-out pixels back
    if (!pixels) return true;
    // The block holds RGB; a map of another depth goes through an RGB copy.
    TWEMImageMap rgb;
    if (BytesPerPixel != 3) {
        rgb.CopyPixelsFrom(*this);
        rgb.SetColorDepth(3);
        pixels = rgb.GetBytesPerPixel() == 3 ? rgb.GetPixels() : nullptr;
    }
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
    // A copy: the table must not move under the walk.
    const OrderedLayerData ordered = GetOrderedLayerData();
    bool written = true;
    for (const auto& entry : ordered) {
        TWEMMaterialMapSource* image = GetMapSourceByID(entry.second);
        if (!image || image == this) continue;
        KVX_MapLayer* layer = image->GetMapLayer();
        if (!layer) continue;
        TStartTextFileBlock block("layer", layer->GetName(), stream);
        written = image->SaveToStream_Text(stream, true) && written;
    }
    return written;
}

// ============================================================ reader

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
    unsigned char* rgb = nullptr;
    int width = 0, height = 0;
    // At the image's own size: a side of 1 stays 1, so the mask that follows still fits.
    if (!png || !DecodeImageInMemory(png.get(), size_t(size), rgb, width, height, true, MaxMapSize)) return;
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
        Mask.SetPixels(bytes.release(), Width, Height, 1, true);
        return;
    }
    Mask.SetSize(0, 0, 1);
    WEMSystem().ShowWarning("The mask in the map '%s' has the wrong dimensions", GetName());
}

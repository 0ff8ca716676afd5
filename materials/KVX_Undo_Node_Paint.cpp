#include "materials/KVX_Undo_Node_Paint.h"

#include "foundation/MemoryUtils.h"
#include "materials/TWEMMaterialMapSource.h"

#include <cstring>

namespace {

// 64 bits throughout: a 20000 x 20000 RGB block alone is 1.2 GB, and a stroke history
// of such blocks passes 4 GiB.
uint64_t PaintUndoImageBytes(const TWEMImageMap& image)
{
    const int32_t w = image.GetWidth(), h = image.GetHeight(), d = image.GetBytesPerPixel();
    if (w <= 0 || h <= 0 || d <= 0) return 0;
    return uint64_t(w) * uint64_t(h) * uint64_t(d);
}

// Copies a w x h rectangle at (x, y) out of an image of the given row width, depth bytes
// per pixel, into a new tight buffer that the image adopts.
void PaintUndoCopyRect(TWEMImageMap& into, const unsigned char* source, int32_t sourceWidth,
                       int32_t depth, const KVX_PaintSnapshotRect& rect)
{
    const size_t rowBytes = size_t(rect.Width) * size_t(depth);
    const size_t sourceRow = size_t(sourceWidth) * size_t(depth);
    unsigned char* buffer = MemAllocBytes(TWEMImageMap::ByteCount(rect.Width, rect.Height, depth));
    for (int32_t row = 0; row < rect.Height; ++row)
        std::memcpy(buffer + size_t(row) * rowBytes,
                    source + size_t(rect.Y + row) * sourceRow + size_t(rect.X) * size_t(depth), rowBytes);
    into.SetPixels(buffer, rect.Width, rect.Height, depth, true);
}

} // namespace

// ============================================================ block

uint64_t KVX_Undo_Node_Paint_SparceBlock::GetMemorySize() const
{
    return PaintUndoImageBytes(Pixels) + PaintUndoImageBytes(Alpha);
}

// ============================================================ map record

KVX_Undo_Node_Paint_Map::KVX_Undo_Node_Paint_Map()
    : Blocks(std::make_unique<WEMList<KVX_Undo_Node_Paint_SparceBlock*>>())
{
}

KVX_Undo_Node_Paint_Map::~KVX_Undo_Node_Paint_Map()
{
    for (KVX_Undo_Node_Paint_SparceBlock* block : *Blocks) delete block;
}

KVX_Undo_Node_Paint_SparceBlock* KVX_Undo_Node_Paint_Map::AddBlockFromSnapshot(const KVX_PaintSnapshotRect& rect)
{
    // The rectangle comes from the brush's texel regions; one reaching past the snapshot
    // would read outside it.
    if (!rect.RGB || rect.Width <= 0 || rect.Height <= 0 || rect.X < 0 || rect.Y < 0) return nullptr;
    if (int64_t(rect.X) + rect.Width > rect.SnapshotWidth || int64_t(rect.Y) + rect.Height > rect.SnapshotHeight)
        return nullptr;
    auto block = std::make_unique<KVX_Undo_Node_Paint_SparceBlock>();
    block->X = rect.X;
    block->Y = rect.Y;
    PaintUndoCopyRect(block->Pixels, rect.RGB, rect.SnapshotWidth, 3, rect);
    if (rect.Alpha) PaintUndoCopyRect(block->Alpha, rect.Alpha, rect.SnapshotWidth, 1, rect);
    Blocks->Add(block.get());
    return block.release();
}

// ============================================================ payload

KVX_Undo_Node_Paint::KVX_Undo_Node_Paint()
    : Maps(std::make_unique<WEMList<KVX_Undo_Node_Paint_Map*>>())
{
}

KVX_Undo_Node_Paint::~KVX_Undo_Node_Paint()
{
    for (KVX_Undo_Node_Paint_Map* map : *Maps) delete map;
}

KVX_Undo_Node_Paint_Map* KVX_Undo_Node_Paint::GetMapRecord(TWEMMaterialMapSource* image, bool create)
{
    if (!image) return nullptr;
    const uint32_t id = image->GetID();
    for (KVX_Undo_Node_Paint_Map* map : *Maps)
        if (map->ImageID == id) return map;
    if (!create) return nullptr;
    auto map = std::make_unique<KVX_Undo_Node_Paint_Map>();
    map->ImageID = id;
    // A layer image has no layers of its own.
    map->CurrentLayerImageID = image->GetLayerID() != 0 ? 0 : image->GetCurrentLayerDataID();
    map->Width = image->GetWidth();
    map->Height = image->GetHeight();
    Maps->Add(map.get());
    return map.release();
}

size_t KVX_Undo_Node_Paint::DropRecordsOfDeletedImages()
{
    size_t kept = 0;
    for (size_t i = 0; i < Maps->Count(); ++i) {
        KVX_Undo_Node_Paint_Map* map = (*Maps)[i];
        if (GetMapSourceByID(map->ImageID)) {
            (*Maps)[kept++] = map;
            continue;
        }
        delete map;
    }
    while (Maps->Count() > kept) Maps->RemoveAt(Maps->Count() - 1);
    return kept;
}

uint64_t KVX_Undo_Node_Paint::GetMemorySize() const
{
    uint64_t total = 0;
    for (const KVX_Undo_Node_Paint_Map* map : *Maps)
        for (const KVX_Undo_Node_Paint_SparceBlock* block : *map->Blocks) total += block->GetMemorySize();
    CachedSize = total;
    return total;
}

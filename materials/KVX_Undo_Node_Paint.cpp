// Map of this file:
//   block
//   map record
//   payload
#include "materials/KVX_Undo_Node_Paint.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/MemoryUtils.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// 64 bits throughout: a 20000 x 20000 RGB block alone is 1.2 GB, and a stroke history
// of such blocks passes 4 GiB.
uint64_t PaintUndoImageBytes(const TWEMImageMap& image)
{
    const int32_t w = image.GetWidth(), h = image.GetHeight(), d = image.GetBytesPerPixel();
    if (w <= 0 || h <= 0 || d <= 0) return 0;
    return uint64_t(w) * uint64_t(h) * uint64_t(d);
}

// Copies a w x h rectangle of depth-byte pixels between two buffers; strides and corners
// in pixels.
void PaintUndoCopyRows(unsigned char* to, int32_t toStride, int32_t toX, int32_t toY, const unsigned char* from,
                       int32_t fromStride, int32_t fromX, int32_t fromY, int32_t w, int32_t h, int32_t depth)
{
    const size_t rowBytes = size_t(w) * size_t(depth);
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(to + (size_t(toY + row) * size_t(toStride) + size_t(toX)) * size_t(depth),
                    from + (size_t(fromY + row) * size_t(fromStride) + size_t(fromX)) * size_t(depth), rowBytes);
}

// A w x h rectangle at (x, y) of a buffer of the given row width, as a new image of its own.
void PaintUndoCopyRect(TWEMImageMap& into, const unsigned char* source, int32_t sourceWidth, int32_t depth,
                       int32_t x, int32_t y, int32_t w, int32_t h)
{
    unsigned char* buffer = MemAllocBytes(TWEMImageMap::ByteCount(w, h, depth));
    PaintUndoCopyRows(buffer, w, 0, 0, source, sourceWidth, x, y, w, h, depth);
    into.SetPixels(buffer, w, h, depth, true);
}

struct PaintUndoRect {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// The part of the block inside an image of the given size, in 64 bits so that no corner
// overflows; false when nothing of it is inside. The image may have been resized since
// the block was taken.
bool PaintUndoClip(const KVX_Undo_Node_Paint_SparceBlock& block, int32_t width, int32_t height, PaintUndoRect& out)
{
    const int64_t x0 = std::max<int64_t>(block.X, 0), y0 = std::max<int64_t>(block.Y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(block.X) + block.GetWidth(), width);
    const int64_t y1 = std::min<int64_t>(int64_t(block.Y) + block.GetHeight(), height);
    if (x1 <= x0 || y1 <= y0) return false;
    out = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

// The block's mask, when it is one byte per pixel at the size of its colour image.
bool PaintUndoHasAlpha(const KVX_Undo_Node_Paint_SparceBlock& block)
{
    return block.Alpha.GetBytesPerPixel() == 1 && block.Alpha.GetWidth() == block.GetWidth() &&
           block.Alpha.GetHeight() == block.GetHeight() && block.Alpha.GetByteCount() != 0;
}

} // namespace

// ==== block ====

uint64_t KVX_Undo_Node_Paint_SparceBlock::GetMemorySize() const
{
    return PaintUndoImageBytes(Pixels) + PaintUndoImageBytes(Alpha);
}

// ==== map record ====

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
    PaintUndoCopyRect(block->Pixels, rect.RGB, rect.SnapshotWidth, 3, rect.X, rect.Y, rect.Width, rect.Height);
    if (rect.Alpha)
        PaintUndoCopyRect(block->Alpha, rect.Alpha, rect.SnapshotWidth, 1, rect.X, rect.Y, rect.Width, rect.Height);
    Blocks->Add(block.get());
    return block.release();
}

void KVX_Undo_Node_Paint_Map::Restore(TWEMMaterialMapSource* source, KVX_Undo_Node_Paint_Map* newPart)
{
    if (!source) return;
    {
        TWEMRecursiveLockScope scope(source->GetLock());
        unsigned char* pixels = source->GetPixels();
        // The blocks hold RGB; a map converted to another depth since cannot take them.
        if (!pixels || source->GetBytesPerPixel() != 3) return;
        const int32_t width = source->GetWidth(), height = source->GetHeight();
        TWEMImageMap& mask = source->GetMask();
        TWEMRecursiveLockScope maskScope(mask.GetLock());
        unsigned char* maskPixels = nullptr;
        if (mask.GetWidth() == width && mask.GetHeight() == height && mask.GetBytesPerPixel() == 1)
            maskPixels = mask.GetPixels();

        // Every block is back in memory before anything is written, so a store that cannot
        // give one back leaves the image untouched.
        std::vector<std::unique_ptr<KVX_Undo_Node_Paint_SparceBlock>> replaced;
        for (size_t i = Blocks->Count(); i-- > 0;) {
            KVX_Undo_Node_Paint_SparceBlock* block = (*Blocks)[i];
            block->Pixels.PopPixelsFromVirtualMemory();
            block->Alpha.PopPixelsFromVirtualMemory();
            PaintUndoRect r;
            if (!newPart || block->Pixels.GetBytesPerPixel() != 3 || !PaintUndoClip(*block, width, height, r))
                continue;
            auto kept = std::make_unique<KVX_Undo_Node_Paint_SparceBlock>();
            kept->X = r.X;
            kept->Y = r.Y;
            PaintUndoCopyRect(kept->Pixels, pixels, width, 3, r.X, r.Y, r.Width, r.Height);
            if (maskPixels) PaintUndoCopyRect(kept->Alpha, maskPixels, width, 1, r.X, r.Y, r.Width, r.Height);
            kept->Pixels.PushPixelsToVirtualMemory();
            kept->Alpha.PushPixelsToVirtualMemory();
            replaced.push_back(std::move(kept));
        }
        // Taken last to first: put in front in reverse, the new part keeps the stored order.
        if (newPart)
            for (size_t i = 0; i < replaced.size(); ++i) {
                std::unique_ptr<KVX_Undo_Node_Paint_SparceBlock>& kept = replaced[replaced.size() - 1 - i];
                newPart->Blocks->Insert(i, kept.get());
                (void)kept.release();
            }

        for (size_t i = Blocks->Count(); i-- > 0;) {
            KVX_Undo_Node_Paint_SparceBlock* block = (*Blocks)[i];
            PaintUndoRect r;
            const unsigned char* from = block->Pixels.GetPixels();
            if (!from || block->Pixels.GetBytesPerPixel() != 3 || !PaintUndoClip(*block, width, height, r)) continue;
            const int32_t bx = r.X - block->X, by = r.Y - block->Y;
            PaintUndoCopyRows(pixels, width, r.X, r.Y, from, block->GetWidth(), bx, by, r.Width, r.Height, 3);
            const unsigned char* alpha = PaintUndoHasAlpha(*block) ? block->Alpha.GetPixels() : nullptr;
            if (maskPixels && alpha)
                PaintUndoCopyRows(maskPixels, width, r.X, r.Y, alpha, block->GetWidth(), bx, by, r.Width, r.Height, 1);
        }
    }
    // Outside the image's lock: a layer image's owner map is locked before its layers.
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->MapManager) return;
    TWEMMaterialMapSource* owner = GetMapSourceByID(source->GetDataSetID());
    managers->MapManager->MapChanged(owner ? owner : source);
}

// ==== payload ====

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

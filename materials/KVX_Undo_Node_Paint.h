#pragma once
// What a paint stroke needs to be undone: for every image it painted, the rectangles of
// pixels as they were before the stroke, as small images the store can page out.
#include "foundation/KVX_Thingy.h"
#include "foundation/WEMList.h"
#include "materials/TWEMImageMap.h"

#include <cstdint>
#include <memory>

class TWEMMaterialMapSource;

// One rectangle; its width and height are those of its images.
struct KVX_Undo_Node_Paint_SparceBlock {
    KVX_Undo_Node_Paint_SparceBlock() = default;
    KVX_Undo_Node_Paint_SparceBlock(const KVX_Undo_Node_Paint_SparceBlock&) = delete;
    KVX_Undo_Node_Paint_SparceBlock& operator=(const KVX_Undo_Node_Paint_SparceBlock&) = delete;

    int32_t GetWidth() const { return Pixels.GetWidth(); }
    int32_t GetHeight() const { return Pixels.GetHeight(); }
    // Bytes of both images from their sizes, so a paged-out block counts in full.
    uint64_t GetMemorySize() const;

    int32_t X = 0; // first column and first row in the image, rows bottom-up
    int32_t Y = 0;
    TWEMImageMap Pixels; // 3 bytes per pixel
    TWEMImageMap Alpha;  // 1 byte per pixel; empty when the image had no mask
};

// Where the before-pixels of one rectangle come from: the painting snapshots, laid out
// as the painted image (rows bottom-up, no padding).
struct KVX_PaintSnapshotRect {
    const unsigned char* RGB = nullptr;   // 3 bytes per pixel
    const unsigned char* Alpha = nullptr; // 1 byte per pixel; null when there is no mask
    int32_t SnapshotWidth = 0;
    int32_t SnapshotHeight = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// The blocks of one painted image.
struct KVX_Undo_Node_Paint_Map {
    KVX_Undo_Node_Paint_Map();
    ~KVX_Undo_Node_Paint_Map();
    KVX_Undo_Node_Paint_Map(const KVX_Undo_Node_Paint_Map&) = delete;
    KVX_Undo_Node_Paint_Map& operator=(const KVX_Undo_Node_Paint_Map&) = delete;

    // A new block holding a copy of the rectangle, appended; null (nothing added) when the
    // rectangle is empty or not inside the snapshot.
    KVX_Undo_Node_Paint_SparceBlock* AddBlockFromSnapshot(const KVX_PaintSnapshotRect& rect);
    // Writes the blocks back into the image, the first block last so it wins where blocks
    // overlap. With newPart, the pixels about to be replaced are first kept there as blocks
    // in the same order, for the opposite record. Blocks are clipped to the image as it is
    // now; an image no longer RGB takes nothing. Then the map manager hears of the change.
    void Restore(TWEMMaterialMapSource* source, KVX_Undo_Node_Paint_Map* newPart);

    uint32_t ImageID = 0;
    // The image's own current-layer image at recording; carried to the opposite record.
    uint32_t CurrentLayerImageID = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    std::unique_ptr<WEMList<KVX_Undo_Node_Paint_SparceBlock*>> Blocks; // owned blocks
};

class KVX_Undo_Node_Paint : public virtual KVX_Thingy {
public:
    KVX_Undo_Node_Paint();
    ~KVX_Undo_Node_Paint() override;

    // The first record of the image; none: a new one appended when create is set, else
    // null. A null image gives null.
    KVX_Undo_Node_Paint_Map* GetMapRecord(TWEMMaterialMapSource* image, bool create);
    // Drops, keeping the order of the rest, the records whose image is gone; the number
    // of records left.
    size_t DropRecordsOfDeletedImages();
    // Sum over every block of every record; also kept in CachedSize.
    uint64_t GetMemorySize() const override;

    mutable uint64_t CachedSize = 0;
    std::unique_ptr<WEMList<KVX_Undo_Node_Paint_Map*>> Maps; // owned records
};

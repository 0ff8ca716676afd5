#pragma once
// An image map of the scene: the RGB texture that material channels use and the user
// paints. Beside its pixels it keeps a one-byte mask (255 opaque, 0 transparent), the name
// of its image file, a 64 x 64 grid of change tiles, an overdraw image the map manager
// fills, and one image per paint layer of the scene's layer stack (it is a layer data
// set; each per-layer image is again a map source, and layer data of its map). While the
// stack has layers the map's own pixels and mask are the composite of its layer images,
// rebuilt in the changed tiles on demand (CompositeLayers, LayerCompositing.cpp).
//
// Map of this file:
//   TWEMMaterialMapSource
//     the image's table
//     the project file block
//     the map source's own table
//     file name, format, colour
//     mask and overdraw
//     change tiles
//     layers
//     making a map
//   the images of a project coded on the thread pool
#include "foundation/TWEMStopwatch.h"
#include "materials/KVX_LayerDataSet.h"
#include "materials/KVX_LayerDefinition.h"
#include "materials/TWEMImageMap.h"
#include "mesh/KVX_LayerData.h"

#include <cstdint>
#include <string>
#include <vector>

class KVX_LayerGroup;
class KVX_MapLayer;
class KVX_TreeGroup;

constexpr int32_t DefaultMapSize = 2048;

// ==== TWEMMaterialMapSource ====

class TWEMMaterialMapSource : public TWEMImageMap,
                              public KVX_LayerData,
                              public KVX_LayerDataSet,
                              public KVX_LayerChangeTarget {
public:
    static constexpr int32_t TileGridSize = 64;
    static constexpr int32_t TileCount = TileGridSize * TileGridSize;

    // One stretch of listed tiles of a tile row, as a texel rectangle x0 <= x < x1,
    // y0 <= y < y1.
    struct TileRun {
        int32_t X0, Y0, X1, Y1;
    };

    // Named "Map.PNG", every tile listed as changed.
    TWEMMaterialMapSource();
    // Deletes the per-layer images it holds.
    ~TWEMMaterialMapSource() override;

    // ==== the image's table ====

    // The preview shows the composite. GUI thread.
    void UploadPreviewTexture() override;
    // The pixels of the current layer's image; null without a stack, without layers or
    // when there is no image (create makes one). The plain form creates.
    virtual unsigned char* GetPaintPixels(bool create);
    unsigned char* GetPaintPixels() override { return GetPaintPixels(true); }
    // As the image; then a mask with pixels is kept at the map's size and reset to opaque,
    // even when the size did not change.
    void SetSize(int32_t width, int32_t height, int32_t bytesPerPixel) override;
    // Changed, then every tile listed.
    void MarkChanged() override;
    // Changed, then the tiles of the region listed.
    void MarkRegionChanged(float lowU, float lowV, float highU, float highV) override;
    // RGB into the pixels; transparency of the file (alpha or a mask colour) into the mask.
    // Marks the map only when the size changed. False leaves the map as it was.
    bool LoadFromFile(const std::string& path) override;
    // The map's own pixels (callers that export composite first), with the mask as alpha
    // when the map has one. Lists every tile afterwards, whatever the result.
    bool SaveToFile(const std::string& path) override;

    // ==== the project file block (TWEMMaterialMapSourceBlock.cpp) ====

    // Base keys, size, file name, colour, the pixels as an embedded PNG, the raw mask and,
    // for a map, one nested "layer" block per layer image, bottom layer first. False when
    // the pixels could not be coded (the rest is written all the same).
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // One key of that block. False only for a "layer" block that is to be skipped: one
    // naming no layer of the stack, or any inside a layer image.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    // ==== the map source's own table ====

    // Null while the mask is empty.
    virtual unsigned char* GetMaskPixels();
    // The image of the stack's first (current) layer; this map when the stack is empty;
    // null without a stack.
    virtual TWEMMaterialMapSource* GetFirstLayerImage(bool create);
    virtual TWEMMaterialMapSource* GetCurrentLayerImage(bool create);
    // Composite for display, then the map's pixels (mask). Under the map's lock.
    virtual unsigned char* GetCompositedPixels();
    // Bilinear resize of the map (sides at most MaxMapSize), its mask and every layer image.
    virtual void ResizeWithLayers(int32_t width, int32_t height);

    // ==== file name, format, colour ====

    // Keeps what follows the last '/' or '\'; "." or ".." leave it empty.
    void SetMapFileName(const std::string& name);
    const std::string& GetMapFileName() const { return MapFileName; }
    const std::string& GetFileFormat() const { return FileFormat; }
    void SetFileFormat(const std::string& format) { FileFormat = format; }
    const float* GetDefaultColor() const { return DefaultColor; }
    void SetDefaultColor(float r, float g, float b);
    float GetAspectRatio() const { return AspectRatio; }
    uint32_t GetSourceMapID() const { return SourceMapID; }

    // ==== mask and overdraw ====

    TWEMImageMap& GetMask() { return Mask; }
    TWEMImageMap& GetOverdrawMap() { return OverdrawMap; }
    // The mask is exactly the map's size.
    bool IsMaskSizeValid();
    // What painting reads of the overdraw map (KVX_OverdrawMaps.cpp): null unless it has
    // exactly the map's size at one byte per texel (after a resize it keeps the old size
    // until the next rebuild).
    unsigned char* GetOverdrawPixelsForPainting();

    // ==== change tiles ====

    // Every tile listed, in index order. No lock.
    void MarkAllTilesChanged() override;
    // Lists the tiles that the texture-space rectangle touches, widened by two texels on
    // every side, rows ascending, columns ascending within a row; already listed tiles are
    // skipped. An empty map ignores it.
    void MarkTilesInRegion(float lowU, float lowV, float highU, float highV);
    int32_t GetChangedTileCount() const { return ChangedTileCount; }
    const int32_t* GetChangedTiles() const { return ChangedTiles.data(); }
    // 0 listed, 1 clean.
    uint8_t GetTileState(int32_t index) const { return TileStates[size_t(index)]; }
    // Texel rectangle of a tile.
    TileRun GetTileRect(int32_t index) const;
    // Cuts the listed tiles, in list order, into runs along their rows; a tile becomes
    // clean as a run takes it. The list itself stays until the composite ends.
    std::vector<TileRun> CutChangedTilesIntoRuns();

    // ==== layers ====

    // The map's image for the layer (a new transparent one of the map's size when create
    // is set and there is none). Without a layer: this map while the stack has no layers,
    // else null. Null when the layer's data is the map itself.
    TWEMMaterialMapSource* GetLayerImage(KVX_LayerDefinition* layer, bool create);
    // From any group of the stack's tree: the root's current map layer, else its first
    // layer, which then becomes current; null for an empty stack.
    static KVX_MapLayer* GetCurrentLayer(KVX_TreeGroup* stackGroup);
    static KVX_MapLayer* GetFirstLayer(KVX_TreeGroup* stackGroup);
    // The layer of a per-layer image; null when gone or for a map.
    KVX_MapLayer* GetMapLayer() const;

    // Rebuilds the pixels and mask of the listed tiles from the visible layer images, in
    // parallel: for display over the checkerboard of the background colours, or for export
    // (plain colour, coverage in the mask). Nothing without layers or listed tiles.
    void CompositeLayers(bool forExport);

    // ==== making a map ====

    // Size, pixels, file name, name, enabled flag and aspect of the other; SourceMapID is
    // the other's id. Not the mask, the colour, the format or the layer images. Nothing when
    // the other has no pixels.
    void CopyFrom(TWEMMaterialMapSource& other);
    // RGB of that size, every texel trunc(colour x 255) clamped when a colour is given
    // (three floats), made by the first access to the pixels; marked changed.
    void CreateFilled(int32_t width, int32_t height, const float* colour);
    void CreateDefault(const float* colour);
    // Copies width x height x 3 bytes; marked changed.
    void SetRGBPixels(int32_t width, int32_t height, const unsigned char* rgb);

    // Restarted at the press and at each taken motion of a stroke that paints the map: the
    // time since a stroke last worked on it.
    TWEMStopwatch AccessStopwatch;

private:
    // Block helpers (TWEMMaterialMapSourceBlock.cpp).
    bool WritePixelBlock(std::FILE* stream);
    void WriteMaskBlock(std::FILE* stream);
    bool WriteLayerBlocks(std::FILE* stream);
    void ReadPixelBlock(std::FILE* stream);
    // Takes the PNG's size now and leaves the pixels to the active decodes; false when the
    // block is to be read at once.
    bool DeferPixelBlock(unsigned char*& png, int64_t size);
    void ReadMaskBlock(std::FILE* stream);
    bool ReadLayerBlock(std::FILE* stream, const char* layerName);
    // A mask with pixels is sized to the map and made opaque. Caller holds the lock.
    void ResetMaskToMapSize();

    friend class TWEMMapImageEncodes;
    friend class TWEMMapImageDecodes;

    std::string MapFileName;
    std::vector<uint8_t> TileStates;
    std::vector<int32_t> ChangedTiles;
    int32_t ChangedTileCount = TileCount;
    TWEMImageMap Mask;
    TWEMImageMap OverdrawMap;
    uint32_t SourceMapID = 0;
    float AspectRatio = 1.0f;
    std::string FileFormat = "PNG";
    float DefaultColor[3] = {1.0f, 1.0f, 1.0f};
};

// ==== the images of a project coded on the thread pool (TWEMMaterialMapSourceBlock.cpp) ====
// Both work on the thread that creates them and change no byte that is written or read.

// The "data" PNGs of the maps, and of the layer images each of them writes, coded in
// parallel when it is made; while it lives, a map's writer on this thread takes its
// prepared bytes instead of coding them again (a failed coding fails that writer as before).
class TWEMMapImageEncodes {
public:
    explicit TWEMMapImageEncodes(const std::vector<TWEMMaterialMapSource*>& maps);
    ~TWEMMapImageEncodes();
    TWEMMapImageEncodes(const TWEMMapImageEncodes&) = delete;
    TWEMMapImageEncodes& operator=(const TWEMMapImageEncodes&) = delete;

    struct Entry;

private:
    friend class TWEMMaterialMapSource;
    // The prepared bytes of the image, null when none were prepared.
    Entry* Find(const TWEMMaterialMapSource* image);

    std::vector<Entry> Entries;
    TWEMMapImageEncodes* Outer;
};

// While one lives, an empty map or layer image that reads a "data" block holding a PNG
// takes the image's size at once (so its "mask" is checked as before) and keeps the bytes;
// Finish decodes them all in parallel. An image whose pixels turn out damaged ends as a
// serial read leaves it: empty, without the mask, with the warnings a serial read gives.
// Dropped unfinished (a load that failed), the images keep blank pixels of their size.
class TWEMMapImageDecodes {
public:
    TWEMMapImageDecodes();
    ~TWEMMapImageDecodes();
    TWEMMapImageDecodes(const TWEMMapImageDecodes&) = delete;
    TWEMMapImageDecodes& operator=(const TWEMMapImageDecodes&) = delete;

    void Finish();

    struct Entry;

private:
    friend class TWEMMaterialMapSource;
    Entry* Find(uint32_t imageID);
    // Decodes one entry on this thread (a second "data" block of the image follows).
    void FinishOne(Entry& entry);
    void Settle(Entry& entry);

    std::vector<Entry> Entries;
    TWEMMapImageDecodes* Outer;
};

// Registry lookup and type check: null for 0, a gone id or another type.
TWEMMaterialMapSource* GetMapSourceByID(uint32_t id);
// The first entry whose name equals the given one without regard to case, as a map layer.
KVX_MapLayer* FindMapLayerByName(const WEMList<KVX_Thingy*>& list, const std::string& name);

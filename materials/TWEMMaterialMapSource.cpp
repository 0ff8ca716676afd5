// The scene image map: mask, file name, change tiles, per-layer images and files.
// The compositing of the layers is in LayerCompositing.cpp.
//
// Map of this file:
//   life          construction, lookups
//   image table   SetSize, marking, paint pixels, preview
//   change tiles  MarkAllTilesChanged, MarkTilesInRegion, runs
//   layers        GetLayerImage, first and current layer
//   resizing      ResizeWithLayers
//   files         LoadFromFile, SaveToFile
//   making        CopyFrom, CreateFilled, SetRGBPixels
#include "materials/TWEMMaterialMapSource.h"

#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/WEMList.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

namespace {

using OwnedBuffer = std::unique_ptr<unsigned char, MemFreeDeleter>;

// Scales a 0..1 colour component to a byte by truncation: 0.5 gives 127.5 and so 127. The clamps
// come before the cast because converting an out-of-range float to an integer type is undefined.
unsigned char MapSourceColourByte(float c)
{
    const float v = c * 255.0f;
    if (!(v > 0.0f)) return 0; // negative and NaN
    if (v >= 255.0f) return 255;
    return static_cast<unsigned char>(v);
}

// Truncated toward zero and clamped to 0..last, in float so that no value is out of range
// for the conversion.
int32_t TileIndexFrom(float v, int32_t last)
{
    // Written as a negated comparison so that NaN also lands on the first tile.
    if (!(v > 0.0f)) return 0;
    if (v >= float(last)) return last;
    return static_cast<int32_t>(v);
}

} // namespace

// ==== life ====

TWEMMaterialMapSource::TWEMMaterialMapSource()
    : TileStates(size_t(TileCount), 0), ChangedTiles(size_t(TileCount))
{
    SetName("Map.PNG");
    Enable();
    // Every state starts at 0 (listed), so the list has to name every tile from the start,
    // matching the initial ChangedTileCount.
    std::iota(ChangedTiles.begin(), ChangedTiles.end(), 0);
}

TWEMMaterialMapSource::~TWEMMaterialMapSource() = default;

TWEMMaterialMapSource* GetMapSourceByID(uint32_t id) { return id ? GetThingyAs<TWEMMaterialMapSource>(id) : nullptr; }

KVX_MapLayer* FindMapLayerByName(const WEMList<KVX_Thingy*>& list, const std::string& name)
{
    // The first entry with a matching name decides. If it is not a map layer the result is null
    // and later entries are not tried. Null entries are skipped.
    for (KVX_Thingy* entry : list)
        if (entry && CompareNoCase(entry->GetName(), name) == 0) return dynamic_cast<KVX_MapLayer*>(entry);
    return nullptr;
}

void TWEMMaterialMapSource::SetMapFileName(const std::string& name)
{
    GetPlainFileNameOfPath(MapFileName, name);
}

void TWEMMaterialMapSource::SetDefaultColor(float r, float g, float b)
{
    DefaultColor[0] = r;
    DefaultColor[1] = g;
    DefaultColor[2] = b;
}

// ==== image table ====

void TWEMMaterialMapSource::SetSize(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    // The lock is recursive: LoadFromFile, CreateFilled, CopyFrom and SetRGBPixels already hold it
    // when they call this.
    TWEMRecursiveLockScope scope(Lock);
    TWEMImageMap::SetSize(width, height, bytesPerPixel);
    ResetMaskToMapSize();
}

void TWEMMaterialMapSource::ResetMaskToMapSize()
{
    // A map without mask pixels stays without them; only an existing mask follows the new size.
    // Its old contents are replaced by 255, so resizing with the image kept must go through
    // ResizeWithLayers instead.
    if (!Mask.GetPixels()) return;
    Mask.SetSize(Width, Height, 1);
    TWEMRecursiveLockScope maskScope(Mask.GetLock());
    Mask.Fill(255);
}

void TWEMMaterialMapSource::MarkChanged()
{
    {
        TWEMRecursiveLockScope scope(Lock);
        NoteChanged();
    }
    MarkAllTilesChanged();
}

void TWEMMaterialMapSource::MarkRegionChanged(float lowU, float lowV, float highU, float highV)
{
    {
        TWEMRecursiveLockScope scope(Lock);
        NoteChanged();
    }
    MarkTilesInRegion(lowU, lowV, highU, highV);
}

unsigned char* TWEMMaterialMapSource::GetMaskPixels()
{
    TWEMRecursiveLockScope scope(Lock);
    return Mask.GetPixels();
}

bool TWEMMaterialMapSource::IsMaskSizeValid()
{
    TWEMRecursiveLockScope scope(Lock);
    return Mask.GetWidth() == Width && Mask.GetHeight() == Height;
}

unsigned char* TWEMMaterialMapSource::GetPaintPixels(bool create)
{
    KVX_LayerGroup* stack = GetLayerStack();
    // An empty stack gives null here, whereas GetCurrentLayerImage answers with the map itself.
    // Painting therefore needs a layer to paint on.
    if (!stack || stack->GetMembers().IsEmpty()) return nullptr;
    TWEMMaterialMapSource* image = GetLayerImage(GetCurrentLayer(stack), create);
    if (!image) return nullptr;
    // Counted before the pixels are handed out for writing, and on the layer's image rather than
    // on this map.
    image->CountChange();
    return image->GetPixels();
}

unsigned char* TWEMMaterialMapSource::GetCompositedPixels()
{
    TWEMRecursiveLockScope scope(Lock);
    // False asks for the display composite, not the export one. The lock stays held until the
    // pointer has been fetched, so the composite and the pointer belong to the same image.
    CompositeLayers(false);
    return GetPixels();
}

void TWEMMaterialMapSource::UploadPreviewTexture()
{
    TWEMRecursiveLockScope scope(Lock);
    // An unchanged map returns before any compositing is done.
    if (!Changed.load()) return;
    const unsigned char* p = GetCompositedPixels();
    if (!p || BytesPerPixel != 3) return;
    UploadPreviewTextureFrom(p, 3);
}

// ==== change tiles ====

void TWEMMaterialMapSource::MarkAllTilesChanged()
{
    NoteChanged();
    // States and list are rewritten together: state 0 for every tile, and the list back in index
    // order without duplicates.
    std::fill(TileStates.begin(), TileStates.end(), uint8_t(0));
    std::iota(ChangedTiles.begin(), ChangedTiles.end(), 0);
    ChangedTileCount = TileCount;
}

void TWEMMaterialMapSource::MarkTilesInRegion(float lowU, float lowV, float highU, float highV)
{
    const float w = float(Width), h = float(Height);
    // Stops an empty map before the divisions by width and height below.
    if (w < 0.99f || h < 0.99f) return;
    NoteChanged();
    const int32_t n = TileGridSize, last = n - 1;
    const float fn = float(n);
    // Example for a map 1024 texels wide: two texels are 0.125 of a tile, so lowU 0.5 gives 32 -
    // 0.125 = 31.875, column 31, and highU 0.51 gives about 32.77, column 32. Columns 31 and 32
    // are listed. The clamp to 0..63 keeps regions reaching past the edge inside the grid.
    const int32_t c0 = TileIndexFrom((lowU - 2.0f / w) * fn, last);
    const int32_t c1 = TileIndexFrom((highU + 2.0f / w) * fn, last);
    const int32_t r0 = TileIndexFrom((lowV - 2.0f / h) * fn, last);
    const int32_t r1 = TileIndexFrom((highV + 2.0f / h) * fn, last);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            const int32_t t = r * n + c;
            if (TileStates[size_t(t)] == 0) continue;
            // Cutting runs makes tiles clean but leaves their entries in the list, so a tile
            // marked again before the composite ends is appended a second time. The list has
            // exactly TileCount slots; once they are used up, listing every tile afresh replaces
            // the append that would write past the end.
            if (ChangedTileCount >= TileCount) {
                MarkAllTilesChanged();
                return;
            }
            TileStates[size_t(t)] = 0;
            ChangedTiles[size_t(ChangedTileCount++)] = t;
        }
}

TWEMMaterialMapSource::TileRun TWEMMaterialMapSource::GetTileRect(int32_t index) const
{
    // Row and column are 64-bit so that the products with the map's size cannot overflow. Each
    // tile ends where the next begins: at width 100, column 1 covers texels 1 to 2 and column 2
    // starts at 3. On maps narrower than 64 texels some tiles are empty; at width 32, column 0
    // spans 0 to 0.
    const int64_t n = TileGridSize, r = index / n, c = index % n;
    return {int32_t(c * Width / n), int32_t(r * Height / n), int32_t((c + 1) * Width / n),
            int32_t((r + 1) * Height / n)};
}

std::vector<TWEMMaterialMapSource::TileRun> TWEMMaterialMapSource::CutChangedTilesIntoRuns()
{
    std::vector<TileRun> runs;
    const int32_t n = TileGridSize;
    for (int32_t i = 0; i < ChangedTileCount; ++i) {
        const int32_t t = ChangedTiles[size_t(i)];
        // A state other than 0 means an earlier run already took the tile, or that this is a
        // repeated entry; either way it must not be composited twice.
        if (t < 0 || t >= TileCount || TileStates[size_t(t)] != 0) continue;
        const int32_t r = t / n;
        int32_t c = t % n;
        // Starts as the rectangle of one tile and grows rightwards while the next tile of the row
        // is listed. With tiles 3, 4 and 5 listed in that order on a map 640 wide, X0 is 30, c
        // stops at 6 and X1 becomes 60. Growth never goes left, so a left neighbour that comes
        // later in the list gets its own run.
        TileRun run = GetTileRect(t);
        while (c < n && TileStates[size_t(r * n + c)] == 0) TileStates[size_t(r * n + c++)] = 1;
        run.X1 = int32_t(int64_t(c) * Width / n);
        runs.push_back(run);
    }
    return runs;
}

// ==== layers ====

TWEMMaterialMapSource* TWEMMaterialMapSource::GetLayerImage(KVX_LayerDefinition* layer, bool create)
{
    // Looks up under the lock, builds without it, then checks again under the lock. Another pass
    // is needed only when the map was resized in between.
    for (;;) {
        int32_t width = 0, height = 0;
        {
            TWEMRecursiveLockScope scope(Lock);
            KVX_LayerGroup* stack = GetLayerStack();
            if (!layer) return stack && !stack->GetMembers().IsEmpty() ? nullptr : this;
            TWEMMaterialMapSource* image = FindMapSourceForLayer(layer->GetID());
            if (image == this) return nullptr;
            if (image || !create) return image;
            width = Width;
            height = Height;
        }
        // A new layer image shows nothing until it is painted: black under a clear mask.
        // It is made outside the map's lock, since a copy between the map and its image
        // takes both locks in its own order.
        auto made = std::make_unique<TWEMMaterialMapSource>();
        made->SetName("%s", GetName());
        // Names the base class version, which skips the override's mask reset; the mask is sized
        // and cleared separately below.
        made->TWEMImageMap::SetSize(width, height, 3);
        made->Fill(0);
        made->Mask.SetSize(width, height, 1);
        made->Mask.Fill(0);
        TWEMRecursiveLockScope scope(Lock);
        // Another thread may have attached an image while the lock was free. That one wins, and
        // the unique_ptr deletes the one made here.
        if (TWEMMaterialMapSource* image = FindMapSourceForLayer(layer->GetID())) return image == this ? nullptr : image;
        if (Width != width || Height != height) continue; // resized meanwhile: make it again
        // Ownership leaves the unique_ptr only after both checks have passed; from AttachData on,
        // the image belongs to the map's layer data.
        TWEMMaterialMapSource* image = made.release();
        layer->AttachData(this, image);
        return image;
    }
}

KVX_MapLayer* TWEMMaterialMapSource::GetFirstLayer(KVX_TreeGroup* stackGroup)
{
    if (!stackGroup) return nullptr;
    // Any nested group is accepted; the climb ends at the group without a parent, which must be a
    // layer group.
    KVX_TreeGroup* root = stackGroup;
    while (KVX_TreeGroup* parent = root->GetParentGroup()) root = parent;
    if (!dynamic_cast<KVX_LayerGroup*>(root)) return nullptr;
    WEMList<KVX_Thingy*>& members = root->GetMembers();
    // The lookup also moves the list's own cursor to the first member, so a walk that relies on
    // this cursor must not call it midway.
    members.CursorIndex = 0;
    members.CursorElement = members.IsEmpty() ? nullptr : &members[0];
    return members.IsEmpty() ? nullptr : dynamic_cast<KVX_MapLayer*>(members[0]);
}

KVX_MapLayer* TWEMMaterialMapSource::GetCurrentLayer(KVX_TreeGroup* stackGroup)
{
    auto* stack = dynamic_cast<KVX_LayerGroup*>(stackGroup);
    KVX_LayerGroup* root = stack ? stack->GetRootStack() : nullptr;
    if (!root) return nullptr;
    // An id whose layer is gone, or that is no map layer, gives null and falls through to the
    // first layer.
    if (auto* current = GetThingyAs<KVX_MapLayer>(root->GetCurrentLayerID())) return current;
    KVX_MapLayer* first = GetFirstLayer(root);
    // Stores the fallback, so this lookup can change the stack's current layer.
    if (first) root->SetCurrentLayer(first);
    return first;
}

TWEMMaterialMapSource* TWEMMaterialMapSource::GetFirstLayerImage(bool create)
{
    KVX_LayerGroup* stack = GetLayerStack();
    if (!stack) return nullptr;
    KVX_MapLayer* layer = GetFirstLayer(stack);
    return layer ? GetLayerImage(layer, create) : this;
}

TWEMMaterialMapSource* TWEMMaterialMapSource::GetCurrentLayerImage(bool create)
{
    KVX_LayerGroup* stack = GetLayerStack();
    if (!stack) return nullptr;
    KVX_MapLayer* layer = GetCurrentLayer(stack);
    return layer ? GetLayerImage(layer, create) : this;
}

KVX_MapLayer* TWEMMaterialMapSource::GetMapLayer() const
{
    const uint32_t id = GetLayerID();
    return id ? GetThingyAs<KVX_MapLayer>(id) : nullptr;
}

// ==== resizing ====

void TWEMMaterialMapSource::ResizeWithLayers(int32_t width, int32_t height)
{
    {
        TWEMRecursiveLockScope scope(Lock);
        // Only the upper bound is applied here; the caller supplies positive sides.
        Resample(std::min(width, MaxMapSize), std::min(height, MaxMapSize), 0);
        // Uses the size the map really got after clamping, so mask and map stay equal. The mask is
        // resampled rather than reset, which keeps its transparency.
        if (Mask.GetPixels()) Mask.Resample(Width, Height, 0);
    }
    // Copied: a layer image resizes only itself, but the table must not move under the walk.
    const std::map<uint32_t, uint32_t> entries = GetDataByLayer();
    for (const auto& entry : entries) {
        TWEMMaterialMapSource* image = GetMapSourceByID(entry.second);
        // Each image takes its own lock after the map's has been released. It receives the clamped
        // size, and leaving out the map itself prevents endless recursion when a layer's data is
        // the map.
        if (image && image != this) image->ResizeWithLayers(Width, Height);
    }
}

// ==== files ====

bool TWEMMaterialMapSource::LoadFromFile(const std::string& path)
{
    unsigned char* rgba = nullptr;
    int w = 0, h = 0;
    float aspect = 1.0f;
    if (!LoadImageFile(path, rgba, w, h, &aspect, false, false)) return false;
    // Takes over the loader's buffer so that each return below frees it.
    OwnedBuffer owned(rgba);
    // Checked before the map is locked or resized, so a rejected file changes nothing.
    if (w <= 0 || h <= 0 || w > MaxMapSize || h > MaxMapSize) return false;

    const size_t count = ByteCount(w, h, 1);
    // The loader reports an alpha channel or a mask colour as alpha below 255; a file
    // without either comes back opaque.
    bool transparent = false;
    for (size_t i = 0; i < count && !transparent; ++i) transparent = rgba[4 * i + 3] != 255;

    TWEMRecursiveLockScope scope(Lock);
    // Also turns an existing mask opaque, so an opaque file leaves no transparency from the
    // previous image.
    SetSize(w, h, 3);
    unsigned char* p = GetPixels();
    if (!p) return false;
    unsigned char* mask = nullptr;
    // Mask pixels are created only when the file has transparency.
    if (transparent) {
        Mask.SetSize(w, h, 1);
        mask = Mask.GetPixels();
    }
    // Each worker gets whole rows: at w = 100, rows 2 to 4 (end excluded) are texels 200 to 399.
    // The ranges do not overlap, so workers write without locking while this thread holds the
    // map's lock.
    GetThreadCruncher().ParallelFor(h, [&](int32_t first, int32_t end) {
        for (size_t i = size_t(first) * size_t(w), stop = size_t(end) * size_t(w); i < stop; ++i) {
            p[3 * i] = rgba[4 * i];
            p[3 * i + 1] = rgba[4 * i + 1];
            p[3 * i + 2] = rgba[4 * i + 2];
            if (mask) mask[i] = rgba[4 * i + 3];
        }
    });
    // The workers wrote the mask through a raw pointer, which marks nothing by itself.
    if (mask) Mask.MarkChanged();
    // The file's own sides: the loader may have shrunk a side beyond MaxMapSize.
    int fw = 0, fh = 0;
    // A file of 4000 x 3000 gives about 1.333 even if the loaded pixels are smaller. The loader's
    // own aspect serves when the size cannot be read or the height is 0.
    AspectRatio = ReadImageFileSize(path, fw, fh) && fh > 0 ? float(fw) / float(fh) : aspect;
    return true;
}

bool TWEMMaterialMapSource::SaveToFile(const std::string& path)
{
    bool saved = false;
    {
        TWEMRecursiveLockScope scope(Lock);
        const unsigned char* p = GetPixels();
        const unsigned char* mask = Mask.GetPixels();
        // The mask becomes alpha only for a three-byte map with a mask of equal size, because the
        // loop below reads both with one texel index. In any other case the base writer saves the
        // pixels without it.
        if (p && mask && BytesPerPixel == 3 && IsMaskSizeValid()) {
            // The image's own writer does the safe replace; it gets the mask as alpha.
            const size_t count = ByteCount(Width, Height, 1);
            OwnedBuffer rgba(static_cast<unsigned char*>(MemAllocOrThrow(count * 4)));
            unsigned char* out = rgba.get();
            GetThreadCruncher().ParallelFor(Height, [&](int32_t first, int32_t end) {
                for (size_t i = size_t(first) * size_t(Width), stop = size_t(end) * size_t(Width); i < stop; ++i) {
                    out[4 * i] = p[3 * i];
                    out[4 * i + 1] = p[3 * i + 1];
                    out[4 * i + 2] = p[3 * i + 2];
                    out[4 * i + 3] = mask[i];
                }
            });
            TWEMImageMap withAlpha;
            // The temporary image takes over the buffer, hence the release.
            withAlpha.SetPixels(rgba.release(), Width, Height, 4, true);
            saved = withAlpha.SaveToFile(path);
        } else {
            saved = TWEMImageMap::SaveToFile(path);
        }
    }
    MarkChangedNoLock();
    MarkAllTilesChanged();
    return saved;
}

// ==== making ====

void TWEMMaterialMapSource::CopyFrom(TWEMMaterialMapSource& other)
{
    if (&other == this) return;
    // Both locks, in one order, so two copies in opposite directions cannot deadlock: a map
    // before its own layer images, as compositing takes them, else by address.
    bool thisFirst = std::less<const void*>()(this, &other);
    // A layer image carries its map's id as data set id. The test for 0 keeps an image attached to
    // no map from matching by accident.
    if (other.GetDataSetID() != 0 && other.GetDataSetID() == GetID()) thisFirst = true;
    else if (GetDataSetID() != 0 && GetDataSetID() == other.GetID()) thisFirst = false;
    TWEMRecursiveLockScope first(thisFirst ? Lock : other.Lock);
    TWEMRecursiveLockScope second(thisFirst ? other.Lock : Lock);
    const unsigned char* source = other.GetPixels();
    // Leaves before the first change, so a source without pixels does not empty this map.
    if (!source) return;
    // The destination always becomes RGB, and a mask it already has is made opaque by the
    // override; the source's mask is not consulted.
    SetSize(other.Width, other.Height, 3);
    MapFileName.clear();
    unsigned char* p = GetPixels();
    MarkChanged();
    SourceMapID = other.GetID();
    AspectRatio = other.AspectRatio;
    SetEnabled(other.IsEnabled());
    if (other.BytesPerPixel == 3) {
        // Both maps now have the same size at three bytes per texel, so this map's byte count fits
        // the source too.
        ParallelMemCopy(p, source, GetByteCount());
    } else {
        // Not an RGB map: through the depth conversion rather than reading past its end.
        CopyPixelsFrom(other);
        SetColorDepth(3);
    }
    SetMapFileName(other.MapFileName);
    SetName("%s", other.GetName());
}

void TWEMMaterialMapSource::CreateFilled(int32_t width, int32_t height, const float* colour)
{
    TWEMRecursiveLockScope scope(Lock);
    if (colour) {
        // Made on first use: a default image nobody paints or shows costs no memory.
        const unsigned char pixel[3] = {MapSourceColourByte(colour[0]), MapSourceColourByte(colour[1]), MapSourceColourByte(colour[2])};
        // The mask is reset explicitly after the deferred fill; the branch without a colour gets
        // the same reset from SetSize.
        FillLater(width, height, 3, pixel);
        ResetMaskToMapSize();
    } else {
        SetSize(width, height, 3);
    }
    // The new contents come from no file, so the old name must not stay attached to them.
    MapFileName.clear();
    MarkChanged();
}

void TWEMMaterialMapSource::CreateDefault(const float* colour)
{
    const int32_t side = std::min(DefaultMapSize, MaxMapSize);
    CreateFilled(side, side, colour);
}

void TWEMMaterialMapSource::SetRGBPixels(int32_t width, int32_t height, const unsigned char* rgb)
{
    TWEMRecursiveLockScope scope(Lock);
    SetSize(width, height, 3);
    // A null source still resizes and marks the map, but copies nothing. Otherwise rgb must hold
    // the full count, for example 12 bytes for 2 x 2 texels.
    if (unsigned char* p = GetPixels(); p && rgb) ParallelMemCopy(p, rgb, GetByteCount());
    MarkChanged();
}

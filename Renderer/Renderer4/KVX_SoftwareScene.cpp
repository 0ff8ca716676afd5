/*
 * Resolves the images, masks and tint flags a software render needs and keeps the image maps among
 * them pinned. Prepare drops the pins of the former render, takes the placeholders and the brush
 * tile, then collects images by material index for each object's mesh. Each pin goes through
 * PinImage into the Pinned list, which Release undoes. AddKey reads that list for the change
 * counts, so it has to run after Prepare and before Release.
 */
#include "Renderer/Renderer4/KVX_SoftwareScene.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int32_t BrushTileMode = 6;
constexpr int32_t ResolutionMode = 7;
constexpr int32_t LayerImageMode = 9;
constexpr int32_t MapChannelMode = 10;

// Goes from the channel's map ID to the map and on to its source, with null at any gap; PinImage
// takes that null and returns an empty image.
TWEMMaterialMapSource* SceneChannelSource(const TWEMMaterialChannel* channel)
{
    if (!channel) return nullptr;
    TWEMMaterialMap* map = GetMaterialMapByID(channel->GetMapID());
    return map ? map->GetSource() : nullptr;
}

} // namespace

KVX_SoftwareImage KVX_SoftwareScene::PinImage(TWEMImageMap* image)
{
    KVX_SoftwareImage out;
    if (!image) return out;
    // Pinned before the pixels are fetched: from here on nothing pages them out again.
    image->Pin();
    // One entry per pin, not per image: an image shared by two materials is pinned and listed
    // twice, and Release unpins it twice.
    Pinned.push_back(image);
    out.Pixels = image->GetPixels();
    out.Width = image->GetWidth();
    out.Height = image->GetHeight();
    out.BytesPerPixel = image->GetBytesPerPixel();
    return out;
}

// The mask's own size, so that a mask left at another size after a resize is never read
// beyond its end.
KVX_SoftwareImage KVX_SoftwareScene::PinMask(TWEMImageMap* owner, TWEMImageMap& mask)
{
    KVX_SoftwareImage out;
    // Held across PinImage, so the pointer, size and pixel width are read under one hold of the
    // owner's lock. The pin outlasts the scope. The owner must not be null.
    TWEMRecursiveLockScope scope(owner->GetLock());
    out = PinImage(&mask);
    // A mask of another pixel width comes back empty, but its pin stays listed until Release.
    if (out.BytesPerPixel != 1) out = KVX_SoftwareImage{};
    return out;
}

// Takes no pin: the result points straight at the texture's pixels and lasts only as long as they
// do.
KVX_SoftwareImage KVX_SoftwareScene::TextureImage(const KVX_GL_Texture* texture)
{
    KVX_SoftwareImage out;
    if (!texture) return out;
    out.Pixels = texture->Pixels;
    out.Width = texture->Width;
    out.Height = texture->Height;
    out.BytesPerPixel = texture->GetBytesPerPixel();
    return out;
}

void KVX_SoftwareScene::Prepare(const std::vector<KVX_Object*>& objects, KVX_Renderer4State& state, bool layerImages)
{
    // The object is reused from render to render, so everything is reset here. Otherwise HasTile,
    // for instance, would stay true after leaving the brush tile mode.
    Release();
    Meshes.clear();
    NoMapApplied = NoUVMap = TileRGB = TileGrey = KVX_SoftwareImage{};
    HasTile = TintByVertex = TintByPolygon = false;

    KVX_WorkerManager* m = GetManagers();
    const KVX_Application* app = GetApplication();
    if (app) {
        NoMapApplied = TextureImage(app->NoMapAppliedImage);
        NoUVMap = TextureImage(app->NoUVMapImage);
    }
    const bool selection = m && m->SelectionManager && m->SelectionManager->GetSelectedCount() != 0;
    const int32_t selectionMode = app ? app->SelectionMode : 0;
    // The two tints exclude each other: mode 1 tints by polygon, mode 0 by vertex, any other mode
    // or an empty selection gives neither.
    TintByPolygon = selection && selectionMode == 1;
    TintByVertex = selection && selectionMode == 0;

    const int32_t mode = state.DisplayMode;
    if (mode == BrushTileMode && m && m->BrushTileManager) {
        if (TWEMImageMap* rgb = m->BrushTileManager->GetCurrentTextureBrushRGBImage()) {
            // Set as soon as the RGB image exists, whether or not it has pixels. The grey image
            // may be null and then stays empty.
            HasTile = true;
            TileRGB = PinImage(rgb);
            TileGrey = PinImage(m->BrushTileManager->GetCurrentTextureBrushGreyImage());
        }
    }
    const bool viewMaps = mode == ResolutionMode || mode == LayerImageMode || mode == MapChannelMode;
    // Asking for the current layer stores a default when none is set: once, here.
    KVX_MapLayer* layer = nullptr;
    if (viewMaps && m && m->MapManager && m->MapManager->GetLayerStack())
        layer = TWEMMaterialMapSource::GetCurrentLayer(m->MapManager->GetLayerStack());

    for (KVX_Object* object : objects) {
        KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh) continue;
        MeshData data;
        data.Mesh = mesh;
        data.Symmetry = m && m->SymmetryManager && m->SymmetryManager->IsSymmetryActive(mesh);
        // A negative count would turn into a huge size in the resize calls below.
        const int32_t materials = std::max(mesh->GetMaterialCount(), 0);
        // A forced mesh ignores the display mode: View stays empty and ViewOf returns null for it.
        // A missing material leaves an empty entry, so positions keep matching material indices.
        if (mesh->ForceColorTextureDisplay) {
            data.ColorMaps.resize(size_t(materials));
            for (int32_t i = 0; i < materials; ++i)
                if (const TWEMMaterial* material = mesh->GetMaterial(i))
                    data.ColorMaps[size_t(i)] = PinImage(SceneChannelSource(material->GetChannel("Color")));
        } else if (viewMaps) {
            data.View.resize(size_t(materials));
            for (int32_t i = 0; i < materials; ++i) {
                const TWEMMaterial* material = mesh->GetMaterial(i);
                TWEMMaterialMapSource* map =
                    material && m && m->MapManager
                        ? SceneChannelSource(m->MapManager->GetViewportChannel(&state.Viewport, material))
                        : nullptr;
                if (!map) continue;
                MaterialImage& entry = data.View[size_t(i)];
                TWEMMaterialMapSource* own = map->GetLayerImage(layer, false);
                // With layerImages a material without an image of its own on the current layer
                // shows nothing; otherwise the whole map is shown. The mask comes from the layer's
                // own image in both cases.
                TWEMMaterialMapSource* shown = layerImages ? own : map;
                if (!shown) continue;
                entry.Shown = true;
                entry.Image = PinImage(shown);
                if (own) entry.Mask = PinMask(own, own->GetMask());
            }
        }
        Meshes.push_back(std::move(data));
    }
}

void KVX_SoftwareScene::Release()
{
    for (TWEMImageMap* image : Pinned) image->Unpin();
    Pinned.clear();
}

// Compares as base pointers, since the base part need not lie at the mesh's own address. The
// result points into Meshes and is good until the next Prepare. It can still be found after
// Release, but its pinned pixels are then no longer held.
const KVX_SoftwareScene::MeshData* KVX_SoftwareScene::Find(const KVX_MeshRoot* base) const
{
    for (const MeshData& data : Meshes)
        if (static_cast<const KVX_MeshRoot*>(data.Mesh) == base) return &data;
    return nullptr;
}

void KVX_SoftwareScene::AddKey(std::vector<uint64_t>& key) const
{
    const auto addImage = [&](const KVX_SoftwareImage& image) {
        // Only the address of the pixels is taken, not their contents. Painting into the same
        // buffer therefore shows up through the change counts at the end.
        key.push_back(uint64_t(reinterpret_cast<uintptr_t>(image.Pixels)));
        key.push_back(uint64_t(uint32_t(image.Width)) << 32 | uint32_t(image.Height));
        key.push_back(uint64_t(uint32_t(image.BytesPerPixel)));
    };
    for (const KVX_SoftwareImage* image : {&NoMapApplied, &NoUVMap, &TileRGB, &TileGrey}) addImage(*image);
    // One bit per flag: a tile together with a polygon tint gives 4 + 1 = 5.
    key.push_back(uint64_t(HasTile) << 2 | uint64_t(TintByVertex) << 1 | uint64_t(TintByPolygon));
    for (const MeshData& data : Meshes) {
        key.push_back(uint64_t(reinterpret_cast<uintptr_t>(data.Mesh)));
        // The list sizes are part of the key so that the entries of one mesh cannot be read as
        // those of the next.
        key.push_back(uint64_t(data.Symmetry) << 32 | data.View.size());
        for (const MaterialImage& entry : data.View) {
            key.push_back(uint64_t(entry.Shown));
            addImage(entry.Image);
            addImage(entry.Mask);
        }
        key.push_back(data.ColorMaps.size());
        for (const KVX_SoftwareImage& image : data.ColorMaps) addImage(image);
    }
    // The two placeholders are not pinned and so have no change count here; address, size and
    // pixel width stand for them.
    for (const TWEMImageMap* image : Pinned) {
        key.push_back(uint64_t(reinterpret_cast<uintptr_t>(image)));
        key.push_back(image->GetChangeCount());
    }
}

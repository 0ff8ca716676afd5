#pragma once
// What the software draw routines read of materials, layers, managers and images, resolved
// once per render on the set-up thread: the workers then read plain pointers and flags and
// touch no manager, lock or paged image. Every image whose pixels a render reads is pinned
// until the render ends, so paging skips it and a new buffer waits (TWEMImageMap::Pin).
#include <cstddef>
#include <cstdint>
#include <vector>

class KVX_GL_Texture;
class KVX_Mesh;
class KVX_MeshRoot;
class KVX_Object;
class KVX_Renderer4State;
class TWEMImageMap;

struct KVX_SoftwareImage {
    const uint8_t* Pixels = nullptr;
    int32_t Width = 0, Height = 0, BytesPerPixel = 0;
    bool Usable() const { return Pixels && Width > 0 && Height > 0; }
};

class KVX_SoftwareScene {
public:
    // One material's image for the display mode.
    struct MaterialImage {
        bool Shown = false;      // the mode shows an image (it may still lack pixels)
        KVX_SoftwareImage Image; // the map, or the current layer's own image (mode 9)
        KVX_SoftwareImage Mask;  // the current layer's own mask, one byte per pixel
    };
    struct MeshData {
        const KVX_Mesh* Mesh = nullptr;
        std::vector<MaterialImage> View;          // by material index
        std::vector<KVX_SoftwareImage> ColorMaps; // by material index, forced meshes only
        bool Symmetry = false;                    // symmetry active for the mesh
        const MaterialImage* ViewOf(int32_t material) const
        {
            return material >= 0 && size_t(material) < View.size() ? &View[size_t(material)] : nullptr;
        }
        const KVX_SoftwareImage* ColorMapOf(int32_t material) const
        {
            return material >= 0 && size_t(material) < ColorMaps.size() ? &ColorMaps[size_t(material)] : nullptr;
        }
    };

    KVX_SoftwareScene() = default;
    ~KVX_SoftwareScene() { Release(); }
    KVX_SoftwareScene(const KVX_SoftwareScene&) = delete;
    KVX_SoftwareScene& operator=(const KVX_SoftwareScene&) = delete;

    // Set-up thread, before the render thread starts. Releases what an earlier render held.
    // layerImages: the map-channel modes show the current layer's own image (mode 9).
    void Prepare(const std::vector<KVX_Object*>& objects, KVX_Renderer4State& state, bool layerImages);
    // Unpins every image; the render's readers are done. Idempotent.
    void Release();

    // The data of a base mesh; null for a mesh not in the render.
    const MeshData* Find(const KVX_MeshRoot* base) const;
    const std::vector<MeshData>& GetMeshes() const { return Meshes; }

    // Everything resolved here that a picture's pixels depend on, each image with its
    // change count (TWEMImageMap::GetChangeCount), appended as words.
    void AddKey(std::vector<uint64_t>& key) const;

    KVX_SoftwareImage NoMapApplied, NoUVMap; // GUI placeholders, alive with the application
    KVX_SoftwareImage TileRGB, TileGrey;     // the brush tile, mode 6
    bool HasTile = false;                    // a brush texture is in use
    bool TintByVertex = false;               // a selection exists, selected by vertices
    bool TintByPolygon = false;              // ... by polygons

private:
    KVX_SoftwareImage PinImage(TWEMImageMap* image);
    KVX_SoftwareImage PinMask(TWEMImageMap* owner, TWEMImageMap& mask);
    static KVX_SoftwareImage TextureImage(const KVX_GL_Texture* texture);

    std::vector<MeshData> Meshes;
    std::vector<TWEMImageMap*> Pinned;
};

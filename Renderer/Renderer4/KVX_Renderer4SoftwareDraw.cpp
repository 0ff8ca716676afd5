// The software draw routines of the quick renderer: each cuts the node's polygons into
// fans, fills one raster record per triangle and hands it to a shading instance. One fan
// walk serves them all; a routine adds its polygon step (material runs, placeholders), its
// corner values (texture coordinates, light) and its choice of instance.
//
// Workers run these routines on different nodes at once. They read the mesh arrays and
// what the set-up thread resolved for the render (KVX_SoftwareScene), never a manager or
// an image's lock; the instances write the picture rows under the row locks.
//
// Map of this file:
//   fan walk          the record, projection, light factors, culling, the fans
//   map channels      modes 9 and 10, the resolution visualizer (mode 7)
//   brush tile view   mode 6
//   reference objects  forced colour maps in every software mode
//   forwarders        the plain functions of the draw routine table
#include "Renderer/Renderer4/KVX_Renderer4.h"

#include "Renderer/Renderer4/KVX_BrushTileRasterizers.h"
#include "Renderer/Renderer4/KVX_NodePolygons.h"
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_SoftwareScene.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "scene/KVX_Mesh.h"

#include <cmath>

namespace {

// ==== fan walk ====

constexpr KVX_RasterColor FanWhite = {1.0f, 1.0f, 1.0f, 1.0f};
// Polygons without an image: 190, 190, 243 of 255.
constexpr KVX_RasterColor FanBluishGrey = {0.74509805f, 0.74509805f, 0.9529412f, 1.0f};
constexpr float BackFaceLimit = 1e-30f;
constexpr float LightFloor = 0.2f;
constexpr float MirroredSide = 0.8f;

float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// min(clamp(d, 0, 1) + 0.2, 1); a NaN counts as 0.
float LightFactor(float d)
{
    const float c = d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f;
    return std::fmin(c + LightFloor, 1.0f);
}

void SetCornerColours(KVX_RasterSetup& r, const KVX_RasterColor& c)
{
    r.CornerColors[0] = r.CornerColors[1] = r.CornerColors[2] = c;
}

void SetSource(KVX_RasterSetup& r, const KVX_SoftwareImage& image)
{
    r.SourceImage = image.Pixels;
    r.SourceWidth = image.Width;
    r.SourceHeight = image.Height;
    r.SourceBytesPerPixel = image.BytesPerPixel;
}

void SetMask(KVX_RasterSetup& r, const KVX_SoftwareImage& image)
{
    r.MaskImage = image.Pixels;
    r.MaskWidth = image.Width;
    r.MaskHeight = image.Height;
}

// The record a routine starts each node with: the picture, its depth and side images.
KVX_RasterSetup NodeRecord(KVX_Renderer4& renderer, bool sideImages)
{
    const KVX_Renderer4::SoftwareTarget& t = renderer.GetTarget();
    const KVX_Renderer4State& s = *renderer.GetState();
    KVX_RasterSetup r;
    SetCornerColours(r, FanWhite);
    r.DestWidth = r.DestRowWidth = t.Width;
    r.DestHeight = t.Height;
    r.DestPixels = r.SnapshotPixels = t.Pixels;
    r.DestBytesPerPixel = 4;
    r.DepthCoverage = t.Depth;
    r.RowLocks = renderer.GetRowLocks().Sections();
    if (sideImages && s.MakeUnlitCopy && t.Unlit && t.Shading) {
        r.ColorPixels = t.Unlit;
        r.ColorBytesPerPixel = 3;
        r.FactorPixels = t.Shading;
    }
    return r;
}

struct FanCorner {
    KVX_RasterPoint Dest;
    KVX_RasterPoint Source;
    float Factor = 1.0f;
};

// Walks the node's polygons in order and each polygon's fan (0, k - 1, k). A corner is
// projected and valued once: each triangle after the first computes only its new corner.
// The routine's steps:
//   bool Polygon(p, corners, record)  state for polygon p; false skips it
//   void Corner(p, c, v, corner)      Source and Factor of corner c (vertex v); Dest is set
//   void Draw(record)                 the instance for a triangle that survived the cull
// A cancelled render stops the node before its next polygon.
template <class Routine>
void DrawFans(KVX_Renderer4& renderer, const KVX_NodePolygons& n, bool cull, KVX_RasterSetup& r, Routine& routine)
{
    KVX_Renderer4State& s = *renderer.GetState();
    const float* m = s.Viewport.ModelViewProjection.m;
    const float w = static_cast<float>(renderer.GetTarget().Width);
    const float h = static_cast<float>(renderer.GetTarget().Height);
    const KVX_MeshRoot& mesh = *n.Mesh;
    const int32_t vertexCount = mesh.GetVCount();
    auto corner = [&](int32_t p, int32_t c, FanCorner& out) {
        const int32_t v = mesh.GetPolygonVertex(p, c);
        static const float origin[3] = {0.0f, 0.0f, 0.0f};
        const float* q = v >= 0 && v < vertexCount ? n.Positions + 3 * size_t(v) : origin;
        const float x = m[0] * q[0] + m[4] * q[1] + m[8] * q[2] + m[12];
        const float y = m[1] * q[0] + m[5] * q[1] + m[9] * q[2] + m[13];
        const float z = m[2] * q[0] + m[6] * q[1] + m[10] * q[2] + m[14];
        out.Dest = {(x + 1.0f) * 0.5f * w, (y + 1.0f) * 0.5f * h, (1.0f - z) * 0.5f};
        out.Source = {};
        out.Factor = 1.0f;
        routine.Corner(p, c, v, out);
    };
    FanCorner c0, c1, c2;
    for (int32_t i = n.Start; i < n.End; ++i) {
        if (s.CancelRender.load(std::memory_order_relaxed)) return;
        const int32_t p = n.Visible[i];
        const int32_t corners = mesh.GetPolygonCornerCount(p);
        if (!routine.Polygon(p, corners, r)) continue;
        r.PolygonIndex = p;
        r.SeamBand = false;
        r.CornerFactors[0] = r.CornerFactors[1] = r.CornerFactors[2] = 1.0f;
        if (corners < 3) continue;
        corner(p, 0, c0);
        corner(p, 1, c2);
        for (int32_t k = 2; k < corners; ++k) {
            c1 = c2;
            corner(p, k, c2);
            const float a =
                (c1.Dest.x - c0.Dest.x) * (c2.Dest.y - c0.Dest.y) - (c2.Dest.x - c0.Dest.x) * (c1.Dest.y - c0.Dest.y);
            if (cull && a < BackFaceLimit) continue;
            r.DestCorners[0] = c0.Dest;
            r.DestCorners[1] = c1.Dest;
            r.DestCorners[2] = c2.Dest;
            r.SourceCorners[0] = c0.Source;
            r.SourceCorners[1] = c1.Source;
            r.SourceCorners[2] = c2.Source;
            r.CornerFactors[0] = c0.Factor;
            r.CornerFactors[1] = c1.Factor;
            r.CornerFactors[2] = c2.Factor;
            routine.Draw(r);
        }
    }
}

// The light of the viewport's eye position (not normalised) on the polygon normal with
// flat shading, else on the corner's vertex normal.
struct EyeLight {
    bool On = false;
    bool Flat = false;
    const float* Eye = nullptr;
    const KVX_NodePolygons* N = nullptr;
    int32_t Normals = 0; // vertex normals present

    EyeLight(const KVX_Renderer4State& s, const KVX_NodePolygons& n)
        : On(s.UseLighting), Flat(s.FlatShading), Eye(s.Viewport.EyeDirection), N(&n)
    {
        Normals = n.VertexNormals ? static_cast<int32_t>(n.Mesh->GetVertexNormals().GetCount()) : 0;
        if (On && Flat && !n.PolygonNormals) On = false;
        if (On && !Flat && !n.VertexNormals) On = false;
    }
    float Of(int32_t p, int32_t v) const
    {
        if (!On) return 1.0f;
        if (Flat) return LightFactor(Dot(N->PolygonNormals + 3 * size_t(p), Eye));
        return v >= 0 && v < Normals ? LightFactor(Dot(N->VertexNormals + 3 * size_t(v), Eye)) : LightFloor;
    }
};

// The texture coordinates of a corner, (0, 0) for a texture vertex outside the list.
KVX_RasterPoint CornerUV(const KVX_NodePolygons& n, int32_t p, int32_t c)
{
    KVX_RasterPoint out;
    n.UVOf(n.Mesh->GetPolygonTVertex(p, c), out.x, out.y);
    return out;
}

// ==== map channels ====

// Modes 9 and 10 show the map (or the current layer's image) of the viewport's channel,
// filtered or not, tinted by the selection and darkened on the mirrored side; mode 7 shows
// the grid of the map's texels instead, untinted. Polygons without an image show the
// placeholders or the bluish grey.
struct MapChannelRoutine {
    const KVX_Renderer4State& S;
    const KVX_NodePolygons& N;
    const KVX_SoftwareScene& Scene;
    const KVX_SoftwareScene::MeshData* Data;
    EyeLight Light;
    bool Grid = false;
    bool Tint = false;
    bool HasTexCoords = false;
    bool Placeholder = false;
    int32_t LastMaterial = -1;
    bool Mirrored = false;
    const int32_t* Mirror = nullptr;
    int32_t PolygonCount = 0;

    MapChannelRoutine(const KVX_Renderer4State& s, const KVX_NodePolygons& n, const KVX_SoftwareScene& scene, bool grid)
        : S(s),
          N(n),
          Scene(scene),
          Data(scene.Find(n.Mesh->GetBaseMesh())),
          Light(s, n),
          Grid(grid),
          Tint(!grid),
          HasTexCoords(n.HasUV())
    {
        Mirror = n.Mesh->GetActivePolygonMirrorMap1();
        PolygonCount = n.Mesh->GetPCount();
    }

    // A placeholder without pixels or size counts as no image.
    void UsePlaceholder(KVX_RasterSetup& r, const KVX_SoftwareImage& image)
    {
        Placeholder = image.Usable();
        if (Placeholder) SetSource(r, image);
        else SetSource(r, KVX_SoftwareImage{});
    }

    void Begin(KVX_RasterSetup& r)
    {
        if (HasTexCoords) return;
        SetCornerColours(r, FanBluishGrey);
        if (S.ShowPlaceholders) UsePlaceholder(r, Scene.NoUVMap);
    }

    bool Polygon(int32_t p, int32_t, KVX_RasterSetup& r)
    {
        const int32_t material = N.Mesh->GetPolygonMaterialIndex(p);
        if (HasTexCoords && material != LastMaterial) {
            LastMaterial = material;
            SetSource(r, KVX_SoftwareImage{});
            SetMask(r, KVX_SoftwareImage{});
            Placeholder = false;
            const KVX_SoftwareScene::MaterialImage* entry = Data ? Data->ViewOf(material) : nullptr;
            if (entry && entry->Shown) {
                SetSource(r, entry->Image);
                SetMask(r, entry->Mask);
                SetCornerColours(r, FanWhite);
            } else if (S.ShowPlaceholders) {
                UsePlaceholder(r, Scene.NoMapApplied);
                SetCornerColours(r, FanWhite);
            } else {
                SetCornerColours(r, FanBluishGrey);
            }
        }
        Mirrored = Tint && Data && Data->Symmetry && Mirror && p >= 0 && p < PolygonCount && Mirror[p] != p;
        return true;
    }

    void Corner(int32_t p, int32_t c, int32_t v, FanCorner& out)
    {
        float f = Light.Of(p, v);
        if (Tint) {
            if (Scene.TintByPolygon) f *= 0.5f + 0.5f * N.Mesh->GetPolygonSelection(p);
            else if (Scene.TintByVertex) f *= 0.5f + 0.5f * N.Mesh->GetVertexSelection(v);
            if (Data && Data->Symmetry) f *= Mirrored ? MirroredSide : 1.0f;
        }
        out.Factor = f;
        if (!CurrentSource) return;
        if (Placeholder) {
            out.Source = {out.Dest.x / static_cast<float>(SourceWidth), out.Dest.y / static_cast<float>(SourceHeight),
                          0.0f};
        } else if (HasTexCoords) {
            out.Source = CornerUV(N, p, c);
        }
    }

    void Draw(const KVX_RasterSetup& r)
    {
        if (!r.SourceImage) KVX_Renderer4::RasterizePlainColor(r);
        else if (Placeholder) KVX_Renderer4::RasterizePlaceholder(r);
        else if (!HasTexCoords) KVX_Renderer4::RasterizePlainColor(r);
        else if (Grid) KVX_Renderer4::RasterizeResolutionGrid(r);
        else if (S.Filter) KVX_Renderer4::RasterizeTexturedBilinear(r);
        else KVX_Renderer4::RasterizeTexturedNearest(r);
    }

    // Kept in step with the record's source by Track, for the corners.
    const uint8_t* CurrentSource = nullptr;
    int32_t SourceWidth = 1, SourceHeight = 1;
    void Track(const KVX_RasterSetup& r)
    {
        CurrentSource = r.SourceImage;
        SourceWidth = r.SourceWidth > 0 ? r.SourceWidth : 1;
        SourceHeight = r.SourceHeight > 0 ? r.SourceHeight : 1;
    }
};

// The polygon step's record changes reach the corners through Track.
template <class Routine>
struct Tracked : Routine {
    using Routine::Routine;
    bool Polygon(int32_t p, int32_t corners, KVX_RasterSetup& r)
    {
        const bool draw = Routine::Polygon(p, corners, r);
        Routine::Track(r);
        return draw;
    }
};

void DrawMapChannels(KVX_Renderer4& renderer, TWEMOctreeNode<int>* node, bool grid)
{
    KVX_NodePolygons n;
    if (!n.Load(node) || !renderer.GetSoftwareScene()) return;
    KVX_RasterSetup r = NodeRecord(renderer, true);
    Tracked<MapChannelRoutine> routine(*renderer.GetState(), n, *renderer.GetSoftwareScene(), grid);
    routine.Begin(r);
    routine.Track(r);
    DrawFans(renderer, n, !n.Mesh->IsRenderDoubleSided(), r, routine);
}

} // namespace

void KVX_Renderer4::DrawMapChannelNode(TWEMOctreeNode<int>* node, bool layerImage)
{
    // The set-up resolved each material's image by the same flag of the mode's row.
    (void)layerImage;
    DrawMapChannels(*this, node, false);
}

void KVX_Renderer4::DrawResolutionGridNode(TWEMOctreeNode<int>* node)
{
    DrawMapChannels(*this, node, true);
}

// ==== brush tile view ====

namespace {

struct BrushTileRoutine {
    const KVX_Renderer4State& S;
    const KVX_NodePolygons& N;
    const KVX_BrushTileManager* Tiles;
    EyeLight Light;
    float Centroid[3] = {};

    bool Polygon(int32_t p, int32_t corners, KVX_RasterSetup&)
    {
        Centroid[0] = Centroid[1] = Centroid[2] = 0.0f;
        if (corners <= 0) return true;
        const int32_t vertexCount = N.Mesh->GetVCount();
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t v = N.Mesh->GetPolygonVertex(p, c);
            if (v < 0 || v >= vertexCount) continue;
            const float* q = N.Positions + 3 * size_t(v);
            for (int k = 0; k < 3; ++k) Centroid[k] += q[k];
        }
        const float inverse = 1.0f / static_cast<float>(corners);
        for (float& k : Centroid) k *= inverse;
        return true;
    }

    void Corner(int32_t p, int32_t, int32_t v, FanCorner& out)
    {
        out.Factor = Light.Of(p, v);
        float tex[3] = {0.0f, 0.0f, 0.0f};
        if (v >= 0 && v < N.Mesh->GetVCount())
            Tiles->GetTileTexCoord(&S.Viewport, tex, N.Positions + 3 * size_t(v), Centroid);
        out.Source = {tex[0], tex[1], 0.0f};
    }

    void Draw(const KVX_RasterSetup& r)
    {
        if (S.ViewportRender) RasterizeBrushTileOverBackground(r);
        else RasterizeBrushTile(r);
    }
};

} // namespace

void KVX_Renderer4::DrawBrushTileNode(TWEMOctreeNode<int>* node)
{
    KVX_NodePolygons n;
    const KVX_SoftwareScene* scene = GetSoftwareScene();
    if (!n.Load(node) || !scene || !scene->HasTile || !scene->TileRGB.Usable()) return;
    KVX_WorkerManager* m = GetManagers();
    if (!m || !m->BrushTileManager) return;
    KVX_RasterSetup r = NodeRecord(*this, false);
    SetSource(r, scene->TileRGB);
    if (scene->TileGrey.Usable()) SetMask(r, scene->TileGrey);
    BrushTileRoutine routine{*State, n, m->BrushTileManager, EyeLight(*State, n)};
    DrawFans(*this, n, !n.Mesh->IsRenderDoubleSided(), r, routine);
}

// ==== reference objects ====

namespace {

// Forced meshes show their Color maps, bilinear, both faces lit alike by |N . E| + 0.2.
struct ColorTextureRoutine {
    const KVX_Renderer4State& S;
    const KVX_NodePolygons& N;
    const KVX_SoftwareScene::MeshData* Data;
    int32_t Normals = 0;
    int32_t LastMaterial = -1;
    bool Textured = false;

    bool Polygon(int32_t p, int32_t, KVX_RasterSetup& r)
    {
        const int32_t material = N.Mesh->GetPolygonMaterialIndex(p);
        if (material == LastMaterial) return true;
        LastMaterial = material;
        SetSource(r, KVX_SoftwareImage{});
        SetMask(r, KVX_SoftwareImage{});
        const KVX_SoftwareImage* map = Data ? Data->ColorMapOf(material) : nullptr;
        // Without texture coordinates there is nothing to lay a map by: untextured.
        Textured = map && map->Usable() && N.HasUV();
        if (Textured) SetSource(r, *map);
        return true;
    }

    void Corner(int32_t p, int32_t c, int32_t v, FanCorner& out)
    {
        if (S.UseLighting) {
            const float d =
                v >= 0 && v < Normals ? Dot(N.VertexNormals + 3 * size_t(v), S.Viewport.EyeDirection) : 0.0f;
            const float a = std::fabs(d) + LightFloor;
            out.Factor = std::isnan(a) ? LightFloor : std::fmin(std::fmax(a, 0.0f), 1.0f);
        }
        if (Textured) out.Source = CornerUV(N, p, c);
    }

    void Draw(const KVX_RasterSetup& r)
    {
        if (Textured) KVX_Renderer4::RasterizeTexturedBilinear(r);
        else KVX_Renderer4::RasterizePlainColor(r);
    }
};

} // namespace

void KVX_Renderer4::DrawColorTextureNode(TWEMOctreeNode<int>* node)
{
    KVX_NodePolygons n;
    if (!n.Load(node)) return;
    const KVX_Mesh* base = n.Mesh->GetBaseMesh();
    const KVX_SoftwareScene* scene = GetSoftwareScene();
    if (!base || !scene) return;
    KVX_RasterSetup r = NodeRecord(*this, true);
    ColorTextureRoutine routine{*State, n, scene->Find(base)};
    routine.Normals = n.VertexNormals ? static_cast<int32_t>(n.Mesh->GetVertexNormals().GetCount()) : 0;
    DrawFans(*this, n, !base->IsRenderDoubleSided(), r, routine);
}

// ==== forwarders ====

void BrushTileNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    renderer->DrawBrushTileNode(node);
}

void ResolutionGridNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    renderer->DrawResolutionGridNode(node);
}

void MapChannelLayerNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    renderer->DrawMapChannelNode(node, true);
}

void MapChannelNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    renderer->DrawMapChannelNode(node, false);
}

void ColorTextureNodeCB(KVX_Renderer4* renderer, TWEMOctreeNode<int>* node)
{
    renderer->DrawColorTextureNode(node);
}

// The OpenGL drawing of one octree node: its display list, and the routine of each display
// mode. Immediate-mode OpenGL 1.1 on the GUI thread; the frame state (matrices, lighting,
// colour material, depth test) is set by the frame code before the first node.
//
// Map of this file:
//   node lists        the node's list record, trace counters, PrepareNodeDisplayList
//   textures          uploads done before any list records
//   polygon walk      the node's polygons, primitive runs, the selection tint
//   routines          one per display mode, reference objects
//   hot selection     the colour table
#include "Renderer/Renderer4/KVX_Renderer4.h"

#include "Renderer/Renderer4/KVX_NodePolygons.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/GLHelpers.h"
#include "foundation/HLSColour.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// ==== node lists ====

// The renderer's record in the node: one OpenGL list of the node's polygons and overlays,
// and the serial of its recording (unique in the process), by which a kept picture knows
// whether it shows this list.
class NodeGLList final : public TWEMNodeDisplayList {
public:
    ~NodeGLList() override { List.Delete(); }
    TWEMDisplayList List;
    uint64_t Serial = 0;
};

uint64_t LastListSerial = 0; // GUI thread only

NodeGLList* GetNodeList(TWEMOctreeNode<int>* node, bool create)
{
    auto* list = dynamic_cast<NodeGLList*>(node->DisplayList);
    if (!list && create) {
        node->DeleteDisplayList();
        list = new NodeGLList;
        node->DisplayList = list;
    }
    return list;
}

// One counter per trace line; GUI thread only.
uint32_t ExistingListTraces = 0;
uint32_t CreatingListTraces = 0;
uint32_t UnlistedNodeTraces = 0;

void TraceList(const char* format, uint32_t& counter)
{
    WEMSystem().ShowToolText(format, counter);
    ++counter;
}

// ==== textures ====

constexpr int32_t ColorMapsMode = 10;
constexpr int32_t BrushTileMode = 6;
constexpr int32_t ResolutionMode = 7;

// A list records a texture upload instead of making it, and would repeat it, with the
// pixels of that moment, each time it is played: every texture a routine may use is made
// current here, before any list records.
void UploadPreview(TWEMImageMap* image)
{
    if (image) image->UploadPreviewTexture();
}

void CreatePlaceholder(KVX_GL_Texture* texture)
{
    if (!texture) return;
    texture->Bind();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

TWEMMaterialMapSource* ChannelMapSource(const TWEMMaterialChannel* channel)
{
    if (!channel) return nullptr;
    TWEMMaterialMap* map = GetMaterialMapByID(channel->GetMapID());
    return map ? map->GetSource() : nullptr;
}

// ==== polygon walk ====

using NodePolygons = KVX_NodePolygons;

// A corner's texture coordinates; (0, 0) for no texture vertex or one outside the list.
void SendTexCoord(const NodePolygons& n, int32_t t)
{
    float u, v;
    n.UVOf(t, u, v);
    glTexCoord2f(u, v);
}

// Keeps one primitive open over a run of polygons of the same kind: a run of quads is one
// GL_QUADS, which OpenGL draws as the separate quads; other polygons are one each.
class PrimitiveRun {
public:
    PrimitiveRun() = default;
    PrimitiveRun(const PrimitiveRun&) = delete;
    PrimitiveRun& operator=(const PrimitiveRun&) = delete;
    ~PrimitiveRun() { End(); }
    void Begin(int32_t corners)
    {
        const GLenum mode = corners == 3 ? GL_TRIANGLES : corners == 4 ? GL_QUADS : GL_POLYGON;
        if (Open && mode == Mode && mode != GL_POLYGON) return;
        End();
        glBegin(mode);
        Mode = mode;
        Open = true;
    }
    // Before any state change that OpenGL refuses inside a primitive.
    void End()
    {
        if (Open) glEnd();
        Open = false;
    }

private:
    GLenum Mode = GL_TRIANGLES;
    bool Open = false;
};

// The selection shown by dimming what is not selected, and the mirrored half at 80 %.
struct SelectionTint {
    bool On = false;
    bool Symmetry = false;
    bool ByVertex = false;
    bool ByPolygon = false;
    const int32_t* Mirror = nullptr; // active polygon mirror map
    int32_t PolygonCount = 0;
    const KVX_MeshRoot* Source = nullptr; // selection values

    void Setup(const KVX_Renderer4State& s, const KVX_MeshRoot* mesh, const KVX_MeshRoot* source)
    {
        const KVX_WorkerManager* m = GetManagers();
        const KVX_Application* app = GetApplication();
        Symmetry = m && m->SymmetryManager && m->SymmetryManager->IsSymmetryActive(mesh);
        const bool any = m && m->SelectionManager && m->SelectionManager->GetSelectedCount() > 0;
        const bool stroke = m && m->ToolManager && m->ToolManager->IsObjectUpdatePending();
        const bool flash = m && m->ViewportManager && m->ViewportManager->IsFlashSelection();
        On = s.ViewportRender && (stroke || flash || any || Symmetry);
        const int mode = app ? app->SelectionMode : 0;
        ByVertex = any && mode == 0;
        ByPolygon = any && mode == 1;
        Mirror = mesh->GetActivePolygonMirrorMap1();
        PolygonCount = mesh->GetPCount();
        Source = source;
    }
    bool Mirrored(int32_t p) const { return Symmetry && Mirror && p >= 0 && p < PolygonCount && Mirror[p] != p; }
    float Weight(int32_t p, int32_t v, bool mirrored) const
    {
        const float h = mirrored ? 0.8f : 1.0f;
        if (ByVertex) return (Source->GetVertexSelection(v) * 0.5f + 0.5f) * h;
        if (ByPolygon) return (Source->GetPolygonSelection(p) * 0.5f + 0.5f) * h;
        return h;
    }
    void SendColour(const float* base, float w) const { glColor3f(base[0] * w, base[1] * w, base[2] * w); }
};

// The skeleton every routine shares: per polygon in the node's order, the routine's own
// step (state changes, which may end the run), the primitive, the polygon normal with flat
// shading, then per corner the routine's colour or texture step, the vertex normal without
// flat shading, and the vertex. A cancelled render stops before the next polygon begins.
template <class PolygonStep, class CornerStep>
void WalkPolygons(const KVX_Renderer4State& s, const NodePolygons& n, bool stopsOnCancel, PolygonStep&& polygonStep,
                  CornerStep&& cornerStep)
{
    PrimitiveRun run;
    KVX_MeshRoot& mesh = *n.Mesh;
    for (int32_t i = n.Start; i < n.End; ++i) {
        if (stopsOnCancel && s.CancelRender.load(std::memory_order_relaxed)) break;
        const int32_t p = n.Visible[i];
        const int32_t corners = mesh.GetPolygonCornerCount(p);
        if (corners <= 0) continue;
        const float normalScale = polygonStep(p, corners, run);
        run.Begin(corners);
        if (s.FlatShading) {
            const float* pn = n.PolygonNormals + 3 * size_t(p);
            glNormal3f(pn[0] * normalScale, pn[1] * normalScale, pn[2] * normalScale);
        }
        for (int32_t c = 0; c < corners; ++c) {
            const int32_t v = mesh.GetPolygonVertex(p, c);
            cornerStep(p, c, v);
            if (!s.FlatShading) {
                const float* vn = n.VertexNormals + 3 * size_t(v);
                glNormal3f(vn[0] * normalScale, vn[1] * normalScale, vn[2] * normalScale);
            }
            glVertex3fv(n.Positions + 3 * size_t(v));
        }
    }
}

const float White[3] = {1.0f, 1.0f, 1.0f};
const float ShinyGrey[3] = {0.7f, 0.7f, 0.8f};

// The base colour of a material: its Color channel's colour; null for none.
const float* MaterialColour(const KVX_MeshRoot& mesh, int32_t materialIndex)
{
    const TWEMMaterial* material = mesh.GetMaterial(materialIndex);
    return material && material->ColorChannel ? material->ColorChannel->Color : nullptr;
}

void ClearTexture()
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// While a list records, the texture was made current before the frame (PrepareGLTextures):
// a change since then waits for the next frame rather than being recorded into the list.
void BindPreview(TWEMImageMap& image, GLint wrap, bool recording)
{
    if (!recording) image.UploadPreviewTexture();
    const GLuint name = image.GetPreviewTextureName();
    if (!name) {
        ClearTexture();
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

KVX_GL_Texture* NoUVMapTexture()
{
    const KVX_Application* app = GetApplication();
    return app ? app->NoUVMapImage : nullptr;
}

// Binds the placeholder of a mesh or material without a map; false when there is none.
bool BindNoUVMap()
{
    KVX_GL_Texture* texture = NoUVMapTexture();
    if (!texture) {
        ClearTexture();
        return false;
    }
    texture->Bind();
    return true;
}

// The current map's layer tree must name a current layer before the maps are composited.
void EnsureCurrentLayer()
{
    KVX_WorkerManager* m = GetManagers();
    if (m && m->MapManager && m->MapManager->GetLayerStack())
        TWEMMaterialMapSource::GetCurrentLayer(m->MapManager->GetLayerStack());
}

// The routines of one base colour per run of polygons, tinted by the selection: newBase(p)
// gives the colour from polygon p on, or null to keep the one in force. The selection
// values come from selectionSource.
template <class NewBase>
void DrawTintedColours(const KVX_Renderer4State& s, const NodePolygons& n, const KVX_MeshRoot* selectionSource,
                       const float* start, bool stopsOnCancel, NewBase&& newBase)
{
    SelectionTint tint;
    tint.Setup(s, n.Mesh, selectionSource);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    const float* base = start;
    glColor3fv(base);
    bool mirrored = false;
    auto polygonStep = [&](int32_t p, int32_t, PrimitiveRun&) {
        if (const float* colour = newBase(p)) {
            base = colour;
            glColor3fv(base);
        }
        mirrored = tint.On && tint.Mirrored(p);
        return 1.0f;
    };
    auto cornerStep = [&](int32_t p, int32_t, int32_t v) {
        if (tint.On) tint.SendColour(base, tint.Weight(p, v, mirrored));
    };
    WalkPolygons(s, n, stopsOnCancel, polygonStep, cornerStep);
    glColor3fv(White);
}

// ==== hot selection ====

float HotSelectionColors[256][3];
bool HotSelectionColorsBuilt = false;

void BuildHotSelectionColors()
{
    if (HotSelectionColorsBuilt) return;
    HotSelectionColorsBuilt = true;
    for (int i = 0; i < 256; ++i) {
        const float x = float(i) / 255.0f;
        const float hue = 240.0f - 240.0f * x;
        const float lightness = 0.4f * (1.0f - x) + 0.5f * x;
        const float saturation = std::clamp(10.0f * x + 0.5f, 0.0f, 1.0f);
        HLSToRGB(hue, lightness, saturation, HotSelectionColors[i][0], HotSelectionColors[i][1],
                 HotSelectionColors[i][2]);
    }
}

// Selection values come from files: out-of-range values clamp, NaN counts as 0.
int HotSelectionIndex(float selection)
{
    const float x = selection * 255.0f;
    if (!(x > 0.0f)) return 0;
    if (x >= 255.0f) return 255;
    return static_cast<int>(x);
}

} // namespace

// ==== node lists ====

KVX_Renderer4::NodeListAnswer KVX_Renderer4::PrepareNodeDisplayList(TWEMOctreeNode<int>* node)
{
    NodeListAnswer answer;
    KVX_Renderer4State& s = *State;
    if (s.RendererKind != KVX_Renderer4State::OpenGLKind || !s.UseDisplayLists) return answer;
    NodeGLList* list = GetNodeList(node, true);
    if (list->List.IsValid()) {
        if (!s.ReuseDisplayLists) return answer;
        list->List.Call();
        answer.DrawCurrentNode = false;
        TraceList("BBB- drawing existing glDisplayList %d", ExistingListTraces);
    } else if (s.CreateDisplayLists) {
        list->List.Begin();
        list->Serial = ++LastListSerial;
        answer.RecordingDisplayList = list->List.List != 0;
        TraceList("BBB- Creating glDisplayList %d", CreatingListTraces);
    } else {
        TraceList("BBB- draw octree node without display list %d", UnlistedNodeTraces);
    }
    return answer;
}

uint64_t KVX_Renderer4::NodeListSerial(TWEMOctreeNode<int>* node)
{
    NodeGLList* list = GetNodeList(node, false);
    return list && list->List.IsValid() ? list->Serial : 0;
}

void KVX_Renderer4::FinishNodeDisplayList(TWEMOctreeNode<int>* node, bool complete)
{
    NodeGLList* list = GetNodeList(node, true);
    if (!complete || State->CancelRender.load()) {
        // The list holds part of the node: ended and dropped, never stamped valid.
        if (list->List.List) glEndList();
        list->List.Delete();
        return;
    }
    list->List.End();
    list->List.Call();
}

// ==== textures ====

void KVX_Renderer4::PrepareGLTextures()
{
    KVX_Renderer4State& s = *State;
    if (s.RendererKind != KVX_Renderer4State::OpenGLKind) return;
    KVX_WorkerManager* m = GetManagers();
    const int32_t mode = s.DisplayMode;
    CreatePlaceholder(NoUVMapTexture());
    if (mode == BrushTileMode && m && m->BrushTileManager)
        UploadPreview(m->BrushTileManager->GetCurrentColorizeTextureBrushImage());
    for (KVX_Object* object : Objects) {
        KVX_Mesh* mesh = object->Mesh.get();
        const bool reference = mesh->ForceColorTextureDisplay;
        if (!reference && mode != ColorMapsMode && mode != ResolutionMode) continue;
        for (int32_t i = 0; i < mesh->GetMaterialCount(); ++i) {
            const TWEMMaterial* material = mesh->GetMaterial(i);
            if (!material) continue;
            if (reference) UploadPreview(ChannelMapSource(material->ColorChannel));
            if (mode == ColorMapsMode && m && m->MapManager)
                UploadPreview(ChannelMapSource(m->MapManager->GetViewportChannel(&s.Viewport, material)));
        }
    }
}

void KVX_Renderer4::DeleteMapTexture()
{
    KVX_WorkerManager* m = GetManagers();
    if (!m || !m->MapManager) return;
    bool deleted = false;
    for (TWEMMaterialMapSource* map : m->MapManager->GetMaps()) deleted = map->DeletePreviewTexture() || deleted;
    if (deleted && m->ObjectManager) m->ObjectManager->InvalidateDisplayLists();
}

// ==== routines ====

void KVX_Renderer4::DrawNodeMaterialColors(TWEMOctreeNode<int>* node)
{
    NodePolygons n;
    if (!n.Load(node)) return;
    int32_t material = -1;
    DrawTintedColours(*State, n, n.Mesh, White, true, [&](int32_t p) -> const float* {
        const int32_t index = n.Mesh->GetPolygonMaterialIndex(p);
        if (index == material) return nullptr;
        material = index;
        return MaterialColour(*n.Mesh, index);
    });
}

void KVX_Renderer4::DrawNodeGroupColors(TWEMOctreeNode<int>* node)
{
    NodePolygons n;
    if (!n.Load(node)) return;
    uint32_t flags = 0;
    bool first = true;
    DrawTintedColours(*State, n, n.Mesh, White, true, [&](int32_t p) -> const float* {
        const uint32_t word = n.Mesh->GetPolygonLayerFlags(p);
        if (!first && word == flags) return nullptr;
        first = false;
        flags = word;
        const KVX_Layer* group = KVX_Mesh::GetDisplayGroupForFlags(word);
        return group ? group->Color : nullptr;
    });
}

void KVX_Renderer4::DrawNodeShinyGrey(TWEMOctreeNode<int>* node)
{
    NodePolygons n;
    if (!n.Load(node)) return;
    const KVX_MeshRoot* base = n.Mesh->GetBaseMesh();
    if (!base) return;
    WEMSystem().ShowToolText("FFF- drawing octree node...");
    DrawTintedColours(*State, n, base, ShinyGrey, false, [](int32_t) -> const float* { return nullptr; });
}

void KVX_Renderer4::DrawNodeColorMaps(TWEMOctreeNode<int>* node)
{
    NodePolygons n;
    if (!n.Load(node)) return;
    KVX_Renderer4State& s = *State;
    EnsureCurrentLayer();
    SelectionTint tint;
    tint.Setup(s, n.Mesh, n.Mesh);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glColor3fv(White);
    const bool uv = n.HasUV();
    if (!uv) BindNoUVMap();
    int32_t material = -2;
    bool textured = false, mirrored = false;
    auto polygonStep = [&](int32_t p, int32_t, PrimitiveRun& run) {
        const int32_t index = n.Mesh->GetPolygonMaterialIndex(p);
        if (uv && index != material) {
            material = index;
            run.End();
            glColor3fv(White);
            if (TWEMMaterialMapSource* map = n.Mesh->GetPolygonViewMapSource(&s.Viewport, p)) {
                BindPreview(*map, GL_CLAMP, s.RecordingDisplayList);
                textured = true;
            } else {
                BindNoUVMap();
                textured = false;
            }
        }
        mirrored = tint.On && tint.Mirrored(p);
        return 1.0f;
    };
    // Without texture vertices every corner reads (0, 0): sent once, it is no attribute of
    // each vertex that Mesa must store and fetch.
    if (!uv) SendTexCoord(n, -1);
    auto cornerStep = [&](int32_t p, int32_t c, int32_t v) {
        if (uv) SendTexCoord(n, textured ? n.Mesh->GetPolygonTVertex(p, c) : -1);
        if (tint.On) tint.SendColour(White, tint.Weight(p, v, mirrored));
    };
    WalkPolygons(s, n, true, polygonStep, cornerStep);
    glColor3fv(White);
    ClearTexture();
}

void KVX_Renderer4::DrawNodeHotSelection(TWEMOctreeNode<int>* node)
{
    NodePolygons n;
    if (!n.Load(node)) return;
    const KVX_Renderer4State& s = *State;
    BuildHotSelectionColors();
    glColor3fv(HotSelectionColors[0]);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    const KVX_Application* app = GetApplication();
    const bool byPolygons = app && app->SelectionMode == 1;
    // Only its mirrored side: the hot colours replace the tint.
    SelectionTint side;
    side.Setup(s, n.Mesh, n.Mesh);
    int last = -10000;
    auto send = [&last](int index) {
        if (index == last) return;
        last = index;
        glColor3fv(HotSelectionColors[index]);
    };
    auto polygonStep = [&](int32_t p, int32_t, PrimitiveRun&) {
        if (byPolygons) send(HotSelectionIndex(n.Mesh->GetPolygonSelection(p)));
        // Lit at 80 % on the mirrored half.
        return side.Mirrored(p) ? 0.8f : 1.0f;
    };
    auto cornerStep = [&](int32_t, int32_t, int32_t v) {
        if (!byPolygons) send(HotSelectionIndex(n.Mesh->GetVertexSelection(v)));
    };
    WalkPolygons(s, n, false, polygonStep, cornerStep);
    glColor3fv(White);
}

void KVX_Renderer4::DrawNodeBrushTile(TWEMOctreeNode<int>* node)
{
    NodePolygons n;
    if (!n.Load(node)) return;
    const KVX_Mesh* base = n.Mesh->GetBaseMesh();
    if (!base) return;
    if (static_cast<const KVX_MeshRoot*>(base) != n.Mesh) {
        DrawNodeShinyGrey(node);
        return;
    }
    KVX_Renderer4State& s = *State;
    KVX_WorkerManager* m = GetManagers();
    KVX_BrushTileManager* tiles = m ? m->BrushTileManager : nullptr;
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glColor3fv(White);
    if (tiles && tiles->GetCurrentTextureBrushRGBImage()) {
        tiles->GetCurrentTextureBrushRGBImage()->GetPixels();
        if (TWEMImageMap* grey = tiles->GetCurrentTextureBrushGreyImage()) grey->GetPixels();
        if (TWEMImageMap* colourised = tiles->GetCurrentColorizeTextureBrushImage())
            BindPreview(*colourised, GL_REPEAT, s.RecordingDisplayList);
    }
    float centre[3] = {};
    auto polygonStep = [&](int32_t p, int32_t corners, PrimitiveRun&) {
        centre[0] = centre[1] = centre[2] = 0.0f;
        for (int32_t c = 0; c < corners; ++c) {
            const float* q = n.Positions + 3 * size_t(n.Mesh->GetPolygonVertex(p, c));
            for (int k = 0; k < 3; ++k) centre[k] += q[k];
        }
        for (float& k : centre) k /= float(corners);
        return 1.0f;
    };
    auto cornerStep = [&](int32_t, int32_t, int32_t v) {
        float tex[3] = {0.0f, 0.0f, 0.0f};
        if (tiles) tiles->GetTileTexCoord(&s.Viewport, tex, n.Positions + 3 * size_t(v), centre);
        glTexCoord3fv(tex);
    };
    WalkPolygons(s, n, true, polygonStep, cornerStep);
    ClearTexture();
}

void KVX_Renderer4::DrawNodeResolutionGL(TWEMOctreeNode<int>* node)
{
    NodePolygons n;
    if (!n.Load(node)) return;
    KVX_Renderer4State& s = *State;
    EnsureCurrentLayer();
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glColor3fv(White);
    const bool uv = n.HasUV();
    bool placeholder = !uv && BindNoUVMap();
    int32_t material = -2;
    bool coloured = false;
    auto polygonStep = [&](int32_t p, int32_t, PrimitiveRun& run) {
        const int32_t index = n.Mesh->GetPolygonMaterialIndex(p);
        if (uv && index != material) {
            material = index;
            run.End();
            glColor3fv(White);
            coloured = n.Mesh->GetPolygonViewMapSource(&s.Viewport, p) != nullptr;
            if (coloured) {
                ClearTexture();
                placeholder = false;
            } else {
                placeholder = BindNoUVMap();
            }
        }
        return 1.0f;
    };
    auto cornerStep = [&](int32_t p, int32_t c, int32_t) {
        if (!coloured) {
            glTexCoord2f(0.0f, 0.0f);
            return;
        }
        float u, v;
        n.UVOf(n.Mesh->GetPolygonTVertex(p, c), u, v);
        glColor3f(std::clamp((1.0f - u) * 0.6f, 0.0f, 1.0f), std::clamp(u * 0.6f, 0.0f, 1.0f),
                  std::clamp(v * 0.6f, 0.0f, 1.0f));
    };
    WalkPolygons(s, n, true, polygonStep, cornerStep);
    glColor3fv(White);
    if (placeholder) ClearTexture();
}

void KVX_Renderer4::DrawNodeReferenceObject(TWEMOctreeNode<int>* node)
{
    NodePolygons n;
    if (!n.Load(node)) return;
    const KVX_Mesh* base = n.Mesh->GetBaseMesh();
    if (!base) return;
    const KVX_Renderer4State& s = *State;
    GLint twoSided = 0;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glColor3fv(White);
    glDisable(GL_TEXTURE_2D);
    int32_t material = -2;
    bool textured = false;
    auto polygonStep = [&](int32_t p, int32_t, PrimitiveRun& run) {
        const int32_t index = n.Mesh->GetPolygonMaterialIndex(p);
        if (index == material) return 1.0f;
        material = index;
        const TWEMMaterial* entry = base->GetMaterial(index);
        if (!entry) return 1.0f; // the previous material's colour and texture stay
        if (const TWEMMaterialChannel* specular = entry->SpecularChannel) {
            const GLfloat colour[4] = {specular->Color[0], specular->Color[1], specular->Color[2], 1.0f};
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, colour);
        }
        run.End();
        if (TWEMMaterialMapSource* map = ChannelMapSource(entry->ColorChannel)) {
            BindPreview(*map, GL_CLAMP, s.RecordingDisplayList);
            textured = true;
        } else {
            glDisable(GL_TEXTURE_2D);
            textured = false;
        }
        return 1.0f;
    };
    auto cornerStep = [&](int32_t p, int32_t c, int32_t) {
        const int32_t t = n.Mesh->GetPolygonTVertex(p, c);
        if (textured && t >= 0) SendTexCoord(n, t);
    };
    WalkPolygons(s, n, true, polygonStep, cornerStep);
    glDisable(GL_TEXTURE_2D);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, twoSided);
}

// ==== hot selection ====

const float (*KVX_Renderer4::GetHotSelectionColors())[3]
{
    BuildHotSelectionColors();
    return HotSelectionColors;
}

// The paint brush base: construction, the tool operations it overrides and the ones it
// adds. The stroke's polygon collection and undo blocks have files of their own.
//
// Map of this file:
//   mode sets        the blend modes the rules name
//   construction     fields, flags, the Smudge hint
//   tool operations  culling, options, the layer refusal, strokes, the cursor, the tip
//   added            blend mode, type range, colour, brush image
#include "brushes/KVX_PaintBrush_BaseV3.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

// One flag serves all paint brushes, so constructing any of them or changing its mode re-arms the
// hint.
unsigned char SmudgeSpacingHintShown = 0;

namespace {

// ==== mode sets ====

constexpr int StrengthHelpTextID = 435;
// Culling methods of the culling manager.
constexpr int32_t CullNone = 0;
constexpr int32_t CullSmart = 2;
// The numeric order of these values matters: GetCullingMethod raises a method with std::max, and
// CullsBackfaces takes whatever lies above CullNone as culling.
constexpr int32_t CullPerVertex = 3;
constexpr int32_t CullPerPolygon = 4;
// Behaviour bits paint brushes carry that no code reads.
constexpr uint32_t PaintBrushCarriedBits = 0x80u | 0x10000u;
constexpr uint32_t PaintBrushClearedBits = 0x20u;

bool PaintModeIsOneOf(int32_t mode, std::initializer_list<int32_t> modes)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Blur, Smudge, Neutralize, EdgeEnhance and Emboss read the texels around the one they
// write, so they need what lies behind the surface culled.
bool ReadsNeighbourTexels(int32_t mode)
{
    return PaintModeIsOneOf(mode, {2, 3, 28, 39, 40});
}

// The down variant of an Up-Down mode; other modes have none.
int32_t DownVariant(int32_t mode)
{
    // The distance to the partner is not constant, hence a table: 11 to 13 lie 6 below theirs, 21
    // and 22 lie 9 below, 24 to 27 lie 8 below. Mode 23 has no entry and comes back unchanged.
    constexpr int32_t pairs[][2] = {{11, 17}, {12, 18}, {13, 19}, {21, 30}, {22, 31},
                                    {24, 32}, {25, 33}, {26, 34}, {27, 35}};
    for (const auto& pair : pairs)
        if (pair[0] == mode) return pair[1];
    return mode;
}

KVX_BrushTileManager* PaintTileManager()
{
    KVX_WorkerManager* managers = GetManagers();
    // Null while there are no managers, so callers test the result before they use it.
    return managers ? managers->BrushTileManager : nullptr;
}

const KVX_CullingManager* PaintCullingManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->CullingManager : nullptr;
}

} // namespace

// ==== construction ====

KVX_PaintBrush_BaseV3::KVX_PaintBrush_BaseV3()
{
    KVX_Application* app = GetApplication();
    if (!app) ThrowError("%s", "App == NULL in KVX_PaintBrush_BaseV3()");
    IconTexture = FindTexture("Paint");
    // The pointers lead to the application's own floats and are not owned here. A colour changed
    // there is what GetPaintColour reads next, with no call to the brush.
    PrimaryColour = app->PrimaryColor;
    SecondaryColour = app->SecondaryColor;
    BehaviourFlags |= SymmetryAware | PaintBrushCarriedBits;
    BehaviourFlags &= ~PaintBrushClearedBits;
    SmudgeSpacingHintShown = 0;
    SetName("%s", "Paint Brush");
}

// ==== tool operations ====

bool KVX_PaintBrush_BaseV3::AllowsCullingNone() const
{
    // The mode in force decides, not TypeIndex alone: Blur (2) answers false, but once a stroke
    // has begun with Alt and Shift the mode is 43 and the answer is true.
    return !ReadsNeighbourTexels(GetBlendMode());
}

bool KVX_PaintBrush_BaseV3::AllowsCullingBackface() const
{
    return !ReadsNeighbourTexels(GetBlendMode());
}

int32_t KVX_PaintBrush_BaseV3::GetCullingMethod() const
{
    int32_t method = KVX_Brush::GetCullingMethod();
    // Paint brushes never use smart culling.
    if (method == CullSmart) method = CullPerVertex;
    // For Blur a base method of 0 is raised to 3, while 4 stays 4 because it is already stricter.
    // For a mode that reads no neighbours, 0 stays 0.
    return ReadsNeighbourTexels(GetBlendMode()) ? std::max(method, CullPerVertex) : method;
}

void KVX_PaintBrush_BaseV3::CreateParameters()
{
    KVX_Brush::CreateParameters();
    // Strength is found by the address of its value, so the base call above has to create the
    // parameters first. A brush without that parameter just keeps its options as they are.
    if (KVX_Parameter* strength = FindParameterByValuePtr(GetStrengthPtr()))
        strength->SetDescription("%s", UIText(StrengthHelpTextID));
}

bool KVX_PaintBrush_BaseV3::OnMouse(KVX_Mesh*, KVX_Viewport*, int32_t, int32_t, float, float)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    const KVX_MapLayer* layer = maps ? TWEMMaterialMapSource::GetCurrentLayer(maps->GetLayerStack()) : nullptr;
    // With no current layer there is nothing to refuse, so the press is accepted.
    if (!layer) return true;
    // A layer both locked and hidden is reported as locked.
    if (layer->IsLocked()) {
        WEMSystem().ShowWarningIfNew("The map layer '%s' is locked", layer->GetName());
        return false;
    }
    if (layer->IsHidden()) {
        WEMSystem().ShowWarningIfNew("The map layer '%s' is hidden", layer->GetName());
        return false;
    }
    return true;
}

void KVX_PaintBrush_BaseV3::BeginStroke()
{
    KVX_Brush::BeginStroke();
    const TWEMSystem& system = WEMSystem();
    // The keys are latched for the stroke: letting go of them halfway does not change the mode
    // GetBlendMode reports. Both must be down; Alt alone is handled there through PressModifiers.
    AltShiftAtStrokeStart = system.IsAltDown() && system.IsShiftDown() ? 1 : 0;
    StrokeStarted = 0;
}

void KVX_PaintBrush_BaseV3::ClearBrushPoints()
{
    KVX_Brush::ClearBrushPoints();
    KVX_WorkerManager* managers = GetManagers();
    KVX_ToolManager* tools = managers ? managers->ToolManager : nullptr;
    if (tools && tools->IsStrokeActive()) tools->SetStrokeActive(0);
}

bool KVX_PaintBrush_BaseV3::HidesSystemCursor() const
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    return views && views->GetCurrentViewportIndex() == views->ToolViewportIndex2;
}

bool KVX_PaintBrush_BaseV3::IsPointInside(KVX_Viewport* viewport, float x, float y, const KVX_Brush_Point& point)
{
    const float aspect = viewport ? viewport->Aspect : 1.0f;
    const float dx = x - point.X;
    // Only y is scaled, which brings both distances to the unit Size is measured in. With an
    // aspect of 0.5, a y distance of 0.2 counts as 0.1.
    const float dy = (y - point.Y) * aspect;
    // The comparison is strict: a position exactly Size away is outside, and a Size of 0 contains
    // nothing.
    return std::sqrt(dx * dx + dy * dy) < GetSize();
}

// ==== added ====

bool KVX_PaintBrush_BaseV3::CullsBackfaces(KVX_Mesh* mesh) const
{
    const int32_t mode = GetBlendMode();
    // This test must stay ahead of the double-sided one: Blur and Smudge cull back faces even on a
    // double-sided mesh, where the other modes do not.
    if (mode == BlendBlur || mode == BlendSmudge) return true;
    if (mesh && mesh->IsRenderDoubleSided()) return false;
    const KVX_CullingManager* culling = PaintCullingManager();
    return culling && culling->GetCullingMethod() > CullNone;
}

bool KVX_PaintBrush_BaseV3::CullsPerVertex() const
{
    const KVX_CullingManager* culling = PaintCullingManager();
    // Without a culling manager the method counts as none, so no polygon is skipped for its
    // corners. Smart culling (2) does not count as per vertex here either.
    const int32_t method = culling ? culling->GetCullingMethod() : CullNone;
    return method == CullPerVertex || method == CullPerPolygon;
}

int32_t KVX_PaintBrush_BaseV3::GetBlendMode() const
{
    // The latched pair wins over Alt alone. With TypeIndex 21, Alt at the press gives 30, but a
    // stroke begun with Alt and Shift gives 43 whatever the TypeIndex.
    if (AltShiftAtStrokeStart) return BlendAltShift;
    return PressModifiers.Alt ? DownVariant(TypeIndex) : TypeIndex;
}

void KVX_PaintBrush_BaseV3::SetTypeIndex(int32_t index)
{
    SmudgeSpacingHintShown = 0;
    TypeIndex = index;
}

void KVX_PaintBrush_BaseV3::GetPaintColour(float out[4]) const
{
    // Without a primary colour the brush paints black; the alpha is still Strength.
    for (int c = 0; c < 3; ++c) out[c] = PrimaryColour ? PrimaryColour[c] : 0.0f;
    out[3] = GetStrength();
}

bool KVX_PaintBrush_BaseV3::UsesTiledBrushImage() const
{
    const KVX_BrushTileManager* tiles = PaintTileManager();
    const int32_t mode = GetBlendMode();
    return tiles && tiles->TileBrushTexture && !ReadsNeighbourTexels(mode) && mode != BlendClone;
}

bool KVX_PaintBrush_BaseV3::UsesBrushImage() const
{
    const KVX_BrushTileManager* tiles = PaintTileManager();
    const int32_t mode = GetBlendMode();
    // Pixel blur (4) and the Alt and Shift mode (43) are shut out here but not in
    // UsesTiledBrushImage, so the two answers can differ for the same mode and must be asked
    // separately.
    return tiles && tiles->HasBrushImage && !ReadsNeighbourTexels(mode) &&
           !PaintModeIsOneOf(mode, {BlendPixelBlur, BlendClone, BlendAltShift});
}

bool KVX_PaintBrush_BaseV3::RasterizeTriangle(KVX_RasterSetup&)
{
    return false;
}

TWEMImageMap* KVX_PaintBrush_BaseV3::GetBrushImage()
{
    KVX_BrushTileManager* tiles = PaintTileManager();
    return tiles ? tiles->GetCurrentColorizeTextureBrushImage() : nullptr;
}

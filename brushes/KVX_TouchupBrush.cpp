// The touch-up brush: its mode table, options, the "Type" list, the paint colour and
// brush image per mode, the dispatch to the kernels and the cursor quad. The stroke's
// application is in KVX_TouchupStroke.cpp, the kernels in touchup_kernels/.
//
// Map of this file:
//   mode table        the 44 modes: names, help texts, kernels, kernel groups
//   construction      fields, range, flags
//   overrides         options, painting, stroke start, colour, dispatch, brush image
//   own slots         the answers of the slots this file fills
//   the Type list     GetBlendModeName
//   sqrt table        BuildSqrtTable
#include "brushes/KVX_TouchupBrush.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_ColorBrush.h"
#include "brushes/touchup_kernels/TouchupWindowMeans.h"
#include "brushes/touchup_kernels/TouchupWindowSums.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <mutex>

namespace {

// ==== mode table ====

constexpr int TouchupTypeTextID = 837, TouchupTypeHelpTextID = 838;
constexpr int TouchupDensityTextID = 839, TouchupDensityHelpTextID = 840;
constexpr int TouchupSpacingTextID = 841, TouchupSpacingHelpTextID = 842;
constexpr int TouchupLabelTextID = 843, TouchupHelpTextID = 844;
// The option panel is rebuilt, then every viewport redrawn.
constexpr int32_t TouchupRebuildOptionsEvent = 12015;
constexpr int32_t TouchupRedrawToolsEvent = 7033;
// Behaviour bits a touch-up brush gains.
constexpr uint32_t TouchupBehaviourBits = 0x40000u | KVX_Tool::UsesCullingSettings;

// Shared by modes 0 and 42, which differ in their texts but paint with the same kernel.
constexpr KVX_TouchupKernel TouchupReplaceKernel = &KVX_TouchupBrush::RasterizeReplace;

// Name, name text, help text, help = name, kernel, built, group.
constexpr KVX_BlendModeEntry BlendModes[BlendModeCount] = {
    {0, "Replace", 1275, 0, false, TouchupReplaceKernel, true, 0},
    {1, "ERROR", 0, 0, false, nullptr, false, 0},
    {2, "Blur", 1276, 558, false, &KVX_TouchupBrush::RasterizeBlur, true, 1},
    {3, "Smudge", 1277, 559, false, &KVX_TouchupBrush::RasterizeSmudge, true, 6},
    {4, "Pixel Blur", 0, 0, true, &KVX_TouchupBrush::RasterizePixelBlur, true, 5},
    {5, "ERROR", 0, 0, false, nullptr, false, 0},
    {6, "ERROR", 0, 0, false, nullptr, false, 0},
    {7, "Colorize", 0, 0, true, &KVX_TouchupBrush::RasterizeColorize, true, 1},
    {8, "Multiply", 1278, 560, false, &KVX_TouchupBrush::RasterizeMultiply, true, 4},
    {9, "Overlay", 0, 0, true, &KVX_TouchupBrush::RasterizeOverlay, true, 5},
    {10, "Screen", 0, 0, true, &KVX_TouchupBrush::RasterizeScreen, true, 6},
    {11, "RGB Up-Down", 0, 0, true, &KVX_TouchupBrush::RasterizeRGBUpDown, true, 6},
    {12, "Saturation Up-Down", 1281, 570, false, &KVX_TouchupBrush::RasterizeSaturationUpDown, true, 6},
    {13, "Hue Up-Down", 1283, 75, false, &KVX_TouchupBrush::RasterizeHueUpDown, true, 3},
    {14, "Saturation To Target", 1285, 87, false, &KVX_TouchupBrush::RasterizeSaturationToTarget, true, 6},
    {15, "Hue To Target", 1287, 89, false, &KVX_TouchupBrush::RasterizeHueToTarget, true, 3},
    {16, "ERROR", 0, 0, false, nullptr, false, 0},
    {17, "RGB Up-Down", 0, 0, true, &KVX_TouchupBrush::RasterizeRGBDown, true, 5},
    {18, "Saturation Down", 1282, 67, false, &KVX_TouchupBrush::RasterizeSaturationDown, true, 6},
    {19, "Hue Down", 1284, 76, false, &KVX_TouchupBrush::RasterizeHueDown, true, 3},
    {20, "ERROR", 0, 0, false, nullptr, false, 0},
    {21, "Lightness Up-Down", 1279, 561, false, &KVX_TouchupBrush::RasterizeLightnessUpDown, true, 4},
    {22, "Lighten-Darken Only", 0, 0, true, &KVX_TouchupBrush::RasterizeLightenDarkenOnly, true, 4},
    {23, "Lightness To Target", 1286, 88, false, &KVX_TouchupBrush::RasterizeLightnessToTarget, true, 4},
    {24, "Dodge-Burn", 0, 0, true, &KVX_TouchupBrush::RasterizeDodgeBurn, true, 2},
    {25, "Contrast Up-Down", 0, 0, true, &KVX_TouchupBrush::RasterizeContrastUpDown, true, 1},
    {26, "Natural Contrast Up-Down", 0, 0, true, &KVX_TouchupBrush::RasterizeNaturalContrastUpDown, true, 4},
    {27, "Highlight-Shade", 0, 0, true, &KVX_TouchupBrush::RasterizeHighlightShade, true, 3},
    {28, "Neutralize", 0, 0, true, &KVX_TouchupBrush::RasterizeNeutralize, true, 5},
    {29, "ERROR", 0, 0, false, nullptr, false, 0},
    {30, "Darken", 1280, 569, false, &KVX_TouchupBrush::RasterizeDarken, true, 1},
    {31, "Darken Only", 0, 0, true, &KVX_TouchupBrush::RasterizeDarkenOnly, true, 2},
    {32, "Burn", 0, 0, true, &KVX_TouchupBrush::RasterizeBurn, true, 1},
    // The Alt variants 33 to 35 and the erasing mode paint but are listed by no brush.
    {33, "ERROR", 0, 0, false, &KVX_TouchupBrush::RasterizeContrastDown, true, 1},
    {34, "ERROR", 0, 0, false, &KVX_TouchupBrush::RasterizeNaturalContrastDown, true, 4},
    {35, "ERROR", 0, 0, false, &KVX_TouchupBrush::RasterizeShade, true, 6},
    {36, "ERROR", 0, 0, false, nullptr, false, 0},
    {37, "Noise", 1288, 90, false, &KVX_TouchupBrush::RasterizeNoise, true, 5},
    {38, "Despeckle", 0, 0, true, &KVX_TouchupBrush::RasterizeDespeckle, true, 2},
    {39, "EdgeEnhance", 0, 0, true, &KVX_TouchupBrush::RasterizeEdgeEnhance, true, 2},
    {40, "Emboss", 0, 0, true, &KVX_TouchupBrush::RasterizeEmboss, true, 2},
    {41, "ERROR", 0, 0, false, nullptr, false, 0},
    {42, "Clone Brush", 411, 412, false, TouchupReplaceKernel, true, 0},
    {43, "ERROR", 0, 0, false, &KVX_TouchupBrush::RasterizeMode43, true, 3},
};

// Checked while compiling: row m must describe mode m, because FindBlendMode uses the mode as the
// index. A row inserted or removed in the middle stops the build instead of shifting every later
// mode to the wrong kernel.
constexpr bool BlendModeTableInOrder()
{
    for (int32_t m = 0; m < BlendModeCount; ++m)
        if (BlendModes[m].Mode != m) return false;
    return true;
}
static_assert(BlendModeTableInOrder(), "the mode table is indexed by mode");

bool TouchupModeIsOneOf(int32_t mode, std::initializer_list<int32_t> modes)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

KVX_BrushTileManager* TouchupTiles()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushTileManager : nullptr;
}

KVX_BrushShapeManager* TouchupShapes()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushShapeManager : nullptr;
}

// ==== sqrt table ====

uint8_t TouchupSqrtTable[256];
// Lets the table be filled once, however many threads ask for it.
std::once_flag TouchupSqrtTableOnce;
// Becomes true only after the fill, and GetSqrtTable hands out no table before that.
bool TouchupSqrtTableBuilt = false;

} // namespace

// Null for a mode outside the table, such as -1. The unused modes inside it still return their
// "ERROR" row, so a result that is not null does not mean that the mode can paint.
const KVX_BlendModeEntry* FindBlendMode(int32_t mode)
{
    return mode >= 0 && mode < BlendModeCount ? &BlendModes[mode] : nullptr;
}

// Accepts null, so the result of FindBlendMode can be passed on directly. A mode paints only with
// a kernel that is also marked as built; mode 1 has neither.
bool BlendModePaints(const KVX_BlendModeEntry* entry)
{
    return entry && entry->Kernel && entry->KernelBuilt;
}

// ==== construction ====

KVX_TouchupBrush::KVX_TouchupBrush()
{
    SetName("%s", UIText(TouchupLabelTextID));
    SetDescription("%s", UIText(TouchupHelpTextID));
    // The Type list covers modes 2 to 37 inclusive, and its items are counted from the first type:
    // item 0 is mode 2, item 35 is mode 37.
    SetFirstType(2);
    SetLastType(37);
    BehaviourFlags |= TouchupBehaviourBits;
    BehaviourFlags |= RefusesMirrorPainting;
    // An empty mask with one byte per pixel. BeginStroke sets the same state again for each
    // stroke.
    AlphaMaskBrushImage.SetSize(0, 0, 1);
    SetTypeIndex(0);
    IconTexture = FindTexture("Retouch");
    PrepareSaturationRamp(LowSaturationCutoff);
}

// Kept in this file, where the headers of the window sums and window means are included: a
// unique_ptr to either needs the complete type to delete it.
KVX_TouchupBrush::~KVX_TouchupBrush() = default;

void KVX_TouchupBrush::PrepareBrushWindows(const uint8_t* pixels, int32_t width, int32_t height)
{
    // Null pixels mean that there is no image to sum. The object is emptied but kept, so the next
    // image can use it again; it is first created when an image arrives.
    if (!pixels) {
        if (BrushWindows) BrushWindows->Clear();
        return;
    }
    if (!BrushWindows) BrushWindows = std::make_unique<KVX_TouchupWindowSums>();
    BrushWindows->Build(pixels, width, height);
}

const KVX_TouchupWindowSums* KVX_TouchupBrush::BrushWindowsFor(const KVX_RasterSetup& setup) const
{
    const KVX_TouchupWindowSums* sums = BrushWindows.get();
    // The sums are handed out only if they were built for the image and size that the setup now
    // reads. In any other case the result is null, and the kernel has to manage without them
    // rather than read sums of another picture.
    return sums && sums->Covers(setup.SourceImage, setup.SourceWidth, setup.SourceHeight) ? sums : nullptr;
}

// Works like PrepareBrushWindows, but the tables also depend on r. WindowMeansFor must be asked
// with the same r, or it answers null even for the same image.
void KVX_TouchupBrush::PrepareWindowMeans(const uint8_t* pixels, int32_t width, int32_t height, int32_t r)
{
    if (!pixels) {
        if (WindowMeans) WindowMeans->Clear();
        return;
    }
    if (!WindowMeans) WindowMeans = std::make_unique<KVX_TouchupWindowMeans>();
    WindowMeans->Prepare(pixels, width, height, r);
}

const KVX_TouchupWindowMeans* KVX_TouchupBrush::WindowMeansFor(const KVX_RasterSetup& setup, int32_t r) const
{
    const KVX_TouchupWindowMeans* means = WindowMeans.get();
    return means && means->Covers(setup.SourceImage, setup.SourceWidth, setup.SourceHeight, r) ? means : nullptr;
}

// Fills SaturationRamp for the given cutoff. The constructor calls it once with the default, so
// the ramp is ready before the first stroke; another cutoff needs another call.
void KVX_TouchupBrush::PrepareSaturationRamp(float cutoff)
{
    FillThresholdRamp(SaturationRamp, cutoff);
}

// ==== overrides ====

void KVX_TouchupBrush::CreateParameters()
{
    // The base class goes first, because its spacing and density options are then removed by the
    // address of their values and added again at the end of the list with this brush's own texts
    // and range.
    KVX_PaintBrush_BaseV3::CreateParameters();
    RemoveParameter(GetSpacingPtr());
    RemoveParameter(GetDensityPtr());
    // Looked up by name so that a Type list that is already among the options is not added a
    // second time.
    if (!FindParameterByName(UIText(TouchupTypeTextID)))
        AddChoiceParameter(UIText(TouchupTypeTextID), UIText(TouchupTypeHelpTextID),
                           &KVX_TouchupBrush::GetBlendModeName, true);
    AddPercentParameter(UIText(TouchupSpacingTextID), UIText(TouchupSpacingHelpTextID), GetSpacingPtr(), 0.01f, 1.0f);
    AddPercentParameter(UIText(TouchupDensityTextID), UIText(TouchupDensityHelpTextID), GetDensityPtr(), 0.01f, 1.0f);
}

bool KVX_TouchupBrush::IsPaintingEnabled() const
{
    const int32_t mode = GetBlendMode();
    // These two modes answer false whatever the base class would say; the rest leave the decision
    // to it.
    if (mode == BlendBlur || mode == BlendSmudge) return false;
    return KVX_PaintBrush_BaseV3::IsPaintingEnabled();
}

void KVX_TouchupBrush::BeginStroke()
{
    KVX_PaintBrush_BaseV3::BeginStroke();
    // Drops the mask of the previous stroke, so that none of it carries over into the new one.
    AlphaMaskBrushImage.SetSize(0, 0, 1);
}

void KVX_TouchupBrush::Activate()
{
    KVX_PaintBrush_BaseV3::Activate();
    // Cleared with each activation, so the hint may be shown again the next time the brush is
    // chosen.
    SmudgeSpacingHintShown = 0;
}

void KVX_TouchupBrush::GetPaintColour(float out[4]) const
{
    const int32_t mode = GetBlendMode();
    // One mode paints with the secondary colour. A missing colour is read as black by the loop
    // below.
    const float* rgb = mode == BlendAltShift ? SecondaryColour : PrimaryColour;
    for (int c = 0; c < 3; ++c) out[c] = rgb ? rgb[c] : 0.0f;
    const float strength = GetStrength();
    if (mode == BlendBlur) {
        // Full alpha above a strength of 0.1 and a straight ramp below it: a strength of 0.05
        // gives 0.5.
        out[3] = strength > 0.1f ? 1.0f : strength / 0.1f;
    } else if (TouchupModeIsOneOf(mode, {25, 26, 27, 33, 34, 35, 37})) {
        // These modes always pass full alpha, so their strength does not reach the kernel through
        // the paint colour.
        out[3] = 1.0f;
    } else if (TouchupModeIsOneOf(mode, {21, 22, 28, 30, 31})) {
        // White replaces the colour copied above, so in these modes the result does not depend on
        // the chosen colour; only the strength counts.
        out[0] = out[1] = out[2] = 1.0f;
        out[3] = strength;
    } else if (mode == 40) {
        out[0] = out[1] = out[2] = 1.0f;
        // The strength is amplified ten times and limited to 1: 0.05 gives 0.5, and everything
        // from 0.1 up gives 1.
        out[3] = std::clamp(strength * 10.0f, 0.0f, 1.0f);
    } else {
        out[3] = strength;
    }
}

bool KVX_TouchupBrush::RasterizeTriangle(KVX_RasterSetup& setup)
{
    const KVX_BlendModeEntry* entry = FindBlendMode(GetBlendMode());
    // A mode outside the table or without a kernel draws nothing and returns false, so the member
    // pointer below is never called while null.
    if (!BlendModePaints(entry)) return false;
    return (this->*(entry->Kernel))(setup);
}

TWEMImageMap* KVX_TouchupBrush::GetBrushImage()
{
    // Tested before the mode: a brush image that is not tiled is used through the touch-up image
    // in every mode.
    if (UsesTouchupImage()) return &TouchupImage;
    const int32_t mode = GetBlendMode();
    const bool fromTexture = mode == 0 || (mode >= 7 && mode <= 15) || (mode >= 17 && mode <= 19) ||
                             (mode >= 21 && mode <= 27) || (mode >= 30 && mode <= 35) || mode == BlendAltShift;
    if (fromTexture) {
        // Modes that take their colour from the tile manager's current texture. Without the
        // manager the result is null, so the caller has to allow for no image.
        KVX_BrushTileManager* tiles = TouchupTiles();
        return tiles ? tiles->GetCurrentColorizeTextureBrushImage() : nullptr;
    }
    // The modes that paint with the view's fresh render read the touch-up renderer's picture
    // (once its render has finished); Noise and Despeckle read no brush image.
    if (TouchupModeIsOneOf(mode, {28, 39, 40})) return GetRenderedPixels();
    if (TouchupModeIsOneOf(mode, {37, 38})) return nullptr;
    // What is left, such as modes 2 and 3, reads the touch-up image.
    return &TouchupImage;
}

// ==== own slots ====

bool KVX_TouchupBrush::NeedsViewportRender() const
{
    // Modes 28, 39 and 40 read the rendered picture in GetBrushImage, so a mode added to that test
    // belongs in this list too. Modes 2 and 3 need the render as well, although GetBrushImage
    // gives them the touch-up image.
    return TouchupModeIsOneOf(GetBlendMode(), {2, 3, 28, 39, 40});
}

void KVX_TouchupBrush::GetRenderSize(KVX_Viewport* viewport, int32_t* width, int32_t* height) const
{
    // Either pointer may be null if the caller wants just the other size. Without a viewport the
    // size is 0 by 0.
    if (width) *width = viewport ? viewport->Width : 0;
    if (height) *height = viewport ? viewport->Height : 0;
}

bool KVX_TouchupBrush::HasBrushTexture() const
{
    const KVX_BrushTileManager* tiles = TouchupTiles();
    return tiles && tiles->HasBrushImage;
}

bool KVX_TouchupBrush::UsesTouchupImage() const
{
    const KVX_BrushTileManager* tiles = TouchupTiles();
    // True for a brush image that is present but not tiled. TilesBrushTexture needs tiling on, so
    // the two are never true together.
    return HasBrushTexture() && tiles && !tiles->TileBrushTexture;
}

bool KVX_TouchupBrush::NeedsTexturePass() const
{
    // The limit just under 1 accepts a full density that rounding has left slightly short. A lower
    // density rules the texture pass out, and so does smudging.
    if (GetDensity() < 0.9999f || GetBlendMode() == BlendSmudge) return false;
    return UsesTouchupImage();
}

bool KVX_TouchupBrush::TilesBrushTexture() const
{
    const int32_t mode = GetBlendMode();
    // Not the same set as the texture modes of GetBrushImage: 9, 10, 22 and 31 are absent here,
    // while 37 is listed although it reads no brush image there. A new mode has to be considered
    // for each list separately.
    const bool tiling = TouchupModeIsOneOf(
        mode, {0, 7, 8, 11, 12, 13, 14, 15, 17, 18, 19, 21, 23, 24, 25, 26, 27, 30, 32, 33, 34, 35, 37});
    const KVX_BrushTileManager* tiles = TouchupTiles();
    return tiling && tiles && tiles->HasBrushImage && tiles->TileBrushTexture;
}

void KVX_TouchupBrush::DrawCursor(KVX_Viewport* viewport, float x, float y)
{
    DrawBrushShape(viewport, x, y, nullptr);
}

void KVX_TouchupBrush::DrawShapeTexture(KVX_Viewport* viewport, float x, float y)
{
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    KVX_BrushShapeManager* shapes = TouchupShapes();
    if (!list || !viewport || !shapes) return;
    TWEMImageMap& shape = shapes->ShapeImage;
    // The quad is drawn from a mask of one byte per pixel; an empty shape or another format draws
    // nothing. This is tested before the first matrix is pushed, so leaving here needs no pop.
    if (shape.GetWidth() <= 0 || shape.GetHeight() <= 0 || shape.GetBytesPerPixel() != 1) return;
    const float w = float(viewport->Width), h = float(viewport->Height);
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->PushMatrix();
    list->LoadIdentity();
    // One unit of this projection is one pixel of the viewport, so the shape appears at its own
    // size whatever the zoom of the scene.
    list->Ortho(0.0f, w, 0.0f, h, -1.0f, 1.0f);
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->PushMatrix();
    list->LoadIdentity();
    // From the -1 to 1 range of the pointer to pixels: x = 0 in a viewport 800 wide becomes 400.
    // Half the shape's size on either side then centres the quad on the pointer.
    const float px = (x + 1.0f) * 0.5f * w, py = (y + 1.0f) * 0.5f * h;
    const float hw = float(shape.GetWidth()) * 0.5f, hh = float(shape.GetHeight()) * 0.5f;
    list->Blend(true);
    // The strength is the alpha, so a weak brush shows a fainter cursor.
    list->Colour(1.0f, 1.0f, 1.0f, GetStrength());
    list->TexturedQuad(&shape, px - hw, py - hh, px + hw, py + hh);
    list->Blend(false);
    // ModelView is still the current matrix here, so it is popped first and Projection after it.
    // The last call makes ModelView current again for whatever is drawn next.
    list->PopMatrix();
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->PopMatrix();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
}

// ==== the Type list ====

std::string KVX_TouchupBrush::GetBlendModeText(int32_t mode, bool help)
{
    const KVX_BlendModeEntry* entry = FindBlendMode(mode);
    // A mode outside the table is named "ERROR", like the unused rows inside it, and has an empty
    // help text.
    if (!entry) return help ? std::string() : std::string("ERROR");
    // A text number of 0 means that the name has no translation, and the one written in the table
    // is shown.
    const std::string name = entry->NameTextID ? UIText(entry->NameTextID) : entry->Name;
    if (!help) return name;
    // The help's own text comes first, then the name if the row allows it: mode 4 gives "Pixel
    // Blur" for both, while mode 1 has no help at all.
    if (entry->HelpTextID) return UIText(entry->HelpTextID);
    return entry->HelpIsName ? name : std::string();
}

bool KVX_TouchupBrush::GetBlendModeName(WEMEvent* event)
{
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->TargetObjectID);
    auto* brush = parameter ? dynamic_cast<KVX_TouchupBrush*>(parameter->Owner) : nullptr;
    if (!brush) return false;
    const int32_t first = brush->GetFirstType(), last = brush->GetLastType();
    const int32_t n = event->IntParameter;
    // The event carries an item number, not a mode. The sum is made in 64 bits, so a very large
    // item number cannot overflow and pass the range tests below.
    const int64_t mode = int64_t(first) + n;
    switch (event->ID) {
    case KVX_Parameter::RequestItemName:
    case KVX_Parameter::RequestItemHelp: {
        const bool help = event->ID == KVX_Parameter::RequestItemHelp;
        // Anything outside the table becomes -1, which GetBlendModeText answers with "ERROR". This
        // also keeps the conversion back to 32 bits within range.
        const int32_t m = mode >= 0 && mode < BlendModeCount ? int32_t(mode) : -1;
        event->AddStringParameter(GetBlendModeText(m, help), 0);
        return true;
    }
    // The reverse of the sum above: with a first type of 2, mode 8 is item 6.
    case KVX_Parameter::RequestSelected: event->IntParameter = brush->GetTypeIndex() - first; return true;
    case KVX_Parameter::RequestChoose:
        // An item outside the brush's list would select a mode no brush offers.
        if (n < 0 || mode > last) return false;
        brush->SetTypeIndex(int32_t(mode));
        // Runs after the new type is set, so a shape made again from here on is made for the new
        // mode.
        if (KVX_BrushShapeManager* shapes = TouchupShapes()) shapes->Invalidate();
        PostEventID(TouchupRebuildOptionsEvent);
        PostEventID(TouchupRedrawToolsEvent);
        return true;
    // Both ends belong to the list: 2 to 37 makes 36 items.
    case KVX_Parameter::RequestCount: event->IntParameters[0] = last - first + 1; return true;
    default: return false;
    }
}

// ==== sqrt table ====

void BuildSqrtTable()
{
    // May be called any number of times and from several threads. The first call fills the table,
    // and others arriving meanwhile wait until it is complete.
    std::call_once(TouchupSqrtTableOnce, [] {
        // Maps 0..255 to the square root on the same scale, cutting off the fraction: 64 gives
        // 127.7 and is stored as 127. The ends stay at 0 and 255.
        for (int i = 0; i < 256; ++i)
            TouchupSqrtTable[i] = static_cast<uint8_t>(static_cast<int>(255.0f * std::sqrt(float(i) / 255.0f)));
        TouchupSqrtTableBuilt = true;
    });
}

const uint8_t* GetSqrtTable()
{
    // Null until BuildSqrtTable has run, so a caller has to build the table first or test the
    // pointer.
    return TouchupSqrtTableBuilt ? TouchupSqrtTable : nullptr;
}

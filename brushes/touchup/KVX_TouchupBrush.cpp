// The touch-up brush: its mode table, options, the "Type" list, the paint colour and
// brush image per mode, the dispatch to the kernels and the cursor quad. The stroke's
// application is in KVX_TouchupStroke.cpp, the kernels in kernels/.
//
// Map of this file:
//   mode table        the 44 modes: names, help texts, kernels, kernel groups
//   construction      fields, range, flags
//   overrides         options, painting, stroke start, colour, dispatch, brush image
//   own slots         the answers of the slots this file fills
//   the Type list     GetBlendModeName
//   sqrt table        BuildSqrtTable
#include "brushes/touchup/KVX_TouchupBrush.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_ColorBrush.h"
#include "brushes/touchup/kernels/TouchupWindowMeans.h"
#include "brushes/touchup/kernels/TouchupWindowSums.h"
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

// Rows 0 and 42 both take this pointer, so a change to the Replace kernel also changes how Clone
// Brush paints.
constexpr KVX_TouchupKernel TouchupReplaceKernel = &KVX_TouchupBrush::RasterizeReplace;

// One row per mode number, in order; a field a row leaves out is 0, false or null, and a
// number no brush lists is named "ERROR". To add a mode: write its kernel (a Rasterize
// member, in its kernel group's file under kernels/), add its row at the end with
// the next number and raise BlendModeCount (KVX_TouchupBrush.h) by one.
using K = KVX_TouchupBrush;
// clang-format off
constexpr KVX_BlendModeEntry BlendModes[BlendModeCount] = {
    {.Mode = 0, .Name = "Replace", .NameTextID = 1275, .Kernel = TouchupReplaceKernel, .KernelBuilt = true},
    {.Mode = 1, .Name = "ERROR"},
    {.Mode = 2, .Name = "Blur", .NameTextID = 1276, .HelpTextID = 558, .Kernel = &K::RasterizeBlur, .KernelBuilt = true, .KernelGroup = 1},
    {.Mode = 3, .Name = "Smudge", .NameTextID = 1277, .HelpTextID = 559, .Kernel = &K::RasterizeSmudge, .KernelBuilt = true, .KernelGroup = 6},
    {.Mode = 4, .Name = "Pixel Blur", .HelpIsName = true, .Kernel = &K::RasterizePixelBlur, .KernelBuilt = true, .KernelGroup = 5},
    {.Mode = 5, .Name = "ERROR"},
    {.Mode = 6, .Name = "ERROR"},
    {.Mode = 7, .Name = "Colorize", .HelpIsName = true, .Kernel = &K::RasterizeColorize, .KernelBuilt = true, .KernelGroup = 1},
    {.Mode = 8, .Name = "Multiply", .NameTextID = 1278, .HelpTextID = 560, .Kernel = &K::RasterizeMultiply, .KernelBuilt = true, .KernelGroup = 4},
    {.Mode = 9, .Name = "Overlay", .HelpIsName = true, .Kernel = &K::RasterizeOverlay, .KernelBuilt = true, .KernelGroup = 5},
    {.Mode = 10, .Name = "Screen", .HelpIsName = true, .Kernel = &K::RasterizeScreen, .KernelBuilt = true, .KernelGroup = 6},
    {.Mode = 11, .Name = "RGB Up-Down", .HelpIsName = true, .Kernel = &K::RasterizeRGBUpDown, .KernelBuilt = true, .KernelGroup = 6},
    {.Mode = 12, .Name = "Saturation Up-Down", .NameTextID = 1281, .HelpTextID = 570, .Kernel = &K::RasterizeSaturationUpDown, .KernelBuilt = true, .KernelGroup = 6},
    {.Mode = 13, .Name = "Hue Up-Down", .NameTextID = 1283, .HelpTextID = 75, .Kernel = &K::RasterizeHueUpDown, .KernelBuilt = true, .KernelGroup = 3},
    {.Mode = 14, .Name = "Saturation To Target", .NameTextID = 1285, .HelpTextID = 87, .Kernel = &K::RasterizeSaturationToTarget, .KernelBuilt = true, .KernelGroup = 6},
    {.Mode = 15, .Name = "Hue To Target", .NameTextID = 1287, .HelpTextID = 89, .Kernel = &K::RasterizeHueToTarget, .KernelBuilt = true, .KernelGroup = 3},
    {.Mode = 16, .Name = "ERROR"},
    {.Mode = 17, .Name = "RGB Up-Down", .HelpIsName = true, .Kernel = &K::RasterizeRGBDown, .KernelBuilt = true, .KernelGroup = 5},
    {.Mode = 18, .Name = "Saturation Down", .NameTextID = 1282, .HelpTextID = 67, .Kernel = &K::RasterizeSaturationDown, .KernelBuilt = true, .KernelGroup = 6},
    {.Mode = 19, .Name = "Hue Down", .NameTextID = 1284, .HelpTextID = 76, .Kernel = &K::RasterizeHueDown, .KernelBuilt = true, .KernelGroup = 3},
    {.Mode = 20, .Name = "ERROR"},
    {.Mode = 21, .Name = "Lightness Up-Down", .NameTextID = 1279, .HelpTextID = 561, .Kernel = &K::RasterizeLightnessUpDown, .KernelBuilt = true, .KernelGroup = 4},
    {.Mode = 22, .Name = "Lighten-Darken Only", .HelpIsName = true, .Kernel = &K::RasterizeLightenDarkenOnly, .KernelBuilt = true, .KernelGroup = 4},
    {.Mode = 23, .Name = "Lightness To Target", .NameTextID = 1286, .HelpTextID = 88, .Kernel = &K::RasterizeLightnessToTarget, .KernelBuilt = true, .KernelGroup = 4},
    {.Mode = 24, .Name = "Dodge-Burn", .HelpIsName = true, .Kernel = &K::RasterizeDodgeBurn, .KernelBuilt = true, .KernelGroup = 2},
    {.Mode = 25, .Name = "Contrast Up-Down", .HelpIsName = true, .Kernel = &K::RasterizeContrastUpDown, .KernelBuilt = true, .KernelGroup = 1},
    {.Mode = 26, .Name = "Natural Contrast Up-Down", .HelpIsName = true, .Kernel = &K::RasterizeNaturalContrastUpDown, .KernelBuilt = true, .KernelGroup = 4},
    {.Mode = 27, .Name = "Highlight-Shade", .HelpIsName = true, .Kernel = &K::RasterizeHighlightShade, .KernelBuilt = true, .KernelGroup = 3},
    {.Mode = 28, .Name = "Neutralize", .HelpIsName = true, .Kernel = &K::RasterizeNeutralize, .KernelBuilt = true, .KernelGroup = 5},
    {.Mode = 29, .Name = "ERROR"},
    {.Mode = 30, .Name = "Darken", .NameTextID = 1280, .HelpTextID = 569, .Kernel = &K::RasterizeDarken, .KernelBuilt = true, .KernelGroup = 1},
    {.Mode = 31, .Name = "Darken Only", .HelpIsName = true, .Kernel = &K::RasterizeDarkenOnly, .KernelBuilt = true, .KernelGroup = 2},
    {.Mode = 32, .Name = "Burn", .HelpIsName = true, .Kernel = &K::RasterizeBurn, .KernelBuilt = true, .KernelGroup = 1},
    // The Alt variants 33 to 35 and the erasing mode (43) paint but are listed by no brush.
    {.Mode = 33, .Name = "ERROR", .Kernel = &K::RasterizeContrastDown, .KernelBuilt = true, .KernelGroup = 1},
    {.Mode = 34, .Name = "ERROR", .Kernel = &K::RasterizeNaturalContrastDown, .KernelBuilt = true, .KernelGroup = 4},
    {.Mode = 35, .Name = "ERROR", .Kernel = &K::RasterizeShade, .KernelBuilt = true, .KernelGroup = 6},
    {.Mode = 36, .Name = "ERROR"},
    {.Mode = 37, .Name = "Noise", .NameTextID = 1288, .HelpTextID = 90, .Kernel = &K::RasterizeNoise, .KernelBuilt = true, .KernelGroup = 5},
    {.Mode = 38, .Name = "Despeckle", .HelpIsName = true, .Kernel = &K::RasterizeDespeckle, .KernelBuilt = true, .KernelGroup = 2},
    {.Mode = 39, .Name = "EdgeEnhance", .HelpIsName = true, .Kernel = &K::RasterizeEdgeEnhance, .KernelBuilt = true, .KernelGroup = 2},
    {.Mode = 40, .Name = "Emboss", .HelpIsName = true, .Kernel = &K::RasterizeEmboss, .KernelBuilt = true, .KernelGroup = 2},
    {.Mode = 41, .Name = "ERROR"},
    {.Mode = 42, .Name = "Clone Brush", .NameTextID = 411, .HelpTextID = 412, .Kernel = TouchupReplaceKernel, .KernelBuilt = true},
    {.Mode = 43, .Name = "ERROR", .Kernel = &K::RasterizeErase, .KernelBuilt = true, .KernelGroup = 3},
};
// clang-format on

constexpr bool BlendModeTableInOrder()
{
    // Runs at compile time through the static_assert below. If BlendModeCount is raised without a
    // new row, the last row is filled with defaults and its Mode of 0 no longer matches its index,
    // so the build stops.
    for (int32_t m = 0; m < BlendModeCount; ++m)
        if (BlendModes[m].Mode != m) return false;
    return true;
}
// FindBlendMode takes a row by its position and doesn't compare Mode, so a row out of place would
// give a mode another mode's name and kernel.
static_assert(BlendModeTableInOrder(), "the mode table is indexed by mode");

bool TouchupModeIsOneOf(int32_t mode, std::initializer_list<int32_t> modes)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Null while there is no manager object or it holds no tile manager; each caller here tests for
// that and falls back to false or a null image.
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
// Guards the one fill of the table; BuildSqrtTable may be called any number of times.
std::once_flag TouchupSqrtTableOnce;
bool TouchupSqrtTableBuilt = false;

} // namespace

// Gives a pointer into the constant table, so nobody frees it. A number outside 0 to
// BlendModeCount - 1 gives null; GetBlendModeName relies on this when it passes -1 for an unknown
// item.
const KVX_BlendModeEntry* FindBlendMode(int32_t mode)
{
    return mode >= 0 && mode < BlendModeCount ? &BlendModes[mode] : nullptr;
}

// Accepts null, so the result of FindBlendMode can be passed straight in. The name plays no part:
// mode 33 is called "ERROR" yet paints, while mode 1 has no kernel and does not.
bool BlendModePaints(const KVX_BlendModeEntry* entry)
{
    return entry && entry->Kernel && entry->KernelBuilt;
}

// ==== construction ====

KVX_TouchupBrush::KVX_TouchupBrush()
{
    // The text goes in as an argument, not as the format, so a percent sign in a translated label
    // is not read as a conversion.
    SetName("%s", UIText(TouchupLabelTextID));
    SetDescription("%s", UIText(TouchupHelpTextID));
    // First and last type bound the "Type" list. With 2 and 37, item 0 is mode 2 and there are 37
    // - 2 + 1 = 36 items. Unlisted numbers in between, such as 5, keep their place so that item
    // number plus first type is still the mode.
    SetFirstType(2);
    SetLastType(37);
    // The bits are added with OR, so flags the base constructors have set stay in place.
    BehaviourFlags |= TouchupBehaviourBits;
    BehaviourFlags |= RefusesMirrorPainting;
    AlphaMaskBrushImage.SetSize(0, 0, 1);
    SetTypeIndex(0);
    IconTexture = FindTexture("Retouch");
    // Fills the ramp at once, so it holds values for the default cutoff before anyone calls
    // PrepareSaturationRamp with another one.
    PrepareSaturationRamp(LowSaturationCutoff);
}

// Defaulted here, where the kernel headers are included: the unique_ptr members need the complete
// window types to delete them.
KVX_TouchupBrush::~KVX_TouchupBrush() = default;

// Call this before a kernel asks BrushWindowsFor for the sums of this image. Null pixels drop the
// sums but keep the object for reuse.
void KVX_TouchupBrush::PrepareBrushWindows(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!pixels) {
        if (BrushWindows) BrushWindows->Clear();
        return;
    }
    // Created on first use, so a brush that never prepares an image never allocates the sums.
    if (!BrushWindows) BrushWindows = std::make_unique<KVX_TouchupWindowSums>();
    BrushWindows->Build(pixels, width, height);
}

// Hands out the prepared sums only when they cover the setup's source image at its exact size,
// otherwise null, so sums of one image are not applied to another. The brush keeps ownership; a
// kernel must test for null.
const KVX_TouchupWindowSums* KVX_TouchupBrush::BrushWindowsFor(const KVX_RasterSetup& setup) const
{
    const KVX_TouchupWindowSums* sums = BrushWindows.get();
    return sums && sums->Covers(setup.SourceImage, setup.SourceWidth, setup.SourceHeight) ? sums : nullptr;
}

// Works like PrepareBrushWindows, but the means belong to one value of r as well as to one image.
void KVX_TouchupBrush::PrepareWindowMeans(const uint8_t* pixels, int32_t width, int32_t height, int32_t r)
{
    if (!pixels) {
        if (WindowMeans) WindowMeans->Clear();
        return;
    }
    if (!WindowMeans) WindowMeans = std::make_unique<KVX_TouchupWindowMeans>();
    WindowMeans->Prepare(pixels, width, height, r);
}

// The r asked for has to match the one given to PrepareWindowMeans; any other value, like another
// image, gives null.
const KVX_TouchupWindowMeans* KVX_TouchupBrush::WindowMeansFor(const KVX_RasterSetup& setup, int32_t r) const
{
    const KVX_TouchupWindowMeans* means = WindowMeans.get();
    return means && means->Covers(setup.SourceImage, setup.SourceWidth, setup.SourceHeight, r) ? means : nullptr;
}

void KVX_TouchupBrush::PrepareSaturationRamp(float cutoff)
{
    FillThresholdRamp(SaturationRamp, cutoff);
}

// ==== overrides ====

void KVX_TouchupBrush::CreateParameters()
{
    // The base has to run first, since the next two calls remove the spacing and density
    // parameters it may have added. They are added again below with this brush's own texts and a
    // range of 0.01 to 1, bound to the same values; without the removal each could appear twice.
    KVX_PaintBrush_BaseV3::CreateParameters();
    RemoveParameter(GetSpacingPtr());
    RemoveParameter(GetDensityPtr());
    // The name lookup keeps a second call from adding another "Type" list; the spacing and density
    // parameters get the same protection from being removed first.
    if (!FindParameterByName(UIText(TouchupTypeTextID)))
        AddChoiceParameter(UIText(TouchupTypeTextID), UIText(TouchupTypeHelpTextID),
                           &KVX_TouchupBrush::GetBlendModeName, true);
    AddPercentParameter(UIText(TouchupSpacingTextID), UIText(TouchupSpacingHelpTextID), GetSpacingPtr(), 0.01f, 1.0f);
    AddPercentParameter(UIText(TouchupDensityTextID), UIText(TouchupDensityHelpTextID), GetDensityPtr(), 0.01f, 1.0f);
}

// Blur and Smudge answer false whatever the base would say; the other modes leave the decision to
// the base.
bool KVX_TouchupBrush::IsPaintingEnabled() const
{
    const int32_t mode = GetBlendMode();
    if (mode == BlendBlur || mode == BlendSmudge) return false;
    return KVX_PaintBrush_BaseV3::IsPaintingEnabled();
}

void KVX_TouchupBrush::BeginStroke()
{
    KVX_PaintBrush_BaseV3::BeginStroke();
    // Emptied at each stroke start, so no mask from the previous stroke is carried into this one.
    AlphaMaskBrushImage.SetSize(0, 0, 1);
}

void KVX_TouchupBrush::Activate()
{
    KVX_PaintBrush_BaseV3::Activate();
    SmudgeSpacingHintShown = 0;
}

// Picks the colour first, then lets the mode decide the fourth value, and for some modes replace
// the colour with white. A mode in none of the lists keeps the chosen colour and passes the
// strength through unchanged.
void KVX_TouchupBrush::GetPaintColour(float out[4]) const
{
    const int32_t mode = GetBlendMode();
    const float* rgb = mode == BlendAltShift ? SecondaryColour : PrimaryColour;
    // A missing colour pointer gives black instead of being read.
    for (int c = 0; c < 3; ++c) out[c] = rgb ? rgb[c] : 0.0f;
    const float strength = GetStrength();
    if (mode == BlendBlur) {
        // Strength is stretched over its lowest tenth: 0.05 gives 0.5, and anything above 0.1
        // gives 1. Above that point this value no longer tells strengths apart.
        out[3] = strength > 0.1f ? 1.0f : strength / 0.1f;
    } else if (TouchupModeIsOneOf(mode, {25, 26, 27, 33, 34, 35, 37})) {
        // These modes get 1 at any strength, so a kernel among them that depends on strength
        // cannot take it from this colour.
        out[3] = 1.0f;
    } else if (TouchupModeIsOneOf(mode, {21, 22, 28, 30, 31})) {
        // White replaces the user's colour here, so for these modes only the strength varies.
        out[0] = out[1] = out[2] = 1.0f;
        out[3] = strength;
    } else if (mode == 40) {
        out[0] = out[1] = out[2] = 1.0f;
        // Ten times the strength, held to 0..1: 0.04 gives 0.4, and 0.1 or more gives 1.
        out[3] = std::clamp(strength * 10.0f, 0.0f, 1.0f);
    } else {
        out[3] = strength;
    }
}

// Looks up the current mode's row and calls its kernel on this brush. A mode without a finished
// kernel returns false with setup untouched; otherwise the kernel's own answer is passed on.
bool KVX_TouchupBrush::RasterizeTriangle(KVX_RasterSetup& setup)
{
    const KVX_BlendModeEntry* entry = FindBlendMode(GetBlendMode());
    if (!BlendModePaints(entry)) return false;
    return (this->*(entry->Kernel))(setup);
}

TWEMImageMap* KVX_TouchupBrush::GetBrushImage()
{
    // Tested before the mode, so an untiled brush texture wins for every mode, including those
    // that would get null further down. The caller must accept null and must not free the result,
    // which may be a member of this brush.
    if (UsesTouchupImage()) return &TouchupImage;
    const int32_t mode = GetBlendMode();
    // Modes outside this list and the two below, such as Blur (2), end at the last line and read
    // TouchupImage.
    const bool fromTexture = mode == 0 || (mode >= 7 && mode <= 15) || (mode >= 17 && mode <= 19) ||
                             (mode >= 21 && mode <= 27) || (mode >= 30 && mode <= 35) || mode == BlendAltShift;
    if (fromTexture) {
        KVX_BrushTileManager* tiles = TouchupTiles();
        return tiles ? tiles->GetCurrentColorizeTextureBrushImage() : nullptr;
    }
    // The modes that paint with the view's fresh render read the touch-up renderer's picture
    // (once its render has finished); Noise and Despeckle read no brush image.
    if (TouchupModeIsOneOf(mode, {28, 39, 40})) return GetRenderedPixels();
    if (TouchupModeIsOneOf(mode, {37, 38})) return nullptr;
    return &TouchupImage;
}

// ==== own slots ====

bool KVX_TouchupBrush::NeedsViewportRender() const
{
    // Modes 28, 39 and 40 also appear in GetBrushImage, where they read the rendered pixels. A new
    // mode that reads them belongs in both lists.
    return TouchupModeIsOneOf(GetBlendMode(), {2, 3, 28, 39, 40});
}

void KVX_TouchupBrush::GetRenderSize(KVX_Viewport* viewport, int32_t* width, int32_t* height) const
{
    // Either output pointer may be null, and a null viewport gives a size of 0 x 0.
    if (width) *width = viewport ? viewport->Width : 0;
    if (height) *height = viewport ? viewport->Height : 0;
}

bool KVX_TouchupBrush::HasBrushTexture() const
{
    const KVX_BrushTileManager* tiles = TouchupTiles();
    return tiles && tiles->HasBrushImage;
}

// True for a loaded brush texture that is not tiled. TilesBrushTexture demands the opposite tiling
// setting, so the two are not true together.
bool KVX_TouchupBrush::UsesTouchupImage() const
{
    const KVX_BrushTileManager* tiles = TouchupTiles();
    return HasBrushTexture() && tiles && !tiles->TileBrushTexture;
}

bool KVX_TouchupBrush::NeedsTexturePass() const
{
    // The limit sits just under 1, so a density that rounding left slightly low still counts as
    // full, while 0.99 does not.
    if (GetDensity() < 0.9999f || GetBlendMode() == BlendSmudge) return false;
    return UsesTouchupImage();
}

bool KVX_TouchupBrush::TilesBrushTexture() const
{
    const int32_t mode = GetBlendMode();
    // Kept apart from the list in GetBrushImage, and not equal to it: 9, 10, 22 and 31 take the
    // texture image there but answer false here, while 37 is only in this one. Check both when
    // adding a mode.
    const bool tiling = TouchupModeIsOneOf(
        mode, {0, 7, 8, 11, 12, 13, 14, 15, 17, 18, 19, 21, 23, 24, 25, 26, 27, 30, 32, 33, 34, 35, 37});
    const KVX_BrushTileManager* tiles = TouchupTiles();
    return tiling && tiles && tiles->HasBrushImage && tiles->TileBrushTexture;
}

void KVX_TouchupBrush::DrawCursor(KVX_Viewport* viewport, float x, float y)
{
    DrawBrushShape(viewport, x, y, nullptr);
}

// ==== the Type list ====

std::string KVX_TouchupBrush::GetBlendModeText(int32_t mode, bool help)
{
    const KVX_BlendModeEntry* entry = FindBlendMode(mode);
    if (!entry) return help ? std::string() : std::string("ERROR");
    // The translated text wins; the table's Name serves rows without a text number, such as "Pixel
    // Blur".
    const std::string name = entry->NameTextID ? UIText(entry->NameTextID) : entry->Name;
    if (!help) return name;
    // A help text comes first, then the name if the row says so, else nothing: Replace (mode 0)
    // has neither and gives an empty help string.
    if (entry->HelpTextID) return UIText(entry->HelpTextID);
    return entry->HelpIsName ? name : std::string();
}

// Answers the parameter's questions about the "Type" list. The brush is reached through the
// event's target parameter and its owner, and an event that leads to no touch-up brush returns
// false. List items count from 0, modes from the first type, so every case converts between the
// two.
bool KVX_TouchupBrush::GetBlendModeName(WEMEvent* event)
{
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->TargetObjectID);
    auto* brush = parameter ? dynamic_cast<KVX_TouchupBrush*>(parameter->Owner) : nullptr;
    if (!brush) return false;
    const int32_t first = brush->GetFirstType(), last = brush->GetLastType();
    const int32_t n = event->IntParameter;
    // Added in 64 bits because n comes from the event: 2 + 2147483647 would overflow an int32_t.
    const int64_t mode = int64_t(first) + n;
    switch (event->ID) {
    case KVX_Parameter::RequestItemName:
    case KVX_Parameter::RequestItemHelp: {
        const bool help = event->ID == KVX_Parameter::RequestItemHelp;
        // Checked before narrowing to 32 bits; -1 makes GetBlendModeText answer "ERROR", or an
        // empty string for help.
        const int32_t m = mode >= 0 && mode < BlendModeCount ? int32_t(mode) : -1;
        event->AddStringParameter(GetBlendModeText(m, help), 0);
        return true;
    }
    // The answer is an item number: with first type 2, mode 8 is item 6.
    case KVX_Parameter::RequestSelected: event->IntParameter = brush->GetTypeIndex() - first; return true;
    case KVX_Parameter::RequestChoose:
        // An item outside the brush's list would select a mode no brush offers.
        if (n < 0 || mode > last) return false;
        // The narrowing loses nothing, since the test above has bounded the mode by first and
        // last. The shapes are invalidated after the new mode is set and before the events go out,
        // so whoever handles them finds both changes made.
        brush->SetTypeIndex(int32_t(mode));
        if (KVX_BrushShapeManager* shapes = TouchupShapes()) shapes->Invalidate();
        PostEventID(TouchupRebuildOptionsEvent);
        PostEventID(TouchupRedrawToolsEvent);
        return true;
    case KVX_Parameter::RequestCount: event->IntParameters[0] = last - first + 1; return true;
    default: return false;
    }
}

// ==== sqrt table ====

void BuildSqrtTable()
{
    // Callers that arrive during the first fill wait for it to end, and later calls do nothing.
    std::call_once(TouchupSqrtTableOnce, [] {
        // Entry i is 255 * sqrt(i / 255), cut down to a whole number: 64 gives 127.75 and so 127,
        // while 0 and 255 map to themselves.
        for (int i = 0; i < 256; ++i)
            TouchupSqrtTable[i] = static_cast<uint8_t>(static_cast<int>(255.0f * std::sqrt(float(i) / 255.0f)));
        // Set after the loop, so the flag is not raised over a partly filled table.
        TouchupSqrtTableBuilt = true;
    });
}

const uint8_t* GetSqrtTable()
{
    // Null until BuildSqrtTable has run; this call does not build the table itself, so run that
    // first or test the result.
    return TouchupSqrtTableBuilt ? TouchupSqrtTable : nullptr;
}

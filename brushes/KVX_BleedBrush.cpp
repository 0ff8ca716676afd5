// The bleed brush: its options and the button that bleeds the highlighted maps. Its
// stroke kernel is in touchup/kernels/RasterizeBleed.cpp.
#include "brushes/KVX_BleedBrush.h"

#include "brushes/BleedTextureSeams.h"
#include "brushes/PaintSnapshots.h"
#include "brushes/TouchupTypeChoice.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"

#include <deque>

namespace {

// Text IDs come in pairs, the label and then its help.
constexpr int BleedNameTextID = 1568, BleedHelpTextID = 1569;
constexpr int BleedButtonTextID = 1570, BleedButtonHelpTextID = 1571;
constexpr int InnerRadiusTextID = 1572, InnerRadiusHelpTextID = 1573;
constexpr int OuterRadiusTextID = 1574, OuterRadiusHelpTextID = 1575;
constexpr int BleedRGBTextID = 1576, BleedRGBHelpTextID = 1577;
constexpr int BleedAlphaTextID = 1578, BleedAlphaHelpTextID = 1579;
// Shown by the button's handler when no map was bled.
constexpr int HighlightAMapTextID = 1541;

} // namespace

KVX_BleedBrush::KVX_BleedBrush()
{
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    SetName("%s", UIText(BleedNameTextID));
    SetDescription("%s", UIText(BleedHelpTextID));
    IconTexture = FindTexture("BleedBrush");
}

// The base class fills the list first; the removals that follow need its entries to be there
// already.
void KVX_BleedBrush::CreateParameters()
{
    KVX_TouchupBrush::CreateParameters();
    RemoveTypeChoice(Parameters);
    // The option is found by the address of its value. Density has no use here, since GetDensity
    // always answers 1.
    RemoveParameter(GetDensityPtr());
    AddHeading("", "");
    AddSliderParameter(UIText(InnerRadiusTextID), UIText(InnerRadiusHelpTextID), &InnerRadius, 0.0f, 10.0f);
    // The slider may exceed the image: BleedTextureSeams caps the reach at the longer side. Below
    // 0.5 the reach rounds to 0 and no texel changes.
    AddSliderParameter(UIText(OuterRadiusTextID), UIText(OuterRadiusHelpTextID), &OuterRadius, 0.0f, float(MaxMapSize));
    AddCheckBoxParameter(UIText(BleedRGBTextID), UIText(BleedRGBHelpTextID), &BleedRGBChannels);
    AddCheckBoxParameter(UIText(BleedAlphaTextID), UIText(BleedAlphaHelpTextID), &BleedAlphaMask);
    AddButtonParameter(UIText(BleedButtonTextID), UIText(BleedButtonHelpTextID), &KVX_BleedBrush::BleedHighlightedMaps,
                       0);
}

void KVX_BleedBrush::GetPaintColour(float out[4]) const
{
    out[0] = out[1] = out[2] = out[3] = 1.0f;
}

// Finds the brush through the event, then bleeds the current layer's image of each selected map in
// turn. True means the click was handled, even when nothing was bled or the user aborted.
bool KVX_BleedBrush::BleedHighlightedMaps(WEMEvent* event)
{
    // A null event, an unknown option or an owner of another type all end as a null brush.
    auto* option = event ? GetThingyAs<KVX_Parameter>(event->GetTargetObjectID()) : nullptr;
    auto* brush = option ? dynamic_cast<KVX_BleedBrush*>(option->Owner) : nullptr;
    if (!brush) return false;
    KVX_WorkerManager* managers = GetManagers();
    TWEMSystem& system = WEMSystem();
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    // Called on each exit once the map manager is known to exist.
    const auto redraw = [managers] {
        if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
    };
    if (!maps) return true;
    // With both switches off a run would push undo entries and report maps changed while
    // no texel could change.
    if (!brush->BleedRGBChannels && !brush->BleedAlphaMask) {
        system.ShowWarning("%s", "Turn on \"Bleed RGB Channels\" or \"Bleed Alpha Mask\" to bleed the texture seams");
        redraw();
        return true;
    }

    KVX_MapLayer* layer = TWEMMaterialMapSource::GetCurrentLayer(maps->GetLayerStack());
    std::deque<TWEMMaterialMapSource*> sources;
    CollectMapSourcesInTree(maps->GetMapTree(), sources, false);
    int32_t count = 0;
    bool aborted = false;
    for (TWEMMaterialMapSource* map : sources) {
        if (!map || !map->IsSelected()) continue;
        TWEMMaterialMapSource* image = map->GetLayerImage(layer, false);
        if (!image) continue;
        TWEMImageMap& overdraw = map->GetOverdrawMap();
        // A map without overdraw data is passed over silently and does not count as bled.
        if (overdraw.GetWidth() <= 0 || overdraw.GetHeight() <= 0) continue;
        // The bleed reads the overdraw map and writes the image texel for texel: both must
        // be laid out as the map.
        const int32_t w = map->GetWidth(), h = map->GetHeight();
        const uint8_t* coverage = map->GetOverdrawPixelsForPainting();
        // BleedTextureSeams indexes all planes with one width and height. With a 1024 x 1024 map
        // and a 512 x 512 layer image it would write past the image's end.
        if (!coverage || image->GetWidth() != w || image->GetHeight() != h) {
            system.ShowWarning("The overdraw map or the layer image of the map '%s' is not the map's size: its "
                               "seams were not bled",
                               map->GetName());
            continue;
        }
        // The colour bleed steps three bytes a texel, so an image of any other pixel size keeps
        // its colour and can only have its alpha bled.
        const bool rgb = brush->BleedRGBChannels && image->GetBytesPerPixel() == 3;
        const bool alpha = brush->BleedAlphaMask && HasPaintAlphaPlane(*image);
        if (!rgb && !alpha) {
            system.ShowWarning("The layer image of the map '%s' has no channel to bleed: its seams were not bled",
                               map->GetName());
            continue;
        }
        // Pushed after the checks, so a skipped map leaves no undo entry, and before the first
        // texel is written.
        if (managers->UndoManager) managers->UndoManager->PushMapImageUndo(image, false);
        // A null plane tells BleedTextureSeams to leave that channel alone.
        uint8_t* pixels = rgb ? image->GetPixels() : nullptr;
        uint8_t* mask = alpha ? image->GetMaskPixels() : nullptr;
        // False means Escape was pressed. The loop ends there: maps already finished stay bled and
        // later ones are not touched.
        if (!BleedTextureSeams(coverage, pixels, mask, w, h, brush->InnerRadius, brush->OuterRadius, true)) {
            aborted = true;
            break;
        }
        maps->MapChanged(map);
        ++count;
    }
    // An abort outranks the count: Escape during the third map reports the abort, not the two
    // finished maps. A count of 0 also covers highlighted maps that were all skipped.
    if (aborted) system.ShowWarning("%s", "Operation aborted by the user");
    else if (count == 0) system.ShowWarningIfNew("%s", UIText(HighlightAMapTextID));
    else system.ShowStatus("Bled the texture seams for %d maps", count);
    redraw();
    return true;
}

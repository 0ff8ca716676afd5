/*
 * Holds the toolkit's shared colours and the process-wide list of masters. The colours have usable
 * values from static initialisation, and TGui_SetColourScheme writes the same values again over
 * whatever they hold by then. The list is created by the first TGui_AddMaster and dropped by
 * TGui_Shutdown, so its pointer is null before and after.
 */
#include "tgui/TGui.h"

#include "foundation/WEMList.h"

#include <cstring>

float InterfaceBrightness = 1.0f;

float TGuiDefaultBackground1[3] = {0.9f, 0.9f, 0.97f};
float TGuiDefaultBackground2[3] = {0.97f, 0.97f, 1.0f};

// Filled in here as well, so that nodes made before the engine start (tests, tools) get
// the same colours.
float TGuiTextColour[3] = {0.0f, 0.0f, 0.0f};
float TGuiFaceColour[3] = {0.98f, 0.96f, 1.0f};
float TGuiAccentColour[3] = {0.735f, 0.72f, 1.0f};
float TGuiSliderShade[3] = {0.637f, 0.624f, 1.0f};
float TGuiFaceTextColour[3] = {0.0f, 0.0f, 0.0f};
float TGuiFieldColour[3] = {0.882f, 0.864f, 0.9f};
float TGuiButtonColour[3] = {0.98f, 0.96f, 1.0f};
float TGuiBarLight[3] = {0.98f, 0.96f, 1.0f};
float TGuiBarDark[3] = {0.833f, 0.816f, 1.0f};
float TGuiGaugeRed[3] = {0.98f, 0.192f, 0.2f};
float TGuiGaugeYellow[3] = {0.98f, 0.96f, 0.2f};
float TGuiBevelLight[3] = {0.6f, 0.6f, 0.7f};
float TGuiBevelDark[3] = {0.4f, 0.4f, 0.5f};
float TGuiDisabledTextColour[3] = {0.7f, 0.7f, 0.7f};

namespace {

WEMList<TGui_Master*>* Masters = nullptr;

void Set(float out[3], float r, float g, float b)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
}

} // namespace

// Leaves InterfaceBrightness and the two default backgrounds alone. The numbers repeat the
// initialisers above, so a changed colour has to be changed in both places.
void TGui_SetColourScheme()
{
    Set(TGuiTextColour, 0.0f, 0.0f, 0.0f);
    Set(TGuiFaceColour, 0.98f, 0.96f, 1.0f);
    Set(TGuiAccentColour, 0.735f, 0.72f, 1.0f);
    Set(TGuiSliderShade, 0.637f, 0.624f, 1.0f);
    Set(TGuiFaceTextColour, 0.0f, 0.0f, 0.0f);
    Set(TGuiFieldColour, 0.882f, 0.864f, 0.9f);
    Set(TGuiButtonColour, 0.98f, 0.96f, 1.0f);
    Set(TGuiBarLight, 0.98f, 0.96f, 1.0f);
    Set(TGuiBarDark, 0.833f, 0.816f, 1.0f);
    Set(TGuiGaugeRed, 0.98f, 0.192f, 0.2f);
    Set(TGuiGaugeYellow, 0.98f, 0.96f, 0.2f);
    Set(TGuiBevelLight, 0.6f, 0.6f, 0.7f);
    Set(TGuiBevelDark, 0.4f, 0.4f, 0.5f);
    Set(TGuiDisabledTextColour, 0.7f, 0.7f, 0.7f);
}

void TGui_Init()
{
    // Builds the glyph table and the atlas now rather than inside the first frame.
    TGui_GetGlyphs();
}

void TGui_Shutdown()
{
    // Frees the list only, not the masters in it. The null lets a master destroyed later pass
    // through TGui_RemoveMaster harmlessly.
    delete Masters;
    Masters = nullptr;
}

WEMList<TGui_Master*>* TGui_GetMasters()
{
    return Masters;
}

// The master's constructor and destructor keep the list.
void TGui_AddMaster(TGui_Master* master)
{
    if (!Masters) Masters = new WEMList<TGui_Master*>;
    Masters->Add(master);
}

void TGui_RemoveMaster(TGui_Master* master)
{
    if (!Masters) return;
    // Repeats until Remove finds nothing more, so a master added twice leaves no stale pointer
    // behind.
    while (Masters->Remove(master)) {
    }
}

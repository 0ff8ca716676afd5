#pragma once
// The quick renderer's settings (KVX_RenderManager): quality and the global displacement and
// bump strengths as percentages, the colour mixing, double-sided rendering and the channels
// used. OK stores them and redraws; outside the quick-render view it first says how to get
// there. Cancel changes nothing.
#include "engine_gui/dialogs/KVX_EngineDialog.h"

class TGui_CheckBox;
class TGui_TextAndGauge;

class KVX_RenderOptionsWindow : public KVX_EngineDialog {
public:
    explicit KVX_RenderOptionsWindow(TGui_Node* parent);

    // Every control from the settings (gauges x 100, clamped to their ranges); node is what
    // it was opened for. False, opening nothing, inside the shell.
    bool Open(TGui_Node* node);
    // The settings from the controls (gauges x 0.01), the hint, a redraw, closed.
    bool Accept();
    static bool OnOK(WEMEvent* event);
    static bool OnCancel(WEMEvent* event);

    TGui_TextAndGauge* QualityGauge = nullptr;
    TGui_TextAndGauge* DisplacementGauge = nullptr;
    TGui_TextAndGauge* BumpGauge = nullptr;
    // Mix colours, double sided, then the colour, bump, transparency, displacement,
    // specular and ambient maps.
    TGui_CheckBox* Checks[8] = {};
    TGui_Button* OkButton = nullptr;
    TGui_Button* CancelButton = nullptr;
};

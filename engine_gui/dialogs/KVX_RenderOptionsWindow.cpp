/*
 * Lets the user edit the render manager's quality, strengths and switches on a working copy held
 * in the controls. Open loads the controls from the render manager and Accept writes them back,
 * then asks for a redraw and closes. Both reach the switches through CheckSettings, which ties a
 * check box's index to a setting. Without a render manager, Open shows nothing and Accept stores
 * nothing.
 */
#include "engine_gui/dialogs/KVX_RenderOptionsWindow.h"

#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"

namespace {

constexpr int RenderGaugeWidth = 275, RenderGaugeLabelWidth = 200, RenderButtonWidth = 100;
constexpr int32_t QuickRenderView = 3;
constexpr const char* QuickRenderHint = "Press the [b]R[/b] hotkey to toggle the [b]Quick Render[/b] mode.";

KVX_RenderManager* RenderSettings()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->RenderManager : nullptr;
}

// The check boxes' settings, in the order of KVX_RenderOptionsWindow::Checks.
bool* CheckSettings(KVX_RenderManager& r, int i)
{
    // Returns a pointer into the manager, so the same table serves reading in Open and writing in
    // Accept. The index must be 0 to 7, and the order must match the constructor's table: 3 is
    // RenderBumpMaps here and "Use bump maps" there.
    bool* settings[] = {&r.RenderMixColors,    &r.RenderDoubleSided,      &r.RenderColorMaps,
                        &r.RenderBumpMaps,     &r.RenderTransparencyMaps, &r.RenderDisplacementMaps,
                        &r.RenderSpecularMaps, &r.RenderAmbientMaps};
    return settings[i];
}

} // namespace

KVX_RenderOptionsWindow::KVX_RenderOptionsWindow(TGui_Node* parent) : KVX_EngineDialog(parent, "Render Options")
{
    Width = 290;
    Height = 340;
    const int x = HorizontalPadding;
    QualityGauge = AddGauge(this, UIText(774), UIText(775), RenderGaugeWidth, RenderGaugeLabelWidth, 0.0f, 100.0f, 0);
    QualityGauge->SetPosition(x, 8);
    // In percent, so -1000 to 1000 stands for factors from -10 to 10.
    DisplacementGauge =
        AddGauge(this, UIText(776), UIText(777), RenderGaugeWidth, RenderGaugeLabelWidth, -1000.0f, 1000.0f, 0);
    DisplacementGauge->SetPosition(x, 30);
    BumpGauge = AddGauge(this, UIText(778), UIText(779), RenderGaugeWidth, RenderGaugeLabelWidth, -1000.0f, 1000.0f, 0);
    BumpGauge->SetPosition(x, 52);
    // The position in this table becomes the index in Checks, so a new entry also needs a larger
    // Checks array, a pointer in CheckSettings and higher loop limits in Open and Accept. A Hint
    // of -1 means no description. Rows are 22 apart, with 27 before the map switches.
    const struct {
        const char* Text;
        int Hint;
        int Y;
    } checks[] = {
        {UIText(780), 781, 74},
        {UIText(782), 783, 96},
        {"Use color maps", -1, 123},
        {"Use bump maps", -1, 145},
        {"Use transparency maps", -1, 167},
        {"Use displacement maps", -1, 189},
        {"Use specular/glossy maps", -1, 211},
        {"Use ambient maps", -1, 233},
    };
    int i = 0;
    for (const auto& c : checks)
        Checks[i++] = TGui_CreateCheckBox(this, c.Text, x, c.Y, c.Hint >= 0 ? UIText(c.Hint) : nullptr);
    OkButton = AddButton(this, "OK", 35, 265, RenderButtonWidth, &KVX_RenderOptionsWindow::OnOK);
    CancelButton = AddButton(this, UIText(181), 155, 265, RenderButtonWidth, &KVX_RenderOptionsWindow::OnCancel);
    // The layout runs first because the button's height is read next. The button starts at 265, so
    // 275 leaves 10 below it: a height of 20 gives a window of 295.
    OkButton->UpdateLayout();
    Height = OkButton->Height + 275;
    Close();
}

bool KVX_RenderOptionsWindow::Open(TGui_Node*)
{
    KVX_RenderManager* r = RenderSettings();
    if (!r) return false;
    QualityGauge->Gauge->SetValue(r->RenderQuality * 100.0f, false);
    DisplacementGauge->Gauge->SetValue(r->GlobalDisplacementStrength * 100.0f, false);
    BumpGauge->Gauge->SetValue(r->GlobalBumpStrength * 100.0f, false);
    for (int i = 0; i < 8; ++i) Checks[i]->Down = *CheckSettings(*r, i);
    return OpenWindow();
}

bool KVX_RenderOptionsWindow::Accept()
{
    KVX_RenderManager* r = RenderSettings();
    if (!r) return false;
    // Undoes the factor of 100 from Open without rounding: a gauge at -250 stores -2.5.
    r->RenderQuality = QualityGauge->Gauge->GetValue() * 0.01f;
    r->GlobalDisplacementStrength = DisplacementGauge->Gauge->GetValue() * 0.01f;
    r->GlobalBumpStrength = BumpGauge->Gauge->GetValue() * 0.01f;
    for (int i = 0; i < 8; ++i) *CheckSettings(*r, i) = Checks[i]->Down;
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    // Shown without a viewport manager too. The settings are already stored by now, so the hint
    // does not hold them back.
    if (!views || views->GetSpecialViewMode() != QuickRenderView) WEMSystem().ShowWarning("%s", QuickRenderHint);
    if (views) views->RedrawAllViewports();
    Close();
    return true;
}

bool KVX_RenderOptionsWindow::OnOK(WEMEvent* event)
{
    if (auto* window = Resolve<KVX_RenderOptionsWindow>(event)) window->Accept();
    return true;
}

bool KVX_RenderOptionsWindow::OnCancel(WEMEvent* event)
{
    // Closing is enough to discard the edits, as the next Open loads the controls afresh.
    if (auto* window = Resolve<KVX_RenderOptionsWindow>(event)) window->Close();
    return true;
}

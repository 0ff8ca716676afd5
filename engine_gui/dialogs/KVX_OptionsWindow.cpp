/*
 * Edits the application's undo limit and default project switch, along with the interface
 * brightness. Open copies the first two from the application into the controls and Accept copies
 * them back, so cancelling needs no undoing and just closes the window. The brightness gauge works
 * through its own event binding and has no part in that exchange. Update keeps the undo gauge's
 * text and the window height in step with the controls.
 */
#include "engine_gui/dialogs/KVX_OptionsWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int OptionsGaugeWidth = 225, OptionsGaugeLabelWidth = 150, OptionsButtonWidth = 100;
constexpr int32_t InterfaceBrightnessEvent = 2039;
constexpr float UndoLimitMaximum = 2048.0f;

int RoundHalfUp(float value)
{
    // Adding 0.5 before floor sends halves upwards, for negative values too: 2.5 gives 3 and -2.5
    // gives -2.
    return int(std::floor(value + 0.5f));
}

} // namespace

KVX_OptionsWindow::KVX_OptionsWindow(TGui_Node* parent) : KVX_EngineDialog(parent, UIText(9))
{
    SetDescription("%s", UIText(10));
    Width = 240;
    Height = 170;
    DimsOthers = false;
    const int x = HorizontalPadding, y = VerticalSpacing;
    UndoGauge =
        AddGauge(this, UIText(240), UIText(241), OptionsGaugeWidth, OptionsGaugeLabelWidth, 0.0f, UndoLimitMaximum, 0);
    UndoGauge->SetPosition(x, y);
    // Update writes its own text with the unit on this gauge, so the plain number is switched off.
    UndoGauge->Gauge->ShowValue = false;
    BrightnessGauge =
        AddGauge(this, UIText(365), UIText(366), OptionsGaugeWidth, OptionsGaugeLabelWidth, 0.0f, 100.0f, 0);
    BrightnessGauge->SetPosition(x, y + 26);
    // The brightness is held as a fraction and shown as a percentage: 0.8 appears as 80.
    BrightnessGauge->Gauge->SetValue(InterfaceBrightness * 100.0f, false);
    // Queried in the layout and told at every change, so the brightness follows a drag.
    BrightnessGauge->Gauge->FloatBinding = std::make_unique<WEMEvent>(InterfaceBrightnessEvent);
    DefaultProjectCheck = TGui_CreateCheckBox(this, UIText(769), x, y + 52, UIText(770));
    DefaultProjectCheck->AutoSize = false;
    DefaultProjectCheck->Width = OptionsGaugeWidth;
    ButtonSeparator = TGui_CreateSeparator(this, nullptr, x, y + 78);
    // The separator's height enters buttonY just below, so it is placed first. With a height of 2
    // the buttons start at y + 84.
    ButtonSeparator->UpdatePlacement();
    const int buttonY = y + 78 + ButtonSeparator->Height + 4;
    OkButton = AddButton(this, UIText(180), x + 4, buttonY, OptionsButtonWidth, &KVX_OptionsWindow::OnOK);
    CancelButton = AddButton(this, UIText(181), x + 124, buttonY, OptionsButtonWidth, &KVX_OptionsWindow::OnCancel);
    Close();
}

bool KVX_OptionsWindow::Open()
{
    KVX_Application* app = GetApplication();
    if (!app) return false;
    UndoGauge->Gauge->SetValue(float(app->UndoLimit), false);
    DefaultProjectCheck->Down = app->LoadDefaultProject != 0;
    return OpenWindow();
}

void KVX_OptionsWindow::Update()
{
    char text[32];
    // Rounded as in Accept, so the number shown is the number stored: 511.5 reads "512 MB" and is
    // saved as 512.
    std::snprintf(text, sizeof text, "%d MB", RoundHalfUp(UndoGauge->Gauge->GetValue()));
    UndoGauge->Gauge->SetText(text, false);
    // Replaces the constructor's 170 with a height measured from the OK button, before the base
    // class updates.
    Height = OkButton->Y + OkButton->Height + VerticalSpacing + 4;
    KVX_EngineDialog::Update();
}

bool KVX_OptionsWindow::Accept()
{
    KVX_Application* app = GetApplication();
    if (!app) return false;
    // The clamp comes before the unsigned cast, which would turn a negative number into a huge
    // limit.
    app->UndoLimit = uint64_t(std::max(0, RoundHalfUp(UndoGauge->Gauge->GetValue())));
    app->LoadDefaultProject = DefaultProjectCheck->Down ? 1 : 0;
    if (KVX_WorkerManager* managers = GetManagers(); managers && managers->ViewportManager) {
        managers->ViewportManager->RedrawAllViewports();
        managers->ViewportManager->ReleaseRendererTextures();
    }
    Close();
    return true;
}

bool KVX_OptionsWindow::OnOK(WEMEvent* event)
{
    if (auto* window = Resolve<KVX_OptionsWindow>(event)) window->Accept();
    return true;
}

bool KVX_OptionsWindow::OnCancel(WEMEvent* event)
{
    if (auto* window = Resolve<KVX_OptionsWindow>(event)) window->Close();
    return true;
}

/*
 * Fills a dialog with a name and two sizes, either for a new map or for resizing an existing one.
 * The constructor makes the lasting controls and leaves the window closed. Open() reads WindowMode
 * and TargetMap, so both must be set before it runs, and it makes the OK button anew because the
 * click event differs by mode. The request overload sets those two members, calls Open() and then
 * writes the requested values over the defaults. GetFields returns the current state in the same
 * request type.
 */
#include "engine_gui/dialogs/KVX_NewMapWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_UtilityManager.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Master.h"

namespace {

constexpr int MapFieldWidth = 200, NameLabelWidth = 60, GaugeLabelWidth = 90;
constexpr int CreateTitleTextID = 688, ResizeTitleTextID = 1063, MapOkTextID = 1064, NewMapNameTextID = 1065;
constexpr int HighlightAMapTextID = 1541;
constexpr int32_t CreateMapEvent = 13010, ResizeMapsEvent = 13001;

TGui_TextAndGauge* MakeSizeGauge(TGui_Node* parent, const char* label)
{
    auto* gauge = new TGui_TextAndGauge(parent);
    gauge->SetText(label, false);
    gauge->Width = MapFieldWidth;
    gauge->LabelWidth = GaugeLabelWidth;
    gauge->Gauge->Decimals = 0;
    gauge->Gauge->ShowValue = true;
    gauge->UpdateLayout();
    return gauge;
}

} // namespace

KVX_NewMapWindow::KVX_NewMapWindow(TGui_Node* parent) : KVX_EngineDialog(parent, UIText(CreateTitleTextID))
{
    AutoSize = true;
    ColumnLayout = true;
    NameField = new TGui_EditText(this);
    NameField->SetText("Name", false);
    NameField->AutoSize = false;
    NameField->Width = MapFieldWidth;
    NameField->LabelWidth = NameLabelWidth;
    NameField->UpdateLayout();
    WidthGauge = MakeSizeGauge(this, "Width");
    HeightGauge = MakeSizeGauge(this, "Height");
    // A container for the OK button alone, so that Open can clear it with DeleteChildren without
    // losing the name field or the gauges.
    ButtonRow = new TGui_Node(this);
    ButtonRow->AutoSize = true;
    ButtonRow->ColumnLayout = true;
    ButtonRow->Border = 0;
    ButtonRow->DrawsBackground = false;
    Close();
}

void KVX_NewMapWindow::Open()
{
    // Without this a second Open would leave two OK buttons in the row.
    ButtonRow->DeleteChildren();
    for (TGui_TextAndGauge* gauge : {WidthGauge, HeightGauge}) {
        gauge->Gauge->Minimum = 2.0f;
        gauge->Gauge->Maximum = float(MaxMapSize);
    }
    TGui_Button* ok = nullptr;
    if (WindowMode == CreateMode) {
        NameField->Show();
        // The plain default name stands if there is no utility manager to make it unique.
        std::string name = UIText(NewMapNameTextID);
        if (KVX_WorkerManager* managers = GetManagers(); managers && managers->UtilityManager)
            managers->UtilityManager->MakeUniqueMapFileName(UIText(NewMapNameTextID), name);
        NameField->Field->SetText(name.c_str());
        SetText(UIText(CreateTitleTextID), false);
        WidthGauge->Gauge->SetValue(float(DefaultMapSize), false);
        HeightGauge->Gauge->SetValue(float(DefaultMapSize), false);
        ok = AddButton(ButtonRow, UIText(MapOkTextID), 0, 0, MapFieldWidth, nullptr);
        ok->ClickTemplate = std::make_unique<WEMEvent>(NameField->Field->GetID(), CreateMapEvent);
    } else {
        SetText(UIText(ResizeTitleTextID), false);
        NameField->Hide();
        // An id of 0 means no target and is not looked up.
        const TWEMMaterialMapSource* map = TargetMap ? GetMapSourceByID(TargetMap) : nullptr;
        if (!map) {
            WEMSystem().ShowWarningIfNew("%s", UIText(HighlightAMapTextID));
            return;
        }
        WidthGauge->Gauge->SetValue(float(map->GetWidth()), false);
        HeightGauge->Gauge->SetValue(float(map->GetHeight()), false);
        ok = AddButton(ButtonRow, UIText(MapOkTextID), 0, 0, MapFieldWidth, nullptr);
        ok->ClickTemplate = std::make_unique<WEMEvent>(map->GetID(), ResizeMapsEvent);
    }
    // ok is set on both paths that get here; the resize path without a map has already returned.
    ok->SetDescription("%s", "");
    // Focus and selection concern the name field, which resize mode hides, so they are left to
    // create mode.
    if (!OpenWindow() || WindowMode != CreateMode) return;
    if (TGui_Master* master = GetMaster()) master->SetFocus(NameField->Field);
    NameField->Field->SelectAll();
}

void KVX_NewMapWindow::Open(const KVX_NewMapRequest& request)
{
    // A mode other than ResizeMode counts as CreateMode, so a request with mode 7 asks for a new
    // map.
    WindowMode = request.Mode == ResizeMode ? ResizeMode : CreateMode;
    TargetMap = request.TargetMapID;
    // Has to come before the lines below: it writes the default name and sizes and would overwrite
    // the requested ones.
    Open();
    if (WindowMode == CreateMode && !request.Name.empty()) {
        NameField->Field->SetText(request.Name.c_str());
        NameField->Field->SelectAll();
    }
    // Each size is replaced on its own. A resize request of 512 x 0 for a 256 x 128 map shows 512
    // x 128.
    if (request.Width > 0) WidthGauge->Gauge->SetValue(float(request.Width), false);
    if (request.Height > 0) HeightGauge->Gauge->SetValue(float(request.Height), false);
}

KVX_NewMapRequest KVX_NewMapWindow::GetFields() const
{
    KVX_NewMapRequest fields;
    fields.Mode = WindowMode;
    fields.TargetMapID = TargetMap;
    fields.Name = NameField->Field->GetText();
    fields.Width = WidthGauge->Gauge->Value;
    fields.Height = HeightGauge->Gauge->Value;
    return fields;
}

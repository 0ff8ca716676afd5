/*
 * Shows the channels of one material on one object as a table with a colour button, a map box and
 * strength and offset gauges. Open keeps the ids of both, and Refresh looks them up and builds the
 * whole table anew. The controls do not change the material themselves; they carry prepared events
 * that name the material, mesh and channel. Rows records the ids of the controls made for each
 * channel. When the window is hidden or its object or material is gone, it posts the panel refresh
 * event and uses DeletePending to mark itself for removal.
 */
#include "engine_gui/dialogs/KVX_SingleMaterialEditorWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/WEMEvent.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_UtilityManager.h"
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"

#include <string>

namespace {
namespace material_editor {

constexpr int32_t PanelRefreshEvent = 12022, ColourEvent = 1040, StrengthEvent = 1041, OffsetEvent = 1042,
                  MapDropEvent = 11010, AssignMapEvent = 13007;
constexpr const char* NoMap = "<NONE>";
constexpr const char* MapHint = "Map Selection\n- Assigns a map to the material channel";

TGui_Node* NewRow(TGui_Window& window)
{
    auto* row = new TGui_Node(&window);
    row->SetText("", false);
    row->AutoSize = false;
    // Fills the window between its borders: a width of 340 with a border of 2 gives 336. Children
    // are then placed at fixed x positions inside the row.
    row->Width = window.Width - 2 * window.Border;
    row->Height = KVX_SingleMaterialEditorWindow::RowHeight;
    row->Border = 0;
    row->DrawsBackground = false;
    return row;
}

TGui_Text* AddText(TGui_Node* row, const char* text, int x)
{
    auto* t = new TGui_Text(row);
    t->SetText(text, true);
    t->SetPosition(x, 3);
    return t;
}

// The channel's value event: the material, the mesh and the channel's name.
std::unique_ptr<WEMEvent> ChannelEvent(int32_t id, const TWEMMaterial& material, const KVX_Mesh& mesh,
                                       const TWEMMaterialChannel& channel)
{
    // The channel travels by name here, whereas the map box events also carry its id. The mesh is
    // a reference, so Refresh must have ruled out an object without one.
    auto event = std::make_unique<WEMEvent>(id);
    event->IDParameters[0] = material.GetID();
    event->IDParameters[1] = mesh.GetID();
    event->AddStringParameter(channel.GetName(), 0);
    return event;
}

TGui_Gauge* AddGauge(TGui_Node* row, int x, float min, float max, float value, std::unique_ptr<WEMEvent> change)
{
    auto* gauge = new TGui_Gauge(row);
    gauge->SetText("", false);
    gauge->AutoSize = false;
    gauge->SetPosition(x, 2);
    gauge->Width = 45;
    gauge->Height = 16;
    gauge->Minimum = min;
    gauge->Maximum = max;
    gauge->ShowValue = true;
    gauge->Decimals = 0;
    // The edit field inside the gauge has its own setting, so both are set to whole numbers.
    gauge->EditField->Decimals = 0;
    // The value is set before the change event is attached, so filling the gauge cannot send that
    // event.
    gauge->SetValue(value, false);
    gauge->ChangeTemplate = std::move(change);
    return gauge;
}

TGui_DropDownBox* AddMapBox(TGui_Node* row, const TWEMMaterial& material, const KVX_Mesh& mesh,
                            TWEMMaterialChannel& channel)
{
    auto* box = new TGui_DropDownBox(row);
    box->SetText("", false);
    box->SetPosition(95, 1);
    box->Width = 125;
    box->ValueWidth = 125;
    // The same hint goes on the box, its button and its label, so it does not matter which of them
    // is under the pointer.
    box->SetDescription("%s", MapHint);
    box->ValueButton->SetDescription("%s", MapHint);
    box->Label->SetDescription("%s", MapHint);
    // Stays unless the loop below finds the assigned map among the manager's maps.
    box->ValueButton->SetText(NoMap, false);
    box->ValueButton->DropTemplate = std::make_unique<WEMEvent>(MapDropEvent);
    box->ValueButton->DropTemplate->AddStringParameter(channel.GetName(), 1);
    // Ids in the order channel, mesh, material, as in the choose events below; those add the map's
    // id in slot 3.
    box->ValueButton->DropTemplate->IDParameters[0] = channel.GetID();
    box->ValueButton->DropTemplate->IDParameters[1] = mesh.GetID();
    box->ValueButton->DropTemplate->IDParameters[2] = material.GetID();
    // The channel refers to a map object, while the list holds map sources, so the comparison is
    // made on the source. An unassigned channel leaves shown null.
    const auto* assigned = GetThingyAs<TWEMMaterialMap>(channel.GetMapID());
    const TWEMMaterialMapSource* shown = assigned ? assigned->GetSource() : nullptr;
    KVX_WorkerManager* managers = GetManagers();
    std::vector<TWEMMaterialMapSource*> maps;
    if (managers && managers->MapManager) maps = managers->MapManager->GetMaps();
    // The null entry becomes the <NONE> item at the top, which sends map id 0. It is there even
    // without a map manager.
    maps.insert(maps.begin(), nullptr);
    for (TWEMMaterialMapSource* map : maps) {
        auto choose = std::make_unique<WEMEvent>(AssignMapEvent);
        choose->IntParameters[0] = 0;
        choose->IDParameters[0] = channel.GetID();
        choose->IDParameters[1] = mesh.GetID();
        choose->IDParameters[2] = material.GetID();
        choose->IDParameters[3] = map ? map->GetID() : 0;
        TGui_MenuText* item = box->AddItem(map ? map->GetName() : NoMap, std::move(choose), nullptr);
        if (!item) continue;
        // A map with id 17 drags as "Map 17". The <NONE> item gets "Map 0" but is not made a drag
        // source.
        item->DragText = "Map " + std::to_string(map ? map->GetID() : 0);
        item->DragTextSource = map != nullptr;
        if (map && map == shown) box->ValueButton->SetText(map->GetName(), false);
    }
    return box;
}

} // namespace material_editor
} // namespace

KVX_SingleMaterialEditorWindow::KVX_SingleMaterialEditorWindow(TGui_Node* parent) : TGui_Window(parent)
{
    using namespace material_editor;
    SetText("", false);
    SetSize(DefaultWidth, DefaultHeight);
    // No padding or spacing from the window: the rows are stacked by the column layout and place
    // their own contents.
    HorizontalPadding = 0;
    VerticalSpacing = 0;
    ColumnLayout = true;
    RemoveResizeHandle();
    DimsOthers = false;
}

void KVX_SingleMaterialEditorWindow::Update()
{
    using namespace material_editor;
    // DeletePending makes this happen once: the first update after the window is hidden posts the
    // event, and later ones return here.
    if (Visible || DeletePending) return;
    PostEventID(PanelRefreshEvent);
    DeletePending = true;
}

void KVX_SingleMaterialEditorWindow::Hide()
{
    using namespace material_editor;
    TGui_Window::Hide();
    // Cleared so that the next Update finds the window hidden with nothing pending, posts again
    // and sets the mark.
    DeletePending = false;
    PostEventID(PanelRefreshEvent);
}

void KVX_SingleMaterialEditorWindow::Open(KVX_Object* object, TWEMMaterial* material)
{
    using namespace material_editor;
    if (!material) return;
    // Ids are kept, not pointers, so a later Refresh can tell that the object or material has been
    // deleted.
    MaterialID = material->GetID();
    ObjectID = object ? object->GetID() : 0;
    // Runs before the window is centred, so the rows are already built and laid out.
    Refresh();
    TGui_Window::Open();
    CenterInMaster();
    BringToFront();
    Show();
}

void KVX_SingleMaterialEditorWindow::Refresh()
{
    using namespace material_editor;
    DeleteChildren();
    // The entries hold ids of the controls just deleted, so they must go together with them.
    Rows.clear();
    auto* object = GetThingyAs<KVX_Object>(ObjectID);
    auto* material = GetThingyAs<TWEMMaterial>(MaterialID);
    if (!object || !material) {
        PostEventID(PanelRefreshEvent);
        DeletePending = true;
        return;
    }
    SetText(FormatLimited(1023, "%s (%s)", material->GetName(), object->GetName()).c_str(), false);
    KVX_Mesh* mesh = object->Mesh.get();
    // The events need a mesh id, so without a mesh the window shows its title and no rows.
    if (!mesh) return;
    TGui_Node* header = NewRow(*this);
    const std::pair<const char*, int> titles[5] = {
        {"[b]Channel[/b]", 0}, {"[b]Color[/b]", 60}, {"[b]Map[/b]", 110}, {"[b]Strength[/b]", 215}, {"Offset", 269}};
    for (const auto& [text, x] : titles) AddText(header, text, x);
    if (!material->IsRegistered()) RegisterThingy(material);
    for (TWEMMaterialChannel* channel : material->GetChannels()) {
        // Null and hidden channels get no row, so an index into Rows is not an index into the
        // material's channels; match by the Channel name.
        if (!channel || !channel->Shown) continue;
        // The events built below carry the channel's id, so it is registered before that id is
        // read.
        if (!channel->IsRegistered()) RegisterThingy(channel);
        TGui_Node* row = NewRow(*this);
        // This reference is used within this pass only, before another emplace_back could move the
        // entries.
        ChannelRow& shown = Rows.emplace_back();
        shown.Channel = channel->GetName();
        shown.RowID = row->GetID();
        // The cut to 255 characters affects the label alone; Rows and the events keep the full
        // name.
        const std::string name = std::string(channel->GetName()).substr(0, 255);
        std::string hint;
        KVX_UtilityManager::GetChannelHelpText(hint, channel->GetName());
        AddText(row, name.c_str(), 0)->SetDescription("%s", hint.c_str());
        if (channel->UsesColor) {
            auto* colour = new TGui_Button(row);
            colour->SetText("", false);
            colour->AutoSize = false;
            colour->SetPosition(75, 0);
            colour->Width = colour->Height = 20;
            // Gradient and interface brightness are both off, so that the face shows the channel's
            // colour as it is.
            colour->GradientFill = false;
            colour->BrightnessApplies = false;
            for (int c = 0; c < 3; ++c) colour->FaceColour[c] = channel->Color[c];
            colour->SetDescription("%s", "Color Button\n\n- Changes the color of the material.");
            colour->ClickTemplate = ChannelEvent(ColourEvent, *material, *mesh, *channel);
        }
        shown.MapBoxID = AddMapBox(row, *material, *mesh, *channel)->GetID();
        // The map box ends at 95 + 125 = 220, so 222 leaves a gap of 2. With a strength gauge of
        // 45 the offset gauge starts at 222 + 45 + 4 = 271, without one at 226.
        int x = 222;
        if (channel->UseStrength) {
            TGui_Gauge* strength =
                AddGauge(row, x, channel->StrengthMin * 100.0f, channel->StrengthMax * 100.0f,
                         channel->Strength * 100.0f, ChannelEvent(StrengthEvent, *material, *mesh, *channel));
            shown.StrengthID = strength->GetID();
            strength->SetDescription("%s", "Channel Strength\n- Specify the strength of the channel's effect.");
            x += 45;
        }
        // Has to precede the test below, which then gives these two channels an offset gauge. The
        // flag is written to the channel itself and so outlasts this window. The names match
        // without regard to case.
        if (CompareNoCase(channel->GetName(), "Bump") == 0 || CompareNoCase(channel->GetName(), "Displacement") == 0)
            channel->UseOffset = true;
        if (channel->UseOffset)
            shown.OffsetID = AddGauge(row, x + 4, 0.0f, 100.0f, channel->Offset * 100.0f,
                                      ChannelEvent(OffsetEvent, *material, *mesh, *channel))
                                 ->GetID();
    }
    UpdateLayout();
}

/*
 * Fills the item pages of a material and of one of its channels. The material page is a header and
 * a fixed set of commands, while the channel page reads the channel and offers its map, strength,
 * offset and color as far as the channel uses them. Nothing is changed here: the controls start
 * from the channel's values, and edits go to commands and handlers, with the map, strength and
 * offset controls carrying the channel's id.
 */
#include "gui/panels/MaterialPanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "gui/WindowProperties.h"
#include "gui/controls/KVXwxComboBox.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"

#include <string>
#include <vector>

namespace KVX::GUI {

namespace {

constexpr int NoMapTextID = 611;
constexpr int MapChoiceWidth = 150;

} // namespace

void MaterialPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
}

void MaterialPanel::AddActionControls()
{
    SetTargetPanel(this);
    AddButton(UIText(220), UIText(221), CommandFor("CreateNewMaterial"), true);
    AddSeparator();
    AddButton(UIText(1367), UIText(1368), CommandFor("AssignMaterialToSelection"), true);
    AddButton(UIText(224), UIText(225), CommandFor("DeleteMaterials"), true);
    AddSeparator();
    AddButton(UIText(300), UIText(301), CommandFor("CopyMaterial"), true);
    AddButton(UIText(302), UIText(303), CommandFor("PasteMaterial"), true);
    AddSeparator();
    ClearTargetPanel();
}

void MaterialChannelPanel::AddItemControls(KVX_Thingy* item, int count)
{
    AddItemHeader(item, count);
    auto* channel = dynamic_cast<TWEMMaterialChannel*>(item);
    if (!channel) return;
    SetTargetPanel(this);
    // Entry 0 means no map, so the maps follow from entry 1.
    std::vector<std::string> items{UIText(NoMapTextID)};
    KVX_WorkerManager* m = GetManagers();
    // The channel names a material map, which in turn names its source; a missing link gives
    // source 0 and leaves entry 0 selected.
    const auto* materialMap = GetThingyAs<TWEMMaterialMap>(channel->GetMapID());
    const uint32_t source = materialMap ? materialMap->MapSourceID : 0;
    int selection = 0;
    if (m && m->MapManager)
        for (const TWEMMaterialMapSource* map : m->MapManager->GetMaps()) {
            // Has to run before the map is added, when the size is still the index it will get:
            // with the no-map entry and two maps in the list, the third map is entry 3.
            if (source && map->GetID() == source) selection = int(items.size());
            items.emplace_back(map->GetName() ? map->GetName() : "");
        }
    const int id = int(channel->GetID());
    KVXwxComboBox* box =
        CreateLabeledComboBox(this, "Map", UIText(682), id, CommandHandlerFor(CommandFor("MaterialChannelMapSelected")),
                              items, selection, true);
    SetControlWidth(box, MapChoiceWidth);
    // Strength takes its limits from the channel, scaled to percent like the value: a StrengthMax
    // of 2 allows 200. Offset below has the fixed range 0 to 100.
    if (channel->UseStrength)
        CreateLabeledFloatSpin(this, "Strength", UIText(613), id,
                               CommandHandlerFor(HandlerCommand(&EventDispatch::MaterialChannelStrengthChanged)),
                               channel->Strength * 100.0f, channel->StrengthMin * 100.0f, channel->StrengthMax * 100.0f,
                               true, -1);
    if (channel->UseOffset)
        CreateLabeledFloatSpin(this, "Offset", "", id,
                               CommandHandlerFor(HandlerCommand(&EventDispatch::MaterialChannelOffsetChanged)),
                               channel->Offset * 100.0f, 0.0f, 100.0f, true, -1);
    if (channel->UsesColor)
        AddColorButton(UIText(587), UIText(588), CommandFor("MaterialChannelColorChanged"), channel->Color, true);
    AddSeparator();
    ClearTargetPanel();
}

} // namespace KVX::GUI

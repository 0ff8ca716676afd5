// The map commands 13000-13012: the map panel's buttons, the new-map window's OK events,
// the assignment of a map to a material channel and the rename of a map. The map manager
// does the work; the new-map and rename windows are requests on the window host.
//
// Map of this file:
//   helpers     registry, gauge rounding, texts
//   windows     13001, 13006, 13010, 13011, 13012
//   assignment  13007
//   drop        13008
//   HandleMapCommand
#include "core/CommandHandlers.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace map_commands {

// HandleMapCommand asks for a redraw, finds the map manager and passes the request to it or to a
// helper. The size window takes two requests: 13011 or 13006 opens it with starting values, and
// 13010 or 13001 reads its fields back. A drop is resolved in steps to a viewport, a map, a
// material and a channel, and is then posted as 13007, so dropped and directly requested
// assignments change channels through the same code. Objects travel between events as IDs and are
// looked up again on arrival.
constexpr int32_t HighlightMapsEvent = 1009;
constexpr int32_t ManagerTreesEvent = 12017;
constexpr int32_t MapsNodeEvent = 12018;

constexpr int32_t AssignMapEvent = 13007;

constexpr int ResetTransparencyTextID = 635;
constexpr int AssigningMapTextID = 819;
constexpr int NewMapNameTextID = 1065;
constexpr int AppliedToAllTextID = 1253;
constexpr int AppliedToOneTextID = 1254;
constexpr int ClearedMapTextID = 1255;
constexpr int ClearedAllTextID = 1256;
constexpr int HighlightAMapTextID = 1541;
constexpr int HighlightOneMapTextID = 1542;
constexpr int ChooseTextureChannelTextID = 1075;
constexpr int NoMaterialHereTextID = 1250;
constexpr int ApplyToWholeObjectTextID = 1252;

// A drop is refused unless the viewport's DisplayMode has this value, since only then is there a
// shown channel to aim at.
constexpr int32_t TextureChannelDisplayMode = 3;

// A cleared transparency channel stronger than this would leave its material see-through.
constexpr float TransparencyQuestionStrength = 0.9f;

// ==== helpers ====

KVX_MapManager* Maps(KVX_WorkerManager* managers)
{
    return managers ? managers->MapManager : nullptr;
}

// A gauge value to whole pixels, halves up. Values no map side can have (non-finite,
// negative, far too large) become -1, which the map manager refuses.
int32_t RoundGaugeValue(double value)
{
    // The test is written as a negation so that NaN, for which both comparisons are false, also
    // ends in -1. It must come before the cast, because converting a double outside the range of
    // int32_t is undefined.
    if (!(value >= 0.0 && value <= double(MaxMapSize) * 2.0)) return -1;
    // 255.5 becomes 256 and 255.4 becomes 255. A value such as -0.4 never gets here: it is refused
    // as negative, not rounded to 0.
    return static_cast<int32_t>(std::floor(value + 0.5));
}

// A UI line with its "%s" slots filled in order by hand: neither the line nor the names
// act as a format.
std::string FillMapTextSlots(int textID, std::initializer_list<std::string_view> values)
{
    std::string text = UIText(textID);
    size_t from = 0;
    for (std::string_view value : values) {
        const size_t slot = text.find("%s", from);
        // Values beyond the last slot are dropped; slots beyond the last value stay in the text as
        // they are.
        if (slot == std::string::npos) break;
        text.replace(slot, 2, value);
        // The search goes on behind the inserted value, so a "%s" inside a name is not taken for a
        // slot. "%s to %s" with "a%s" and "b" gives "a%s to b".
        from = slot + value.size();
    }
    return text;
}

// ==== windows (13001, 13006, 13010, 13011, 13012) ====

bool OpenResizeWindow(KVX_MapManager& maps)
{
    std::deque<TWEMMaterialMapSource*> highlighted;
    CollectMapSourcesInTree(maps.GetMapTree(), highlighted, true);
    // Without a highlighted map there is no size to start from, so the user is warned and the
    // window stays shut.
    if (highlighted.empty()) {
        WEMSystem().ShowWarning("%s", UIText(HighlightAMapTextID));
        PostEventID(HighlightMapsEvent);
        return false;
    }
    KVX_NewMapRequest request;
    request.Mode = 1;
    // With several maps highlighted, the first one alone supplies the ID and the starting size.
    request.TargetMapID = highlighted.front()->GetID();
    request.Width = highlighted.front()->GetWidth();
    request.Height = highlighted.front()->GetHeight();
    GetWindowHost().OpenNewMapWindow(request);
    return true;
}

bool OpenNewMapWindow(KVX_WorkerManager& managers)
{
    KVX_NewMapRequest request;
    request.Mode = 0;
    // Without a utility manager the standard name is offered without being made unique.
    if (managers.UtilityManager)
        managers.UtilityManager->MakeUniqueMapFileName(UIText(NewMapNameTextID), request.Name);
    else
        request.Name = UIText(NewMapNameTextID);
    request.Width = request.Height = DefaultMapSize;
    GetWindowHost().OpenNewMapWindow(request);
    return true;
}

// 13001 and 13010: the window closes only when the manager took its values.
bool AcceptNewMapWindow(KVX_MapManager& maps, bool create)
{
    const KVX_NewMapRequest fields = GetWindowHost().GetNewMapWindowFields();
    const int32_t width = RoundGaugeValue(fields.Width);
    const int32_t height = RoundGaugeValue(fields.Height);
    // Sizes are not tested here: a width of -5 reaches the manager as -1, the call fails and the
    // window stays open with the user's entries. The name matters only when creating.
    const bool done = create ? maps.CreateImageMap(fields.Name, width, height) : maps.ResizeImageMaps(width, height);
    if (done) GetWindowHost().CloseNewMapWindow();
    return done;
}

bool RenameAnchorMap(KVX_MapManager& maps)
{
    // Renaming works on the tree's single anchor, not on the highlighted maps that the resize
    // window uses.
    TWEMMaterialMapSource* map = GetMapSourceByID(maps.GetMapTree()->GetAnchorID());
    if (!map) {
        WEMSystem().ShowWarning("%s", UIText(HighlightOneMapTextID));
        PostEventID(HighlightMapsEvent);
        return false;
    }
    KVX_RenameRequest request;
    request.TargetID = map->GetID();
    request.Text = map->GetName();
    request.OkEvent = MapsNodeEvent;
    const uint32_t mapID = map->GetID();
    // The check runs after this function has returned, so it holds the ID and looks up the map and
    // the managers each time instead of keeping pointers that could go stale. Without a utility
    // manager it refuses the text.
    request.Check = [mapID](const std::string& text) {
        KVX_WorkerManager* registry = GetManagers();
        return registry && registry->UtilityManager &&
               registry->UtilityManager->ValidateMapFileName(text, GetMapSourceByID(mapID), nullptr);
    };
    GetWindowHost().OpenRenameWindow(request);
    return true;
}

// ==== assignment (13007) ====

// The map source a channel shows now; 0 for none.
uint32_t ShownMapSourceID(const TWEMMaterialChannel& channel)
{
    // Two steps lead to the source: the channel holds the ID of a material map, and that map holds
    // the ID of the source. An ID that no longer resolves counts as no map.
    const auto* materialMap = channel.GetMapID() ? GetThingyAs<TWEMMaterialMap>(channel.GetMapID()) : nullptr;
    return materialMap ? materialMap->MapSourceID : 0;
}

void PointChannelAt(TWEMMaterialChannel& channel, const TWEMMaterialMap* materialMap, const TWEMMaterialMapSource* map)
{
    // ID and file name are set together so that they describe the same map. Null pointers clear
    // both, giving 0 and an empty name.
    channel.SetMapID(materialMap ? materialMap->GetID() : 0);
    channel.SetMapFileName(map ? map->GetMapFileName() : std::string());
}

// The event carries channel, mesh, material and map source in ID parameters 0 to 3. Map 0 clears
// the channel, and integer parameter 0 set to 1 widens the change to the channel of the same name
// in all materials of the mesh.
bool AssignMapToChannel(const WEMEvent& event, KVX_MapManager& maps)
{
    TWEMMaterialChannel* channel = GetMaterialChannelByID(event.IDParameters[0]);
    auto* mesh = GetThingyAs<KVX_Mesh>(event.IDParameters[1]);
    TWEMMaterial* material = GetMaterialByID(event.IDParameters[2]);
    const uint32_t mapID = event.IDParameters[3];
    TWEMMaterialMapSource* map = mapID ? GetMapSourceByID(mapID) : nullptr;
    // All refusals come before the undo entry, so a request that changes nothing leaves no step
    // behind. A non-zero map ID that finds no map is refused rather than treated as a request to
    // clear.
    if (!channel || !mesh || !material || (mapID && !map) || ShownMapSourceID(*channel) == mapID) return false;

    KVX_WorkerManager* managers = GetManagers();
    KVX_Object* object = mesh->GetObject();
    // Must stay ahead of the channel changes, so that the undo step can record the old
    // assignments.
    if (managers && managers->UndoManager) managers->UndoManager->PushMapAssignmentsUndo(object, UIText(AssigningMapTextID), false);
    // Fetched once for the mesh and shared by all the channels changed below; null when clearing.
    const TWEMMaterialMap* materialMap = map ? maps.GetMaterialMapForSource(mesh, map, true) : nullptr;

    const std::string channelName = channel->GetName();
    const std::string objectName = object ? object->GetName() : std::string();
    std::vector<TWEMMaterialChannel*> changed;
    if (event.IntParameters[0] == 1) {
        const TWEMMaterialList& materials = mesh->GetMaterialList();
        // Materials without a channel of that name are passed over: of three materials where two
        // have it, two channels change.
        for (int32_t i = 0; i < materials.GetCount(); ++i)
            if (TWEMMaterial* each = materials.GetItem(i))
                if (TWEMMaterialChannel* same = each->GetChannel(channelName)) changed.push_back(same);
        WEMSystem().ShowStatus("%s", map ? FillMapTextSlots(AppliedToAllTextID, {map->GetName(), channelName, objectName}).c_str()
                                         : FillMapTextSlots(ClearedAllTextID, {channelName, objectName}).c_str());
    } else {
        changed.push_back(channel);
        WEMSystem().ShowStatus(
            "%s", map ? FillMapTextSlots(AppliedToOneTextID, {map->GetName(), channelName, material->GetName(), objectName}).c_str()
                      : FillMapTextSlots(ClearedMapTextID, {channelName, material->GetName(), objectName}).c_str());
    }
    // Both branches only collect channels, so the change itself is made in one place.
    for (TWEMMaterialChannel* each : changed) PointChannelAt(*each, materialMap, map);

    // A height map channel marks the whole mesh dirty; for other channels dropping the display
    // lists is enough.
    if (KVX_ViewportManager::IsHeightMapChannel(channel))
        mesh->MarkAllDirty();
    else
        mesh->InvalidateDisplayLists();
    PostEventID(RefreshToolsEvent);
    maps.MapChanged(map);
    maps.RenderOverdrawMaps();

    if (!map) {
        std::vector<TWEMMaterialChannel*> seeThrough;
        // The comparison is strict: a strength of 1.0 leads to the question, 0.9 or less does not.
        for (TWEMMaterialChannel* each : changed)
            if (CompareNoCase(each->GetName(), "Transparency") == 0 && each->Strength > TransparencyQuestionStrength)
                seeThrough.push_back(each);
        // The empty test comes first, so nobody is asked without need. One answer covers all the
        // channels found.
        if (!seeThrough.empty() && WEMSystem().Confirm(false, "%s", UIText(ResetTransparencyTextID)))
            for (TWEMMaterialChannel* each : seeThrough) each->Strength = 0.0f;
    }
    // Posted last, after the question may have changed strengths.
    PostEventID(ManagerTreesEvent);
    return true;
}

// ==== drop (13008) ====

// The map named by the first word of a drop's text, which must be a whole number, or by the
// word after "Map" (a thumbnail's drag text); null for any other text.
TWEMMaterialMapSource* DroppedMapSource(const char* text)
{
    if (!text) return nullptr;
    std::string_view word(text);
    // Skips leading blanks and returns the word without consuming it, so the caller has to remove
    // "Map" before asking for the next one.
    const auto nextWord = [&word] {
        const size_t start = word.find_first_not_of(" \t");
        // A text of nothing but blanks has no start; the whole view is removed then, because
        // remove_prefix must not get a count larger than the size.
        word.remove_prefix(start == std::string_view::npos ? word.size() : start);
        return word.substr(0, word.find_first_of(" \t\r\n"));
    };
    std::string_view first = nextWord();
    if (first == "Map") {
        word.remove_prefix(first.size());
        first = nextWord();
    }
    word = first;
    if (word.empty()) return nullptr;
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), id);
    // The whole word has to be digits. "Map 42 bricks" and "42 bricks" both give 42, while "42x"
    // stops at the x and gives null, as does a number too large for 32 bits.
    if (error != std::errc() || end != word.data() + word.size()) return nullptr;
    return GetMapSourceByID(id);
}

// A map dropped on a viewport panel goes to the channel the viewport shows of the material
// under the drop point (the whole object's, when the user says so), through 13007.
bool DropMapOnViewport(const WEMEvent& event, KVX_MapManager& maps, KVX_WorkerManager& managers)
{
    // The event's target is the panel; the window host tells which viewport it shows.
    const uint32_t panel = event.GetTargetObjectID();
    auto* viewport = GetThingyAs<KVX_Viewport>(GetWindowHost().GetViewportPanelViewport(panel));
    TWEMMaterialMapSource* map = DroppedMapSource(event.GetStringParameter(0));
    if (!viewport || !map || !managers.ViewportManager) return false;
    if (viewport->DisplayMode != TextureChannelDisplayMode) {
        WEMSystem().ShowWarning("%s", UIText(ChooseTextureChannelTextID));
        return false;
    }
    float point[2] = {0.0f, 0.0f};
    if (!GetWindowHost().ViewportPanelPointToViewport(panel, event.GetX(), event.GetY(), point)) return false;
    KVX_MeshRoot* hit = nullptr;
    // Starting values that stand for a miss: if the search sets nothing, the tests below find no
    // material and the user is told so.
    int32_t polygon = -1;
    managers.ViewportManager->FindClosestPolygon(viewport, hit, polygon, point[0], point[1], 0, 1, nullptr);
    // A hit that is not a KVX_Mesh becomes null and ends in the same warning as a drop on empty
    // space.
    auto* mesh = dynamic_cast<KVX_Mesh*>(hit);
    const TWEMPolygon* polygons = mesh ? mesh->GetPolygons() : nullptr;
    TWEMMaterial* material = nullptr;
    // The index is checked against the polygon count before the array is read.
    if (polygons && polygon >= 0 && polygon < mesh->GetPCount())
        material = mesh->GetMaterialList().GetItem(polygons[polygon].MaterialIndex);
    if (!material) {
        WEMSystem().ShowWarning("%s", UIText(NoMaterialHereTextID));
        return false;
    }
    TWEMMaterialChannel* channel = maps.GetViewportChannel(viewport, material);
    if (!channel) {
        WEMSystem().ShowWarning("%s", UIText(ChooseTextureChannelTextID));
        return false;
    }
    bool wholeObject = false;
    // With a single material both answers would mean the same, so the question is skipped and the
    // assignment stays with that material.
    if (mesh->GetMaterialList().GetCount() >= 2) {
        const KVX_Object* object = mesh->GetObject();
        const std::string question = FillMapTextSlots(
            ApplyToWholeObjectTextID, {object ? object->GetName() : mesh->GetName(), material->GetName()});
        wholeObject = WEMSystem().Confirm(true, "%s", question.c_str());
    }
    auto assign = std::make_unique<WEMEvent>(AssignMapEvent);
    assign->IDParameters[0] = channel->GetID();
    assign->IDParameters[1] = mesh->GetID();
    assign->IDParameters[2] = material->GetID();
    assign->IDParameters[3] = map->GetID();
    assign->IntParameters[0] = wholeObject ? 1 : 0;
    PostEvent(std::move(assign));
    // True means that the assignment was posted, not that it took effect: dropping the map a
    // channel already shows succeeds here and is refused later by AssignMapToChannel.
    return true;
}

} // namespace map_commands
} // namespace

// ==== HandleMapCommand ====

bool HandleMapCommand(WEMEvent* event)
{
    using namespace map_commands;
    if (!event) return false;
    // Comes before the other checks, so refused and unknown commands also ask for a redraw.
    RequestRedraw();
    KVX_WorkerManager* managers = GetManagers();
    KVX_MapManager* maps = Maps(managers);
    // Maps returns null for null managers, so past this line managers can be dereferenced too.
    if (!maps) return false;
    switch (event->ID) {
    case 13001: return AcceptNewMapWindow(*maps, false);
    case 13002: maps->NormalizeImageMaps(); return true;
    case 13003: maps->InvertImageMaps(); return true;
    case 13004: maps->ConvertImageMapsToGreyscale(); return true;
    case 13005: maps->ClearImageMaps(); return true;
    case 13006: return OpenResizeWindow(*maps);
    case 13007: return AssignMapToChannel(*event, *maps);
    case 13009: maps->DeleteImageMaps(); return true;
    case 13010: return AcceptNewMapWindow(*maps, true);
    case 13011: return OpenNewMapWindow(*managers);
    case 13012: return RenameAnchorMap(*maps);
    case 13008: return DropMapOnViewport(*event, *maps, *managers);
    // 13000 is no command.
    default: return false;
    }
}

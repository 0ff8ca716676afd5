// The paint setup wizard: options, the run over the objects, the setup of one mesh (layout,
// maps, start colours, the grid, assignments) and the layout preview.
//
// Map of this file:
//   helpers     managers, the channel table, material tests, map clean-up
//   tool        construction, options, viewports
//   run         HandlePaintWizardExecute
//   one mesh    SetupMeshForPainting
//   grid        FillPaintWizardGrid
//   preview     DrawOverlay
#include "tools/KVX_PaintWizard.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "materials/ChannelDisplayNames.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_AutoMap.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolDrawList.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <new>
#include <string>
#include <vector>

// ==== helpers ====

namespace {

// These numbers are handed to UIText, or to FillTextSlot where a name goes into the text, so each
// has to match its entry in the language table.
constexpr int WizardTextID = 910, WizardHelpTextID = 911;
constexpr int WizardHeadingTextID = 1044;
constexpr int WidthTextID = 913, WidthHelpTextID = 914;
constexpr int HeightTextID = 915, HeightHelpTextID = 916;
constexpr int UVHeadingTextID = 1227;
constexpr int AutoUVTextID = 1228, AutoUVHelpTextID = 1229;
constexpr int QualityTextID = 803, QualityHelpTextID = 804;
constexpr int MagnifierTextID = 805, MagnifierHelpTextID = 806;
constexpr int MoreHeadingTextID = 1230;
constexpr int ClearMapsTextID = 1231, ClearMapsHelpTextID = 1232;
constexpr int GridTextID = 1233, GridHelpTextID = 1234;
constexpr int PreviewTextID = 1235, PreviewHelpTextID = 1236;
constexpr int ExecuteTextID = 908, ExecuteHelpTextID = 909;
constexpr int WizardConfirmTextID = 1708;
constexpr int ReadOnlyTextID = 1040;
constexpr int NothingAttemptedTextID = 1260;
constexpr int NothingSetUpTextID = 1261;
constexpr int WizardCompleteTextID = 930;
constexpr int QuickRenderInvalidTextID = 1656;
constexpr int ColorHelpTextID = 919, BumpHelpTextID = 921, TransparencyHelpTextID = 923;
constexpr int DisplacementHelpTextID = 925, SpecularHelpTextID = 927, AmbientHelpTextID = 929;
// Takes width, height and object name in this order; the ShowError call in SetupMeshForPainting
// has to pass them the same way.
constexpr const char* WizardOutOfMemoryText =
    "There is not enough memory for maps of %d x %d pixels; the maps of \"%s\" were not made.";
constexpr int32_t WizardRedrawEvent = 7033;
constexpr int32_t WizardPanelsEvent = 12017;
constexpr int32_t ExecuteArgument = 1;
// The two limits serve the sliders and RoundHalfUp alike, so a size that reaches MapWidth by
// another way is still brought into range before it becomes pixels.
constexpr float SmallestMapSide = 2.0f;
constexpr float LargestMapSide = 20000.0f;
// A polygon counts as selected above this value.
constexpr float WizardSelectedValue = 0.299f;
// The layout preview covers [-0.85, 0.85] of the viewport.
constexpr float PreviewScale = 1.7f;

// The maps the wizard makes, in the order it makes them.
struct ChannelSpec {
    // Channel is the key for looking up the material's channel, FileName the proposal for a unique
    // name. Create points at the wizard's switch for this row, and Start is one grey value used
    // for red, green and blue.
    const char* Channel;
    const char* FileName;
    unsigned char KVX_PaintWizard::*Create;
    float Start;
};
// The row number has a meaning elsewhere: SetupMeshForPainting treats row 0 as the colour map
// (white fill, grid) and row 2 as transparency (strength), and AssignOrder lists rows. Moving a
// row means changing all of these. Row 0's Start is not read, since that map gets its white
// directly.
constexpr ChannelSpec Channels[] = {
    {"Color", "Color.PNG", &KVX_PaintWizard::CreateColorMap, 1.0f},
    {"Bump", "Bump.PNG", &KVX_PaintWizard::CreateBumpMap, 0.5f},
    {"Transparency", "Transparency.PNG", &KVX_PaintWizard::CreateTransparencyMap, 1.0f},
    {"Displacement", "Displacement.PNG", &KVX_PaintWizard::CreateDisplacementMap, 0.5f},
    {"Specular", "Specular.PNG", &KVX_PaintWizard::CreateSpecularMap, 0.0f},
    {"Ambient", "Ambient.PNG", &KVX_PaintWizard::CreateAmbientMap, 0.0f},
};
// Has to equal the number of rows in Channels: it bounds the loop over the table and sizes the
// array of made maps and AssignOrder.
constexpr int ChannelCount = 6;
// The order in which a material's channels receive their maps.
constexpr int AssignOrder[ChannelCount] = {0, 1, 3, 2, 4, 5};

// Precondition: the managers exist. Unlike the handler, this helper does not test for null, so it
// belongs behind a caller that has done so.
KVX_WorkerManager& Managers()
{
    return *GetManagers();
}

// Clamps first, then rounds halves upward, so the conversion to int stays in range: 1023.4 gives
// 1023, 2.5 gives 3, and 0 gives 2.
int RoundHalfUp(float value)
{
    return static_cast<int>(std::floor(std::clamp(value, SmallestMapSide, LargestMapSide) + 0.5f));
}

// Whether the mesh has a polygon that is neither hidden nor locked.
bool HasOpenPolygon(KVX_Mesh& mesh)
{
    // One open polygon is enough, so the search ends at the first; a mesh without polygons answers
    // false.
    for (int32_t p = 0; p < mesh.GetPCount(); ++p)
        if (!mesh.IsPolygonHiddenOrLocked(p)) return true;
    return false;
}

// WhollySelected without the automatic layout: some polygon selected above 0.299, and none
// hidden, locked or at or below it.
void MarkWhollySelectedMaterials(KVX_Mesh& mesh)
{
    // One pass over the polygons keeps two marks per material, and the verdict comes only at the
    // end. With selections 0.5 and 0.2 a material is both "any" and "spoilt" and fails; a material
    // that no polygon uses has neither mark and fails too.
    const int32_t count = mesh.GetMaterialCount();
    std::vector<unsigned char> any(static_cast<size_t>(std::max(count, 0)), 0);
    std::vector<unsigned char> spoilt(any.size(), 0);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const int32_t m = mesh.GetPolygonMaterialIndex(p);
        // Both vectors are indexed by the material number, so a polygon with no valid material
        // must be left out here.
        if (m < 0 || m >= count) continue;
        const bool selected = mesh.GetPolygonSelection(p) > WizardSelectedValue;
        // A hidden or locked polygon spoils its material even when it is selected; it may still
        // set "any", but the spoilt mark wins.
        if (mesh.IsPolygonHiddenOrLocked(p) || !selected) spoilt[static_cast<size_t>(m)] = 1;
        if (selected) any[static_cast<size_t>(m)] = 1;
    }
    // Writes false as well as true, so no mark from an earlier run survives on a material.
    for (int32_t m = 0; m < count; ++m)
        if (TWEMMaterial* material = mesh.GetMaterial(m))
            material->WhollySelected = any[static_cast<size_t>(m)] && !spoilt[static_cast<size_t>(m)];
}

// The image a map's start colour and mask go into: its default (first) layer's, made when
// missing, whichever layer is current; the map itself without layers.
TWEMMaterialMapSource* StartImage(TWEMMaterialMapSource& map)
{
    TWEMMaterialMapSource* image = map.GetFirstLayerImage(true);
    return image ? image : &map;
}

// The mask gets one byte per pixel at the size of the map; 255 everywhere lets the whole start
// colour show.
void MakeOpaque(TWEMMaterialMapSource& image, int32_t width, int32_t height)
{
    TWEMImageMap& mask = image.GetMask();
    mask.SetSize(width, height, 1);
    mask.Fill(255);
}

// Deletes the maps of the list (made by this run), keeping the user's highlights.
void DeleteMadeMaps(KVX_MapManager& maps, const std::vector<TWEMMaterialMapSource*>& made)
{
    // With nothing made, the user's highlights are not touched at all.
    if (made.empty()) return;
    // Deletion works on whatever is highlighted, so the highlights are saved, replaced by the made
    // maps, and put back afterwards.
    std::vector<TWEMMaterialMapSource*> highlighted;
    for (TWEMMaterialMapSource* map : maps.GetMaps())
        if (map->IsSelected()) highlighted.push_back(map);
    // Without this step the maps the user had highlighted would be deleted along with the made
    // ones.
    maps.GetMapTree()->DeselectAll();
    for (TWEMMaterialMapSource* map : made) map->SetSelected(true);
    maps.DeleteHighlightedMaps();
    // A made map may itself have been in the saved list. It is gone by now, so its pointer is only
    // compared, never followed.
    for (TWEMMaterialMapSource* map : highlighted)
        if (std::find(made.begin(), made.end(), map) == made.end()) map->SetSelected(true);
}

} // namespace

// ==== tool ====

KVX_PaintWizard::KVX_PaintWizard()
{
    // The texts pass through "%s" so that a percent sign in a translation is not read as a format.
    SetName("%s", UIText(WizardTextID));
    SetDescription("%s", UIText(WizardHelpTextID));
    IconTexture = FindTexture("PaintWizard");
}

// Accepts the current viewport alone, and only while the layout preview is switched on; a null
// viewport or missing managers give false.
bool KVX_PaintWizard::AcceptsViewport(const KVX_Viewport* viewport) const
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    return DisplayUVMapping && viewport && views && viewport == views->GetCurrentViewport();
}

void KVX_PaintWizard::CreateParameters()
{
    AddHeading(UIText(WizardHeadingTextID), nullptr);
    // The strings live in this array because the specs below hold only their c_str() pointers,
    // which must stay valid until both groups are added. Ambient stands before Specular here, the
    // reverse of the Channels table, so these indices must not be used for that table.
    const std::string names[ChannelCount] = {
        GetChannelShortDisplayName("Color"),        GetChannelShortDisplayName("Bump"),
        GetChannelShortDisplayName("Transparency"), GetChannelShortDisplayName("Displacement"),
        GetChannelShortDisplayName("Ambient"),      GetChannelShortDisplayName("Specular")};
    const KVX_CheckBoxSpec first[3] = {{names[0].c_str(), UIText(ColorHelpTextID), &CreateColorMap},
                                       {names[1].c_str(), UIText(BumpHelpTextID), &CreateBumpMap},
                                       {names[2].c_str(), UIText(TransparencyHelpTextID), &CreateTransparencyMap}};
    AddCheckBoxGroup("", "", first);
    const KVX_CheckBoxSpec second[3] = {{names[3].c_str(), UIText(DisplacementHelpTextID), &CreateDisplacementMap},
                                        {names[4].c_str(), UIText(AmbientHelpTextID), &CreateAmbientMap},
                                        {names[5].c_str(), UIText(SpecularHelpTextID), &CreateSpecularMap}};
    AddCheckBoxGroup("", "", second);
    AddSliderParameter(UIText(WidthTextID), UIText(WidthHelpTextID), &MapWidth, SmallestMapSide, LargestMapSide);
    AddSliderParameter(UIText(HeightTextID), UIText(HeightHelpTextID), &MapHeight, SmallestMapSide, LargestMapSide);
    AddHeading(UIText(UVHeadingTextID), nullptr);
    AddCheckBoxParameter(UIText(AutoUVTextID), UIText(AutoUVHelpTextID), &AutoUVMap);
    AddPercentParameter(UIText(QualityTextID), UIText(QualityHelpTextID), &AutoMapQuality, 0.0f, 1.0f);
    AddPercentParameter(UIText(MagnifierTextID), UIText(MagnifierHelpTextID), &AutoMapSelectionMagnifier, 0.1f, 10.0f);
    AddHeading(UIText(MoreHeadingTextID), nullptr);
    AddCheckBoxParameter(UIText(ClearMapsTextID), UIText(ClearMapsHelpTextID), &ClearExistingMaps);
    AddCheckBoxParameter(UIText(GridTextID), UIText(GridHelpTextID), &MakeGrid);
    AddCheckBoxParameter(UIText(PreviewTextID), UIText(PreviewHelpTextID), &DisplayUVMapping);
    AddHeading(nullptr, nullptr);
    // The handler is a free function; it finds its way back to this wizard through the Owner of
    // the button parameter.
    AddButtonParameter(UIText(ExecuteTextID), UIText(ExecuteHelpTextID), HandlePaintWizardExecute, ExecuteArgument);
}

// ==== run ====

bool HandlePaintWizardExecute(WEMEvent* event)
{
    // The event names the button parameter as its target, and the parameter's Owner leads to the
    // wizard. The cast gives null if some other tool owns the parameter, and the handler then
    // answers false before anything has changed.
    auto* option = event ? GetThingyAs<KVX_Parameter>(event->GetTargetObjectID()) : nullptr;
    auto* wizard = option ? dynamic_cast<KVX_PaintWizard*>(option->Owner) : nullptr;
    KVX_WorkerManager* managers = GetManagers();
    if (!wizard || !managers || !managers->ObjectManager) return false;
    KVX_ObjectManager& objects = *managers->ObjectManager;
    TWEMSystem& system = WEMSystem();
    // An empty scene is not asked about: the loop then finds nothing and the run ends with the
    // "nothing attempted" warning.
    if (objects.GetObjectCount() > 0 && !system.ConfirmOkCancel("%s", UIText(WizardConfirmTextID))) return false;
    // Comes after the confirmation, so cancelling leaves both lists whole.
    if (managers->UndoManager) {
        managers->UndoManager->ClearUndoList();
        managers->UndoManager->ClearRedoList();
    }
    // SetupCount is raised by SetupMeshForPainting, while "attempted" is set here. Together they
    // tell apart a run that found no usable mesh from one whose meshes had nothing to set up.
    wizard->SetupCount = 0;
    bool attempted = false;
    std::deque<KVX_Object*> list;
    for (KVX_Object* object : objects.GetObjects(list, 0)) {
        system.Tick();
        // A read-only object does not count as attempted, so a scene of nothing else warns for
        // each object and then once for the whole run.
        if (object->IsReadOnly()) {
            system.ShowWarning("%s", FillTextSlot(ReadOnlyTextID, object->GetName()).c_str());
            continue;
        }
        KVX_Mesh* mesh = object->Mesh.get();
        if (!mesh || mesh->GetVisiblePolygonCount() <= 0 || !HasOpenPolygon(*mesh)) continue;
        // SetupMeshForPainting takes its mesh from this field, which is cleared right after the
        // call so that no pointer to the mesh outlives the run.
        wizard->TargetMesh = mesh;
        attempted = true;
        const bool made = wizard->SetupMeshForPainting();
        wizard->TargetMesh = nullptr;
        // False means that memory for the maps ran out. The next mesh would ask for the same
        // sizes, so the run stops; meshes finished before it keep their maps.
        if (!made) break;
    }
    system.EndBusy();
    if (!attempted) {
        system.ShowWarningIfNew("%s", UIText(NothingAttemptedTextID));
    } else if (wizard->SetupCount > 0) {
        system.ShowStatus("%s", UIText(WizardCompleteTextID));
        objects.ObjectsChanged(true, true);
        if (managers->MapManager) managers->MapManager->RenderOverdrawMaps();
        PostEventID(WizardRedrawEvent);
        PostEventID(WizardPanelsEvent);
    } else {
        system.ShowWarning("%s", UIText(NothingSetUpTextID));
    }
    return true;
}

// ==== one mesh ====

bool KVX_PaintWizard::SetupMeshForPainting()
{
    KVX_WorkerManager& managers = Managers();
    KVX_Mesh* mesh = TargetMesh;
    // True means "go on with the next mesh", not "set up"; only the memory failure below answers
    // false.
    if (!mesh || !managers.MapManager) return true;
    KVX_MapManager& maps = *managers.MapManager;
    TWEMSystem& system = WEMSystem();
    if (managers.ViewportManager) managers.ViewportManager->SetSpecialViewMode(0);
    if (managers.UndoManager) {
        managers.UndoManager->ClearUndoList();
        managers.UndoManager->ClearRedoList();
    }
    // Fixed before the layout step, because the automatic layout and the maps must work with the
    // same pixel size.
    MapWidthPixels = RoundHalfUp(MapWidth);
    MapHeightPixels = RoundHalfUp(MapHeight);

    if (AutoUVMap) {
        // The layout reads its target size from variables that do not belong to the wizard, so
        // they are lent the map size for this one call and then restored.
        const int savedWidth = AutoMapTargetWidth, savedHeight = AutoMapTargetHeight;
        AutoMapTargetWidth = MapWidthPixels;
        AutoMapTargetHeight = MapHeightPixels;
        mesh->AutoMapSelectedPolygons();
        // The subdivision levels were built before the new layout, so they are dropped and the
        // status line says so.
        if (mesh->GetSubDLevelMesh()) {
            mesh->DeleteSubDLevels();
            system.ShowStatus("%s", UIText(QuickRenderInvalidTextID));
        }
        AutoMapTargetWidth = savedWidth;
        AutoMapTargetHeight = savedHeight;
    } else {
        MarkWhollySelectedMaterials(*mesh);
    }
    // The marks must be fresh here, whichever branch ran: they decide both whether maps are made
    // at all and which materials receive them.
    int wholly = 0;
    for (int32_t m = 0; m < mesh->GetMaterialCount(); ++m)
        if (TWEMMaterial* material = mesh->GetMaterial(m); material && material->WhollySelected) ++wholly;
    // Not a failure, so the run continues; SetupCount stays as it was, which can lead to the
    // "nothing set up" warning.
    if (wholly == 0) return true;

    // Counted in advance and taken back in the catch block if the maps cannot be made.
    ++SetupCount;
    // Indexed by the rows of Channels, with null where a channel is switched off; madeList holds
    // the same maps without gaps for the clean-up.
    TWEMMaterialMapSource* made[ChannelCount] = {};
    std::vector<TWEMMaterialMapSource*> madeList;
    try {
        // Sizes in 64 bits: a map that cannot exist throws before anything is allocated.
        (void)TWEMImageMap::ByteCount(MapWidthPixels, MapHeightPixels, 3);
        for (int k = 0; k < ChannelCount; ++k) {
            const ChannelSpec& spec = Channels[k];
            if (!(this->*spec.Create)) continue;
            TWEMMaterialMapSource* map = maps.CreateMap();
            // Listed before its size is set, so that if the allocation or a fill throws, this
            // unfinished map is deleted too.
            madeList.push_back(map);
            made[k] = map;
            map->SetSize(MapWidthPixels, MapHeightPixels, 3);
            // Without a utility manager the plain file name from the table is used.
            std::string name = spec.FileName;
            if (managers.UtilityManager) managers.UtilityManager->MakeUniqueMapFileName(spec.FileName, name);
            map->SetName("%s", name.c_str());
            map->SetMapFileName(name);
            // The colour map is filled itself, while the other maps take their grey in the first
            // layer's image under an opaque mask.
            if (k == 0) {
                map->FillWithColor(1.0f, 1.0f, 1.0f);
            } else {
                TWEMMaterialMapSource* image = StartImage(*map);
                MakeOpaque(*image, MapWidthPixels, MapHeightPixels);
                image->FillWithColor(spec.Start, spec.Start, spec.Start);
            }
            system.Tick();
        }
        // The grid is drawn into the colour map, so MakeGrid has no effect while the colour
        // channel is switched off.
        if (MakeGrid && made[0]) {
            TWEMMaterialMapSource* image = StartImage(*made[0]);
            MakeOpaque(*image, MapWidthPixels, MapHeightPixels);
            // FillPaintWizardGrid writes width * height * 3 bytes without knowing the buffer's
            // size, so the image must match exactly: 1024 x 1024 needs 3,145,728 bytes.
            if (image->GetWidth() != MapWidthPixels || image->GetHeight() != MapHeightPixels ||
                image->GetBytesPerPixel() != 3)
                image->SetSize(MapWidthPixels, MapHeightPixels, 3);
            if (unsigned char* pixels = image->GetPixels())
                FillPaintWizardGrid(pixels, MapWidthPixels, MapHeightPixels);
            // The pixels were written through a raw pointer, so the image has to be told that it
            // changed.
            image->MarkChanged();
        }
    } catch (const std::bad_alloc&) {
        // No half-made map stays; the materials keep the maps they had.
        DeleteMadeMaps(maps, madeList);
        // The mesh no longer counts as set up. Only the maps are taken back: an automatic layout
        // made above stays.
        --SetupCount;
        const KVX_Object* object = mesh->GetObject();
        system.ShowError(WizardOutOfMemoryText, MapWidthPixels, MapHeightPixels, object ? object->GetName() : "");
        return false;
    }

    // Assignment starts only once every map exists, which is why a failure above leaves the
    // materials alone.
    for (int32_t m = 0; m < mesh->GetMaterialCount(); ++m) {
        TWEMMaterial* material = mesh->GetMaterial(m);
        if (!material || !material->WhollySelected) continue;
        // Empties each channel, also those that get no new map: with only Color switched on, a
        // material's Bump map goes too. It must run before the assignment, or it would wipe the
        // new IDs.
        if (ClearExistingMaps)
            for (TWEMMaterialChannel* channel : material->GetChannels())
                if (channel) channel->SetMapID(0);
        for (const int k : AssignOrder) {
            TWEMMaterialChannel* channel = material->GetChannel(Channels[k].Channel);
            if (!made[k] || !channel) continue;
            // The channel stores the ID of a material map obtained for this mesh and source, not
            // that of the source itself. If none comes back, the channel's map ID stays as the
            // step above left it.
            if (TWEMMaterialMap* own = maps.GetMaterialMapForSource(mesh, made[k], true))
                channel->SetMapID(own->GetID());
            // Row 2 is Transparency, whose channel is set to full strength along with its new map.
            if (k == 2) channel->Strength = 1.0f;
        }
    }
    maps.RenderOverdrawMaps();
    return true;
}

// ==== grid ====

void FillPaintWizardGrid(unsigned char* pixels, int32_t width, int32_t height)
{
    // Rows are packed without padding, three bytes per pixel: at width 64, row 2 starts at byte
    // 384.
    if (!pixels || width <= 0 || height <= 0) return;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (int32_t j = 0; j < height; ++j) {
        unsigned char* row = pixels + static_cast<size_t>(j) * static_cast<size_t>(width) * 3;
        for (int32_t k = 0; k < width; ++k) {
            // Red falls and green rises from left to right, blue rises with the row number. At
            // width 256, red runs from 255/256 to 0 and green from 0 to 255/256, so a value never
            // quite reaches 1.
            float r = static_cast<float>(width - 1 - k) / w, g = static_cast<float>(k) / w,
                  b = static_cast<float>(j) / h;
            // Halves the colour on one-pixel lines, every 64 pixels in both directions, starting
            // at row and column 0.
            if (k % 64 == 0 || j % 64 == 0) r *= 0.5f, g *= 0.5f, b *= 0.5f;
            // Checks are 8 pixels wide: (7, 0) lies in an even check, (8, 0) in an odd one.
            const bool oddCheck = ((k / 8 + j / 8) & 1) != 0;
            const bool oddPixel = ((k + j) & 1) != 0;
            // Pixels alternate inside each check. An odd check gives factors 0.8 and 0.64 (odd
            // pixels), an even one 0.8 (even pixels) and 1, so odd checks look darker overall.
            if (oddCheck) {
                r *= 0.8f, g *= 0.8f, b *= 0.8f;
                if (oddPixel) r *= 0.8f, g *= 0.8f, b *= 0.8f;
            } else if (!oddPixel) {
                r *= 0.8f, g *= 0.8f, b *= 0.8f;
            }
            unsigned char* p = row + 3 * static_cast<size_t>(k);
            // The cast cuts off the fraction. Pixel (0, 0) at width 256: red 0.996, halved by the
            // line to 0.498, times 0.8 is 0.398, times 255 is 101.6, stored as 101; green and blue
            // are 0.
            p[0] = static_cast<unsigned char>(r * 255.0f);
            p[1] = static_cast<unsigned char>(g * 255.0f);
            p[2] = static_cast<unsigned char>(b * 255.0f);
        }
    }
}

// ==== preview ====

void KVX_PaintWizard::DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    KVX_Tool::DrawOverlay(mesh, viewport, x, y);
    KVX_ToolDrawList* list = KVX_ToolDrawList::Target();
    KVX_WorkerManager* managers = GetManagers();
    // The mesh serves only as a condition here: the preview shows the layouts of all objects, not
    // just this one.
    if (!list || !DisplayUVMapping || !mesh || !managers || !managers->ObjectManager) return;
    // Clears the scene's depth values so that the preview is not hidden behind the model.
    list->ClearDepth();
    list->MatrixMode(KVX_DrawMatrix::Projection);
    list->LoadIdentity();
    list->MatrixMode(KVX_DrawMatrix::ModelView);
    list->LoadIdentity();
    // Each point is first moved by -0.5 and then scaled, so 0 lands at -0.85 and 1 at 0.85. The
    // zero scale flattens depth.
    list->Scale(PreviewScale, PreviewScale, 0.0f);
    list->Translate(-0.5f, -0.5f, 0.0f);
    list->FlatState();
    list->Blend(true);
    list->Colour(1.0f, 1.0f, 1.0f, 0.8f);
    list->Begin(KVX_DrawPrimitive::Quads);
    list->Vertex(0.0f, 0.0f);
    list->Vertex(1.0f, 0.0f);
    list->Vertex(1.0f, 1.0f);
    list->Vertex(0.0f, 1.0f);
    list->End();
    // Blending served only the translucent white sheet; the black set next also colours the
    // polygon outlines further down.
    list->Blend(false);
    list->Colour(0.0f, 0.0f, 0.0f);
    list->Begin(KVX_DrawPrimitive::LineLoop);
    list->Vertex(0.0f, 0.0f);
    list->Vertex(1.0f, 0.0f);
    list->Vertex(1.0f, 1.0f);
    list->Vertex(0.0f, 1.0f);
    list->End();

    std::deque<KVX_Object*> objects;
    managers->ObjectManager->GetObjects(objects, 0);
    // Summed over the whole scene, in 64 bits so that many large meshes cannot overflow the
    // totals.
    int64_t selected = 0, visible = 0;
    for (KVX_Object* object : objects) {
        if (!object->Mesh) continue;
        selected += object->Mesh->GetSelectedPolygonCount();
        visible += object->Mesh->GetVisiblePolygonCount();
    }
    // With 20 of 500 visible polygons selected, only those 20 are drawn; with 0 or all 500
    // selected, all visible ones are. The choice holds for the scene, so an object without a
    // selection shows nothing while another is partly selected.
    const bool partial = selected > 0 && selected < visible;
    list->LineWidth(1.0f);
    const auto outline = [&](KVX_Mesh& m, int32_t p) {
        const float* uv = m.GetTextureCoordinates().GetData();
        const int32_t count = m.GetTVCount();
        list->Begin(KVX_DrawPrimitive::LineLoop);
        for (int32_t c = 0; c < m.GetPolygonCornerCount(p); ++c) {
            const int32_t t = m.GetPolygonTVertex(p, c);
            // An invalid corner is skipped, and the line loop closes over the corners that remain.
            if (t < 0 || t >= count || !uv) continue;
            // Coordinates lie in pairs: texture vertex 3 is read from elements 6 and 7.
            list->Vertex(uv[2 * t], uv[2 * t + 1]);
        }
        list->End();
    };
    for (KVX_Object* object : objects) {
        KVX_Mesh* m = object->Mesh.get();
        if (!m) continue;
        if (partial) {
            // A polygon from the list is drawn only if its flag also marks it as selected; a
            // missing list or flag array draws nothing.
            const int32_t n = m->GetSelectedPolygonCount();
            const int32_t* polygons = m->GetSelectedPolygons();
            const int32_t* flags = m->GetPolygonFlags();
            for (int32_t i = 0; i < n && polygons && flags; ++i)
                if (flags[polygons[i]] & PolygonInSelection) outline(*m, polygons[i]);
        } else {
            const int32_t n = m->GetVisiblePolygonCount();
            const int32_t* polygons = m->GetVisiblePolygons();
            for (int32_t i = 0; i < n && polygons; ++i) outline(*m, polygons[i]);
        }
    }
}

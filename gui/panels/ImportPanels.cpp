// Map of this file:
//   shared steps
//   image files
//   OBJ files
//   set files
//   CR2 and CRZ files
#include "gui/panels/ImportPanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "gui/KVX_WX_App.h"
#include "gui/MenuFrame.h"
#include "gui/controls/wxFloatSpinCtrl.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"

#include <wx/checkbox.h>

#include <cmath>

namespace KVX::GUI {

namespace {

constexpr int32_t ResetViewportsEvent = 7022;
constexpr int32_t RefreshAllPanelsEvent = 12016;
// "Scale Object" in percent.
constexpr float MinimumScalePercent = 1e-8f, MaximumScalePercent = 1e30f;

// ==== shared steps ====

// A plain box of the default width, label and tooltip UI texts n and n + 1.
wxCheckBox* OptionBox(DialogPanel& page, int text, bool ticked, const ControlHandler& handler = {})
{
    // Text 1213, for example, gives the label and 1214 the tooltip. Without a handler a click
    // changes nothing but the box itself; the page's Execute reads it later.
    return page.CreateCheckBox(&page, UIText(text), UIText(text + 1), -1, handler, ticked, true, -1);
}

bool Ticked(const wxCheckBox* box)
{
    // A box that was never created counts as unticked.
    return box && box->GetValue();
}

KVX_WorkerManager* Managers()
{
    return GetManagers();
}

KVX_TopTreeGroup* ObjectTree()
{
    KVX_WorkerManager* m = Managers();
    return m && m->ObjectManager ? m->ObjectManager->GetObjectTree() : nullptr;
}

// The current object after an import that succeeded; null otherwise.
KVX_Thingy* ImportedObject(bool imported)
{
    KVX_WorkerManager* m = Managers();
    // A failed import yields null even if an older object is still current, so that object is not
    // presented as the imported one.
    return imported && m && m->ObjectManager ? m->ObjectManager->GetCurrentObject() : nullptr;
}

// The new object's frame and the panels, in this order.
void PostImportRefreshes()
{
    // The OBJ and CR2 pages call this whether or not the file was read.
    PostEventID(ResetViewportsEvent);
    PostEventID(RefreshAllPanelsEvent);
}

} // namespace

// ==== image files ====

void ImportPanel_ImageMap::AddFormatOptions()
{
    const KVX_IOManager* files = Files();
    // Without an IO manager the box is still made, unticked, unlike the OBJ and CR2 pages, which
    // then stay empty.
    AsReferenceObject = AddCommandCheckBox("As Reference Object", nullptr, EventCommand(),
                                           files && files->ImageMapAsReferenceObject, true, -1);
}

bool ImportPanel_ImageMap::Execute()
{
    KVX_IOManager* files = Files();
    KVX_WorkerManager* managers = Managers();
    if (!files || !managers) return true;
    // The choice is stored first: the branch below reads it from the IO manager, and the next page
    // built starts with it.
    files->ImageMapAsReferenceObject = Ticked(AsReferenceObject);
    const std::string file = files->GetCurrentFileName();
    KVX_TopTreeGroup* maps = managers->MapManager ? managers->MapManager->GetMapTree() : nullptr;
    if (files->ImageMapAsReferenceObject) {
        // This path can add to two trees, so both the map tree and the object tree are passed on;
        // a plain image map needs only the first.
        KVX_Object* object =
            managers->ObjectManager ? managers->ObjectManager->ImportImageAsReferenceObject(file) : nullptr;
        ShowImportedItem(maps, object, ObjectTree());
    } else {
        ShowImportedItem(maps, files->ImportImageMap(file));
    }
    return true;
}

// ==== OBJ files ====

void ImportPanel_OBJ::AddFormatOptions()
{
    const KVX_IOManager* files = Files();
    if (!files) return;
    // This box starts unticked because no setting stands behind it; the others start from the
    // stored import settings.
    AsMorphTarget = OptionBox(*this, 1211, false, [this](wxCommandEvent& e) { OnAsMorphTargetClicked(e); });
    FlipNormals = OptionBox(*this, 1213, files->FlipNormalsOnImport);
    // Both flips share one tooltip.
    FlipUVsHorizontally =
        CreateCheckBox(this, UIText(1411), UIText(1413), -1, {}, files->FlipUVsHorizontallyOnImport, true, -1);
    FlipUVsVertically =
        CreateCheckBox(this, UIText(1412), UIText(1413), -1, {}, files->FlipUVsVerticallyOnImport, true, -1);
    // A stored factor that is no number shows as 100 percent.
    const float percent = std::isfinite(files->ScaleFactor * 100.0f) ? files->ScaleFactor * 100.0f : 100.0f;
    // A stored factor of 0.5 shows as 50. The check above also catches a factor whose percentage
    // overflows to infinity, and the lower limit keeps the scale above zero.
    Scale = CreateLabeledFloatSpin(this, UIText(206), UIText(207), -1, {}, percent, MinimumScalePercent,
                                   MaximumScalePercent, true, -1);
    Center = OptionBox(*this, 210, files->CenterOnImport);
    InternalNames = OptionBox(*this, 1696, files->UseInternalNameforGroups);
    Textures = OptionBox(*this, 1225, files->ImportMaps);
}

void ImportPanel_OBJ::OnAsMorphTargetClicked(wxCommandEvent&)
{
    // Only the enabled state changes, so the seven controls keep their values and show them again
    // when the box is unticked.
    const bool others = !Ticked(AsMorphTarget);
    for (wxWindow* control : std::initializer_list<wxWindow*>{FlipNormals, FlipUVsHorizontally, FlipUVsVertically,
                                                              Scale, Center, InternalNames, Textures})
        if (control) control->Enable(others);
    // The frame's controls changed their states: the control log lists them again.
    if (KVX_WX_App* app = GetApp(); app && app->GetMenuFrame()) {
        app->FreezeWindows();
        app->GetMenuFrame()->ControlsChanged = true;
    }
}

bool ImportPanel_OBJ::Execute()
{
    KVX_IOManager* files = Files();
    // AddFormatOptions makes either all the controls or none, so this one pointer stands for the
    // rest; that is why Scale is used below without a check of its own.
    if (!files || !AsMorphTarget) return true;
    const std::string file = files->GetCurrentFileName();
    bool imported = false;
    if (Ticked(AsMorphTarget)) {
        // The morph path posts no refresh events and leaves the stored options as they were.
        imported = files->ImportOBJAsMorph(file) != nullptr;
    } else {
        files->FlipNormalsOnImport = Ticked(FlipNormals);
        files->FlipUVsHorizontallyOnImport = Ticked(FlipUVsHorizontally);
        files->FlipUVsVerticallyOnImport = Ticked(FlipUVsVertically);
        // 250 percent becomes the factor 2.5.
        files->ScaleFactor = Scale->GetValue() * 0.01f;
        // Scaling is switched on for any factor other than 1. The tolerance is far smaller than
        // the gap between neighbouring floats near 1, so in effect this is an exact comparison.
        files->ScaleOnImport = std::fabs(files->ScaleFactor - 1.0f) > 1e-30f;
        files->UseInternalNameforGroups = Ticked(InternalNames);
        files->CenterOnImport = Ticked(Center);
        files->ImportMaps = Ticked(Textures);
        // The importer gets only the path, so the options above must be in the IO manager before
        // this call.
        imported = files->ImportObjectFile(file);
        if (!imported) files->ReportImportFailure(file);
        PostImportRefreshes();
    }
    // ImportedObject is asked after the import because it returns whatever object is current by
    // then.
    ShowImportedItem(ObjectTree(), ImportedObject(imported));
    return true;
}

// ==== set files ====

namespace {

// Passed as a function, not a tree pointer, so the tree is looked up when it is needed and not
// when the page is built.
KVX_TopTreeGroup* SelectionPresetTree()
{
    KVX_WorkerManager* m = Managers();
    return m && m->SelectionManager ? m->SelectionManager->GetSelectionTree() : nullptr;
}

KVX_TopTreeGroup* MorphTree()
{
    KVX_WorkerManager* m = Managers();
    return m && m->MorphManager ? m->MorphManager->GetMorphTree() : nullptr;
}

} // namespace

// The two set pages differ only in this triple of merge setting, import method and tree;
// SetImportPanel does the work for both.
ImportPanel_SelSet::ImportPanel_SelSet(wxWindow* parent)
    : SetImportPanel(parent,
                     {&KVX_IOManager::MergeSelectionSet, &KVX_IOManager::ImportSelectionSet, SelectionPresetTree})
{}

ImportPanel_MorSet::ImportPanel_MorSet(wxWindow* parent)
    : SetImportPanel(parent, {&KVX_IOManager::MergeMorphSet, &KVX_IOManager::ImportMorphSet, MorphTree})
{}

void SetImportPanel::AddFormatOptions()
{
    // Kind.Merge is a pointer to a member, so this reads the merge flag that belongs to the page's
    // own kind of set.
    if (const KVX_IOManager* files = Files())
        Merge = CreateCheckBox(this, "Merge Set", nullptr, -1, {}, files->*Kind.Merge, true, -1);
}

bool SetImportPanel::Execute()
{
    KVX_IOManager* files = Files();
    if (!files || !Merge) return true;
    // The flag is stored for the next page and then passed to the import method as an argument.
    // The brackets in the next statement are needed because a call binds tighter than ->*.
    files->*Kind.Merge = Ticked(Merge);
    (files->*Kind.Import)(files->GetCurrentFileName(), files->*Kind.Merge);
    ShowImportedItem(Kind.Tree());
    return true;
}

// ==== CR2 and CRZ files ====

void ImportPanel_CR2::AddFormatOptions()
{
    const KVX_IOManager* files = Files();
    if (!files) return;
    Morphs = OptionBox(*this, 1169, files->ImportMorphs);
    // The setting is the same ImportMaps that the OBJ page uses, so a choice made on either page
    // is what the other one starts with.
    Textures = OptionBox(*this, 1225, files->ImportMaps);
}

bool ImportPanel_CR2::Execute()
{
    KVX_IOManager* files = Files();
    if (!files || !Morphs) return true;
    // Both options are stored before the import, since ImportCR2File is given nothing but the
    // path.
    files->ImportMorphs = Ticked(Morphs);
    files->ImportMaps = Ticked(Textures);
    const bool imported = files->ImportCR2File(files->GetCurrentFileName());
    PostImportRefreshes();
    ShowImportedItem(ObjectTree(), ImportedObject(imported));
    return true;
}

} // namespace KVX::GUI

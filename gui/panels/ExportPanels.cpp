// Map of this file:
//   shared steps
//   image maps
//   OBJ
//   sculpted prim
//   set files
//   CR2
//   pose files
#include "gui/panels/ExportPanels.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "gui/KVX_WX_App.h"
#include "gui/WindowProperties.h"
#include "io/KVX_IOManager.h"
#include "io/KVX_SculptedPrims.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Union.h"

#include <wx/checkbox.h>
#include <wx/font.h>
#include <wx/textctrl.h>

#include <string>

namespace KVX::GUI {

namespace {

constexpr int BlankMode = 0;
constexpr const char* FirstChannelName = "PBMCC_01";

// ==== shared steps ====

// A box that only toggles itself: a command without a name or a handler.
wxCheckBox* OptionBox(BaseWindowUtilities& page, const char* label, const char* tooltip, bool ticked,
                      bool enabled = true)
{
    return page.AddCommandCheckBox(label, tooltip, EventCommand(), ticked, enabled, -1);
}

// The tooltip is the text after the label's: 191 labels the box and 192 explains it. Only labels
// with such a pair can be passed.
wxCheckBox* TextBox(BaseWindowUtilities& page, int text, bool ticked, bool enabled = true)
{
    return OptionBox(page, UIText(text), UIText(text + 1), ticked, enabled);
}

bool Ticked(const wxCheckBox* box)
{
    return box && box->GetValue();
}

// A set file or pose file written to the name chosen in the save dialog (the writer
// reports its own failures); false when cancelled.
bool ExportThroughDialog(const char* description, const char* extension,
                         bool (KVX_IOManager::*write)(const std::string&))
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_IOManager* files = managers ? managers->IOManager : nullptr;
    std::string path;
    // The tests run left to right, so no dialog opens without a file manager. A name chosen counts
    // as success whatever the writer then returns.
    if (!files || !ExportPanelBase::ChooseExportFile(description, extension, path)) return false;
    (files->*write)(path);
    return true;
}

bool AnyImageMapHighlighted()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->MapManager) return false;
    for (const TWEMMaterialMapSource* map : managers->MapManager->GetMaps())
        if (map && map->IsSelected()) return true;
    return false;
}

} // namespace

// ==== image maps ====

void ExportPanel_ImageMaps::AddFormatOptions()
{
    // Starts ticked when some image map is highlighted as the page is built; a later change of
    // highlight does not move the tick.
    HighlightedOnly = OptionBox(*this, "Export Highlighted Images Only", nullptr, AnyImageMapHighlighted());
}

bool ExportPanel_ImageMaps::Execute()
{
    // The tick goes straight to the export and is not stored in the file manager here, unlike the
    // options of the OBJ page.
    if (KVX_IOManager* files = Files()) files->ExportImageMaps(Ticked(HighlightedOnly));
    return true;
}

// ==== OBJ ====

void ExportPanel_OBJ::AddFormatOptions()
{
    const KVX_IOManager* files = Files();
    if (!files) return;
    VerticesOnly = TextBox(*this, 191, files->ExportVerticesOnly);
    Groups = TextBox(*this, 193, files->ExportGroups);
    InternalNames = TextBox(*this, 1696, files->UseInternalNameforGroups);
    SeparateFiles = TextBox(*this, 195, files->ExportGroupsAsSeparateFiles);
    ChangedGroups = TextBox(*this, 197, files->ExportChangedGroups);
}

bool ExportPanel_OBJ::Execute()
{
    KVX_IOManager* files = Files();
    // The five boxes are made together, so testing one covers them all. Without them, Ticked would
    // give false for each and set every stored option to false.
    if (!files || !VerticesOnly) return false;
    // The ticks are stored first, because the export is given no arguments and the boxes go with
    // the page below.
    files->ExportVerticesOnly = Ticked(VerticesOnly);
    files->ExportGroups = Ticked(Groups);
    files->UseInternalNameforGroups = Ticked(InternalNames);
    files->ExportGroupsAsSeparateFiles = Ticked(SeparateFiles);
    files->ExportChangedGroups = Ticked(ChangedGroups);
    // This page is discarded here; it lives on, unused, until the dialogs have closed.
    if (KVX_WX_App* app = GetApp()) app->SetActionPanelMode(BlankMode);
    // Uses only the local pointer: no member of the page is touched once it has been discarded.
    return files->ExportOBJWithDialog();
}

// ==== sculpted prim ====

void ExportPanel_SculptedPrim::AddFormatOptions()
{
    if (const KVX_IOManager* files = Files()) DoubleSize = TextBox(*this, 1712, files->SculptedPrimDoubleSize);
}

bool ExportPanel_SculptedPrim::Execute()
{
    KVX_IOManager* files = Files();
    // Nothing is stored or exported when the page was built without a file manager and so has no
    // box.
    if (!files || !DoubleSize) return false;
    files->SculptedPrimDoubleSize = Ticked(DoubleSize);
    return RunSculptedPrimExportEvent();
}

// ==== set files ====

bool ExportPanel_SelectionSet::Execute()
{
    // The answer is dropped: a cancelled dialog ends as true too, as on the two pages below.
    ExportThroughDialog("Selection Set", "SelSet", &KVX_IOManager::ExportSelectionSet);
    return true;
}

bool ExportPanel_MorphSet::Execute()
{
    ExportThroughDialog("Morph Set", "MorSet", &KVX_IOManager::ExportMorphSet);
    return true;
}

bool ExportPanel_DisplayGroupSet::Execute()
{
    ExportThroughDialog("Display Group Set", "DisplayGroupSet", &KVX_IOManager::ExportDisplayGroupSet);
    return true;
}

// ==== CR2 ====

void ExportPanel_CR2::AddFormatOptions()
{
    const KVX_IOManager* files = Files();
    if (!files) return;
    AutoRig = TextBox(*this, 581, files->CR2AutoRig);
    NewOBJ = TextBox(*this, 583, files->CR2SaveNewOBJ);
    AddSeparator();
    Morphs = TextBox(*this, 640, files->ExportMorphs);
    // Enabled by the stored morph option as it is when the page is built. A greyed box still holds
    // its tick, and OK stores it back unchanged.
    FullBodyMorphs =
        OptionBox(*this, "Setup Full Body Morphs", nullptr, files->CR2SetupFullBodyMorphs, files->ExportMorphs);
}

bool ExportPanel_CR2::Execute()
{
    KVX_IOManager* files = Files();
    if (!files || !AutoRig) return false;
    files->CR2AutoRig = Ticked(AutoRig);
    files->CR2SaveNewOBJ = Ticked(NewOBJ);
    files->ExportMorphs = Ticked(Morphs);
    files->CR2SetupFullBodyMorphs = Ticked(FullBodyMorphs);
    // The four ticks are in place before the call, which takes no arguments, and its result is
    // passed on.
    return files->ExportCR2();
}

// ==== pose files ====

void ExportPanel_MOR::AddFormatOptions()
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_MorphUnion* morph =
        managers && managers->MorphManager ? managers->MorphManager->GetCurrentMorphUnion() : nullptr;
    // A morph without a name gives just "Name: "; no current morph gives the text in brackets.
    const std::string name =
        morph ? std::string("Name: ") + (morph->GetName() ? morph->GetName() : "") : "Name: ( None Selected )";
    AddLabel(name.c_str(), nullptr, wxFONTWEIGHT_BOLD, 0);
    // Filled with the same first name at every build: a channel typed earlier is not remembered.
    Channel = AddCommandTextField("Channel", EventCommand(), FirstChannelName, true);
}

bool ExportPanel_MOR::Execute()
{
    KVX_IOManager* files = Files();
    if (!files || !Channel) return false;
    const std::string channel = WxToCString(Channel->GetValue());
    // The channel is a token of the pose file: a name it cannot hold is refused before a
    // file is chosen, and the page stays for another name.
    if (const std::string problem = KVX_IOManager::PoseChannelNameProblem(channel); !problem.empty()) {
        // The message goes in as an argument, so that a percent sign in it is not read as a format
        // directive.
        WEMSystem().ShowWarning("%s", problem.c_str());
        return false;
    }
    std::string path;
    if (!ChooseExportFile("MOR Injection File", "pz2", path)) return false;
    files->ExportMORPoseFile(path, channel, false);
    return true;
}

bool ExportPanel_MAT::Execute()
{
    // Unlike the set pages, this one reports a cancelled dialog as false.
    return ExportThroughDialog("MAT Injection File", "pz2", &KVX_IOManager::ExportMATPoseFile);
}

} // namespace KVX::GUI

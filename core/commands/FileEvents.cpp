// The file commands 11000-11033 (projects, imports and exports, drops of image files on
// channel rows and maps, the save reminder). They decide which path, dialog or window a
// request takes and leave the work to the file, map, object and utility managers.
//
// Map of this file:
//   helpers              registry access, drop texts, path comparison
//   start project        11004
//   drops                11010, 11011
//   map exports, import, copy and paste
//                        11014-11019 (the map manager's commands)
//   exports              11020, 11021 (linked to the OBJ and map export)
//   save reminder        11031
//   object import        11006
//   figure import        11005
//   set and pose files   11022-11029
//   brush files          11001, 11002
//   HandleFileCommand
#include "core/CommandHandlers.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_Thingy.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_ShellHost.h"
#include "host/KVX_WindowHost.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_NavigationManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <charconv>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace {
namespace file_commands {

// Must stay equal to the 11004 case in HandleFileCommand, because LoadStartProject posts this
// event to get itself called again.
constexpr int32_t StartProjectEvent = 11004;
constexpr int32_t ResetViewportsEvent = 7022;
constexpr int32_t ManagerTreesEvent = 12017;
constexpr int32_t MapsNodeEvent = 12018;
constexpr int32_t AssignMapEvent = 13007;
// How often the start event is posted again before the project is loaded: an event arriving with 0
// comes back as 1, 2 and 3, and the pass numbered 3 does the loading.
constexpr int StartProjectPasses = 3;
constexpr int FrameAllMode = 2;

constexpr int ImportingOBJTextID = 1097;
constexpr int ExportingGroupsTextID = 1053;
constexpr int ExportingOBJTextID = 1054;
// Both reminder texts go through FillWholeNumberSlot, so a translation has to keep the literal
// "%.0f" for the minutes to appear.
constexpr int ReminderTextID = 1055;
constexpr int SeriousReminderTextID = 1258;

// ==== helpers ====

KVX_IOManager* Files(KVX_WorkerManager* managers)
{
    // A missing registry and a missing file manager both give null, so callers test one pointer. A
    // non-null result also proves that managers is not null, which later code relies on when it
    // dereferences managers.
    return managers ? managers->IOManager : nullptr;
}

// Null when the registry, the object manager or the current mesh is missing. Commands 11020 and
// 11033 use it as their test for having something to export.
KVX_Mesh* CurrentMesh(KVX_WorkerManager* managers)
{
    return managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
}

// The first word of a drop text and whether it is the word "map" (any case).
struct DroppedText {
    // The text exactly as dropped. When it is no map reference, this is what gets used as the file
    // path, so a path that the split cut in two still arrives whole.
    std::string Whole;
    std::string First;
    // For a map reference, the part that ParseEntryID reads as the map's ID.
    std::string Rest;
    bool IsMapReference() const { return CompareNoCase(First, "map") == 0; }
};

DroppedText ReadDroppedText(const WEMEvent& event)
{
    DroppedText drop;
    const char* text = event.GetStringParameter(0);
    // A std::string must not be built from a null pointer, so an absent parameter becomes an empty
    // text, which is no map reference.
    drop.Whole = text ? text : "";
    SplitKeyValue(drop.Whole, drop.First, drop.Rest);
    return drop;
}

// Both separators read as one, so a path written with '\' names the same file as with '/'.
std::string NormalisedPath(std::string_view path)
{
    // Works on a copy and changes separators only; letter case is left to the caller's comparison,
    // and relative parts such as ".." are not resolved.
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Compares names only and does not touch the disk, so it is also true for a stock project that is
// not installed. LoadStartProject depends on that to tell a missing stock project from a missing
// user project.
bool IsStockDefaultProject(const std::string& path, const KVX_Application& app)
{
    const std::string stock = WEMSystem().DataRoot + "data\\Default." + app.ProductName;
    return CompareNoCase(NormalisedPath(path), NormalisedPath(stock)) == 0;
}

// A catalogue text whose one number slot is "%.0f", filled without a printf format.
std::string FillWholeNumberSlot(int textID, double value)
{
    std::string text = UIText(textID);
    char digits[64];
    // Fixed notation with no decimals rounds to the nearest whole number, so 12.7 gives "13". A
    // value with more digits than the buffer holds makes to_chars report an error, and "?" is
    // shown instead.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0);
    const std::string number = error == std::errc() ? std::string(digits, end) : std::string("?");
    const size_t slot = text.find("%.0f");
    // Only the first slot is replaced, and 4 is the length of "%.0f". A text without the slot is
    // returned unchanged, and other percent signs in it stay as they are.
    if (slot != std::string::npos) text.replace(slot, 4, number);
    return text;
}

// ==== start project (11004) ====

bool LoadStartProject(const WEMEvent& event, KVX_WorkerManager* managers)
{
    const int pass = event.IntParameters[0];
    if (pass < StartProjectPasses) {
        // Posted again until the window has been shown and drawn.
        auto next = std::make_unique<WEMEvent>(0, StartProjectEvent);
        // The pass count travels in the event itself, so no state has to be kept between the
        // passes.
        next->IntParameters[0] = pass + 1;
        PostEvent(std::move(next));
        return true;
    }
    KVX_Application* app = GetApplication();
    KVX_IOManager* files = Files(managers);
    // Comes before the LoadDefaultProject test, so a refused start argument is reported even when
    // no project is to be loaded. Clearing the text keeps it from being shown a second time.
    if (app && !app->StartArgumentRefusal.empty()) {
        WEMSystem().ShowError("%s", app->StartArgumentRefusal.c_str());
        app->StartArgumentRefusal.clear();
    }
    if (!app || !files || !app->LoadDefaultProject) return false;
    // An installation without the stock start project opens the empty scene, with no
    // error box at every start; a project the user named is still reported when missing.
    if (IsStockDefaultProject(app->StartProjectPath, *app) && !FileExists(app->StartProjectPath)) return false;

    // A failed load does not end the method: the steps below still run on the current object, and
    // the result depends on whether that object has a mesh, not on the load.
    if (files->LoadProjectFile(app->StartProjectPath)) {
        if (IsStockDefaultProject(app->StartProjectPath, *app)) {
            // The installation's start project is no folder of the user's.
            files->ProjectFolder.clear();
            // The reset and the framing of the views apply to the stock project only; a project
            // the user named skips both.
            managers->ResetAllToDefaults();
            KVX_Object* current = managers->ObjectManager->GetCurrentObject();
            for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
                if (KVX_Viewport* viewport = managers->ViewportManager->GetViewport(i))
                    viewport->FrameView(current, FrameAllMode);
        }
        managers->NavigationManager->ClearNavigationHistory();
        managers->SymmetryManager->InvalidateAllSymmetry(true);
        // The next save asks for a name, offering the user's own file.
        files->OfferedProjectFileName =
            IsStockDefaultProject(app->StartProjectPath, *app) ? "" : files->ProjectFileName;
        // Cleared only after the name has been copied to OfferedProjectFileName; in the reverse
        // order the offered name would be lost.
        files->ProjectFileName.clear();
    }
    KVX_Object* current = managers->ObjectManager->GetCurrentObject();
    if (!current || !current->Mesh) return false;
    managers->ObjectManager->ObjectsChanged(true, true);
    return true;
}

// ==== drops (11010, 11011) ====

bool DropOnChannelRow(const WEMEvent& event, KVX_WorkerManager* managers)
{
    const DroppedText drop = ReadDroppedText(event);
    // A reference to an existing map becomes an assign event that carries the row's three IDs plus
    // the map's ID in slot 3. An ID that cannot be parsed posts nothing, yet the drop still counts
    // as handled.
    if (drop.IsMapReference()) {
        if (const std::optional<uint32_t> mapID = ParseEntryID(drop.Rest)) {
            auto assign = std::make_unique<WEMEvent>(0, AssignMapEvent);
            for (int i = 0; i < 3; ++i) assign->IDParameters[i] = event.IDParameters[i];
            assign->IDParameters[3] = *mapID;
            PostEvent(std::move(assign));
        }
        RequestRedraw();
        return true;
    }
    // The row describes itself by three IDs in fixed order: channel, mesh, material. The assign
    // event above passes them on in the same order.
    TWEMMaterialChannel* channel = GetMaterialChannelByID(event.IDParameters[0]);
    KVX_Mesh* mesh = GetThingyAs<KVX_Mesh>(event.IDParameters[1]);
    TWEMMaterial* material = GetMaterialByID(event.IDParameters[2]);
    KVX_IOManager* files = Files(managers);
    // The order of the tests matters: files is null whenever managers is null, so testing it first
    // protects the access to managers->MapManager.
    if (channel && mesh && material && files && managers->MapManager) {
        // A null result means no map was imported; the material then stays as it is and only the
        // redraw follows.
        if (TWEMMaterialMapSource* map = files->ImportImageMap(drop.Whole)) {
            const std::string channelName = channel->GetName();
            managers->MapManager->AssignMapToMaterialChannel(mesh, map, material, channelName);
            // These two channels mark the whole mesh dirty, while the others only drop its display
            // lists. The names are compared without regard to case, so a new channel that needs
            // the full update must be added here by name.
            if (CompareNoCase(channelName, "Bump") == 0 || CompareNoCase(channelName, "Displacement") == 0)
                mesh->MarkAllDirty();
            else
                mesh->InvalidateDisplayLists();
            PostEventID(RefreshToolsEvent);
        }
    }
    RequestRedraw();
    return true;
}

// A dropped image file is loaded into the map source it landed on, or imported as a new map when
// the ID leads to no map source. Map references and paths that do not exist change nothing, but
// the trees are refreshed in every case.
bool DropOnMap(const WEMEvent& event, KVX_WorkerManager* managers)
{
    const DroppedText drop = ReadDroppedText(event);
    KVX_IOManager* files = Files(managers);
    if (files && !drop.IsMapReference() && FileExists(drop.Whole)) {
        if (TWEMMaterialMapSource* source = GetThingyAs<TWEMMaterialMapSource>(event.IDParameters[0])) {
            files->LoadMapSourceImage(source, drop.Whole);
        } else {
            files->ImportImageMap(drop.Whole);
        }
    }
    PostEventID(ManagerTreesEvent);
    PostEventID(MapsNodeEvent);
    RequestRedraw();
    return true;
}

// ==== map exports, import, copy and paste (11014-11019) ====

bool RunMapFileCommand(int32_t id, KVX_WorkerManager* managers)
{
    // HandleFileCommand passes only 11014 to 11019, so the default branch below stands for 11017,
    // 11018 and 11019, which all make the same call.
    KVX_MapManager* maps = managers ? managers->MapManager : nullptr;
    if (!maps) return false;
    switch (id) {
    case 11014: maps->ExportImageMap(); break;
    case 11015: maps->ExportMapFromCurrentLayer(); break;
    case 11016: maps->ImportMapIntoCurrentLayer(); break;
    default: maps->CopyPasteImageMap(); break;
    }
    return true;
}

// ==== exports (11020, 11021) ====

// One object to one file, one file per group when asked.
void ExportOneObject(KVX_IOManager& files, KVX_Object& object, const std::string& path)
{
    // The same path serves both ways: the name of the one file, or the name handed on for the
    // group files.
    if (files.ExportGroupsAsSeparateFiles) {
        WEMSystem().ShowStatus("%s", UIText(ExportingGroupsTextID));
        files.ExportOBJGroupFiles(&object, path);
    } else {
        WEMSystem().ShowStatus("%s", FillTextSlot(ExportingOBJTextID, path).c_str());
        files.ExportObjectOBJ(&object, path);
    }
}

// CurrentFileName holds either the one target path or the marker "<MULTIPLE>". Windows does not
// allow angle brackets in file names, so no real file there can be mistaken for the marker. The
// marker leads to one save dialog for each selected object, with the object's name suggested.
bool ExportOBJ(KVX_WorkerManager* managers)
{
    KVX_IOManager* files = Files(managers);
    KVX_Application* app = GetApplication();
    if (!files || !app) return false;
    if (CompareNoCase(files->CurrentFileName, "<MULTIPLE>") != 0) {
        if (KVX_Object* object = managers->ObjectManager->GetCurrentObject())
            ExportOneObject(*files, *object, files->CurrentFileName);
        return true;
    }
    std::deque<KVX_Object*> objects;
    for (KVX_Object* object : managers->ObjectManager->GetObjects(objects, 0)) {
        if (!object->IsSelected()) continue;
        std::string path;
        // Cancelling the dialog skips this object only; the loop goes on to the next selected one.
        if (!WEMSystem().SaveFileDialog(path, app->ExportPath, "Object Files", "OBJ", object->GetName(), true))
            continue;
        ExportOneObject(*files, *object, path);
    }
    return true;
}

// ==== save reminder (11031) ====

bool RemindToSave()
{
    KVX_Application* app = GetApplication();
    if (!app) return false;
    // The stopwatch value is divided by 60 to get minutes. The limit is strict and tested before
    // rounding: 600 gives exactly 10 and the ordinary text, while 624 gives 10.4 and the serious
    // text, which shows "10".
    const double minutes = app->SinceSaveStopwatch.Elapsed() / 60.0;
    const int textID = minutes > 10.0 ? SeriousReminderTextID : ReminderTextID;
    WEMSystem().ShowWarning("%s", FillWholeNumberSlot(textID, minutes).c_str());
    // Zero and paused: the next user input starts it again.
    app->SaveReminderStopwatch.Stop();
    app->SaveReminderStopwatch.Start();
    app->SaveReminderStopwatch.Stop();
    return true;
}

// ==== object import (11006) ====

bool ImportObject(KVX_WorkerManager* managers)
{
    KVX_IOManager* files = Files(managers);
    if (!files) return false;
    // A copy, so that the status text, the import and the failure report name the same file even
    // if CurrentFileName changes meanwhile.
    const std::string path = files->CurrentFileName;
    WEMSystem().ShowStatus("%s", FillTextSlot(ImportingOBJTextID, path).c_str());
    const bool imported = files->ImportObjectFile(path);
    if (!imported) files->ReportImportFailure(path);
    // Both events are posted after a failed import too; only the return value tells the outcome.
    PostEventID(ResetViewportsEvent);
    PostEventID(RefreshAllEvent);
    return imported;
}

// ==== figure import (11005) ====

bool ImportFigure(KVX_WorkerManager* managers)
{
    KVX_IOManager* files = Files(managers);
    if (!files) return false;
    const bool imported = files->ImportCR2File(files->CurrentFileName);
    PostEventID(ResetViewportsEvent);
    PostEventID(RefreshAllEvent);
    return imported;
}

// ==== set and pose files (11022-11029) ====

constexpr int FileExistsTextID = 1047;
constexpr int ExportingFigureTextID = 1049;
constexpr int FigureTemplateTextID = 1050;

// Writes two files from one request: the pose file under the chosen name, then its removal
// counterpart under the name MakeMorphRemovalFileName derives from it. The last argument of the
// export call selects which of the two is written.
bool ExportMorphInjectionPair(KVX_IOManager& files)
{
    const std::string path = files.CurrentFileName;
    const std::string channel = files.ExportMorphChannelName;
    files.ExportMORPoseFile(path, channel, false);
    const std::string removal = MakeMorphRemovalFileName(path);
    // The question is asked only when the removal file already exists. Declining keeps that file;
    // the first file has been written by then, so the command still counts as done.
    if (FileExists(removal) && !WEMSystem().Confirm(true, "%s", FillTextSlot(FileExistsTextID, removal).c_str()))
        return true;
    files.ExportMORPoseFile(removal, channel, true);
    return true;
}

// The path, the merge choices and the morph channel are all read from fields of the file manager,
// so they must be set before the event is handled.
bool HandleSetOrPoseFileCommand(int32_t id, KVX_IOManager& files)
{
    const std::string& path = files.CurrentFileName;
    switch (id) {
    case 11022: files.ExportSelectionSet(path); return true;
    case 11023:
        files.ImportSelectionSet(path, files.MergeSelectionSet);
        PostEventID(RefreshAllEvent);
        return true;
    case 11024: files.ExportMorphSet(path); return true;
    case 11025:
        files.ImportMorphSet(path, files.MergeMorphSet);
        PostEventID(RefreshAllEvent);
        return true;
    case 11026: files.ExportDisplayGroupSet(path); return true;
    case 11027: files.ImportDisplayGroupSet(path); return true;
    case 11028: return ExportMorphInjectionPair(files);
    case 11029: files.ExportMATPoseFile(path); return true;
    default: return false;
    }
}

// The figure export of the export window's file, the object's own figure as template.
bool ExportFigureFile(KVX_WorkerManager* managers)
{
    KVX_IOManager* files = Files(managers);
    KVX_Object* object = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentObject() : nullptr;
    if (!files || !object) return false;
    TWEMSystem& system = WEMSystem();
    std::string templatePath;
    // Without a template the command ends here, before a status line is shown or a file is
    // written.
    if (!files->LocateCR2Template(*object, templatePath)) return false;
    system.ShowStatus("%s", FillTextSlot(ExportingFigureTextID, files->CurrentFileName).c_str());
    system.ShowStatus("%s", FillTextSlot(FigureTemplateTextID, templatePath).c_str());
    files->WriteNewCR2File(templatePath, files->CurrentFileName);
    return true;
}

} // namespace file_commands
} // namespace

// Expects SplitPath to leave the separator on the folder and SplitExtension to return the
// extension without its dot, since only the dot is put back. "SmileMOR.pz2" becomes "SmileREM.pz2"
// and "Smile.pz2" becomes "Smile_REM.pz2". A base of just "MOR" is too short for the replacement
// and becomes "MOR_REM".
std::string MakeMorphRemovalFileName(const std::string& path)
{
    std::string folder, file, base, extension;
    SplitPath(path, folder, file);
    SplitExtension(file, &base, extension);
    if (base.size() > 3 && CompareNoCase(std::string_view(base).substr(base.size() - 3), "MOR") == 0)
        base.replace(base.size() - 3, 3, "REM");
    else
        base += "_REM";
    return folder + base + (extension.empty() ? std::string() : "." + extension);
}

// ==== brush files ====

namespace {
namespace file_commands {

// A brush texture (11001) or a brush shape (11002) chosen in the images folder.
bool LoadBrushFile(KVX_IOManager* files, bool shape)
{
    if (!files) return false;
    KVX_Application* app = GetApplication();
    // Picked from a library pop-up: the file dialog takes its place.
    GetEngineWindow().HideLibraryPopups();
    std::string scratchFolder;
    // Bound by reference to the application's images folder, so a folder the dialog writes back is
    // kept there. Without an application the scratch string takes its place.
    std::string& folder = app ? app->ImagesPath : scratchFolder;
    std::string filter, path;
    files->BuildImageFileFilter(filter);
    // A cancelled dialog returns false and leaves the current brush as it was.
    if (!WEMSystem().OpenFileDialogSimple(path, folder, filter.c_str(), "", true)) return false;
    return shape ? files->LoadBrushShape(path) : files->ImportBrushTileImage(path);
}

} // namespace file_commands
} // namespace

// ==== HandleFileCommand ====

bool HandleFileCommand(WEMEvent* event)
{
    using namespace file_commands;
    if (!event) return false;
    KVX_WorkerManager* managers = GetManagers();
    // Null when there is no registry, which is why the cases that call it directly test files
    // first.
    KVX_IOManager* files = Files(managers);
    switch (event->ID) {
    case 11001: return LoadBrushFile(files, false);
    case 11002: return LoadBrushFile(files, true);
    case 11003: return files && files->OpenProject();
    case 11004: return LoadStartProject(*event, managers);
    case 11005: return ImportFigure(managers);
    case 11006: return ImportObject(managers);
    case 11008: GetShellHost().NewProject(); return true;
    // The map that comes back is the success signal; a null pointer makes the command return
    // false.
    case 11009: return files && files->ImportImageMap(std::string()) != nullptr;
    case 11010: return DropOnChannelRow(*event, managers);
    case 11011: return DropOnMap(*event, managers);
    case 11012: return files && files->SaveProject();
    case 11013: return files && files->SaveProjectAs();
    case 11014:
    case 11015:
    case 11016:
    case 11017:
    case 11018:
    case 11019: return RunMapFileCommand(event->ID, managers);
    case 11020:
        // Without a current mesh the user is warned and the command returns false before any
        // export starts; 11033 does the same before it opens its window.
        if (!CurrentMesh(managers)) {
            if (KVX_Application* app = GetApplication()) app->WarnNoCurrentObject(true);
            return false;
        }
        files->ExportImageMaps(false);
        return true;
    case 11021: return ExportOBJ(managers);
    case 11022:
    case 11023:
    case 11024:
    case 11025:
    case 11026:
    case 11027:
    case 11028:
    case 11029: return files && HandleSetOrPoseFileCommand(event->ID, *files);
    case 11030: return ExportFigureFile(managers);
    case 11031: return RemindToSave();
    case 11032: GetWindowHost().ChooseImportFile(std::string()); return true;
    case 11033:
        if (!CurrentMesh(managers)) {
            if (KVX_Application* app = GetApplication()) app->WarnNoCurrentObject(true);
            return false;
        }
        GetWindowHost().OpenExportWindow();
        return true;
    // 11000 and 11007 do nothing.
    default: return false;
    }
}

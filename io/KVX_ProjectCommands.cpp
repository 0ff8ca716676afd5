// The project commands: save, save as, open and new, with their questions, dialogs and
// status lines. The file itself is KVX_ProjectFile.cpp.
//
// Map of this file:
//   saving
//   commands
#include "io/KVX_IOManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_MapManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"

#include <string>

namespace {

// Without the dot, as the dialogs take it; RecoveryProjectPath adds the dot itself.
constexpr const char* CommandProjectExtension = "velvoraPrism";
constexpr const char* CommandProjectTypeDescription = "Project Files";

constexpr int CommandSavingTextID = 580;
constexpr int CommandAutoSaveTextID = 418;
constexpr int CommandOpenProjectQuestionTextID = 381;
constexpr int CommandNewProjectQuestionTextID = 388;
constexpr int CommandLoadingProjectTextID = 1092;
constexpr int CommandSavedProjectTextID = 1099;
constexpr int CommandSaveErrorTextID = 1100;
constexpr int CommandNewProjectStatusTextID = 1118;
constexpr int CommandProjectTextID = 395;

// Where the project dialogs open: the current project's folder, else the projects folder.
std::string CommandProjectDialogFolder(const KVX_IOManager& files)
{
    if (!files.ProjectFolder.empty()) return files.ProjectFolder;
    const KVX_Application* app = GetApplication();
    return app ? app->ProjectsPath : std::string();
}

// The dialog offers the name of the file the scene came from.
bool CommandShowSaveDialog(const KVX_IOManager& files, std::string& path)
{
    KVX_Application* app = GetApplication();
    // The dialog works on this local copy of the folder, so a cancelled dialog leaves ProjectsPath
    // unchanged.
    std::string folder = CommandProjectDialogFolder(files), name;
    // Without a project file of its own, the scene offers OfferedProjectFileName; if that gives no
    // name either, the dialog gets null.
    GetFileNameOfPath(name, files.ProjectFileName.empty() ? files.OfferedProjectFileName : files.ProjectFileName,
                      false);
    const bool chosen = WEMSystem().SaveFileDialog(path, folder, CommandProjectTypeDescription, CommandProjectExtension,
                                                   name.empty() ? nullptr : name.c_str(), true);
    if (chosen && app) app->ProjectsPath = folder;
    return chosen;
}

// Steps 3 to 5 of both save commands, for a path already chosen.
bool CommandSaveWithStatus(KVX_IOManager& files, const std::string& path)
{
    KVX_Application* app = GetApplication();
    if (app) app->SetProgressText(UIText(CommandSavingTextID));
    // With true, a successful save makes this path the current project and takes the present
    // change count as saved.
    const bool saved = files.SaveProjectFile(path, true);
    if (saved) WEMSystem().ShowStatusIfNew(UIText(CommandSavedProjectTextID), path.c_str());
    else WEMSystem().ShowWarning("%s", UIText(CommandSaveErrorTextID));
    // Runs after a failed save too, so the progress text does not stay behind.
    if (app) app->ResetProgressText();
    return saved;
}

// True when there is an engine and the scene is empty or the user agrees to discard it.
bool CommandMayDiscardScene(int questionTextID)
{
    KVX_WorkerManager* m = GetManagers();
    // OpenProject and NewProject use the application without a test of their own and rely on this
    // one.
    if (!m || !GetApplication()) return false;
    // A scene with image maps but no objects still counts as work to ask about.
    const bool empty = m->ObjectManager->GetObjectCount() == 0 && m->MapManager->GetMapTree()->GetMembers().Count() == 0;
    return empty || WEMSystem().Confirm(false, "%s", UIText(questionTextID));
}

} // namespace

// ==== saving ====

bool KVX_IOManager::SaveProject()
{
    // Saves without a dialog only if the project has a name, its file still exists and the path
    // does not contain the auto-save text in any letter case. Otherwise the user picks a file, so
    // that a plain save does not go into an auto-save file.
    std::string path;
    if (!ProjectFileName.empty() && FileExists(ProjectFileName)
        && FindNoCase(ProjectFileName, UIText(CommandAutoSaveTextID)) == std::string::npos)
        path = ProjectFileName;
    else if (!CommandShowSaveDialog(*this, path)) return false;
    return CommandSaveWithStatus(*this, path);
}

// Always asks, even when the project has a file.
bool KVX_IOManager::SaveProjectAs()
{
    std::string path;
    if (!CommandShowSaveDialog(*this, path)) return false;
    return CommandSaveWithStatus(*this, path);
}

// ==== commands ====

bool KVX_IOManager::OpenProject()
{
    if (!CommandMayDiscardScene(CommandOpenProjectQuestionTextID)) return false;
    KVX_Application* app = GetApplication();
    std::string path, folder = CommandProjectDialogFolder(*this);
    if (!WEMSystem().OpenFileDialog(path, folder, CommandProjectTypeDescription, CommandProjectExtension, nullptr,
                                    true))
        return false;
    // The folder is kept once a file is chosen, whether or not loading it then succeeds.
    app->ProjectsPath = folder;
    WEMSystem().ShowStatus(UIText(CommandLoadingProjectTextID), path.c_str());
    return LoadProjectFile(path);
}

// The question comes first, so a refusal leaves the scene and the project's names as they were.
bool KVX_IOManager::NewProject()
{
    if (!CommandMayDiscardScene(CommandNewProjectQuestionTextID)) return false;
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    WEMSystem().ShowStatusIfNew("%s", UIText(CommandNewProjectStatusTextID));
    app->ResetScene();
    managers->ViewportManager->ResetViewports();
    RefreshAfterLoad();
    PostEventID(RefreshToolsEvent);
    // A plain save must not write the empty scene over the previous project.
    ProjectFileName.clear();
    OfferedProjectFileName.clear();
    ProjectFolder.clear();
    // Read after the reset, so that the reset itself does not count as an unsaved change.
    SavedChangeCount = managers->UndoManager->GetChangeCount();
    return true;
}

// ==== recovery ====

bool KVX_IOManager::ProjectHasChanges() const
{
    const KVX_WorkerManager* m = GetManagers();
    if (!m || !m->ObjectManager || !m->UndoManager) return false;
    // Any difference from the count at the last remembered save, load or new project is a change.
    // A scene without objects never is, so it gets no recovery file.
    return m->ObjectManager->GetObjectCount() > 0 && m->UndoManager->GetChangeCount() != SavedChangeCount;
}

// "Head.velvoraPrism" becomes "Head.recovered.velvoraPrism" in the same folder, so the project's
// own file is not overwritten.
std::string KVX_IOManager::RecoveryProjectPath() const
{
    const std::string extension = std::string(".") + CommandProjectExtension;
    std::string base;
    if (!ProjectFileName.empty()) {
        base = ProjectFileName;
        // The length test keeps substr within the text, and a name made of the extension alone is
        // not cut to nothing.
        if (base.size() > extension.size() &&
            CompareNoCase(std::string_view(base).substr(base.size() - extension.size()), extension) == 0)
            base.resize(base.size() - extension.size());
    } else {
        const KVX_Application* app = GetApplication();
        // The two texts are joined directly, so UserFolder must end with its separator.
        base = (app ? app->UserFolder : std::string()) + UIText(CommandProjectTextID);
    }
    return base + ".recovered" + extension;
}

// Returns the message for the user, or the empty text when there was nothing to save.
std::string KVX_IOManager::SaveRecoveryProject()
{
    if (!ProjectHasChanges()) return {};
    const std::string path = RecoveryProjectPath();
    const std::string remembered = ProjectFileName;
    // With false, the save leaves the project's folder and the saved change count alone, so the
    // scene still counts as changed. The name is put back as well, to keep the recovery file from
    // becoming the current project.
    const bool saved = SaveProjectFile(path, false);
    ProjectFileName = remembered;
    if (saved) return FormatLimited(10000, "The project was saved to %s before the program ends.", path.c_str());
    return FormatLimited(10000, "The project could not be saved to %s (%s): its changes are lost.", path.c_str(),
                         LastSaveError.c_str());
}

// A free function, so the code that ends the program needs no manager at hand; without a registry
// or file manager it returns the empty text.
std::string SaveProjectBeforeTheProgramEnds()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->IOManager ? managers->IOManager->SaveRecoveryProject() : std::string();
}

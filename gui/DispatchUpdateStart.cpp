// "CheckForUpdates": the launcher the installation holds is copied into the private
// temporary folder (so it may replace the installed programs, itself included, while it
// runs), the copy is checked against the source and started in its update mode.
#include "foundation/TWEMSystem.h"
#include "gui/EventDispatch.h"
#include "platform/TempFiles.h"

#include <wx/event.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace KVX::GUI {

namespace {

constexpr const char* LauncherName = "velvoraPrism-Launcher";

bool SameBytes(const std::string& a, const std::string& b)
{
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second) return false;
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

} // namespace

std::string LauncherCopyPath(const std::string& tempFolder)
{
    std::string path = tempFolder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + LauncherName;
}

// The folder keeps the quotes of the launcher's update command line.
std::vector<std::string> LauncherUpdateArguments(const std::string& mainFolder)
{
    std::string folder = mainFolder;
    for (char& c : folder)
        if (c == '\\') c = '/';
    return {"DO_UPDATE", "MAIN_PATH", "\"" + folder + "\""};
}

bool StartLauncherForUpdate(const std::string& launcherPath, const std::string& mainFolder)
{
    namespace fs = std::filesystem;
    TWEMSystem& system = WEMSystem();
    std::error_code error;
    if (!fs::is_regular_file(launcherPath, error)) {
        system.ShowWarning("The launcher %s is missing: no update was started", launcherPath.c_str());
        return false;
    }
    const std::string temp = platform::UserTempFolder();
    if (temp.empty()) {
        system.ShowWarning("%s", "No private temporary folder for the launcher: no update was started");
        return false;
    }
    const std::string copy = LauncherCopyPath(temp);
    fs::copy_file(launcherPath, copy, fs::copy_options::overwrite_existing, error);
    if (error || !SameBytes(launcherPath, copy)) {
        system.ShowWarning("Cannot copy the launcher to %s: no update was started", copy.c_str());
        return false;
    }
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace, error);
    // An argument vector: the folder cannot change the command, whatever it holds.
    std::vector<std::string> argv = {copy};
    for (std::string& word : LauncherUpdateArguments(mainFolder)) argv.push_back(std::move(word));
    if (!system.RunProgram(argv)) {
        system.ShowWarning("Cannot start the launcher %s", copy.c_str());
        return false;
    }
    return true;
}

void EventDispatch::CheckForUpdates(wxCommandEvent&)
{
    const std::string& folder = WEMSystem().DataRoot;
    StartLauncherForUpdate(folder + LauncherName, folder);
}

} // namespace KVX::GUI

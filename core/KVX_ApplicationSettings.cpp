#include "core/KVX_Application.h"

#include "core/KVX_SearchPaths.h"

// Placeholder until the settings file is built: defaults stay, nothing is written.
std::string KVX_Application::GetSettingsFilePath() const
{
    return UserFolder.empty() ? std::string() : UserFolder + "velvoraPrism_v1.ini";
}

void KVX_Application::ReadSettings() {}
void KVX_Application::WriteSettings() {}

bool KVX_Application::FindFileInSearchPaths(std::string&, bool, bool*)
{
    return false;
}

// The application commands 3000-3006: quit, the web pages and the launcher.
#include "core/CommandHandlers.h"

#include "core/KVX_Application.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "host/KVX_WindowHost.h"

#include <string>
#include <vector>

namespace {
namespace application_events {

constexpr int HelpStatusTextID = 169;
constexpr int HelpPageTextID = 251;
constexpr int HomePageTextID = 556;
constexpr int TutorialStatusTextID = 1110;
constexpr int TutorialPageTextID = 498;
constexpr int UpdatesPageTextID = 1112;

#ifdef _WIN32
constexpr const char* LauncherFileName = "velvoraPrism-Launcher.exe";
#else
constexpr const char* LauncherFileName = "velvoraPrism-Launcher";
#endif
constexpr const char* LauncherArgument = "-FROM_MAIN_APP";

void OpenPage(int addressTextID, int statusTextID)
{
    const char* address = UIText(addressTextID);
    if (statusTextID >= 0) WEMSystem().ShowStatus("%s", FillTextSlot(statusTextID, address).c_str());
    WEMSystem().OpenURL(address);
}

// The launcher lives beside the data folder, where an installation puts it (the program
// itself lies below, in its version's folder); its path may be of any length and is never
// seen by a shell.
void StartLauncher()
{
    const std::vector<std::string> argv{WEMSystem().DataRoot + LauncherFileName, LauncherArgument};
    WEMSystem().RunProgram(argv);
}

} // namespace application_events
} // namespace

bool HandleApplicationCommand(WEMEvent* event)
{
    using namespace application_events;
    if (!event) return false;
    switch (event->ID) {
    case 3001:
        if (KVX_Application* app = GetApplication()) app->RequestExit();
        return true;
    case 3002: OpenPage(HelpPageTextID, HelpStatusTextID); return true;
    case 3003: StartLauncher(); return true;
    case 3004: OpenPage(HomePageTextID, -1); return true;
    case 3005: OpenPage(TutorialPageTextID, TutorialStatusTextID); return true;
    case 3006:
        OpenPage(UpdatesPageTextID, -1);
        if (event->IntParameters[0] != 0) GetEngineWindow().HideSplashWindow();
        return true;
    default: return false;
    }
}

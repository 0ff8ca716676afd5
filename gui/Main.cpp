// The program's entry: velvoraPrism-64 (velvoraPrism-32 in the 32-bit build).
#include "core/SelfTests.h"
#include "foundation/FileServices.h"
#include "foundation/TabletInput.h"
#include "gui/KVX_WX_App.h"

#include <wx/log.h>

#include <cstring>

wxIMPLEMENT_APP_NO_MAIN(KVX::GUI::KVX_WX_App);

int main(int argc, char** argv)
{
    // The self tests start this program again as the tablet driver's test child: it only
    // loads the driver and ends, before any window or display connection exists.
    if (argc > 1 && std::strcmp(argv[1], TabletTestArgument) == 0) {
        LoadWintab();
        return 0;
    }
    // The message centre's copy of the arguments: the program path and a project to open.
    SetCommandLineSource(argc, argv);
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}

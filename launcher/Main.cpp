// The launcher's entry: velvoraPrism-Launcher.
#include "launcher/LauncherApp.h"

#include <wx/app.h>

wxIMPLEMENT_APP_NO_MAIN(LauncherApp);

int main(int argc, char** argv)
{
    // The toolkit's assertion boxes are not the launcher's: it shows only its own.
    wxSetAssertHandler(nullptr);
    return wxEntry(argc, argv);
}

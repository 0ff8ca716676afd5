// Xlib's names clash with ours: this file holds the one call.
#include "launcher/LauncherHost.h"

#include <wx/utils.h>

#include <X11/Xlib.h>

void FlushDisplay()
{
    const wxDisplayInfo display = wxGetDisplayInfo();
    if (display.type == wxDisplayX11 && display.dpy) XFlush(static_cast<Display*>(display.dpy));
}

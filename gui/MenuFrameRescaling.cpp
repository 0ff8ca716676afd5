// The main frame's rescaling of the menu frame: every window of it placed at the geometry
// and font it had at its first rescale (its unscaled geometry) times the interface scale,
// by the flag words in its name; the frame's height fitted to its content; tree controls
// stretched to their parents.
#include "core/KVX_Application.h"
#include "gui/KVX_WX_App.h"
#include "gui/MainWindow.h"
#include "gui/MenuFrame.h"
#include "gui/WindowProperties.h"

#include <wx/display.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cmath>

namespace KVX::GUI {

namespace {

// A window queued for its release is hidden and gone at the next tick: it neither takes the
// scale nor sets the frame's height.
bool IsDiscarded(wxWindow* window)
{
    const KVX_WX_App* app = GetApp();
    return app && app->IsDiscarded(window);
}

// A page the frame keeps hidden for later: it neither sets the frame's height nor takes
// room in it.
bool IsKeptAside(const wxWindow* window)
{
    return !window->IsShown() && HasWindowFlag(window, KeptPageFlag);
}

int FontPixelsOf(const wxWindow* window)
{
    return FontPixels(window->GetFont());
}

} // namespace

void MainWindow::RescaleMenuFrame()
{
    KVX_WX_App* app = GetApp();
    MenuFrame* menu = app ? app->GetMenuFrame() : nullptr;
    if (!GetApplication() || !menu) return;
    const wxSize client = GetClientSize();
    if (client.GetWidth() < 1 || client.GetHeight() < 1) return;
    ++MenuRescales;
    const float sx = app->GetUIScaleX();
    float sy = app->GetUIScaleY();
    if (app->rescaleMenuFrame) ScaleWindow(menu, sx, sy);
    else sy = sx;
    ScaleChildren(menu, sx, sy);
    if (!app->rescaleMenuFrame) {
        int bottom = 478;
        GetLowestChildBottom(menu, bottom);
        // Only a change is set: the toolkit asks a frame that cannot be resized for its cached
        // client width, which it clears when a window manager takes the frame's decorations
        // away on hiding, and which comes back only with the next size it sets or allocates.
        // The same size set again on the hidden frame would map it 1 pixel wide, and the
        // window manager would get that as the frame's fixed size.
        const wxSize fitted(menu->GetClientSize().GetWidth(), bottom + 10);
        if (menu->GetClientSize() != fitted) menu->SetClientSize(fitted);
        StretchPanelsToHeight(menu, bottom + 10, 2, 0);
    }
    FitTreeControls(menu);
    KeepMenuFrameOnScreen(*menu, app->rescaleMenuFrame);
    RefreshViewportOverlays();
    PlaceBarButtons();
}

void MainWindow::KeepMenuFrameOnScreen(wxWindow& menu, bool centre)
{
    // The rescale grows the frame where it stands: placed for its old size, it would reach
    // past the screen's edges with its controls out of reach.
    wxRect rect = menu.GetRect();
    if (centre) {
        const wxRect frame = GetRect();
        rect.SetPosition(wxPoint(frame.x + (frame.width - rect.width) / 2, frame.y + (frame.height - rect.height) / 2));
    }
    // Asking for the work area takes several round trips to the server, each behind
    // whatever it is doing: a frame within the area known from the last time needs none.
    if (MenuWorkArea.IsEmpty() || !MenuWorkArea.Contains(rect)) {
        const int display = wxDisplay::GetFromWindow(this);
        MenuWorkArea = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    }
    const wxRect& screen = MenuWorkArea;
    // A frame larger than the screen keeps its top left corner, where its pages begin, on it.
    rect.x = std::max(screen.x, std::min(rect.x, screen.GetRight() + 1 - rect.width));
    rect.y = std::max(screen.y, std::min(rect.y, screen.GetBottom() + 1 - rect.height));
    if (rect.GetPosition() != menu.GetPosition()) menu.Move(rect.GetPosition());
}

void MainWindow::ScaleWindow(wxWindow* window, float sx, float sy)
{
    if (!window || dynamic_cast<wxStatusBar*>(window)) return;
    const bool frame = dynamic_cast<wxTopLevelWindow*>(window) != nullptr;
    std::map<int, UnscaledGeometry>& records = UnscaledGeometryMap();
    const int id = GetReshapeID(window);
    auto found = records.find(id);
    if (found == records.end()) {
        UnscaledGeometry record;
        record.Window = window;
        const wxRect rect = window->GetRect();
        wxPoint at = rect.GetPosition();
        if (frame) at = window->GetScreenPosition() - ClientToScreen(wxPoint(0, 0));
        record.X = at.x, record.Y = at.y, record.Width = rect.width, record.Height = rect.height;
        record.FontHeight = FontPixelsOf(window);
        record.Name = WxToCString(window->GetName());
        found = records.emplace(id, record).first;
    }
    const UnscaledGeometry& r = found->second;
    // The far edge first, so that neighbours stay flush.
    const int nx = int(float(r.X) * sx), ny = int(float(r.Y) * sy);
    int nw = int(float(r.X + r.Width) * sx) - nx;
    int nh = int(float(r.Y + r.Height) * sy) - ny;
    int x = nx;
    if (HasWindowFlag(window, "NO_SCALE_HEIGHT")) nh = r.Height;
    // A window recorded without a width or a height has no ratio to keep.
    if (HasWindowFlag(window, "PRESERVE_RATIO") && r.Width > 0 && r.Height > 0)
        nw = int(float(nh) / (float(r.Width) / float(r.Height)));
    wxWindow* parent = window->GetParent();
    if (HasWindowFlag(window, "SECOND_HALF_OF_SEPARATOR") && PreviousSibling && parent) {
        x = PreviousSibling->GetPosition().x + PreviousSibling->GetSize().GetWidth() + 2;
        nw = parent->GetSize().GetWidth() - x;
    }
    if (HasWindowFlag(window, "CENTRE_X_AFTER_RESIZING") && parent) x = (parent->GetSize().GetWidth() - nw) / 2;
    if (frame) {
        if (window->GetSize() != wxSize(nw, nh)) window->SetSize(nw, nh);
    } else if (window->GetRect() != wxRect(x, ny, nw, nh)) {
        window->SetSize(x, ny, nw, nh);
    }
    if (r.FontHeight > 0) {
        const int pixels = std::min(int(float(r.FontHeight) * sx), int(float(r.FontHeight) * sy));
        if (pixels > 0 && FontPixelsOf(window) != pixels) window->SetOwnFont(FontOfPixels(window->GetFont(), pixels));
    }
    if (dynamic_cast<wxStaticText*>(window)) FitFontToWindow(window);
}

void MainWindow::ScaleChildren(wxWindow* window, float sx, float sy)
{
    if (!window) return;
    PreviousSibling = nullptr;
    int lowest = 0;
    const wxWindowList children = window->GetChildren();
    for (wxWindow* child : children) {
        // A kept page takes the scale when it shows again: a showing rescales the frame.
        if (child->IsTopLevel() || IsDiscarded(child) || IsKeptAside(child)) continue;
        ScaleWindow(child, sx, sy);
        ScaleChildren(child, sx, sy);
        PreviousSibling = child;
        lowest = std::max(lowest, child->GetPosition().y + child->GetSize().GetHeight());
    }
    PreviousSibling = nullptr;
    const KVX_WX_App* app = GetApp();
    if (!app || !app->rescaleMenuFrame || lowest <= 0) return;
    // Content that would overflow the window is laid out again, shorter, to end at 97.5 %
    // of its height.
    int h = window->GetSize().GetHeight();
    for (int pass = 0; pass < 5 && lowest > h && h > 0; ++pass) {
        ScaleChildren(window, sx, float(h) / float(lowest) * 0.975f * sy);
        const int now = window->GetSize().GetHeight();
        if (now == h) break;
        h = now;
    }
}

void MainWindow::GetLowestChildBottom(wxWindow* window, int& bottom)
{
    if (!window) return;
    for (wxWindow* child : window->GetChildren()) {
        if (dynamic_cast<wxTreeCtrl*>(child) || child->IsTopLevel() || IsDiscarded(child) || IsKeptAside(child))
            continue;
        bottom = std::max(bottom, child->GetPosition().y + child->GetSize().GetHeight());
        GetLowestChildBottom(child, bottom);
    }
}

void MainWindow::StretchPanelsToHeight(wxWindow* window, int height, int levels, int level)
{
    if (!window || level >= levels) return;
    for (wxWindow* child : window->GetChildren()) {
        if (!dynamic_cast<wxPanel*>(child) || child->IsTopLevel() || IsDiscarded(child)) continue;
        if (child->GetSize().GetHeight() != height) child->SetSize(child->GetSize().GetWidth(), height);
        StretchPanelsToHeight(child, height, levels, level + 1);
    }
}

void MainWindow::FitTreeControls(wxWindow* window)
{
    if (!window) return;
    for (wxWindow* child : window->GetChildren()) {
        if (child->IsTopLevel()) continue;
        if (dynamic_cast<wxTreeCtrl*>(child)) {
            const wxSize parent = window->GetSize();
            child->SetSize(parent.GetWidth(), parent.GetHeight() - child->GetPosition().y);
        }
        FitTreeControls(child);
    }
}

int MainWindow::GetTreeIconSize()
{
    const KVX_WX_App* app = GetApp();
    const float s = app ? app->GetUIScaleY() : 1.0f;
    // The scale cut down to a sixteenth, then to the nearest whole step (halves up).
    const float q = float(int(s * 16.0f)) * 0.0625f;
    const int r = int(std::floor(q + 0.5f));
    return std::max(16 * r, 4);
}

} // namespace KVX::GUI

#pragma once
// Program data kept in a toolkit window's name as blank-separated words (a key alone is a
// flag, key=value a property): the id of the program object a control stands for, the
// command it runs, layout and click-feedback flags. Null windows are accepted everywhere:
// reads report the key as missing, writes do nothing. Also the control font operations, a
// window's unscaled size and toolkit strings as UTF-8. GUI thread only, but WxToCString.
//
// Map of this file:
//   window-name properties
//   fonts and sizes
//   unscaled sizes
//   strings
#include <map>
#include <string>

class wxButton;
class wxFont;
class wxCommandEvent;
class wxEvent;
class wxString;
class wxWindow;

namespace KVX::GUI {

// ==== window-name properties ====
// ids below the first object id set the toolkit id; others the KVX_ID property.
void SetWindowID(wxWindow* window, int id);
// KVX_ID, or -1.
int GetWindowIDProperty(const wxWindow* window);
// The sender's KVX_ID when it is 0 or more, else the event's own id.
int GetWindowID(const wxEvent& event);
bool HasWindowFlag(const wxWindow* window, const char* key);
bool GetIntWindowProperty(const wxWindow* window, const char* key, int& value);
std::string GetStringWindowProperty(const wxWindow* window, const char* key);
void SetIntWindowProperty(wxWindow* window, const char* key, int value);
void SetStringWindowProperty(wxWindow* window, const char* value, const char* key);
void AddWindowFlag(wxWindow* window, const char* key);
void RemoveWindowProperty(wxWindow* window, const char* key);

// ==== fonts and sizes ====
// The window's own font with that pixel height (width chosen by the font).
void SetControlFontSize(wxWindow* window, int pixels);
// The font with that pixel height, and the pixel height of a font (0 for none).
wxFont FontOfPixels(const wxFont& font, int pixels);
int FontPixels(const wxFont& font);
// The 15-pixel font of every frame and control; returns the window.
wxWindow* SetDefaultControlFont(wxWindow* window);
void SetControlWidth(wxWindow* window, int width);
// Shrinks the font one pixel at a time (to 4 at least) until the best width fits.
void FitFontToWindow(wxWindow* window);
// The largest font height (from the current one, or from fromPixels when given, down to 4)
// whose label fits the button's width less 6. The font is set only when it changes: each
// new font restyles the control, and the toolkit then sends its frame a size event.
void ShrinkButtonFont(wxButton* button, int fromPixels = 0);

// ==== unscaled sizes ====
struct UnscaledGeometry {
    wxWindow* Window = nullptr;
    int X = 0, Y = 0, Width = 0, Height = 0;
    int FontHeight = 0;
    std::string Name;
};
// Filled by the interface scaling when it first rescales a window, keyed by reshape id.
std::map<int, UnscaledGeometry>& UnscaledGeometryMap();
// The window's unique reshape id (from 90211 on), kept as "uniqueReshapeID" in its name.
int GetReshapeID(wxWindow* window);
// The size before the first rescale, else the current size.
void GetUnscaledSize(wxWindow* window, int& width, int& height);

// ==== strings ====
// A toolkit string as UTF-8; a string that cannot be converted gives "". An owned copy: a
// pooled pointer freed at the next idle event would dangle in a caller that holds it across
// a nested event loop. Any thread.
std::string WxToCString(const wxString& text);

} // namespace KVX::GUI

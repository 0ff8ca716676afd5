// Map of this file:
//   window-name properties
//   fonts and sizes
//   unscaled sizes
//   strings
#include "gui/WindowProperties.h"

#include "foundation/StringUtils.h"
#include "foundation/WordList.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/settings.h>
#include <wx/string.h>
#include <wx/window.h>

#include <algorithm>

namespace KVX::GUI {

namespace {

constexpr int FirstObjectID = 70000;
constexpr int DefaultFontPixels = 15;
constexpr const char* ReshapeKey = "uniqueReshapeID";

int g_reshapeCounter = 90210;

TWEMPropertyList Properties(const wxWindow* window)
{
    return TWEMPropertyList(WxToCString(window->GetName()).c_str());
}

void Store(wxWindow* window, const TWEMPropertyList& list)
{
    window->SetName(wxString::FromUTF8(list.ToString()));
}

int FontPixelHeight(const wxWindow* window)
{
    const int pixels = FontPixels(window->GetFont());
    return pixels > 0 ? pixels : DefaultFontPixels;
}

void SetOwnFontHeight(wxWindow* window, int pixels)
{
    window->SetOwnFont(FontOfPixels(window->GetFont(), pixels));
}

} // namespace

// ==== window-name properties ====

void SetWindowID(wxWindow* window, int id)
{
    if (!window) return;
    if (id < FirstObjectID) {
        window->SetId(id);
        return;
    }
    SetIntWindowProperty(window, "KVX_ID", id);
}

int GetWindowIDProperty(const wxWindow* window)
{
    int id = -1;
    if (!window || !GetIntWindowProperty(window, "KVX_ID", id)) return -1;
    return id;
}

int GetWindowID(const wxEvent& event)
{
    if (const wxWindow* sender = dynamic_cast<const wxWindow*>(event.GetEventObject())) {
        const int id = GetWindowIDProperty(sender);
        if (id >= 0) return id;
    }
    return event.GetId();
}

bool HasWindowFlag(const wxWindow* window, const char* key)
{
    if (!window || !key) return false;
    // A word can only begin with the key where the name holds its letters: the rescale asks
    // every window for several flags, and a search costs far less than splitting the words.
    const std::string name = WxToCString(window->GetName());
    if (*key && FindNoCase(name, key) == std::string_view::npos) return false;
    return TWEMPropertyList(name.c_str()).Has(key);
}

bool GetIntWindowProperty(const wxWindow* window, const char* key, int& value)
{
    return window && Properties(window).GetInt(value, key);
}

std::string GetStringWindowProperty(const wxWindow* window, const char* key)
{
    std::string value;
    if (!window || !Properties(window).GetString(value, key)) return {};
    return value;
}

void SetIntWindowProperty(wxWindow* window, const char* key, int value)
{
    if (!window) return;
    TWEMPropertyList list = Properties(window);
    list.SetInt(value, key);
    Store(window, list);
}

void SetStringWindowProperty(wxWindow* window, const char* value, const char* key)
{
    if (!window) return;
    TWEMPropertyList list = Properties(window);
    list.Set(value ? value : "", key);
    Store(window, list);
}

void AddWindowFlag(wxWindow* window, const char* key)
{
    if (!window) return;
    TWEMPropertyList list = Properties(window);
    list.SetWord(key);
    Store(window, list);
}

void RemoveWindowProperty(wxWindow* window, const char* key)
{
    if (!window) return;
    TWEMPropertyList list = Properties(window);
    list.Remove(key);
    Store(window, list);
}

// ==== fonts and sizes ====

// The toolkit finds a font of a pixel height by measuring text at one point size after
// another, and reports a font's pixel height by measuring it again: both answers are kept
// here by the font's description, for the few fonts the program uses.
namespace {

std::map<std::string, int>& MeasuredPixels()
{
    static std::map<std::string, int> pixels;
    return pixels;
}

} // namespace

wxFont FontOfPixels(const wxFont& font, int pixels)
{
    static std::map<std::string, wxFont> made;
    const std::string key = WxToCString(font.GetNativeFontInfoDesc()) + "|" + std::to_string(pixels);
    const auto found = made.find(key);
    if (found != made.end()) return found->second;
    wxFont sized = font;
    sized.SetPixelSize(wxSize(0, pixels));
    made.emplace(key, sized);
    return sized;
}

int FontPixels(const wxFont& font)
{
    if (!font.IsOk()) return 0;
    const std::string desc = WxToCString(font.GetNativeFontInfoDesc());
    std::map<std::string, int>& measured = MeasuredPixels();
    const auto found = measured.find(desc);
    if (found != measured.end()) return found->second;
    const int pixels = font.GetPixelSize().GetHeight();
    measured.emplace(desc, pixels);
    return pixels;
}

const wxFont& StandardControlFont()
{
    static const wxFont font = FontOfPixels(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT), DefaultFontPixels);
    return font;
}

void SetControlFontSize(wxWindow* window, int pixels)
{
    if (window) SetOwnFontHeight(window, pixels);
}

wxWindow* SetDefaultControlFont(wxWindow* window)
{
    // The made font, not the window's: a new control's own font is asked of the toolkit's
    // theme with a widget made for the purpose.
    if (window) window->SetOwnFont(StandardControlFont());
    return window;
}

void SetControlWidth(wxWindow* window, int width)
{
    if (!window) return;
    const wxRect r = window->GetRect();
    window->SetSize(r.x, r.y, width, r.height);
}

void FitFontToWindow(wxWindow* window)
{
    if (!window) return;
    if (wxButton* button = dynamic_cast<wxButton*>(window)) {
        ShrinkButtonFont(button);
        return;
    }
    if (window->GetBestSize().GetWidth() <= window->GetSize().GetWidth()) return;
    int h = FontPixelHeight(window);
    while (window->GetBestSize().GetWidth() > window->GetSize().GetWidth()) {
        h -= 1;
        if (h < 4) break;
        SetOwnFontHeight(window, h);
        window->InvalidateBestSize();
    }
}

void ShrinkButtonFont(wxButton* button, int fromPixels)
{
    if (!button) return;
    const wxFont base = fromPixels > 0 ? FontOfPixels(button->GetFont(), fromPixels) : button->GetFont();
    const int measured = FontPixels(base);
    const int start = measured > 0 ? measured : DefaultFontPixels;
    const int room = button->GetSize().GetWidth() - 6;
    wxClientDC dc(button);
    for (int h = start; h >= 4; --h) {
        wxFont font = base;
        font.SetPixelSize(wxSize(0, h));
        dc.SetFont(font);
        if (dc.GetTextExtent(button->GetLabel()).GetWidth() <= room) {
            if (h != start) button->SetOwnFont(font);
            else if (fromPixels > 0) button->SetOwnFont(base);
            return;
        }
    }
    button->SetOwnFont(FontOfPixels(base, 4));
}

// ==== unscaled sizes ====

std::map<int, UnscaledGeometry>& UnscaledGeometryMap()
{
    static std::map<int, UnscaledGeometry> map;
    return map;
}

int GetReshapeID(wxWindow* window)
{
    if (!window) return 0;
    TWEMPropertyList list = Properties(window);
    int id = 0;
    if (list.GetInt(id, ReshapeKey)) return id;
    id = ++g_reshapeCounter;
    list.SetInt(id, ReshapeKey);
    Store(window, list);
    return id;
}

void GetUnscaledSize(wxWindow* window, int& width, int& height)
{
    width = height = 0;
    if (!window) return;
    // A window without a reshape id has never been rescaled: no id is given to it here.
    int id = 0;
    const bool known = Properties(window).GetInt(id, ReshapeKey);
    const auto it = known ? UnscaledGeometryMap().find(id) : UnscaledGeometryMap().end();
    if (it != UnscaledGeometryMap().end()) {
        width = it->second.Width;
        height = it->second.Height;
        return;
    }
    const wxSize size = window->GetSize();
    width = size.GetWidth();
    height = size.GetHeight();
}

// ==== strings ====

std::string WxToCString(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return utf8.data() ? std::string(utf8.data(), utf8.length()) : std::string();
}

} // namespace KVX::GUI

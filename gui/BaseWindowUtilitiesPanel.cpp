#include "gui/BaseWindowUtilitiesPanel.h"

#include "foundation/KVX_Thingy.h"
#include "gui/WindowProperties.h"
#include "host/KVX_ShellHost.h"

#include <wx/font.h>
#include <wx/statline.h>

namespace KVX::GUI {

namespace {

constexpr size_t MaxHeaderBytes = 255;

// A page takes its column's unscaled size: the column may be stretched to the frame's height
// now, and a page recorded at that height would push the fitted frame lower at every rebuild.
wxSize UnscaledSizeOf(wxWindow* window)
{
    int w = 0, h = 0;
    GetUnscaledSize(window, w, h);
    return window ? wxSize(w, h) : wxDefaultSize;
}

} // namespace

BaseWindowUtilitiesPanel::BaseWindowUtilitiesPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, UnscaledSizeOf(parent), wxTAB_TRAVERSAL, "panel")
{
    Init();
}

BaseWindowUtilitiesPanel::BaseWindowUtilitiesPanel(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, size, wxTAB_TRAVERSAL, "panel")
{
    Init();
}

void BaseWindowUtilitiesPanel::Init()
{
    ClearTargetPanel();
    Cursor.SetMargins(10, 10);
    Cursor.Reset();
    Cursor.SetSpacing(0, 4);
    ItemID = 0;
    ComputeColumnWidths();
}

void BaseWindowUtilitiesPanel::ComputeColumnWidths()
{
    int w = 0, h = 0;
    GetUnscaledSize(this, w, h);
    LabelledWidthHalf = (w - 144) / 2;
    LabelledWidthThird = (w - 144) / 3;
    ControlWidthHalf = int(float(w) * 0.9f * 0.5f);
    ControlWidthThird = int(float(w) * 0.9f / 3.0f);
}

void BaseWindowUtilitiesPanel::AddItemControls(KVX_Thingy*, int) {}
void BaseWindowUtilitiesPanel::AddActionControls() {}
void BaseWindowUtilitiesPanel::AddMoreActionControls() {}

std::string CutAtCharacter(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    // Back over continuation bytes (10xxxxxx) to the start of the character cut through.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void BaseWindowUtilitiesPanel::AddItemHeader(KVX_Thingy* item, int count)
{
    if (!item) return;
    const std::string name = item->GetName() ? item->GetName() : "";
    const std::string text = count < 2 ? name : CutAtCharacter(name + " ( Multiple Selected )", MaxHeaderBytes);
    CreateLabel(this, text.c_str(), item->GetDescription(), wxFONTWEIGHT_BOLD, 0);
    if (dynamic_cast<wxStaticLine*>(LastLiveChild(this))) return;
    Cursor.SetX(-2);
    CreateSeparatorLine(this, 2);
    Cursor.NewLine();
}

bool RunNamedCommand(const std::string& name, int value)
{
    return GetShellHost().ExecuteCommand(name, value);
}

} // namespace KVX::GUI

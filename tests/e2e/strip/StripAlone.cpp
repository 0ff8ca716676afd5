// The message strip's status list drawn alone, for the end-to-end tests to hold the
// program's strip against: a frame without decorations at a place given, holding one list
// made as the main frame makes its status list (the same toolkit list, font and size), and
// the lines given split into entries as the strip splits them, the first line's entries
// on top.
//
//     e2e_strip_alone X Y WIDTH HEIGHT LINE...
//
// Its window's title is "strip alone"; it runs until it is ended.
#include "gui/MessageText.h"
#include "gui/WindowProperties.h"

#include <wx/wx.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class StripAloneApp : public wxApp {
public:
    bool OnInit() override
    {
        if (argc < 5) return false;
        const int x = std::atoi(argv[1].utf8_str()), y = std::atoi(argv[2].utf8_str());
        const int width = std::atoi(argv[3].utf8_str()), height = std::atoi(argv[4].utf8_str());
        auto* frame = new wxFrame(nullptr, wxID_ANY, "strip alone", wxPoint(x, y), wxSize(width, height),
                                  wxBORDER_NONE | wxFRAME_NO_TASKBAR);
        auto* list = new wxListBox(frame, wxID_ANY, wxPoint(0, 0), wxSize(width, height), 0, nullptr, 0,
                                   wxDefaultValidator, "listBox");
        KVX::GUI::SetControlFontSize(list, 14);
        wxClientDC dc(list);
        dc.SetFont(list->GetFont());
        const auto measure = [&dc](const std::string& s) { return dc.GetTextExtent(wxString::FromUTF8(s)).GetWidth(); };
        // Appended to a fresh list, so that it shows its first entry whatever inserting does.
        for (int i = 5; i < argc; ++i) {
            const std::string cleaned = KVX::GUI::CleanMessageText(std::string(argv[i].utf8_str()));
            for (const std::string& entry : KVX::GUI::SplitMessageEntries(cleaned, false, width, measure))
                list->Append(wxString::FromUTF8(entry));
        }
        // Without the keyboard, as the program's strip is.
        frame->ShowWithoutActivating();
        // The toolkit selects a list's first entry when it is mapped, which a window manager
        // does some time after the show; the strip has none selected.
        frame->Bind(wxEVT_IDLE, [list](wxIdleEvent& event) {
            event.Skip();
            if (list->GetSelection() != wxNOT_FOUND) list->SetSelection(wxNOT_FOUND);
        });
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP(StripAloneApp);

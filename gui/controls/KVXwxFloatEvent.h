#pragma once
// The float-spin control's value event: a command event with the value it carries. Its type
// is allocated once, by static initialisation, before any control exists; panels bind it.
#include <wx/event.h>

namespace KVX::GUI {

class KVXwxFloatEvent;

} // namespace KVX::GUI

wxDECLARE_EVENT(KVX_EVT_FLOAT_VALUE, KVX::GUI::KVXwxFloatEvent);

namespace KVX::GUI {

class KVXwxFloatEvent : public wxCommandEvent {
public:
    explicit KVXwxFloatEvent(float value, int id = 0) : wxCommandEvent(KVX_EVT_FLOAT_VALUE, id), Value(value) {}
    wxEvent* Clone() const override { return new KVXwxFloatEvent(*this); }
    float GetFloatValue() const { return Value; }

private:
    float Value;
};

} // namespace KVX::GUI

#pragma once
// The window that asks for a new map's name and size (mode 0) or for the new size of the
// highlighted maps (mode 1). It has no handler of its own: its one OK button posts the map
// command 13010 or 13001, whose handler reads the fields (GetFields), asks the map manager
// and closes the window when the manager took them. No Cancel: the title bar's close
// button dismisses it.
#include "engine_gui/dialogs/KVX_EngineDialog.h"

#include <cstdint>
#include <string>

struct KVX_NewMapRequest;
class TGui_EditText;
class TGui_TextAndGauge;

class KVX_NewMapWindow : public KVX_EngineDialog {
public:
    static constexpr int32_t CreateMode = 0, ResizeMode = 1;

    explicit KVX_NewMapWindow(TGui_Node* parent);

    // Both gauges 2..MaxMapSize and one OK button made anew. Mode 0: a name unique among
    // the loaded maps (from "New Map.PNG"), both sizes DefaultMapSize, the name selected.
    // Mode 1: the TargetMap's size; without that map a warning, and the window stays closed.
    void Open();
    // The map commands' request: its mode and map, then what it gives (a name, sizes above 0)
    // in place of the defaults.
    void Open(const KVX_NewMapRequest& request);
    // The fields as the user left them (the gauges' values unrounded).
    KVX_NewMapRequest GetFields() const;

    int32_t WindowMode = CreateMode;
    // The map to resize, by id.
    uint32_t TargetMap = 0;
    TGui_EditText* NameField = nullptr;
    TGui_TextAndGauge* WidthGauge = nullptr;
    TGui_TextAndGauge* HeightGauge = nullptr;
    TGui_Node* ButtonRow = nullptr;
};

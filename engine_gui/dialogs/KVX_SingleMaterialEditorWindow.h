#pragma once
// One material of one object as a table of its shown channels: name, colour, map, strength
// and offset. The window keeps only the two ids and rebuilds its rows from them; every change
// is a numbered event. A closed editor (hidden) is deleted at its next frame.
#include "tgui/TGui_Window.h"

#include <cstdint>
#include <string>
#include <vector>

class KVX_Object;
class TWEMMaterial;

class KVX_SingleMaterialEditorWindow : public TGui_Window {
public:
    static constexpr int DefaultWidth = 330, DefaultHeight = 150, RowHeight = 20;
    explicit KVX_SingleMaterialEditorWindow(TGui_Node* parent);

    void Update() override;
    void Hide() override;

    void Open(KVX_Object* object, TWEMMaterial* material);
    void Refresh();

    uint32_t MaterialID = 0;
    uint32_t ObjectID = 0;
    // The shown channels' rows and controls as the last refresh made them (0: none).
    struct ChannelRow {
        std::string Channel;
        uint32_t RowID = 0, MapBoxID = 0, StrengthID = 0, OffsetID = 0;
    };
    std::vector<ChannelRow> Rows;
};

#pragma once
// The side panel's Maps page: one 90 x 90 thumbnail (KVX_MapNode) per image map of the map
// manager, in rows that wrap before the panel's width. A click selects the map (Shift range,
// Alt toggle), a right click opens the Maps menu, the thumbnail drags as "Map <id>" onto a
// viewport, and a text or a file dropped on it goes into that map.
#include "tgui/TGui_Node.h"

#include <cstdint>

class KVX_MapNode : public TGui_Node {
public:
    static constexpr int Side = 90;

    KVX_MapNode(TGui_Node* parent, uint32_t mapID);

    // The click template (OnPress), then the maps panel's refresh.
    bool OnClick(int x, int y) override;
    // The right-click template (the Maps menu at the pointer); the current mesh's material-map
    // list loses its current entry; the panel's refresh.
    bool OnRightClick(int x, int y) override;
    // The map's colour, its preview inset by 2 px, the frame, and a 4 px yellow outline while
    // the map is selected; a map that is gone leaves the face and the frame.
    void Draw() override;

    // The click template's handler: selects the map of IDParameters[1] in the map tree with
    // Shift as range and Alt as toggle; false when it names no map.
    static bool OnPress(WEMEvent* event);

    // Fixed at construction: the thumbnail always names the map it was made for.
    const uint32_t MapID;
};

class KVX_MapsNode : public TGui_Node {
public:
    explicit KVX_MapsNode(TGui_Node* parent);

    // The thumbnails anew from the map manager's maps, or the line that there are none.
    void Rebuild();
};

#pragma once
// The item pages of the materials (action panel mode 2): a material or the material tree,
// and a material channel with its map, strength, offset and colour.
#include "gui/BaseWindowUtilitiesPanel.h"

namespace KVX::GUI {

class MaterialPanel : public BaseWindowUtilitiesPanel {
public:
    explicit MaterialPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
    void AddActionControls() override;
};

// The channel's map as a choice ("<NONE>" first, then the scene's maps in tree order; a map
// that is gone shows "<NONE>"), its strength within its limits, its offset and its colour
// where the channel has them.
class MaterialChannelPanel : public BaseWindowUtilitiesPanel {
public:
    explicit MaterialChannelPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
};

} // namespace KVX::GUI

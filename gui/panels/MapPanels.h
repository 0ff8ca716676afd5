#pragma once
// The pages of the image maps and their paint layers: the item pages of a map and of a layer
// (action panel mode 2), and the page that asks for the size of a new map or of the
// highlighted maps (modes 3 and 4).
#include "gui/BaseWindowUtilitiesPanel.h"

class wxTextCtrl;

namespace KVX::GUI {

class wxFloatSpinCtrl;

// A thumbnail and the size of the map, then the map commands; those that act on the
// highlighted maps are enabled while one is.
class ImageMapPanel : public BaseWindowUtilitiesPanel {
public:
    static constexpr int ThumbnailSide = 128;

    explicit ImageMapPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
    void AddActionControls() override;
    // A map of the "Image Maps" tree is highlighted.
    static bool AnyImageMapHighlighted();
};

// The state, blend type and strength of the layer, then the layer commands.
class ImageMapLayerPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ImageMapLayerPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
    void AddActionControls() override;
    // The "State" choice: 0 visible, 1 locked, 2 hidden, for the page's layer and the
    // highlighted layers of its stack; then everything is refreshed.
    void OnStateChanged(wxCommandEvent& event);
};

// Name and size of a new map (mode 0), or the size of the highlighted maps (mode 1), with
// its own "OK" and "Cancel". A refused name or size leaves the page as it is, values and
// all.
class ResizeImageMapPanel : public BaseWindowUtilitiesPanel {
public:
    static constexpr int NewMap = 0;
    static constexpr int ResizeMaps = 1;

    explicit ResizeImageMapPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void SetMode(int mode) { Mode = mode; }
    void AddItemControls(KVX_Thingy* item, int count) override;
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxTextCtrl* GetNameField() const { return NameField; }
    wxFloatSpinCtrl* GetWidthSpin() const { return WidthSpin; }
    wxFloatSpinCtrl* GetHeightSpin() const { return HeightSpin; }

private:
    int Mode = NewMap;
    wxTextCtrl* NameField = nullptr;
    wxFloatSpinCtrl* WidthSpin = nullptr;
    wxFloatSpinCtrl* HeightSpin = nullptr;
};

} // namespace KVX::GUI

#pragma once
// The brush at a glance and in full: the "Brush Tip" page (secondary menu 1012) with the
// shape and image previews, the paint colours and the brush image options; the "Brush
// Control" page (action panel mode 13) with the soft-stroke and fade-by-angle settings; and
// the strip at the left of the main frame's bottom bar, which shows the shape, the image
// and the two colours in 32-pixel squares.
#include "gui/BaseWindowUtilitiesPanel.h"

#include <cstdint>
#include <string>
#include <vector>

class KVX_Tool;
class wxColour;
class wxPanel;

namespace KVX::GUI {

// side x side RGB pixels of the current brush shape: full-strength pixels black, empty ones
// the background. Empty without a brush shape manager.
std::vector<unsigned char> BrushShapePreview(int side, const wxColour& background);
// side x side RGB pixels of the brush image composed over the background by its alpha
// (background + (channel - background) x alpha / 255). False when its scaled copy does not
// have four bytes per pixel.
bool BrushImagePreview(int side, const wxColour& background, std::vector<unsigned char>& out);

class BrushControlPanel : public BaseWindowUtilitiesPanel {
public:
    static constexpr int PreviewSide = 64;

    explicit BrushControlPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // Stops after the shape preview when the brush image has no four-byte copy.
    void AddActionControls() override;
};

class ControlToolPanel : public BaseWindowUtilitiesPanel {
public:
    explicit ControlToolPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    // Empty without a current tool.
    void AddItemControls(KVX_Thingy* item, int count) override;
    // "Fade By Angle" with its falloff and cutoff, enabled for tools that honour it.
    void AddFadeByAngleControls(KVX_Tool& tool);
};

// Rebuilt from the brush state by every refresh of the interface (kept while it would show
// the same): the "Brush Tip" button, the shape and image previews, the primary and
// secondary swatches.
class MiniBrushTipPanel : public BaseWindowUtilitiesPanel {
public:
    static constexpr int PreviewSide = 32;
    static constexpr int ButtonWidth = 64, ButtonHeight = 26;

    MiniBrushTipPanel(wxWindow* parent, const wxPoint& position, const wxSize& size)
        : BaseWindowUtilitiesPanel(parent, position, size)
    {}

    // The old controls discarded, the new ones built. Nothing without the engine; the
    // build stops after the shape preview when the brush image has no four-byte copy or,
    // without a brush image, the picture "NoTexture" is missing.
    void Rebuild();

    wxPanel* GetPrimarySwatch() const { return Primary; }
    wxPanel* GetSecondarySwatch() const { return Secondary; }

private:
    // What the strip shows. A rebuild that would show the same keeps the controls: new
    // native widgets cost the toolkit a layout and a first drawing of the whole bar.
    struct Shown {
        std::vector<unsigned char> Shape, Image;
        bool HasImage = false, ImageShown = false;
        float PrimaryColour[3] = {}, SecondaryColour[3] = {};
        uint32_t Background = 0;
        std::vector<std::string> Texts;
        bool operator==(const Shown&) const = default;
    };
    // The children not waiting for their release.
    size_t LiveControlCount() const;

    wxPanel* Primary = nullptr;
    wxPanel* Secondary = nullptr;
    Shown Built;
    // How many controls the last build made (0 before the first).
    size_t BuiltCount = 0;
};

} // namespace KVX::GUI

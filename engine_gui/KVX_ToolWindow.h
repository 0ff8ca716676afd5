#pragma once
// The side panel's tool page: the current tool's option controls (built by the main
// window's option panel) followed by five collapsible panels of settings shared by the
// tools: Brush Control, Paint Channels (paint brushes only), Mirror and Symmetry, Tablet
// and Mouse Wheel. Each panel opens collapsed or expanded as the GUI object remembers it,
// and its title bar's toggle posts the event that flips that memory. The controls only
// post numbered events; the panel is thrown away and built again on every refresh.
#include "tgui/TGui_Node.h"

class KVX_MainWindow;
class KVX_Tool;
class TGui_CollapsiblePanel;

class KVX_ToolWindow : public TGui_Node {
public:
    static constexpr int DefaultWidth = 230;
    static constexpr int DefaultHeight = 500;

    explicit KVX_ToolWindow(TGui_Node* parent);

    // The five panels after the option controls, for the current tool (none without one);
    // the window's kept control ids are set as they are made.
    void BuildFixedPanels(KVX_MainWindow& window);
};

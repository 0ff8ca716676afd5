#pragma once
// The Preferences menu of the middle column (secondary menu 1014): the three switches of
// the windowing shell kept in the per-user settings file. The general options page. And the
// pages of the preset items
// of the manager tree (action panel mode 2): a brush tile, viewport or tool preset, or the
// top of one of the three preset trees, with its create, delete and apply buttons.
#include "gui/BaseWindowUtilitiesPanel.h"

namespace KVX::GUI {

class PreferencesPanel : public BaseWindowUtilitiesPanel {
public:
    explicit PreferencesPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddActionControls() override;
};

// The general options (action panel mode 26, from the File menu): the undo history's memory
// limit, the interface brightness and whether the default project opens at start, the
// engine's own settings, written to the settings file at each change.
class GeneralOptionsPanel : public BaseWindowUtilitiesPanel {
public:
    explicit GeneralOptionsPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
    void AddActionControls() override;
};

// The common base of the three preset pages.
class PresetPanel : public BaseWindowUtilitiesPanel {
public:
    explicit PresetPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}
};

// Delete and Apply are enabled only for a preset of the page's kind (not for the top of its
// tree).
class BrushTilePresetPanel : public PresetPanel {
public:
    explicit BrushTilePresetPanel(wxWindow* parent) : PresetPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
};

class ViewportPresetPanel : public PresetPanel {
public:
    explicit ViewportPresetPanel(wxWindow* parent) : PresetPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
};

// Also the tool of a single preset, and what a new tool preset stores besides the tool's
// options, each switch enabled when the current tool has that setting.
class ToolPresetPanel : public PresetPanel {
public:
    explicit ToolPresetPanel(wxWindow* parent) : PresetPanel(parent) {}
    void AddItemControls(KVX_Thingy* item, int count) override;
};

} // namespace KVX::GUI

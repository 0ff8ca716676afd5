#pragma once
// The nine export pages of action panel mode 12, one per export format, chosen by the IO
// manager's current export format. Their boxes toggle only themselves; "OK" copies them into
// the IO manager's export settings in their order and then exports.
#include "gui/panels/DialogPanel.h"

class wxCheckBox;
class wxTextCtrl;

namespace KVX::GUI {

class ExportPanel_ImageMaps : public ExportPanelBase {
public:
    explicit ExportPanel_ImageMaps(wxWindow* parent) : ExportPanelBase(parent) {}
    // "Export Highlighted Images Only", on while an image map is highlighted.
    void AddFormatOptions() override;
    bool Execute() override;

private:
    wxCheckBox* HighlightedOnly = nullptr;
};

class ExportPanel_OBJ : public ExportPanelBase {
public:
    explicit ExportPanel_OBJ(wxWindow* parent) : ExportPanelBase(parent) {}
    void AddFormatOptions() override;
    // The options stored, the blank page, then a save dialog per object.
    bool Execute() override;

private:
    wxCheckBox* VerticesOnly = nullptr;
    wxCheckBox* Groups = nullptr;
    wxCheckBox* InternalNames = nullptr;
    wxCheckBox* SeparateFiles = nullptr;
    wxCheckBox* ChangedGroups = nullptr;
};

class ExportPanel_SculptedPrim : public ExportPanelBase {
public:
    explicit ExportPanel_SculptedPrim(wxWindow* parent) : ExportPanelBase(parent) {}
    void AddFormatOptions() override;
    bool Execute() override;

private:
    wxCheckBox* DoubleSize = nullptr;
};

// The three set files: no options, a save dialog, the writer.
class ExportPanel_SelectionSet : public ExportPanelBase {
public:
    explicit ExportPanel_SelectionSet(wxWindow* parent) : ExportPanelBase(parent) {}
    bool Execute() override;
};

class ExportPanel_MorphSet : public ExportPanelBase {
public:
    explicit ExportPanel_MorphSet(wxWindow* parent) : ExportPanelBase(parent) {}
    bool Execute() override;
};

class ExportPanel_DisplayGroupSet : public ExportPanelBase {
public:
    explicit ExportPanel_DisplayGroupSet(wxWindow* parent) : ExportPanelBase(parent) {}
    bool Execute() override;
};

class ExportPanel_CR2 : public ExportPanelBase {
public:
    explicit ExportPanel_CR2(wxWindow* parent) : ExportPanelBase(parent) {}
    // "Setup Full Body Morphs" is enabled by the stored "Export Morphs", not by its box.
    void AddFormatOptions() override;
    bool Execute() override;

private:
    wxCheckBox* AutoRig = nullptr;
    wxCheckBox* NewOBJ = nullptr;
    wxCheckBox* Morphs = nullptr;
    wxCheckBox* FullBodyMorphs = nullptr;
};

class ExportPanel_MOR : public ExportPanelBase {
public:
    explicit ExportPanel_MOR(wxWindow* parent) : ExportPanelBase(parent) {}
    // The current morph's name and the "Channel" field, which starts at "PBMCC_01".
    void AddFormatOptions() override;
    // A channel name the pose file cannot hold is refused with a warning before any dialog.
    bool Execute() override;

private:
    wxTextCtrl* Channel = nullptr;
};

class ExportPanel_MAT : public ExportPanelBase {
public:
    explicit ExportPanel_MAT(wxWindow* parent) : ExportPanelBase(parent) {}
    bool Execute() override;
};

} // namespace KVX::GUI

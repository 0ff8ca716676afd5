#pragma once
// The import pages of action panel mode 11, chosen by the import type of the IO manager's
// current file (a display-group set has none: the menu frame imports it at once). "OK"
// copies the options into the IO manager's import settings, imports the file and then shows
// the Manager menu with the page of the highlighted item, even when the import failed (the
// importers report their own errors).
#include "gui/panels/DialogPanel.h"

class wxCheckBox;

namespace KVX::GUI {

class wxFloatSpinCtrl;

class ImportPanel_ImageMap : public ImportPanelBase {
public:
    explicit ImportPanel_ImageMap(wxWindow* parent) : ImportPanelBase(parent) {}
    void AddFormatOptions() override;
    // A new image map, or with "As Reference Object" a reference object framed in the views.
    bool Execute() override;

private:
    wxCheckBox* AsReferenceObject = nullptr;
};

class ImportPanel_OBJ : public ImportPanelBase {
public:
    explicit ImportPanel_OBJ(wxWindow* parent) : ImportPanelBase(parent) {}
    // "As Morph Target" (always off at first), then the seven options of a new object.
    void AddFormatOptions() override;
    // As a morph target of the current object no setting changes.
    bool Execute() override;
    // The seven options are greyed out while "As Morph Target" is ticked.
    void OnAsMorphTargetClicked(wxCommandEvent& event);

private:
    wxCheckBox* AsMorphTarget = nullptr;
    wxCheckBox* FlipNormals = nullptr;
    wxCheckBox* FlipUVsHorizontally = nullptr;
    wxCheckBox* FlipUVsVertically = nullptr;
    wxFloatSpinCtrl* Scale = nullptr;
    wxCheckBox* Center = nullptr;
    wxCheckBox* InternalNames = nullptr;
    wxCheckBox* Textures = nullptr;
};

// The selection-set and morph-set pages: "Merge Set", then the set read into the current
// object, merged with what it has or replacing it.
class SetImportPanel : public ImportPanelBase {
public:
    void AddFormatOptions() override;
    bool Execute() override;

protected:
    struct SetKind {
        bool KVX_IOManager::*Merge;
        bool (KVX_IOManager::*Import)(const std::string& path, bool merge);
        // The manager tree the set goes into.
        KVX_TopTreeGroup* (*Tree)();
    };
    SetImportPanel(wxWindow* parent, const SetKind& kind) : ImportPanelBase(parent), Kind(kind) {}

private:
    SetKind Kind;
    wxCheckBox* Merge = nullptr;
};

class ImportPanel_SelSet : public SetImportPanel {
public:
    explicit ImportPanel_SelSet(wxWindow* parent);
};

class ImportPanel_MorSet : public SetImportPanel {
public:
    explicit ImportPanel_MorSet(wxWindow* parent);
};

// CR2 and CRZ figures.
class ImportPanel_CR2 : public ImportPanelBase {
public:
    explicit ImportPanel_CR2(wxWindow* parent) : ImportPanelBase(parent) {}
    void AddFormatOptions() override;
    bool Execute() override;

private:
    wxCheckBox* Morphs = nullptr;
    wxCheckBox* Textures = nullptr;
};

} // namespace KVX::GUI

#pragma once
// The common frame of the import and export option pages (action panel modes 11 and 12): a
// header, the format's option controls and "OK" and "Cancel" at the bottom. A page shows the
// IO manager's stored options when it is built and writes them back only on "OK", which
// then runs the import or export; "Cancel" goes back to the blank page. Values toggled and
// not confirmed are lost at the next rebuild. The format pages are in ExportPanels.h and
// ImportPanels.h.
#include "gui/BaseWindowUtilitiesPanel.h"

class KVX_IOManager;
class KVX_Thingy;
class KVX_TopTreeGroup;

namespace KVX::GUI {

class DialogPanel : public BaseWindowUtilitiesPanel {
public:
    explicit DialogPanel(wxWindow* parent) : BaseWindowUtilitiesPanel(parent) {}

    // The page: AddHeader, AddFormatOptions, AddOkCancelButtons.
    void AddItemControls(KVX_Thingy* item, int count) override { BuildPage(item, count); }
    void BuildPage(KVX_Thingy* item, int count);

    // Runs the import or export with the page's options (OK); the result is not used.
    virtual bool Execute() { return true; }
    virtual void AddFormatOptions() {}
    virtual void AddHeader() {}
    // A separator unless one ends the page, then OK and Cancel on one row, bound to the
    // page itself.
    virtual void AddOkCancelButtons();
    // The blank page (mode 0).
    void CancelPage();

protected:
    // The engine's file manager; null outside the program.
    static KVX_IOManager* Files();
};

// The title "Export..." in bold, then the "Type" choice of the export formats in their
// order, which replaces the page by the chosen format's.
class ExportPanelBase : public DialogPanel {
public:
    explicit ExportPanelBase(wxWindow* parent) : DialogPanel(parent) {}
    void AddHeader() override;

    // A name chosen in the save dialog with that extension, starting in the "ExportPath"
    // folder, which then follows the choice; false when cancelled.
    static bool ChooseExportFile(const char* description, const char* extension, std::string& path);
};

// "Import..." and the long name of the current file's format, in bold.
class ImportPanelBase : public DialogPanel {
public:
    explicit ImportPanelBase(wxWindow* parent) : DialogPanel(parent) {}
    void AddHeader() override;

protected:
    // What every OK of an import page ends with: the tree expanded, the Manager menu and the
    // page of the highlighted manager item. An item the import made (null: none) is first
    // highlighted alone in its tree, as a click on it there highlights it, so that its page
    // is the one shown.
    static void ShowImportedItem(KVX_TopTreeGroup* tree, KVX_Thingy* imported = nullptr,
                                 KVX_TopTreeGroup* itemTree = nullptr);
};

} // namespace KVX::GUI

#pragma once
// What the engine asks of the windowing shell around it: its frames (menu frame, action
// panel, message strip, viewport layout) and its named commands. Without an installed host
// (SetShellHost) the null host does nothing and knows no command, so the engine runs
// headless. Tests install a recording host. GUI thread only.
#include <string>

class KVX_ShellHost {
public:
    // Secondary menus of the menu frame.
    static constexpr int FileMenu = 1001;
    static constexpr int ViewportMenu = 1003;
    static constexpr int ManagerMenu = 1011;
    // Action panel pages.
    static constexpr int SelectedItemPanel = 2;
    static constexpr int NewImageMapPanel = 3;
    static constexpr int ResizeImageMapPanel = 4;
    static constexpr int RenderOptionsPanel = 10;
    static constexpr int ImportPanel = 11;
    static constexpr int ExportPanel = 12;
    static constexpr int GeneralOptionsPanel = 26;

    virtual ~KVX_ShellHost();
    // The saved secondary menu and action panel back, the frames laid out.
    virtual void RestoreLayout() = 0;
    // A new menu frame beside the main frame, replacing an existing one.
    virtual void CreateMenuFrame() = 0;
    virtual void LayoutViewports() = 0;
    // Draws the eye to the main frame's message strip for a while.
    virtual void HighlightMessages() = 0;
    virtual void RefreshAll() = 0;
    virtual void RefreshActionPanel() = 0;
    virtual void SetActionPanelMode(int mode) = 0;
    virtual void ShowMenuFrame() = 0;
    virtual void ToggleMenuFrame() = 0;
    virtual void SelectSecondaryMenu(int menu) = 0;
    // The end of the start: the menu of the current tool's list and its options page.
    virtual void ShowCurrentToolMenu() = 0;
    // Runs the named command with value (-1: the command's own id); false when no command
    // has that name or it failed.
    virtual bool ExecuteCommand(const std::string& name, int value) = 0;
    // The shell's new project: it asks, resets the scene and its own frames.
    virtual void NewProject() = 0;

    // The menu frame shown on that secondary menu and action panel page, where the shell
    // does the work of an engine window that lies behind the viewports.
    void ShowPage(int menu, int mode)
    {
        SelectSecondaryMenu(menu);
        SetActionPanelMode(mode);
        ShowMenuFrame();
    }
};

// No shell: nothing happens and no command is known.
class KVX_NullShellHost : public KVX_ShellHost {
public:
    void RestoreLayout() override {}
    void CreateMenuFrame() override {}
    void LayoutViewports() override {}
    void HighlightMessages() override {}
    void RefreshAll() override {}
    void RefreshActionPanel() override {}
    void SetActionPanelMode(int) override {}
    void ShowMenuFrame() override {}
    void ToggleMenuFrame() override {}
    void SelectSecondaryMenu(int) override {}
    void ShowCurrentToolMenu() override {}
    bool ExecuteCommand(const std::string&, int) override { return false; }
    void NewProject() override {}
};

// Not owned; null restores the built-in null host.
void SetShellHost(KVX_ShellHost* host);
KVX_ShellHost& GetShellHost();

#pragma once
// The engine main window: the widget master that covers the shell's canvas. Until its menus,
// panels, side panel tabs, tool window and dialogs are built it is a blank master that draws
// its widget tree, routes the host's input to it and shows the splash screen; the commands
// skip the rest as they skip a closed window.
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Window.h"

class KVX_GL_Texture;

// The splash screen's window: it always stays inside its parent, and closing it releases
// its picture's GL texture.
class KVX_SplashScreenWindow : public TGui_Window {
public:
    explicit KVX_SplashScreenWindow(TGui_Node* parent = nullptr) : TGui_Window(parent) {}
    void UpdateLayout() override;
    void Hide() override;
};

class KVX_MainWindow : public TGui_BlankApp {
public:
    // The side panel's three pages.
    static constexpr int ToolWindowPage = 0;
    static constexpr int ManagerTreesPage = 1;
    static constexpr int MapsPage = 2;

    // host null: the installed window host.
    explicit KVX_MainWindow(KVX_WindowHost* host = nullptr);
    ~KVX_MainWindow() override;

    // Display, reshape, mouse, double click, motion, passive motion, wheel, keys, idle and
    // close, all routed to this master; the window becomes the one the callbacks reach.
    void InstallCallbacks() override;
    // The splash picture "SplashScreen-VelvoraPrism" in a hidden window (events 1011 and
    // 12023 show it, 12024 hides it).
    void BuildSplashWindow();
    // Centred, kept right of viewport 0's left edge, shown.
    void ShowSplashWindow();
    void HideSplashWindow();
    KVX_SplashScreenWindow* GetSplashWindow() const { return SplashWindow; }

    // Set by the side panel commands; the panel is not laid out again by them.
    int SidePanelMode = ToolWindowPage;

private:
    KVX_SplashScreenWindow* SplashWindow = nullptr; // a child: the tree owns it
};

// The window the installed callbacks reach; null before InstallCallbacks and after the
// window went.
KVX_MainWindow* GetActiveMainWindow();

/*
 * Builds a whole engine GUI for a test and drives it from both ends. Input enters through
 * Host.Callbacks, passes through the main window and its panels, and ends in the current tool,
 * where RecordingTool logs it. Requests travel the other way: the engine asks PanelHost, which
 * hands them to the real window's EnginePanels and EngineDialogs. Tool pointers, event queues,
 * modifier keys and flags such as EmbeddedInShell are held outside the fixtures, so constructors
 * and destructors put them into a known state around each test.
 */
#pragma once
// The engine window without a display: the headless engine, a scripted window host whose
// canvas the test sizes, the engine GUI object with its main window and callbacks, an
// object with a mesh made current, and a tool that records what the panels hand it.
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_BrushTextureManagerNode.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/KVX_ObjectManagerNode.h"
#include "engine_gui/KVX_ViewportPanel.h"
#include "engine_gui/dialogs/KVX_LayerWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tgui/TGui_Window.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One call a tool received.
struct ToolCall {
    std::string What; // "begin", "mouse", "motion", "end", "double"
    // Both stay -1 for calls that carry no button or state, which is everything but "mouse".
    int Button = -1, State = -1;
    float X = 0, Y = 0;
    // MirrorPassActive as it stood during a "mouse" or "motion" call; the other kinds leave it
    // false even in a mirror pass.
    bool Mirror = false;
};

// Strokes and pointer calls share one list, so a test can check that "begin" came before the first
// "mouse". Keys go to a list of their own. Pointer calls are answered with true.
class RecordingTool : public KVX_Tool {
public:
    // Assigns the flags outright, so whatever the base constructor put there is replaced.
    RecordingTool() { BehaviourFlags = TakesViewportInput | MirrorPaintingAllowed; }
    bool OnMouse(KVX_Mesh*, KVX_Viewport*, int32_t button, int32_t state, float x, float y) override
    {
        Calls.push_back({"mouse", button, state, x, y, MirrorPassActive != 0});
        return true;
    }
    bool OnMotion(KVX_Mesh*, KVX_Viewport*, float x, float y) override
    {
        Calls.push_back({"motion", -1, -1, x, y, MirrorPassActive != 0});
        return true;
    }
    bool OnDoubleClick(KVX_Mesh*, KVX_Viewport*, float x, float y) override
    {
        Calls.push_back({"double", -1, -1, x, y, false});
        return true;
    }
    void BeginStroke() override { Calls.push_back({"begin"}); }
    void EndStroke() override { Calls.push_back({"end"}); }
    void OnKeyboard(KVX_Mesh*, int32_t key) override
    {
        // Recorded before the throw, so a test of a failing tool can still see that the key
        // arrived.
        Keys.push_back(key);
        if (ThrowOnKey) throw std::runtime_error("the tool broke");
    }
    // Copies the matching calls in the order they arrived: begin, mouse, motion, motion, end gives
    // two entries for "motion". The result is empty when nothing matches.
    std::vector<ToolCall> OfKind(const std::string& what) const
    {
        std::vector<ToolCall> out;
        for (const ToolCall& c : Calls)
            if (c.What == what) out.push_back(c);
        return out;
    }

    std::vector<ToolCall> Calls;
    std::vector<int32_t> Keys;
    bool ThrowOnKey = false;
};

class EngineWindowScene : public ::testing::Test {
protected:
    static constexpr int CanvasWidth = 1000, CanvasHeight = 600;

    EngineWindowScene()
    {
        RegisterCommandHandlers();
        Host.CanvasWidth = CanvasWidth;
        Host.CanvasHeight = CanvasHeight;
        Gui = std::make_unique<KVX_Gui>(Engine.App);
        // A raw pointer to what the fixture owns; the destructor clears it before the GUI goes.
        Engine.App->Gui = Gui.get();
        Gui->CreateMainWindow();
        // Has to precede the Reshape below, which is made through Host.Callbacks.
        Window().InstallCallbacks();
        Engine.App->EngineReady = 1;
        auto* object = new KVX_Object();
        object->CreateMesh();
        // The fixture keeps no pointer to the object and does not delete it; Mesh() finds it again
        // through the manager.
        Engine.Managers->ObjectManager->AddObject(object);
        Engine.Managers->ObjectManager->SetCurrentObject(object);
        Host.Callbacks.Reshape(CanvasWidth, CanvasHeight);
        Window().BringPanelsToFront();
        Window().PrepareFrame();
        // Drops what the setup itself posted, so a test's first KVX_ProcessEvents handles only
        // what the test caused.
        ClearEventQueues();
        Engine.Host.ClearLog(); // the first-start note
        // The keys' state is not part of the fixture: Alt left down by one test would otherwise
        // change how the next one's clicks are read.
        WEMSystem().SetAltDown(0);
        WEMSystem().SetShiftDown(0);
        WEMSystem().SetControlDown(0);
    }

    ~EngineWindowScene() override
    {
        ClearEventQueues();
        // A tool declared in a test body is already destroyed here, so the manager must forget it
        // while the managers still exist.
        Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
        Tools().MirrorX = Tools().MirrorY = 0;
        ClearToolButtonHeld();
        MirrorPassActive = 0;
        WEMSystem().SetControlDown(0);
        // Cleared first, so that nothing running during the GUI's destruction reaches it through
        // the application.
        Engine.App->Gui = nullptr;
        Gui.reset();
    }

    KVX_MainWindow& Window() { return *Gui->GetMainWindow(); }
    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }
    KVX_ViewportManager& Views() { return *Engine.Managers->ViewportManager; }
    KVX_ViewportPanel& Panel(int i) { return *Window().GetViewportPanel(i); }
    // Looked up on each call, so it follows a change of the current object.
    KVX_Mesh* Mesh() { return Engine.Managers->ObjectManager->GetCurrentMesh(); }
    // The tool is passed by address and must outlive the input sent to it.
    void UseTool(KVX_Tool& tool) { Tools().SetCurrentTool(Mesh(), nullptr, &tool); }

    // A canvas pixel of a panel: (fx, fy) are fractions of its width and height.
    void At(int panel, float fx, float fy, int& x, int& y)
    {
        const KVX_ViewportPanel& p = Panel(panel);
        // The fraction is truncated to a whole pixel: a panel at 500, 499 wide, gives 749 for fx
        // 0.5. An fx of 1 gives 999, one past its last pixel, so stay below 1 to hit the panel.
        x = p.ScreenX + int(fx * float(p.Width));
        y = p.ScreenY + int(fy * float(p.Height));
    }
    // A left click (press and release) at a canvas pixel, through the host's callbacks.
    void Click(int x, int y, int button = 0)
    {
        // State 0 is the press, 1 the release. Events posted by either stay queued until
        // KVX_ProcessEvents runs.
        Host.Callbacks.Mouse(button, 0, x, y);
        Host.Callbacks.Mouse(button, 1, x, y);
    }

    // Declared before Host and Gui, so it is destroyed after both.
    TestEngine Engine;
    // The scripted host, with the real window's panels, gauges, edit fields and pressed
    // widget answering the window's requests.
    struct PanelHost : ScriptedWindowHost {
        using ScriptedWindowHost::ScriptedWindowHost;
        // The panel, gauge and field requests go only to the real window, bypassing the scripted
        // versions. Dialog requests that open, close or rebuild something run the scripted version
        // first and then the real one.
        uint32_t GetViewportPanelViewport(uint32_t panel) override { return EnginePanels::PanelViewport(panel); }
        uint32_t GetCurrentViewportPanel() override { return EnginePanels::CurrentPanel(); }
        uint32_t FindViewportPanel(uint32_t viewport) override { return EnginePanels::PanelOfViewport(viewport); }
        uint32_t GetMaximizedPanel() override { return EnginePanels::MaximizedPanel(); }
        void SetMaximizedPanel(uint32_t panel) override { EnginePanels::SetMaximizedPanel(panel); }
        bool ViewportPanelPointToViewport(uint32_t panel, int32_t x, int32_t y, float* out) override
        {
            return EnginePanels::PointToViewport(panel, x, y, out);
        }
        void FlashViewportPanel(uint32_t panel) override { EnginePanels::Flash(panel); }
        void FlashViewportPanelFrames(uint32_t panel) override { EnginePanels::FlashFrames(panel); }
        void CloseViewportPanelMenu(uint32_t panel) override { EnginePanels::CloseMenu(panel); }
        bool GetGauge(uint32_t gauge, KVX_GaugeInfo& out) override { return EnginePanels::Gauge(gauge, out); }
        void SetGaugeRange(uint32_t gauge, float min, float max) override
        {
            EnginePanels::SetGaugeRange(gauge, min, max);
        }
        void SetGaugeText(uint32_t gauge, const std::string& text) override { EnginePanels::SetGaugeText(gauge, text); }
        bool GetEditFieldValue(uint32_t field, double& value) override
        {
            return EnginePanels::EditFieldValue(field, value);
        }
        void SetEditFieldValueAndText(uint32_t field, double value, const std::string& text) override
        {
            EnginePanels::SetEditFieldValueAndText(field, value, text);
        }
        void SetEditFieldTextColour(uint32_t field, float r, float g, float b) override
        {
            EnginePanels::SetEditFieldTextColour(field, r, g, b);
        }
        uint32_t GetPressedWidget() override { return EnginePanels::PressedWidget(); }
        // The dialogs as the shell's host hands them over while the engine window shows them.
        void OpenRenameWindow(const KVX_RenameRequest& request) override
        {
            ScriptedWindowHost::OpenRenameWindow(request);
            EngineDialogs::OpenRenameWindow(request);
        }
        // Read from the real dialog, so the answer is the text it holds now.
        std::string GetRenameWindowText() override { return EngineDialogs::RenameWindowText(); }
        void OpenNewMapWindow(const KVX_NewMapRequest& request) override
        {
            ScriptedWindowHost::OpenNewMapWindow(request);
            EngineDialogs::OpenNewMapWindow(request);
        }
        KVX_NewMapRequest GetNewMapWindowFields() override { return EngineDialogs::NewMapWindowFields(); }
        void ChooseImportFile(const std::string& path) override
        {
            ScriptedWindowHost::ChooseImportFile(path);
            EngineDialogs::ChooseImportFile(path);
        }
        void OpenExportWindow() override
        {
            ScriptedWindowHost::OpenExportWindow();
            EngineDialogs::OpenExportWindow();
        }
        void CloseNewMapWindow() override
        {
            ScriptedWindowHost::CloseNewMapWindow();
            EngineDialogs::CloseNewMapWindow();
        }
        void RebuildLayerWindow() override
        {
            ScriptedWindowHost::RebuildLayerWindow();
            EngineDialogs::RebuildLayerWindow();
        }
        void RefreshDisplayGroupPanel() override
        {
            ScriptedWindowHost::RefreshDisplayGroupPanel();
            // The same real rebuild as RebuildLayerWindow; only the scripted half tells the two
            // requests apart.
            EngineDialogs::RebuildLayerWindow();
        }
        void OpenLayerContextMenu(uint32_t group, uint32_t layer) override
        {
            ScriptedWindowHost::OpenLayerContextMenu(group, layer);
            // The real menu opens only with EmbeddedInShell off, as in OffPathScene; otherwise the
            // request ends at the scripted host.
            if (!EmbeddedInShell) EngineDialogs::OpenLayerContextMenu(group, layer);
        }
    };
    PanelHost Host{1920, 1080};
    std::unique_ptr<KVX_Gui> Gui;
};

// The same window laid out as it is without the shell's pages (EmbeddedInShell off for the
// fixture's life): the viewport panels behind the rest, the dialogs shown, the maps paging.
class OffPathScene : public EngineWindowScene {
protected:
    OffPathScene()
    {
        // The base constructor has already laid the window out by now, so the flag takes effect
        // only through the reshape, reordering and frame repeated below.
        EmbeddedInShell = false;
        VirtualMemoryInit();
        Host.Callbacks.Reshape(CanvasWidth, CanvasHeight);
        Window().BringPanelsToFront();
        Window().PrepareFrame();
    }
    ~OffPathScene() override
    {
        // Restored for the fixtures that follow. This runs before the base destructor, so the GUI
        // is torn down with the flag on again.
        EmbeddedInShell = true;
        VirtualMemoryShutdown();
    }
    // Keys as the canvas hands them over, then the events they posted.
    void Type(const std::string& text)
    {
        // The cast keeps bytes above 127 positive: 0xE9 arrives as 233, where a signed char would
        // give -23. The whole text is sent before any posted event is processed.
        for (char c : text) Host.Callbacks.Keyboard(static_cast<unsigned char>(c), 0, 0);
        KVX_ProcessEvents();
    }
    // A left click in the middle of the node as it is placed now, then the posted events.
    void ClickNode(const TGui_Node& node, int button = 0)
    {
        // Brings the layout up to date before the position is read; a node just shown or moved
        // could otherwise be clicked at its old place.
        Window().PrepareFrame();
        Click(node.ScreenX + node.Width / 2, node.ScreenY + node.Height / 2, button);
        KVX_ProcessEvents();
    }
};

#pragma once
// The scene of the command tests: the headless engine with its command handlers registered,
// a scripted window with a panel for each of the four viewports, and the object "Figure"
// (two unit quads) current. Events are posted and run through the pump as the window posts
// them; a query runs through the registered handler at once, as a control's does. Status
// lines ("> ") and warnings ("! ") are collected.
//
// Two tools the tool lists do not have as real tools: a brush with all five brush values
// as options (Strength kept to 0.2..0.8), and a tool whose directions exclude each other,
// as the geometric shaper's do.
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/scene/TwoQuadMesh.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Brush.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CommandTestBrush : public KVX_Brush {
public:
    CommandTestBrush() { SetName("%s", "Test Brush"); }
    void CreateParameters() override
    {
        KVX_Brush::CreateParameters();
        if (KVX_Parameter* strength = FindParameterByValuePtr(GetStrengthPtr())) {
            strength->Min = 0.2f;
            strength->Max = 0.8f;
        }
        AddPercentParameter("Density", "", GetDensityPtr(), 0.0f, 1.0f);
        AddPercentParameter("Spacing", "", GetSpacingPtr(), 0.0f, 1.0f);
        AddSliderParameter("Steps", "", &Steps, 0.5f, 10.0f);
        AddCheckBoxParameter("Wet", "", &Wet)->RebuildPanelAfterChange = 1;
    }
    bool DirectionOptionsEnabled() const override { return true; }
    bool HasDepthDirection() const override { return true; }
    bool DepthExcludesOthers() const override { return true; }
    float Steps = 1.0f;
    unsigned char Wet = 0;
};

class CommandTestShaper : public KVX_Tool {
public:
    CommandTestShaper() { SetName("%s", "Test Shaper"); }
    bool DirectionOptionsEnabled() const override { return true; }
    bool DirectionsExclusive() const override { return true; }
};

class CommandTestScene : public ::testing::Test {
protected:
    CommandTestScene()
    {
        ClearEventQueues();
        RegisterCommandHandlers();
        VirtualMemoryInit();
        Panels = Window.AddViewportPanels();
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) Viewport(i).Shown = 1;
        Figure = AddObject("Figure");
        Engine.Managers->ObjectManager->SetCurrentObject(Figure);
        Lines().clear();
        WEMSystem().SetStatusCallback([](const char* text) { Lines().push_back(std::string("> ") + text); });
        WEMSystem().SetWarningCallback([](const char* text) { Lines().push_back(std::string("! ") + text); });
        WEMSystem().SetWarningRepeatCallback([](const char* text) { Lines().push_back(std::string("! ") + text); });
        // Lines shown only when new compare with the last one, which an earlier test left.
        WEMSystem().ShowStatus("%s", "A new command scene");
        WEMSystem().ShowWarning("%s", "A new command scene");
        Lines().clear();
        ClearEventQueues();
        Engine.Host.ClearLog();
    }
    ~CommandTestScene() override
    {
        ClearEventQueues();
        Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
        Tools().RecentTools.Remove(&Brush);
        Tools().RecentTools.Remove(&Shaper);
        Engine.TearDown();
        VirtualMemoryShutdown();
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
    }

    KVX_Object* AddObject(const char* name)
    {
        auto* object = new KVX_Object();
        object->SetName("%s", name);
        MakeTwoQuadGrid(object->CreateMesh());
        Engine.Managers->ObjectManager->AddObject(object);
        return object;
    }

    // Posts the event numbered id (set up by the caller) and runs one pump call.
    void Post(int32_t id, const std::function<void(WEMEvent&)>& setup = {})
    {
        auto event = std::make_unique<WEMEvent>(id);
        if (setup) setup(*event);
        PostEvent(std::move(event));
        KVX_ProcessEvents();
    }
    // Runs what the last call posted.
    static void Pump() { KVX_ProcessEvents(); }
    // The event through its registered handler at once; the handler's answer.
    static bool Send(WEMEvent& event) { return event.Dispatch(); }

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    // The lines shown since the last call, which forgets them.
    static std::vector<std::string> TakeLines()
    {
        std::vector<std::string> lines;
        lines.swap(Lines());
        return lines;
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> out;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) out.push_back(box.Text);
        return out;
    }

    void Use(KVX_Tool& tool) { Tools().SetCurrentTool(nullptr, &tool); }
    KVX_WorkerManager& M() { return *Engine.Managers; }
    KVX_Application& App() { return *Engine.App; }
    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }
    KVX_ViewportManager& Views() { return *Engine.Managers->ViewportManager; }
    KVX_Viewport& Viewport(int i) { return *Views().GetViewport(i); }
    KVX_Mesh& Mesh() { return *Figure->Mesh; }

    TestEngine Engine;
    ScriptedWindowHost Window{1600, 1200};
    std::vector<uint32_t> Panels; // the panels of viewports 0-3
    KVX_Object* Figure = nullptr;
    CommandTestBrush Brush;
    CommandTestShaper Shaper;
};

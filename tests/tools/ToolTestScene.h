#pragma once
// The scene the tool tests share: the headless engine with its tool manager, the main
// viewport at 800 x 600 pixels and current, an object with a mesh made current, and an
// input driver on that viewport. Status lines and warnings are collected.
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolInputDriver.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ToolTestScene : public ::testing::Test {
protected:
    ToolTestScene()
    {
        Main().SetViewportRect(0, 0, 800, 600);
        Views().SetCurrentViewportIndex(0);
        Views().ToolViewportIndex2 = 0;
        auto* object = new KVX_Object();
        object->CreateMesh();
        Engine.Managers->ObjectManager->AddObject(object);
        Engine.Managers->ObjectManager->SetCurrentObject(object);
        Driver = std::make_unique<KVX_ToolInputDriver>(&Main());
        Lines().clear();
        WEMSystem().SetStatusCallback([](const char* text) { Lines().push_back(std::string("> ") + text); });
        WEMSystem().SetWarningCallback([](const char* text) { Lines().push_back(std::string("! ") + text); });
        WEMSystem().SetDetailsCallback([](const char* text) { Lines().push_back(std::string("- ") + text); });
        // Lines shown only when new compare with the last one, which an earlier test left.
        WEMSystem().ShowStatus("%s", "A new tool scene");
        Lines().clear();
        ClearEventQueues();
    }

    ~ToolTestScene() override
    {
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetDetailsCallback(nullptr);
        Driver.reset();
        // Tools of a test may die before the manager.
        Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
        MirrorPassActive = 0;
    }

    // The status lines ("> "), warnings ("! ") and details ("- ") shown, in order.
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    KVX_WorkerManager& Managers() { return *Engine.Managers; }
    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }
    KVX_ViewportManager& Views() { return *Engine.Managers->ViewportManager; }
    KVX_Viewport& Main() { return *Views().GetViewport(0); }
    KVX_Mesh* Mesh() { return Engine.Managers->ObjectManager->GetCurrentMesh(); }
    // Makes the tool current through the manager, as a tool button would.
    void UseTool(KVX_Tool& tool) { Tools().SetCurrentTool(Mesh(), nullptr, &tool); }

    TestEngine Engine;
    std::unique_ptr<KVX_ToolInputDriver> Driver;
};

#pragma once
// The engine main window without a display for the benchmarks: the headless engine, a
// scripted window host with a 1280 x 830 canvas, an object with a mesh made current, the
// window laid out once. Nothing is drawn.
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "engine_gui/KVX_MainWindow.h"
#include "foundation/EventQueue.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_ToolManager.h"

#include <memory>

struct BenchWindowScene {
    BenchWindowScene()
    {
        VirtualMemoryInit();
        Engine = std::make_unique<TestEngine>();
        RegisterCommandHandlers();
        Host.CanvasWidth = 1280;
        Host.CanvasHeight = 830;
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        object->CreateMesh();
        Engine->Managers->ObjectManager->SetCurrentObject(object);
        Gui = std::make_unique<KVX_Gui>(Engine->App);
        Engine->App->Gui = Gui.get();
        Gui->CreateMainWindow();
        Window().InstallCallbacks();
        Host.Callbacks.Reshape(1280, 830);
        Window().PrepareFrame();
        ClearEventQueues();
    }
    ~BenchWindowScene()
    {
        ClearEventQueues();
        KVX_ToolManager& tools = *Engine->Managers->ToolManager;
        tools.CurrentTool = tools.PreviousTool = tools.LastNonNavigatorTool = nullptr;
        Engine->App->Gui = nullptr;
        Gui.reset();
        Engine.reset();
        VirtualMemoryShutdown();
    }
    BenchWindowScene(const BenchWindowScene&) = delete;
    BenchWindowScene& operator=(const BenchWindowScene&) = delete;
    KVX_MainWindow& Window() { return *Gui->GetMainWindow(); }

    std::unique_ptr<TestEngine> Engine;
    ScriptedWindowHost Host{1600, 1200};
    std::unique_ptr<KVX_Gui> Gui;
};

/*
 * Tests derived from this fixture drive the layer manager through a real engine and read back the
 * effects. SetUp routes the status and warning callbacks into two static lists and empties the
 * event queues, and TearDown unhooks them before the engine goes down. In between, a test
 * typically adds a grid, puts groups in use, writes group words or selections straight into the
 * polygons, and then compares words, state letters, event IDs or undo counts. M and Layers refer
 * into Engine's managers, so they are good only until Engine.TearDown.
 */
#pragma once
// A headless scene for the display-group tests: objects that each hold a flat grid of quads
// with their octree, the texts shown on the status and warning lines, and shorthands for
// the polygons' group words and selection values.
#include "bench/scene/QuadGridMesh.h"
#include "core/KVX_Application.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class DisplayGroupScene : public ::testing::Test {
protected:
    // The callbacks below capture nothing, so the lines they collect need static storage. They
    // outlast a single test, which is why SetUp clears them.
    static std::vector<std::string>& Statuses()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::vector<std::string>& Warnings()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    void SetUp() override
    {
        VirtualMemoryInit();
        // Engine and Windows are constructed before SetUp runs, so this drops any events their
        // construction posted.
        ClearEventQueues();
        Statuses().clear();
        Warnings().clear();
        auto status = [](const char* text) { Statuses().push_back(text); };
        auto warning = [](const char* text) { Warnings().push_back(text); };
        // Both callbacks of a pair append to the same list, so a test that compares the whole list
        // also sees lines sent through the repeat callback.
        WEMSystem().SetStatusCallback(status);
        WEMSystem().SetStatusRepeatCallback(status);
        WEMSystem().SetWarningCallback(warning);
        WEMSystem().SetWarningRepeatCallback(warning);
        Engine.Host.ClearLog();
    }
    void TearDown() override
    {
        ClearEventQueues();
        // Unhooked before Engine.TearDown, so nothing reported during teardown lands in the static
        // lists.
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetStatusRepeatCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        WEMSystem().SetWarningRepeatCallback(nullptr);
        Engine.TearDown();
        VirtualMemoryShutdown();
    }

    // side x side quads; polygon p is quad p of the grid.
    KVX_Object* AddGrid(const char* name, int32_t side = 2)
    {
        auto* object = new KVX_Object();
        // SetName takes a format string; passing the name as an argument keeps a percent sign in
        // it from being read as a conversion.
        object->SetName("%s", name);
        object->Mesh = MakeQuadGridMesh(side, object);
        // The mesh is completed before the object joins the scene. The default side of 2 gives
        // four polygons.
        object->Mesh->RebuildTopology();
        object->Mesh->ResetWorkingVertices();
        object->Mesh->BuildOctree();
        M.ObjectManager->AddObject(object);
        return object;
    }

    // Groups 1..count in use, the others not.
    void UseGroups(int32_t count)
    {
        // Group 0 and the slots from HiddenGroup up are left alone. UseGroups(3) enables 1 to 3
        // and disables 4 up to the slot before HiddenGroup.
        for (int32_t slot = 1; slot < KVX_LayerManager::HiddenGroup; ++slot) Group(slot).SetEnabled(slot <= count);
    }
    KVX_Layer& Group(int32_t slot) { return *Layers.GetDisplayGroup(slot); }

    void SetPolygonMode(bool polygons)
    {
        Engine.App->SelectionMode = polygons ? KVX_Selection::PolygonSelection : KVX_Selection::VertexSelection;
    }
    // Polygon values in polygon mode; the vertices follow.
    void SelectPolygons(KVX_Object* object, const std::vector<float>& values)
    {
        SetPolygonMode(true);
        // Polygons past the end of values keep their selection: two values on a 2 x 2 grid leave
        // polygons 2 and 3 as they were. There must not be more values than polygons.
        for (size_t p = 0; p < values.size(); ++p) object->Mesh->GetPolygon(int32_t(p)).Selection = values[p];
        object->Mesh->SelectionChanged();
    }
    // Returns a reference, so a test can set group bits directly without going through the layer
    // manager.
    uint32_t& Word(KVX_Object* object, int32_t p) { return object->Mesh->GetPolygon(p).DisplayGroups; }
    std::vector<uint32_t> Words(KVX_Object* object)
    {
        std::vector<uint32_t> words;
        for (int32_t p = 0; p < object->Mesh->GetPCount(); ++p) words.push_back(Word(object, p));
        return words;
    }
    // "H" hidden, "L" locked, "B" both, "." neither, one letter per polygon.
    static std::string PolygonStates(KVX_Object* object)
    {
        std::string out;
        const int32_t* flags = object->Mesh->GetPolygonFlags();
        for (int32_t p = 0; p < object->Mesh->GetPCount(); ++p) {
            const bool hidden = flags[p] & PolygonHidden, locked = flags[p] & PolygonLocked;
            // Both flags are tested first; otherwise a polygon that is hidden and locked would
            // come out as 'H'.
            out += hidden && locked ? 'B' : hidden ? 'H' : locked ? 'L' : '.';
        }
        return out;
    }
    // Popping removes the events, so a second call returns only what was posted after the first.
    static std::vector<int32_t> TakeEvents()
    {
        std::vector<int32_t> ids;
        while (std::unique_ptr<WEMEvent> event = PopEvent()) ids.push_back(event->ID);
        return ids;
    }
    // Records made after this form a new undo step.
    void NextAction() { ++Engine.App->RepaintCount; }
    static uint32_t Bit(int32_t slot) { return KVX_LayerManager::GroupBit(slot); }
    int UndoCount() const
    {
        int n = 0;
        for (KVX_Undo_Node* node = M.UndoManager->UndoList; node; node = node->Next) ++n;
        return n;
    }

    // Members are initialised in declaration order: Engine must come before M, which dereferences
    // its managers, and M before Layers.
    TestEngine Engine;
    ScriptedWindowHost Windows{1024, 768};
    KVX_WorkerManager& M = *Engine.Managers;
    KVX_LayerManager& Layers = *M.LayerManager;
};

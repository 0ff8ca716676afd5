#pragma once
// The deformer tests' scene: the navigator scene's 4 x 4 grid of unit quads over
// [-2, 2] x [-2, 2] facing the main viewport (800 x 600, zoom 4: a viewport unit is 4 world
// units across and 3 up), a current morph union, and helpers that select vertices, drive
// strokes and read positions, offsets and deltas back. The shared tool settings a test
// changes go back to their defaults afterwards.
#include "tests/tools/NavigatorScene.h"

#include "core/KVX_UndoManager.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Union.h"
#include "tools/KVX_SharedBrushValues.h"
#include "tools/deformers/KVX_Deformer.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

class DeformerScene : public NavigatorScene {
protected:
    DeformerScene()
    {
        // Morphs and selections not in use are parked in the store.
        VirtualMemoryInit();
        Undo().ClearUndoList();
        Undo().ClearRedoList();
    }
    ~DeformerScene() override
    {
        Undo().ClearUndoList();
        Undo().ClearRedoList();
        Tools().LockX = Tools().LockY = Tools().LockZ = 0;
        Managers().SymmetryManager->UseSymmetry = false;
        WeightBlend = 0.5f;
        DeformerBrushValues = KVX_SharedBrushValues{0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f};
        Engine.App->SnapToClosestVertex = 0;
        VirtualMemoryShutdown();
    }

    KVX_UndoManager& Undo() { return *Managers().UndoManager; }
    KVX_MorphManager& Morphs() { return *Managers().MorphManager; }
    KVX_Object* Object() { return Managers().ObjectManager->GetCurrentObject(); }

    // The tool manager's deformer of that class, made current.
    template <class T>
    T& Use()
    {
        for (KVX_Tool* tool : *Tools().DeformationTools)
            if (auto* found = dynamic_cast<T*>(tool)) {
                UseTool(*found);
                return *found;
            }
        ADD_FAILURE() << "no such deformer";
        static T none;
        return none;
    }

    // A new union made current (the meshes get their morphs at the first press).
    KVX_MorphUnion* NewUnion(float strength = 1.0f)
    {
        KVX_MorphUnion* u = Morphs().CreateNewMorph("Hammer");
        if (u) u->Strength = strength;
        return u;
    }

    // Weights for the listed vertices, 0 for the others; the lists rebuilt.
    static void Select(KVX_Mesh& mesh, const std::vector<std::pair<int32_t, float>>& weights)
    {
        int32_t n = 0;
        float* w = mesh.GetEditableSelectionWeights(n);
        std::fill(w, w + n, 0.0f);
        for (const auto& [v, value] : weights) w[v] = value;
        mesh.UpdateOctree();
        mesh.SelectionChanged(true);
    }
    static void SelectAll(KVX_Mesh& mesh) { SelectWholeMesh(mesh); }

    static std::vector<float> Positions(KVX_Mesh& mesh)
    {
        const KVX_VertexMap3D& map = mesh.GetWorkingPositions();
        return {map.GetData(), map.GetData() + 3 * map.GetCount()};
    }
    static const float* PositionOf(KVX_Mesh& mesh, int32_t v) { return mesh.GetWorkingPositions().GetData() + 3 * v; }
    // The current morph's offsets (empty without one).
    static std::vector<float> Offsets(KVX_Mesh& mesh)
    {
        KVX_Morph* morph = mesh.GetCurrentMorph();
        if (!morph) return {};
        mesh.BeginUsingMorph(morph);
        morph->Expand();
        const float* o = morph->GetPointerToExpandedArray();
        std::vector<float> out(o, o + 3 * size_t(morph->GetVCount()));
        mesh.EndUsingMorph(morph);
        return out;
    }
    static bool DeltasAreZero(KVX_Mesh& mesh)
    {
        const KVX_VertexMap3D& map = mesh.GetToolDeltas();
        const float* d = map.GetData();
        return !d || std::all_of(d, d + 3 * map.GetCount(), [](float x) { return x == 0.0f; });
    }

    // A left press as the start of a user action: the records it makes are undone apart
    // from those of the action before (the program's repaints advance the action).
    bool Press(float x, float y)
    {
        ++Engine.App->RepaintCount;
        return Driver->Press(0, x, y);
    }
    // A press at (x0, y0), drags in steps to (x1, y1), and the release there.
    void Stroke(float x0, float y0, float x1, float y1, int steps = 4)
    {
        Press(x0, y0);
        for (int i = 1; i <= steps; ++i)
            Driver->Drag(x0 + (x1 - x0) * float(i) / float(steps), y0 + (y1 - y0) * float(i) / float(steps));
        Driver->Release(0, x1, y1);
    }

    // The lines shown since the last call, and only those.
    std::vector<std::string> TakeLines()
    {
        std::vector<std::string> out;
        out.swap(Lines());
        return out;
    }
    bool Shown(const std::string& line) const
    {
        return std::find(Lines().begin(), Lines().end(), line) != Lines().end();
    }
    static std::string Warning(int text) { return std::string("! ") + UIText(text); }
};

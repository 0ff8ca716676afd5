#pragma once
// The scene of the selection tool tests: the stroke scene's headless engine with its main
// viewport (800 x 600, looking along -z), the tools of the "Selection Tools" list as the
// tool manager made them, and helpers to place the pointer at world points, to read and
// set weights and polygon values, and to count undo records.
//   grid   16 x 16 quads over [-2, 2]^2 at z = 0, a vertex every 0.25 (vertex (i, j) at
//          index j * 17 + i), mirror symmetric across x = 0
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_Undo.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_Selection.h"
#include "tests/tools/StrokeScene.h"
#include "tools/selection/KVX_PathSelectionBrushes.h"
#include "tools/selection/KVX_Picker.h"
#include "tools/selection/KVX_SelectionBrush_v4.h"
#include "tools/selection/KVX_TouchupSelectionBrush_v4.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class SelectionScene : public StrokeScene {
protected:
    static constexpr int32_t Side = 16;
    static constexpr int32_t Row = Side + 1;

    SelectionScene()
    {
        Engine.App->SelectionMode = KVX_Selection::VertexSelection;
        GeometryBrushValues = {0.1f, 1.0f, 1.0f, 1.0f, 0.05f, 1.0f};
        ToolBrushValues = {0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f};
        Managers().StateVariableManager->SetAngleFade(false);
    }
    ~SelectionScene() override
    {
        Engine.App->SelectionMode = KVX_Selection::VertexSelection;
        Engine.App->TabletPressureVariesStrength = 1;
        GeometryBrushValues = {0.1f, 1.0f, 1.0f, 0.1f, 0.05f, 1.0f};
        SelectionPath.Free();
        Driver->Keys.ReleaseAll();
    }

    // The grid as the current object, the view fitted to it, culling None.
    void GridScene(int32_t culling = 0)
    {
        MakeGrid(FirstMesh(), Side, 2.0f);
        FinishScene();
        SetCulling(culling);
    }

    // The listed tool of that name, made current.
    template <class T>
    T& Listed(const char* name)
    {
        auto* tool = dynamic_cast<T*>(Tools().FindToolByName(name));
        EXPECT_NE(tool, nullptr) << name;
        UseTool(*tool);
        return *tool;
    }
    KVX_BoxSelectionBrush& Box() { return Listed<KVX_BoxSelectionBrush>("Box Select"); }
    KVX_FreeHandSelectionBrush& Lasso() { return Listed<KVX_FreeHandSelectionBrush>("Lasso Select"); }
    KVX_Picker& Picker() { return Listed<KVX_Picker>("Picker"); }
    KVX_BasicSelectionBrush_v4& Brush() { return Listed<KVX_BasicSelectionBrush_v4>("Selection Brush"); }
    KVX_EraserSelectionBrush_v4& Eraser() { return Listed<KVX_EraserSelectionBrush_v4>("Selection Eraser"); }
    KVX_TouchupSelectionBrush_v4& Touchup() { return Listed<KVX_TouchupSelectionBrush_v4>("Selection Touch-up"); }

    // ==== the pointer ====
    std::pair<float, float> At(float wx, float wy, float wz = 0.0f)
    {
        const float world[3] = {wx, wy, wz};
        float x, y;
        PointAt(world, x, y);
        return {x, y};
    }
    // The program repaints between two user actions: their undo records are two steps.
    void NextAction() { ++Engine.App->RepaintCount; }
    // A press at the first point, drags through the others, the release at the last.
    void Action(const std::vector<std::pair<float, float>>& points)
    {
        NextAction();
        Stroke(points);
    }
    // A drag from one world point to another through their middle.
    void DragWorld(float ax, float ay, float bx, float by)
    {
        Action({At(ax, ay), At((ax + bx) / 2, (ay + by) / 2), At(bx, by)});
    }
    void ClickWorld(float wx, float wy) { Action({At(wx, wy)}); }
    void Hold(platform::Key key) { Driver->Keys.Press(key); }
    void LetGo() { Driver->Keys.ReleaseAll(); }

    // ==== the selection ====
    static std::vector<float> Weights(KVX_Mesh& mesh)
    {
        int32_t n = 0;
        const float* w = mesh.GetEditableSelectionWeights(n);
        return std::vector<float>(w, w + n);
    }
    static std::vector<float> Values(KVX_Mesh& mesh)
    {
        std::vector<float> out;
        for (int32_t p = 0; p < mesh.GetPCount(); ++p) out.push_back(mesh.GetPolygon(p).Selection);
        return out;
    }
    static void SetWeights(KVX_Mesh& mesh, float (*weightAt)(const float* position))
    {
        int32_t n = 0;
        float* w = mesh.GetEditableSelectionWeights(n);
        const float* p = mesh.GetBasePositions().GetData();
        for (int32_t v = 0; v < n; ++v) w[v] = weightAt(p + 3 * size_t(v));
        mesh.SelectionChanged(true);
    }
    static const float* Position(KVX_Mesh& mesh, int32_t v) { return mesh.GetBasePositions().GetElement(size_t(v)); }
    static bool SameBytes(const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    }
    void SetMode(int mode) { Engine.App->SelectionMode = mode; }

    // ==== undo ====
    size_t UndoRecords()
    {
        size_t n = 0;
        for (KVX_Undo_Node* node = Managers().UndoManager->UndoList; node; node = node->Next) ++n;
        return n;
    }
    void Undo() { Managers().UndoManager->Undo(); }

    // How often the line was shown (as Lines keeps it: "> " status, "! " warning).
    static long Shown(const std::string& line) { return std::count(Lines().begin(), Lines().end(), line); }
    // The warnings shown so far ("! " lines), without their mark.
    std::vector<std::string> Warnings()
    {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.rfind("! ", 0) == 0) out.push_back(line.substr(2));
        return out;
    }
};

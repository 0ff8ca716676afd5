// The selection touch-up brush: each type's step on the entries the engine gathered, read
// back from the affected-vertex list; the options; polygon mode; the base normals.
#include "SelectionScene.h"

#include "mesh/MeshFlags.h"
#include "tools/KVX_Parameter.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

class TouchupSelectionTest : public SelectionScene {
protected:
    TouchupSelectionTest()
    {
        ToolBrushValues.Strength = 0.8f;
        ToolBrushValues.Size = 0.15f;
        ToolBrushValues.Hardness = 0.5f;
        GridScene();
    }

    // A checkerboard of stripes: 0.1, 0.5, 0.9 by column, so that every step has something
    // to do.
    static float Stripes(const float* p)
    {
        const int column = int(std::lround((p[0] + 2.0f) * 4.0f)) % 3;
        return column == 0 ? 0.1f : column == 1 ? 0.5f : 0.9f;
    }

    // One iteration of the type at the world point, with Shift (nothing cleared): the
    // weights before and after, and the entries it worked on.
    struct Dab {
        std::vector<float> Before, After;
        std::vector<std::pair<int32_t, float>> Entries;
    };
    Dab DabWith(int32_t type, float x, float y, bool shift = true)
    {
        Dab d;
        Touchup().TouchupType = type;
        d.Before = Weights(FirstMesh());
        if (shift) Hold(platform::Key::Shift);
        ClickWorld(x, y);
        LetGo();
        d.After = Weights(FirstMesh());
        d.Entries = Affected();
        return d;
    }

public:
    // The corners' weights around v, each time it is met.
    std::vector<float> Corners(const std::vector<float>& weights, int32_t v)
    {
        std::vector<float> out;
        const int32_t* around = FirstMesh().GetVertexPolygons(v);
        for (int32_t k = 1; around && k <= around[0]; ++k) {
            const TWEMPolygon& polygon = FirstMesh().GetPolygon(around[k]);
            for (int32_t c = 0; c < polygon.CornerCount; ++c) out.push_back(weights[size_t(polygon.Corners[c].Vertex)]);
        }
        return out;
    }

protected:
    // Folds the grid's right half up by 45 degrees, in the base shape or in the working
    // positions only (a morph's artifact).
    void Fold(bool base)
    {
        KVX_Mesh& mesh = FirstMesh();
        float* p = base ? mesh.GetBasePositions().GetData() : mesh.GetWorkingPositions().GetData();
        for (int32_t v = 0; v < mesh.GetVCount(); ++v) p[3 * v + 2] = std::max(0.0f, p[3 * v]);
        if (base) mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
    }
};

} // namespace

// Each type moves each entry (v, w) from old towards its target by w x Strength, with the
// targets of Soften, Grow and Shrink read from the weights before the iteration; vertices
// the tip did not reach keep their weights.
TEST_F(TouchupSelectionTest, EachTypeMovesTheEntriesTowardsItsTarget)
{
    const float a = 0.8f;
    using Target = std::function<float(TouchupSelectionTest&, const std::vector<float>&, int32_t, float)>;
    const struct {
        const char* Name;
        int32_t Type;
        Target TargetOf;
    } cases[] =
        {
            {"Soften", KVX_TouchupSelectionBrush_v4::Soften,
             [](TouchupSelectionTest& t, const std::vector<float>& before, int32_t v, float) {
        float sum = 0.0f;
        const std::vector<float> c = t.Corners(before, v);
        for (float w : c) sum += w;
        return sum / float(c.size());
             }},
            {"Harden", KVX_TouchupSelectionBrush_v4::Harden,
             [](TouchupSelectionTest&, const std::vector<float>&, int32_t, float old) {
        return old > 0.299f ? 1.0f : 0.0f;
             }},
      {"Grow", KVX_TouchupSelectionBrush_v4::Grow,
       [](TouchupSelectionTest& t, const std::vector<float>& before, int32_t v, float old) {
        const std::vector<float> c = t.Corners(before, v);
        return std::max(old, *std::max_element(c.begin(), c.end()));
       }},
        {"Shrink", KVX_TouchupSelectionBrush_v4::Shrink,
         [](TouchupSelectionTest& t, const std::vector<float>& before, int32_t v, float old) {
        const std::vector<float> c = t.Corners(before, v);
        return std::min(old, *std::min_element(c.begin(), c.end()));
         }},
        };
    for (const auto& c : cases) {
        SetWeights(FirstMesh(), Stripes);
        const Dab d = DabWith(c.Type, 0.0f, 0.0f);
        ASSERT_GT(d.Entries.size(), 8u) << c.Name;
        std::vector<bool> entry(d.Before.size());
        for (const auto& [v, w] : d.Entries) {
            entry[size_t(v)] = true;
            const float old = d.Before[size_t(v)];
            const float target = c.TargetOf(*this, d.Before, v, old);
            EXPECT_FLOAT_EQ(d.After[size_t(v)], old + w * a * (target - old)) << c.Name << " vertex " << v;
        }
        for (size_t v = 0; v < entry.size(); ++v)
            if (!entry[v]) EXPECT_EQ(d.After[v], d.Before[v]) << c.Name << " vertex " << v;
    }
}

// The selecting types never lower a weight and leave vertices that do not qualify alone;
// Random stays in 0..1 and repeats from its seed; with a plain press these types start
// from an empty selection.
TEST_F(TouchupSelectionTest, TheSelectingTypesOnlyRaiseWhatQualifies)
{
    KVX_Mesh& mesh = FirstMesh();
    // A column of seam vertices; the grid's rim is open.
    for (int32_t j = 0; j < Row; ++j) mesh.GetVertexRecords()[j * Row + 8].Flags |= VertexSeam;
    struct Case {
        const char* Name;
        int32_t Type;
        float X, Y;
        std::function<bool(int32_t)> Qualifies;
    };
    const Case cases[] = {
        {"Open Vertices", KVX_TouchupSelectionBrush_v4::OpenVertices, -2.0f, 0.0f,
         [&](int32_t v) { return (mesh.GetVertexRecords()[v].Flags & VertexBorder) != 0; }},
        {"Open Texture Seams", KVX_TouchupSelectionBrush_v4::OpenTextureSeams, 0.0f, 0.0f,
         [](int32_t v) { return v % Row == 8; }},
    };
    for (const Case& c : cases) {
        SetWeights(mesh, Stripes);
        const Dab d = DabWith(c.Type, c.X, c.Y);
        int raised = 0;
        for (const auto& [v, w] : d.Entries) {
            const float old = d.Before[size_t(v)];
            if (c.Qualifies(v)) {
                EXPECT_FLOAT_EQ(d.After[size_t(v)], old + w * 0.8f * (1.0f - old)) << c.Name << " " << v;
                raised += d.After[size_t(v)] > old;
            } else {
                EXPECT_EQ(d.After[size_t(v)], old) << c.Name << " " << v;
            }
        }
        EXPECT_GT(raised, 0) << c.Name;
    }

    SetWeights(mesh, Stripes);
    Touchup().SeedGenerator(11);
    const Dab first = DabWith(KVX_TouchupSelectionBrush_v4::Random, 0.0f, 0.0f);
    for (float w : first.After) {
        EXPECT_GE(w, 0.0f);
        EXPECT_LE(w, 1.0f);
    }
    EXPECT_FALSE(SameBytes(first.After, first.Before));
    SetWeights(mesh, Stripes);
    Touchup().SeedGenerator(11);
    EXPECT_TRUE(SameBytes(DabWith(KVX_TouchupSelectionBrush_v4::Random, 0.0f, 0.0f).After, first.After));
    // A plain press: what the tip did not reach is cleared.
    SetWeights(mesh, Stripes);
    const Dab plain = DabWith(KVX_TouchupSelectionBrush_v4::Random, 0.0f, 0.0f, false);
    EXPECT_EQ(plain.After[size_t(Row * Row - 1)], 0.0f);
}

// Sharp selects by the fold at each vertex: a 45-degree fold counts above a low cutoff and
// not above 0.99; flat vertices never. Artifacts selects where the working shape folds more
// than the base shape, by the angle in radians, and nothing above a cutoff of 0.999; its
// base normals are freed at the stroke's end.
TEST_F(TouchupSelectionTest, SharpAndArtifactsSelectByTheFold)
{
    KVX_Mesh& mesh = FirstMesh();
    KVX_TouchupSelectionBrush_v4& touchup = Touchup();
    const auto check = [&](int32_t type, float cutoff, float fold, const char* name) {
        touchup.LowCutoff = cutoff;
        SetWeights(mesh, [](const float*) { return 0.0f; });
        const Dab d = DabWith(type, 0.0f, 0.0f);
        int raised = 0;
        for (const auto& [v, w] : d.Entries) {
            const float x = Position(mesh, v)[0];
            const float D = fold < cutoff ? 0.0f : (fold - cutoff) / (1.0f - cutoff);
            if (x == 0.0f) {
                EXPECT_NEAR(d.After[size_t(v)], w * 0.8f * D, 1e-5f) << name << " " << v;
                raised += d.After[size_t(v)] > 0.0f;
            } else {
                EXPECT_EQ(d.After[size_t(v)], 0.0f) << name << " " << v;
            }
        }
        EXPECT_EQ(raised > 0, fold >= cutoff) << name;
    };
    // On the fold a vertex's normal lies halfway between its polygons': 22.5 degrees from
    // each, which Sharp counts as s = 0.25 and Artifacts as pi / 8 radians.
    const float angle = 3.14159265f / 8.0f;
    Fold(true);
    check(KVX_TouchupSelectionBrush_v4::Sharp, 0.1f, 0.25f, "Sharp");
    check(KVX_TouchupSelectionBrush_v4::Sharp, 0.99f, 0.25f, "Sharp 0.99");

    MakeGrid(mesh, Side, 2.0f);
    FinishScene();
    Fold(false);
    check(KVX_TouchupSelectionBrush_v4::Artifacts, 0.2f, angle, "Artifacts");
    check(KVX_TouchupSelectionBrush_v4::Artifacts, 0.9995f, angle, "Artifacts 0.9995");
    int32_t size = 0;
    EXPECT_EQ(mesh.GetObject()->GetDataProperty(KVX_TouchupSelectionBrush_v4::OrigNormalsProperty, size), nullptr);
    EXPECT_EQ(mesh.GetObject()->GetDataProperty(KVX_TouchupSelectionBrush_v4::OrigPolyNormalsProperty, size), nullptr);
}

// The base normals are what RecomputeNormals gives from the base positions, to the bit,
// and the working normals stay as they are.
TEST_F(TouchupSelectionTest, TheBaseNormalsAreTheNormalsOfTheBasePositions)
{
    KVX_Mesh& mesh = FirstMesh();
    Fold(false);
    const std::vector<float> working(mesh.GetVertexNormals().GetData(),
                                     mesh.GetVertexNormals().GetData() + 3 * mesh.GetVCount());
    std::vector<float> vertexNormals(3 * size_t(mesh.GetVCount())), polygonNormals(3 * size_t(mesh.GetPCount()));
    mesh.ComputeBaseNormals(vertexNormals.data(), polygonNormals.data());
    EXPECT_TRUE(SameBytes(
        std::vector<float>(mesh.GetVertexNormals().GetData(), mesh.GetVertexNormals().GetData() + 3 * mesh.GetVCount()),
        working));
    mesh.ResetWorkingVertices();
    mesh.RecomputeNormals(false);
    EXPECT_TRUE(SameBytes(vertexNormals, std::vector<float>(mesh.GetVertexNormals().GetData(),
                                                            mesh.GetVertexNormals().GetData() + vertexNormals.size())));
    EXPECT_TRUE(
        SameBytes(polygonNormals, std::vector<float>(mesh.GetPolygonNormals().GetData(),
                                                     mesh.GetPolygonNormals().GetData() + polygonNormals.size())));
}

// With Alt every type erases like the selection eraser.
TEST_F(TouchupSelectionTest, AltErases)
{
    for (const int32_t type : {KVX_TouchupSelectionBrush_v4::Grow, KVX_TouchupSelectionBrush_v4::OpenVertices}) {
        SetWeights(FirstMesh(), [](const float*) { return 0.5f; });
        Touchup().TouchupType = type;
        Hold(platform::Key::Alt);
        ClickWorld(0.0f, 0.0f);
        LetGo();
        const std::vector<float> after = Weights(FirstMesh());
        for (const auto& [v, w] : Affected())
            EXPECT_EQ(after[size_t(v)], std::max(0.5f - SelectionStrengthCurve(w, 0.8f), 0.0f)) << type << " " << v;
    }
}

// "Low Cutoff" is offered for Sharp and Artifacts only; the "Type" list names its nine types
// and "ERROR" outside them.
TEST_F(TouchupSelectionTest, TheOptionsFollowTheType)
{
    KVX_TouchupSelectionBrush_v4& touchup = Touchup();
    KVX_Parameter* cutoff = touchup.FindParameterForValue(&touchup.LowCutoff);
    KVX_Parameter* type = touchup.FindParameterByName(UIText(684));
    ASSERT_NE(cutoff, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(cutoff->Max, 0.99f);
    const char* names[] = {"Soften", "Harden",   "Grow", "Shrink", "Random", "Open Vertices", "Open Texture Seams",
                           "Sharp",  "Artifacts"};
    for (int32_t i = -1; i <= 9; ++i) {
        WEMEvent event(nullptr, type->GetID(), KVX_Parameter::RequestItemName);
        event.IntParameter = i;
        ASSERT_TRUE(KVX_TouchupSelectionBrush_v4::TouchupTypeCallback(&event));
        EXPECT_STREQ(event.GetStringParameter(0), i >= 0 && i < 9 ? names[i] : "ERROR") << i;
        if (i < 0 || i >= 9) continue;
        ASSERT_TRUE(type->ChooseItem(i));
        EXPECT_EQ(touchup.IsParameterDisabled(cutoff), i != 7 && i != 8) << i;
        EXPECT_EQ(touchup.ClearsOnReplace(), i >= 4) << i;
    }
}

// In polygon selection mode a stroke switches to vertex mode first (warning 1671); its undo
// step brings the polygons and the mode back.
TEST_F(TouchupSelectionTest, APolygonModeStrokeWorksOnVerticesAndUndoBringsThePolygonsBack)
{
    KVX_Mesh& mesh = FirstMesh();
    SetMode(KVX_Selection::PolygonSelection);
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) mesh.GetPolygon(p).Selection = p % 2 ? 1.0f : 0.0f;
    mesh.SelectionChanged(true);
    const std::vector<float> values = Values(mesh);
    DabWith(KVX_TouchupSelectionBrush_v4::Soften, 0.0f, 0.0f);
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::VertexSelection);
    EXPECT_EQ(Shown(std::string("! ") + UIText(1671)), 1);
    Undo();
    EXPECT_EQ(Engine.App->SelectionMode, KVX_Selection::PolygonSelection);
    EXPECT_TRUE(SameBytes(Values(mesh), values));
}

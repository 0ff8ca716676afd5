// Map of this file:
//   helpers
//   construction and options
//   dispatch
//   targets computed first: soften, grow, shrink
//   entry by entry: harden, random, flagged vertices, sharp, artifacts
//   base normals
#include "tools/selection/KVX_TouchupSelectionBrush_v4.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/ToolChoice.h"
#include "tools/selection/SelectionWriter.h"

#include <algorithm>
#include <cmath>
#include <deque>

// ==== helpers ====

namespace selection_touchup {

// Corrects the selection weights under the brush tip. ApplySelection chooses the correction from
// TouchupType, or falls back to the basic brush's painting when subtracting. Random steps through
// EachEntry directly; the others go through MoveTowards, which blends each old weight towards a
// target on top of EachEntry. Soften, grow and shrink first fill Targets from the unchanged
// weights, so that no result depends on the order of entries. Artifacts compares the mesh with
// base normals that are kept on the object between iterations and freed by EndStroke.
constexpr int NameTextID = 1292, HelpTextID = 1293;
constexpr int TypeTextID = 684, TypeHelpTextID = 685;
constexpr float Pi = 3.14159265358979f;

const KVX_ToolChoice Types[] = {
    {.LabelTextID = 114, .HelpTextID = 115},   {.LabelTextID = 677, .HelpTextID = 678},
    {.LabelTextID = 1296, .HelpTextID = 1297}, {.LabelTextID = 1298, .HelpTextID = 1299},
    {.LabelTextID = 274, .HelpTextID = 275},   {.LabelTextID = 116, .HelpTextID = 117},
    {.LabelTextID = 1294, .HelpTextID = 1295}, {.LabelTextID = 108, .HelpTextID = 109},
    {.LabelTextID = 675, .HelpTextID = 676},
};
// A type without a row, or a row without a type, stops the build. The check covers the length
// only, not the order.
static_assert(std::size(Types) == KVX_TouchupSelectionBrush_v4::TypeCount);

// Without an object manager the list is empty, so loops over it simply do nothing.
std::deque<KVX_Object*> SceneObjects()
{
    std::deque<KVX_Object*> objects;
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ObjectManager) managers->ObjectManager->GetObjects(objects, 0);
    return objects;
}

// visit(u) for every corner of every polygon around v, each time it is met.
template <class Visit>
void ForEachCornerAround(const KVX_SelectionWriter& writer, int32_t v, Visit visit)
{
    // A null list means no visits. For a vertex inside a grid of quads there are 16: v itself four
    // times, its four edge neighbours twice each and the four diagonal ones once.
    const int32_t* around = writer.Around(v);
    for (int32_t k = 1; around && k <= around[0]; ++k) {
        const int32_t p = around[k];
        for (int32_t c = 0; c < writer.CornerCount(p); ++c)
            if (const int32_t u = writer.Corner(p, c); u >= 0) visit(u);
    }
}

} // namespace selection_touchup

// ==== construction and options ====

KVX_TouchupSelectionBrush_v4::KVX_TouchupSelectionBrush_v4()
{
    SetName("%s", UIText(selection_touchup::NameTextID));
    SetDescription("%s", UIText(selection_touchup::HelpTextID));
    IconTexture = FindTexture("SelectionTouchup");
}

KVX_TouchupSelectionBrush_v4::~KVX_TouchupSelectionBrush_v4() = default;

void KVX_TouchupSelectionBrush_v4::CreateParameters()
{
    using namespace selection_touchup;
    KVX_Brush_V4::CreateParameters();
    // Greyed by IsParameterDisabled, which follows the type without a rebuild.
    AddPercentParameter("Low Cutoff", "Low Cutoff", &LowCutoff, 0.0f, 0.99f);
    AddChoiceParameter(UIText(TypeTextID), UIText(TypeHelpTextID), &KVX_TouchupSelectionBrush_v4::TouchupTypeCallback,
                       true);
}

bool KVX_TouchupSelectionBrush_v4::IsParameterDisabled(const KVX_Parameter* parameter)
{
    // The parameter is recognised by the address of the value it edits. Only the sharp and
    // artifact methods read the cutoff, so it is greyed for the other types.
    if (parameter && parameter->Value == &LowCutoff && TouchupType != Sharp && TouchupType != Artifacts) return true;
    return KVX_BasicSelectionBrush_v4::IsParameterDisabled(parameter);
}

bool KVX_TouchupSelectionBrush_v4::TouchupTypeCallback(WEMEvent* event)
{
    return AnswerToolChoice<KVX_TouchupSelectionBrush_v4>(event, selection_touchup::Types,
                                                          &KVX_TouchupSelectionBrush_v4::TouchupType, "ERROR");
}

void KVX_TouchupSelectionBrush_v4::EndStroke()
{
    // The base class finishes first, so anything it still does for this stroke finds the normals
    // in place.
    KVX_BasicSelectionBrush_v4::EndStroke();
    ReleaseArtifactNormals();
}

void KVX_TouchupSelectionBrush_v4::ReleaseArtifactNormals()
{
    // Goes through all scene objects because one stroke may have left normals on several of them.
    for (KVX_Object* object : selection_touchup::SceneObjects())
        for (const char* name : {OrigNormalsProperty, OrigPolyNormalsProperty}) {
            int32_t size = 0;
            MemFree(object->GetDataProperty(name, size));
            // The property is emptied right after its memory is freed; otherwise TakeBaseNormals
            // could pick up a dead pointer in the next stroke.
            object->SetDataProperty(name, nullptr, 0);
        }
}

// ==== dispatch ====

void KVX_TouchupSelectionBrush_v4::ApplySelection(KVX_Mesh* mesh)
{
    if (!mesh || mesh->GetBaseMesh() != mesh) return;
    // The touch-up type plays no part in subtracting: with Alt this tool erases exactly as the
    // basic brush does.
    if (SelectionMode == Subtract) {
        KVX_BasicSelectionBrush_v4::ApplySelection(mesh);
        return;
    }
    switch (TouchupType) {
    case Soften: SoftenWeights(*mesh); break;
    case Harden: HardenWeights(*mesh); break;
    case Grow: GrowWeights(*mesh, false); break;
    case Shrink: GrowWeights(*mesh, true); break;
    case Random: Randomize(*mesh); break;
    case OpenVertices: SelectFlaggedVertices(*mesh, VertexBorder); break;
    case OpenTextureSeams: SelectFlaggedVertices(*mesh, VertexSeam); break;
    case Sharp: SelectSharp(*mesh); break;
    case Artifacts: SelectArtifacts(*mesh); break;
    default: break;
    }
}

// Stores what step returns for each listed vertex, mirror partners included. Step gets the list
// position i, the old weight and wa, the tip weight times the effective strength. Results are
// stored at once, so a step that reads neighbours would see some already changed; methods that
// need them compute their targets beforehand.
template <class Step>
void KVX_TouchupSelectionBrush_v4::EachEntry(KVX_Mesh& mesh, Step step)
{
    KVX_SelectionWriter writer;
    writer.Bind(mesh);
    const float a = GetEffectiveStrength();
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    for (int32_t i = lists.VertexCount - 1; i >= 0; --i) {
        const int32_t v = lists.Vertices[i].Vertex;
        // The weight is set directly, without the carrying to polygons that Write does.
        if (writer.HasVertex(v))
            writer.Weights[v] = step(writer, i, v, writer.Weights[v], lists.Vertices[i].Weight * a);
    }
}

template <class Target>
void KVX_TouchupSelectionBrush_v4::MoveTowards(KVX_Mesh& mesh, Target target)
{
    EachEntry(mesh, [&](const KVX_SelectionWriter& writer, int32_t i, int32_t v, float old, float wa) {
        return old + wa * (target(writer, i, v, old) - old);
    });
}

// ==== targets computed first: soften, grow, shrink ====

// Soften: target(v) = sum of the corners' weights / corners met around v; old without any.
void KVX_TouchupSelectionBrush_v4::SoftenWeights(KVX_Mesh& mesh)
{
    KVX_SelectionWriter writer;
    writer.Bind(mesh);
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    // Indexed by position in the affected list, not by vertex, so the list must stay as it is
    // until MoveTowards has used the targets.
    Targets.resize(size_t(lists.VertexCount));
    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const int32_t v = lists.Vertices[i].Vertex;
        float sum = 0.0f;
        int32_t count = 0;
        // Repeated corners act as a weighting in favour of v and its edge neighbours. A lone
        // weight of 1 inside a grid of quads gives 4 / 16 = 0.25, and with wa = 0.5 it drops to
        // 0.625.
        selection_touchup::ForEachCornerAround(writer, v, [&](int32_t u) {
            sum += writer.Weights[u];
            ++count;
        });
        // A vertex without polygons gets its own weight as target, so it does not move and no
        // division by zero arises.
        Targets[size_t(i)] = count ? sum / float(count) : writer.Weight(v);
    }
    MoveTowards(mesh, [this](const KVX_SelectionWriter&, int32_t i, int32_t, float) { return Targets[size_t(i)]; });
}

// Grow: target(v) = max(old, the corners' weights around v); Shrink: the same with min.
void KVX_TouchupSelectionBrush_v4::GrowWeights(KVX_Mesh& mesh, bool shrink)
{
    KVX_SelectionWriter writer;
    writer.Bind(mesh);
    const KVX_Mesh::AffectedLists& lists = KVX_Mesh::GetAffectedLists();
    Targets.resize(size_t(lists.VertexCount));
    for (int32_t i = 0; i < lists.VertexCount; ++i) {
        const int32_t v = lists.Vertices[i].Vertex;
        // Starting from the vertex's own weight means grow cannot lower it and shrink cannot raise
        // it. As all targets come from the old weights, the edge of the selection moves by at most
        // one ring of polygons per iteration.
        float target = writer.Weight(v);
        selection_touchup::ForEachCornerAround(writer, v, [&](int32_t u) {
            target = shrink ? std::min(target, writer.Weights[u]) : std::max(target, writer.Weights[u]);
        });
        Targets[size_t(i)] = target;
    }
    MoveTowards(mesh, [this](const KVX_SelectionWriter&, int32_t i, int32_t, float) { return Targets[size_t(i)]; });
}

// ==== entry by entry: harden, random, flagged vertices, sharp, artifacts ====

// Harden: target = 1 above 0.299, else 0.
void KVX_TouchupSelectionBrush_v4::HardenWeights(KVX_Mesh& mesh)
{
    // Each iteration pushes a weight further from the threshold, so its side does not flip: with
    // wa = 0.5, 0.3 becomes 0.65 while 0.25 becomes 0.125.
    MoveTowards(mesh,
                [](const KVX_SelectionWriter&, int32_t, int32_t, float old) { return old > 0.299f ? 1.0f : 0.0f; });
}

// Random: q = r / 1000 - 1 for r drawn from 0..1999; weight = clamp(old + q |q| w a, 0, 1).
void KVX_TouchupSelectionBrush_v4::Randomize(KVX_Mesh& mesh)
{
    EachEntry(mesh, [this](const KVX_SelectionWriter&, int32_t, int32_t, float old, float wa) {
        // Squaring q while keeping its sign makes small changes more frequent than large ones. A
        // draw of 1500 gives q = 0.5 and d = 0.25, so with wa = 0.4 the weight rises by 0.1; a
        // draw of 500 lowers it by as much.
        const float q = float(Generator.Uniform(2000)) / 1000.0f - 1.0f;
        const float d = q > 0.0f ? q * q : -(q * q);
        return std::clamp(old + d * wa, 0.0f, 1.0f);
    });
}

// Open vertices, texture seams: target = 1 on a vertex carrying the flag, else old.
void KVX_TouchupSelectionBrush_v4::SelectFlaggedVertices(KVX_Mesh& mesh, int32_t flag)
{
    const TWEMVertexRecord* records = mesh.GetVertexRecords();
    // Returning old for an unflagged vertex makes the blend a no-op, so weights elsewhere under
    // the tip survive.
    MoveTowards(mesh, [&](const KVX_SelectionWriter&, int32_t, int32_t v, float old) {
        return (records[v].Flags & flag) ? 1.0f : old;
    });
}

// Sharp: k = min(1, the least dot product of v's normal with its polygons' normals);
// s = clamp(acos(k) / pi x 2, 0, 1); D = 0 below the cutoff c, else (s - c) / (1 - c);
// target = clamp(old + D, 0, 1).
void KVX_TouchupSelectionBrush_v4::SelectSharp(KVX_Mesh& mesh)
{
    KVX_VertexMap3D& vertexNormals = mesh.GetVertexNormals();
    KVX_VertexMap3D& polygonNormals = mesh.GetPolygonNormals();
    const float cutoff = LowCutoff;
    MoveTowards(mesh, [&](const KVX_SelectionWriter& writer, int32_t, int32_t v, float old) {
        // A vertex without a normal keeps its weight.
        if (size_t(v) >= vertexNormals.GetCount() || !vertexNormals.GetData()) return old;
        const float* n = vertexNormals.GetElement(size_t(v));
        // Starting at 1 means a vertex with no usable polygon counts as flat and gains nothing.
        float k = 1.0f;
        const int32_t* around = writer.Around(v);
        for (int32_t j = 1; around && j <= around[0]; ++j) {
            const int32_t p = around[j];
            if (p < 0 || size_t(p) >= polygonNormals.GetCount()) continue;
            const float* q = polygonNormals.GetElement(size_t(p));
            k = std::min(k, n[0] * q[0] + n[1] * q[1] + n[2] * q[2]);
        }
        // Rounding can take the dot product of two opposite unit normals slightly below -1, where
        // acos gives no number.
        k = std::clamp(k, -1.0f, 1.0f);
        // A polygon normal 45 degrees from the vertex normal gives 0.5, and 90 degrees or more
        // gives the full 1.
        const float s = std::clamp(std::acos(k) / selection_touchup::Pi * 2.0f, 0.0f, 1.0f);
        // Rescales what lies above the cutoff to 0 to 1: s = 0.5 with cutoff 0.2 gives 0.375. The
        // parameter's upper limit of 0.99 keeps the divisor above zero.
        const float d = cutoff > s ? 0.0f : (s - cutoff) / (1.0f - cutoff);
        // The target is built on the old weight, so repeated iterations keep adding until the
        // weight reaches 1.
        return std::clamp(old + d, 0.0f, 1.0f);
    });
}

// Artifacts: o = ArtifactMeasure (v); D = 0 below the cutoff c, else (o - c) / (1 - c);
// target = clamp(old + D, 0, 1).
void KVX_TouchupSelectionBrush_v4::SelectArtifacts(KVX_Mesh& mesh)
{
    KVX_Object* object = mesh.GetObject();
    const float* baseVertexNormals = nullptr;
    const float* basePolygonNormals = nullptr;
    // If either set of normals cannot be had, both pointers are shown and the weights stay as they
    // are.
    if (!object || !TakeBaseNormals(*object, mesh, baseVertexNormals, basePolygonNormals)) {
        WEMSystem().ShowToolText("OrigNormals = %p, OrigPolyNormals = %p", static_cast<const void*>(baseVertexNormals),
                                 static_cast<const void*>(basePolygonNormals));
        return;
    }
    const float cutoff = LowCutoff;
    // Guards the division by 1 - cutoff below, whatever value the cutoff was given.
    if (cutoff > 0.999f) return;
    MoveTowards(mesh, [&](const KVX_SelectionWriter&, int32_t, int32_t v, float old) {
        const float o = mesh.ArtifactMeasure(v, baseVertexNormals, basePolygonNormals);
        // The part above the cutoff is stretched to 0 to 1: with cutoff 0.5, a measure of 0.75
        // adds 0.5 to the target.
        const float d = o < cutoff ? 0.0f : (o - cutoff) / (1.0f - cutoff);
        return std::clamp(old + d, 0.0f, 1.0f);
    });
}

// ==== base normals ====

bool KVX_TouchupSelectionBrush_v4::TakeBaseNormals(KVX_Object& object, KVX_Mesh& mesh, const float*& vertexNormals,
                                                   const float*& polygonNormals)
{
    const int32_t vertices = mesh.GetVCount(), polygons = mesh.GetPCount();
    int32_t vertexSize = 0, polygonSize = 0;
    auto* held = static_cast<float*>(object.GetDataProperty(OrigNormalsProperty, vertexSize));
    auto* heldPolygons = static_cast<float*>(object.GetDataProperty(OrigPolyNormalsProperty, polygonSize));
    // The stored sizes are element counts, not bytes. Both arrays are rebuilt together if either
    // is missing or the mesh's vertex or polygon count no longer matches.
    if (!held || !heldPolygons || vertexSize != vertices || polygonSize != polygons) {
        // Made once a stroke, so every iteration compares against the same base shape.
        MemFree(held);
        MemFree(heldPolygons);
        // Three floats per element, with room for at least one, so a mesh without vertices or
        // polygons does not end up with an empty allocation that the final test could take for a
        // failure.
        held = static_cast<float*>(MemAlloc(3 * sizeof(float) * size_t(std::max(vertices, 1))));
        heldPolygons = static_cast<float*>(MemAlloc(3 * sizeof(float) * size_t(std::max(polygons, 1))));
        // Filled only when both allocations succeeded; a failed one is left for the result below
        // to report.
        if (held && heldPolygons) mesh.ComputeBaseNormals(held, heldPolygons);
        object.SetDataProperty(OrigNormalsProperty, held, vertices);
        object.SetDataProperty(OrigPolyNormalsProperty, heldPolygons, polygons);
        // Read back from the object, so the caller gets exactly what it now holds. The memory
        // stays there until ReleaseArtifactNormals frees it, and callers must not free it.
        held = static_cast<float*>(object.GetDataProperty(OrigNormalsProperty, vertexSize));
        heldPolygons = static_cast<float*>(object.GetDataProperty(OrigPolyNormalsProperty, polygonSize));
    }
    // Set even on failure, which lets SelectArtifacts show which of the two is missing.
    vertexNormals = held;
    polygonNormals = heldPolygons;
    return held && heldPolygons;
}

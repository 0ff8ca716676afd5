// The touch-up hammer: its options, the three drags and their per-vertex maths.
//
// Map of this file:
//   construction and options
//   drags            smooth, flatten, unmorph
//   smoothing        SmoothSelectedVertices
//   per vertex       UnmorphVertex, FlattenVertex
#include "tools/deformers/KVX_TouchupDeformer.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/WEMEvent.h"
#include "mesh/MeshFlags.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_Viewport.h"
#include "tools/KVX_Parameter.h"
#include "tools/deformers/DeformerPass.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int TouchupHammerTextID = 132, TouchupHammerHelpTextID = 133;
constexpr int TouchupHammerTypeTextID = 249, TouchupHammerTypeHelpTextID = 250;
constexpr int TouchupReduceTextID = 661, TouchupShrinkingTextID = 662, TouchupShrinkingHelpTextID = 663;
constexpr int TouchupSpreadingTextID = 369, TouchupSpreadingHelpTextID = 370;
constexpr int TouchupAmountTextID = 460;
constexpr int32_t TouchupRefreshOptionsEvent = 12015;

// Name and help texts of the three types.
constexpr int TouchupHammerTypeTexts[3][2] = {{102, 103}, {673, 674}, {427, 428}};

} // namespace

// ==== construction and options ====

KVX_TouchupDeformer::KVX_TouchupDeformer()
{
    SetName("%s", UIText(TouchupHammerTextID));
    SetDescription("%s", UIText(TouchupHammerHelpTextID));
    IconTexture = FindTexture("Touchup_Deformer");
    BehaviourFlags |= 0x4000u;
}

void KVX_TouchupDeformer::CreateParameters()
{
    KVX_Deformer::CreateParameters();
    AddChoiceParameter(UIText(TouchupHammerTypeTextID), UIText(TouchupHammerTypeHelpTextID),
                       &KVX_TouchupDeformer::TypeChoice, true);
    AddDepthParameters();
    // The boxes are bound to the addresses of the two members, by which IsParameterDisabled and
    // OnParameterChanged later recognise them. The row of null pointers closes the array.
    const KVX_CheckBoxSpec boxes[3] = {
        {UIText(TouchupShrinkingTextID), UIText(TouchupShrinkingHelpTextID), &PreventShrinking},
        {UIText(TouchupSpreadingTextID), UIText(TouchupSpreadingHelpTextID), &PreventSpreading},
        {nullptr, nullptr, nullptr},
    };
    KVX_Parameter* group = AddCheckBoxGroup(UIText(TouchupReduceTextID), "", boxes);
    // The two options are passed only to SmoothSelectedVertices, so the group starts disabled for
    // the other types.
    group->Enabled = TouchupType == Smooth ? 1 : 0;
}

// Recognises the group by its first child, which must be the box bound to PreventShrinking.
// Reordering the boxes in CreateParameters without changing this test would leave the group
// enabled for the wrong types.
bool KVX_TouchupDeformer::IsParameterDisabled(const KVX_Parameter* parameter)
{
    // The "Reduce..." group follows the type as it changes.
    if (parameter && parameter->Kind == KVX_Parameter::CheckBoxGroup && !parameter->Parent && parameter->Children[0] &&
        parameter->Children[0]->Value == &PreventShrinking)
        return TouchupType != Smooth;
    return KVX_Deformer::IsParameterDisabled(parameter);
}

// Switching an option on switches its opposites off: PreventSpreading clears both PreventShrinking
// and SpareByte, and either of those clears PreventSpreading. PreventShrinking and SpareByte may
// be on together, and switching an option off changes no other.
void KVX_TouchupDeformer::OnParameterChanged(KVX_Parameter* parameter)
{
    if (!parameter) return;
    if (parameter->Value == &PreventSpreading && PreventSpreading) {
        PreventShrinking = 0;
        SpareByte = 0;
    } else if ((parameter->Value == &PreventShrinking && PreventShrinking) ||
               (parameter->Value == &SpareByte && SpareByte)) {
        PreventSpreading = 0;
    }
}

// Answers the requests of the type list by writing into the event itself. Being static, it finds
// its tool through the event's target parameter and that parameter's owner, and returns false when
// either is missing or the owner is of another class.
bool KVX_TouchupDeformer::TypeChoice(WEMEvent* event)
{
    if (!event) return false;
    auto* parameter = GetThingyAs<KVX_Parameter>(event->GetTargetObjectID());
    auto* tool = parameter ? dynamic_cast<KVX_TouchupDeformer*>(parameter->Owner) : nullptr;
    if (!tool) return false;
    // This is the item index for the name, help and choose requests only. RequestSelected
    // overwrites the same field with its answer, so the range is tested in the cases that need it.
    const int32_t n = event->IntParameter;
    const bool known = n >= 0 && n < 3;
    switch (event->GetID()) {
    case KVX_Parameter::RequestItemName:
        event->AddStringParameter(known ? UIText(TouchupHammerTypeTexts[n][0]) : "ERROR", 0);
        return true;
    case KVX_Parameter::RequestItemHelp:
        event->AddStringParameter(known ? UIText(TouchupHammerTypeTexts[n][1]) : "ERROR", 0);
        return true;
    case KVX_Parameter::RequestSelected: event->IntParameter = tool->TouchupType; return true;
    case KVX_Parameter::RequestChoose:
        // Refusing an unknown index keeps TouchupType within the three types that the drag and the
        // text table know.
        if (!known) return false;
        tool->TouchupType = n;
        // Posted after the type is stored, so that a handler reads the new one.
        PostEventID(TouchupRefreshOptionsEvent);
        return true;
    case KVX_Parameter::RequestCount: event->IntParameters[0] = 3; return true;
    default: return false;
    }
}

bool KVX_TouchupDeformer::OnMouse(KVX_Mesh* mesh, KVX_Viewport* viewport, int32_t button, int32_t state, float x,
                                  float y)
{
    // Set before the base handles the event, so that the flag is in place for that call even if it
    // was cleared since the last one.
    BehaviourFlags |= DeformerSwitch;
    return KVX_Deformer::OnMouse(mesh, viewport, button, state, x, y);
}

// ==== drags ====

bool KVX_TouchupDeformer::OnMotion(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y)
{
    if (!KVX_Deformer::OnMotion(mesh, viewport, x, y) || !viewport) return false;
    if (TouchupType < Smooth || TouchupType > Unmorph) return false;
    const float travel = (y - StrokeStart.y) * GetStrength();
    float a = 0.0f;
    // Flatten stops at 1, where a vertex of full weight has reached the plane; more would push it
    // out on the other side. The other types have no upper limit here: smoothing spends the whole
    // part of the amount on extra passes, and UnmorphVertex caps each vertex itself. Travel in the
    // negative direction has no effect for these types, as it is cut to 0 before scaling.
    if (TouchupType == Flatten) a = std::clamp(ScaleMotion(travel), 0.0f, 1.0f);
    else a = ScaleMotion(std::max(0.0f, travel));
    // An infinite or undefined amount would spread into the positions of the selection, so it
    // counts as no drag.
    if (!std::isfinite(a)) a = 0.0f;
    const float parameters[3] = {a, 0.0f, 0.0f};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (KVX_Object* object : AffectedObjects()) {
        KVX_Mesh* m = object->Mesh.get();
        if (TouchupType != Unmorph) UpdateStrokeNormals(*m);
        ShowDeformationValues(m, UIText(TouchupAmountTextID), GetStrength(), parameters, 1, 2, 4);
        if (TouchupType == Smooth) {
            SmoothSelectedVertices(m, a, PreventSpreading != 0, PreventShrinking != 0);
        } else if (TouchupType == Flatten) {
            // Pivot and MeanNormal describe the target plane and arrive in FlattenVertex as its
            // pivot and normal.
            DeformSelectedVertices(m, viewport, parameters, Pivot, MeanNormal, true, true);
        } else {
            // Lent to UnmorphVertex for this one call, since the offsets belong to this mesh.
            // Clearing the pointer afterwards keeps the next mesh from reading them; with a null
            // pointer UnmorphVertex returns a zero delta.
            UnmorphOffsets = m->GetCurrentDeltas();
            DeformSelectedVertices(m, viewport, parameters, zero, viewport->EyeDirection, true, false);
            UnmorphOffsets = nullptr;
        }
        FinishMesh(m);
    }
    RedrawDuringDrag();
    return true;
}

void KVX_TouchupDeformer::DeformVertex(KVX_Mesh* mesh, KVX_Viewport*, int32_t vertex, const float* parameters,
                                       float weight, const float* pivot, const float* extra, float* out, int32_t)
{
    // An unknown type leaves out as the caller had it.
    switch (TouchupType) {
    case Smooth: SmoothVertex(mesh, vertex, parameters, weight, out); break;
    case Flatten: FlattenVertex(mesh, vertex, parameters, weight, pivot, extra, out); break;
    case Unmorph: UnmorphVertex(mesh, vertex, parameters, weight, out); break;
    default: break;
    }
}

void KVX_TouchupDeformer::DeformSelectedVertices(KVX_Mesh* mesh, KVX_Viewport* viewport, const float* parameters,
                                                 const float* pivot, const float* extra, bool includeMirrored,
                                                 bool keepOnPlane)
{
    // This class's own maths, which reads and writes nothing else: safe on the workers.
    if (TouchupType == Flatten)
        DeformSelectedWith(mesh, keepOnPlane, true, [&](int32_t v, float w, float* d) {
            // The call names its class, so it bypasses virtual dispatch: an override in a derived
            // class, which might touch shared state, cannot run on the workers.
            KVX_TouchupDeformer::FlattenVertex(mesh, v, parameters, w, pivot, extra, d);
        });
    else if (TouchupType == Unmorph)
        DeformSelectedWith(mesh, keepOnPlane, true, [&](int32_t v, float w, float* d) {
            KVX_TouchupDeformer::UnmorphVertex(mesh, v, parameters, w, d);
        });
    else KVX_Deformer::DeformSelectedVertices(mesh, viewport, parameters, pivot, extra, includeMirrored, keepOnPlane);
}

// ==== smoothing ====

void KVX_TouchupDeformer::SmoothSelectedVertices(KVX_Mesh* mesh, float amount, bool preventSpreading,
                                                 bool preventShrinking)
{
    KVX_DeformerPass pass;
    // The plane rule holds whenever symmetry is active.
    if (!std::isfinite(amount) || !PreparePass(mesh, true, pass)) return;
    // A key count that differs from the vertex count shows that the table does not fit this mesh.
    // It is rebuilt here, before the parallel loop, so that the workers share a finished table.
    if (mesh->GetVertexPolygonTable().KeyCount != pass.VertexCount) mesh->BuildVertexPolygonTable();
    const int32_t n = pass.VertexCount;

    // The two copies of the working positions live for the stroke: each drag only puts its
    // selected vertices back, since nothing else of them changes.
    KVX_DeformerStrokeMesh& record = StrokeOf(*mesh);
    const size_t floats = 3 * static_cast<size_t>(n);
    // A size mismatch means the first drag of the stroke or another vertex count, and then the
    // whole mesh is copied: smoothing also reads neighbours outside the selection.
    if (record.Scratch[0].size() != floats) {
        record.Scratch[0].assign(pass.Positions, pass.Positions + floats);
        record.Scratch[1] = record.Scratch[0];
    } else {
        // Both copies are reset, since the passes of the last event may have written to either.
        // Smoothing thus restarts from the working positions at each event instead of building on
        // the previous result.
        for (int32_t k = 0; k < pass.Count; ++k) {
            const size_t at = 3 * static_cast<size_t>(pass.List[k]);
            std::copy_n(pass.Positions + at, 3, record.Scratch[0].data() + at);
            std::copy_n(pass.Positions + at, 3, record.Scratch[1].data() + at);
        }
    }

    KVX_Mesh::SmoothStep step;
    step.Before = pass.Positions;
    step.PreventSpreading = preventSpreading;
    step.PreventShrinking = preventShrinking;
    std::copy_n(pass.Locks, 3, step.Locks);
    const float whole = std::floor(amount);
    // The whole part gives passes of full strength and the fraction one last, weaker pass. An
    // amount of 2.3 runs three passes at 1, 1 and 0.3; an amount of exactly 2 also runs three, but
    // the last has strength 0 and skips its vertices.
    const int passes = static_cast<int>(whole) + 1;
    float* source = record.Scratch[0].data();
    float* target = record.Scratch[1].data();
    for (int i = 0; i < passes; ++i) {
        const float l = i + 1 == passes ? amount - whole : 1.0f;
        step.Source = source;
        step.Target = target;
        // A pass reads one copy and writes the other: the ranges write disjoint vertices.
        GetThreadCruncher().ParallelFor(pass.Count, [&](int32_t begin, int32_t end) {
            for (int32_t k = begin; k < end; ++k) {
                const int32_t v = pass.List[k];
                if (v < 0 || v >= n) continue;
                const int32_t flags = pass.Records && v < pass.RecordCount ? pass.Records[v].Flags : 0;
                if (flags & VertexHiddenOrLocked) continue;
                // A mirrored vertex takes the weight of its master, so that both halves are
                // smoothed alike. A master outside the mesh counts as none.
                int32_t r = pass.Masters ? pass.Masters[v] : v;
                if (r < 0 || r >= n) r = v;
                // The raw weight of the master: the weight blend does not apply to smoothing.
                const float f = pass.Weights && r < pass.Weighted ? pass.Weights[r] : 0.0f;
                const float t = std::clamp(l * f, 0.0f, 1.0f);
                // The negated test also skips an undefined weight, which a plain "less or equal"
                // would let through. In a pass of strength 0.3, a weight of 0.4 gives t = 0.12.
                if (!(t > 1e-30f)) continue;
                mesh->SmoothVertexStep(v, t, step);
                // A passive-side vertex moves through its partner in ApplyDeltas; its step
                // above serves its neighbours' means in the next pass.
                if (r != v) continue;
                const size_t at = 3 * static_cast<size_t>(v);
                float* d = pass.Deltas + at;
                // The delta is measured from the working positions and not from the pass before,
                // so each pass replaces the delta of the last. A vertex skipped in the final pass
                // of strength 0 keeps the delta of the pass before it, which is the complete
                // result.
                for (int a = 0; a < 3; ++a) d[a] = target[at + a] - pass.Positions[at + a];
                FinishPassDelta(pass, flags, d);
            }
        });
        // The result of this pass becomes the input of the next. The swap has to wait until all
        // ranges are done, because the lambda reads target by reference.
        std::swap(source, target);
    }
}

// ==== per vertex ====

void KVX_TouchupDeformer::UnmorphVertex(KVX_Mesh* mesh, int32_t vertex, const float* parameters, float weight,
                                        float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    if (!UnmorphOffsets) return;
    const float* o = UnmorphOffsets + 3 * static_cast<size_t>(vertex);
    // At -1 the offset is cancelled completely, and the limit stops a long drag from reversing it.
    // An amount of 0.5 with a weight of 0.5 gives -0.25, removing a quarter of the offset; an
    // amount of 3 gives -1.5, held at -1.
    const float k = std::max(-1.0f, -(weight * parameters[0]));
    float d[3] = {k * o[0], k * o[1], k * o[2]};
    if (!mesh->DirectionIsIdentity) {
        const float* e = mesh->Direction.m;
        // Only the 3 x 3 part is applied, since an offset is a direction and must not pick up a
        // translation.
        for (int c = 0; c < 3; ++c) out[c] = d[0] * e[c] + d[1] * e[4 + c] + d[2] * e[8 + c];
        return;
    }
    std::copy_n(d, 3, out);
}

void KVX_TouchupDeformer::FlattenVertex(KVX_Mesh* mesh, int32_t vertex, const float* parameters, float weight,
                                        const float* pivot, const float* normal, float* out)
{
    const float* position = mesh->GetWorkingPositions().GetData() + 3 * static_cast<size_t>(vertex);
    float p[3] = {position[0], position[1], position[2]};
    const int32_t* masters = mesh->GetActiveVertexMirrorMap1();
    // A vertex mapped to another one is on the passive side; a negative entry means that it has no
    // partner, and it is flattened like an ordinary vertex.
    const bool passive = masters && masters[vertex] != vertex && masters[vertex] >= 0;
    const int axis = std::clamp(mesh->SymmetryAxis, 0, 2);
    if (passive) {
        const auto through = [](const TWEMMatrix4& m, const float* in, float* to) {
            const float* e = m.m;
            // The result is gathered in r first, because the calls below pass the same array as
            // input and output.
            float r[3];
            for (int c = 0; c < 3; ++c) r[c] = in[0] * e[c] + in[1] * e[4 + c] + in[2] * e[8 + c] + e[12 + c];
            std::copy_n(r, 3, to);
        };
        const bool transformed = !mesh->ForwardIsIdentity;
        // The symmetry plane is given in the mesh's own frame, so the point goes there through
        // Inverse and returns through Forward once it is mirrored.
        if (transformed) through(mesh->Inverse, p, p);
        const float offset = mesh->SymmetryOffset, distance = std::fabs(p[axis] - offset);
        // Using the distance puts the point on the active side wherever it started. With an offset
        // of 1 and a coordinate of -2 the distance is 3, which gives 4, or -2 when the side is 2.
        p[axis] = mesh->GetSymmetrySide() == 2 ? offset - distance : offset + distance;
        if (transformed) through(mesh->Forward, p, p);
    }
    // The signed distance from the point to the plane along the normal, which must have length 1
    // for this to hold. With the normal (0, 0, 1), a pivot at z = 5 and a point at z = 2, the
    // height is 3; an amount of 0.5 at full weight then moves the point up by 1.5.
    const float height = normal[0] * (pivot[0] - p[0]) + normal[1] * (pivot[1] - p[1]) + normal[2] * (pivot[2] - p[2]);
    const float scale = parameters[0] * weight * height;
    for (int c = 0; c < 3; ++c) out[c] = scale * normal[c];
    // The step was worked out for the mirrored point on the active side, so it is mirrored back to
    // fit the passive vertex itself.
    if (passive)
        MirrorStepInMeshFrame(mesh->Inverse, mesh->Direction, mesh->DirectionIsIdentity != 0, axis, false, out);
}

// "mesh" blocks, with their nested materials, channels, polygon groups and trees: whatever
// a block holds, the reader refuses it or leaves a mesh whose every corner, material and
// group index lies inside the mesh, whose numbers are finite, and which writes and reads
// back to the same text.
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "fuzz/FuzzSupport.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup2.h"
#include "scene/KVX_Mesh.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// Goes up by one for each warning the engine reports; the round trip compares two readings of it,
// so its absolute value never matters.
int WarningCount = 0;

// Material, group and texture vertex indices may be -1, but a corner's vertex may not. With 2
// materials, -1, 0 and 1 pass and 2 fails; with no texture vertices, -1 is the one value that
// passes.
bool IsUsable(KVX_Mesh& mesh)
{
    const int32_t materials = mesh.GetMaterialCount();
    const int32_t groups = mesh.GetGroupList().GetCount();
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        if (polygon.MaterialIndex < -1 || polygon.MaterialIndex >= materials) return false;
        if (polygon.GroupIndex < -1 || polygon.GroupIndex >= groups) return false;
        for (int32_t c = 0; c < mesh.GetPolygonCornerCount(p); ++c) {
            const int32_t v = mesh.GetPolygonVertex(p, c);
            const int32_t t = mesh.GetPolygonTVertex(p, c);
            if (v < 0 || v >= mesh.GetVCount() || t < -1 || t >= mesh.GetTVCount()) return false;
        }
    }
    for (int32_t m = 0; m < materials; ++m)
        for (const TWEMMaterialChannel* channel : mesh.GetMaterial(m)->GetChannels())
            if (!std::isfinite(channel->Strength) || !std::isfinite(channel->Offset)) return false;
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(mesh.Position[a]) || !std::isfinite(mesh.Scale[a])) return false;
    return mesh.SymmetryAxis >= 0 && mesh.SymmetryAxis <= 2 && std::isfinite(mesh.SymmetryOffset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs on the first input only, and before any mesh is made.
    static const bool started = [] {
        VirtualMemoryInit();
        WEMSystem().SetWarningCallback([](const char*) { ++WarningCount; });
        return true;
    }();
    (void)started;

    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    // The depth is held outside the stream, so each input sets it rather than inheriting what the
    // last one left.
    SetTextBlockDepth(0);
    KVX_Mesh mesh;
    try {
        if (!mesh.LoadFromStream_Text(stream.get())) return 0;
    } catch (const std::logic_error&) {
        return 0;
    }
    mesh.RebuildAfterLoad();
    mesh.FinishLoad();
    if (!IsUsable(mesh)) __builtin_trap();

    const std::string text = SavedBlockWithoutIDs(mesh);
    KVX_Mesh copy;
    // Read after the first load and save, so warnings about the input itself don't count, while
    // one about the mesh's own text traps.
    const int warningsBefore = WarningCount;
    // The stream reads text's own memory, so text must stay unchanged and outlive it.
    FuzzFile reread = FuzzStream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!copy.LoadFromStream_Text(reread.get())) __builtin_trap();
    // FinishLoad is not called on the copy, so its saved text has to match without that step.
    copy.RebuildAfterLoad();
    if (WarningCount != warningsBefore || SavedBlockWithoutIDs(copy) != text) __builtin_trap();
    return 0;
}

// The polygon mesh's lists: group vertex lists, imported-part names, material lookups.
#include "mesh/WEMPolyMesh2.h"

#include "foundation/StringUtils.h"
#include "mesh/MeshFlags.h"
#include "mesh/TWEMGroup.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// True when word occurs in name as a whole blank-separated word. Only the first
// occurrence counts, so "hip" is not found in "lhip hip".
bool NamesWord(std::string_view name, std::string_view word)
{
    const size_t at = FindNoCase(name, word);
    if (at == std::string_view::npos) return false;
    const size_t end = at + word.size();
    return (at == 0 || IsBlank(name[at - 1])) && (end == name.size() || IsBlank(name[end]));
}

} // namespace

void TWEMPolyMesh::BuildGroupVertexLists()
{
    const TWEMGroup2List& list = *Groups;
    const int32_t groupCount = list.GetCount();
    std::vector<TWEMGroup2*> groups(static_cast<size_t>(groupCount));
    std::vector<bool> severalWords(groups.size());
    for (int32_t g = 0; g < groupCount; ++g) {
        groups[g] = list.GetItem(g);
        severalWords[g] = groups[g] && ContainsBlank(groups[g]->GetName());
    }

    // related[e]: the groups with several words in their names that name group e.
    std::vector<std::vector<int32_t>> related(groups.size());
    for (int32_t b = 0; b < groupCount; ++b) {
        if (!severalWords[b]) continue;
        const std::string_view bName = groups[b]->GetName();
        for (int32_t e = 0; e < groupCount; ++e) {
            if (!groups[e] || severalWords[e]) continue;
            const std::string_view eName = groups[e]->GetName();
            if (CompareNoCase(eName, bName) == 0 || !NamesWord(bName, eName)) continue;
            if (std::find(related[e].begin(), related[e].end(), b) == related[e].end()) related[e].push_back(b);
        }
    }

    // Polygons by group, so that each group visits only its own polygons.
    std::vector<std::vector<int32_t>> polygonsOf(groups.size());
    for (int32_t p = 0; p < PolygonCount; ++p) {
        const int32_t g = Polygons[p].GroupIndex;
        if (g >= 0 && g < groupCount) polygonsOf[g].push_back(p);
    }

    const int32_t vertexCount = std::min(GetVCount(), VertexRecordCount);
    std::vector<unsigned char> listed(static_cast<size_t>(vertexCount > 0 ? vertexCount : 0));
    std::vector<int32_t> vertices;
    auto listCorners = [&](int32_t g) {
        for (int32_t p : polygonsOf[g]) {
            const TWEMPolygon& polygon = Polygons[p];
            if (!polygon.Corners) continue;
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const int32_t v = polygon.Corners[c].Vertex;
                if (v < 0 || v >= vertexCount || listed[v]) continue;
                listed[v] = 1;
                vertices.push_back(v);
            }
        }
    };
    for (int32_t d = 0; d < groupCount; ++d) {
        if (!groups[d] || severalWords[d]) continue;
        vertices.clear();
        listCorners(d);
        for (int32_t b : related[d]) listCorners(b);
        if (vertices.size() > listed.size() / 16) {
            // A group holding a good share of the mesh: one pass over the marks gives the
            // same ascending list for less than sorting it.
            size_t k = 0;
            for (int32_t v = 0; v < vertexCount; ++v)
                if (listed[v]) {
                    vertices[k++] = v;
                    listed[v] = 0;
                }
        } else {
            std::sort(vertices.begin(), vertices.end());
            for (int32_t v : vertices) listed[v] = 0;
        }
        TWEMGroup2& group = *groups[d];
        group.SetVertexCount(static_cast<int32_t>(vertices.size()));
        std::copy(vertices.begin(), vertices.end(), group.Vertices.begin());
    }

    // A vertex belongs to the first group that lists it; later groups mark it shared.
    for (int32_t v = 0; v < vertexCount; ++v) VertexRecords[v].Flags &= ~VertexSelected;
    for (TWEMGroup2* group : groups) {
        if (!group) continue;
        // Lists of groups with several words were not rebuilt and may predate the mesh.
        const size_t n = std::min(group->Vertices.size(), group->Shared.size());
        for (size_t k = 0; k < n; ++k) {
            const int32_t v = group->Vertices[k];
            if (v < 0 || v >= vertexCount) continue;
            if (VertexRecords[v].Flags & VertexSelected) group->Shared[k] = 1;
            else VertexRecords[v].Flags |= VertexSelected;
        }
    }
}

void TWEMPolyMesh::MakeImportedPartNamesUnique()
{
    ::MakeImportedPartNamesUnique(*ImportedParts);
}

int32_t TWEMPolyMesh::FindMaterialIndex(std::string_view name) const
{
    return Materials->FindIndexByName(name, true);
}

int32_t TWEMPolyMesh::GetMaterialCount() const
{
    return Materials->GetCount();
}

TWEMMaterial* TWEMPolyMesh::GetMaterial(int32_t i) const
{
    return Materials->GetMaterial(i);
}

// Map of this file:
//   morphs
//   selections
#include "scene/KVX_MeshTreeGroups.h"

#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "mesh/KVX_MeshRoot.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"

#include <memory>
#include <string>

namespace {

// Byte position in 64 bits; a failed ftello passes through as -1.
int64_t StreamOffset(std::FILE* stream)
{
    return int64_t(ftello(stream));
}

// Gives the mesh ID that new morphs and selections are constructed with, or 0 when the search up
// the tree finds no mesh.
uint32_t OwnerMeshID(const KVX_TreeGroup* group)
{
    const KVX_MeshRoot* mesh = GetTreeOwnerMesh(group);
    return mesh ? mesh->GetID() : 0;
}

// Linked only once read, so a block that raises an error leaves no half-read group.
template <class Group>
bool ReadGroupOfKind(KVX_TreeGroup& parent, std::FILE* stream, const char* value)
{
    auto child = std::make_unique<Group>();
    // The name comes from the stream, so it goes through "%s"; a percent sign in it would
    // otherwise be taken as a format.
    child->SetName("%s", value ? value : "");
    // Must come before the read: the child has no parent link yet, so GetTreeOwnerMesh could not
    // climb from it, and nested members would get mesh ID 0 and skip their count checks.
    child->SetOwner(parent.GetOwner());
    child->LoadFromStream_Text(stream);
    parent.AddChild(child.release());
    return true;
}

} // namespace

KVX_MeshRoot* GetTreeOwnerMesh(const KVX_TreeGroup* group)
{
    // The first owner met settles the search: if it is not a mesh the cast gives null, and groups
    // higher up are not asked.
    for (; group; group = group->GetParentGroup())
        if (group->GetOwner()) return dynamic_cast<KVX_MeshRoot*>(group->GetOwner());
    return nullptr;
}

// ==== morphs ====

KVX_MorphTreeGroup::KVX_MorphTreeGroup() = default;

bool KVX_MorphTreeGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    if (CompareNoCase(key, "morph") != 0) return KVX_TreeGroup::LoadFromStream_Text_ConsiderCommand(stream, key, value);
    // Taken before the block is read, so that the warning can point to where the block begins, not
    // where it ends.
    const int64_t start = StreamOffset(stream);
    auto morph = std::make_unique<KVX_Morph>(0, OwnerMeshID(this));
    morph->SetName("%s", value ? value : "");
    morph->LoadFromStream_Text(stream);
    const KVX_MeshRoot* mesh = GetTreeOwnerMesh(this);
    // The counts must be equal: for a mesh of 500 vertices, morphs of 499 and 501 are both
    // dropped. With no mesh there is nothing to compare, and the morph is kept.
    if (mesh && morph->GetVCount() != mesh->GetVCount()) {
        const std::string file = StreamFileName(stream);
        WEMSystem().ShowWarning("The morph \"%s\" in %s, line %lld, has %d vertices and the mesh %d; it is left out",
                                morph->GetName(), file.c_str(), static_cast<long long>(LineAtPosition(stream, start)),
                                morph->GetVCount(), mesh->GetVCount());
        // Still true, as the block has been consumed; the unique_ptr frees the morph.
        return true;
    }
    AddMember(morph.release());
    return true;
}

bool KVX_MorphTreeGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    return ReadGroupOfKind<KVX_MorphTreeGroup>(*this, stream, value);
}

// ==== selections ====

KVX_SelectionTreeGroup::KVX_SelectionTreeGroup() = default;

bool KVX_SelectionTreeGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key,
                                                                 const char* value)
{
    if (CompareNoCase(key, "selection") != 0)
        return KVX_TreeGroup::LoadFromStream_Text_ConsiderCommand(stream, key, value);
    const int64_t start = StreamOffset(stream);
    auto selection = std::make_unique<KVX_Selection>(0, OwnerMeshID(this));
    selection->SetName("%s", value ? value : "");
    selection->LoadFromStream_Text(stream);
    // A compressed block may claim any count without data behind it; expanding one larger
    // than the mesh would cost memory for elements the mesh does not have. Smaller ones
    // are only grown to the mesh.
    const KVX_MeshRoot* mesh = GetTreeOwnerMesh(this);
    // Known only after the block is read. Every type other than polygons is measured against the
    // vertex count.
    const bool polygons = selection->GetSelectionType() == KVX_Selection::PolygonSelection;
    const int32_t elements = mesh ? (polygons ? mesh->GetPCount() : mesh->GetVCount()) : 0;
    // With 800 vertices and 600 polygons, a selection of 700 is dropped if it holds polygons and
    // kept if it holds vertices.
    if (mesh && selection->GetVCount() > elements) {
        const std::string file = StreamFileName(stream);
        WEMSystem().ShowWarning("The selection \"%s\" in %s, line %lld, has %d %s and the mesh %d; it is left out",
                                selection->GetName(), file.c_str(),
                                static_cast<long long>(LineAtPosition(stream, start)), selection->GetVCount(),
                                polygons ? "polygons" : "vertices", elements);
        return true;
    }
    AddMember(selection.release());
    return true;
}

bool KVX_SelectionTreeGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    return ReadGroupOfKind<KVX_SelectionTreeGroup>(*this, stream, value);
}

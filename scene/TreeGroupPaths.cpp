#include "scene/TreeGroupPaths.h"

#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_UnionGroup.h"

#include <memory>
#include <string>

// Room for the blocks around a tree in a project (project, object, mesh, ...), so that a
// tree built from a path can be saved and read back.
static_assert(MaxResolvedFolderDepth + 32 <= KVX_Thingy::MaxReadNesting, "resolved folders fit a project file");

namespace {

KVX_TopTreeGroup* FindChildFolder(KVX_TopTreeGroup* parent, const std::string& name)
{
    for (TWEMTreeNode* node = parent->GetFirstChild(); node; node = node->GetNextSibling()) {
        auto* folder = dynamic_cast<KVX_TopTreeGroup*>(node);
        if (folder && CompareNoCase(folder->GetName(), name) == 0) return folder;
    }
    return nullptr;
}

template <class Folder>
KVX_TopTreeGroup* ResolvePath(KVX_TopTreeGroup* root, const char* path, bool create)
{
    if (!root) return nullptr;
    if (!path || !*path) return root;
    // The first name is the root's own and is never compared.
    std::string_view rest(path + 1);
    KVX_TopTreeGroup* current = root;
    int depth = 0;
    for (size_t colon = rest.find(':'); colon != std::string_view::npos;) {
        rest.remove_prefix(colon + 1);
        colon = rest.find(':');
        const std::string_view segment = rest.substr(0, colon);
        if (segment.empty()) continue;
        // Compared as a folder made from it would be named, or every resolve would make another.
        const std::string name = KVX_Thingy::CleanName(segment);
        KVX_TopTreeGroup* child = FindChildFolder(current, name);
        if (!child) {
            if (!create) return nullptr;
            if (depth >= MaxResolvedFolderDepth) return current;
            auto folder = std::make_unique<Folder>();
            folder->SetName("%s", name.c_str());
            current->AddChild(folder.get());
            child = folder.release();
        }
        current = child;
        ++depth;
    }
    return current;
}

} // namespace

KVX_TopTreeGroup* ResolveUnionGroupPath(KVX_TopTreeGroup* root, const char* path, bool create)
{
    return ResolvePath<KVX_MorphUnionGroup>(root, path, create);
}

KVX_TopTreeGroup* ResolveMorphTreeGroupPath(KVX_TopTreeGroup* root, const char* path, bool create)
{
    return ResolvePath<KVX_MorphTreeGroup>(root, path, create);
}

KVX_TopTreeGroup* ResolveSelectionUnionGroupPath(KVX_TopTreeGroup* root, const char* path, bool create)
{
    return ResolvePath<KVX_SelectionUnionGroup>(root, path, create);
}

KVX_TopTreeGroup* ResolveSelectionTreeGroupPath(KVX_TopTreeGroup* root, const char* path, bool create)
{
    return ResolvePath<KVX_SelectionTreeGroup>(root, path, create);
}

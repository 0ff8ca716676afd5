// A scene mesh's "morphs" and "selections" blocks: whatever they hold, every morph the
// morph tree keeps has the mesh's vertex count, every selection no more elements than the
// mesh has of its kind, every member of either tree is of the tree's kind, and the mesh can
// still list them.
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "fuzz/FuzzSupport.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

constexpr int MeshVertices = 4;
constexpr int MeshPolygons = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        VirtualMemoryInit();
        WEMSystem().SetWarningCallback([](const char*) {});
        return true;
    }();
    (void)started;

    KVX_Mesh mesh;
    if (!mesh.Create(MeshVertices, 0, MeshVertices, MeshPolygons)) __builtin_trap();
    // The first byte picks the tree, the rest is its block.
    const bool morphs = size == 0 || (data[0] & 1) == 0;
    KVX_TreeGroup* root = morphs ? static_cast<KVX_TreeGroup*>(mesh.GetMorphTree()) : mesh.GetSelectionTree();
    root->DeleteContents();
    FuzzFile stream = FuzzStream(size ? data + 1 : data, size ? size - 1 : 0);
    if (!stream) return 0;
    SetTextBlockDepth(0);
    try {
        root->LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
    }

    const bool kept = morphs ? AllTreeMembers(root,
                                          [](KVX_Thingy* member) {
                                              auto* morph = dynamic_cast<KVX_Morph*>(member);
                                              return morph && morph->GetVCount() == MeshVertices;
                                          })
                             : AllTreeMembers(root, [](KVX_Thingy* member) {
                                   auto* selection = dynamic_cast<KVX_Selection*>(member);
                                   const bool polygons = selection && selection->GetSelectionType() == 1;
                                   return selection && selection->GetVCount() <= (polygons ? MeshPolygons : MeshVertices);
                               });
    if (!kept) __builtin_trap();
    std::unique_ptr<WEMList<KVX_Morph*>> morphList(mesh.CreateMorphList());
    std::unique_ptr<WEMList<KVX_Selection*>> selectionList(mesh.CreateSelectionList());
    return 0;
}

// Set files (selections, morphs, display groups) imported into the current mesh: whatever
// the file holds, the import throws nothing, a refused import leaves the mesh's tree as it
// was, every selection and morph it keeps has the mesh's count of its kind, and what the
// mesh then exports imports again and exports to the same text.
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "fuzz/FuzzSupport.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_LayerManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The strip of the set files' seeds: 8 vertices, 3 quads.
constexpr int32_t Quads = 3;

struct Scene {
    KVX_WorkerManager* Managers = nullptr;
    KVX_Mesh* Mesh = nullptr;
};

Scene& TheScene()
{
    static Scene scene = [] {
        const std::string& scratch = FuzzScratchFolder();
        setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
        WEMSystem().SetGuiThread();
        WEMSystem().SetWarningCallback([](const char*) {});
        VirtualMemoryInit();
        auto* app = new KVX_Application("velvoraPrism");
        app->Managers = new KVX_WorkerManager();
        app->Managers->InitializeAll();
        auto* object = new KVX_Object();
        object->SetName("%s", "strip");
        KVX_Mesh& mesh = object->CreateMesh();
        const int32_t vertices = 2 * (Quads + 1);
        if (!mesh.Create(vertices, 0, vertices, Quads)) std::abort();
        for (int32_t q = 0; q < Quads; ++q) {
            TWEMPolygon& quad = mesh.GetPolygon(q);
            if (!quad.SetCornerCount(4)) std::abort();
            const int32_t corners[4] = {2 * q, 2 * q + 2, 2 * q + 3, 2 * q + 1};
            for (int c = 0; c < 4; ++c) quad.Corners[c] = {corners[c], -1};
            quad.MaterialIndex = quad.GroupIndex = -1;
        }
        mesh.RebuildTopology();
        app->Managers->ObjectManager->AddObject(object);
        app->Managers->ObjectManager->SetCurrentObject(object);
        return Scene{app->Managers, &mesh};
    }();
    return scene;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file's text without its "ID" lines: every copy of an object has an id of its own.
std::string WithoutIDs(const std::string& text)
{
    return WrittenWithoutIDs([&](std::FILE* stream) { std::fwrite(text.data(), 1, text.size(), stream); });
}

bool FitsTheMesh(KVX_Thingy* member, const KVX_Mesh& mesh)
{
    if (auto* morph = dynamic_cast<KVX_Morph*>(member)) return morph->GetVCount() == mesh.GetVCount();
    auto* selection = dynamic_cast<KVX_Selection*>(member);
    if (!selection) return false;
    const bool polygons = selection->GetSelectionType() == KVX_Selection::PolygonSelection;
    return selection->GetVCount() == (polygons ? mesh.GetPCount() : mesh.GetVCount());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scene& scene = TheScene();
    KVX_IOManager& files = *scene.Managers->IOManager;
    KVX_Mesh& mesh = *scene.Mesh;
    const std::string input = FuzzScratchFolder() + "/input.set";
    const std::string first = FuzzScratchFolder() + "/first.set";
    const std::string second = FuzzScratchFolder() + "/second.set";

    // The first byte picks the kind and whether the set merges; the rest is the file.
    const uint8_t pick = size ? data[0] : 0;
    std::FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) return 0;
    if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    const int kind = pick % 3;
    const bool merge = (pick & 4) != 0;

    mesh.SetCurrentMorph(nullptr);
    mesh.GetMorphTree()->DeleteContents();
    mesh.GetSelectionTree()->DeleteContents();
    scene.Managers->LayerManager->ResetDisplayGroups();

    const auto import = [&](const std::string& path, bool merging) {
        return kind == 0 ? files.ImportSelectionSet(path, merging)
               : kind == 1 ? files.ImportMorphSet(path, merging)
                           : files.ImportDisplayGroupSet(path);
    };
    const auto exportTo = [&](const std::string& path) {
        const bool written = kind == 0 ? files.ExportSelectionSet(path)
                             : kind == 1 ? files.ExportMorphSet(path)
                                         : files.ExportDisplayGroupSet(path);
        if (!written) __builtin_trap();
        return WithoutIDs(FileText(path));
    };

    // A member of its own, which a refused import must leave where it is.
    KVX_TreeGroup* tree = kind == 1 ? static_cast<KVX_TreeGroup*>(mesh.GetMorphTree()) : mesh.GetSelectionTree();
    if (kind == 1) mesh.CreateMorph(mesh.GetMorphTree())->SetName("%s", "Own");
    else tree->AddMember(new KVX_Selection(mesh.GetVCount(), mesh.GetID()));
    const std::string before = exportTo(first);
    const bool imported = import(input, merge);
    if (!imported && exportTo(first) != before) __builtin_trap();
    if (!AllTreeMembers(tree, [&](KVX_Thingy* member) { return FitsTheMesh(member, mesh); })) __builtin_trap();

    const std::string exported = exportTo(first);
    if (!import(first, false)) __builtin_trap();
    if (exportTo(second) != exported) __builtin_trap();
    return 0;
}

// Figure files imported against fixed geometry files (the tests' small figure mesh, and
// dense.obj: the same groups with their vertices piled on a few spots, for the weld):
// whatever the figure holds, the import either refuses it, leaving the scene and the
// search folders as they were, or brings one object whose morphs all fit its mesh (every
// delta names one of its vertices with a finite offset), with no empty actor group left
// below the figure's group. A figure starting as gzip data is read as a compressed one.
// There is no round trip: the export rewrites a template figure rather than writing back
// what was imported.
#include "core/KVX_Application.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "fuzz/FuzzSupport.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/io/CR2Fixture.h"
#include "tests/support/TestEngine.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace {

// Groups hip, chest, head and lHand of 60 vertices each, every vertex on one of three
// spots, joined by triangles of neighbouring vertices.
std::string DenseOBJ()
{
    std::string vertices, faces;
    const char* const groups[] = {"hip", "chest", "head", "lHand"};
    int first = 1;
    for (const char* group : groups) {
        faces += std::string("g ") + group + "\n";
        for (int i = 0; i < 60; ++i) {
            vertices += "v " + std::to_string(i % 3) + " 0 1\n";
            if (i + 2 < 60 && i % 2 == 0)
                faces += "f " + std::to_string(first + i) + " " + std::to_string(first + i + 1) + " " +
                         std::to_string(first + i + 2) + "\n";
        }
        first += 60;
    }
    return vertices + "v 0 0 0\n" + faces;
}

TestEngine& Engine()
{
    static TestEngine* engine = [] {
        WEMSystem().SetWarningCallback([](const char*) {});
        WEMSystem().SetStatusCallback([](const char*) {});
        // The morph store outlives the scene, and its files go at the end.
        static const struct MorphStore {
            MorphStore() { VirtualMemoryInit(); }
            ~MorphStore() { VirtualMemoryShutdown(); }
        } store;
        // Two workers: the weld's pair search runs split, as on a user's machine.
        ResetThreadCruncher(2);
        static TestEngine made;
        made.Managers->IOManager->ImportMorphs = true;
        const std::string root = FuzzScratchFolder() + "/";
        cr2_fixture::WriteFixtureFile(root + "Runtime/Geometries/fig/fig.obj", cr2_fixture::FigureOBJ);
        cr2_fixture::WriteFixtureFile(root + "Runtime/Geometries/fig/dense.obj", DenseOBJ());
        std::filesystem::create_directories(root + "Runtime/Libraries");
        return &made;
    }();
    return *engine;
}

void CheckMorphs(KVX_Mesh& mesh)
{
    WEMList<KVX_Thingy*> members;
    KVX_TreeGroup::CollectAllMembers(mesh.GetMorphTree(), members);
    for (KVX_Thingy* member : members) {
        auto* morph = dynamic_cast<KVX_Morph*>(member);
        if (!morph) continue;
        if (morph->GetVCount() != mesh.GetVCount() || !std::isfinite(morph->Strength)) __builtin_trap();
        morph->BeginUsing("fuzz");
        int index = 0;
        float* xyz = nullptr;
        for (bool more = morph->GetFirstDelta(index, xyz); more; more = morph->GetNextDelta(index, xyz))
            if (index < 0 || index >= mesh.GetVCount() || !std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) ||
                !std::isfinite(xyz[2]))
                __builtin_trap();
        morph->EndUsing("fuzz");
    }
    // Actor groups that got no morph are taken away again.
    for (KVX_TreeGroup* top = mesh.GetMorphTree()->GetFirstChildGroup(); top; top = top->GetNextSiblingGroup()) {
        if (!top->IsReadOnly()) continue;
        for (KVX_TreeGroup* group = top->GetFirstChildGroup(); group; group = group->GetNextSiblingGroup())
            if (group->GetMembers().IsEmpty() && !group->GetFirstChildGroup()) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestEngine& engine = Engine();
    const bool compressed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const std::string path = FuzzScratchFolder() + "/Runtime/Libraries/fig." + (compressed ? "crz" : "cr2");
    {
        FuzzFile file(std::fopen(path.c_str(), "wb"));
        if (!file) return 0;
        if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) return 0;
    }
    KVX_ObjectManager& objects = *engine.Managers->ObjectManager;
    KVX_SearchPaths& paths = *engine.App->SceneSearchPaths;
    const size_t folders = paths.Count();
    if (engine.Managers->IOManager->ImportCR2File(path)) {
        KVX_Object* object = objects.GetCurrentObject();
        if (!object || !object->Mesh || objects.GetObjectCount() != 1) __builtin_trap();
        CheckMorphs(*object->Mesh);
    } else if (objects.GetObjectCount() != 0 || paths.Count() != folders) {
        __builtin_trap();
    }
    objects.DeleteAllObjects();
    paths.DeleteAll();
    // What the import told the (absent) window and the host goes, as it would be handled.
    ClearEventQueues();
    engine.Host.ClearLog();
    std::remove(path.c_str());
    return 0;
}

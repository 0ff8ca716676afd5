// A whole project file: whatever it holds, the load either succeeds or leaves a clean empty
// scene without a remembered file name, the nesting depth is 0 afterwards, and what the
// loaded scene saves reads back.
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "fuzz/FuzzSupport.h"
#include "io/KVX_IOManager.h"
#include "materials/KVX_MapManager.h"
#include "platform/SystemInfo.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/TestEngine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KVX_WorkerManager* managers = [] {
        const std::string& scratch = FuzzScratchFolder();
        setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
        // A loaded project takes the default brush shape when none is loaded yet.
        WEMSystem().DataRoot = scratch + "/";
        if (!WriteTestBrushShape(WEMSystem().DataRoot)) std::abort();
        WEMSystem().SetGuiThread();
        WEMSystem().SetWarningCallback([](const char*) {});
        VirtualMemoryInit();
        // The machine the maps of a file are weighed against: well inside the fuzzer's
        // own memory limit.
        platform::SetMachineMemoryBytes(uint64_t(1) << 30);
        auto* app = new KVX_Application("velvoraPrism");
        app->Managers = new KVX_WorkerManager();
        app->Managers->InitializeAll();
        return app->Managers;
    }();
    const std::string path = FuzzScratchFolder() + "/input.velvoraPrism";
    const std::string again = FuzzScratchFolder() + "/saved.velvoraPrism";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);

    KVX_IOManager& files = *managers->IOManager;
    files.ProjectFileName = "previous";
    const bool loaded = files.LoadProjectFile(path);
    if (GetTextBlockDepth() != 0) __builtin_trap();
    if (loaded && files.ProjectFileName != path) __builtin_trap();
    if (!loaded && files.ProjectFileName != "previous") {
        // Refused after the reset: a clean scene and no name a plain save could write over.
        if (!files.ProjectFileName.empty() || managers->ObjectManager->GetObjectCount() != 0
            || !managers->MapManager->GetMaps().empty())
            __builtin_trap();
    }
    if (loaded) {
        if (!files.SaveProjectFile(again, false)) __builtin_trap();
        if (!files.LoadProjectFile(again)) __builtin_trap();
    }
    return 0;
}

#include "tests/support/TestEngine.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "platform/TempFiles.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

void SetOrUnset(const char* name, bool had, const std::string& value)
{
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

TestEngine::TestEngine(EnvironmentOnly)
{
    PrepareEnvironment();
}

TestEngine::TestEngine(bool withRegistry)
{
    PrepareEnvironment();
    App = new KVX_Application("velvoraPrism");
    if (withRegistry) {
        Managers = new KVX_WorkerManager();
        App->Managers = Managers;
        Managers->InitializeAll();
    }
}

void TestEngine::PrepareEnvironment()
{
    std::string pattern = platform::UserTempFolder() + "engine-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("TestEngine: no temporary folder");
    Root = pattern + "/";
    ConfigHome = Root + "config/";
    DataRoot = Root + "data/";
    std::filesystem::create_directories(ConfigHome);
    RuntimeDir = Root + "run";
    std::filesystem::create_directories(DataRoot + "Data");
    std::filesystem::create_directories(RuntimeDir);
    std::filesystem::permissions(RuntimeDir, std::filesystem::perms::owner_all);

    const char* config = std::getenv("XDG_CONFIG_HOME");
    HadConfigHome = config != nullptr;
    if (config) SavedConfigHome = config;
    setenv("XDG_CONFIG_HOME", ConfigHome.c_str(), 1);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    HadRuntimeDir = runtime != nullptr;
    if (runtime) SavedRuntimeDir = runtime;
    setenv("XDG_RUNTIME_DIR", RuntimeDir.c_str(), 1);
    SavedDataRoot = WEMSystem().DataRoot;
    WEMSystem().DataRoot = DataRoot;
    WEMSystem().SetGuiThread();
    WEMSystem().SetHost(&Host);
}

void TestEngine::TearDown()
{
    ClearEventQueues();
    if (App) App->Managers = nullptr;
    delete Managers;
    Managers = nullptr;
    delete App;
    App = nullptr;
}

TestEngine::~TestEngine()
{
    TearDown();
    WEMSystem().SetHost(nullptr);
    WEMSystem().DataRoot = SavedDataRoot;
    SetOrUnset("XDG_CONFIG_HOME", HadConfigHome, SavedConfigHome);
    SetOrUnset("XDG_RUNTIME_DIR", HadRuntimeDir, SavedRuntimeDir);
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
}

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

TestEngine::TestEngine(bool withRegistry)
{
    std::string pattern = platform::UserTempFolder() + "engine-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("TestEngine: no temporary folder");
    Root = pattern + "/";
    ConfigHome = Root + "config/";
    DataRoot = Root + "data/";
    std::filesystem::create_directories(ConfigHome);
    std::filesystem::create_directories(DataRoot + "Data");

    const char* config = std::getenv("XDG_CONFIG_HOME");
    HadConfigHome = config != nullptr;
    if (config) SavedConfigHome = config;
    setenv("XDG_CONFIG_HOME", ConfigHome.c_str(), 1);
    SavedDataRoot = WEMSystem().DataRoot;
    WEMSystem().DataRoot = DataRoot;
    WEMSystem().SetGuiThread();
    WEMSystem().SetHost(&Host);

    App = new KVX_Application("velvoraPrism");
    if (withRegistry) {
        Managers = new KVX_WorkerManager();
        App->Managers = Managers;
        Managers->InitializeAll();
    }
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
    if (HadConfigHome)
        setenv("XDG_CONFIG_HOME", SavedConfigHome.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
}

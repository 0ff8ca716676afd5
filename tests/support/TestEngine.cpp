/*
 * Sets up and takes down the surroundings an engine needs inside a test process.
 * PrepareEnvironment saves the process-wide values, makes a temporary folder tree and points the
 * environment variables and WEMSystem() at it; only then may the application and its managers be
 * built. The destructor goes the other way: engine first, then the saved values, then the folders.
 * As this state belongs to the process, two of these engines must not overlap unless their
 * lifetimes nest.
 */
#include "tests/support/TestEngine.h"

#include "brushes/KVX_BrushShapeManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/BlendTables.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/TWEMSystem.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// An unset variable and an empty one are different states, so the flag decides and the value is
// ignored when it is false.
void SetOrUnset(const char* name, bool had, const std::string& value)
{
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

} // namespace

bool WriteTestBrushShape(const std::string& dataRoot)
{
    const std::string path = dataRoot + KVX_BrushShapeManager::DefaultShapePath;
    // A failure here is not reported by itself; it shows when SaveImageFile cannot write.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    constexpr int Side = 16;
    std::vector<unsigned char> pixels(Side * Side * 4, 255);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            // Distance of the pixel's centre from the disc's centre, 1 at the rim. Pixel (7, 7)
            // gives 0.707 / 8 = 0.088 and grey 232; corner (0, 0) gives 1.33, which the clamp
            // below turns into 0.
            const float d = std::hypot(x + 0.5f - Side / 2.0f, y + 0.5f - Side / 2.0f) / (Side / 2.0f);
            const unsigned char grey = static_cast<unsigned char>(255.0f * std::max(0.0f, 1.0f - d));
            for (int c = 0; c < 3; ++c) pixels[(y * Side + x) * 4 + c] = grey;
        }
    return SaveImageFile(path, pixels.data(), Side, Side, true);
}

TestEngine::TestEngine(EnvironmentOnly)
{
    PrepareEnvironment();
}

TestEngine::TestEngine(bool withRegistry)
{
    PrepareEnvironment();
    // The engine's start builds these before anything draws.
    if (!Div255Table) BuildBlendTables();
    // These two are rebuilt for each engine, whereas the blend tables are kept once built.
    BuildFalloffTable();
    BuildGammaTable();
    App = new KVX_Application("velvoraPrism");
    if (withRegistry) {
        Managers = new KVX_WorkerManager();
        // Linked before InitializeAll, so the managers start with the application already pointing
        // at them.
        App->Managers = Managers;
        Managers->InitializeAll();
    }
}

void TestEngine::PrepareEnvironment()
{
    SavedBrushValues = {ToolBrushValues, GeometryBrushValues, DeformerBrushValues, PaintBrushValues,
                        WeightBlend,     ChiselPostSmooth,    DeformerSharedFlag};
    SavedNavShowOrigin = NavShowOrigin;
    std::string pattern = platform::UserTempFolder() + "engine-XXXXXX";
    // mkdtemp replaces the X's in place, so the string then holds the real folder name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("TestEngine: no temporary folder");
    Root = pattern + "/";
    ConfigHome = Root + "config/";
    DataRoot = Root + "data/";
    std::filesystem::create_directories(ConfigHome);
    RuntimeDir = Root + "run";
    std::filesystem::create_directories(DataRoot + "Data");
    if (!WriteTestBrushShape(DataRoot)) throw std::runtime_error("TestEngine: no default brush shape");
    std::filesystem::create_directories(RuntimeDir);
    std::filesystem::permissions(RuntimeDir, std::filesystem::perms::owner_all);

    // The value is copied before setenv, which may invalidate the pointer getenv returned.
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
    // TearDown may run twice, by the test and by the destructor: the pointers are nulled, and
    // deleting null does nothing.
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
    ToolBrushValues = SavedBrushValues.Tool;
    GeometryBrushValues = SavedBrushValues.Geometry;
    DeformerBrushValues = SavedBrushValues.Deformer;
    PaintBrushValues = SavedBrushValues.Paint;
    WeightBlend = SavedBrushValues.WeightBlend;
    ChiselPostSmooth = SavedBrushValues.ChiselPostSmooth;
    DeformerSharedFlag = SavedBrushValues.DeformerFlag;
    NavShowOrigin = SavedNavShowOrigin;
    // Host is a member, so it is detached here, while it still exists.
    WEMSystem().SetHost(nullptr);
    WEMSystem().DataRoot = SavedDataRoot;
    SetOrUnset("XDG_CONFIG_HOME", HadConfigHome, SavedConfigHome);
    SetOrUnset("XDG_RUNTIME_DIR", HadRuntimeDir, SavedRuntimeDir);
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(Root, ignored);
}

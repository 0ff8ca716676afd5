#pragma once
// A headless engine for tests: a private user folder and data root, a scripted host for
// the boxes, the application object and (optionally) the registry with its managers.
// Everything is torn down in reverse order, so leak checks see a clean end.
#include "tests/support/TWEMScriptedHost.h"
#include "tools/KVX_SharedBrushValues.h"
#include <string>

class KVX_Application;
class KVX_WorkerManager;

// Writes the default brush shape an installation holds (a small soft disc) under dataRoot,
// which ends in '/'; false when it cannot be written.
bool WriteTestBrushShape(const std::string& dataRoot);

class TestEngine {
public:
    // withRegistry: the 22 managers are created, linked and initialised as at the start.
    explicit TestEngine(bool withRegistry = true);
    // Only the private folders, the host and the GUI thread: for tests that start the
    // engine themselves.
    struct EnvironmentOnly {};
    explicit TestEngine(EnvironmentOnly);
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    // Deletes the registry and the application now (the destructor then only cleans up).
    void TearDown();

    TWEMScriptedHost Host;
    std::string Root;       // private folder of this engine, ends in '/'
    std::string ConfigHome; // the user configuration base (XDG_CONFIG_HOME)
    std::string RuntimeDir; // XDG_RUNTIME_DIR: instance locks stay private to this engine
    std::string DataRoot;   // WEMSystem().DataRoot during the test
    KVX_Application* App = nullptr;
    KVX_WorkerManager* Managers = nullptr;

private:
    void PrepareEnvironment();

    std::string SavedDataRoot;
    std::string SavedConfigHome;
    bool HadConfigHome = false;
    std::string SavedRuntimeDir;
    bool HadRuntimeDir = false;
    // The brush values are the process's, not the application's: a test that sets them
    // must not hand them on to the next test in the process.
    struct BrushFamilies {
        KVX_SharedBrushValues Tool, Geometry, Deformer, Paint;
        float WeightBlend = 0.0f, ChiselPostSmooth = 0.0f;
        unsigned char DeformerFlag = 0;
    } SavedBrushValues;
    bool SavedNavShowOrigin = false; // a setting of the view, kept by the process as well
};

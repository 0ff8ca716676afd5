#pragma once
// The one application object: everything the engine shares reaches it through
// GetApplication(): the engine GUI, the manager registry, the user's settings and folders,
// the options and colours of windows and tools, the painting scratch buffers, the save
// reminder's stopwatches and the brush image trees.
//
// Map of this file:
//   small operations           KVX_Application.cpp, with construction and destruction
//   settings and search paths  KVX_ApplicationSettings.cpp
//   brush image library        KVX_BrushImageLibrary.cpp
//   start, reset, idle, quit   KVX_ApplicationRun.cpp; the engine start in engine_gui/EngineStart.cpp
//   fixed view orientations    KVX_ApplicationViews.cpp
//   identity and links
//   display and tool state
//   tablet and input settings
//   folders and files
//   stopwatches
//   painting scratch
//   brush image trees
// Each group of operations is defined in the file named beside it.
#include "foundation/TWEMStopwatch.h"
#include "tgui/TGui.h"
#include <cstdint>
#include <memory>
#include <string>

class KVX_DepthBuffer;
class KVX_GL_Texture;
class KVX_Gui;
class KVX_SearchPaths;
class KVX_TopTreeGroup;
class KVX_WorkerManager;
class TWEMMaterial;
class TWEMPolyMesh;

// Per-user settings that are not the application's own but are kept in its settings file
// (and InterfaceBrightness, tgui/TGui.h).
// Viewport panels draw the origin marker while set; project key "NavShowOrigin".
extern bool NavShowOrigin;

class KVX_Application {
public:
    // Sets the process-wide pointer; a second application ends the program.
    explicit KVX_Application(const char* productName);
    // Writes the settings file once more; the registry and the GUI are not deleted here.
    ~KVX_Application();
    KVX_Application(const KVX_Application&) = delete;
    KVX_Application& operator=(const KVX_Application&) = delete;

    // ==== small operations ====
    void SetToolMode(int mode); // posts 7033 and 12016
    void SetProgressText(const char* text);
    void ResetProgressText();
    const char* GetProgressText() const { return ProgressText.c_str(); }
    KVX_Gui* GetGui() const { return Gui; }
    // format takes one "%s": "ON" or "OFF".
    void ShowOnOffMessage(bool on, const char* format);
    void WarnNoCurrentObject(bool openPanel);
    void WarnNoCurrentMorph(bool openPanel);
    void ResetMouseWheelOptions();
    // The painting scratch buffers and snapshots, and the meshes' affected lists.
    void FreeTemporaryPaintMemory();
    // The two background colours as bytes scaled by InterfaceBrightness.
    void GetBackgroundColorBytes(unsigned char colour1[3], unsigned char colour2[3]) const;

    // ==== settings and search paths ====
    void ReadSettings();
    void WriteSettings();
    // path in/out: a file name found in an imported file; true when it was resolved.
    bool FindFileInSearchPaths(std::string& path, bool askUser, bool* cancelled);
    std::string GetSettingsFilePath() const;

    // ==== brush image library ====
    // The "Images" tree from the data root's Images folder, after "___NoTexture" and
    // "___LoadTexture"; the "Shapes" tree from BrushShapes, after "___LoadTexture".
    void UpdateBrushImageLibrary();
    void UpdateBrushShapeLibrary();

    // ==== start, reset, idle, quit ====
    void InitialiseToolDefaults();
    void ResetScene();
    void RestoreSceneDefaults();
    void OnIdle();
    void IdleCleanup();
    // Asks, and on Yes ends the process; false when the user declines.
    bool RequestExit();

    // ==== fixed view orientations (GlobalOrientationMatrix x the preset) ====
    void GetFrontViewMatrix(float out[16]) const;
    void GetBackViewMatrix(float out[16]) const;
    void GetLeftViewMatrix(float out[16]) const;
    void GetRightViewMatrix(float out[16]) const;
    void GetTopViewMatrix(float out[16]) const;
    void GetBottomViewMatrix(float out[16]) const;

    // ==== identity and links ====
    // Constructed first and destroyed last: stands for "no material".
    std::unique_ptr<TWEMMaterial> EmptyMaterial;
    std::string ProductName;
    std::string UserFolder; // ends in '/', "" when it cannot be made
    KVX_Gui* Gui = nullptr;                 // not owned: lives to the process end
    KVX_WorkerManager* Managers = nullptr;  // not owned: lives to the process end

    // ==== display and tool state ====
    int ToolMode = 3; // 3 paint tools, 1 deformation tools, 2 set by a window command
    int SelectionMode = 0; // 0 vertex weights lead, 1 polygon values lead
    std::string ProgressText;
    float GlobalOrientationMatrix[16] = {};
    unsigned char BrushImageSymmetry = 1;
    unsigned char AutoCenter = 1;
    unsigned char SnapToClosestVertex = 0;
    unsigned char MouseWheelNavZoom = 0;
    unsigned char MouseWheelVaryStrength = 0;
    unsigned char MouseWheelVarySize = 0;
    unsigned char MouseWheelVaryDensity = 0;
    unsigned char MouseWheelVaryHardness = 0;
    float PrimaryColor[3] = {0.0f, 0.0f, 0.0f};
    float SecondaryColor[3] = {1.0f, 1.0f, 1.0f};
    // The viewport background colours; a scene reset and "revert" restore the defaults.
    static constexpr float DefaultBackgroundColor1[3] = {0.9f, 0.9f, 0.97f};
    static constexpr float DefaultBackgroundColor2[3] = {0.97f, 0.97f, 1.0f};
    float BackgroundColor1b[3] = {DefaultBackgroundColor1[0], DefaultBackgroundColor1[1], DefaultBackgroundColor1[2]};
    float BackgroundColor2b[3] = {DefaultBackgroundColor2[0], DefaultBackgroundColor2[1], DefaultBackgroundColor2[2]};
    // New display groups keep their colours away from these two.
    float AvoidColor1[3] = {1.0f, 1.0f, 0.0f};
    float AvoidColor2[3] = {1.0f, 0.0f, 0.0f};
    float LightLabelColor[3] = {0.8f, 0.8f, 0.8f};
    float DarkLabelColor[3] = {0.0f, 0.0f, 0.0f};
    // From the texture registry; null when the archive lacks them.
    KVX_GL_Texture* DisabledMapImage = nullptr;
    KVX_GL_Texture* NoMapAppliedImage = nullptr;
    KVX_GL_Texture* NoUVMapImage = nullptr;
    KVX_GL_Texture* LockImage = nullptr;
    std::unique_ptr<TWEMPolyMesh> EnvironmentMesh;
    unsigned char EngineReady = 0;
    int RepaintCount = 0;
    int ViewRepaintCount = 0;

    // ==== tablet and input settings ====
    unsigned char TabletPressureVariesStrength = 1;
    unsigned char TabletPressureVariesPseudoSize = 1;
    unsigned char TabletPressureVariesDensity = 0;
    unsigned char TabletPressureVariesHardness = 0;
    float TabletSensitivity = 0.5f;
    float MouseWheelSensitivity = 0.5f;
    float TabletCutoff = 0.01f;

    // ==== folders and files (folders end in '/') ====
    std::unique_ptr<KVX_SearchPaths> SearchPaths;
    std::unique_ptr<KVX_SearchPaths> SceneSearchPaths;
    std::string StartProjectPath;
    // Why the file named on the command line is not the start project, shown once the
    // window is up; "" when none was named or it was taken.
    std::string StartArgumentRefusal;
    std::string ImportPath;
    std::string ExportPath;
    std::string ImagesPath;
    std::string ProjectsPath;
    std::string AutoSaveFileName;
    uint32_t RunCount = 0;
    unsigned char Hints = 1;
    unsigned char LoadDefaultProject = 1;
    uint64_t UndoLimit = 1024; // megabytes

    // ==== stopwatches ====
    TWEMStopwatch Clock;
    TWEMStopwatch LastInputStopwatch;
    TWEMStopwatch SaveReminderStopwatch;
    TWEMStopwatch SinceSaveStopwatch;
    TWEMStopwatch CommandStopwatch;
    TWEMStopwatch SplashStopwatch; // runs while the splash window shows at start-up
    float SaveReminderInterval = 300.0f; // seconds; not above 1e-5: no reminder
    TWEMIntervalHistory IntervalHistory;

    // ==== painting scratch ====
    unsigned char* PaintSnapshotRGB = nullptr;   // MemAlloc, 3 bytes per pixel
    unsigned char* PaintSnapshotAlpha = nullptr; // MemAlloc, 1 byte per pixel
    int PaintSnapshotWidth = 0;                  // what the two buffers were made for
    int PaintSnapshotHeight = 0;
    // Whose pixels the snapshots hold: the image last copied in (id 0: none), its size
    // then, and whether its mask went into the alpha snapshot. Snapshots outlive their
    // stroke, so a reader checks that they are its image's.
    struct PaintSnapshotOrigin {
        uint32_t ImageID = 0;
        int32_t Width = 0;
        int32_t Height = 0;
        bool HasAlpha = false;
    } PaintSnapshotTaken;
    std::unique_ptr<KVX_DepthBuffer> PaintMaskBuffer;  // type 1
    std::unique_ptr<KVX_DepthBuffer> PaintDepthBuffer; // type 0

    // ==== brush image trees ====
    std::unique_ptr<KVX_TopTreeGroup> BrushImageTree; // "Images"
    std::unique_ptr<KVX_TopTreeGroup> BrushShapeTree; // "Shapes"
};

// The one application; null before the engine start and after the quit.
KVX_Application* GetApplication();
// Its registry; null while there is none.
KVX_WorkerManager* GetManagers();

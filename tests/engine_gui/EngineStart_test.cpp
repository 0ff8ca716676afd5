// Map of this file:
//   the whole start
//   screen check
//   second instance
//   the default brush shape
//   the start guard
//   quit
//   scene reset
//   modal-box hooks
//   background colours
//   internal errors
//   the engine GUI
#include "engine_gui/EngineStart.h"

#include "Renderer/Renderer4/KVX_BrushTileRasterizers.h"
#include "Renderer/Renderer4/KVX_RasterSetup.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "brushes/KVX_BrushTileManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "engine_gui/KVX_Gui.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_Manager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "platform/InstanceLock.h"
#include "tests/support/ScriptedWindowHost.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_SharedBrushValues.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Thrown in place of ending the process, so that a test can catch the quit and look at the exit
// code it carried.
struct TestQuit {
    int Code;
};

// Installed as both the quit function and the fatal-exit function. The throw unwinds out of
// StartEngine or RequestExit to the test's try block, so the statements after the quit call are
// skipped, as they would be in a real exit.
[[noreturn]] void ThrowQuit(int code)
{
    throw TestQuit{code};
}

// The event pump empties the queue during the start, so events that have already run can be seen
// afterwards only here, in the order they were posted. The list is process-wide; SetUp clears it.
std::vector<int32_t> g_posted;

// Just the id is kept. The event itself belongs to the queue and is gone once the pump has run it.
void RecordPosted(WEMEvent* event)
{
    g_posted.push_back(event->GetID());
}

// Pops until the queue gives a null pointer; each event is freed at the end of its loop pass. A
// test that wants several looks at the same events has to keep the returned list, because a second
// call finds the queue empty.
std::vector<int32_t> DrainQueue()
{
    std::vector<int32_t> ids;
    while (std::unique_ptr<WEMEvent> event = PopEvent())
        ids.push_back(event->GetID());
    return ids;
}

bool Contains(const std::vector<int32_t>& ids, int32_t id)
{
    for (int32_t each : ids)
        if (each == id) return true;
    return false;
}

// Gives the first index of the id, or -1 when it is absent. Callers check for 0 or more before
// comparing two positions, since -1 would pass as "earlier than everything".
int Position(const std::vector<int32_t>& ids, int32_t id)
{
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return static_cast<int>(i);
    return -1;
}

// The archive the start loads: one record "BrushTileTool.png" (name, 32-bit LE length, bytes).
void WriteGuiImageArchive(const std::string& dataRoot)
{
    // The PNG is a stepping stone: it is written, read back as raw bytes and deleted, so the image
    // ends up in the archive alone and a loader looking for the loose file would find nothing.
    const std::string png = dataRoot + "BrushTileTool.png";
    const unsigned char pixels[4 * 4 * 4] = {};
    ASSERT_TRUE(SaveImageFile(png, pixels, 4, 4, true));
    std::ifstream in(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(png.c_str());

    std::ofstream out(dataRoot + "Data/Graphics.dat", std::ios::binary);
    // The name field has a fixed width of 256 bytes. Initialising the array from the literal fills
    // the rest with zeros, and sizeof writes the padding along with the name.
    char name[256] = "BrushTileTool.png";
    out.write(name, sizeof(name));
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // Shifting out the bytes keeps the order little-endian whatever the host's is. A length of 300
    // (0x012C), for example, is written as 2C 01 00 00.
    const char length[4] = {static_cast<char>(size & 0xff), static_cast<char>((size >> 8) & 0xff),
                            static_cast<char>((size >> 16) & 0xff), static_cast<char>((size >> 24) & 0xff)};
    out.write(length, 4);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A descriptor has no path to compare, so the device numbers are compared instead. A closed
// descriptor makes fstat fail and gives false.
bool IsNullDevice(int fd)
{
    // The word struct is needed here, because stat also names the function called below.
    struct stat target {};
    struct stat null {};
    return fstat(fd, &target) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(target.st_mode) &&
           target.st_rdev == null.st_rdev;
}

// Tries to take the same name that makes StartEngine refuse when another holder has it. The probe
// is a local object, so it exists just for the length of this call.
bool InstanceNameIsFree()
{
    platform::NamedInstanceLock probe;
    return probe.Acquire("velvoraPrism_RUNNING");
}

const char* Text(int id)
{
    return WEMLanguage().GetText(id);
}

using ColourBytes = std::array<unsigned char, 3>;

// Index 0 is the first colour and index 1 the second. Packing both in one array lets a single
// EXPECT_EQ compare all six bytes.
std::array<ColourBytes, 2> BackgroundBytes()
{
    std::array<ColourBytes, 2> bytes{};
    GetBackgroundColorBytes(bytes[0].data(), bytes[1].data());
    return bytes;
}

// The scene's colours, (0.9, 0.9, 0.97) and (0.97, 0.97, 1), at full brightness: x 255 x 0.9.
// Without the engine the checkerboards take these.
const std::array<ColourBytes, 2> SceneDefaultBytes = {ColourBytes{206, 206, 222}, ColourBytes{222, 222, 229}};

// An application made after the engine's end does not reach the checkerboards.
void ExpectNoApplicationColours()
{
    auto later = std::make_unique<KVX_Application>("velvoraPrism");
    // Green of the first colour would turn from 206 to 0 if the new application's colours were
    // read, so the comparison below tells the two sources apart.
    later->BackgroundColor1b[1] = 0.0f;
    EXPECT_EQ(BackgroundBytes(), SceneDefaultBytes);
}

// Expects three bytes per texel and does not check the range of x and y. The offset is (y x width
// + x) x 3, so (4, 0) starts at byte 12; the size_t casts keep the product out of 32-bit
// arithmetic.
ColourBytes RGBTexel(TWEMImageMap& image, int32_t x, int32_t y)
{
    const unsigned char* p = image.GetPixels() + (size_t(y) * size_t(image.GetWidth()) + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
}

// A headless process for the engine start: private folders, scripted boxes, a screen of
// 1920 x 1080, quits that throw. Standard error is restored after each test, since the
// start points it at the null device.
class EngineStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copy has to be taken before a start replaces descriptor 2; afterwards the original
        // target could not be reached any more.
        SavedStderr = dup(STDERR_FILENO);
        WEMSystem().SetQuitFunction(ThrowQuit);
        SetFatalExitFunction(ThrowQuit);
        // The argument list holds the program name first, so one entry means that no project file
        // was named.
        WEMSystem().Arguments = {"velvoraPrism"};
        WEMSystem().ArgumentCount = 1;
        // The archive has to lie in the data folder before a test calls StartEngine, which loads
        // it.
        WriteGuiImageArchive(Env.DataRoot);
        g_posted.clear();
    }

    // Runs after each test, also when an ASSERT ended it early or when no engine was ever made.
    // The event hook goes first so that the shutdown's events are not recorded, and the throwing
    // quits stay in place until the shutdown is over.
    void TearDown() override
    {
        SetEventPostHook(nullptr);
        ShutdownEngineForTests();
        WEMSystem().SetQuitFunction(nullptr);
        SetFatalExitFunction(nullptr);
        WEMSystem().FreeArguments();
        // A failed dup leaves -1 and nothing to restore. Otherwise dup2 puts the old target back
        // on descriptor 2, and closing the copy keeps descriptors from piling up from test to
        // test.
        if (SavedStderr >= 0) {
            dup2(SavedStderr, STDERR_FILENO);
            close(SavedStderr);
        }
    }

    // Returns a copy, so a list under examination does not change when the log is cleared or
    // another box opens.
    std::vector<TWEMBoxRequest> Boxes() const { return Env.Host.GetLog().Boxes; }

    // Members are built in this order and destroyed in reverse, so the folders and the box host
    // exist before the window host and outlast it.
    TestEngine Env{TestEngine::EnvironmentOnly{}};
    ScriptedWindowHost Window{1920, 1080};
    int SavedStderr = -1;
};

// ==== the whole start ====

TEST_F(EngineStartTest, StartBuildsTheEngineInOrderAndRunsTheStartupEvent)
{
    // None of the defaults checked below is 0.5, so each of those values can pass only if the
    // start has written it.
    GeometryBrushValues = {0.5f, 0.5f, 0.5f, 0.5f};
    PaintBrushValues = {0.5f, 0.5f, 0.5f, 0.5f};
    // The hook has to be in place before the start, because the events of interest are posted and
    // consumed inside StartEngine.
    SetEventPostHook(RecordPosted);

    ASSERT_TRUE(StartEngine("velvoraPrism"));

    KVX_Application* app = GetApplication();
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->Managers, nullptr);
    std::vector<KVX_Manager*> managers;
    app->Managers->GetManagers(managers);
    EXPECT_EQ(managers.size(), 22u);
    ASSERT_NE(app->GetGui(), nullptr);

    // The window: 80 % of the screen, centred.
    EXPECT_EQ(Window.WindowWidth, 1536);
    EXPECT_EQ(Window.WindowHeight, 864);
    // Half of what is left over on each axis: (1920 - 1536) / 2 = 192 and (1080 - 864) / 2 = 108.
    EXPECT_EQ(Window.WindowX, 192);
    EXPECT_EQ(Window.WindowY, 108);
    EXPECT_EQ(Window.WindowTitle, "velvoraPrism");
    // The viewport drawing is prepared; no context yet, so its hints wait for the first frame.
    EXPECT_TRUE(app->Managers->ViewportManager->AreGLHintsPending());

    // Tool defaults, then the scene reset, then the start-up event, which the pump has run.
    EXPECT_EQ(app->ToolMode, 3);
    EXPECT_FLOAT_EQ(GeometryBrushValues.Size, 0.1f);
    EXPECT_FLOAT_EQ(GeometryBrushValues.AuxValue, 1.0f);
    EXPECT_FLOAT_EQ(GeometryBrushValues.Strength, 1.0f);
    EXPECT_FLOAT_EQ(GeometryBrushValues.Hardness, 0.1f);
    EXPECT_FLOAT_EQ(PaintBrushValues.Size, 0.1f);
    EXPECT_FLOAT_EQ(PaintBrushValues.Hardness, 0.0f);
    const int toolMode = Position(g_posted, 7033);
    const int startup = Position(g_posted, 1011);
    // Both ids must have been found before their order means anything; a missing one would be -1
    // and could satisfy the comparison.
    ASSERT_GE(toolMode, 0);
    ASSERT_GE(startup, 0);
    EXPECT_LT(toolMode, startup);
    EXPECT_GE(std::count(g_posted.begin(), g_posted.end(), 12016), 2); // tool mode and reset
    // The hook saw 1011 being posted and the queue no longer holds it, so the pump has taken it
    // out before StartEngine returned.
    EXPECT_FALSE(Contains(DrainQueue(), 1011));

    // Host callbacks, hooks and the process-wide guards.
    EXPECT_EQ(Window.Callbacks.Idle, &EngineIdleCB);
    // A lower bound, since the start may ask for more than one redraw without breaking anything.
    EXPECT_GE(Window.RedrawRequests, 1);
    EXPECT_EQ(WEMSystem().BeforeDialogHook, &OnBeforeModalBox);
    EXPECT_EQ(WEMSystem().AfterDialogHook, &OnAfterModalBox);
    EXPECT_FALSE(InstanceNameIsFree());
    EXPECT_EQ(app->StartProjectPath, Env.DataRoot + "Data/Default.velvoraPrism");

    // Standard error stays open on the null device, so a new file never becomes descriptor 2.
    EXPECT_TRUE(IsNullDevice(STDERR_FILENO));
    // open hands out the lowest free descriptor. Had the start merely closed descriptor 2, this
    // file would receive it and everything written to standard error would land inside the file.
    const int fd = open((Env.Root + "after-start").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_NE(fd, STDERR_FILENO);
    close(fd);
}

// The file named first is resolved against the folder the program started in; one that is
// missing or no file is refused with a text naming it, shown once the window is up.
TEST_F(EngineStartTest, FirstArgumentNamingAnExistingFileBecomesTheStartProject)
{
    const std::string existing = Env.Root + "Scene.velvoraPrism";
    std::ofstream(existing) << "x";
    // A folder with the project extension passes a check for existence but is not a regular file,
    // which separates the two refusal texts.
    std::filesystem::create_directories(Env.Root + "AFolder.velvoraPrism");
    const std::string fallback = Env.DataRoot + "Data/Default.velvoraPrism";
    // The working directory belongs to the whole process, so it is remembered here and put back
    // after the last case.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(Env.Root);
    // Expected paths are compared as exact strings. The test makes no "sub" folder, so
    // "./sub/../Scene.velvoraPrism" has to be reduced by its text to the plain path. A refused
    // name falls back to the default project, and a further argument after the first file has no
    // effect.
    const struct {
        std::vector<std::string> Arguments;
        std::string Expected;
        std::string Refusal; // "" for none
    } cases[] = {
        {{"velvoraPrism"}, fallback, ""},
        {{"velvoraPrism", existing}, existing, ""},
        {{"velvoraPrism", "Scene.velvoraPrism"}, existing, ""},
        {{"velvoraPrism", "./sub/../Scene.velvoraPrism"}, existing, ""},
        {{"velvoraPrism", existing + ".missing"}, fallback, existing + ".missing named at the start does not exist"},
        {{"velvoraPrism", "Gone.velvoraPrism"},
         fallback,
         Env.Root + "Gone.velvoraPrism named at the start does not exist"},
        {{"velvoraPrism", "AFolder.velvoraPrism"},
         fallback,
         "AFolder.velvoraPrism named at the start is not a file that"},
        {{"velvoraPrism", existing, "second"}, existing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.back());
        WEMSystem().Arguments = c.Arguments;
        // The count is a field of its own and has to be set along with the list.
        WEMSystem().ArgumentCount = static_cast<int32_t>(c.Arguments.size());
        ASSERT_TRUE(StartEngine("velvoraPrism"));
        EXPECT_EQ(GetApplication()->StartProjectPath, c.Expected) << c.Arguments.size() << " arguments";
        const std::string refusal = GetApplication()->StartArgumentRefusal;
        // Searching for an empty string succeeds in any text, so the cases without a refusal need
        // an exact comparison. The others look for a part, because the full text goes on after it.
        if (c.Refusal.empty()) EXPECT_EQ(refusal, "");
        else EXPECT_NE(refusal.find(c.Refusal), std::string::npos) << refusal;
        // Each case needs a start of its own, so the engine is taken down before the next set of
        // arguments.
        ShutdownEngineForTests();
    }
    std::filesystem::current_path(before);
}

// ==== screen check ====

TEST_F(EngineStartTest, ScreenCheckSizesTheEngineWindow)
{
    // Each side is 80 % rounded down, and the height is capped at the width: 1024 x 1280 gives
    // 819.2, so 819, while 80 % of 1280 would be 1024 and is cut to 819. The INT_MAX row gives
    // 1717986917.6 and fails if the product is formed in int. 799 and 599 each miss the limit by
    // one.
    const struct {
        int Width, Height;
        bool Passes;
        int WindowWidth, WindowHeight;
    } cases[] = {
        {800, 600, true, 640, 480},   {1920, 1080, true, 1536, 864}, {1024, 1280, true, 819, 819},
        {INT_MAX, INT_MAX, true, 1717986917, 1717986917},
        {799, 600, false, 0, 0},      {800, 599, false, 0, 0},       {0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        Window.ScreenWidth = c.Width;
        Window.ScreenHeight = c.Height;
        // Overwrites the result of the row before, so a check that passes without setting the size
        // cannot be hidden by old numbers.
        EngineWindowWidth = EngineWindowHeight = -1;
        Env.Host.ClearLog();
        EXPECT_EQ(CheckScreenSize(), c.Passes) << c.Width << "x" << c.Height;
        const std::vector<TWEMBoxRequest> boxes = Boxes();
        if (c.Passes) {
            EXPECT_EQ(EngineWindowWidth, c.WindowWidth) << c.Width << "x" << c.Height;
            EXPECT_EQ(EngineWindowHeight, c.WindowHeight) << c.Width << "x" << c.Height;
            EXPECT_TRUE(boxes.empty());
        } else {
            // Exactly one box per failing row; the log was cleared at the top of the loop, so
            // earlier rows do not count.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Caption, "Error...");
            EXPECT_EQ(boxes[0].Text,
                      "The screen resolution must be at least 800x600 for this application to run properly.");
        }
    }
}

TEST_F(EngineStartTest, TooSmallScreenStopsTheStartBeforeAnythingIsMade)
{
    // The width alone would pass; the height is one pixel short. One bad side is enough to stop
    // the start.
    Window.ScreenWidth = 1024;
    Window.ScreenHeight = 599;

    EXPECT_FALSE(StartEngine("velvoraPrism"));

    // From here on, each thing a successful start leaves behind is looked for and must be absent:
    // the application, the callbacks, the dialog hooks, the instance name and the texture
    // registry.
    EXPECT_EQ(GetApplication(), nullptr);
    EXPECT_EQ(Window.Callbacks.Idle, nullptr);
    EXPECT_EQ(WEMSystem().BeforeDialogHook, nullptr);
    EXPECT_EQ(WEMSystem().AfterDialogHook, nullptr);
    EXPECT_TRUE(InstanceNameIsFree());
    // No texture registry: a texture added now is dropped.
    AddTexture("Probe", static_cast<unsigned char*>(MemAlloc(4)), 1, 1, true);
    EXPECT_EQ(FindTexture("Probe"), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].Caption, "Error...");
}

// ==== second instance ====

TEST_F(EngineStartTest, HeldInstanceLockRefusesTheStartBeforeTheApplicationExists)
{
    // Stands in for the other process and keeps the name until the test ends. The test relies on
    // the lock also refusing a second holder within one process.
    platform::NamedInstanceLock otherInstance;
    ASSERT_TRUE(otherInstance.Acquire("velvoraPrism_RUNNING"));

    try {
        StartEngine("velvoraPrism");
        // Reached only if StartEngine returns. A refused second instance has to leave through the
        // quit function, unlike a screen that is too small, where StartEngine returns false.
        FAIL() << "the start went on";
    } catch (const TestQuit& quit) {
        // Finding another instance running is not treated as a failure, hence exit code 0.
        EXPECT_EQ(quit.Code, 0);
    }
    EXPECT_EQ(GetApplication(), nullptr);
    const std::vector<TWEMBoxRequest> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Error...");
    EXPECT_EQ(boxes[0].Text, "An instance of velvoraPrism is already running.");
}

// ==== the default brush shape ====

TEST_F(EngineStartTest, AMissingDefaultBrushShapeEndsTheStartAsAFailure)
{
    // Static so that the lambda below can reach it without a capture. It then outlives the test
    // body, so it is cleared for a repeated run in the same process.
    static std::vector<int> codes;
    codes.clear();
    WEMSystem().SetQuitFunction([](int code) {
        // The code is stored before the throw, because the start guard can catch this exception
        // and quit again with a code of its own. The list keeps both, where the catch block would
        // see just the last one.
        codes.push_back(code);
        throw TestQuit{code};
    });
    std::remove((Env.DataRoot + "BrushShapes/01-Simple/Simple-0001.png").c_str());
    try {
        StartEngine("velvoraPrism");
        FAIL() << "the start went on";
    } catch (const TestQuit&) {
    }
    // The first end is the shape's; what follows is the start guard's.
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], 1);
    const std::vector<TWEMBoxRequest> boxes = Boxes();
    // The box is searched for and not taken by index, since the guard may add a box of its own to
    // the log.
    const auto missing = std::find_if(boxes.begin(), boxes.end(), [](const TWEMBoxRequest& box) {
        return box.Caption == "Error..." && box.Text.find("BrushShapes/01-Simple/Simple-0001.png cannot be found") !=
                                                 std::string::npos;
    });
    EXPECT_NE(missing, boxes.end());
}

// ==== the start guard ====

TEST_F(EngineStartTest, ExceptionDuringTheEngineStartShowsOneBoxAndExitsWithMinusOne)
{
    // One case for each way the guard can build its text: from the message of a standard
    // exception, from a fixed text for failed allocation, and from a fixed text for a thrown value
    // that is no exception class.
    const struct {
        std::function<void()> Throw;
        std::string Text;
    } cases[] = {
        {[] { throw std::runtime_error("no window"); }, "no window main()"},
        {[] { throw std::bad_alloc(); }, "Bad memory allocation main()"},
        {[] { throw 7; }, "Unknown exception, probably and access violation main()"},
    };
    for (const auto& c : cases) {
        Env.Host.ClearLog();
        // The window host calls this while the window is being placed, which puts the throw in the
        // middle of StartEngine with part of the engine already made.
        Window.OnPlaceWindow = c.Throw;
        try {
            StartEngine("velvoraPrism");
            FAIL() << "the start went on after " << c.Text;
        } catch (const TestQuit& quit) {
            EXPECT_EQ(quit.Code, -1) << c.Text;
        }
        // Guard boxes are recognised by "main()" in their text and the rest of the log is skipped,
        // so a box from another part of the start does not disturb the count.
        int guardBoxes = 0;
        for (const TWEMBoxRequest& box : Boxes()) {
            if (box.Text.find("main()") == std::string::npos) continue;
            ++guardBoxes;
            EXPECT_EQ(box.Caption, "Message...");
            EXPECT_EQ(box.Text, c.Text);
        }
        EXPECT_EQ(guardBoxes, 1) << c.Text;
        // A broken-off start may leave parts of the engine standing; they have to go before the
        // next case starts again.
        ShutdownEngineForTests();
    }
}

// ==== quit ====

TEST_F(EngineStartTest, DeclinedQuitChangesNothing)
{
    ASSERT_TRUE(StartEngine("velvoraPrism"));
    KVX_Application* app = GetApplication();
    // A marker event. It must still be in the queue after a declined quit; the accepted quit
    // further down has to discard it.
    PostEventID(4242);
    Env.Host.ClearLog();
    // The box is answered from this queue during the call, so the answer has to be waiting before
    // RequestExit runs.
    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::No);

    EXPECT_FALSE(app->RequestExit());

    EXPECT_EQ(GetApplication(), app);
    EXPECT_EQ(Window.Callbacks.Idle, &EngineIdleCB);
    EXPECT_TRUE(Contains(DrainQueue(), 4242));
    const std::vector<TWEMBoxRequest> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Confirm...");
    EXPECT_EQ(boxes[0].Buttons, TWEMBoxButtons::YesNo);
    EXPECT_EQ(boxes[0].DefaultButton, TWEMBoxAnswer::No);
    // The wording is taken from the language table and not spelled out, so the check holds for
    // whichever language is loaded.
    EXPECT_EQ(boxes[0].Text, Text(186));
}

// Counts the completed writes of one file in a folder (written in place or renamed over).
class FileWriteCounter {
public:
    // The folder is watched and not the file, because a file renamed over the old one is a new
    // inode and a watch on the old one would miss it. The name must come without its folder, as
    // inotify reports it that way.
    FileWriteCounter(const std::string& folder, std::string name) : Name(std::move(name))
    {
        // Non-blocking, so that read in Count fails at once when no events are left and does not
        // wait for another write.
        Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (Fd >= 0) inotify_add_watch(Fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FileWriteCounter()
    {
        if (Fd >= 0) close(Fd);
    }
    // Takes in the events that have arrived since the last call and returns the running total, so
    // it can be called repeatedly. Without a valid descriptor read fails and the total stays 0.
    int Count()
    {
        // The bytes are read through an inotify_event pointer below, so the buffer needs that
        // type's alignment.
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = read(Fd, buffer, sizeof(buffer))) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // A length of 0 means the event concerns the folder itself and carries no name.
                // Names are padded with zeros, and the comparison stops at the first of them.
                if (event->len > 0 && Name == event->name) ++Writes;
                // Records vary in size: the fixed head is followed by len bytes of padded name.
                // With a head of 16 bytes and a padded name of 16, the next record begins 32 bytes
                // further on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return Writes;
    }

private:
    std::string Name;
    int Fd = -1;
    int Writes = 0;
};

TEST_F(EngineStartTest, AcceptedQuitWritesTheSettingsTwiceAndEndsWithZero)
{
    ASSERT_TRUE(StartEngine("velvoraPrism"));
    KVX_Application* app = GetApplication();
    // Path and folder are copied while the application lives, because the quit destroys it before
    // the writes are counted.
    const std::string settings = app->GetSettingsFilePath();
    const std::string folder = app->UserFolder;
    PostEventID(4242);
    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    // Created after the start, so settings written during the start do not count. Cutting off the
    // folder's length leaves the bare file name, which requires the settings path to begin with
    // UserFolder, separator included.
    FileWriteCounter writes(folder, settings.substr(folder.size()));

    try {
        app->RequestExit();
        FAIL() << "the quit returned";
    } catch (const TestQuit& quit) {
        EXPECT_EQ(quit.Code, 0);
    }

    EXPECT_EQ(GetApplication(), nullptr);
    // The marker event 4242 was thrown away with the rest, in contrast to the declined quit.
    EXPECT_TRUE(DrainQueue().empty());
    // No texture registry any more.
    AddTexture("Probe", static_cast<unsigned char*>(MemAlloc(4)), 1, 1, true);
    EXPECT_EQ(FindTexture("Probe"), nullptr);
    EXPECT_EQ(writes.Count(), 2);
    ExpectNoApplicationColours();
}

// ==== scene reset ====

class CountingRegistry : public KVX_WorkerManager {
public:
    // Counts the call and then runs the real reset, so the managers still return to their defaults
    // and the other checks stay meaningful.
    void ResetAllToDefaults() override
    {
        ++Resets;
        KVX_WorkerManager::ResetAllToDefaults();
    }
    int Resets = 0;
};

// The time that FakeClock reports. A test moves it by hand, so waiting times are exact and cost
// nothing.
double g_clockNow = 0.0;

double FakeClock()
{
    return g_clockNow;
}

TEST(EngineSceneTest, ResetOfAnEmptySceneStillPostsTheRefreshAndResetsTheManagers)
{
    TestEngine engine(false);
    CountingRegistry registry;
    // The registry replaces the managers of this bare engine and has to be connected before
    // InitializeAll and the scene reset are used.
    engine.App->Managers = &registry;
    registry.InitializeAll();
    SetTimeSource(FakeClock);
    g_clockNow = 100.0;
    engine.App->SceneSearchPaths->Add(engine.Root, false);
    KVX_TopTreeGroup* presets = registry.PresetManager->GetToolPresetTree();
    presets->AddChild(new KVX_TreeGroup());
    // This and the following settings are moved away from the values the reset has to produce; a
    // reset that skipped one of them would show in the first pass.
    engine.App->BrushImageSymmetry = 0;
    engine.App->SnapToClosestVertex = 1;
    engine.App->BackgroundColor1b[0] = 0.0f;
    NavShowOrigin = true;
    registry.ObjectManager->GetObjectTree()->AddMember(new KVX_Thingy());
    registry.MorphManager->GetMorphTree()->AddChild(new KVX_TreeGroup());
    KVX_Viewport* viewport1 = registry.ViewportManager->GetViewport(1);
    viewport1->DisplayMode = 1;
    viewport1->SetMaterialChannelName("Bump");
    registry.MapManager->CreateMap();
    registry.LayerManager->GetDisplayGroup(0)->SetName("Renamed");
    // One node in each list, so that both undo and redo are possible before the reset and a list
    // left alone would be noticed.
    registry.UndoManager->UndoList = new KVX_Undo_Node();
    registry.UndoManager->RedoList = new KVX_Undo_Node();
    registry.StateVariableManager->SetAngleFade(true);
    registry.StateVariableManager->SetFadeFalloff(0.3f);
    registry.StateVariableManager->SetFadeCutoff(0.5f);

    // The second pass resets a scene that is empty, with viewport 0 filling the area.
    for (int pass = 0; pass < 2; ++pass) {
        // The clock stands at 110 in the first pass and 120 in the second, so the stopwatch checks
        // fail if a reset does not restart them.
        g_clockNow += 10.0;
        registry.ViewportManager->GetViewport(0)->Maximized = static_cast<unsigned char>(pass);
        engine.App->ResetScene();
        const std::vector<int32_t> posted = DrainQueue();
        EXPECT_TRUE(Contains(posted, 12016)) << "pass " << pass;
        // 7036 is expected in the first pass only. The second pass differs in two ways, an already
        // empty scene and viewport 0 marked as maximised, while 12016 is posted in both.
        EXPECT_EQ(Contains(posted, 7036), pass == 0) << "pass " << pass;
        EXPECT_EQ(registry.ObjectManager->GetObjectCount(), 0u);
        EXPECT_TRUE(registry.MapManager->GetMaps().empty());
        EXPECT_STREQ(registry.LayerManager->GetDisplayGroup(0)->GetName(), "All Polygons");
        EXPECT_EQ(registry.MorphManager->GetMorphTree()->GetFirstChildGroup(), nullptr);
        for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
            EXPECT_EQ(registry.ViewportManager->GetViewport(i)->DisplayMode, 3) << "viewport " << i;
            EXPECT_EQ(registry.ViewportManager->GetViewport(i)->MaterialChannelName, "Color") << "viewport " << i;
        }
        // One reset of the managers per scene reset, no more: 1 after the first pass and 2 after
        // the second.
        EXPECT_EQ(registry.Resets, pass + 1);
        EXPECT_EQ(engine.App->SceneSearchPaths->Count(), 0u);
        EXPECT_EQ(presets->GetFirstChildGroup(), nullptr);
        EXPECT_EQ(engine.App->SaveReminderStopwatch.StartTime, g_clockNow);
        EXPECT_EQ(engine.App->SinceSaveStopwatch.StartTime, g_clockNow);
        EXPECT_EQ(engine.App->BrushImageSymmetry, 1);
        EXPECT_EQ(engine.App->AutoCenter, 1);
        EXPECT_EQ(engine.App->SnapToClosestVertex, 0);
        EXPECT_FLOAT_EQ(engine.App->BackgroundColor1b[0], 0.9f);
        EXPECT_FLOAT_EQ(engine.App->BackgroundColor2b[2], 1.0f);
        EXPECT_FALSE(NavShowOrigin);
        EXPECT_FALSE(registry.UndoManager->CanUndo());
        EXPECT_FALSE(registry.UndoManager->CanRedo());
        EXPECT_FALSE(AngleFade.load());
        EXPECT_FLOAT_EQ(FadeFalloff.load(), 0.8f);
        EXPECT_FLOAT_EQ(FadeCutoff.load(), 0.05f);
    }
    // The time source is shared by the whole process, so the fake one is removed before other
    // tests run.
    SetTimeSource(nullptr);
    // The registry is a local declared after the engine and is destroyed first. Clearing the
    // pointer keeps the application from holding a dead object while the engine is taken down.
    engine.App->Managers = nullptr;
}

// ==== modal-box hooks ====

int g_idleCalls = 0;

// Its address is what matters: it lets the test recognise that the very callback taken away is the
// one put back.
void CountingIdle()
{
    ++g_idleCalls;
}

TEST_F(EngineStartTest, BoxesTakeTheIdleCallbackAwayUntilTheLastOneCloses)
{
    // No engine is started in this test, so the two hooks that StartEngine would install are set
    // by hand.
    WEMSystem().BeforeDialogHook = OnBeforeModalBox;
    WEMSystem().AfterDialogHook = OnAfterModalBox;
    SetIdleCB(CountingIdle);
    std::vector<KVX_IdleFn> seenInside;
    int depth = 0;
    Env.Host.OnBox = [&](const TWEMBoxRequest&) {
        seenInside.push_back(GetIdleCB());
        // The depth is raised before the inner box opens, because that box runs this same lambda;
        // otherwise boxes would open without end. The entries come in the order outer, inner,
        // inner, outer, and the fourth shows that closing the inner box did not bring the callback
        // back early.
        if (depth++ == 0) WEMSystem().ShowMessage("inner"); // a box opened from inside a box
        seenInside.push_back(GetIdleCB());
    };

    WEMSystem().ShowMessage("outer");

    ASSERT_EQ(seenInside.size(), 4u);
    for (KVX_IdleFn inside : seenInside)
        EXPECT_EQ(inside, nullptr);
    EXPECT_EQ(GetIdleCB(), &CountingIdle);
    // Each of the two boxes asks for the arrow cursor, but the redraw comes once, when the
    // outermost box closes.
    EXPECT_EQ(Window.ArrowCursorRequests, 2);
    EXPECT_EQ(Window.RedrawRequests, 1);

    // Without an idle callback there is nothing to put back and nothing to redraw; a stray
    // after-hook changes nothing.
    SetIdleCB(nullptr);
    // The lambda refers to locals of this test and is no longer wanted for the box below.
    Env.Host.OnBox = nullptr;
    WEMSystem().ShowMessage("no idle");
    OnAfterModalBox();
    EXPECT_EQ(GetIdleCB(), nullptr);
    EXPECT_EQ(Window.RedrawRequests, 1);
}

// ==== background colours ====

TEST_F(EngineStartTest, CheckerboardsFollowTheUsersBackgroundColoursAndBrightnessUntilTheQuit)
{
    // The brightness is a global that outlives the engine, so it is saved here and put back at the
    // end.
    const float savedBrightness = InterfaceBrightness;
    InterfaceBrightness = 1.0f;
    ASSERT_TRUE(StartEngine("velvoraPrism"));

    // A map whose only layer leaves two texels uncovered: (0, 0) lies on a square of the
    // second colour, (4, 0) on one of the first.
    KVX_MapManager& maps = *GetManagers()->MapManager;
    constexpr int32_t W = 16, H = 8;
    TWEMMaterialMapSource* map = maps.AddMap(std::make_unique<TWEMMaterialMapSource>());
    map->SetRGBPixels(W, H, std::vector<unsigned char>(size_t(W) * H * 3, 90).data());
    KVX_LayerDefinition* layer = maps.GetLayerStack()->CreateLayer();
    maps.RefreshCurrentMapLayers();
    TWEMMaterialMapSource* image = map->GetLayerImage(layer, true);
    ASSERT_NE(image, nullptr);
    // The mask covers everything except two texels. Its index is y x 16 + x, so 0 is (0, 0) and 4
    // is (4, 0); a value of 0 there lets the checkerboard show through.
    image->GetMask().Fill(255);
    image->GetMask().GetPixels()[0] = 0;
    image->GetMask().GetPixels()[4] = 0;
    // Composites afresh on each call, so a colour change since the last one is seen. The result
    // lists the first colour, then the second, matching the order of BackgroundBytes.
    auto holes = [&] {
        map->CompositeLayers(false);
        return std::array<ColourBytes, 2>{RGBTexel(*map, 4, 0), RGBTexel(*map, 0, 0)};
    };

    EXPECT_EQ(BackgroundBytes(), SceneDefaultBytes);
    EXPECT_EQ(holes(), SceneDefaultBytes);

    // The user dims the interface and picks pure red as the first colour: x 255 x 0.675.
    InterfaceBrightness = 0.0f;
    // Answers the colour dialog that ChangeBackgroundColor1 opens on the next line.
    Env.Host.QueueColourAnswer({255, 0, 0});
    GetManagers()->ViewportManager->ChangeBackgroundColor1();
    // The second colour was not picked but is dimmed too: 255 x 0.675 = 172.1, so 172, and 0.97 of
    // that is 166.96, cut to 166.
    const std::array<ColourBytes, 2> picked = {ColourBytes{172, 0, 0}, ColourBytes{166, 166, 172}};
    EXPECT_EQ(BackgroundBytes(), picked);
    EXPECT_EQ(holes(), picked);

    // The shutdown has to come before the next check, which expects the checkerboards to have let
    // go of the application's colours.
    ShutdownEngineForTests();
    ExpectNoApplicationColours();
    InterfaceBrightness = savedBrightness;
}

// The tile preview of the started engine is the current viewport's render, not the
// texture-sized checker that stands in while no renderer is installed.
TEST_F(EngineStartTest, TheStartInstallsTheRendererOfTheTilePreview)
{
    ASSERT_TRUE(StartEngine("velvoraPrism"));
    KVX_BrushTileManager& tiles = *GetManagers()->BrushTileManager;
    // The viewport's 64 x 48 differs from the 8 x 8 texture on purpose: the size of the preview
    // alone then tells which of the two made it.
    GetManagers()->ViewportManager->GetCurrentViewport()->SetViewportRect(0, 0, 64, 48);
    const std::vector<unsigned char> texture(8 * 8 * 4, 200);
    ASSERT_TRUE(tiles.SetBrushTexture(texture.data(), 8, 8, 4, nullptr));
    TWEMImageMap* preview = tiles.GetTilePreviewImage();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetWidth(), 64);
    EXPECT_EQ(preview->GetHeight(), 48);
    EXPECT_EQ(tiles.TilePrepared, 1);
    ShutdownEngineForTests();
}

TEST_F(EngineStartTest, BrushTileOverTheBackgroundShowsTheUsersColoursAndBrightness)
{
    const float savedBrightness = InterfaceBrightness;
    InterfaceBrightness = 0.0f;
    ASSERT_TRUE(StartEngine("velvoraPrism"));
    Env.Host.QueueColourAnswer({255, 0, 0});
    GetManagers()->ViewportManager->ChangeBackgroundColor1();

    // A tile whose grey twin is 0 over an 8 x 8 picture, one tile texel per pixel: every
    // pixel shows the background square under it, 4 x 4 texels each.
    constexpr int32_t N = 8;
    const std::vector<uint8_t> tile(4 * 4 * 3, 99), grey(4 * 4, 0);
    std::vector<uint8_t> picture(N * N * 4, 0);
    std::vector<float> depth(N * N, 0.0f);
    KVX_RowLockArray locks;
    locks.Resize(N);
    // Two triangles that share the diagonal from (8, 0) to (0, 8) and together cover the whole
    // picture.
    const KVX_RasterPoint halves[2][3] = {{{0, 0, 0.5f}, {N, 0, 0.5f}, {0, N, 0.5f}},
                                          {{N, 0, 0.5f}, {N, N, 0.5f}, {0, N, 0.5f}}};
    for (const auto& corners : halves) {
        KVX_RasterSetup s;
        for (int k = 0; k < 3; ++k) {
            s.DestCorners[k] = corners[k];
            // Source coordinates count whole tiles: corner 8 becomes 8 / 4 = 2.0, so the 4-texel
            // tile repeats twice across 8 pixels and each texel falls on one pixel.
            s.SourceCorners[k] = {corners[k].x / 4.0f, corners[k].y / 4.0f, 0.0f};
            s.CornerColors[k] = {1.0f, 1.0f, 1.0f, 1.0f};
        }
        s.DestWidth = s.DestRowWidth = s.DestHeight = N;
        // Snapshot and target are the same buffer here, with four bytes per pixel as set on the
        // next line.
        s.DestPixels = s.SnapshotPixels = picture.data();
        s.DestBytesPerPixel = 4;
        s.SourceImage = tile.data();
        s.MaskImage = grey.data();
        s.SourceWidth = s.SourceHeight = s.MaskWidth = s.MaskHeight = 4;
        s.DepthCoverage = depth.data();
        s.RowLocks = locks.Sections();
        RasterizeBrushTileOverBackground(s);
    }
    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t* p = &picture[size_t(y * N + x) * 4];
        return ColourBytes{p[0], p[1], p[2]};
    };
    // Pure red dimmed, x 255 x 0.675, on the squares of the first colour.
    const std::array<ColourBytes, 2> picked = {ColourBytes{172, 0, 0}, ColourBytes{166, 166, 172}};
    // The square's column and row are x / 4 and y / 4. An odd sum gives the first colour, as for
    // (5, 1) with 1 + 0 and (1, 5) with 0 + 1; an even sum gives the second, as for (1, 1) with 0
    // and (6, 6) with 2.
    EXPECT_EQ(pixel(5, 1), picked[0]);
    EXPECT_EQ(pixel(1, 5), picked[0]);
    EXPECT_EQ(pixel(1, 1), picked[1]);
    EXPECT_EQ(pixel(6, 6), picked[1]);

    ShutdownEngineForTests();
    InterfaceBrightness = savedBrightness;
}

// ==== internal errors ====

TEST_F(EngineStartTest, InternalErrorShowsTheTextTwiceThenOkSkipsAndCancelQuits)
{
    ASSERT_TRUE(StartEngine("velvoraPrism")); // installs the prompt as the error hook
    Env.Host.ClearLog();
    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::Ok); // ThrowError's own box
    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::Ok); // the prompt's box
    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::Ok); // skip
    // The three queued answers are used up in order inside this call. Even after OK the error
    // still leaves ThrowError as an exception; skipping means that the program is not ended.
    EXPECT_THROW(ThrowError("Wrong type in %s", "Probe()"), std::logic_error);
    const std::vector<TWEMBoxRequest> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].Caption, "Error...");
    EXPECT_EQ(boxes[0].Text, "Wrong type in Probe()");
    EXPECT_EQ(boxes[1].Caption, "Error...");
    EXPECT_EQ(boxes[1].Text, "Wrong type in Probe()");
    EXPECT_EQ(boxes[2].Caption, "Confirm...");
    EXPECT_EQ(boxes[2].Buttons, TWEMBoxButtons::OkCancel);
    EXPECT_EQ(boxes[2].Text, "An error has occured. In most cases, you can skip past the error by clicking "
                             "OK.\nTo exit the program immediately, please press cancel");

    // Called directly, the prompt shows two boxes, the text and the question, so two answers are
    // queued where ThrowError needed three.
    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    EXPECT_TRUE(InternalErrorPrompt("again"));

    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    Env.Host.QueueBoxAnswer(TWEMBoxAnswer::Cancel);
    try {
        // The first answer closes the text box and Cancel answers the question, which ends in the
        // quit function with code 0.
        InternalErrorPrompt("fatal");
        FAIL() << "Cancel went on";
    } catch (const TestQuit& quit) {
        EXPECT_EQ(quit.Code, 0);
    }
}

// ==== the engine GUI ====

TEST(KVX_GuiTest, PanelStatesStartAndResetToTheirDefaults)
{
    TestEngine engine(false);
    KVX_Gui gui(engine.App);
    // Panel 3 is the one that starts closed; the other six start open.
    const unsigned char expected[PanelStateCount] = {1, 1, 1, 0, 1, 1, 1};
    for (int i = 0; i < PanelStateCount; ++i)
        EXPECT_EQ(gui.PanelStates[i], expected[i]) << "panel " << i;
    // Every state is flipped, so the reset has to restore each one and cannot pass by leaving a
    // panel alone.
    for (unsigned char& state : gui.PanelStates)
        state = static_cast<unsigned char>(!state);
    gui.ResetPanelStates();
    for (int i = 0; i < PanelStateCount; ++i)
        EXPECT_EQ(gui.PanelStates[i], expected[i]) << "panel " << i;
    EXPECT_EQ(gui.GetApplication(), engine.App);
    EXPECT_TRUE(gui.MaterialsFolderState->IsCollapsed());
    EXPECT_TRUE(gui.GroupsFolderState->IsCollapsed());
}

int g_startupRuns = 0;

bool CountStartup(WEMEvent*)
{
    ++g_startupRuns;
    return true;
}

TEST(KVX_GuiTest, ActivateInstallsTheIdleWorkAndRunsTheStartupEventOnce)
{
    TestEngine engine;
    ScriptedWindowHost window(1920, 1080);
    KVX_Gui gui(engine.App);
    // The handler table outlives the test. The real start-up handler is kept here and registered
    // again once the counter has done its work.
    const WEMEventHandler previous = GetRegisteredEventHandler(1011);
    RegisterEventHandler(1011, CountStartup);
    g_startupRuns = 0;

    gui.Activate();

    EXPECT_EQ(g_startupRuns, 1);
    EXPECT_EQ(window.Callbacks.Idle, &EngineIdleCB);
    EXPECT_EQ(window.Callbacks.Close, &EngineCloseCB);
    EXPECT_GE(window.RedrawRequests, 1);
    RegisterEventHandler(1011, previous);

    // The idle work waits for the end of the start-up, then runs the periodic update and
    // the cleanup.
    KVX_ToolManager* tools = engine.Managers->ToolManager;
    // Each of these four settings is something the idle work changes when it runs, so together
    // they show whether a tick did anything.
    engine.App->SetProgressText("Saving");
    WEMSystem().BeginBusy();
    tools->SetObjectUpdatePending(1);
    tools->SetStrokeActive(1);
    EngineIdleCB();
    EXPECT_STREQ(engine.App->GetProgressText(), "Saving");
    EXPECT_TRUE(WEMSystem().IsBusy());
    EXPECT_TRUE(tools->IsObjectUpdatePending());
    // The switch the idle work waits for. The same call that left everything untouched above now
    // carries out its updates.
    engine.App->EngineReady = 1;
    const int redraws = window.RedrawRequests;
    EngineIdleCB();
    EXPECT_STREQ(engine.App->GetProgressText(), "Processing");
    EXPECT_FALSE(WEMSystem().IsBusy());
    EXPECT_FALSE(tools->IsObjectUpdatePending());
    EXPECT_GT(window.RedrawRequests, redraws);
    EXPECT_FALSE(tools->IsStrokeActive()); // no paint brush is current
}

TEST(EngineIdleTest, PendingViewRefreshWaitsUntilInputRestedHalfASecond)
{
    TestEngine engine;
    ScriptedWindowHost window(1920, 1080);
    // The fake clock has to be installed before the stopwatch starts, since the start time is read
    // from it.
    SetTimeSource(FakeClock);
    g_clockNow = 50.0;
    engine.App->LastInputStopwatch.Start();
    engine.Managers->ViewportManager->ViewChanging = 1;
    // Clears out what the engine's setup posted, so a 7033 found later can come only from the idle
    // calls.
    ClearEventQueues();

    g_clockNow = 50.4;
    engine.App->OnIdle();
    EXPECT_EQ(engine.Managers->ViewportManager->ViewChanging, 1);
    EXPECT_FALSE(Contains(DrainQueue(), 7033));

    // 0.4 s after the last input the refresh was still held back; at 0.6 s the half second has
    // passed and it goes through.
    g_clockNow = 50.6;
    const int redraws = window.RedrawRequests;
    engine.App->OnIdle();
    EXPECT_EQ(engine.Managers->ViewportManager->ViewChanging, 0);
    EXPECT_TRUE(Contains(DrainQueue(), 7033));
    EXPECT_GT(window.RedrawRequests, redraws);
    SetTimeSource(nullptr);
}

// Each tick's cleanup frees both bucket tables of every mesh, current or not; each is
// built again with the same lists when it is asked for. A vertex-polygon table a thread
// holds stays until the holder lets go.
TEST(EngineIdleTest, TheCleanupFreesEveryMeshsBucketTablesUntilTheyAreAskedFor)
{
    TestEngine engine;
    ScriptedWindowHost window(1920, 1080);
    // Copies the lists out, because the cleanup frees the memory behind them. Element 0 of each
    // list is its length and the entries follow: {2, 0, 1} becomes {0, 1}.
    const auto lists = [](const TWEMBucketTable& table) {
        std::vector<std::vector<int32_t>> out;
        for (int32_t k = 0; k < table.KeyCount; ++k)
            out.emplace_back(table.Lists[k] + 1, table.Lists[k] + 1 + table.Lists[k][0]);
        return out;
    };
    KVX_Mesh* meshes[2] = {};
    for (KVX_Mesh*& mesh : meshes) {
        auto* object = new KVX_Object();
        mesh = &object->CreateMesh();
        // Two triangles sharing an edge, with a seam: four texture vertices.
        ASSERT_TRUE(mesh->Create(4, 4, 4, 2));
        // Each corner is a pair of vertex and texture vertex. Vertex 2 carries texture vertex 2 in
        // the first triangle and 3 in the second, which is the seam. Vertex 2 and texture vertex 1
        // each belong to both triangles, so their lists are {0, 1}.
        const int32_t corners[2][3][2] = {{{0, 0}, {1, 1}, {2, 2}}, {{2, 3}, {1, 1}, {3, 0}}};
        for (int32_t p = 0; p < 2; ++p) {
            TWEMPolygon& polygon = mesh->GetPolygon(p);
            ASSERT_TRUE(polygon.SetCornerCount(3));
            for (int c = 0; c < 3; ++c) polygon.Corners[c] = {corners[p][c][0], corners[p][c][1]};
        }
        mesh->BuildVertexPolygonTable();
        mesh->BuildTextureVertexPolygons();
        engine.Managers->ObjectManager->AddObject(object);
    }
    // Makes the second mesh current, so the first one stands for the meshes that are not.
    engine.Managers->ObjectManager->SetCurrentObject(meshes[1]->GetObject());
    const auto textureLists = lists(meshes[0]->GetTextureVertexPolygonTable());
    ASSERT_EQ(textureLists.size(), 4u);
    EXPECT_EQ(textureLists[1], (std::vector<int32_t>{0, 1}));
    const auto vertexLists = lists(meshes[0]->GetVertexPolygonTable());
    ASSERT_EQ(vertexLists.size(), 4u);
    EXPECT_EQ(vertexLists[2], (std::vector<int32_t>{0, 1}));

    engine.App->IdleCleanup();
    for (KVX_Mesh* mesh : meshes) {
        // The texture table is asked about through the Has call, because fetching it would build
        // it again. The vertex table's getter returns it as it is, with null lists after a
        // cleanup.
        EXPECT_FALSE(mesh->HasTextureVertexPolygonTable());
        EXPECT_EQ(mesh->GetVertexPolygonTable().Lists, nullptr);
        EXPECT_EQ(mesh->GetVertexPolygons(2), nullptr);
    }
    for (KVX_Mesh* mesh : meshes) {
        EXPECT_EQ(lists(mesh->GetTextureVertexPolygonTable()), textureLists);
        EXPECT_TRUE(mesh->HasTextureVertexPolygonTable());
        // Unlike the texture table, this one is not rebuilt by its getter and has to be requested
        // first.
        mesh->EnsureVertexPolygonTable();
        EXPECT_EQ(lists(mesh->GetVertexPolygonTable()), vertexLists);
    }

    // Held, the table outlives any number of ticks; the holder's going frees it at the next.
    {
        const KVX_VertexPolygonTableHold hold(*meshes[0]);
        KVX_VertexPolygonTableHold moved = KVX_VertexPolygonTableHold(*meshes[0]);
        // After the assignment two holds remain on the first mesh, this one and the constant one
        // above. A hold that was replaced but not let go would keep the table alive past the end
        // of the block.
        moved = KVX_VertexPolygonTableHold(*meshes[0]); // the hold it replaces lets go
        for (int tick = 0; tick < 3; ++tick) engine.App->IdleCleanup();
        EXPECT_EQ(lists(meshes[0]->GetVertexPolygonTable()), vertexLists);
        EXPECT_EQ(meshes[1]->GetVertexPolygonTable().Lists, nullptr);
        moved.Release();
        engine.App->IdleCleanup();
        // One of the two holds has been released, but the other is still in scope, so the table
        // must survive this tick.
        EXPECT_NE(meshes[0]->GetVertexPolygonTable().Lists, nullptr);
    }
    engine.App->IdleCleanup();
    EXPECT_EQ(meshes[0]->GetVertexPolygonTable().Lists, nullptr);

    // A mesh without texture vertices has nothing to build.
    meshes[0]->Create(3, 0, 3, 0);
    engine.App->IdleCleanup();
    // Asking for the table after the cleanup must cope with zero texture vertices and give an
    // empty table.
    EXPECT_EQ(meshes[0]->GetTextureVertexPolygonTable().KeyCount, 0);
}

// The periodic update moves the hidden groups of the current mesh's two trees after the
// visible ones; other meshes keep their order.
TEST(EngineIdleTest, TheCurrentMeshsHiddenTreeGroupsMoveLast)
{
    TestEngine engine;
    ScriptedWindowHost window(1920, 1080);
    // Lists the children in order, with a star after each hidden one, so order and visibility are
    // checked in a single string comparison.
    auto childNames = [](KVX_TreeGroup* tree) {
        std::string names;
        for (KVX_TreeGroup* child = tree->GetFirstChildGroup(); child; child = child->GetNextSiblingGroup())
            names += std::string(child->GetName()) + (child->IsHidden() ? "* " : " ");
        return names;
    };
    KVX_Object* objects[2] = {};
    for (KVX_Object*& object : objects) {
        object = new KVX_Object();
        KVX_Mesh& mesh = object->CreateMesh();
        ASSERT_TRUE(mesh.Create(1, 0, 1, 0)); // makes the two trees
        for (KVX_TreeGroup* tree : {static_cast<KVX_TreeGroup*>(mesh.GetMorphTree()),
                                    static_cast<KVX_TreeGroup*>(mesh.GetSelectionTree())}) {
            for (const char* name : {"Hidden", "Face", "Body"}) {
                auto* group = new KVX_TreeGroup();
                group->SetName("%s", name);
                // Of the three names only "Hidden" begins with H. It is added first, so the move
                // to the end changes the order visibly.
                group->SetHidden(name[0] == 'H');
                tree->AddChild(group);
            }
        }
        engine.Managers->ObjectManager->AddObject(object);
    }
    engine.Managers->ObjectManager->SetCurrentObject(objects[1]);

    engine.App->OnIdle();
    // The hidden group goes to the end, while Face and Body keep their order relative to each
    // other.
    EXPECT_EQ(childNames(objects[1]->Mesh->GetMorphTree()), "Face Body Hidden* ");
    EXPECT_EQ(childNames(objects[1]->Mesh->GetSelectionTree()), "Face Body Hidden* ");
    EXPECT_EQ(childNames(objects[0]->Mesh->GetMorphTree()), "Hidden* Face Body ");
    EXPECT_EQ(childNames(objects[0]->Mesh->GetSelectionTree()), "Hidden* Face Body ");

    // Without a current object there is nothing to move.
    engine.Managers->ObjectManager->SetCurrentObject(nullptr);
    // The update has to tolerate a null current object, and the trees it leaves behind must be
    // unchanged.
    EXPECT_NO_THROW(engine.App->OnIdle());
    EXPECT_EQ(childNames(objects[0]->Mesh->GetMorphTree()), "Hidden* Face Body ");
}

} // namespace

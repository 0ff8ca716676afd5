/*
 * Builds and tears down the single application object and carries out its small operations. The
 * constructor publishes the object through g_application early, then sets default folders, reads
 * the settings over them, writes them back and starts the GUI toolkit and the brush trees. The
 * destructor saves the settings while the members are still there and clears the pointer near its
 * end. Operations that affect windows change state or show a message first and then post numbered
 * events, so the windows react when the event pump runs. The painting scratch memory is released
 * in one place, which the destructor shares with other callers.
 */
#include "core/KVX_Application.h"
#include "core/EngineEvents.h"

#include "brushes/touchup/KVX_TouchupStroke.h"
#include "core/KVX_SearchPaths.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_DepthBuffer.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/TWEMMaterial.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "tgui/TGui.h"

#include <algorithm>
#include <cmath>

bool NavShowOrigin = false;

namespace {

KVX_Application* g_application = nullptr;

constexpr int ProcessingTextID = 227;
constexpr int FirstStartTextID = 413;
constexpr int AutoSaveTextID = 418;
constexpr int NoCurrentObjectTextID = 259;
constexpr int NoCurrentMorphTextID = 1019;
constexpr int OnTextID = 1463;
constexpr int OffTextID = 1464;


// A project file may hold anything: NaN becomes 0, everything else is clamped to 0..1
// (infinities to its ends).
float ClampColour(float value)
{
    // Tested apart because NaN compares false with both bounds, so std::clamp would hand it back,
    // and converting it to an integer later is undefined.
    if (std::isnan(value)) return 0.0f;
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

KVX_Application* GetApplication()
{
    return g_application;
}

KVX_WorkerManager* GetManagers()
{
    return g_application ? g_application->Managers : nullptr;
}

KVX_Application::KVX_Application(const char* productName)
    : EmptyMaterial(std::make_unique<TWEMMaterial>())
{
    Clock.Reset();
    LastInputStopwatch.Reset();
    SaveReminderStopwatch.Reset();
    SinceSaveStopwatch.Reset();
    CommandStopwatch.Reset();
    IntervalHistory.Resize(20);

    if (g_application) {
        WEMSystem().ShowError("Only one instance of KVX_Application is allowed");
        WEMSystem().QuitProgram();
    }
    // Set before the rest of the construction, so code called from here on can use
    // GetApplication(). It then sees a partly built object, and GetManagers() gives null until
    // Managers is assigned.
    g_application = this;

    ProductName = productName ? productName : "";
    if (!GetUserFolder(UserFolder, ProductName.c_str())) UserFolder.clear();

    // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this is the identity.
    for (int i = 0; i < 16; ++i)
        GlobalOrientationMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    ToolMode = 3;
    ProgressText = UIText(ProcessingTextID);
    EmptyMaterial->SetName("__KVX_EMPTY__");

    // Both buffers start empty with their element type fixed here; FreeTemporaryPaintMemory later
    // shrinks them to 0 x 0 but keeps the objects.
    PaintMaskBuffer = std::make_unique<KVX_DepthBuffer>();
    PaintMaskBuffer->SetSizeAndType(0, 0, KVX_DepthBuffer::TypeByte);
    PaintDepthBuffer = std::make_unique<KVX_DepthBuffer>();
    PaintDepthBuffer->SetSizeAndType(0, 0, KVX_DepthBuffer::TypeFloat);

    Clock.Start();

    // The interface pictures that mark maps: drawn opaque, so without blending.
    DisabledMapImage = FindTexture("MapDisabled");
    if (DisabledMapImage) DisabledMapImage->BlendAlpha = 0;
    LockImage = FindTexture("Lock");
    if (LockImage) LockImage->DropAlpha();
    NoMapAppliedImage = FindTexture("NoMapApplied");
    if (NoMapAppliedImage) {
        NoMapAppliedImage->BlendAlpha = 0;
        NoMapAppliedImage->DropAlpha();
    }
    NoUVMapImage = FindTexture("NoUVMap");
    if (NoUVMapImage) {
        NoUVMapImage->BlendAlpha = 0;
        NoUVMapImage->DropAlpha();
    }

    SearchPaths = std::make_unique<KVX_SearchPaths>();
    SceneSearchPaths = std::make_unique<KVX_SearchPaths>();

    const std::string& root = WEMSystem().DataRoot;
    // These defaults must come before ReadSettings; set after it, they would overwrite any folder
    // it had restored.
    ImportPath = root + "Objects/";
    ExportPath = root + "Objects/";
    ImagesPath = root + "Images/";
    ProjectsPath = root + "Projects/";

    ReadSettings();
    // The test belongs between reading the settings and the increment. The increment comes before
    // WriteSettings so that the write sees the new count.
    if (RunCount == 0) WEMSystem().ShowMessage("%s", UIText(FirstStartTextID));
    ++RunCount;
    // Needs UserFolder and ProductName, both set above. With an empty UserFolder it is a bare file
    // name without a folder.
    AutoSaveFileName = UserFolder + UIText(AutoSaveTextID) + "." + ProductName;
    WriteSettings();

    // An empty root would turn this into the relative folder "Data/", so nothing is added then.
    if (!root.empty()) SearchPaths->Add(root + "Data/", false);

    TGui_SetColourScheme();
    TGui_Init();

    BrushImageTree = std::make_unique<KVX_TopTreeGroup>();
    BrushImageTree->SetName("Images");
    // Registration gets a plain pointer; the member keeps the ownership.
    RegisterThingy(BrushImageTree.get());
    BrushShapeTree = std::make_unique<KVX_TopTreeGroup>();
    BrushShapeTree->SetName("Shapes");
    RegisterThingy(BrushShapeTree.get());
}

KVX_Application::~KVX_Application()
{
    FreeTemporaryPaintMemory();
    PaintMaskBuffer.reset();
    PaintDepthBuffer.reset();
    // Runs before the search paths and trees are released and while GetApplication() still returns
    // this object.
    WriteSettings();
    EnvironmentMesh.reset();
    SearchPaths.reset();
    SceneSearchPaths.reset();
    BrushImageTree.reset();
    BrushShapeTree.reset();
    IntervalHistory.Free();
    // Compared first, so that destroying an object that was not published leaves the pointer to
    // the real one alone.
    if (g_application == this) g_application = nullptr;
    EmptyMaterial.reset();
}

void KVX_Application::SetToolMode(int mode)
{
    // Stored before the events are posted, so their handlers find the new mode. The value is not
    // checked, and setting the current mode again posts both events again.
    ToolMode = mode;
    PostEventID(RefreshToolsEvent);
    PostEventID(RefreshAllEvent);
}

void KVX_Application::SetProgressText(const char* text)
{
    // Null gives an empty text, not the default one; ResetProgressText brings that back.
    ProgressText = FormatLimited(255, "%s", text ? text : "");
}

void KVX_Application::ResetProgressText()
{
    ProgressText = UIText(ProcessingTextID);
}

void KVX_Application::ShowOnOffMessage(bool on, const char* format)
{
    if (!format) return;
    // The format is ours (a catalogue text with one "%s"), never from a file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::string text = FormatLimited(9999, format, UIText(on ? OnTextID : OffTextID));
#pragma GCC diagnostic pop
    WEMSystem().ShowStatusIfNew("%s", text.c_str());
}

void KVX_Application::WarnNoCurrentObject(bool openPanel)
{
    WEMSystem().ShowWarningIfNew("%s", UIText(NoCurrentObjectTextID));
    if (openPanel) PostEventID(ShowManagerPanelEvent);
}

void KVX_Application::WarnNoCurrentMorph(bool openPanel)
{
    WEMSystem().ShowWarningIfNew("%s", UIText(NoCurrentMorphTextID));
    if (!openPanel) return;
    // Built by hand because the event carries a parameter, which PostEventID does not take. The
    // queue takes over ownership with the move.
    auto event = std::make_unique<WEMEvent>(ShowManagerPanelEvent);
    event->IntParameters[0] = 1; // the morph page
    PostEvent(std::move(event));
}

void KVX_Application::ResetMouseWheelOptions()
{
    MouseWheelNavZoom = MouseWheelVaryStrength = MouseWheelVarySize = 0;
    MouseWheelVaryDensity = MouseWheelVaryHardness = 0;
}

void KVX_Application::FreeTemporaryPaintMemory()
{
    if (PaintMaskBuffer) PaintMaskBuffer->SetSize(0, 0);
    if (PaintDepthBuffer) PaintDepthBuffer->SetSize(0, 0);
    MemFree(PaintSnapshotRGB);
    MemFree(PaintSnapshotAlpha);
    // Pointers, sizes and origin are cleared together: a size or image id left behind would
    // describe pixels that are gone.
    PaintSnapshotRGB = PaintSnapshotAlpha = nullptr;
    PaintSnapshotWidth = PaintSnapshotHeight = 0;
    PaintSnapshotTaken = {};
    FreeTileGrid();
    KVX_Mesh::FreeAffectedBuffers();
}

void KVX_Application::GetBackgroundColorBytes(unsigned char colour1[3], unsigned char colour2[3]) const
{
    const float brightness = ClampColour(InterfaceBrightness);
    // Maps brightness 0..1 to a factor of 0.675..0.9. A component of 0.9 at full brightness gives
    // 0.9 x 255 x 0.9 = 206.55, cut to 206. The largest result is 229, so the byte cannot
    // overflow.
    const float f = (brightness * 0.25f + 0.75f) * 0.9f;
    for (int i = 0; i < 3; ++i) {
        colour1[i] = static_cast<unsigned char>(static_cast<long>(ClampColour(BackgroundColor1b[i]) * 255.0f * f));
        colour2[i] = static_cast<unsigned char>(static_cast<long>(ClampColour(BackgroundColor2b[i]) * 255.0f * f));
    }
}

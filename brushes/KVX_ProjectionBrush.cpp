// The projection brush: its options, its render size and culling floor, and the two snapshot
// buttons.
//
// Map of this file:
//   helpers        managers, the render's memory, the picture's corners
//   the brush      construction, culling, options, render size
//   take snapshot  render, corners, picture, companion file
//   reload         brush texture, corners, camera from the companion file
#include "brushes/KVX_ProjectionBrush.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_TouchupRenderManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "brushes/KVX_TouchupVariants.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/FileServices.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>

unsigned char IncludeLighting = 0;

std::string KVX_ProjectionBrush::LastSnapshotPath;
std::string KVX_ProjectionBrush::SnapshotFolder;
unsigned char KVX_ProjectionBrush::ReloadHintShown = 0;
unsigned char KVX_ProjectionBrush::SnapshotFolderKnown = 0;

namespace {

// ==== helpers ====

constexpr int ProjectionResolutionTextID = 1651, ProjectionResolutionHelpTextID = 1652;
constexpr int ProjectionLightingTextID = 1645, ProjectionLightingHelpTextID = 1646;
constexpr int TakeSnapshotTextID = 1647, TakeSnapshotHelpTextID = 1648;
constexpr int ReloadSnapshotTextID = 1649, ReloadSnapshotHelpTextID = 1650;
constexpr int LightingIncludedTextID = 1644;
constexpr int ReloadHintTextID = 1673;
constexpr int SnapshotLoadErrorTextID = 1016;
constexpr int32_t TakeSnapshotEvent = 0, ReloadSnapshotEvent = 1;
constexpr int32_t SnapshotDisplayMode = 9;
constexpr int32_t ProjectionCullFloor = 3;
constexpr const char* SnapshotExtension = "PNG";
constexpr const char* SnapshotName = "Projection.png";

KVX_WorkerManager* ProjectionManagers()
{
    return GetManagers();
}

KVX_Viewport* ProjectionViewport()
{
    KVX_WorkerManager* managers = ProjectionManagers();
    return managers && managers->ViewportManager ? managers->ViewportManager->GetCurrentViewport() : nullptr;
}

std::string SnapshotCompanionPath(const std::string& picture)
{
    return picture + ".info";
}

// The snapshot's picture and depth buffer (RGBA and a float per pixel) in 64 bits, and
// whether this process can address them at all; the allocation itself may still fail.
bool SnapshotCanBeAddressed(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t largestBlock = uint64_t(std::numeric_limits<std::ptrdiff_t>::max());
    return pixels * 4u <= largestBlock && pixels * 8u <= uint64_t(std::numeric_limits<size_t>::max());
}

void WarnSnapshotTooLarge(int32_t width, int32_t height)
{
    WEMSystem().ShowWarning("A snapshot of %d x %d pixels needs more memory than there is: lower the Resolution", width,
                            height);
}

// The first and last pixel of the first and the last row.
template <class Fn>
void ForEachSnapshotCorner(TWEMImageMap& image, Fn fn)
{
    const int32_t w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBytesPerPixel();
    unsigned char* p = image.GetPixels();
    if (!p || w <= 0 || h <= 0) return;
    const int32_t columns[2] = {0, w - 1}, rows[2] = {0, h - 1};
    for (const int32_t row : rows)
        for (const int32_t column : columns) fn(p + (size_t(row) * size_t(w) + size_t(column)) * size_t(bpp));
}

// A picture file without alpha still arrives as RGBA, every pixel opaque.
bool SnapshotHasTransparency(TWEMImageMap& image)
{
    if (image.GetBytesPerPixel() != 4) return false;
    const unsigned char* p = image.GetPixels();
    if (!p) return false;
    const size_t count = size_t(image.GetWidth()) * size_t(image.GetHeight());
    for (size_t i = 0; i < count; ++i)
        if (p[4 * i + 3] != 255) return true;
    return false;
}

// The companion file's "viewport" block read into a viewport of its own: only the camera
// keys are taken, each only with finite values, and nothing reaches the live view here.
class SnapshotCameraReader : public KVX_Viewport {
public:
    enum : unsigned { Rotation = 1, DefaultRotation = 2, Look = 4, ZoomKey = 8 };

    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override
    {
        const std::string_view name(key);
        unsigned bit = 0;
        if (name == "RotationMatrix") bit = Rotation;
        else if (name == "DefaultRotationMatrix") bit = DefaultRotation;
        else if (name == "LookAt") bit = Look;
        else if (name == "Zoom") bit = ZoomKey;
        if (!bit) return true; // display state and the nested settings stay out
        if (KVX_Viewport::LoadFromStream_Text_ConsiderCommand(stream, key, value)) Taken |= bit;
        else Refused = true;
        return true;
    }

    unsigned Taken = 0;
    bool Refused = false;
};

// False, with the view as it was, for a file that holds no readable camera.
bool ApplySnapshotCamera(std::FILE* file, KVX_Viewport& viewport)
{
    SnapshotCameraReader camera;
    try {
        camera.LoadFromStream_Text(file);
    } catch (...) {
        return false;
    }
    if (camera.Refused || !camera.Taken) return false;
    if (camera.Taken & SnapshotCameraReader::Rotation) viewport.ForceViewMatrix(camera.RotationMatrix.m);
    if (camera.Taken & SnapshotCameraReader::DefaultRotation)
        viewport.DefaultRotationMatrix = camera.DefaultRotationMatrix;
    if (camera.Taken & SnapshotCameraReader::Look) viewport.ForceLookAt(camera.LookAt);
    if (camera.Taken & SnapshotCameraReader::ZoomKey) viewport.ForceZoom(camera.GetZoom());
    return true;
}

} // namespace

// ==== the brush ====

KVX_ProjectionBrush::KVX_ProjectionBrush()
{
    SetName("%s", "Projection Brush");
    SetDescription("%s", "Projection Brush");
    IconTexture = FindTexture("Projection");
}

int32_t KVX_ProjectionBrush::GetCullingMethod() const
{
    // The picture is laid on what the view shows: hidden surfaces must not take it.
    return std::max(KVX_ColorBrush::GetCullingMethod(), ProjectionCullFloor);
}

void KVX_ProjectionBrush::CreateParameters()
{
    KVX_ColorBrush::CreateParameters();
    AddPercentParameter(UIText(ProjectionResolutionTextID), UIText(ProjectionResolutionHelpTextID), &TouchupResolution,
                        1.0f, 10.0f);
    AddCheckBoxParameter(UIText(ProjectionLightingTextID), UIText(ProjectionLightingHelpTextID), &IncludeLighting);
    AddButtonParameter(UIText(TakeSnapshotTextID), UIText(TakeSnapshotHelpTextID), &OnSnapshotButton,
                       TakeSnapshotEvent);
    AddButtonParameter(UIText(ReloadSnapshotTextID), UIText(ReloadSnapshotHelpTextID), &OnSnapshotButton,
                       ReloadSnapshotEvent);
}

void KVX_ProjectionBrush::GetRenderSize(KVX_Viewport* viewport, int32_t* width, int32_t* height) const
{
    // Resolution 10 would ask for renders of tens of thousands of pixels a side.
    const auto scaled = [](int32_t side) {
        const float v = float(side) * TouchupResolution;
        if (!(v > 0.0f)) return int32_t(0);
        return v >= float(MaxMapSize) ? int32_t(MaxMapSize) : int32_t(v);
    };
    if (width) *width = viewport ? scaled(viewport->Width) : 0;
    if (height) *height = viewport ? scaled(viewport->Height) : 0;
}

bool KVX_ProjectionBrush::OnSnapshotButton(WEMEvent* event)
{
    auto* option = event ? GetThingyAs<KVX_Parameter>(event->GetTargetObjectID()) : nullptr;
    auto* brush = option ? dynamic_cast<KVX_ProjectionBrush*>(option->Owner) : nullptr;
    if (!brush) return false;
    if (!SnapshotFolderKnown) {
        SnapshotFolderKnown = 1;
        GetDocumentsFolder(SnapshotFolder);
    }
    if (event->GetID() == TakeSnapshotEvent) brush->TakeSnapshot();
    else if (event->GetID() == ReloadSnapshotEvent) brush->ReloadSnapshot();
    return true;
}

// ==== take snapshot ====

void KVX_ProjectionBrush::TakeSnapshot()
{
    TWEMSystem& system = WEMSystem();
    std::string path;
    if (!system.SaveFileDialog(path, SnapshotFolder, SnapshotExtension, SnapshotExtension, SnapshotName, true)) return;
    LastSnapshotPath = path;

    KVX_Viewport* viewport = ProjectionViewport();
    KVX_Renderer4State* state = TouchupRendererSetup();
    KVX_Renderer4* renderer = GetTouchupRenderer();
    if (!viewport || !state || !renderer) return;
    int32_t w = 0, h = 0;
    GetRenderSize(viewport, &w, &h);
    if (!SnapshotCanBeAddressed(w, h)) {
        WarnSnapshotTooLarge(w, h);
        return;
    }

    state->Reset(viewport);
    if (FindParameterByValuePtr(&IncludeLighting)) {
        state->UseLighting = IncludeLighting != 0;
        if (IncludeLighting) system.ShowWarningIfNew("%s", UIText(LightingIncludedTextID));
    }
    state->ThreadCount = system.GetThreadCount();
    state->RendererKind = KVX_Renderer4State::SoftwareKind;
    state->DisplayMode = SnapshotDisplayMode;
    state->CompletionCallback = nullptr;
    state->CompletionArgument = nullptr;
    state->Viewport.CopyFrom(*viewport);
    state->Viewport.SetViewportRect(viewport->X, viewport->Y, w, h);
    renderer->RenderViewport(state);
    renderer->WaitForRenderThread();

    // A render refused for want of memory leaves the last picture, of another size.
    TWEMImageMap& picture = state->RenderedPixels;
    if (picture.GetWidth() != w || picture.GetHeight() != h || !picture.GetPixels()) {
        WarnSnapshotTooLarge(w, h);
        return;
    }
    // Black corners keep a 2D program from cropping the picture to what it shows.
    const bool alpha = picture.GetBytesPerPixel() == 4;
    ForEachSnapshotCorner(picture, [alpha](unsigned char* p) {
        p[0] = p[1] = p[2] = 0;
        if (alpha) p[3] = 255;
    });
    if (!picture.SaveToFile(path)) {
        system.ShowWarning(
            "%s",
            platform::WithReplacementRefusal("The snapshot could not be written to '" + path + "'", path).c_str());
        return;
    }
    TWEMAtomicFile companion(SnapshotCompanionPath(path));
    if (companion.IsOpen() && viewport->SaveToStream_Text(companion.GetFile(), true)) companion.Commit();
    if (companion.IsRefused())
        system.ShowWarning("The view of the snapshot could not be written to '%s': %s",
                           companion.GetTargetPath().c_str(), companion.GetRefusal().c_str());
}

// ==== reload ====

void KVX_ProjectionBrush::ReloadSnapshot()
{
    TWEMSystem& system = WEMSystem();
    std::string offered;
    GetFileNameOfPath(offered, LastSnapshotPath, false);
    std::string path;
    if (!system.OpenFileDialog(path, SnapshotFolder, SnapshotExtension, SnapshotExtension, offered.c_str(), true))
        return;

    KVX_WorkerManager* managers = ProjectionManagers();
    KVX_IOManager* files = managers ? managers->IOManager : nullptr;
    KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    if (!files || !tiles) return;
    if (!files->LoadBrushTileImage(path)) {
        // Without the picture the camera would only move the view away from the work.
        system.ShowWarning("%s", FillTextSlot(SnapshotLoadErrorTextID, path).c_str());
        return;
    }
    // The black corners the snapshot added must not paint.
    TWEMImageMap& texture = tiles->SourceImage;
    if (SnapshotHasTransparency(texture)) ForEachSnapshotCorner(texture, [](unsigned char* p) { p[3] = 0; });
    tiles->PrepareTileImage();

    KVX_Viewport* viewport = ProjectionViewport();
    const std::string companionPath = SnapshotCompanionPath(path);
    if (viewport) {
        // Regular files only: a FIFO would hold the load for ever, a device never end.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> companion(platform::OpenRegularFileForReading(companionPath),
                                                                  &std::fclose);
        const bool notRegular = !companion && errno == EINVAL;
        if (notRegular || (companion && !ApplySnapshotCamera(companion.get(), *viewport)))
            system.ShowWarning("The camera in '%s' could not be read: the view stays as it was", companionPath.c_str());
    }
    if (managers->ViewportManager) {
        managers->ViewportManager->UpdateCurrentViewport(0);
        managers->ViewportManager->RedrawAllViewports();
    }
    if (!ReloadHintShown) {
        ReloadHintShown = 1;
        system.ShowWarning("%s", UIText(ReloadHintTextID));
    }
}

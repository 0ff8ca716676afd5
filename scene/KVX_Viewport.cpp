// Map of this file:
//   construction             the viewport and its picture cache
//   picture cache            capture, drawing, invalidation
//   render state             the pictures of r4s, the channel name
//   camera matrices          model-view, inverses, projection, projected axis lengths
//   framing                  FrameView
//   preset and linked views  the six preset views, FollowViewport, CopyFrom
//   "viewport" block         writing and reading
#include "scene/KVX_Viewport.h"

#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMTiledImage.h"
#include "materials/KVX_Layer.h"
#include "mesh/WEMPolyMesh2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>

// ==== construction ====

KVX_Viewport::KVX_Viewport()
    : DisplaySettings(std::make_unique<KVX_Layer>()), PictureCache(std::make_unique<TWEMTiledImage>())
{
}

KVX_Viewport::~KVX_Viewport()
{
    // The culler must not copy from a viewport that is gone.
    ForgetCurrentViewMatrix(ModelViewProjection.m);
    ViewLocked = 0;
}

// ==== picture cache ====

bool KVX_Viewport::HasCachedPicture() const
{
    // Tests a flag, not the tiles: after InvalidateCachedPicture the textures may still exist, yet
    // this is false until the next capture.
    return PictureCache->Captured != 0;
}

void KVX_Viewport::CapturePicture()
{
    PictureCache->Capture(X, Y, Width, Height);
}

uint32_t KVX_Viewport::GetPictureCaptureCount() const
{
    return PictureCache->Captures;
}

// Setting the mode already in use returns early, so the cached picture survives. A different mode
// destroys the cache before the new mode is stored, and CapturePicture has to fill it again before
// DrawCachedPicture draws.
void KVX_Viewport::SetPictureDrawMode(int32_t mode)
{
    if (PictureCache->Mode == mode) return;
    PictureCache->Destroy();
    PictureCache->Mode = mode;
}

int32_t KVX_Viewport::GetPictureDrawMode() const
{
    return PictureCache->Mode;
}

void KVX_Viewport::DrawCachedPicture()
{
    if (HasCachedPicture()) PictureCache->Draw();
}

// Keeps the tiles: the next capture of the same size reuses their textures.
void KVX_Viewport::InvalidateCachedPicture()
{
    PictureCache->Captured = 0;
}

// ==== render state ====

KVX_DepthBuffer* KVX_Viewport::GetDepthBuffer() const
{
    return r4s ? &r4s->DepthBuffer : nullptr;
}

// Each output pointer may be null. One that is given gets written even without r4s, so the caller
// need not initialise it.
void KVX_Viewport::GetRenderBuffers(int32_t* width, int32_t* height, unsigned char** rgb, unsigned char** unlit,
                                    unsigned char** shading) const
{
    if (width) *width = r4s ? r4s->RenderedPixels.GetWidth() : 0;
    if (height) *height = r4s ? r4s->RenderedPixels.GetHeight() : 0;
    if (rgb) *rgb = r4s ? r4s->RenderedRGB.GetPixels() : nullptr;
    if (unlit) *unlit = r4s ? r4s->UnlitRenderedPixels.GetPixels() : nullptr;
    if (shading) *shading = r4s ? r4s->ShadingPixels.GetPixels() : nullptr;
}

void KVX_Viewport::SetMaterialChannelName(const char* name)
{
    MaterialChannelName = name ? name : "";
    // The limit counts bytes: of a 300-byte name the first 259 stay.
    if (MaterialChannelName.size() > MaxChannelNameLength) MaterialChannelName.resize(MaxChannelNameLength);
}

// ==== camera matrices ====

void KVX_Viewport::BuildModelView()
{
    // The effective zoom is a divisor here and must not be zero. At zoom 2, a point 2 units from
    // LookAt along the screen's x axis lands at x = 1, the edge of the view.
    const float inverseZoom = 1.0f / GetEffectiveZoom();
    TWEMMatrix4 step;
    ModelViewMatrix.SetTranslation(-LookAt[0], -LookAt[1], -LookAt[2]);
    ModelViewMatrix.Multiply(ModelViewMatrix, RotationMatrix);
    step.SetScale(inverseZoom, inverseZoom, inverseZoom);
    ModelViewMatrix.Multiply(ModelViewMatrix, step);
    ModelViewMatrix.Translate(0.0f, 0.0f, -CameraDistance);
}

// Undoes the steps of BuildModelView in reverse order: camera distance, scale, rotation, look-at.
// CameraDistance, Near and Far must have their final values first, or the inverses no longer match
// the forward matrices.
void KVX_Viewport::BuildInverseMatrices()
{
    const float zoom = GetEffectiveZoom();
    TWEMMatrix4 step;
    InverseModelViewMatrix.SetTranslation(0.0f, 0.0f, CameraDistance);
    step.SetScale(zoom, zoom, zoom);
    InverseModelViewMatrix.Multiply(InverseModelViewMatrix, step);
    // The transpose stands in for the inverse, which holds only while RotationMatrix is a pure
    // rotation without scale or shear.
    TWEMMatrix4::Transpose(step, RotationMatrix);
    InverseModelViewMatrix.Multiply(InverseModelViewMatrix, step);
    InverseModelViewMatrix.Translate(LookAt[0], LookAt[1], LookAt[2]);

    InverseProjectionMatrix.SetIdentity();
    // These three terms solve the ortho projection for the eye-space point. With Near 1 and Far 3,
    // m[10] is -1 and m[14] is -2, so depth -1 gives z = -1 (the near plane) and depth 1 gives z =
    // -3 (the far plane).
    InverseProjectionMatrix.m[5] = static_cast<float>(Height) / static_cast<float>(Width);
    InverseProjectionMatrix.m[10] = -(Far - Near) / 2.0f;
    InverseProjectionMatrix.m[14] = -(Far + Near) / 2.0f;

    // Row vectors pass through the left factor first, so the projection is undone before the
    // model-view.
    InverseProjectionMatrix.Multiply(InverseViewProjectionMatrix, InverseModelViewMatrix);
}

void KVX_Viewport::BuildOrthoProjection(TWEMMatrix4& out) const
{
    // The same arithmetic the fixed-function ortho call does: double arguments, float result.
    const double top = static_cast<double>(static_cast<float>(Height) / static_cast<float>(Width));
    const double nearPlane = Near;
    const double farPlane = Far;
    // m[0] keeps the identity's 1 because the view's width spans -1..1; the height carries the
    // aspect. An 800 x 600 view has top = 0.75 and m[5] = 1.333. Width and Height must not be
    // zero, and Far must differ from Near.
    out.SetIdentity();
    out.m[5] = static_cast<float>(2.0 / (top + top));
    out.m[10] = static_cast<float>(-2.0 / (farPlane - nearPlane));
    out.m[14] = static_cast<float>(-(farPlane + nearPlane) / (farPlane - nearPlane));
}

// Fits twice because the camera distance depends on the depth found by the first fit. For a box 6
// deep whose first fit gives Near = -4 and Far = 2, CameraDistance becomes 5 and the second fit
// gives 1 and 7.
void KVX_Viewport::SetupProjection(const float* boxMin, const float* boxMax)
{
    CameraDistance = 0.0f;
    BuildModelView();
    FitNearFar(boxMin, boxMax);
    // A second fit with the nearest point of the box at distance 1 from the eye.
    CameraDistance = 1.0f - Near;
    BuildModelView();
    FitNearFar(boxMin, boxMax);
    // The margin keeps the box's nearest and farthest points off the clip planes: 1 and 7 become
    // 0.9 and 7.7. Scaling widens the range because Near is positive after the second fit; a
    // negative Near would move inwards.
    Near = Near * 0.9f;
    Far = static_cast<float>(static_cast<double>(Far) * 1.1);

    // From here on the matrices use the widened Near and Far, so nothing below may move above the
    // margin step.
    BuildOrthoProjection(ProjectionMatrix);
    TWEMMatrix4 viewProjection;
    ModelViewMatrix.Multiply(viewProjection, ProjectionMatrix);
    // The product is finished in a local matrix first, so the shared one receives complete values
    // in a single store.
    StoreViewMatrix(ModelViewProjection.m, viewProjection.m);
    BuildInverseMatrices();

    // (0, 0, 1, 1) through the transposed rotation.
    for (int c = 0; c < 3; ++c) EyeDirection[c] = RotationTransposed.m[8 + c] + RotationTransposed.m[12 + c];
}

namespace {

// The row vector (x, y, z, 1) times m, divided by its w when that is usable.
void ProjectThrough(const TWEMMatrix4& m, const float* in, float* out)
{
    const float* e = m.m;
    float w = in[0] * e[3] + in[1] * e[7] + in[2] * e[11] + e[15];
    // A w of zero, infinity or NaN is replaced by 1, which leaves the coordinates undivided.
    if (!std::isfinite(w) || w == 0.0f) w = 1.0f;
    // The sums go to a temporary, so in and out may be the same array.
    float p[3];
    for (int a = 0; a < 3; ++a) p[a] = (in[0] * e[a] + in[1] * e[4 + a] + in[2] * e[8 + a] + e[12 + a]) / w;
    for (int a = 0; a < 3; ++a) out[a] = p[a];
}

} // namespace

void KVX_Viewport::WorldToViewport(const float* world, float* out) const
{
    ProjectThrough(ModelViewProjection, world, out);
}

void KVX_Viewport::ViewportToWorld(const float* point, float* out) const
{
    ProjectThrough(InverseViewProjectionMatrix, point, out);
}

// With an effective zoom of 2 in an 800 x 600 view, s = 1 gives horizontal 0.5 and vertical 0.5 x
// 4/3, about 0.667. The sign of s does not matter.
float KVX_Viewport::GetProjectedAxisLengths(float* horizontal, float* vertical, float s) const
{
    const float* r = RotationMatrix.m;
    const float* m = ModelViewProjection.m;
    const float length = std::fabs(s);
    // Column c of the rotation is the world direction it turns into screen axis c; a
    // direction moves by the 3 x 3 part of the matrix only.
    auto projected = [&](int column) {
        float sum = 0.0f;
        for (int c = 0; c < 3; ++c) {
            const float v = length * (r[column] * m[c] + r[4 + column] * m[4 + c] + r[8 + column] * m[8 + c]);
            sum += v * v;
        }
        return std::sqrt(sum);
    };
    const float h = projected(0);
    const float v = projected(1);
    if (horizontal) *horizontal = h;
    if (vertical) *vertical = v;
    return v;
}

// ==== framing ====

namespace {

constexpr int NoPointsSelectedTextID = 811;

// Accumulated in double: half diagonals and centres of boxes near the float limit stay finite.
struct FramingBox {
    // Min and Max mean something only once Empty is false. The zeros of an empty box are still
    // used: FrameView's mode 2 takes them as the origin.
    double Min[3] = {0.0, 0.0, 0.0};
    double Max[3] = {0.0, 0.0, 0.0};
    bool Empty = true;

    void Add(const float* p)
    {
        for (int a = 0; a < 3; ++a) {
            if (Empty || p[a] < Min[a]) Min[a] = p[a];
            if (Empty || p[a] > Max[a]) Max[a] = p[a];
        }
        // Cleared after the loop, so the first point overwrites both bounds on all three axes.
        // Clearing it inside would leave a Min of 0 on y and z for a first point of (5, 5, 5).
        Empty = false;
    }
};

// The visible vertices of object's mesh in world space; selectedOnly keeps those whose weld
// master carries the selected bit, at the master's position.
void AddObjectVertices(FramingBox& box, const KVX_Object& object, bool selectedOnly)
{
    const TWEMPolyMesh* mesh = object.Mesh.get();
    if (!mesh) return;
    const float* positions = mesh->GetWorkingPositions().GetData();
    const TWEMVertexRecord* records = mesh->GetVertexRecords();
    // The smaller of the two counts bounds both j and the weld master below.
    const auto count = static_cast<int32_t>(
        std::min<size_t>(static_cast<size_t>(mesh->GetVCount()), mesh->GetWorkingPositions().GetCount()));
    if (!positions || !records) return;
    const float* w = object.ObjectToWorldMatrix.m;
    for (int32_t j = 0; j < count; ++j) {
        // The hidden test looks at the vertex itself and not at its weld master, while the
        // selection test below looks at the master.
        if (records[j].Flags & VertexHidden) continue;
        int32_t v = j;
        if (selectedOnly) {
            const int32_t master = records[j].WeldMaster;
            // An unwelded mesh, or a master outside the counted range, leaves the vertex standing
            // for itself. Several vertices sharing a master add the same point again, which does
            // not change the box.
            if (mesh->IsWelded() && master >= 0 && master < count) v = master;
            if (!(records[v].Flags & VertexSelectedKept)) continue;
        }
        const float* p = positions + 3 * static_cast<size_t>(v);
        float world[3];
        for (int c = 0; c < 3; ++c) world[c] = p[0] * w[c] + p[1] * w[4 + c] + p[2] * w[8 + c] + w[12 + c];
        // A position that overflowed would make the whole frame infinite.
        if (std::isfinite(world[0]) && std::isfinite(world[1]) && std::isfinite(world[2])) box.Add(world);
    }
}

// Clamps before narrowing, since converting a double beyond the float range is undefined: 1e39
// becomes about 3.4e38. fmin and fmax drop a NaN operand, so NaN comes out as the upper limit.
float ClampToFloat(double value)
{
    const double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::fmax(-limit, std::fmin(limit, value)));
}

} // namespace

// Collects a world-space box, then derives the look-at from its centre and the zoom from its half
// diagonal. The half diagonal does not depend on the rotation, so the box fits the height from
// whichever side it is seen.
void KVX_Viewport::FrameView(KVX_Object* object, int mode)
{
    if (mode < 1 || mode > 3) return;
    if (mode == 3 && (!object || !object->Mesh || object->Mesh->GetVCount() == 0)) return;

    FramingBox box;
    if (mode == 3) {
        AddObjectVertices(box, *object, false);
    } else {
        // Without an object manager the box stays empty: mode 1 then warns, and mode 2 frames the
        // origin.
        KVX_WorkerManager* managers = GetManagers();
        if (managers && managers->ObjectManager) {
            std::deque<KVX_Object*> objects;
            managers->ObjectManager->GetObjects(objects, mode == 1 ? KVX_ObjectManager::UnlockedWithSelection : 0);
            for (const KVX_Object* each : objects) AddObjectVertices(box, *each, mode == 1);
        }
    }
    if (box.Empty && mode != 2) {
        WEMSystem().ShowWarningIfNew("%s", WEMLanguage().GetText(NoPointsSelectedTextID));
        return;
    }

    double halfDiagonal = 0.0;
    float centre[3];
    for (int a = 0; a < 3; ++a) {
        const double extent = box.Max[a] - box.Min[a];
        halfDiagonal += extent * extent;
        centre[a] = ClampToFloat((box.Min[a] + box.Max[a]) * 0.5);
    }
    // Extents of 2, 4 and 4 give a diagonal of 6 and a half diagonal of 3.
    halfDiagonal = std::sqrt(halfDiagonal) * 0.5;
    SetLookAt(centre, nullptr, 0.0f, false);
    // A single vertex or an empty scene has no extent. Using 1 avoids a zoom of zero, by which
    // BuildModelView would divide.
    if (halfDiagonal < 1e-10) halfDiagonal = 1.0;
    // A half diagonal of 3 with Aspect 0.75 gives zoom 4. In an 800 x 600 view that shows 4 x 0.75
    // = 3 world units above the centre, just the half diagonal.
    SetZoom(Aspect > 1e-30f ? ClampToFloat(halfDiagonal / Aspect) : 1.0f);
    // Read back instead of reusing the computed value, because a held camera keeps its old zoom.
    SceneScale = GetZoom();
    PostEvent(std::make_unique<WEMEvent>(GetID(), EventFramed));
}

// ==== preset and linked views ====

void KVX_Viewport::SetPresetView(void (KVX_Application::*getMatrix)(float*) const, bool autoView)
{
    SetAutoView(autoView);
    // Without a link, UpdateLinkedViewports turns an auto view from the main view and
    // DefaultRotationMatrix, which is why the preset is stored below even if the camera is held.
    CopyViewportIndex = -1;
    const KVX_Application* app = GetApplication();
    if (!app) return;
    TWEMMatrix4 preset;
    (app->*getMatrix)(preset.m);
    SetViewMatrix(preset.m);
    DefaultRotationMatrix = preset;
}

void KVX_Viewport::SetFrontView(bool autoView) { SetPresetView(&KVX_Application::GetFrontViewMatrix, autoView); }
void KVX_Viewport::SetBackView(bool autoView) { SetPresetView(&KVX_Application::GetBackViewMatrix, autoView); }
void KVX_Viewport::SetLeftView(bool autoView) { SetPresetView(&KVX_Application::GetLeftViewMatrix, autoView); }
void KVX_Viewport::SetRightView(bool autoView) { SetPresetView(&KVX_Application::GetRightViewMatrix, autoView); }
void KVX_Viewport::SetTopView(bool autoView) { SetPresetView(&KVX_Application::GetTopViewMatrix, autoView); }
void KVX_Viewport::SetBottomView(bool autoView) { SetPresetView(&KVX_Application::GetBottomViewMatrix, autoView); }

// Copies the camera once, now. Later movement of the other viewport arrives through
// UpdateLinkedViewports, and only while this one is shown with AutoView on. Unlinking leaves the
// camera where it is.
void KVX_Viewport::FollowViewport(const KVX_Viewport* other, bool autoView)
{
    SetAutoView(autoView);
    if (!other) {
        CopyViewportIndex = -1;
        return;
    }
    CopyViewportIndex = other->ViewportIndex;
    SetViewMatrix(other->RotationMatrix.m);
    SetLookAt(other->LookAt, nullptr, 0.0f, false);
    SetZoom(other->GetZoom());
}

// The picture cache, the pending redraw and r4s are not copied either, so a picture captured
// earlier stays marked valid until the caller invalidates it.
void KVX_Viewport::CopyFrom(const KVX_Viewport& other)
{
    if (&other == this) return;
    X = other.X;
    Y = other.Y;
    Width = other.Width;
    Height = other.Height;
    Aspect = other.Aspect;
    ViewportIndex = other.ViewportIndex;
    StoreViewMatrix(ModelViewProjection.m, other.ModelViewProjection.m);
    InverseViewProjectionMatrix = other.InverseViewProjectionMatrix;
    // Copied together with RotationMatrix because SetupProjection takes EyeDirection from the
    // transposed one.
    RotationTransposed = other.RotationTransposed;
    RotationMatrix = other.RotationMatrix;
    DefaultRotationMatrix = other.DefaultRotationMatrix;
    ForceLookAt(other.LookAt);
    ForceZoom(other.Zoom);
    AutoView = other.AutoView;
    ViewLocked = other.IsViewLocked() ? 1 : 0;
    CopyViewportIndex = other.CopyViewportIndex;
    Current = other.Current;
    Maximized = other.Maximized;
    DisplayMode = other.DisplayMode;
    MaterialChannelName = other.MaterialChannelName;
    DisplaySettings->CopyFrom(*other.DisplaySettings);
    // Last: ForceLookAt above adds its own movement to the shift.
    LookAtShiftX = other.LookAtShiftX;
    LookAtShiftY = other.LookAtShiftY;
}

// ==== "viewport" block ====

bool KVX_Viewport::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    TStartTextFileBlock block("viewport", std::to_string(ViewportIndex).c_str(), stream, withBlock);
    if (!KVX_Thingy::SaveToStream_Text(stream, withBlock)) return false;
    WriteKeyMatrix16(stream, "RotationMatrix", RotationMatrix.m);
    WriteKeyMatrix16(stream, "DefaultRotationMatrix", DefaultRotationMatrix.m);
    WriteKeyFloat3(stream, "LookAt", LookAt[0], LookAt[1], LookAt[2]);
    // The loader refuses a zoom below SmallestFileZoom, so a smaller one is raised to it and the
    // file can be read back.
    WriteKeyFloat(stream, "Zoom", std::max(GetZoom(), SmallestFileZoom));
    KVX_WorkerManager* managers = GetManagers();
    // Asks the manager which viewport is current; the Current field is not consulted here.
    const bool isCurrent = managers && managers->ViewportManager
                           && managers->ViewportManager->GetCurrentViewport() == this;
    WriteKeyInt(stream, "Current", isCurrent ? 1 : 0);
    WriteKeyInt(stream, "ViewLocked", IsViewLocked() ? 1 : 0);
    WriteKeyInt(stream, "AutoView", AutoView);
    WriteKeyInt(stream, "CopyViewportIndex", CopyViewportIndex);
    WriteKeyInt(stream, "Maximized", Maximized);
    WriteKeyInt(stream, "DisplayMode", DisplayMode);
    WriteKeyString(stream, "MaterialChannelName", MaterialChannelName);
    // The settings write their own block even when withBlock is false, since the loader recognises
    // them by the "layer" header.
    return DisplaySettings->SaveToStream_Text(stream, true);
}

namespace {

// Exactly count finite numbers, or false with out untouched.
bool ParseFiniteFloats(const char* value, float* out, int count)
{
    // Holds a 4 x 4 matrix, the largest value read here; count must not exceed 16.
    float read[16];
    if (ParseKeyFloats(value, read, count) < count) return false;
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(read[i])) return false;
    std::memcpy(out, read, sizeof(float) * static_cast<size_t>(count));
    return true;
}

// A leading integer; false when the value holds none.
bool ParseInteger(const char* value, int& out)
{
    // Checks for a digit before calling ParseKeyInt, so that text without a number is refused
    // instead of being taken as a value: "-1" passes, "on" and a lone "+" do not.
    const char* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    out = ParseKeyInt(value);
    return true;
}

} // namespace

// The writer appends the display settings as a nested block; the block reader would skip
// it, so the viewport reads it when its header arrives as a key.
bool KVX_Viewport::ReadNestedDisplaySettings(std::FILE* stream)
{
    if (!stream) return false;
    // The position is kept because the check for "{" consumes a line, and the settings' own reader
    // must start at that brace.
    const long start = std::ftell(stream);
    if (start < 0) return false;
    std::string line;
    const bool opens = ReadTextLine(stream, line) && (TrimString(line), line == "{");
    // A stray "layer" key must not make the settings swallow the rest of the file.
    if (std::fseek(stream, start, SEEK_SET) != 0 || !opens) return false;
    return DisplaySettings->LoadFromStream_Text(stream);
}

bool KVX_Viewport::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    // Set before the value is examined, so a refused value or a key passed on to DisplaySettings
    // counts too.
    LoadedFromProject = 1;
    const std::string_view name(key);
    if (name == "RotationMatrix" || name == "DefaultRotationMatrix") {
        TWEMMatrix4 read;
        if (!ParseFiniteFloats(value, read.m, 16)) return false;
        // The Force calls here and below apply even to a held camera, so a ViewLocked key read
        // earlier cannot block the stored view.
        if (name == "RotationMatrix") ForceViewMatrix(read.m);
        else DefaultRotationMatrix = read;
        return true;
    }
    if (name == "LookAt") {
        float read[3];
        if (!ParseFiniteFloats(value, read, 3)) return false;
        ForceLookAt(read);
        return true;
    }
    if (name == "Zoom") {
        // A zoom at or below zero turns the view inside out: refused, the camera kept.
        float read = 0.0f;
        if (!ParseFiniteFloats(value, &read, 1) || !(read >= SmallestFileZoom)) {
            WarnRefusedKeyValue(stream, std::string("The viewport \"") + GetName() + "\"", name, value);
            return false;
        }
        ForceZoom(read);
        return true;
    }
    if (name == "AutoView" || name == "ViewLocked") {
        int read = 0;
        if (!ParseInteger(value, read)) return false;
        (name == "AutoView" ? AutoView : ViewLocked) = read != 0 ? 1 : 0;
        return true;
    }
    // Unlike AutoView and ViewLocked, these two accept whatever ParseKeyInt returns and never
    // report failure; a nonzero result is stored as 1.
    if (name == "Current" || name == "Maximized") {
        (name == "Current" ? Current : Maximized) = ParseKeyInt(value) != 0 ? 1 : 0;
        return true;
    }
    if (name == "CopyViewportIndex") {
        // Used as an index into the manager's four viewports.
        const int read = ParseKeyInt(value);
        // -1 stands for no link and is valid; 4 or -2 is refused and the old link stays.
        if (read < -1 || read > 3) return false;
        CopyViewportIndex = read;
        return true;
    }
    if (name == "DisplayMode") {
        const int read = ParseKeyInt(value);
        if (read < 1 || read > 4) return false;
        DisplayMode = read;
        return true;
    }
    if (name == "MaterialChannelName") {
        SetMaterialChannelName(value);
        return true;
    }
    if (name == "layer") return ReadNestedDisplaySettings(stream);
    return DisplaySettings->LoadFromStream_Text_ConsiderCommand(stream, key, value);
}

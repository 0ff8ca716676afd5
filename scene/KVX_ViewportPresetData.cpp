/*
 * Carries a viewport's camera into a record, back onto a viewport and through keyed text.
 * Capturing also stamps the record with the application's repaint count, which the text form
 * leaves out. Applying does not look at the stored viewport index, so the caller chooses the
 * target. Loading handles one key per call, and a refused value leaves its field as it was.
 */
#include "scene/KVX_ViewportPresetData.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KeyedText.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

KVX_ViewportPresetData::KVX_ViewportPresetData()
{
    SetName("ViewportPresetData");
}

void KVX_ViewportPresetData::CaptureFromViewport(KVX_Viewport& viewport)
{
    const KVX_Application* app = GetApplication();
    // Without an application the number is 0, so such captures all share it.
    SequenceNumber = app ? app->RepaintCount : 0;
    ViewportIndex = viewport.ViewportIndex;
    Zoom = viewport.GetZoom();
    AutoView = viewport.AutoView;
    Maximized = viewport.Maximized;
    viewport.GetLookAt(LookAt);
    std::memcpy(RotationMatrix, viewport.RotationMatrix.m, sizeof RotationMatrix);
}

void KVX_ViewportPresetData::ApplyToViewport(KVX_Viewport& viewport, bool withMaximized) const
{
    const KVX_WorkerManager* managers = GetManagers();
    const KVX_ObjectManager* objects = managers ? managers->ObjectManager : nullptr;
    // Without an object manager there is no scene cube, so the look-at is handed over with no
    // centre or size to limit it.
    if (objects) viewport.SetLookAt(LookAt, objects->SceneCentre, objects->SceneSize, true);
    else viewport.SetLookAt(LookAt, nullptr, 0.0f, false);
    viewport.SetViewMatrix(RotationMatrix);
    viewport.SetZoom(Zoom);
    viewport.SetAutoView(AutoView != 0);
    if (withMaximized) viewport.Maximized = Maximized;
}

bool KVX_ViewportPresetData::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    TStartTextFileBlock block("ViewportPresetData", GetName(), stream, withBlock);
    if (!KVX_Thingy::SaveToStream_Text(stream, withBlock)) return false;
    WriteKeyInt(stream, "ViewportIndex", ViewportIndex);
    WriteKeyFloat3(stream, "LookAt", LookAt[0], LookAt[1], LookAt[2]);
    WriteKeyMatrix16(stream, "RotationMatrix", RotationMatrix);
    // The loader refuses a zoom below this limit, so a smaller one is raised to it and can be read
    // back.
    WriteKeyFloat(stream, "Zoom", std::max(Zoom, TWEM3DViewport::SmallestFileZoom));
    WriteKeyInt(stream, "AutoView", AutoView);
    WriteKeyInt(stream, "Maximized", Maximized);
    return true;
}

bool KVX_ViewportPresetData::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    const std::string_view name(key);
    const std::string what = std::string("The viewport preset record \"") + GetName() + "\"";
    if (name == "ViewportIndex") {
        ViewportIndex = ParseKeyInt(value);
    } else if (name == "LookAt") {
        if (!ParseFiniteKeyFloats(value, LookAt, 3)) WarnRefusedKeyValue(stream, what, name, value);
    } else if (name == "RotationMatrix") {
        if (!ParseFiniteKeyFloats(value, RotationMatrix, 16)) {
            WarnRefusedKeyValue(stream, what, name, value);
            return false;
        }
    } else if (name == "Zoom") {
        float zoom = 0.0f;
        if (ParseFiniteKeyFloats(value, &zoom, 1) && zoom >= TWEM3DViewport::SmallestFileZoom) Zoom = zoom;
        else WarnRefusedKeyValue(stream, what, name, value);
    } else if (name == "AutoView") {
        // Any non-zero number is stored as 1.
        AutoView = ParseKeyInt(value) != 0 ? 1 : 0;
    } else if (name == "Maximized") {
        Maximized = ParseKeyInt(value) != 0 ? 1 : 0;
    }
    // A key not listed above also ends here: it is skipped without a warning and the load goes on.
    return true;
}

/*
 * Turns the deformed shape of each chosen object into a small square picture in which the texture
 * coordinates decide the pixel and the position inside the object's box decides its colour.
 * ExportSculptedPrims drives the work: it asks the user, collects the objects and, for one object
 * at a time, plots the polygon corners, fills the gaps between them, resizes the result and saves
 * it. The plot has to come before the fill, because the depth buffer it leaves behind is what the
 * fill reads as weights to tell set pixels from empty ones. One colour buffer and one depth buffer
 * serve all objects of a run, which works because the plot clears both first.
 */
#include "io/KVX_SculptedPrims.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "io/KVX_IOManager.h"
#include "materials/TWEMImageMap.h"
#include "platform/AtomicFile.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int32_t SculptedPrimPixels = SculptedPrimSide * SculptedPrimSide;
// 32 x 32 quads make 1024 polygons. Another count brings a warning but does not stop the export.
constexpr int32_t SculptedPrimPolygons = 1024;
// A pixel counts as set above this weight, so the 0 left by clearing the depth buffer means unset.
constexpr float SculptedPrimSetWeight = 1e-30f;
constexpr int HighlightObjectTextID = 1244;
constexpr int SculptedPrimCannotCreateTextID = 1020;

const char* const SculptedPrimQuestion =
    "At the moment, this is an experimental export type. If your object started off as a sphere (with spherical "
    "UV mapping)and you morph it into a particular shape, this will export a Sculpted Prim image for 'Second Life' "
    "to reconstruct that shape.\n\nIf you don't know whatany of that means, then don't worry... as soon as I "
    "refine the logic and workflow around this feature, I will create a tutorial showing you how to use it.\n\n"
    "In the mean time, use it at your own risk.\n\nDo you wish to continue?";

// Texture coordinates 0 and 1 land on the centres of the first and last pixel.
int32_t SculptedPrimPixelOf(float t)
{
    // The formula comes to t * 31 + 0.5: 0 gives 0.5 and pixel 0, 0.5 gives 16 and pixel 16, 1
    // gives 31.5 and pixel 31. Coordinates clearly outside 0 to 1 do not wrap round; they return
    // -1 and the caller drops the corner.
    const double at = (double(t) * 31.0 * 0.03125 + 0.015625) * 32.0;
    return at >= 0.0 && at < double(SculptedPrimSide) ? int32_t(at) : -1;
}

// Positions outside the box (a box older than the deformed positions) end at its faces.
unsigned char SculptedPrimChannel(float p)
{
    // Written as a negated comparison so that NaN ends at 0 too and never reaches the cast. Inside
    // the range the fraction is cut off: 0.5 gives 127.5 and is stored as 127.
    if (!(p > 0.0f)) return 0;
    return p >= 1.0f ? 255 : static_cast<unsigned char>(p * 255.0f);
}

std::string SculptedPrimExtension(const std::string& path)
{
    // A dot in front of the last slash belongs to a folder name: "a.b/head" has no extension,
    // "a.b/head.png" gives "png" without the dot.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return path.substr(dot + 1);
}

} // namespace

SculptedPrimPlot PlotSculptedPrimCorners(KVX_Mesh& mesh, unsigned char* rgb, float* depth)
{
    // Cleared before any check, so the buffers are defined for every result. The caller provides
    // 3072 bytes for rgb and 1024 floats for depth.
    std::memset(rgb, 0, size_t(SculptedPrimPixels) * 3);
    std::fill(depth, depth + SculptedPrimPixels, 0.0f);
    if (mesh.GetTVCount() <= 0) return SculptedPrimPlot::NoUVs;
    mesh.UpdateDeformedVertices(true);
    const float* low = mesh.SceneBoxMin;
    float side = 0.0f;
    // One scale, the longest side, is used for all three axes and keeps the proportions: a box of
    // 2 x 1 x 1 reaches 255 in the first channel but 127 in the other two. A side of zero or NaN
    // fails the test below, before anything is divided by it.
    for (int axis = 0; axis < 3; ++axis) side = std::max(side, mesh.SceneBoxMax[axis] - low[axis]);
    if (!(side >= 1e-30f)) return SculptedPrimPlot::FlatGeometry;

    const float* positions = mesh.GetWorkingPositions().GetData();
    const float* uvs = mesh.GetTextureCoordinates().GetData();
    const int32_t vertexCount = mesh.GetVCount();
    const int32_t uvCount = mesh.GetTVCount();
    auto plot = [&](const TWEMPolygon& polygon, int32_t c) {
        const TWEMPolygonCorner& corner = polygon.Corners[c];
        const int32_t vertex = mesh.CornerVertex(polygon, c);
        if (vertex < 0 || vertex >= vertexCount || corner.TVertex < 0 || corner.TVertex >= uvCount) return;
        const float u = uvs[2 * size_t(corner.TVertex)], v = uvs[2 * size_t(corner.TVertex) + 1];
        if (!std::isfinite(u) || !std::isfinite(v)) return;
        const int32_t column = SculptedPrimPixelOf(u), row = SculptedPrimPixelOf(v);
        if (column < 0 || row < 0) return;
        float p[3];
        for (int axis = 0; axis < 3; ++axis) p[axis] = (positions[3 * size_t(vertex) + axis] - low[axis]) / side;
        // The distance from the low corner of the box, divided by slightly more than the square
        // root of 3, so that a position inside the box stays below 1.
        const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / 1.73206f;
        const size_t pixel = size_t(row) * SculptedPrimSide + size_t(column);
        // Where several corners share a pixel, the one farthest from the low corner wins, and on
        // equal depth the later one. The negated test also turns away a NaN distance.
        if (!(depth[pixel] <= d)) return;
        depth[pixel] = d;
        for (int axis = 0; axis < 3; ++axis) rgb[3 * pixel + size_t(axis)] = SculptedPrimChannel(p[axis]);
    };
    for (int32_t p = 0; p < mesh.GetPCount(); ++p) {
        const TWEMPolygon& polygon = mesh.GetPolygon(p);
        if (!polygon.Corners || polygon.CornerCount < 3) continue;
        // Walks the polygon as a triangle fan: a quad plots corners 0, 1, 2 and then 0, 2, 3.
        // Plotting a corner again can change the pixel only where depths are equal.
        for (int32_t k = 2; k < polygon.CornerCount; ++k) {
            plot(polygon, 0);
            plot(polygon, k - 1);
            plot(polygon, k);
        }
    }
    return SculptedPrimPlot::Plotted;
}

void FillEmptyPixelsFromNeighbours(unsigned char* rgb, int32_t width, int32_t height, float* weights)
{
    if (width <= 0 || height <= 0) return;
    const size_t pixels = size_t(width) * size_t(height);
    // Each pass reads rgb and set but writes next and nowSet, so a pixel filled in this pass
    // cannot feed its neighbours before the following one. Without the second pair the result
    // would depend on the scan direction.
    std::vector<unsigned char> next(pixels * 3);
    std::vector<uint8_t> set(pixels), nowSet(pixels);
    for (size_t i = 0; i < pixels; ++i) set[i] = weights[i] > SculptedPrimSetWeight;
    bool setSome = true, foundUnset = true;
    // Ends for certain: every pass that leads to another has set at least one more pixel. An image
    // with no set pixel stops after one pass, all black and with all weights 0.
    while (setSome && foundUnset) {
        setSome = foundUnset = false;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                if (set[i]) {
                    std::memcpy(&next[3 * i], &rgb[3 * i], 3);
                    nowSet[i] = 1;
                    continue;
                }
                foundUnset = true;
                unsigned sum[3] = {0, 0, 0}, count = 0;
                // The window is clamped at the image edges, so a corner pixel sees three
                // neighbours and an inner one eight. The pixel itself lies in the window but is
                // unset and adds nothing.
                for (int32_t ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
                    for (int32_t nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                        const size_t n = size_t(ny) * size_t(width) + size_t(nx);
                        if (!set[n]) continue;
                        for (int c = 0; c < 3; ++c) sum[c] += rgb[3 * n + size_t(c)];
                        ++count;
                    }
                // Integer mean: neighbours of 10, 20 and 25 give 55 / 3 = 18.
                for (int c = 0; c < 3; ++c) next[3 * i + size_t(c)] = count ? static_cast<unsigned char>(sum[c] / count) : 0;
                nowSet[i] = count > 0;
                setSome = setSome || count > 0;
            }
        }
        std::memcpy(rgb, next.data(), pixels * 3);
        set.swap(nowSet);
    }
    for (size_t i = 0; i < pixels; ++i) weights[i] = set[i] ? 1.0f : 0.0f;
}

bool ExportSculptedPrims(WEMEvent*)
{
    TWEMSystem& system = WEMSystem();
    if (!system.Confirm(true, "%s", SculptedPrimQuestion)) return false;
    KVX_WorkerManager* managers = GetManagers();
    if (!managers) return false;
    bool onlyHighlighted = false, onlyCurrent = false;
    // When the chooser returns false no image is written, but the handler still returns true after
    // posting the panel events.
    if (!managers->UtilityManager->ChooseObjectScope(onlyHighlighted, onlyCurrent, nullptr, true,
                                                     UIText(HighlightObjectTextID))) {
        PostEventID(ShowManagerPanelEvent);
        PostEventID(RefreshManagerPanelsEvent);
        return true;
    }
    std::deque<KVX_Object*> objects;
    managers->ObjectManager->GetObjects(objects, onlyHighlighted ? KVX_ObjectManager::HighlightedObjects : 0);
    KVX_Object* current = managers->ObjectManager->GetCurrentObject();
    KVX_IOManager* files = managers->IOManager;
    KVX_Application* app = GetApplication();
    std::string scratchFolder;
    // A reference, so a folder the save dialog stores here ends up in the application's
    // ExportPath; without an application a local string takes its place.
    std::string& folder = app ? app->ExportPath : scratchFolder;
    std::string extension = "PNG";
    const int32_t outputSide = files->SculptedPrimDoubleSize ? 2 * SculptedPrimSide : SculptedPrimSide;

    std::vector<unsigned char> rgb(size_t(SculptedPrimPixels) * 3);
    std::vector<float> depth(SculptedPrimPixels);
    for (KVX_Object* object : objects) {
        if (onlyCurrent && object != current) continue;
        if (!object->Mesh) continue;
        KVX_Mesh& mesh = *object->Mesh;
        // Checked before the dialog opens, which is why only FlatGeometry is tested after the
        // plot.
        if (mesh.GetTVCount() <= 0) {
            system.ShowWarning("The object '%s' has no UV's, so we can't export a sculpted prim for it",
                               object->GetName());
            continue;
        }
        if (mesh.GetPCount() != SculptedPrimPolygons)
            system.ShowWarning("The object '%s' appears not to be a 32x32 primitive, so the exported map may not be as "
                               "expected. Use at your own risk.",
                               object->GetName());
        std::string base = object->GetName();
        RemoveExtension(base);
        const std::string proposed = base + "-Sculpt." + extension;
        std::string filter, path;
        files->BuildImageSaveFilter(filter);
        // Cancelling one dialog ends the whole export; images saved for earlier objects stay.
        if (!system.SaveFileDialogSimple(path, folder, filter.c_str(), proposed.c_str(), true)) return false;
        // The extension carries over to the next proposal: after "head.bmp" the next object is
        // offered as "body-Sculpt.bmp". A path without one keeps the previous extension.
        if (const std::string chosen = SculptedPrimExtension(path); !chosen.empty()) extension = chosen;

        if (PlotSculptedPrimCorners(mesh, rgb.data(), depth.data()) == SculptedPrimPlot::FlatGeometry) {
            system.ShowWarning("The object '%s' has invalid geometry (all points are the same). Cannot export",
                               object->GetName());
            continue;
        }
        FillEmptyPixelsFromNeighbours(rgb.data(), SculptedPrimSide, SculptedPrimSide, depth.data());
        TWEMImageMap image;
        std::vector<unsigned char> sized(size_t(outputSide) * size_t(outputSide) * 3);
        TWEMImageMap::ResizeImageClosest(sized.data(), outputSide, outputSide, rgb.data(), SculptedPrimSide,
                                         SculptedPrimSide, 3);
        image.SetPixels(sized.data(), outputSide, outputSide, 3, false);
        // A failed save is reported and the loop goes on with the next object; the return value
        // stays true.
        if (!image.SaveToFile(path))
            system.ShowWarning(
                "%s",
                platform::WithReplacementRefusal(FillTextSlot(SculptedPrimCannotCreateTextID, path), path).c_str());
    }
    return true;
}

bool RunSculptedPrimExportEvent()
{
    // ExportSculptedPrims does not use its event argument, so the zeros have no effect on the
    // handler.
    WEMEvent event(ExportSculptedPrims, 0, 0);
    return event.Dispatch();
}

#pragma once
// Sculpted-prim images: the shape of a reshaped sphere stored as the colours of a small
// image, one pixel per texture-grid point, each colour a position inside the object's box.
#include <cstdint>

class KVX_Mesh;
class WEMEvent;

constexpr int32_t SculptedPrimSide = 32;

// The export as an event's own handler: asks, chooses the objects, and writes one image
// per object through a save dialog. False when the user declined or cancelled.
bool ExportSculptedPrims(WEMEvent* event);
// Runs the export at once through an event of its own (number 0).
bool RunSculptedPrimExportEvent();
// Every unset pixel (weight not above 1e-30) takes the mean of its set neighbours, pass
// after pass, until a pass sets nothing or nothing is left unset; weights end 0 or 1.
void FillEmptyPixelsFromNeighbours(unsigned char* rgb, int32_t width, int32_t height, float* weights);

enum class SculptedPrimPlot { Plotted, NoUVs, FlatGeometry };
// The corners of the mesh's polygons (scene-space deformed positions, normalised to the
// box) into a 32 x 32 RGB image and its depth buffer, both cleared first. Corners with a
// texture vertex that is not finite are skipped.
SculptedPrimPlot PlotSculptedPrimCorners(KVX_Mesh& mesh, unsigned char* rgb, float* depth);

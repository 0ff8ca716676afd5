#pragma once
// The paint setup wizard: in one step it lays out new texture coordinates (optionally),
// creates one new map per chosen material channel at the chosen size with a neutral start
// colour (a coloured grid in the colour map on request) and assigns the maps to every
// wholly selected material. It cannot be undone, so it asks first and clears the history.
// While "Display UV Mapping" is on it shows the scene's texture layout over the current
// viewport.
#include "tools/KVX_Tool.h"

#include <cstdint>

class KVX_PaintWizard : public KVX_Tool {
public:
    KVX_PaintWizard();
    void CreateParameters() override;
    // The layout preview.
    void DrawOverlay(KVX_Mesh* mesh, KVX_Viewport* viewport, float x, float y) override;
    // Only the current viewport, and only while the preview is on.
    bool AcceptsViewport(const KVX_Viewport* viewport) const override;

    // Maps and materials for TargetMesh. A map that does not fit in memory is reported and
    // the maps made for the mesh are deleted again; false then, and the run stops.
    bool SetupMeshForPainting();

    unsigned char AutoUVMap = 1;
    unsigned char ClearExistingMaps = 0;
    unsigned char CreateColorMap = 1;
    unsigned char CreateBumpMap = 0;
    unsigned char CreateTransparencyMap = 0;
    unsigned char CreateDisplacementMap = 0;
    unsigned char CreateSpecularMap = 0;
    unsigned char CreateAmbientMap = 0;
    unsigned char MakeGrid = 0;
    unsigned char DisplayUVMapping = 0;
    float MapWidth = 2048.0f;
    float MapHeight = 2048.0f;
    int32_t MapWidthPixels = 2048;
    int32_t MapHeightPixels = 2048;
    int32_t SetupCount = 0;         // meshes that received maps in the current run
    KVX_Mesh* TargetMesh = nullptr; // the mesh being set up; not owned
};

// The "Execute" button's handler; the event's target is the button's option, which must
// belong to a paint setup wizard.
bool HandlePaintWizardExecute(WEMEvent* event);

// The colour map's grid, into an RGB image of width x height (3 bytes a pixel, rows in
// buffer order): a gradient, darker lines every 64 pixels and checks of 8.
void FillPaintWizardGrid(unsigned char* pixels, int32_t width, int32_t height);

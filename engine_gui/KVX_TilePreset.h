#pragma once
// A quick slot of the whole brush tiling set-up (style, placement, size, repeat, alignment)
// with the brush image file it was made with; ten of them live for the whole process, and
// the tile preset hotkeys store and recall them.
#include "foundation/KVX_Thingy.h"

#include <array>
#include <string>

class KVX_TilePreset : public virtual KVX_Thingy {
public:
    // The brush tile manager's tiling and the current brush image file; valid from now.
    void Capture();
    // A preset never captured changes nothing. Otherwise the tiling goes back (the size
    // through the tile manager's setters) and the brush image is loaded again unless both
    // names name the same file (one file when both exist, else the same text: on this file
    // system names that differ in case are two files).
    void Apply();
    // Back to a never captured slot.
    void Clear();

    unsigned char Valid = 0;
    int TilingStyle = 0;
    float RotationMatrix[16] = {};
    float TileCentre[3] = {};
    float TileWidth = 1.0f;
    float TileHeight = 1.0f;
    float TileRepeat = 1.0f;
    unsigned char AutoAlign = 0;
    std::string BrushImageFile;
};

constexpr int TilePresetCount = 10;
// The process's ten presets, made on first use.
std::array<KVX_TilePreset, TilePresetCount>& TilePresets();
// Whether the two brush image names name one file.
bool IsSameBrushImageFile(const std::string& a, const std::string& b);

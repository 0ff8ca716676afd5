#pragma once
// A mesh's link to one image map of the scene: it names the image map by id and lists the
// polygons whose materials use it. The mesh keeps these in its material-map list; channels
// name them by id.
#include "foundation/KVX_Thingy.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class TWEMMaterialMapSource;

class TWEMMaterialMap : public virtual KVX_Thingy {
public:
    // Also teaches the mesh's material-map lists how to delete a map.
    TWEMMaterialMap();

    // The image map named by MapSourceID; null for 0 or an image map that is gone.
    TWEMMaterialMapSource* GetSource() const;

    // One line "ID" with this map's own id at the current depth; no block, no base keys.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // "ID" (exact case) goes to SavedID; every key is taken.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    // Id of the image map, 0 for none.
    uint32_t MapSourceID = 0;
    // The map's own id when the project was written, for the project reader to match.
    int32_t SavedID = 0;
    // Position in the mesh's material-map list; -1 until the mesh numbers it.
    int32_t MapIndex = -1;
    // Set by the map manager on the maps the current viewport paints.
    bool PaintTarget = false;
    // A paint stroke's: 1 while the stroke does not paint this map (its polygon
    // collection sets it for every map, then clears it on the maps it writes), and the
    // box the stroke's workers grow over what they paint, empty while min > max.
    unsigned char PaintSkip = 1;
    float PaintBoxMin[2] = {2.0f, 2.0f};
    float PaintBoxMax[2] = {-2.0f, -2.0f};
    // Kept for other code, never read here.
    uint8_t SpareFlags[2] = {1, 1};
    // Polygons whose materials use the map, ascending.
    std::vector<int32_t> Polygons;
};

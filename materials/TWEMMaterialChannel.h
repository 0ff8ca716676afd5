#pragma once
// One surface property of a material (colour, bump, transparency, ...): a colour, a strength
// and an offset, and optionally a material map whose image it paints. The channel's name is
// its object name ("Color", "Bump", ...).
//
// Map of this file:
//   values other code reads and sets directly
#include "foundation/KVX_Thingy.h"

#include <cstdint>
#include <string>
#include <string_view>

class TWEMMaterialChannel : public virtual KVX_Thingy {
public:
    // Empty name, "NO_RENAME" set: the manager tree offers no renaming.
    TWEMMaterialChannel();
    ~TWEMMaterialChannel() override = default;

    // Keeps only the file name: everything up to the last '/' or '\' is dropped, and "." or
    // ".." leave it empty.
    void SetMapFileName(std::string_view path);
    const std::string& GetMapFileName() const { return MapFileName; }
    void GetMapFileName(std::string& buffer) const { buffer = MapFileName; }
    // The map file name as a figure file's reference, resolved against the figure's
    // folder (defined with the figure import).
    void ResolveCR2MapFileName(const std::string& folder);
    // Id of the material map assigned to the channel, 0 for none.
    void SetMapID(uint32_t id) { MapID = id; }
    uint32_t GetMapID() const { return MapID; }

    // Every value, flags and the name included (the map file name again without folder).
    void CopyFrom(const TWEMMaterialChannel& other);
    // The short label of the standard channel names; any other name as it is.
    std::string GetShortDisplayName() const;

    // ==== values other code reads and sets directly ====

    float StrengthMin = 0.0f;
    float StrengthMax = 1.0f;
    float Strength = 1.0f;
    float Offset = 0.0f;
    float Color[3] = {1.0f, 1.0f, 1.0f};
    bool UsesColor = true;   // the channel offers a colour
    bool UseStrength = true; // the channel offers a strength control
    bool UseOffset = false;
    bool IsStandard = false; // one of the six standard channels
    bool Shown = false;      // the material panel lists the channel
    bool Unavailable = false;
    // Position of the channel's image map in the map manager's list, as saved; -1 for none.
    int32_t TextureIndex = -1;

    // Kept and copied, never read here.
    uint8_t SpareFlag = 1;
    int32_t SpareInts[2] = {0, 0};
    float SpareFloats[9] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

private:
    std::string MapFileName;
    uint32_t MapID = 0;
};

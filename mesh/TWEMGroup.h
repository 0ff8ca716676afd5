#pragma once
// The parts a mesh was imported from: one record per file read, with the index ranges the
// file's elements took in the mesh, and the mesh's list of them.
#include "foundation/TWEMThingy.h"
#include "foundation/WEMList.h"

#include <cstdint>

class TWEMGroup : public TWEMThingy {
public:
    TWEMGroup() = default;

    // First and last index (inclusive) of each kind of element; -1 when not set.
    int32_t FirstVertex = -1, LastVertex = -1;
    int32_t FirstTVertex = -1, LastTVertex = -1;
    int32_t FirstNormal = -1, LastNormal = -1;
    int32_t FirstPolygon = -1, LastPolygon = -1;
    int32_t FirstLine = -1, LastLine = -1;
    // Kept for other code, never read here.
    int32_t Spare = -1;
};

// The list frees only its storage; its owner calls DeleteMembers.
class TWEMGroupList : public WEMList<TWEMGroup*>, public TWEMThingy {
public:
    TWEMGroupList();

    // Deletes every part and empties the list.
    void DeleteMembers();
};

// Renames parts whose names repeat (ignoring case): walking from the last part to the
// first, a part whose name another part also has becomes "name (n)" with the smallest n
// that no other part has. Of several parts with one name the first keeps it.
void MakeImportedPartNamesUnique(TWEMGroupList& parts);

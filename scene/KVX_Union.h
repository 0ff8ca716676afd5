#pragma once
// Manager-tree entries that stand for the same-named morph or selection of every mesh:
// a name (the members' shared name) and the ids of the members. The union owns the id
// list, never the morphs or selections, which belong to their meshes' trees; the tree
// group that lists a union owns the union.
#include "foundation/KVX_Thingy.h"
#include "foundation/WEMList.h"
#include <cstdint>

class KVX_Morph;
class KVX_Selection;

template <class T>
class KVX_Union : public virtual KVX_Thingy {
public:
    using MemberType = T;
    WEMList<uint32_t> MemberIDs;
};

class KVX_MorphUnion : public KVX_Union<KVX_Morph> {
};

class KVX_SelectionUnion : public KVX_Union<KVX_Selection> {
};

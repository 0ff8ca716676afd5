#pragma once
// Manager-tree entries that stand for the same-named morph or selection of every mesh:
// a list of member ids. The morphs and selections themselves come with the scene's
// morph and selection subsystems; until then a union holds only its ids.
#include "foundation/KVX_Thingy.h"
#include "foundation/WEMList.h"
#include <cstdint>

class KVX_Morph;
class KVX_Selection;

template <class T>
class KVX_Union : public virtual KVX_Thingy {
public:
    WEMList<uint32_t> MemberIDs;
};

class KVX_MorphUnion : public KVX_Union<KVX_Morph> {
};

class KVX_SelectionUnion : public KVX_Union<KVX_Selection> {
};

#pragma once
// Root and folders of the morph manager's tree ("Morphs") and of the selection manager's
// tree ("Selection Presets"): top tree groups whose members are unions.
#include "materials/KVX_LayerGroup.h"

class KVX_MorphUnion;
class KVX_SelectionUnion;

class KVX_MorphUnionGroup : public KVX_UnionGroup<KVX_MorphUnion> {
};

class KVX_SelectionUnionGroup : public KVX_UnionGroup<KVX_SelectionUnion> {
};

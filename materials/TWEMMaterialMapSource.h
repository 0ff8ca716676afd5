#pragma once
// An image map of the scene: what a material map names. The scene's image-map layer (mask,
// per-layer images, change tiles) is built on this; until then no object of this type
// exists, so a lookup by id finds none.
#include "materials/TWEMImageMap.h"

#include <cstdint>

class TWEMMaterialMapSource : public TWEMImageMap {
public:
    TWEMMaterialMapSource() = default;
};

// The registry lookup with the type checked: null for 0, a gone id or another kind of object.
inline TWEMMaterialMapSource* GetMapSourceByID(uint32_t id)
{
    return GetThingyAs<TWEMMaterialMapSource>(id);
}

#include "brushes/KVX_PaintBrush_BaseV3.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"

#include <algorithm>
#include <initializer_list>

namespace {

const KVX_BrushTileManager* TileManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->BrushTileManager : nullptr;
}

bool IsOneOf(int32_t mode, std::initializer_list<int32_t> modes)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

} // namespace

bool KVX_PaintBrush_BaseV3::UsesTiledBrushImage() const
{
    const KVX_BrushTileManager* tiles = TileManager();
    return tiles && tiles->TileBrushTexture && !IsOneOf(GetBlendMode(), {2, 3, 28, 39, 40, 42});
}

bool KVX_PaintBrush_BaseV3::UsesBrushImage() const
{
    const KVX_BrushTileManager* tiles = TileManager();
    return tiles && tiles->HasBrushImage && !IsOneOf(GetBlendMode(), {2, 3, 4, 28, 39, 40, 42, 43});
}

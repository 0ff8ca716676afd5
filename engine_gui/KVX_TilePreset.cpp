/*
 * Copies the brush tiling between the tile manager and a preset slot, in both directions, together
 * with the name of the brush image file held by the IO manager. Capture marks the slot valid and
 * Apply does nothing until then. Both do nothing without a tile manager, so a failed Capture
 * leaves the slot's earlier content in place.
 */
#include "engine_gui/KVX_TilePreset.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "io/KVX_IOManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

std::array<KVX_TilePreset, TilePresetCount>& TilePresets()
{
    static std::array<KVX_TilePreset, TilePresetCount> presets;
    return presets;
}

bool IsSameBrushImageFile(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    // The error code form does not throw for missing files; an error counts as different files.
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

void KVX_TilePreset::Capture()
{
    KVX_WorkerManager* managers = GetManagers();
    const KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    if (!tiles) return;
    TilingStyle = tiles->BrushTilingStyle;
    std::copy(std::begin(tiles->TileRotationMatrix.m), std::end(tiles->TileRotationMatrix.m), RotationMatrix);
    std::copy(std::begin(tiles->TileCentre), std::end(tiles->TileCentre), TileCentre);
    TileWidth = tiles->TileWidth;
    TileHeight = tiles->TileHeight;
    TileRepeat = tiles->TileRepeat;
    AutoAlign = tiles->AutoAlignTilingWithViewport;
    // Without an IO manager the preset is still valid, with an empty image name.
    BrushImageFile = managers->IOManager ? managers->IOManager->BrushTileImageFileName : std::string();
    Valid = 1;
}

void KVX_TilePreset::Apply()
{
    if (!Valid) return;
    KVX_WorkerManager* managers = GetManagers();
    KVX_BrushTileManager* tiles = managers ? managers->BrushTileManager : nullptr;
    if (!tiles) return;
    tiles->SetTilingStyle(TilingStyle);
    std::copy(std::begin(RotationMatrix), std::end(RotationMatrix), tiles->TileRotationMatrix.m);
    std::copy(std::begin(TileCentre), std::end(TileCentre), tiles->TileCentre);
    tiles->SetTileWidth(TileWidth);
    tiles->SetTileHeight(TileHeight);
    tiles->TileRepeat = TileRepeat;
    tiles->AutoAlignTilingWithViewport = AutoAlign;
    tiles->TilePrepared = 0; // the tile view shows the old placement
    KVX_IOManager* io = managers->IOManager;
    // Comparing first spares a reload when the image is already the current one.
    if (io && !IsSameBrushImageFile(BrushImageFile, io->BrushTileImageFileName)) io->LoadBrushTileImage(BrushImageFile);
}

void KVX_TilePreset::Clear()
{
    // Size and repeat go back to 1, not 0, the same values a new slot starts with.
    Valid = 0;
    TilingStyle = 0;
    std::fill(std::begin(RotationMatrix), std::end(RotationMatrix), 0.0f);
    std::fill(std::begin(TileCentre), std::end(TileCentre), 0.0f);
    TileWidth = TileHeight = TileRepeat = 1.0f;
    AutoAlign = 0;
    BrushImageFile.clear();
}

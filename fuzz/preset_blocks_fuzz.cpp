// Preset blocks: the first byte picks the kind (tool, brush tile, viewport), the rest is the
// block. Whatever it holds, the preset keeps only values its settings can take (a tiling
// style 0-3, a layout 0-5, a special view mode 0-4, a culling method 0-4, finite numbers,
// zooms above 0), and what it writes reads back and writes again to the same text.
#include "core/KVX_Preset.h"
#include "foundation/ErrorReporting.h"
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::unique_ptr<KVX_Preset> MakePreset(uint8_t kind)
{
    switch (kind % 3) {
    case 0: return std::make_unique<KVX_ToolPreset>();
    case 1: return std::make_unique<KVX_BrushTilePreset>();
    default: return std::make_unique<KVX_ViewportPresetB>();
    }
}

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

void CheckPreset(const KVX_Preset& preset)
{
    if (const auto* tool = dynamic_cast<const KVX_ToolPreset*>(&preset)) {
        if (tool->HiddenSurfaceRemovalMethod < 0 || tool->HiddenSurfaceRemovalMethod > 4) __builtin_trap();
        if (!std::isfinite(tool->FadeFalloff) || !std::isfinite(tool->FadeCutoff)) __builtin_trap();
    } else if (const auto* tile = dynamic_cast<const KVX_BrushTilePreset*>(&preset)) {
        if (tile->Style < 0 || tile->Style > 3) __builtin_trap();
        if (!AllFinite(tile->TileRotationMatrix, 16) || !AllFinite(tile->TileCentre, 3)) __builtin_trap();
        if (!std::isfinite(tile->TileWidth) || !std::isfinite(tile->TileHeight) || !std::isfinite(tile->TileRepeat))
            __builtin_trap();
    } else if (const auto* view = dynamic_cast<const KVX_ViewportPresetB*>(&preset)) {
        if (view->ViewportConfiguration < 0 || view->ViewportConfiguration > 5) __builtin_trap();
        if (view->SpecialDisplayMode < 0 || view->SpecialDisplayMode > 4) __builtin_trap();
        for (int i = 0; i < KVX_ViewportPresetB::RecordCount; ++i) {
            const KVX_ViewportPresetData& record = view->Records[i];
            if (!(record.Zoom > 0.0f) || !std::isfinite(record.Zoom)) __builtin_trap();
            if (!AllFinite(record.LookAt, 3) || !AllFinite(record.RotationMatrix, 16)) __builtin_trap();
            if (std::string(record.GetName()) != "Viewport " + std::to_string(i)) __builtin_trap();
        }
    }
}

// Reads one block; false when the reader refused the file as a whole.
bool ReadPreset(KVX_Preset& preset, const uint8_t* data, size_t size)
{
    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return false;
    SetTextBlockDepth(0);
    TWEMFileErrorScope fileErrors;
    try {
        preset.LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (WEMSystem().SetWarningCallback([](const char*) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    std::unique_ptr<KVX_Preset> preset = MakePreset(data[0]);
    const bool read = ReadPreset(*preset, data + 1, size - 1);
    CheckPreset(*preset);
    if (!read) return 0;

    const std::string written = SavedBlockWithoutIDs(*preset);
    std::unique_ptr<KVX_Preset> again = MakePreset(data[0]);
    if (!ReadPreset(*again, reinterpret_cast<const uint8_t*>(written.data()), written.size())) __builtin_trap();
    CheckPreset(*again);
    if (SavedBlockWithoutIDs(*again) != written) __builtin_trap();
    return 0;
}

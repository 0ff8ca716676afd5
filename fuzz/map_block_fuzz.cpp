// "map" blocks of image maps: whatever a block holds, the map and its layer images keep
// their sides within the limit and their masks at their own size, no layer image holds
// layers of its own, and what was read writes and reads back to the same text.
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ImageFiles.h"
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "fuzz/FuzzSupport.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "tests/support/TestEngine.h"

#include <stdexcept>
#include <string>

namespace {

int WarningCount = 0;

// An engine whose layer stack holds the layers the seeds name.
KVX_MapLayerGroup* LayerStack()
{
    static KVX_MapLayerGroup* stack = [] {
        WEMSystem().SetWarningCallback([](const char*) { ++WarningCount; });
        static TestEngine engine;
        KVX_MapLayerGroup* layers = engine.Managers->MapManager->GetLayerStack();
        for (const char* name : {"Background", "Top"}) layers->CreateLayer()->SetName("%s", name);
        engine.Managers->MapManager->RefreshCurrentMapLayers();
        return layers;
    }();
    return stack;
}

bool Sound(TWEMMaterialMapSource& map)
{
    const int64_t w = map.GetWidth(), h = map.GetHeight();
    if (w < 0 || h < 0 || w > MaxMapSize || h > MaxMapSize) return false;
    if ((map.GetPixels() != nullptr) != (w > 0 && h > 0)) return false;
    if (map.GetPixels() && map.GetBytesPerPixel() != 3) return false;
    return !map.GetMaskPixels() || map.IsMaskSizeValid();
}

std::string Saved(TWEMMaterialMapSource& map)
{
    return WrittenWithoutIDs([&](std::FILE* stream) {
        SetTextBlockDepth(1);
        map.SaveToStream_Text(stream, true);
        SetTextBlockDepth(0);
    });
}

// Unlinks the map's layer images from the stack's layers before the map goes.
void Forget(TWEMMaterialMapSource& map)
{
    for (KVX_Thingy* member : LayerStack()->GetMembers())
        if (auto* layer = dynamic_cast<KVX_LayerDefinition*>(member)) layer->DetachFromDataSet(map.GetID());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KVX_MapLayerGroup* stack = LayerStack();
    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    SetTextBlockDepth(0);
    TWEMMaterialMapSource map;
    map.SetLayerStack(stack);
    try {
        map.LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
    }
    if (!Sound(map)) __builtin_trap();
    for (const auto& entry : map.GetDataByLayer()) {
        TWEMMaterialMapSource* image = GetMapSourceByID(entry.second);
        if (!image || image == &map || !Sound(*image) || !image->GetDataByLayer().empty()) __builtin_trap();
    }

    const std::string text = Saved(map);
    TWEMMaterialMapSource copy;
    copy.SetLayerStack(stack);
    const int warningsBefore = WarningCount;
    const std::string block = "map\t0\n{\n" + text + "}\n";
    FuzzFile reread = FuzzStream(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    copy.LoadFromStream_Text(reread.get());
    if (WarningCount != warningsBefore || Saved(copy) != text) __builtin_trap();
    Forget(copy);
    Forget(map);
    return 0;
}

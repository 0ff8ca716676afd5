// "mapLayer" blocks: whatever the file holds, the layer keeps a kernel and a strength
// inside its range.
#include "foundation/KeyedText.h"
#include "fuzz/FuzzSupport.h"
#include "materials/KVX_MapLayer.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    SetTextBlockDepth(0);
    KVX_MapLayer layer;
    try {
        layer.LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
    }
    const float s = layer.GetStrength();
    if (!layer.GetBlendKernel() || !(s >= layer.GetMinStrength()) || !(s <= layer.GetMaxStrength()))
        __builtin_trap();
    return 0;
}

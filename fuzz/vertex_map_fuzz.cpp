// Vertex-map blocks: a map that refuses or passes over a block keeps its elements.
#include "foundation/KeyedText.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/KVX_VertexMap.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    SetTextBlockDepth(0);
    KVX_VertexMap3D map;
    map.Reallocate(2);
    for (size_t i = 0; i < 6; ++i) map.GetData()[i] = float(i);
    try {
        map.LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
        if (map.GetCount() != 2 || map.GetData()[5] != 5.0f) __builtin_trap();
    }
    // Every element read must be addressable.
    volatile float sum = 0;
    for (size_t i = 0; i < map.GetCount() * 3; ++i) sum = sum + map.GetData()[i];
    return 0;
}

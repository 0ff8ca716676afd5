// "selection" blocks: whatever the file holds, the selection ends either as the block said
// or empty and full, and every weight it claims can be read.
#include "foundation/KeyedText.h"
#include "foundation/VirtualMemory.h"
#include "fuzz/FuzzSupport.h"
#include "scene/KVX_Selection.h"

#include <cmath>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Read blocks are parked, so the store must run.
    static const bool storeStarted = (VirtualMemoryInit(), true);
    (void)storeStarted;
    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    SetTextBlockDepth(0);
    KVX_Selection selection(3, 0);
    selection.SetVSelect(1, 1.0f);
    bool threw = false;
    try {
        selection.LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
        threw = true;
    }
    const int type = selection.GetSelectionType();
    if (type != 0 && type != 1) __builtin_trap();
    if (threw && (selection.GetVCount() != 0 || selection.IsCompressed())) __builtin_trap();
    // A compressed block may claim any count with no data behind it: the tree of the
    // owning mesh compares it with the mesh's own. Expanding one here would only measure
    // the heap.
    if (selection.IsCompressed() && selection.GetVCount() > (1 << 20)) return 0;
    // Expanding must leave the full form with every weight a number.
    const float* weights = selection.GetWeights();
    if (selection.IsCompressed() || selection.GetDeltaCount() != 0) __builtin_trap();
    for (int i = 0; i < selection.GetVCount(); ++i)
        if (!std::isfinite(weights[i])) __builtin_trap();
    return 0;
}

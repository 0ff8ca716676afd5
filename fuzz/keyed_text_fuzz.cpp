// Keyed-text blocks: a group tree (engine object keys, nested and skipped blocks) and a
// Base64 block read from the same bytes.
#include "foundation/KVX_TreeGroup.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "fuzz/FuzzSupport.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    SetTextBlockDepth(0);
    try {
        KVX_TreeGroup top;
        top.LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
        // "Invalid data in file": the documented refusal.
    }
    std::rewind(stream.get());
    try {
        int64_t count = -1;
        uint8_t* bytes = ReadBase64Block(stream.get(), count);
        if (count < 0 || (count > 0 && !bytes)) __builtin_trap();
        MemFree(bytes);
    } catch (const std::logic_error&) {
    }
    return 0;
}

// "morph" blocks: whatever a block holds, the morph is left usable (every delta names one
// of its vertices, every number is finite), a refused block leaves it empty, and what it
// accepted writes and reads back to the same text.
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "fuzz/FuzzSupport.h"
#include "scene/KVX_Morph.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

int WarningCount = 0;

bool Finite3(const float* xyz)
{
    return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        VirtualMemoryInit();
        WEMSystem().SetWarningCallback([](const char*) { ++WarningCount; });
        return true;
    }();
    (void)started;

    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    SetTextBlockDepth(0);
    KVX_Morph morph(4);
    try {
        morph.LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
        if (morph.GetVCount() != 0 || morph.IsCompressed()) __builtin_trap();
        return 0;
    }
    if (!std::isfinite(morph.Strength) || !std::isfinite(morph.MinStrength) || !std::isfinite(morph.MaxStrength))
        __builtin_trap();

    morph.BeginUsing("BeginUsingMorph");
    int index = -1;
    float* xyz = nullptr;
    for (bool more = morph.GetFirstDelta(index, xyz); more; more = morph.GetNextDelta(index, xyz))
        if (index < 0 || index >= morph.GetVCount() || !Finite3(xyz)) __builtin_trap();

    const std::string text = SavedBlockWithoutIDs(morph);
    KVX_Morph copy;
    const int warningsBefore = WarningCount;
    FuzzFile reread = FuzzStream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    copy.LoadFromStream_Text(reread.get());
    if (WarningCount != warningsBefore || SavedBlockWithoutIDs(copy) != text) __builtin_trap();

    // A compressed block may claim any vertex count with no data behind it: the owning
    // mesh compares it with its own. Expanding one here would only measure the heap.
    if (morph.IsCompressed() && morph.GetVCount() > (1 << 20)) return 0;
    const float* offsets = morph.GetPointerToExpandedArray();
    for (int i = 0; i < morph.GetVCount(); ++i)
        if (!Finite3(offsets + 3 * size_t(i))) __builtin_trap();
    return 0;
}

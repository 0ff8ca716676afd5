// The morph manager's tree of unions: whatever the file holds, every union has finite
// strengths and a cleaned name, and what was read writes and reads back to the same text.
#include "foundation/KVX_TreeGroup.h"
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "fuzz/FuzzSupport.h"
#include "scene/KVX_Union.h"
#include "scene/KVX_UnionGroup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

int WarningCount = 0;

bool Clean(const char* name)
{
    return std::strlen(name) <= TWEMThingy::MaxNameLength && !std::strpbrk(name, "%/:\\");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        WEMSystem().SetWarningCallback([](const char*) { ++WarningCount; });
        return true;
    }();
    (void)started;

    FuzzFile stream = FuzzStream(data, size);
    if (!stream) return 0;
    SetTextBlockDepth(0);
    auto tree = std::make_unique<KVX_MorphUnionGroup>();
    tree->SetKeyword("morphs");
    try {
        tree->LoadFromStream_Text(stream.get());
    } catch (const std::logic_error&) {
        return 0;
    }

    auto all = KVX_TreeGroup::CollectThingies(tree.get(), true, true, false);
    for (KVX_Thingy* entry : *all) {
        if (entry != tree.get() && !Clean(entry->GetName())) __builtin_trap();
        auto* u = dynamic_cast<KVX_MorphUnion*>(entry);
        if (!u) continue;
        if (!std::isfinite(u->Strength) || !std::isfinite(u->MinStrength) || !std::isfinite(u->MaxStrength))
            __builtin_trap();
        if (u->GetMemberCount() != 0) __builtin_trap();
    }

    // A hidden group writes nothing, the top one included, so there is nothing to read back.
    if (tree->IsHidden()) return 0;
    const std::string text = SavedBlockWithoutIDs(*tree);
    auto copy = std::make_unique<KVX_MorphUnionGroup>();
    copy->SetKeyword("morphs");
    const int warningsBefore = WarningCount;
    FuzzFile reread = FuzzStream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    SetTextBlockDepth(0);
    copy->LoadFromStream_Text(reread.get());
    if (WarningCount != warningsBefore || SavedBlockWithoutIDs(*copy) != text) __builtin_trap();
    return 0;
}

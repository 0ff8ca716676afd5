// The kinds enter their table while the program starts, from the folders of their data:
// a file the linker left out would leave its records restoring nothing, without a word.
#include "core/KVX_UndoRecordKind.h"

#include "core/KVX_Undo.h"

#include <gtest/gtest.h>

#include <set>

TEST(KVX_UndoRecordKind, EveryNumberedTypeHasItsKindAndTheSceneItsObjects)
{
    // 1006 names no map source any record carries, and 1009 was never a type.
    const std::set<int32_t> withoutKind = {UndoTypeMapSource, 1009};
    for (int32_t type = UndoTypeLabel; type <= UndoTypePolygonGroupStates; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(KVX_UndoRecordKind::Find(type) != nullptr, withoutKind.count(type) == 0);
    }
    for (int32_t type : {-1, 0, 999, UndoTypePolygonGroupStates + 1, 5000})
        EXPECT_EQ(KVX_UndoRecordKind::Find(type), nullptr) << type;
    EXPECT_NE(KVX_UndoObjects::Get(), nullptr);
}

// The display group whose colour stands for a polygon.
#include "scene/KVX_Mesh.h"

#include "core/KVX_WorkerManager.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Each slot's bit is ORed in, so order and repeats don't matter, and an empty list gives 0, the
// word of a polygon in no group.
uint32_t Groups(std::initializer_list<int32_t> slots)
{
    uint32_t word = 0;
    for (int32_t g : slots) word |= KVX_LayerManager::GroupBit(g);
    return word;
}

} // namespace

TEST(KVX_MeshDisplayGroup, TheHighestVisibleGroupInUseColoursThePolygonElseTheCurrentOne)
{
    TestEngine engine;
    KVX_LayerManager& layers = *engine.Managers->LayerManager;
    // Slots 2, 5 and 7 are in use, 7 is also hidden, and 9 is out of use. Hidden and disabled
    // groups are thus separate reasons for passing a group over.
    for (int32_t g : {2, 5, 7}) layers.GetDisplayGroup(g)->Enable();
    layers.GetDisplayGroup(7)->DisplayFlags |= KVX_Layer::Hidden;
    layers.GetDisplayGroup(9)->Disable();
    const struct {
        const char* What;
        uint32_t Word;
        int32_t Current;
        int32_t Expected;
    } cases[] = {
        {"the highest visible group in use", Groups({2, 5}), 0, 5},
        {"a hidden group is passed over", Groups({2, 7}), 0, 2},
        {"a group out of use is passed over", Groups({2, 9}), 0, 2},
        {"only hidden: the current group holding it", Groups({7, 9}), 9, 9},
        {"only hidden, current elsewhere: the highest holding it", Groups({7, 9}), 2, 9},
        {"in no group: group 0", 0, 5, 0},
        {"only group 0's own bit", Groups({0}), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The lookup takes only the word, so the current group must be set on the layer manager
        // before each call. With word {7, 9} and current group 2, slot 2 is not in the word, so 9
        // wins.
        layers.CurrentGroup = c.Current;
        EXPECT_EQ(KVX_Mesh::GetDisplayGroupForFlags(c.Word), layers.GetDisplayGroup(c.Expected));
    }
}

// The numbered culling choices of the option panels, through the value-command handler.
#include "core/CommandHandlers.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_CullingManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace culling_value_commands_test {

std::vector<int32_t> PostedIDs;
std::vector<std::string> ShownWarnings;

TEST(CullingValueCommands, EachNumberSetsItsMethodAndAsksForNewToolOptions)
{
    TestEngine engine;
    KVX_CullingManager& culling = *engine.Managers->CullingManager;
    SetEventPostHook([](WEMEvent* event) { PostedIDs.push_back(event->ID); });
    WEMSystem().SetWarningCallback([](const char* text) { ShownWarnings.push_back(text); });
    const std::string backfaceWarning = WEMLanguage().GetText(1670);
    ASSERT_EQ(backfaceWarning.rfind("Backface culling is a simplistic method", 0), 0u);

    const struct {
        int32_t Number;
        bool Handled;
        int32_t Method; // in force afterwards
        bool Warns;
    } cases[] = {
        {2071, true, 3, false}, {2068, true, 0, false},  {2069, true, 1, true},   {2070, true, 2, false},
        {2072, true, 4, false}, {2000, false, 4, false}, {2031, false, 4, false},
    };
    for (const auto& c : cases) {
        PostedIDs.clear();
        ShownWarnings.clear();
        WEMEvent event(c.Number);
        EXPECT_EQ(HandleValueCommand(&event), c.Handled) << c.Number;
        EXPECT_EQ(culling.GetCullingMethod(), c.Method) << c.Number;
        EXPECT_EQ(culling.GetRequestedCullingMethod(), c.Method) << c.Number;
        EXPECT_EQ(PostedIDs, c.Handled ? std::vector<int32_t>{KVX_CullingManager::EventCullingMethodChanged}
                                       : std::vector<int32_t>{})
            << c.Number;
        EXPECT_EQ(ShownWarnings, c.Warns ? std::vector<std::string>{backfaceWarning} : std::vector<std::string>{})
            << c.Number;
    }
    SetEventPostHook(nullptr);
    WEMSystem().SetWarningCallback(nullptr);
}

} // namespace culling_value_commands_test

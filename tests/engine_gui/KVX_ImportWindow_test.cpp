// The import window's file choice: an existing path or the dialog's answer becomes the file
// manager's next import, and the import event of its format is posted.
#include "engine_gui/dialogs/KVX_ImportWindow.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "tests/support/QueuedEvents.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Runs the import window's file choice through a table of cases on one test engine, without
// showing a dialog. Each case queues the answers that the host will give, calls ImportAtOnce and
// then compares its result, the posted events, the stored file name, the warnings and the number
// of boxes. Warnings, events and the host's log are emptied between cases, so that each case sees
// just its own.
std::vector<std::string>& ImportWarnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

TEST(ImportWindowTest, TheChosenFileIsImportedByTheEventOfItsFormat)
{
    TestEngine engine;
    KVX_IOManager& files = *engine.Managers->IOManager;
    // With merging on for selection sets and off for morph sets, just the morph set cases bring up
    // the question.
    files.MergeSelectionSet = true;
    files.MergeMorphSet = false;
    // The lambda captures nothing and reaches the list through the static in ImportWarnings, which
    // outlives this test; the callback is taken out again at the end.
    WEMSystem().SetWarningCallback([](const char* text) { ImportWarnings().push_back(text); });
    const std::string existing = engine.Root + "given.obj";
    std::ofstream(existing) << "v 0 0 0\n";
    TakeQueuedEventIDs();
    engine.Host.ClearLog(); // the engine start's own boxes

    struct Case {
        const char* given;  // a path handed in
        const char* chosen; // the dialog's answer; null: cancelled
        int question;       // 1: answered Yes, -1: answered No, 0: none asked
        bool imported;
        std::vector<int32_t> events;
        const char* warning;
    };
    const Case cases[] = {
        {"given.obj", nullptr, 0, true, {11006}, nullptr},
        {"", "/models/Figure.CRZ", 0, true, {11005}, nullptr},
        {"missing.obj", "/models/mesh.Obj", 0, true, {11006}, nullptr},
        {"", "/sets/all.selset", 0, true, {11023}, nullptr},
        // A morph set that replaces the set asks first.
        {"", "/sets/all.morset", 1, true, {11025}, nullptr},
        {"", "/sets/all.morset", -1, false, {}, nullptr},
        {"", "/layers/a.DisplayGroupSet", 0, true, {11027}, nullptr},
        {"", "/pictures/skin.png", 0, false, {}, "The extension \"png\" is not a supported file format."},
        {"", nullptr, 0, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + " / " + (c.chosen ? c.chosen : "cancel"));
        ImportWarnings().clear();
        // An empty path stays empty; joined to the root it would name the directory instead of
        // asking for the dialog.
        const std::string given = *c.given ? engine.Root + c.given : std::string();
        if (c.chosen) engine.Host.QueueFileDialogAnswer(c.chosen);
        else if (!*c.given) engine.Host.QueueFileDialogCancel();
        if (c.question) engine.Host.QueueBoxAnswer(c.question > 0 ? TWEMBoxAnswer::Yes : TWEMBoxAnswer::No);
        EXPECT_EQ(KVX_ImportWindow::ImportAtOnce(given), c.imported);
        EXPECT_EQ(TakeQueuedEventIDs(), c.events);
        // A name can be stored without an import: answering No to the morph set question leaves
        // the chosen path there, while a cancel or an unsupported extension leaves the name empty.
        if (c.imported) EXPECT_EQ(files.CurrentFileName, c.chosen ? std::string(c.chosen) : given);
        else EXPECT_EQ(files.CurrentFileName, c.chosen && !c.warning ? std::string(c.chosen) : std::string());
        if (c.warning) {
            ASSERT_EQ(ImportWarnings().size(), 1u);
            EXPECT_EQ(ImportWarnings()[0], c.warning);
        } else {
            EXPECT_TRUE(ImportWarnings().empty());
        }
        EXPECT_EQ(engine.Host.GetLog().Boxes.size(), c.question ? 1u : 0u);
        engine.Host.ClearLog();
    }
    WEMSystem().SetWarningCallback(nullptr);
}

} // namespace

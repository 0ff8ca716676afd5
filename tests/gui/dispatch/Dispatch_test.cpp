// The dispatcher without a display: records, the table, the name map, the suspender, the
// help search address and the update start.
#include "foundation/TWEMSystem.h"
#include "gui/CommandOps.h"
#include "gui/EventDispatch.h"
#include "platform/TempFiles.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace KVX::GUI;

// Only the first "::" cuts the name. "KVX::GUI::EventDispatch::Undo" loses "KVX" and keeps its two
// later separators, a name with no separator stays whole, and a bare "::" leaves an empty name.
TEST(CommandRecords, MakeCommandKeepsWhatFollowsTheFirstDoubleColonAndConsumesTheName)
{
    struct Case {
        const char* Given;
        const char* Kept;
    } cases[] = {
        {"ToggleMenuFrame", "ToggleMenuFrame"},
        {"EventDispatch::ToggleMenuFrame", "ToggleMenuFrame"},
        {"KVX::GUI::EventDispatch::Undo", "GUI::EventDispatch::Undo"},
        {"::", ""},
    };
    for (const Case& c : cases) {
        EventCommand record;
        // Each case needs its own string because the call empties it. The failure text therefore
        // quotes c.Given, as the name is gone by then.
        std::string name = c.Given;
        EventDispatch::MakeCommand(record, name, nullptr, &EventDispatch::DummyEvent, 7);
        EXPECT_EQ(record.name, c.Kept) << c.Given;
        EXPECT_TRUE(name.empty());
        EXPECT_EQ(record.id, 7);
    }
    // A record that was never filled in has the id -1, the same value the registered records in
    // the name map carry below.
    const EventCommand empty;
    EXPECT_TRUE(empty.name.empty());
    EXPECT_EQ(empty.handler, nullptr);
    EXPECT_EQ(empty.owner, nullptr);
    EXPECT_EQ(empty.id, -1);
}

TEST(CommandTable, HoldsTheNumberedNamesOnceInRegistrationOrder)
{
    // This stops the test on a mismatch, since the fixed index 291 further down would read past
    // the end of a shorter table.
    ASSERT_EQ(CommandTableSize(), 292u);
    std::set<std::string> names;
    for (size_t i = 0; i < CommandTableSize(); ++i) {
        const CommandRow& row = CommandTable()[i];
        // Numbers start at one: row 0 holds 1 and row 291 holds 292. A row inserted or removed in
        // the middle shifts the later indexes and shows up here.
        EXPECT_EQ(row.Number, int(i) + 1);
        // insert() answers false for a name already in the set, so a duplicate is reported with
        // its own name.
        EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
        EXPECT_NE(row.Handler, nullptr) << row.Name;
    }
    EXPECT_EQ(std::string(CommandTable()[0].Name), "DummyEvent");
    EXPECT_EQ(std::string(CommandTable()[291].Name), "ResetAllHotkeys");
    EXPECT_TRUE(names.count("DeleteObjectorFolder"));
    EXPECT_TRUE(names.count("SetToolPresetStoresFadeByAngle"));

    // The map is read while this dispatcher is alive, because each record's owner must be its
    // address.
    EventDispatch dispatch;
    EXPECT_EQ(GetCommandMap().size(), 292u);
    for (const auto& [name, record] : GetCommandMap()) {
        EXPECT_EQ(record->owner, &dispatch);
        EXPECT_EQ(record->id, -1);
        EXPECT_EQ(record->name, name);
    }
}

// The manager commands are one row per op behind one handler: every op is the value of a
// named command, and no command names an op without a row.
TEST(CommandTable, EveryManagerOpIsReachedByANamedCommand)
{
    // Three checks together make ops and commands one to one: every value lies in 0 to
    // ManagerOpCount - 1, none repeats, and the last loop finds no gap.
    std::set<int> reached;
    for (size_t i = 0; i < CommandTableSize(); ++i) {
        const CommandRow& row = CommandTable()[i];
        // Rows with other handlers are skipped, since their Value is not an op of this handler.
        if (row.Handler != &EventDispatch::ManagerCommand) continue;
        EXPECT_EQ(row.Kind, RowValue::Fixed) << row.Name;
        EXPECT_TRUE(row.Value >= 0 && row.Value < ManagerOpCount) << row.Name << " names no manager op";
        EXPECT_TRUE(reached.insert(row.Value).second) << row.Name << " repeats another command's op";
    }
    for (int op = 0; op < ManagerOpCount; ++op) EXPECT_TRUE(reached.count(op)) << "op " << op << " has no command";
}

TEST(CommandExecution, NamesAreExactAndARegisteredNameAnswersTrue)
{
    // The engine is declared first so that it outlives the dispatcher, as locals are destroyed in
    // reverse order.
    TestEngine engine;
    EventDispatch dispatch;
    EXPECT_TRUE(dispatch.ExecuteCommand("DummyEvent", -1));
    EXPECT_TRUE(dispatch.ExecuteCommand("GeneralOptions", 3));
    // Lookup neither folds case nor trims: a lower-case spelling and a trailing space both miss.
    EXPECT_FALSE(dispatch.ExecuteCommand("dummyevent", -1));
    EXPECT_FALSE(dispatch.ExecuteCommand("DummyEvent ", -1));
    // Page-owned, never registered: a hotkey bound to it does nothing.
    EXPECT_FALSE(dispatch.ExecuteCommand("OnExportTypeChanged", 0));
    EXPECT_FALSE(dispatch.ExecuteCommand("", -1));
}

// A guard that simply switched commands back on in its destructor would pass with one level and
// fail here, after the inner scope closes while the outer guard still holds.
TEST(CommandSuspender, NestedGuardsTurnCommandsOnOnlyWhenTheLastEnds)
{
    EventDispatch dispatch;
    {
        CommandSuspender outer(dispatch);
        {
            CommandSuspender inner(dispatch);
            EXPECT_FALSE(dispatch.commandsEnabled);
        }
        EXPECT_FALSE(dispatch.commandsEnabled) << "the inner guard ended the outer one";
    }
    EXPECT_TRUE(dispatch.commandsEnabled);
}

TEST(HelpSearch, TheQueryIsPercentEncodedAndNoQueryOpensTheHelpPage)
{
    EXPECT_EQ(EventDispatch::HelpSearchAddress(""), "https://example.com/help/");
    // A space becomes "+", so a literal "+" has to become "%2B" in the case below; otherwise the
    // two could not be told apart.
    EXPECT_EQ(EventDispatch::HelpSearchAddress("Menu ToggleMenuFrame"),
              "https://example.com/main/?s=Menu+ToggleMenuFrame");
    // A label may hold any text: nothing of it reaches the address as syntax.
    EXPECT_EQ(EventDispatch::HelpSearchAddress("a&b=c#d?e/f+g%h \"i\""),
              "https://example.com/main/?s=a%26b%3Dc%23d%3Fe%2Ff%2Bg%25h+%22i%22");
    // Text outside ASCII is escaped byte by byte: the two UTF-8 bytes C3 and A9 give two escapes,
    // not one for the character.
    EXPECT_EQ(EventDispatch::HelpSearchAddress("\xC3\xA9"), "https://example.com/main/?s=%C3%A9");
}

TEST(UpdateStart, ArgumentsAndTheCopyPath)
{
    // Backslashes turn into forward slashes, the trailing one is kept, and the quotes are part of
    // the argument itself.
    EXPECT_EQ(LauncherUpdateArguments("D:\\Apps\\Paint\\"),
              (std::vector<std::string>{"DO_UPDATE", "MAIN_PATH", "\"D:/Apps/Paint/\""}));
    EXPECT_EQ(LauncherUpdateArguments("/opt/velvora Prism/"),
              (std::vector<std::string>{"DO_UPDATE", "MAIN_PATH", "\"/opt/velvora Prism/\""}));
    // A separator is added only where the folder lacks one, so both spellings give the same path.
    EXPECT_EQ(LauncherCopyPath("/tmp/x"), "/tmp/x/velvoraPrism-Launcher");
    EXPECT_EQ(LauncherCopyPath("/tmp/x/"), "/tmp/x/velvoraPrism-Launcher");
}

TEST(UpdateStart, TheLauncherIsCopiedPrivatelyCheckedAndStartedByArgumentVector)
{
    TestEngine engine;
    // The space in the folder name shows that the path stays a single argument.
    const std::string folder = engine.Root + "install dir/";
    std::filesystem::create_directories(folder);
    const std::string launcher = folder + "velvoraPrism-Launcher";
    // The unnamed stream is closed at the end of this statement, so the launcher is fully written
    // before it is copied.
    std::ofstream(launcher, std::ios::binary) << "#!/bin/sh\nexit 0\n";

    EXPECT_TRUE(StartLauncherForUpdate(launcher, folder));
    const std::string copy = LauncherCopyPath(platform::UserTempFolder());
    ASSERT_TRUE(std::filesystem::exists(copy));
    const TWEMHostLog log = engine.Host.GetLog();
    ASSERT_EQ(log.ProgramStarts.size(), 1u);
    EXPECT_EQ(log.ProgramStarts[0], (std::vector<std::string>{copy, "DO_UPDATE", "MAIN_PATH", "\"" + folder + "\""}));
    // A second run overwrites the copy and starts it again.
    std::ofstream(launcher, std::ios::binary) << "#!/bin/sh\nexit 1\n";
    EXPECT_TRUE(StartLauncherForUpdate(launcher, folder));
    EXPECT_EQ(engine.Host.GetLog().ProgramStarts.size(), 2u);

    // No launcher: a warning, nothing started.
    std::vector<std::string> warnings;
    // The callback captures nothing, and a static pointer can be used inside it without a capture.
    static std::vector<std::string>* sink = nullptr;
    sink = &warnings;
    WEMSystem().SetWarningCallback([](const char* text) { sink->push_back(text); });
    EXPECT_FALSE(StartLauncherForUpdate(folder + "missing", folder));
    // From here the host refuses to start programs, which separates a failed start from a missing
    // launcher.
    engine.Host.SetStartProgramResult(false);
    EXPECT_FALSE(StartLauncherForUpdate(launcher, folder));
    // The callback is removed before the vector that sink points to goes out of scope.
    WEMSystem().SetWarningCallback(nullptr);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("missing"), std::string::npos);
    EXPECT_NE(warnings[1].find("Cannot start the launcher"), std::string::npos);
    // Two successful starts plus the refused one make three: the host logs the attempt even when
    // it fails, while the missing launcher never gets that far.
    EXPECT_EQ(engine.Host.GetLog().ProgramStarts.size(), 3u);
}

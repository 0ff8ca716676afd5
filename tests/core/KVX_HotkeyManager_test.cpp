// Hotkeys: the table with its built-in sets, the hotkeys file, running a key through the
// shell, assigning keys, the display texts and the manager panel's tree.
//
// Map of this file:
//   table and file
//   display texts and the tree
//   running keys
//   assignment
#include "core/KVX_HotkeyManager.h"

#include "PresetTestScene.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_Preset.h"
#include "core/KVX_PresetManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "scene/KVX_SelectionManager.h"
#include "tests/support/NonRegularFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace hotkey_manager_test {

// The modifiers are bits, 1, 2 and 4 in this order, and are combined with |. All three together
// make 7, so 8 is the first value that stands for no combination.
constexpr int32_t Shift = HotkeyInfo::Shift, Ctrl = HotkeyInfo::Control, Alt = HotkeyInfo::Alt;

class HotkeyTest : public PresetTestScene {
protected:
    // The file must go before the reset, because ResetToDefaults reads it. In this order each test
    // starts from the built-in hotkeys alone, whatever an earlier test saved.
    HotkeyTest()
    {
        std::filesystem::remove(FilePath());
        Keys().ResetToDefaults();
    }

    KVX_HotkeyManager& Keys() { return *M().HotkeyManager; }
    static std::string FilePath() { return KVX_HotkeyManager::GetHotkeysFilePath(); }
    // Binary mode keeps the bytes as written, so tests can compare whole blocks. A file that is
    // not there reads as an empty string.
    static std::string ReadFile()
    {
        std::ifstream in(FilePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller goes on to reset the table.
    static void WriteFile(const std::string& text) { std::ofstream(FilePath(), std::ios::binary) << text; }
    static std::string Record(int keyCode, int modifiers, const std::string& command, const std::string& extra = "")
    {
        return "hotKey\tx\n{\n\tdesc\td\n\teventCommand\t" + command + "\n\tkeyCode\t" + std::to_string(keyCode) +
               "\n\tmodifiers\t" + std::to_string(modifiers) + "\n\teventID\t-1\n" + extra + "}\n";
    }
    // The last argument of GetHotkey is false, so asking does not make a record. "(none)" means
    // that the key has no record, while an empty string means a record without a command.
    std::string CommandOf(int keyCode, int modifiers)
    {
        HotkeyInfo* record = Keys().GetHotkey(keyCode, modifiers, false);
        return record ? record->EventCommand : "(none)";
    }
    // "<key text> <command>" of the records in table order.
    std::vector<std::string> Table()
    {
        std::vector<std::string> out;
        for (const auto& entry : Keys().GetHotkeys()) {
            // KeyText is filled in by BuildDisplayText, so that has to run before the text is
            // read.
            entry.second->BuildDisplayText();
            out.push_back(entry.second->KeyText + " " + entry.second->EventCommand);
        }
        return out;
    }
    // The record must exist already: the lookup makes none and its result is used at once.
    void Highlight(int keyCode, int modifiers) { Keys().GetHotkey(keyCode, modifiers, false)->SetSelected(true); }
};

// ==== table and file ====

TEST_F(HotkeyTest, AFreshUserFolderGetsTheReservedAndDefaultHotkeysAndNoFile)
{
    // Reserved counts as 0 or 1 in the sum. The 34 reserved records and the five defaults
    // (BACKSPACE, G, O, SHIFT+C and SHIFT+O) make up the 39 in the table.
    size_t reserved = 0;
    for (const auto& entry : Keys().GetHotkeys()) reserved += entry.second->Reserved;
    EXPECT_EQ(reserved, 34u);
    EXPECT_EQ(Keys().GetHotkeys().size(), 39u);
    EXPECT_FALSE(FileExists(FilePath()));
    EXPECT_EQ(CommandOf('Z', Ctrl), "Undo");
    EXPECT_EQ(CommandOf(340, Alt), "DummyEvent");
    EXPECT_EQ(CommandOf('G', 0), "SetViewportShadingOption_UseLighting");
    // A new record's description is made from its numbers: 'Z' is 90 and Ctrl is 2.
    EXPECT_EQ(Keys().GetHotkey('Z', Ctrl, false)->Desc, "keyCode_90_mod_2");
    // A key no table can hold is none.
    EXPECT_EQ(Keys().GetHotkey(70000, 0, true), nullptr);
    // The create flag is set, so a null result means that the record was refused and not merely
    // that none was found.
    EXPECT_EQ(Keys().GetHotkey('A', 8, true), nullptr);
}

TEST_F(HotkeyTest, ReservedRecordsWinOverTheFileAndTheFileOverTheDefaults)
{
    // The text before the first header is passed over. The third record shows that "HOTKEY" and
    // "DESC" are read in capitals, while "keycode 75" is ignored and "keyCode 76" counts: the
    // command lands on L (76) and not on K (75), with modifiers 4 for Alt.
    WriteFile(
        "notes before\n" + Record('Z', Ctrl, "Paint") + Record('G', 0, "SwapBrushColors") +
        "HOTKEY\ty\n{\n\tDESC\tcapitals\n\tkeycode\t75\n\tkeyCode\t76\n\tmodifiers\t4\n\teventCommand\tLook\n}\n");
    Keys().ResetToDefaults();
    EXPECT_EQ(CommandOf('Z', Ctrl), "Undo");
    EXPECT_TRUE(Keys().GetHotkey('Z', Ctrl, false)->Reserved);
    EXPECT_EQ(CommandOf('G', 0), "SwapBrushColors");
    EXPECT_EQ(CommandOf('L', Alt), "Look") << "\"keyCode\" only in its own letters";
    EXPECT_EQ(Keys().GetHotkey('L', Alt, false)->Desc, "capitals");
    EXPECT_EQ(CommandOf('K', Alt), "(none)");
    // A default the user deleted comes back with the next reset unless the file holds its key.
    Highlight('O', 0);
    // The answer has to be queued before the call, since DeleteSelectedHotkeys asks its question
    // while it runs.
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Keys().DeleteSelectedHotkeys();
    EXPECT_EQ(CommandOf('O', 0), "(none)");
    Keys().ResetToDefaults();
    EXPECT_EQ(CommandOf('O', 0), "SetViewportShadingOption_WireFrameOverlay");
}

// Reserved records and records without a command stay out of the file. The table order that the
// file follows goes by modifiers first and by key code second, so SHIFT+C (67, 1) comes after O
// (79, 0).
TEST_F(HotkeyTest, SavingWritesTheUserRecordsWithCommandsInTableOrder)
{
    Keys().GetHotkey('Q', 0, true); // no command
    HotkeyInfo* mine = Keys().GetHotkey('P', Shift, true);
    mine->EventCommand = "SetCurrentTool";
    mine->AuxName01 = "Preset Test Brush";
    mine->EventID = 70123;
    Keys().SaveHotkeys();
    const std::string text = ReadFile();
    std::vector<std::string> keys;
    for (const auto& entry : Keys().GetHotkeys())
        if (!entry.second->Reserved && !entry.second->EventCommand.empty()) keys.push_back(entry.second->Desc);
    EXPECT_EQ(keys, (std::vector<std::string>{"keyCode_8_mod_0", "keyCode_71_mod_0", "keyCode_79_mod_0",
                                              "keyCode_67_mod_1", "keyCode_79_mod_1", "keyCode_80_mod_1"}));
    EXPECT_EQ(text.find("Undo"), std::string::npos);
    EXPECT_EQ(text.find("keyCode_81"), std::string::npos);
    // A record not written before has no name yet: the header's value is only informational.
    const std::string block = "hotKey\t\n{\n\tdesc\tkeyCode_80_mod_1\n\teventCommand\tSetCurrentTool\n"
                              "\tkeyCode\t80\n\tmodifiers\t1\n\teventID\t70123\n\tauxName01\tPreset Test Brush\n"
                              "\tauxName02\t\n}\n";
    // Guards the subtraction below: the sizes are unsigned, so a text shorter than the block would
    // wrap round to a huge start position. The block is looked for at the very end because SHIFT+P
    // has the highest modifiers and key code among the user records.
    ASSERT_GE(text.size(), block.size());
    EXPECT_EQ(text.substr(text.size() - block.size()), block);
    // Read back: the same records.
    const std::vector<std::string> before = Table();
    Keys().ResetToDefaults();
    EXPECT_EQ(Table(), before);
}

// Files written before the special keys had the file's numbers hold them as 397 to 416:
// they are read as the same keys and written back with 193 to 212.
TEST_F(HotkeyTest, SpecialKeysOfEarlierFilesAreReadAsTheSameKeys)
{
    // The old numbers lie 204 above the new ones: 397 becomes 193 and 416 becomes 212. 200 is
    // already a new number and stays as it is, and 417 is one past the old range, so it stays an
    // ordinary key code.
    WriteFile(Record(397, 0, "First") + Record(416, Ctrl, "Last") + Record(200, 0, "Eighth") +
              Record(417, 0, "NoSpecial"));
    Keys().ResetToDefaults();
    EXPECT_EQ(CommandOf(193, 0), "First");
    EXPECT_EQ(CommandOf(212, Ctrl), "Last");
    EXPECT_EQ(CommandOf(200, 0), "Eighth");
    EXPECT_EQ(CommandOf(417, 0), "NoSpecial");
    EXPECT_EQ(CommandOf(397, 0), "(none)");
    // Saving writes the codes held in the table, so a file with old numbers has the new ones after
    // its first save.
    Keys().SaveHotkeys();
    const std::string text = ReadFile();
    EXPECT_NE(text.find("\tkeyCode\t193\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tkeyCode\t212\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\tkeyCode\t397\n"), std::string::npos) << text;
}

TEST_F(HotkeyTest, FileRecordsOfKeysNoTableHoldsAreSkippedWithTheirLine)
{
    const std::string longDesc(3000, 'd');
    // Each bad record fails in its own way: modifiers above 7, a key code too large, a negative
    // key code, negative modifiers. The good one after them has no modifiers line and is read as
    // plain B (66), so a refused record does not stop the reading.
    WriteFile(Record('A', 8, "Bad1") + Record(70000, 0, "Bad2") + Record(-1, 0, "Bad3") + Record('A', -2, "Bad4") +
              "hotKey\tlong\n{\n\tdesc\t" + longDesc + "\n\tkeyCode\t66\n\teventCommand\tGood\n}\n");
    Keys().ResetToDefaults();
    EXPECT_EQ(CommandOf('B', 0), "Good");
    EXPECT_EQ(Keys().GetHotkey('B', 0, false)->Desc, longDesc) << "whole lines, of any length";
    for (const auto& entry : Keys().GetHotkeys())
        EXPECT_EQ(entry.second->EventCommand.rfind("Bad", 0), std::string::npos);
    // The line in a warning is that of the record's header. With eight lines to a record, the four
    // bad ones begin at 1, 9, 17 and 25.
    const std::string at = "The hotkeys file " + FilePath() + ", line ";
    EXPECT_EQ(Warnings(), (std::vector<std::string>{
                              at + "1: the key code 65 with the modifiers 8 names no key; the hotkey is left out",
                              at + "9: the key code 70000 with the modifiers 0 names no key; the hotkey is left out",
                              at + "17: the key code -1 with the modifiers 0 names no key; the hotkey is left out",
                              at + "25: the key code 65 with the modifiers -2 names no key; the hotkey is left out",
                          }));
}

TEST_F(HotkeyTest, TheBadRecordsOfTheCorpusFileAreLeftOutAndTheRestIsRead)
{
    // copy_file throws when the target exists. It works here because the fixture's constructor has
    // removed the hotkeys file.
    std::filesystem::copy_file(std::string(VP_TEST_DATA_DIR) + "/bad/hotkeys_bad_records.ini", FilePath());
    Keys().ResetToDefaults();
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{"The hotkeys file " + FilePath() +
                                            ", line 2: the key code 70000 with the modifiers 8 names no key; "
                                            "the hotkey is left out",
                                        "The hotkeys file " + FilePath() +
                                            ", line 20: the hotkey begun at line 18 has no closing brace; "
                                            "it ends with the file"}));
    EXPECT_EQ(CommandOf('Z', Ctrl), "Undo");
    EXPECT_EQ(CommandOf('G', 0), "") << "a record without a command still takes its key";
    EXPECT_EQ(CommandOf('H', 0), "") << "the file ended inside the block";
    // One more than the usual 39. H is new, while the G record from the file takes the place of
    // the default for G, and the record with key code 70000 adds nothing.
    EXPECT_EQ(Keys().GetHotkeys().size(), 40u);
}

// A record without its closing brace ends where the next begins, with a warning naming
// the line: the next record is read, and the next save keeps both.
TEST_F(HotkeyTest, ARecordWithoutItsClosingBraceEndsWhereTheNextBegins)
{
    std::filesystem::copy_file(std::string(VP_TEST_DATA_DIR) + "/bad/hotkeys_unclosed_record.ini", FilePath());
    Keys().ResetToDefaults();
    EXPECT_EQ(CommandOf('F', 0), "FirstCommand");
    EXPECT_EQ(CommandOf('G', 0), "SecondCommand");
    // The warning names two lines: 6, where the next header stands and shows that the brace is
    // missing, and 1, where the unclosed record began.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"The hotkeys file " + FilePath() +
                                                    ", line 6: the hotkey begun at line 1 has no closing brace; it "
                                                    "ends where the next one begins"}));
    Keys().SaveHotkeys();
    Keys().ResetToDefaults();
    EXPECT_EQ(CommandOf('F', 0), "FirstCommand");
    EXPECT_EQ(CommandOf('G', 0), "SecondCommand");
}

// Neither a FIFO (its open would wait for a writer for ever) nor a link to a device (it
// never ends) is read: a warning names it and every hotkey keeps its default.
TEST_F(HotkeyTest, AHotkeysFileThatIsNoRegularFileIsNotRead)
{
    for (const bool fifo : {true, false}) {
        // Clears away the FIFO of the first round, since a link cannot be made over an existing
        // name. On a link, remove takes the link itself and leaves the device alone.
        std::filesystem::remove(FilePath());
        if (fifo) ASSERT_EQ(mkfifo(FilePath().c_str(), 0600), 0);
        else std::filesystem::create_symlink("/dev/zero", FilePath());
        // Warnings() reports from these lines, so they are emptied to keep the first round's
        // warning out of the second comparison.
        Lines().clear();
        Keys().ResetToDefaults();
        EXPECT_EQ(CommandOf('Z', Ctrl), "Undo");
        EXPECT_EQ(Warnings(), std::vector<std::string>{"The hotkeys file " + FilePath() +
                                                       " is not a regular file and was not read"});
    }
    std::filesystem::remove(FilePath());
}

// Covers two kinds of failed save: a path held by something other than a regular file, and a
// folder that does not exist. Each must give one warning that names the path, and neither may
// destroy what is there.
TEST_F(HotkeyTest, AFileThatCannotBeWrittenIsNamedAndTheOldOneStays)
{
    WriteFile(Record('B', 0, "Old"));
    Keys().ResetToDefaults();
    // Kept as raw bytes. The loop below removes the file to make room for the other kinds, so this
    // copy is what puts it back for the second half.
    const std::string old = ReadFile();
    // What is not a regular file is not replaced, however it is reached.
    for (const non_regular_files::Kind kind : non_regular_files::AllKinds()) {
        SCOPED_TRACE(non_regular_files::KindName(kind));
        std::filesystem::remove(FilePath());
        if (!non_regular_files::Make(kind, FilePath())) continue; // a device node needs root
        Lines().clear();
        Keys().SaveHotkeys();
        EXPECT_TRUE(non_regular_files::StillThere(kind, FilePath()));
        EXPECT_EQ(Warnings(), (std::vector<std::string>{"The hotkeys were not saved to " + FilePath() + ": " +
                                                        non_regular_files::Refusal(kind, FilePath())}));
        // remove_all also copes with a folder. Where the kind was a link, its target is a separate
        // file and has to be removed as well before the next round.
        std::filesystem::remove_all(FilePath());
        std::filesystem::remove(non_regular_files::LinkTarget(FilePath()));
    }
    WriteFile(old);
    Lines().clear();
    const std::string userFolder = Engine.App->UserFolder;
    // The file path follows UserFolder, so the save now aims into a folder that does not exist.
    Engine.App->UserFolder = Engine.Root + "missing/folder/";
    Keys().SaveHotkeys();
    // Must be put back before FilePath() is used again: ReadFile below has to open the real file
    // to show that its bytes are unchanged.
    Engine.App->UserFolder = userFolder;
    EXPECT_EQ(Warnings(), std::vector<std::string>{"The hotkeys were not saved: " + Engine.Root +
                                                   "missing/folder/Hotkeys.ini cannot be written"});
    EXPECT_EQ(ReadFile(), old);
}

// The question comes up on both calls, so its text is logged twice. "No" leaves the new P record
// in place; "Yes" drops it and also writes a file, though nothing here calls SaveHotkeys.
TEST_F(HotkeyTest, ResettingAllHotkeysLeavesTheDefaultsInTheFileAfterTheQuestion)
{
    Keys().GetHotkey('P', 0, true)->EventCommand = "Mine";
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::No);
    Keys().ResetAllHotkeys();
    EXPECT_EQ(CommandOf('P', 0), "Mine");
    Engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    Keys().ResetAllHotkeys();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{UIText(1708), UIText(1708)}));
    EXPECT_EQ(CommandOf('P', 0), "(none)");
    EXPECT_EQ(Keys().GetHotkeys().size(), 39u);
    const std::string text = ReadFile();
    std::vector<std::string> descs;
    // The tag "\tdesc\t" is six characters long, so the value starts at at + 6 and its length is
    // the position of the line end minus that start. The next search begins at at + 1 so as not to
    // find the same tag again.
    for (size_t at = text.find("\tdesc\t"); at != std::string::npos; at = text.find("\tdesc\t", at + 1))
        descs.push_back(text.substr(at + 6, text.find('\n', at) - at - 6));
    EXPECT_EQ(descs, (std::vector<std::string>{"keyCode_8_mod_0", "keyCode_71_mod_0", "keyCode_79_mod_0",
                                               "keyCode_67_mod_1", "keyCode_79_mod_1"}));
}

TEST_F(HotkeyTest, DeletingAsksForOneOrManyAndRefusesReservedRecords)
{
    struct Case {
        std::vector<std::pair<int, int>> Keys;
        const char* Answer; // null: no question
        std::string Question;
        bool Deleted;
    };
    // With nothing highlighted no question comes up. One reserved record among the highlighted
    // ones refuses the whole deletion, so G stays together with CTRL+Z. A single record has its
    // own question, while several are asked about by their number.
    const Case cases[] = {
        {{}, nullptr, "", false},
        {{{'G', 0}, {'Z', Ctrl}}, nullptr, "", false},
        {{{'G', 0}}, "No", UIText(304), false},
        {{{'G', 0}}, "Yes", UIText(304), true},
        {{{'O', 0}, {'C', Shift}}, "Yes", "Are you sure you want to delete the 2 selected items?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Question);
        Keys().ResetToDefaults();
        // The highlights are cleared on all records, so a round deletes only the keys it names
        // itself.
        for (const auto& entry : Keys().GetHotkeys()) entry.second->SetSelected(false);
        for (const auto& key : c.Keys) Highlight(key.first, key.second);
        // The tree is built while the records still exist. Only then can the check after the
        // deletion show that the tree has let go of the deleted ones.
        Keys().BuildHotkeyTree();
        Engine.Host.ClearLog();
        if (c.Answer)
            Engine.Host.QueueBoxAnswer(std::string(c.Answer) == "Yes" ? TWEMBoxAnswer::Yes : TWEMBoxAnswer::No);
        Keys().DeleteSelectedHotkeys();
        EXPECT_EQ(BoxTexts(), c.Answer ? std::vector<std::string>{c.Question} : std::vector<std::string>{});
        for (const auto& key : c.Keys) EXPECT_EQ(Keys().GetHotkey(key.first, key.second, false) == nullptr, c.Deleted);
        // The tree lists no record that is gone.
        std::set<const KVX_Thingy*> alive;
        // Holds the addresses of the records still in the table. The tree's members are only
        // looked up in it and never followed, so a pointer left over from a deleted record would
        // be reported without being read.
        for (const auto& entry : Keys().GetHotkeys()) alive.insert(entry.second.get());
        for (KVX_TreeGroup* group = Keys().GetHotkeyTree()->GetFirstChildGroup(); group;
             group = group->GetNextSiblingGroup())
            for (const KVX_Thingy* member : group->GetMembers()) EXPECT_TRUE(alive.count(member));
        if (c.Deleted) {
            // A deletion is saved too. The command of the round's first key is the one looked for:
            // UseLighting belongs to G and WireFrameOverlay to O.
            EXPECT_EQ(ReadFile().find(c.Keys[0].first == 'G' ? "UseLighting" : "WireFrameOverlay"), std::string::npos);
        }
    }
}

// ==== display texts and the tree ====

TEST_F(HotkeyTest, KeysShowAsTheirCharacterTheirNameOrTheirCode)
{
    struct Case {
        int KeyCode, Modifiers;
        const char* Text;
    };
    // The special keys are numbered from their code minus 192, so 193 is SPECIAL1 and 212 is
    // SPECIAL20, with 192 and 213 just outside. 383 and 385 share one name. The old code 397 has
    // no name here, as it is translated only when a file is read.
    const Case cases[] = {
        {'Z', Ctrl, "CTRL+Z"},    {'+', Shift | Ctrl | Alt, "SHIFT+CTRL+ALT++"},
        {8, 0, "BACKSPACE"},      {127, 0, "DELETE"},
        {336, 0, "FOO"},          {383, 0, "NUMPAD_BEGIN"},
        {385, 0, "NUMPAD_BEGIN"}, {368, 0, "SPACE"},
        {395, 0, "WINDOWS_MENU"}, {193, 0, "SPECIAL1"},
        {196, 0, "SPECIAL4"},     {212, 0, "SPECIAL20"},
        {192, 0, "KEYCODE=192"},  {213, 0, "KEYCODE=213"},
        {397, 0, "KEYCODE=397"},  {0, 0, "KEYCODE=0"},
    };
    for (const Case& c : cases) {
        HotkeyInfo record(c.KeyCode, c.Modifiers, "");
        record.BuildDisplayText();
        EXPECT_EQ(record.KeyText, c.Text) << c.KeyCode;
    }
    // More codes than names, since some keys share a name, as 383 and 385 do: 122 named codes
    // carry 118 different names. Adding a code or a name changes these counts.
    int named = 0;
    std::set<std::string> names;
    for (int code = 0; code <= 65535; ++code)
        if (const char* name = GetKeyCodeName(code)) {
            ++named;
            names.insert(name);
        }
    EXPECT_EQ(named, 122);
    EXPECT_EQ(names.size(), 118u);
}

TEST_F(HotkeyTest, CommandsShowUnderTheirDisplayNames)
{
    struct Case {
        const char* Command;
        const char* Aux;
        const char* Display;
    };
    // Known prefixes are cut off, along with anything before them, which is why
    // "XSetViewportShadingOption_A" shows as "A". Some are replaced, as in "AdjustBrushSize". The
    // auxiliary name shows only for commands that refer to something by name, so Undo ignores it.
    const Case cases[] = {
        {"SetViewportShadingOption_UseLighting", "", "UseLighting"},
        {"SetBrushAdjustmentMode_Size", "", "AdjustBrushSize"},
        {"OnSelectSecondaryMenu_File", "", "Menu_File"},
        {"SetActionPanelMode_Symmetry", "", "Symmetry"},
        {"ChangeViewportSetup_3", "", "3"},
        {"SetViewportDisplayMode_Grey", "", "Grey"},
        {"CentreViewport_X", "", "CenterViewport_X"},
        {"XSetViewportShadingOption_A", "", "A"},
        {"SetCurrentTool", "Paint", "Paint"},
        {"ToolCheckBoxChecked", "Wet", "Wet"},
        {"SetViewportDisplayTextureChannel", "Bump", "Bump"},
        {"UseToolPreset", "Soft", "Tool Preset-Soft"},
        {"UseViewportPreset", "Four", "Viewport Preset-Four"},
        {"UseBrushTilePreset", "Tiles", "Brush Tile Preset-Tiles"},
        {"ApplySelectionPresets", "Lips", "Selection Preset-Lips"},
        {"Undo", "ignored", "Undo"},
    };
    for (const Case& c : cases) {
        HotkeyInfo record('G', 0, "");
        record.EventCommand = c.Command;
        record.AuxName01 = c.Aux;
        record.BuildDisplayText();
        EXPECT_EQ(record.CommandDisplayName, c.Display) << c.Command;
        EXPECT_EQ(record.DisplayText, std::string(c.Display) + " ( G )");
    }
}

TEST_F(HotkeyTest, TheTreeListsUserEditableThenReservedRecordsByCommandWithoutTheDummy)
{
    Keys().GetHotkey('B', 0, true)->EventCommand = "AddBump";
    // Built twice on purpose: a second build that only added to the first would double the groups
    // and the entries checked below.
    Keys().BuildHotkeyTree();
    Keys().BuildHotkeyTree(); // a rebuild gives the same tree
    KVX_TopTreeGroup& tree = *Keys().GetHotkeyTree();
    EXPECT_STREQ(tree.GetName(), "Hotkeys");
    std::vector<std::string> groups;
    std::vector<std::vector<std::string>> texts;
    for (KVX_TreeGroup* group = tree.GetFirstChildGroup(); group; group = group->GetNextSiblingGroup()) {
        groups.push_back(group->GetName());
        texts.emplace_back();
        for (KVX_Thingy* member : group->GetMembers())
            texts.back().push_back(dynamic_cast<HotkeyInfo*>(member)->DisplayText);
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"User Editable", "Reserved"}));
    ASSERT_EQ(texts.size(), 2u);
    // The order goes by the full command and not by the text shown.
    // "SetViewportShadingOption_UseLighting" sorts before "SwapBrushColors", although
    // "UseLighting" would come after it.
    EXPECT_EQ(texts[0], (std::vector<std::string>{"AddBump ( B )", "SetCurrentToolToPrevious ( BACKSPACE )",
                                                  "UseLighting ( G )", "VertexOverlay ( SHIFT+O )",
                                                  "WireFrameOverlay ( O )", "SwapBrushColors ( SHIFT+C )"}));
    // One fewer than the 34 reserved records, because the DummyEvent on ALT+340 is not listed.
    ASSERT_EQ(texts[1].size(), 33u);
    EXPECT_EQ(texts[1].front(), "CancelEverything ( ESCAPE )");
    // Equal commands keep the table order: S, then SHIFT+S, then ALT+S.
    const auto soften = std::find(texts[1].begin(), texts[1].end(), "SoftenSelection ( S )");
    // An ASSERT, because the next lines read the two entries after this one and must not run on
    // from the end of the list.
    ASSERT_NE(soften, texts[1].end());
    EXPECT_EQ(*(soften + 1), "SoftenSelection ( SHIFT+S )");
    EXPECT_EQ(*(soften + 2), "SoftenSelection ( ALT+S )");
    EXPECT_NE(std::find(texts[1].begin(), texts[1].end(), "Undo ( CTRL+Z )"), texts[1].end());
}

// ==== running keys ====

TEST_F(HotkeyTest, AKeyRunsItsCommandThroughTheShellWithItsStoredValue)
{
    // The shell accepts only the commands listed here, and OnKey passes its answer on. The command
    // of G is still handed over and so shows in the calls, whereas J reaches the shell neither
    // without a record nor with an empty one.
    Shell.KnownCommands = {"Undo"};
    EXPECT_TRUE(Keys().OnKey('Z', Ctrl, false));
    EXPECT_FALSE(Keys().OnKey('G', 0, false)) << "the shell does not know this one";
    EXPECT_FALSE(Keys().OnKey('J', 0, false)) << "no record";
    Keys().GetHotkey('J', 0, true);
    EXPECT_FALSE(Keys().OnKey('J', 0, false)) << "no command";
    EXPECT_EQ(Shell.Calls, (std::vector<std::string>{"ExecuteCommand Undo -1",
                                                     "ExecuteCommand SetViewportShadingOption_UseLighting -1"}));
}

// A box's OK posts its work (a new morph) and a quick Ctrl+S comes before the program is
// idle: the save must see that work. Under an open box nothing of the queue runs.
TEST_F(HotkeyTest, AKeyRunsAfterTheEventsWaitingBeforeItButNotUnderAnOpenBox)
{
    Shell.KnownCommands = {"SaveProject"};
    // This event runs as "RefreshAll". Its place before the command in the log is what shows that
    // the queue was emptied first.
    PostEventID(15001);
    EXPECT_TRUE(Keys().OnKey('S', Ctrl, false));
    EXPECT_EQ(Shell.Calls, (std::vector<std::string>{"RefreshAll", "ExecuteCommand SaveProject -1"}));
    EXPECT_EQ(PeekEvent(), nullptr);

    Shell.Calls.clear();
    PostEventID(15001);
    {
        // The scope object stands for an open box until the inner block ends. The save itself
        // still runs, but the event posted before it stays in the queue.
        const TWEMModalScope box(nullptr, nullptr);
        EXPECT_TRUE(Keys().OnKey('S', Ctrl, false));
    }
    EXPECT_EQ(Shell.Calls, (std::vector<std::string>{"ExecuteCommand SaveProject -1"}));
    ASSERT_NE(PeekEvent(), nullptr);
    EXPECT_EQ(PeekEvent()->ID, 15001);
}

// The record keeps a name, and the ID is looked up anew on each run and written to EventID. That
// is why the records here start without an ID and hold the current one afterwards. With the name
// "Gone" the shell is not called at all, so the log stays at two calls.
TEST_F(HotkeyTest, ToolAndChannelHotkeysRunWithTheCurrentIdsOfTheirNames)
{
    Shell.KnownCommands = {"SetCurrentTool", "SetViewportDisplayTextureChannel"};
    HotkeyInfo* tool = Keys().GetHotkey('T', 0, true);
    tool->EventCommand = "SetCurrentTool";
    tool->AuxName01 = Brush.GetName();
    HotkeyInfo* channel = Keys().GetHotkey('K', 0, true);
    channel->EventCommand = "SetViewportDisplayTextureChannel";
    channel->AuxName01 = "Bump";
    EXPECT_TRUE(Keys().ExecuteHotkey('T', 0));
    EXPECT_EQ(tool->EventID, static_cast<int32_t>(Brush.GetID()));
    EXPECT_TRUE(Keys().ExecuteHotkey('K', 0));
    EXPECT_EQ(channel->EventID, GetCommandID("Bump"));
    // A tool that is gone counts as none.
    tool->AuxName01 = "Gone";
    EXPECT_FALSE(Keys().ExecuteHotkey('T', 0));
    EXPECT_EQ(Shell.Calls, (std::vector<std::string>{"ExecuteCommand SetCurrentTool " + std::to_string(Brush.GetID()),
                                                     "ExecuteCommand SetViewportDisplayTextureChannel " +
                                                         std::to_string(GetCommandID("Bump"))}));
}

TEST_F(HotkeyTest, APresetHotkeyHighlightsThePresetsOfItsNameOrWarnsWhenThereIsNone)
{
    Shell.KnownCommands = {"UseToolPreset", "ApplySelectionPresets"};
    KVX_PresetManager& presets = *M().PresetManager;
    KVX_Preset* soft = presets.CreateToolPreset();
    // The name goes in through "%s" because SetName takes a format string; a percent sign in a
    // name given directly would be read as a format.
    soft->SetName("%s", "Soft");
    KVX_Preset* other = presets.CreateToolPreset();
    other->SetName("%s", "SOFT");
    KVX_Preset* third = presets.CreateToolPreset();
    third->SetName("%s", "Hard");
    HotkeyInfo* record = Keys().GetHotkey('1', 0, true);
    record->EventCommand = "UseToolPreset";
    // Names match without regard to case, so "soft" finds both "Soft" and "SOFT". Both are
    // highlighted, "Hard" loses out, and the command gets the ID of the first match.
    record->AuxName01 = "soft";
    EXPECT_TRUE(Keys().ExecuteHotkey('1', 0));
    EXPECT_TRUE(soft->IsSelected());
    EXPECT_TRUE(other->IsSelected());
    EXPECT_FALSE(third->IsSelected());
    EXPECT_EQ(record->EventID, static_cast<int32_t>(soft->GetID()));

    soft->SetName("%s", "Renamed");
    other->SetName("%s", "Renamed too");
    // Highlighted by hand, so the failed run that follows has something it could wrongly clear.
    // The search must therefore come before any change to the highlights.
    third->SetSelected(true);
    EXPECT_FALSE(Keys().ExecuteHotkey('1', 0));
    EXPECT_TRUE(third->IsSelected()) << "the highlight stays";
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"The preset named 'soft' does not exist in this project"}));
    EXPECT_EQ(Shell.Calls, (std::vector<std::string>{"ExecuteCommand UseToolPreset " + std::to_string(soft->GetID())}));
}

TEST_F(HotkeyTest, ACheckBoxHotkeyFindsItsOptionInTheCurrentToolOrSaysWhyNot)
{
    Shell.KnownCommands = {"ToolCheckBoxChecked"};
    HotkeyInfo* record = Keys().GetHotkey('W', 0, true);
    record->EventCommand = "ToolCheckBoxChecked";
    record->AuxName01 = "Wet";
    // Without a current tool the key is not taken and the result is false. The cases further down
    // differ: with a tool present the result is true even when only a warning comes out.
    Tools().CurrentTool = nullptr;
    EXPECT_FALSE(Keys().ExecuteHotkey('W', 0)) << "no current tool";
    Use(Brush);
    KVX_ProcessEvents(); // the refreshes choosing the tool posted, as the idle time runs them
    struct Case {
        const char* Option;
        const char* Box;
        const char* Warning; // null: it runs
        const unsigned char* Bound;
    };
    // The option name must match in case, so "wet" is not found, while the box name need not:
    // "vertical" finds Vertical. An option made of several boxes needs a box name, so "Axes" alone
    // gives error #1 and an unknown box error #2.
    const Case cases[] = {
        {"Wet", "", nullptr, &Brush.Wet},
        {"Axes", "Tilt", nullptr, &Brush.AxisZ},
        {"Axes", "vertical", nullptr, &Brush.AxisY},
        {"wet", "", "The option 'wet' is not present in the current tool", nullptr},
        {"Axes", "", "An error occured with this hotkey (#1)", nullptr},
        {"Axes", "Diagonal", "An error occured with this hotkey (#2)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Option) + "/" + c.Box);
        Lines().clear();
        Shell.Calls.clear();
        record->AuxName01 = c.Option;
        record->AuxName02 = c.Box;
        EXPECT_TRUE(Keys().ExecuteHotkey('W', 0));
        if (c.Warning) {
            EXPECT_EQ(Warnings(), std::vector<std::string>{c.Warning});
            EXPECT_TRUE(Shell.Calls.empty());
            continue;
        }
        // The stored ID is turned back into the parameter, and its Value pointer is compared with
        // the brush's own field. This shows that the right box was found and not just one with a
        // fitting name.
        KVX_Parameter* option = GetThingyAs<KVX_Parameter>(static_cast<uint32_t>(record->EventID));
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->Value, c.Bound);
        EXPECT_EQ(Shell.Calls,
                  std::vector<std::string>{"ExecuteCommand ToolCheckBoxChecked " + std::to_string(record->EventID)});
    }
    // A greyed option is named.
    record->AuxName01 = "Wet";
    // The option is found but disabled, so a warning naming it is the only result, and the key
    // still counts as handled.
    Brush.FindParameterByName("Wet")->Enabled = 0;
    Lines().clear();
    EXPECT_TRUE(Keys().ExecuteHotkey('W', 0));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"The option 'Wet' is disabled in the current tool"}));
    // "depth" and "tilt" count as the same name in any case. The match is for whole names, so the
    // beginning of a longer one is not enough.
    EXPECT_TRUE(HotkeyOptionNamesMatch("depth", "TILT"));
    EXPECT_FALSE(HotkeyOptionNamesMatch("Tilt", "Tilted"));
}

// ==== assignment ====

TEST_F(HotkeyTest, AnArmedKeyIsAssignedAndReportedOrRefusedAndTheAssignmentEnds)
{
    struct Case {
        int KeyCode, Modifiers;
        bool Prompt;
        bool Assigned;
        std::vector<std::string> Boxes;
        std::vector<std::string> Lines;
    };
    const std::string yes = UIText(1777), no = UIText(1778);
    // With a prompt the outcome appears in a box and as a "> " line; without one it is only a "! "
    // line. The last two keys are reserved, CTRL+S and the dummy on ALT+340, so they refuse the
    // command.
    const Case cases[] = {
        {'M', 0, true, true, {yes}, {"> " + yes}},
        {'M', Shift, false, true, {}, {"! " + yes}},
        {'S', Ctrl, true, false, {no}, {"! " + no}},
        {340, Alt, false, false, {}, {"! " + no}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.KeyCode);
        Engine.Host.ClearLog();
        Lines().clear();
        Keys().ArmAssignment("RefreshAllViewports", 12);
        EXPECT_TRUE(Keys().AssignmentArmed());
        // An armed key is always used up in these cases: the result is true even for a refusal,
        // and the pending command and its ID go back to empty and -1. The following key press is
        // then an ordinary one again.
        EXPECT_TRUE(Keys().OnKey(c.KeyCode, c.Modifiers, c.Prompt));
        EXPECT_FALSE(Keys().AssignmentArmed());
        EXPECT_TRUE(Keys().GetPendingCommand().empty());
        EXPECT_EQ(Keys().GetPendingEventID(), -1);
        EXPECT_EQ(BoxTexts(), c.Boxes);
        EXPECT_EQ(Lines(), c.Lines);
        EXPECT_EQ(CommandOf(c.KeyCode, c.Modifiers) == "RefreshAllViewports", c.Assigned);
    }
    EXPECT_NE(ReadFile().find("\teventID\t12\n"), std::string::npos) << "an assignment is saved";
    EXPECT_TRUE(Shell.Calls.empty()) << "an armed key runs nothing";
}

TEST_F(HotkeyTest, ARefusedAssignmentLeavesTheKeysBindingAndTheFileAsTheyWere)
{
    // Writes the defaults first, so there is a file whose bytes can be compared after each
    // refusal.
    Keys().SaveHotkeys();
    const std::string file = ReadFile();
    KVX_Preset* preset = M().PresetManager->CreateToolPreset();
    preset->SetSelected(false);
    // Both preset commands take their name from what is highlighted, so the tool preset and the
    // selection tree are cleared to make them fail.
    M().SelectionManager->GetSelectionTree()->DeselectAll();
    // A valid ID, but of a preset. It shows that the assignment checks what kind of thing the ID
    // belongs to and not only whether it exists.
    const int32_t noTool = static_cast<int32_t>(preset->GetID());
    struct Case {
        const char* Command;
        int32_t EventID;
    };
    const Case cases[] = {
        {"UseToolPreset", -1},
        {"ApplySelectionPresets", -1},
        {"SetCurrentTool", 0},
        {"SetCurrentTool", noTool},
        {"ToolCheckBoxChecked", static_cast<int32_t>(Brush.GetID())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        // The refusal has to come before the record is touched: G keeps its old command and its ID
        // of -1, and nothing is saved. Only the two preset commands show a box, which is why two
        // texts are expected after five refusals.
        EXPECT_FALSE(Keys().AssignHotkey('G', 0, c.Command, c.EventID));
        const HotkeyInfo* record = Keys().GetHotkey('G', 0, false);
        EXPECT_EQ(record->EventCommand, "SetViewportShadingOption_UseLighting");
        EXPECT_EQ(record->EventID, -1);
        EXPECT_EQ(ReadFile(), file);
    }
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please highlight a preset in the manager first",
                                                    "Please highlight a preset in the manager first"}));
    // Nothing was made for a new key either.
    EXPECT_FALSE(Keys().AssignHotkey('J', 0, "SetCurrentTool", 0));
    EXPECT_EQ(Keys().GetHotkey('J', 0, false), nullptr);
}

TEST_F(HotkeyTest, AnAssignmentStoresTheNamesOfItsToolOptionPresetOrChannel)
{
    Use(Brush);
    KVX_Preset* preset = M().PresetManager->CreateViewportPreset();
    preset->SetName("%s", "Four views");
    const int32_t channel = GetCommandID("Displacement");
    struct Case {
        const char* Command;
        int32_t EventID;
        const char* Aux1;
        const char* Aux2;
    };
    // A box inside an option is stored under two names, its parent's first: the second child of
    // "Axes" gives "Axes" and "Vertical". The preset case passes -1 and takes the name of the
    // highlighted preset, and Undo stores no name at all.
    const Case cases[] = {
        {"SetCurrentTool", static_cast<int32_t>(Brush.GetID()), "Preset Test Brush", ""},
        {"ToolCheckBoxChecked", static_cast<int32_t>(Brush.FindParameterByName("Wet")->GetID()), "Wet", ""},
        {"ToolCheckBoxChecked", static_cast<int32_t>(Brush.FindParameterByName("Axes")->Children[1]->GetID()), "Axes",
         "Vertical"},
        {"UseViewportPreset", -1, "Four views", ""},
        {"SetViewportDisplayTextureChannel", channel, "Displacement", ""},
        {"Undo", 5, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Command);
        HotkeyInfo* record = Keys().GetHotkey('F', 0, true);
        // All rounds share the record of F, so old names could linger. The stale second name must
        // be overwritten even when the new command has none, and Undo must also clear the
        // "Displacement" left by the round before.
        record->AuxName02 = "stale";
        ASSERT_TRUE(Keys().AssignHotkey('F', 0, c.Command, c.EventID));
        EXPECT_EQ(record->EventCommand, c.Command);
        EXPECT_EQ(record->EventID, c.EventID);
        EXPECT_EQ(record->AuxName01, c.Aux1);
        EXPECT_EQ(record->AuxName02, c.Aux2);
    }
}

} // namespace hotkey_manager_test

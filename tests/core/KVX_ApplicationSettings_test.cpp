// Map of this file:
//   search paths
#include "core/KVX_Application.h"

#include "core/KVX_SearchPaths.h"
#include "core/KVX_ShellOptions.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "tests/platform/TestFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/NonRegularFiles.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform_test::ReadFile;

// Opens in binary and truncates, so line ends such as CR LF reach the disk exactly as given. The
// stream is a temporary, closed at the end of the statement, so a reader started on the next line
// sees the whole content.
void WriteFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Splits at line feeds and drops them; a final line feed gives no extra empty entry, so "a\nb\n"
// is two lines. A carriage return stays in its line, which the test on embedded line ends relies
// on.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The next start in the same user folder: the old application writes its settings as it
// goes, the new one reads them.
void Restart(TestEngine& engine)
{
    // The teardown has to come first: the old application must have finished writing before the
    // constructor below reads the same file.
    engine.TearDown();
    engine.App = new KVX_Application("velvoraPrism");
}

// Numbers in the file must not follow the process's locale.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        // Which locales are installed differs between machines, and newlocale returns null for a
        // missing one, so the first that loads is taken. If none loads, the object does nothing
        // and the test runs under the ordinary locale.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "nl_NL.UTF-8"})
            if ((Comma = newlocale(LC_NUMERIC_MASK, name, nullptr))) break;
        // uselocale switches the calling thread alone and returns what was set before, which the
        // destructor needs.
        if (Comma) Old = uselocale(Comma);
    }
    ~DecimalCommaLocale()
    {
        if (!Comma) return;
        // The old locale goes back before the new one is freed; freeing a locale that the thread
        // still uses is undefined.
        uselocale(Old);
        freelocale(Comma);
    }
    // A copy would free the same locale a second time.
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

private:
    locale_t Comma = nullptr;
    // Meaningful only while Comma is not null.
    locale_t Old = nullptr;
};

// Saves the process-wide values before each test and puts them back after it. GoogleTest calls
// TearDown even when an ASSERT ends the body early, and an engine local to the body is destroyed
// before that, so it still sees the values the test set.
class Settings : public ::testing::Test {
protected:
    // The shell's bytes and the brightness are process-wide: every test starts from the
    // defaults and leaves them as it found them.
    void SetUp() override
    {
        SavedBrightness = InterfaceBrightness;
        SavedShell = ShellOptions;
        InterfaceBrightness = 1.0f;
        ShellOptions = KVX_ShellOptions();
    }
    void TearDown() override
    {
        InterfaceBrightness = SavedBrightness;
        ShellOptions = SavedShell;
    }

private:
    float SavedBrightness = 1.0f;
    KVX_ShellOptions SavedShell;
};

TEST_F(Settings, FirstStartWritesTheDefaultsAndShowsTheDriverMessageOnce)
{
    TestEngine e(false);
    const TWEMHostLog first = e.Host.GetLog();
    // An ASSERT, because the next lines index the first box.
    ASSERT_EQ(first.Boxes.size(), 1u);
    EXPECT_EQ(first.Boxes[0].Caption, "Message...");
    EXPECT_EQ(first.Boxes[0].Text, WEMLanguage().GetText(413));

    // root belongs to the engine and stays usable after Restart. user is bound to a member of the
    // first application, so it may be used only up to the restart.
    const std::string& root = e.DataRoot;
    const std::string& user = e.App->UserFolder;
    // clang-format off
    EXPECT_EQ(ReadFile(e.App->GetSettingsFilePath()),
              "InterfaceBrightness\t1.00\n"
              "rescaleMenuFrame\t0\n"
              "semiTransparentMenu\t1\n"
              "doPromptforHotkeyAssignment\t1\n"
              "TabletPressureVariesStrength\t1\n"
              "TabletPressureVariesPseudoSize\t1\n"
              "TabletPressureVariesDensity\t0\n"
              "TabletPressureVariesHardness\t0\n"
              "TabletSensitivity\t0.500000\n"
              "MouseWheelSensitivity\t0.500000\n"
              "TabletCutoff\t0.010000\n"
              "ImportPath\t" + root + "Objects/\n"
              "ExportPath\t" + root + "Objects/\n"
              "ImagesPath\t" + root + "Images/\n"
              "ProjectsPath\t" + root + "Projects/\n"
              "AutoSaveFileName\t" + user + "AutoSave.velvoraPrism\n"
              "RunCount\t1\n"
              "Hints\t1\n"
              "UndoLimit\t1024\n"
              "LoadDefaultProject\t1\n"
              "MouseWheelNavZoom\t0\n"
              "MouseWheelVaryStrength\t0\n"
              "MouseWheelVarySize\t0\n"
              "MouseWheelVaryDensity\t0\n"
              "MouseWheelVaryHardness\t0\n"
              "PrimaryColor\t0.000000 0.000000 0.000000\n"
              "SecondaryColor\t1.000000 1.000000 1.000000\n");
    // clang-format on

    Restart(e);
    // The host's log runs on across the restart, so one box in total means that the second start
    // added none.
    EXPECT_EQ(e.Host.GetLog().Boxes.size(), 1u) << "no message on the second start";
    EXPECT_EQ(e.App->RunCount, 2u);
    const std::vector<std::string> lines = Lines(ReadFile(e.App->GetSettingsFilePath()));
    // Whole lines are compared, so a count of 20 could not pass for 2 as it would in a search
    // through the text.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RunCount\t2"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SearchPath\t" + root + "Data/"), lines.end())
        << "the data folder joined the list and was written by the first application's end";
}

// Round trip: set values that differ from the defaults, let the teardown write them, reset what
// outlives the application, then start a new one and compare. It also pins down which settings are
// written but not read back.
TEST_F(Settings, ChangedValuesSurviveTheNextStartUnderADecimalCommaLocale)
{
    // Declared before the engine and so destroyed after it: the writing, the reading and the
    // engine's own cleanup run under the comma locale.
    DecimalCommaLocale comma;
    TestEngine e(false);
    const std::string dir = e.Root + "folders/";
    // These folders must exist, because the reader keeps the default for a path setting whose
    // folder is missing.
    for (const char* name : {"in", "out", "images", "projects"}) fs::create_directories(dir + name);
    // Longer than any line buffer, with what would look like a key where a 255-character
    // reader would cut the line.
    std::string longFolder = dir + "long/";
    // Pads the folder to 243 characters: 254 less the 11 of "SearchPath" and its tab. The line
    // then has 254 characters before the next tab, so a reader taking 255 at a time would start
    // its second piece exactly at "RunCount". The unpadded folder must not exceed 243 characters,
    // or the unsigned subtraction wraps.
    longFolder += std::string(254 - std::string("SearchPath\t").size() - longFolder.size(), 'x');
    // The 13 are the 12 characters of the embedded key and value plus the closing separator: 243 +
    // 12 + 4744 + 1 = 5000. A reader that cut the line would take 77 as the run count, and the
    // check for 42 below would fail.
    longFolder += "\tRunCount\t77" + std::string(5000 - longFolder.size() - 13, 'y') + "/";
    ASSERT_EQ(longFolder.size(), 5000u);

    KVX_Application& app = *e.App;
    // Written with two decimals, so 0.456 comes back as 0.46.
    InterfaceBrightness = 0.456f;
    ShellOptions.rescaleMenuFrame = 1;
    ShellOptions.semiTransparentMenu = 0;
    ShellOptions.doPromptforHotkeyAssignment = 0;
    app.TabletPressureVariesStrength = 0;
    app.TabletPressureVariesPseudoSize = 0;
    app.TabletPressureVariesDensity = 1;
    app.TabletPressureVariesHardness = 1;
    // Written with six decimals, so it comes back as 0.123457.
    app.TabletSensitivity = 0.123456789f;
    app.MouseWheelSensitivity = 0.75f;
    app.TabletCutoff = 0.0625f;
    app.ImportPath = dir + "in/";
    app.ExportPath = dir + "out"; // without its separator
    app.ImagesPath = dir + "images/";
    app.ProjectsPath = dir + "projects/";
    app.SearchPaths->Add(dir + "in/", true);
    app.SearchPaths->Add(longFolder, false);
    // The next start adds one to the stored count, which gives the 42 checked below.
    app.RunCount = 41;
    app.Hints = 0;
    app.UndoLimit = 5;
    app.LoadDefaultProject = 0;
    app.MouseWheelNavZoom = 1;
    // Binary fractions that six decimals hold without loss, so the colours can be compared exactly
    // after the round trip.
    const float primary[3] = {1.0f, 0.25f, 0.0f}, secondary[3] = {0.5f, 0.125f, 0.0625f};
    std::copy(primary, primary + 3, app.PrimaryColor);
    std::copy(secondary, secondary + 3, app.SecondaryColor);

    e.TearDown(); // writes the file
    // These two outlive the application. Without the reset the checks below would see the values
    // set above even if the file were never read.
    InterfaceBrightness = 1.0f;
    ShellOptions = KVX_ShellOptions();
    e.App = new KVX_Application("velvoraPrism");

    const KVX_Application& back = *e.App;
    EXPECT_FLOAT_EQ(InterfaceBrightness, 0.46f) << "two decimals";
    EXPECT_EQ(ShellOptions.rescaleMenuFrame, 1);
    EXPECT_EQ(ShellOptions.semiTransparentMenu, 0);
    EXPECT_EQ(ShellOptions.doPromptforHotkeyAssignment, 0);
    EXPECT_EQ(back.TabletPressureVariesStrength, 0);
    EXPECT_EQ(back.TabletPressureVariesPseudoSize, 0);
    EXPECT_EQ(back.TabletPressureVariesDensity, 1);
    EXPECT_EQ(back.TabletPressureVariesHardness, 1);
    EXPECT_FLOAT_EQ(back.TabletSensitivity, 0.123457f);
    EXPECT_FLOAT_EQ(back.MouseWheelSensitivity, 0.75f);
    EXPECT_FLOAT_EQ(back.TabletCutoff, 0.0625f);
    EXPECT_EQ(back.ImportPath, dir + "in/");
    EXPECT_EQ(back.ExportPath, dir + "out/");
    EXPECT_EQ(back.ImagesPath, dir + "images/");
    EXPECT_EQ(back.ProjectsPath, dir + "projects/");
    EXPECT_EQ(back.AutoSaveFileName, back.UserFolder + "AutoSave.velvoraPrism");
    EXPECT_EQ(back.RunCount, 42u);
    EXPECT_EQ(back.Hints, 1) << "not read back";
    EXPECT_EQ(back.UndoLimit, 1024u) << "not read back";
    EXPECT_EQ(back.LoadDefaultProject, 0);
    EXPECT_EQ(back.MouseWheelNavZoom, 1);
    // The sum is zero only if the other four wheel modes are off, as just one mode was switched
    // on.
    EXPECT_EQ(back.MouseWheelVaryStrength + back.MouseWheelVarySize + back.MouseWheelVaryDensity +
                  back.MouseWheelVaryHardness,
              0);
    EXPECT_TRUE(std::equal(primary, primary + 3, back.PrimaryColor));
    EXPECT_TRUE(std::equal(secondary, secondary + 3, back.SecondaryColor));

    // The data folder joined the list at the first start, before the two others.
    ASSERT_EQ(back.SearchPaths->Count(), 3u);
    EXPECT_EQ((*back.SearchPaths)[0]->Path, e.DataRoot + "Data/");
    EXPECT_EQ((*back.SearchPaths)[1]->Path, dir + "in/");
    EXPECT_TRUE((*back.SearchPaths)[1]->Recursive);
    // Compared inside EXPECT_TRUE so that a failure does not print two 5000-character strings.
    EXPECT_TRUE((*back.SearchPaths)[2]->Path == longFolder) << "the 5000-character folder came back whole";
    EXPECT_FALSE((*back.SearchPaths)[2]->Recursive);

    // This is the file as it stands after the second start: numbers carry a point despite the
    // locale, and the undo limit is back at its default.
    const std::string text = ReadFile(back.GetSettingsFilePath());
    EXPECT_NE(text.find("InterfaceBrightness\t0.46\n"), std::string::npos);
    EXPECT_NE(text.find("TabletSensitivity\t0.123457\n"), std::string::npos);
    EXPECT_NE(text.find("UndoLimit\t1024\n"), std::string::npos);
}

// Feeds hand-written files to ReadSettings on a running application. A key that is refused or
// absent leaves the member at its present value, so the checks tell "read" from "left alone" by
// choosing values that differ from the present ones.
TEST_F(Settings, ReaderKeyRulesNumbersAndFolders)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    const std::string dir = e.Root + "folders/";
    fs::create_directories(dir + "Maps");
    // A copy, not a reference, since ReadSettings may assign to the member.
    const std::string defaultExport = app.ExportPath;
    WriteFile(app.GetSettingsFilePath(),
              "importpath\t" + dir + "Maps\n"           // any case, separator added
              "ExportPath\t" + dir + "gone\n"           // missing: the default stays
              "RESCALEMENUFRAME\t1\n"                   // the shell's keys are exact
              "semiTransparentMenu\t0\n"
              "SearchPath\t" + dir + "Maps\r\n"         // CR LF line ends
              "searchpath\t" + dir + "MAPS/\n"          // the same folder in other case
              "RecursiveSearchPath\t  " + dir + "deep  \n"
              "\n"
              "Hints\t0\n"
              "UndoLimit\t5\n"
              "AutoSaveFileName\t/elsewhere/file\n"
              "Unknown\t3\n"
              "RunCount\t12abc\n"
              "LoadDefaultProject\tno\n"
              "TabletSensitivity\t0,75\n"               // atof stops at the comma
              "MouseWheelSensitivity\tnan\n"
              "TabletCutoff\t  -2.5e-1 rest\n"
              "TabletPressureVariesDensity\t256\n");
    app.ReadSettings();

    EXPECT_EQ(app.ImportPath, dir + "Maps/");
    EXPECT_EQ(app.ExportPath, defaultExport);
    // The default is 0 and the file says 1, but in capitals, so the line is ignored. The next key
    // is spelled exactly and its 0 replaces the default 1.
    EXPECT_EQ(ShellOptions.rescaleMenuFrame, 0);
    EXPECT_EQ(ShellOptions.semiTransparentMenu, 0);
    // The three folder lines give two entries because the second names the first folder again in
    // another case. The data folder, listed since the start, is gone because the file does not
    // name it.
    ASSERT_EQ(app.SearchPaths->Count(), 2u) << "the list is replaced, one entry per folder";
    EXPECT_EQ((*app.SearchPaths)[0]->Path, dir + "Maps/");
    EXPECT_FALSE((*app.SearchPaths)[0]->Recursive);
    // The blanks around the folder are trimmed and a separator is added. Unlike ExportPath above,
    // a search folder is not dropped for being missing.
    EXPECT_EQ((*app.SearchPaths)[1]->Path, dir + "deep/") << "kept though it does not exist";
    EXPECT_TRUE((*app.SearchPaths)[1]->Recursive);
    // This line and the next two checks cover keys that the writer puts out but the reader passes
    // over: the file's 0, 5 and /elsewhere/file have no effect.
    EXPECT_EQ(app.Hints, 1);
    EXPECT_EQ(app.UndoLimit, 1024u);
    EXPECT_EQ(app.AutoSaveFileName, app.UserFolder + "AutoSave.velvoraPrism");
    // The number ends at the first character that is not a digit, so "12abc" reads as 12.
    EXPECT_EQ(app.RunCount, 12u);
    // Text without a number counts as 0, which replaces the default 1.
    EXPECT_EQ(app.LoadDefaultProject, 0);
    EXPECT_EQ(app.TabletSensitivity, 0.0f);
    EXPECT_EQ(app.MouseWheelSensitivity, 0.0f);
    EXPECT_EQ(app.TabletCutoff, 0.0f) << "kept to 0..1";
    // Any number but zero means on. Storing 256 straight into a byte would give 0 and switch the
    // option off.
    EXPECT_EQ(app.TabletPressureVariesDensity, 1);

    // The wheel takes one mode: of two modes on, the first in the file; colours are three
    // numbers kept to 0..1, or none.
    const float primary[3] = {0.5f, 0.25f, 0.75f};
    // A colour that is not the default, so that keeping it can be told from falling back to the
    // default when "0.5 nan 1" fails to parse.
    std::copy(primary, primary + 3, app.PrimaryColor);
    WriteFile(app.GetSettingsFilePath(), "MouseWheelVarySize\t1\n"
                                         "mousewheelnavzoom\t1\n"
                                         "PrimaryColor\t0.5 nan 1\n"
                                         "SecondaryColor\t2 -1 0.5\n");
    app.ReadSettings();
    EXPECT_EQ(app.MouseWheelVarySize, 1);
    EXPECT_EQ(app.MouseWheelNavZoom, 0);
    EXPECT_TRUE(std::equal(primary, primary + 3, app.PrimaryColor)) << "a colour that does not parse is kept";
    EXPECT_EQ(app.SecondaryColor[0], 1.0f);
    EXPECT_EQ(app.SecondaryColor[1], 0.0f);
    EXPECT_EQ(app.SecondaryColor[2], 0.5f);

    // Settings whose controls offer 0..1 keep to that range, however far outside a number
    // lies: each reading that clamped one says so once, with the file and the first line.
    static std::vector<std::string> warnings;
    // The callback is a lambda without captures, which is why the vector has to be static. It is
    // taken out again at the end of the test so that later tests do not add to this vector.
    WEMSystem().SetWarningCallback([](const char* text) { warnings.push_back(text); });
    // The large values probe different limits: 1e38 fits a float, 1e308 fits only a double, and
    // 1e400 overflows a double to infinity. Each must still end at 1 rather than at 0 or infinity.
    const struct {
        const char* key;
        float* field;
        const char* value;
        float expected;
        // Not derivable from the expected value: "x" and "-0.5" both end at 0, but only the second
        // was a number outside the range.
        bool warned;
    } clamped[] = {
        {"InterfaceBrightness", &InterfaceBrightness, "1.5", 1.0f, true},
        {"InterfaceBrightness", &InterfaceBrightness, "-0.5", 0.0f, true},
        {"InterfaceBrightness", &InterfaceBrightness, "0.25", 0.25f, false},
        {"InterfaceBrightness", &InterfaceBrightness, "x", 0.0f, false},
        {"InterfaceBrightness", &InterfaceBrightness, "inf", 1.0f, true},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "-0.5", 0.0f, true},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "2.5", 1.0f, true},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "1", 1.0f, false},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "0.25", 0.25f, false},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "-nan", 0.0f, true},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "-inf", 0.0f, true},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "1e38", 1.0f, true},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "1e308", 1.0f, true},
        {"MouseWheelSensitivity", &app.MouseWheelSensitivity, "-1e308", 0.0f, true},
        {"TabletSensitivity", &app.TabletSensitivity, "1.5", 1.0f, true},
        {"TabletSensitivity", &app.TabletSensitivity, "-2", 0.0f, true},
        {"TabletCutoff", &app.TabletCutoff, "7", 1.0f, true},
        {"TabletCutoff", &app.TabletCutoff, "1e400", 1.0f, true},
        {"TabletCutoff", &app.TabletCutoff, "0.125", 0.125f, false},
    };
    const std::string path = app.GetSettingsFilePath();
    for (const auto& c : clamped) {
        *c.field = 0.5f;
        WriteFile(path, std::string("RunCount\t1\n") + c.key + "\t" + c.value + "\n");
        warnings.clear();
        app.ReadSettings();
        EXPECT_EQ(*c.field, c.expected) << c.key << " " << c.value;
        const std::string used = c.expected == 1.0f ? "1" : "0";
        // Comparing whole vectors demands exactly one message, or none. The message quotes the
        // value as it is written in the file, such as 1e308, not the number parsed from it.
        EXPECT_EQ(warnings, c.warned
                                ? std::vector<std::string>{"The settings file " + path + ", line 2: \"" + c.key +
                                                           "\" " + c.value + " lies outside 0..1; " + used + " is used"}
                                : std::vector<std::string>{})
            << c.key << " " << c.value;
    }
    // Several in one file: one warning, for the first.
    WriteFile(path, "TabletCutoff\t3\nTabletSensitivity\t-1\nMouseWheelSensitivity\t1e308\n");
    warnings.clear();
    app.ReadSettings();
    // Three settings are out of range: the first in the file is named, and the other two appear as
    // a count.
    EXPECT_EQ(warnings, std::vector<std::string>{"The settings file " + path +
                                                 ", line 1: \"TabletCutoff\" 3 lies outside 0..1; 1 is used; 2 more "
                                                 "settings lie outside their range and are clamped"});
    // The last one is clamped although the message does not name it.
    EXPECT_EQ(app.MouseWheelSensitivity, 1.0f);
    WEMSystem().SetWarningCallback(nullptr);
}

// A folder name may legally contain a line feed, which in the file would end the line and turn the
// rest into a setting of its own. The test plants such names and expects the writer to leave the
// affected entries out.
TEST_F(Settings, ALineEndInsideAValueCannotAddALine)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    const std::string dir = e.Root + "folders/";
    fs::create_directories(dir + "a");
    // Written as it stands, this would add a second RunCount line holding 99.
    app.ImportPath = dir + "a\nRunCount\t99\n";
    app.ImagesPath = dir + "a\rLoadDefaultProject\t0";
    app.SearchPaths->Add(dir + "b\nRecursiveSearchPath\t/", false);
    app.SearchPaths->Add(dir + "c", false);
    app.WriteSettings();

    const std::vector<std::string> lines = Lines(ReadFile(app.GetSettingsFilePath()));
    // 27 lines less ImportPath and ImagesPath, plus the data folder and "c".
    EXPECT_EQ(lines.size(), 27u);
    for (const std::string& line : lines) {
        // Lines splits at line feeds only, so a stray carriage return would still be inside a line
        // here.
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        // rfind with position 0 can match only at the very start, so this reads "does not begin
        // with".
        EXPECT_NE(line.rfind("ImportPath", 0), 0u) << line;
        EXPECT_NE(line.rfind("ImagesPath", 0), 0u) << line;
    }

    // A value that is not in the file: reading 1 below proves that the line was read and that no
    // planted 99 followed it.
    app.RunCount = 7;
    app.ReadSettings();
    EXPECT_EQ(app.RunCount, 1u);
    EXPECT_EQ(app.LoadDefaultProject, 1);
    ASSERT_EQ(app.SearchPaths->Count(), 2u);
    EXPECT_EQ((*app.SearchPaths)[0]->Path, e.DataRoot + "Data/");
    EXPECT_EQ((*app.SearchPaths)[1]->Path, dir + "c/");
}

// Provokes a write error by limiting the file size, then checks that the old content and the
// folder listing are untouched and that a later write works.
TEST_F(Settings, AWriteThatFailsHalfWayLeavesTheOldFileByteForByte)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    const std::string path = app.GetSettingsFilePath();
    const std::string before = ReadFile(path);
    // The old file must be clearly longer than the 100 bytes allowed below, otherwise a cut-off
    // file could not be told from an intact one.
    ASSERT_GT(before.size(), 200u);

    app.RunCount = 500;
    // Makes the new text more than 3000 bytes long, so it cannot fit under the limit.
    app.SearchPaths->Add(e.Root + std::string(3000, 'z'), true);
    {
        // Kept in its own block so that the limit is over before the file is read back and written
        // again.
        FileSizeLimit limit(100);
        if (!limit.IsActive()) GTEST_SKIP() << "the file size limit cannot be lowered here";
        app.WriteSettings(); // silently not written
    }
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(platform_test::FolderNames(app.UserFolder), std::vector<std::string>{"velvoraPrism_v1.ini"})
        << "no temporary file left";

    // The same application writes again without the limit: the failure must leave nothing behind
    // that blocks the next attempt.
    app.WriteSettings();
    EXPECT_NE(ReadFile(path).find("RunCount\t500\n"), std::string::npos);
}

// The settings file replaces only a regular file: a FIFO, a device, a folder, or a link to
// one, stays as it was, with a warning that names the file and what is in the way.
TEST_F(Settings, ASettingsFileThatIsNoRegularFileIsNotReplaced)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    static std::vector<std::string> warnings;
    WEMSystem().SetWarningCallback([](const char* text) { warnings.push_back(text); });
    const std::string path = app.GetSettingsFilePath();
    for (const non_regular_files::Kind kind : non_regular_files::AllKinds()) {
        SCOPED_TRACE(non_regular_files::KindName(kind));
        // Frees the name for the next kind; on the first pass this removes the file written at the
        // start.
        fs::remove(path);
        if (!non_regular_files::Make(kind, path)) continue; // a device node needs root
        // Taken after Make, since a link kind may put its target into the same folder. Equality
        // afterwards shows that nothing was replaced and no temporary file stayed.
        const std::vector<std::string> before = platform_test::FolderNames(app.UserFolder);
        warnings.clear();
        app.RunCount = 12;
        app.WriteSettings();
        EXPECT_TRUE(non_regular_files::StillThere(kind, path));
        EXPECT_EQ(platform_test::FolderNames(app.UserFolder), before);
        EXPECT_EQ(warnings, std::vector<std::string>{"The settings file " + path +
                                                     " was not written: " + non_regular_files::Refusal(kind, path)});
        // remove_all copes with a folder as well, and for a link it deletes the link itself, which
        // is why the target is removed separately.
        fs::remove_all(path);
        fs::remove(non_regular_files::LinkTarget(path));
    }
    WEMSystem().SetWarningCallback(nullptr);
    // A link to a regular file is written through, as before.
    WriteFile(app.UserFolder + "real.ini", "");
    // Needs the name to be free, which both ways through the loop body ensure; create_symlink
    // throws if something is there.
    fs::create_symlink(app.UserFolder + "real.ini", path);
    app.WriteSettings();
    // Renaming a new file onto the name would replace the link. The link must survive and its
    // target receive the text.
    EXPECT_TRUE(fs::is_symlink(path));
    // The 12 was set inside the loop, so this check needs at least one kind to have been created.
    EXPECT_NE(ReadFile(app.UserFolder + "real.ini").find("RunCount\t12\n"), std::string::npos);
}

// ==== search paths ====

TEST_F(Settings, SearchFoldersFindFilesAndOnlyRecursiveOnesLookBelow)
{
    TestEngine e(false);
    const std::string maps = e.Root + "maps/";
    WriteFile(maps + "a/b/Skin.PNG", "deep");
    WriteFile(maps + "flat.png", "flat");

    // The first two rows differ only in the flag. The folders in the names do not exist here, so
    // just the last part is looked for, after either kind of separator and regardless of case.
    const struct {
        bool recursive;
        const char* name;
        const char* found; // below maps, "" for none
    } cases[] = {
        {true, "C:\\Runtime\\textures\\skin.png", "a/b/Skin.PNG"},
        {false, "C:\\Runtime\\textures\\skin.png", ""},
        {false, "textures/flat.png", "flat.png"},
        {true, "missing.png", ""},
    };
    // A new list for every row, because FindFile can add a folder to the list it searches.
    for (const auto& c : cases) {
        KVX_SearchPaths list;
        list.Add(maps, c.recursive);
        // The argument goes in as the wanted name and comes out as the full path when found; on
        // failure it must come back unchanged.
        std::string path = c.name;
        const bool found = list.FindFile(path, false, nullptr);
        EXPECT_EQ(found, *c.found != 0) << c.name;
        EXPECT_EQ(path, found ? maps + c.found : std::string(c.name)) << c.name;
        EXPECT_EQ(list.Count(), 1u) << c.name;
    }
}

// A settings file of thousands of folders, many named twice in another case, with or
// without the separator, or with the other kind of separator: the list keeps the first
// line of each folder, in file order, as a plain walk over the list decides.
TEST_F(Settings, ManySearchPathLinesKeepTheFirstOfEachFolderInOrder)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    std::string text;
    std::vector<std::pair<std::string, bool>> expected;
    auto sameFolder = [](char a, char b) { return CharToLower(a) == CharToLower(b); };
    // The reference for the comparison: a linear walk with no lookup structure, so it shares no
    // shortcut with the list under test.
    auto listed = [&](const std::string& folder) {
        for (const auto& [path, recursive] : expected)
            if (path.size() == folder.size() && std::equal(path.begin(), path.end(), folder.begin(), sameFolder))
                return true;
        return false;
    };
    for (int line = 0; line < 3000; ++line) {
        std::string folder = (line % 5 == 0 ? "/Maps/Set" : "/maps/set") + std::to_string(line % 700);
        if (line % 3 == 0) folder += '/';
        if (line % 7 == 0) folder += '\\';
        const bool recursive = line % 2 != 0;
        text += std::string(recursive ? "RecursiveSearchPath\t" : "SearchPath\t") + folder + "\n";
        // The file gets the folder as spelled, while the expected entry has the closing separator
        // that the list adds when there is none.
        std::string entry = folder;
        if (!IsPathSeparator(entry.back())) entry += '/';
        if (!listed(entry)) expected.emplace_back(entry, recursive);
    }
    WriteFile(app.GetSettingsFilePath(), text);
    app.ReadSettings();
    std::vector<std::pair<std::string, bool>> read;
    for (const KVX_SearchPath* entry : *app.SearchPaths) read.emplace_back(entry->Path, entry->Recursive);
    EXPECT_EQ(read, expected);

    // Taking entries out (as a refused import rolls back, the entry deleted first) lets
    // their folders in again, at the end.
    const size_t count = app.SearchPaths->Count();
    // Copied before the delete below, because the string dies with its entry.
    const std::string last = (*app.SearchPaths)[count - 1]->Path;
    delete (*app.SearchPaths)[count - 1];
    // The entry is already freed at this point, so RemoveAt has to manage without reading it.
    app.SearchPaths->RemoveAt(count - 1);
    EXPECT_FALSE(app.SearchPaths->Contains(last));
    EXPECT_TRUE(app.SearchPaths->Contains(expected.front().first));
    // Accepted only if the removal also made the list forget the folder; otherwise it would count
    // as a duplicate and the count would stay one short.
    app.SearchPaths->Add(last, false);
    ASSERT_EQ(app.SearchPaths->Count(), count);
    EXPECT_EQ((*app.SearchPaths)[count - 1]->Path, last);
}

// A settings file that is a FIFO (its open would wait for a writer for ever) or a link to a
// device (it never ends) is not read, and neither is the rest of a file past a line of a
// megabyte: a warning names the file, what was read before stays.
TEST_F(Settings, ASettingsFileThatIsNoRegularFileOrHasAnEndlessLineIsNotReadOn)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    static std::vector<std::string> warnings;
    WEMSystem().SetWarningCallback([](const char* text) { warnings.push_back(text); });
    const std::string path = app.GetSettingsFilePath();
    for (const bool fifo : {true, false}) {
        // On the second pass this takes away the FIFO; create_symlink would fail on a name in use.
        std::filesystem::remove(path);
        if (fifo) ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else std::filesystem::create_symlink("/dev/zero", path);
        warnings.clear();
        // Returning at all is part of the test, as a reader that opened the FIFO or read the
        // device would hang. The 7 shows that nothing was read.
        app.RunCount = 7;
        app.ReadSettings();
        EXPECT_EQ(app.RunCount, 7u);
        EXPECT_EQ(warnings,
                  std::vector<std::string>{"The settings file " + path + " is not a regular file and was not read"});
    }
    // Removes the link, not the device. Without this the next write would go through the link into
    // /dev/zero.
    std::filesystem::remove(path);
    // The middle line holds two megabytes, twice the limit. The count before it must be taken and
    // the 9 after it must not.
    WriteFile(path, "RunCount\t3\nImportPath\t" + std::string(size_t(1) << 21, 'x') + "\nRunCount\t9\n");
    warnings.clear();
    app.ReadSettings();
    EXPECT_EQ(app.RunCount, 3u);
    EXPECT_EQ(warnings, std::vector<std::string>{"The settings file " + path +
                                                 ", line 2: the line is longer than 1048576 bytes; the rest of the "
                                                 "file is not read"});
    WEMSystem().SetWarningCallback(nullptr);
}

// The same name lies in three places with different content, so the returned path tells which rule
// won: a bare name goes to the listed folders, a name with a folder part is first tried as it is.
TEST_F(Settings, ABareNameThatExistsIsStillSearchedInTheLists)
{
    TestEngine e(false);
    WriteFile(e.DataRoot + "skin.png", "root");
    WriteFile(e.DataRoot + "sub/skin.png", "sub");
    WriteFile(e.Root + "maps/skin.png", "maps");

    KVX_SearchPaths list;
    list.Add(e.Root + "maps", false);
    std::string bare = "skin.png";
    EXPECT_TRUE(list.FindFile(bare, false, nullptr));
    EXPECT_EQ(bare, e.Root + "maps/skin.png");

    // With a folder part an existing file is taken as it is, and its folder is remembered.
    std::string relative = "sub/skin.png";
    EXPECT_TRUE(list.FindFile(relative, false, nullptr));
    EXPECT_EQ(relative, e.DataRoot + "sub/skin.png");
    // The list held one folder before; the second is the folder of the file just found.
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[1]->Path, e.DataRoot + "sub/");
}

TEST_F(Settings, FindFileInSearchPathsResolvesAgainstTheDataRootWithoutChangingTheCurrentFolder)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    WriteFile(e.DataRoot + "Data/brush.png", "data");
    WriteFile(e.Root + "scene/obj/wood.jpg", "scene");
    app.SceneSearchPaths->Add(e.Root + "scene", true);
    // Compared after every lookup, since a search that switched folders and failed to switch back
    // would disturb relative paths in the whole process.
    const std::string cwd = fs::current_path().string();

    const struct {
        const char* name;
        std::string found;
    } cases[] = {
        {"Data/brush.png", e.DataRoot + "Data/brush.png"}, // relative to the data root
        {"brush.png", e.DataRoot + "Data/brush.png"},      // through the data folder in the list
        {"textures\\wood.jpg", e.Root + "scene/obj/wood.jpg"},
        {"", ""},
        {"nowhere.png", ""},
    };
    for (const auto& c : cases) {
        std::string path = c.name;
        EXPECT_EQ(app.FindFileInSearchPaths(path, false, nullptr), !c.found.empty()) << c.name;
        EXPECT_EQ(path, c.found.empty() ? std::string(c.name) : c.found) << c.name;
        EXPECT_EQ(fs::current_path().string(), cwd) << c.name;
    }
    // The second argument was false in each call, so even the names that were not found must not
    // bring up a question.
    EXPECT_EQ(e.Host.GetLog().Boxes.size(), 1u) << "only the first-start message; nobody was asked";
}

TEST_F(Settings, OnlyRegularFilesAreFoundInTheSearchPaths)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    // Earlier folders of the walk hold a pipe, a device and a folder of the wanted name;
    // the regular file comes last.
    const std::string scene = e.Root + "scene/";
    fs::create_directories(scene + "a");
    ASSERT_EQ(mkfifo((scene + "a/skin.png").c_str(), 0600), 0);
    fs::create_directories(scene + "b");
    fs::create_symlink("/dev/zero", scene + "b/skin.png");
    fs::create_directories(scene + "c/skin.png");
    WriteFile(scene + "d/skin.png", "x");
    app.SceneSearchPaths->Add(scene, true);

    std::string path = "skin.png";
    EXPECT_TRUE(app.FindFileInSearchPaths(path, false, nullptr));
    EXPECT_EQ(path, scene + "d/skin.png");

    // Now the unusable files are named by full path. The regular file is removed first, since a
    // search for the bare name could otherwise still succeed; removing it again on later passes is
    // harmless, as fs::remove just returns false.
    for (const std::string& given : {scene + "a/skin.png", scene + "b/skin.png", scene + "c/skin.png"}) {
        fs::remove(scene + "d/skin.png");
        std::string asGiven = given;
        EXPECT_FALSE(app.FindFileInSearchPaths(asGiven, false, nullptr)) << given;
        EXPECT_EQ(asGiven, given);
    }
}

TEST_F(Settings, AskingTheUserAddsTheFolderOfThePickedFile)
{
    TestEngine e(false);
    KVX_Application& app = *e.App;
    const std::string picked = e.Root + "elsewhere/Tex.png";
    WriteFile(picked, "x");

    // No answer is queued for this call, and the question counts as declined.
    std::string declined = "tex.png";
    EXPECT_FALSE(app.FindFileInSearchPaths(declined, true, nullptr));
    EXPECT_EQ(declined, "tex.png") << "the name stays for the caller's message";

    // Both answers must be queued before the call, because the question and the file dialog are
    // answered while it runs.
    e.Host.QueueBoxAnswer(TWEMBoxAnswer::Yes);
    e.Host.QueueFileDialogAnswer(picked);
    std::string path = "textures/tex.png";
    EXPECT_TRUE(app.FindFileInSearchPaths(path, true, nullptr));
    // The picked path is taken as it is, even though its case and folder differ from the name
    // asked for.
    EXPECT_EQ(path, picked);
    ASSERT_EQ(app.SceneSearchPaths->Count(), 1u);
    EXPECT_EQ((*app.SceneSearchPaths)[0]->Path, e.Root + "elsewhere/");
    // Only the picked file's own folder is added, to the scene's list and without the folders
    // below it.
    EXPECT_FALSE((*app.SceneSearchPaths)[0]->Recursive);

    const TWEMHostLog log = e.Host.GetLog();
    // The three are the first-start message, the declined question and the accepted one. The
    // question shows the bare file name without "textures/".
    ASSERT_EQ(log.Boxes.size(), 3u);
    EXPECT_EQ(log.Boxes[2].Text, "The file 'tex.png' cannot be found. Do you want to find it now?");
}

} // namespace

/*
 * Exercises the start-up checks: arithmetic, allocation, parallel filling, inflating a compressed
 * sample, and trying the tablet drivers in a child process. Some checks end the program on
 * failure, so the fixture installs a quit function that throws, and the exit code reaches the test
 * as an exception. Message boxes are read back from the host's log. The quit function, the
 * arguments, the tablet switch and TMPDIR outlive a test, so the fixture puts them back
 * afterwards.
 */
#include "core/SelfTests.h"

#include "foundation/TabletInput.h"
#include "foundation/TWEMSystem.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace self_tests_test {

namespace fs = std::filesystem;

// Deliberately not derived from std::exception, so a handler for standard exceptions on the way
// does not catch it.
struct SelfTestQuit {
    int Code;
};

// Quitting must not return to the caller. The throw leaves the check at the very point where the
// program would have ended.
void ThrowSelfTestQuit(int code)
{
    throw SelfTestQuit{code};
}

// A reciprocal square root estimate that is plainly wrong.
float WrongEstimate(float x)
{
    // Twice the true value: for x = 4 it gives 1.0 instead of 0.5.
    return 2.0f / std::sqrt(x);
}

class SelfTestsTest : public ::testing::Test {
protected:
    SelfTestsTest()
    {
        WEMSystem().SetQuitFunction(ThrowSelfTestQuit);
        Engine.Host.ClearLog(); // the engine's own start-up boxes
        SavedArguments = WEMSystem().Arguments;
        TempFolder = Engine.Root + "tmp/";
        fs::create_directories(TempFolder);
        // The text is copied before setenv runs, because the pointer from getenv may no longer be
        // valid after the variable changes.
        if (const char* old = std::getenv("TMPDIR")) OldTemp = old;
        setenv("TMPDIR", TempFolder.c_str(), 1);
    }
    ~SelfTestsTest() override
    {
        WEMSystem().SetQuitFunction(nullptr);
        WEMSystem().Arguments = SavedArguments;
        SetTabletEnabled(true);
        // An empty OldTemp stands for a variable that was not set, so it is removed instead of
        // being set to an empty text.
        if (OldTemp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", OldTemp.c_str(), 1);
    }
    // An executable shell script in the test's folder.
    std::string Script(const std::string& name, const std::string& body)
    {
        const std::string path = Engine.Root + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // A file written through a stream is not executable by itself. The temporary stream is
        // already closed here, so the script is complete before anything starts it.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) texts.push_back(box.Text);
        return texts;
    }
    size_t FileCount(const std::string& folder) const
    {
        size_t n = 0;
        // Iterating over a missing folder would throw; it counts as holding no files.
        if (fs::exists(folder))
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file()) ++n;
        return n;
    }

    TestEngine Engine{false};
    std::vector<std::string> SavedArguments;
    std::string TempFolder, OldTemp;
};

TEST_F(SelfTestsTest, TheMachineChecksPass)
{
    EXPECT_NO_THROW(TestInverseSquareRoot());
    EXPECT_NO_THROW(TestAbsoluteValue());
    EXPECT_TRUE(TestAllocationAlignment());
    EXPECT_TRUE(TestParallelFill());
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SelfTestsTest, AWrongEstimateEndsTheProgramAsAFailure)
{
    try {
        TestInverseSquareRoot(WrongEstimate);
        ADD_FAILURE() << "the program went on";
    } catch (const SelfTestQuit& quit) {
        EXPECT_NE(quit.Code, 0);
    }
    ASSERT_EQ(BoxTexts().size(), 1u);
    // A prefix test: rfind at position 0 matches only at the start, so the numbers after the text
    // are not compared.
    EXPECT_EQ(BoxTexts()[0].rfind("Inverse square root clamp test failed. Values not equal x = ", 0), 0u);
}

TEST_F(SelfTestsTest, TheSampleIsInflatedIntoAPrivateTemporaryFileAndRemoved)
{
    EXPECT_FALSE(TestCompressedInput()); // no Tests folder: nothing to do, nothing fails
    const std::string tests = Engine.DataRoot + "Tests/";
    fs::create_directories(tests);
    const std::string text = "{\nversion\n{\nnumber 4.01\n}\n}\n";
    // compressBound gives the largest size the result can have. compress then sets the real size,
    // and the resize below cuts off the unused rest before the sample is written.
    std::string packed(compressBound(uLong(text.size())), '\0');
    uLongf size = uLongf(packed.size());
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                       uLong(text.size())),
              Z_OK);
    packed.resize(size);
    std::ofstream(tests + "Sample.crz", std::ios::binary) << packed;
    EXPECT_TRUE(TestCompressedInput());
    EXPECT_EQ(FileCount(tests), 1u); // nothing written beside the sample
    // TMPDIR points to this folder, so an inflated file left behind would be counted here.
    EXPECT_EQ(FileCount(TempFolder), 0u);
}

// With the test argument in second place the same function acts as the child: it does not return
// but quits with the result as exit code.
TEST_F(SelfTestsTest, TheTabletChildLoadsTheDriverAndEndsWithZero)
{
    WEMSystem().Arguments = {"velvoraPrism", TabletTestArgument};
    try {
        TestTabletDrivers();
        ADD_FAILURE() << "the child went on";
    } catch (const SelfTestQuit& quit) {
        EXPECT_EQ(quit.Code, 0);
    }
}

// With only a program name in the arguments, the function acts as the parent and starts that
// program. The good script ends with 3 unless it gets exactly the one expected argument, so its
// success also proves what was passed. The crashing script dies by a signal instead of an exit
// code, and exec makes the hanging child itself the sleeping process.
TEST_F(SelfTestsTest, AChildThatFailsCrashesOrHangsSwitchesTabletUseOff)
{
    const struct {
        const char* What;
        std::string Program;
        bool Passes;
    } cases[] = {
        {"ends with 0", Script("good.sh", "[ \"$1\" = TEST_TABLET_DRIVERS ] && [ $# -eq 1 ] || exit 3"), true},
        {"ends with 1", Script("fails.sh", "exit 1"), false},
        {"crashes", Script("crashes.sh", "kill -SEGV $$"), false},
        {"hangs", Script("hangs.sh", "exec sleep 60"), false},
        {"missing", Engine.Root + "missing.sh", false},
    };
    for (const auto& c : cases) {
        Engine.Host.ClearLog();
        // A failing row switches tablet use off, so it is switched on again for each row.
        SetTabletEnabled(true);
        WEMSystem().Arguments = {c.Program};
        EXPECT_EQ(TestTabletDrivers(500), c.Passes) << c.What;
        EXPECT_EQ(IsTabletEnabled(), c.Passes) << c.What;
        const std::vector<std::string> boxes = BoxTexts();
        if (c.Passes) {
            EXPECT_TRUE(boxes.empty()) << c.What;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.What;
            EXPECT_EQ(boxes[0].rfind("The tablet drivers on your system seem to have a problem", 0), 0u) << c.What;
        }
    }
    // A first argument that only contains the word does not make a child.
    WEMSystem().Arguments = {Script("good2.sh", "exit 0"), std::string("x") + TabletTestArgument};
    EXPECT_TRUE(TestTabletDrivers(2000));
}

} // namespace self_tests_test

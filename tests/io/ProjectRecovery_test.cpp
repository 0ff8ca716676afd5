// Cancel on the full-temporary-disk question ends the program; a project with changes is
// saved first, beside its file (or in the per-user folder when it was never saved), and the
// box before the end says where, or that it could not be saved.
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace project_recovery_test {

namespace fs = std::filesystem;

// The folder of the test, shared with its death-test children through the environment.
std::string SharedFolder()
{
    if (const char* inherited = std::getenv("VP_RECOVERY_TEST_FOLDER")) return inherited;
    std::string pattern = (fs::temp_directory_path() / "vp-recovery-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) return {};
    setenv("VP_RECOVERY_TEST_FOLDER", made, 1);
    return made;
}

void WriteQuadOBJ(const std::string& path, float x)
{
    std::ofstream(path) << "v " << x << " 0 0\nv " << x + 1 << " 0 0\nv " << x + 1 << " 1 0\nv " << x
                        << " 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";
}

int ObjectsIn(const std::string& projectPath)
{
    std::ifstream in(projectPath);
    int objects = 0;
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find_first_not_of('\t');
            at != std::string::npos && line.compare(at, 7, "object\t") == 0)
            ++objects;
    return objects;
}

struct RecoveryCase {
    const char* Name;
    bool SavedFirst;  // the project was saved under its own name before the change
    bool Changed;     // a second object imported after that
    size_t FileLimit; // every file of the program stops growing here
    const char* Box;  // what the box before the end says ("" for no box)
};

// The child: the engine, the project, the paging write that fails, Cancel.
[[noreturn]] void RunOutOfTemporarySpace(const RecoveryCase& c, const std::string& folder)
{
    TestEngine engine;
    VirtualMemoryInit();
    engine.Host.OnBox = [](const TWEMBoxRequest& request) { std::fprintf(stderr, "box: %s\n", request.Text.c_str()); };
    KVX_IOManager& files = *engine.Managers->IOManager;
    WriteQuadOBJ(folder + "/first.obj", 0);
    WriteQuadOBJ(folder + "/second.obj", 2);
    if (!files.ImportObjectFile(folder + "/first.obj")) std::exit(3);
    if (c.SavedFirst && !files.SaveProjectFile(folder + "/figure.velvoraPrism", true)) std::exit(4);
    if (c.Changed && !files.ImportObjectFile(folder + "/second.obj")) std::exit(5);
    // As the engine start installs it.
    VirtualMemorySetFullDiskRescue(SaveProjectBeforeTheProgramEnds);
    FileSizeLimit limit(c.FileLimit);
    engine.Host.QueueBoxAnswer(TWEMBoxAnswer::Cancel);
    // Written at once on this (the GUI) thread: the write past the limit asks.
    VirtualMemoryPauseWriter(true);
    constexpr size_t Size = size_t(1) << 20;
    void* block = MemAlloc(Size);
    std::memset(block, 7, Size);
    uint32_t id = 0;
    VirtualMemoryStore(block, Size, id, __FILE__, __LINE__);
    std::exit(0);
}

TEST(ProjectRecoveryDeathTest, CancelOnAFullTemporaryDiskKeepsAChangedProjectAndSaysWhere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = SharedFolder();
    ASSERT_FALSE(folder.empty());
    const std::string recovered = folder + "/figure.recovered.velvoraPrism";
    const RecoveryCase cases[] = {
        {"saved, then changed", true, true, 256 * 1024,
         "box: The project was saved to [^\n]*/figure.recovered.velvoraPrism before the program ends."},
        {"never saved", false, false, 256 * 1024,
         "box: The project was saved to [^\n]*/Project.recovered.velvoraPrism before the program ends."},
        // The disk is too full for the project as well.
        {"no room for it", true, true, 2048,
         "box: The project could not be saved to [^\n]*/figure.recovered.velvoraPrism \\([^\n]*\\): its changes are "
         "lost."},
        {"unchanged", true, false, 256 * 1024, ""},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(recovered);
        fs::remove(folder + "/figure.velvoraPrism");
        // The question, the box (when there is one) and the end, in that order.
        const std::string expected = std::string("box: You have run out temporary file space.*now.\n") +
                                     (*c.Box ? std::string(c.Box) + "\n" : std::string()) +
                                     "Out of temporary file space: the program ends.";
        EXPECT_EXIT(RunOutOfTemporarySpace(c, folder), ::testing::ExitedWithCode(1), expected);
        const bool keptBeside = c.SavedFirst && c.Changed && c.FileLimit > 2048;
        EXPECT_EQ(fs::exists(recovered), keptBeside);
        if (keptBeside) EXPECT_EQ(ObjectsIn(recovered), 2);
        // The project's own file is as its save left it.
        if (c.SavedFirst) EXPECT_EQ(ObjectsIn(folder + "/figure.velvoraPrism"), 1);
    }
    fs::remove_all(folder);
    // A later run of the test in this process makes a folder of its own.
    unsetenv("VP_RECOVERY_TEST_FOLDER");
}

} // namespace project_recovery_test

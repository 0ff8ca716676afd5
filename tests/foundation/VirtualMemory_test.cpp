// Map of this file:
//   round trips
//   files and slots
//   errors
//   the writer's rest
//   ending the program
#include "foundation/VirtualMemory.h"

#include "tests/foundation/ScriptedSystem.h"
#include "foundation/MemoryUtils.h"
#include "platform/FileSystem.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The writer raises the full-disk question on its own time; ten seconds is ample.
bool WaitForQuestion()
{
    for (int i = 0; i < 10000 && !VirtualMemoryIsQuestionPending(); ++i) platform::SleepMs(1);
    // Asked again after the loop, so a question raised during the last sleep still counts.
    return VirtualMemoryIsQuestionPending();
}

// Processor time of all threads in the process together. Sleeping adds nothing to it, so a
// difference across a sleep shows whether some thread was spinning.
double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The i >> 8 term shifts the pattern every 256 bytes, so data read from a place 256 bytes off does
// not match. With seed 1, byte 0 is 17 and byte 256 is 18; without the term both would be 17.
std::vector<unsigned char> Pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

// Comes from MemAlloc because the store takes the block over, and a block handed back by a load is
// released with MemFree.
void* MakeBlock(const std::vector<unsigned char>& bytes)
{
    void* block = MemAlloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, so callers
// check the size before they look at parts of it.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Takes the item back and compares it with what was stored.
void ExpectLoads(uint32_t& id, const std::vector<unsigned char>& expected)
{
    void* block = nullptr;
    size_t size = 0;
    ASSERT_TRUE(VirtualMemoryLoad(block, size, id));
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(size, expected.size());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, expected.data(), size), 0);
    MemFree(block);
}

// Slot writers the tests put in place of the real one.
std::atomic<int> g_writeCalls{0};
// Above 0 it is the number of writes still to fail, below 0 writes fail until a test changes it,
// and 0 lets them through.
std::atomic<int> g_failuresLeft{0};
// Both point to events on the stack of the running test, so the test has to let the writer out of
// its hook before it returns.
platform::Event* g_writeEntered = nullptr;
platform::Event* g_writeRelease = nullptr;

// On failure pwrite returns -1, which becomes the largest size_t. That cannot equal the size of a
// block, so the caller sees it as an incomplete write.
size_t RealWrite(int fd, const void* data, size_t size, int64_t offset)
{
    return static_cast<size_t>(pwrite(fd, data, size, offset));
}

size_t FailingWrite(int fd, const void* data, size_t size, int64_t offset)
{
    ++g_writeCalls;
    if (g_failuresLeft.load() != 0) {
        // A negative count is left alone, which is what keeps -1 failing.
        if (g_failuresLeft.load() > 0) --g_failuresLeft;
        // Half the block fits: a full disk.
        return static_cast<size_t>(pwrite(fd, data, size / 2, offset));
    }
    return RealWrite(fd, data, size, offset);
}

// As FailingWrite, once the test lets the call go on.
size_t HeldFailingWrite(int fd, const void* data, size_t size, int64_t offset)
{
    // Signals before it waits, so the test knows that the writer has taken a block and is held
    // inside the write.
    g_writeEntered->Set();
    g_writeRelease->Wait();
    return FailingWrite(fd, data, size, offset);
}

size_t ThrowingWrite(int, const void*, size_t, int64_t)
{
    throw std::runtime_error("write hook failed");
}

// Like the held version above, but the write succeeds once it is released.
size_t BlockingWrite(int fd, const void* data, size_t size, int64_t offset)
{
    ++g_writeCalls;
    g_writeEntered->Set();
    g_writeRelease->Wait();
    return RealWrite(fd, data, size, offset);
}

class VirtualMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters are shared by all tests in the process, so they are cleared before the
        // store starts.
        g_writeCalls = 0;
        g_failuresLeft = 0;
        VirtualMemoryInit();
    }
    void TearDown() override
    {
        // The hook and the file limit are set for the whole process; left in place they would
        // carry over into the next test.
        VirtualMemorySetWriteHook(nullptr);
        VirtualMemorySetFileLimit(kVirtualMemoryFileLimit);
        try {
            // Shutdown throws again what the writer threw. Tests that care call it themselves, and
            // calling it a second time has to be allowed, since several tests have already shut
            // down by now.
            VirtualMemoryShutdown();
        } catch (...) {
        }
    }

    uint32_t Store(const std::vector<unsigned char>& bytes)
    {
        void* block = MakeBlock(bytes);
        // Starts at a value the tests do not expect, so an id that Store failed to set would be
        // noticed.
        uint32_t id = 99;
        VirtualMemoryStore(block, bytes.size(), id, __FILE__, __LINE__);
        // A null pointer shows that the store has taken ownership; the caller must not free the
        // block any more.
        EXPECT_EQ(block, nullptr);
        return id;
    }

    VirtualMemoryItemInfo Info(uint32_t id)
    {
        VirtualMemoryItemInfo info;
        EXPECT_TRUE(VirtualMemoryGetItemInfo(id, info)) << "id " << id;
        return info;
    }

    foundation_test::ScriptedSystem system;
    // Refers into the member above, so it has to be declared after it.
    TWEMScriptedHost& host = system.Host;
};

// ==== round trips ====

TEST_F(VirtualMemoryTest, BlockComesBackByteForByteFromMemoryAndFromBothWriters)
{
    const auto bytes = Pattern(1000, 1);

    // Taken back before any write: the store hands over the block itself.
    uint32_t id = Store(bytes);
    // Ids start at 1, because 0 stands for "no item".
    EXPECT_EQ(id, 1u);
    ExpectLoads(id, bytes);

    // Written by the writer thread.
    id = Store(bytes);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    EXPECT_FALSE(Info(id).InMemory);
    ExpectLoads(id, bytes);

    // Written at once on the storing thread.
    {
        VirtualMemoryWriterPause pause(true);
        id = Store(bytes);
        // Checked without waiting for the writer: the write was over before the store returned.
        EXPECT_FALSE(Info(id).InMemory);
    }
    ExpectLoads(id, bytes);
    EXPECT_EQ(VirtualMemoryItemCount(), 0u);
}

TEST_F(VirtualMemoryTest, LoadBeforeTheWriterReachesAnItemTakesItOutOfTheQueue)
{
    platform::Event entered(true, false), release(true, false);
    g_writeEntered = &entered;
    g_writeRelease = &release;
    // Set before the first store, so that the writer cannot take a block with the real write
    // function.
    VirtualMemorySetWriteHook(BlockingWrite);

    const auto a = Pattern(500, 2), b = Pattern(700, 3);
    uint32_t idA = Store(a);
    entered.Wait(); // the writer is inside the write of a
    uint32_t idB = Store(b);
    // With the writer held inside the write of a, b cannot have reached the file, so the load
    // below takes it from the queue.
    EXPECT_TRUE(Info(idB).InMemory);
    ExpectLoads(idB, b);

    // Has to come before the wait, or this thread would wait for a writer that is itself waiting
    // for release.
    release.Set();
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    EXPECT_EQ(g_writeCalls.load(), 1); // b was never written
    ExpectLoads(idA, a);
}

TEST_F(VirtualMemoryTest, SizeZeroAndUnknownIdsChangeNothing)
{
    void* block = MemAlloc(16);
    uint32_t id = 7;
    VirtualMemoryStore(block, 0, id, __FILE__, __LINE__);
    // An empty store still sets the id, from 7 to 0, so the caller cannot keep an old id by
    // mistake, but it does not take the block.
    EXPECT_EQ(id, 0u);
    EXPECT_NE(block, nullptr); // still the caller's
    MemFree(block);

    const auto bytes = Pattern(64, 4);
    uint32_t kept = Store(bytes);
    VirtualMemoryFree(0);
    // Freeing an unknown id is silently ignored, whereas loading one is an error.
    VirtualMemoryFree(12345);
    EXPECT_EQ(VirtualMemoryItemCount(), 1u);
    ExpectLoads(kept, bytes);
}

TEST_F(VirtualMemoryTest, ConcurrentStoresAndLoadsKeepEveryByte)
{
    std::atomic<int> mismatches{0};
    std::vector<platform::Thread> threads(4);
    for (unsigned t = 0; t < threads.size(); ++t) {
        threads[t].Start([t, &mismatches] {
            for (unsigned i = 0; i < 150; ++i) {
                // Sizes run from 100 to at most 3099 bytes and differ between threads, so released
                // slots are fitted again and again to blocks of other sizes.
                const auto bytes = Pattern(100 + (i * 37 + t * 11) % 3000, t * 1000 + i);
                void* block = MakeBlock(bytes);
                uint32_t id = 0;
                VirtualMemoryStore(block, bytes.size(), id, __FILE__, __LINE__);
                // Gives the writer a chance to run in between, so that some blocks may come back
                // from the file and others straight from memory.
                if (i % 3 == 0) platform::YieldThread();
                void* back = nullptr;
                size_t size = 0;
                VirtualMemoryLoad(back, size, id);
                // Counted in an atomic and checked on the test's own thread. The size is compared
                // first, so the comparison of bytes never reads past either block.
                if (size != bytes.size() || std::memcmp(back, bytes.data(), size) != 0) ++mismatches;
                MemFree(back);
            }
        });
    }
    for (auto& thread : threads) {
        thread.Join();
        // An exception inside a job, such as an unknown id, is kept by its thread and would go
        // unseen if it were not taken out here.
        EXPECT_EQ(thread.TakeException(), nullptr);
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(VirtualMemoryItemCount(), 0u);
}

// ==== files and slots ====

TEST_F(VirtualMemoryTest, FileStartsWithThePaddedHeaderAndHoldsTheRawSlot)
{
    const auto bytes = Pattern(1000, 5);
    uint32_t id = Store(bytes);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    const auto info = Info(id);
    // The first slot begins right after the 256-byte header.
    EXPECT_EQ(info.Position, 256);
    EXPECT_EQ(info.StoredSize, 1000u);

    const std::string file = ReadFile(info.FilePath);
    // Fatal, because the cut at 256 below throws if the file is shorter than that.
    ASSERT_EQ(file.size(), 256u + 1000u);
    // The text has 23 characters; the rest of the 256 bytes are zeros.
    std::string header = "KVX-VIRTUAL-MEMORY-FILE";
    header.resize(256, '\0');
    EXPECT_EQ(file.substr(0, 256), header);
    EXPECT_EQ(file.substr(256), std::string(bytes.begin(), bytes.end()));
    ExpectLoads(id, bytes);
}

TEST_F(VirtualMemoryTest, ReleasedSlotsAreReusedSmallestFit)
{
    struct Case {
        size_t Next;
        bool ReusesSmall; // the 1000-byte slot; otherwise a new slot
    };
    const Case cases[] = {{800, true}, {1000, true}, {1200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Next);
        // Clears slots and ids, so each case starts from exactly the two slots it makes.
        VirtualMemoryReset();
        const auto small = Pattern(1000, 6), large = Pattern(2000, 7), next = Pattern(c.Next, 8);
        uint32_t idSmall = Store(small), idLarge = Store(large);
        ASSERT_TRUE(VirtualMemoryWaitForWriter());
        const auto infoSmall = Info(idSmall), infoLarge = Info(idLarge);
        // The large slot is released first, so a search that took the oldest released slot that
        // fits would put 800 bytes into the 2000-byte slot and fail.
        VirtualMemoryFree(idLarge);
        VirtualMemoryFree(idSmall);

        uint32_t id = Store(next);
        ASSERT_TRUE(VirtualMemoryWaitForWriter());
        const auto info = Info(id);
        if (c.ReusesSmall) {
            // A reused slot brings its old id with it, so an id kept after VirtualMemoryFree can
            // come to name another block.
            EXPECT_EQ(id, idSmall);
            EXPECT_EQ(info.Position, infoSmall.Position);
            // The size of the slot, not of the block: 800 bytes leave it at 1000, so it can take
            // 1000 again later. The load below still returns 800.
            EXPECT_EQ(info.StoredSize, 1000u);
        } else {
            EXPECT_EQ(id, idLarge); // 2000 is the smallest slot that fits 1200
            EXPECT_EQ(info.Position, infoLarge.Position);
            EXPECT_EQ(info.StoredSize, 2000u);
        }
        ExpectLoads(id, next);
    }
}

TEST_F(VirtualMemoryTest, ANewFileStartsWhenTheNextBlockWouldPassTheLimit)
{
    // The header counts towards the limit of 2256. Block a ends at 1256 and b at 2256, exactly the
    // limit; one more byte for c would reach 2257, so c starts a second file.
    VirtualMemorySetFileLimit(256 + 2000);
    const auto a = Pattern(1000, 9), b = Pattern(1000, 10), c = Pattern(1, 11);
    uint32_t idA = Store(a), idB = Store(b), idC = Store(c);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    const auto paths = VirtualMemoryFilePaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(Info(idA).FilePath, paths[0]);
    EXPECT_EQ(Info(idB).FilePath, paths[0]); // exactly at the limit
    EXPECT_EQ(Info(idC).FilePath, paths[1]);
    EXPECT_EQ(Info(idC).Position, 256);
    EXPECT_EQ(ReadFile(paths[1]).substr(0, 23), "KVX-VIRTUAL-MEMORY-FILE");

    // A block beyond the limit goes into a file that holds no slot yet.
    const auto big = Pattern(5000, 12);
    // The second file already holds c, so the 5000 bytes get a third file to themselves even
    // though they exceed the limit.
    uint32_t idD = Store(big);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    EXPECT_EQ(VirtualMemoryFilePaths().size(), 3u);
    const auto more = Pattern(10, 13);
    uint32_t idE = Store(more);
    // Right without waiting for the writer: the file is chosen while the block is being stored,
    // not when it is written.
    EXPECT_EQ(VirtualMemoryFilePaths().size(), 4u);

    ExpectLoads(idA, a);
    ExpectLoads(idB, b);
    ExpectLoads(idC, c);
    ExpectLoads(idD, big);
    ExpectLoads(idE, more);
}

TEST_F(VirtualMemoryTest, NoStoreFileRemainsAfterShutdownOrReset)
{
    // Room for one block of 100 bytes per file, so two stores make two files.
    VirtualMemorySetFileLimit(256 + 100);
    uint32_t id1 = Store(Pattern(100, 14));
    Store(Pattern(100, 15));
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    auto paths = VirtualMemoryFilePaths();
    ASSERT_EQ(paths.size(), 2u);
    for (const auto& path : paths) EXPECT_TRUE(platform::FileExists(path));

    // Not empty: nothing happens.
    VirtualMemoryResetIfEmpty();
    EXPECT_EQ(VirtualMemoryFilePaths(), paths);

    VirtualMemoryReset();
    for (const auto& path : paths) EXPECT_FALSE(platform::FileExists(path)) << path;
    EXPECT_EQ(VirtualMemoryItemCount(), 0u);
    // The reset cannot reach ids the callers hold. This one still says 1, and the next store gives
    // out 1 again, so ids from before a reset must not be used after it.
    EXPECT_EQ(id1, 1u);
    EXPECT_EQ(Store(Pattern(10, 16)), 1u); // ids start afresh

    paths = VirtualMemoryFilePaths();
    ASSERT_FALSE(paths.empty());
    // Called here and again by TearDown, which then finds nothing left to do.
    VirtualMemoryShutdown();
    for (const auto& path : paths) EXPECT_FALSE(platform::FileExists(path)) << path;
    EXPECT_TRUE(VirtualMemoryFilePaths().empty());
}

TEST_F(VirtualMemoryTest, ResetIfEmptyStartsFreshFiles)
{
    const auto bytes = Pattern(300, 17);
    uint32_t id = Store(bytes);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    ExpectLoads(id, bytes);
    const auto before = VirtualMemoryFilePaths();
    VirtualMemoryResetIfEmpty();
    for (const auto& path : before) EXPECT_FALSE(platform::FileExists(path));
    const auto after = VirtualMemoryFilePaths();
    ASSERT_EQ(after.size(), 1u);
    // Just the header: a file gets its header when it is made, before any block is written.
    EXPECT_EQ(ReadFile(after[0]).size(), 256u);
}

// ==== errors ====

TEST_F(VirtualMemoryTest, UnknownIdRaisesTheErrorAndChangesNothing)
{
    const auto bytes = Pattern(1000, 18);
    uint32_t id = Store(bytes);
    // The load sets id to 0 but not this copy, which still holds 1, the number of an item that is
    // gone.
    uint32_t copy = id;
    ExpectLoads(id, bytes);

    struct Case {
        uint32_t Id;
        const char* Text;
    };
    const Case cases[] = {{id, "Cannot find the virtual memory item with ID = 0"},
                          {copy, "Cannot find the virtual memory item with ID = 1"},
                          {4242, "Cannot find the virtual memory item with ID = 4242"}};
    const auto larger = Pattern(2000, 27); // cannot take the released slot of id 1
    uint32_t other = Store(larger);
    for (const Case& c : cases) {
        uint32_t asked = c.Id;
        // Neither null nor a real block, so the null checked below shows that Load cleared it
        // before it threw.
        void* block = reinterpret_cast<void*>(1);
        size_t size = 5;
        try {
            VirtualMemoryLoad(block, size, asked);
            ADD_FAILURE() << "no error for " << c.Id;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), c.Text);
        }
        // A failed load leaves the id as it was; a successful one would have made it 0.
        EXPECT_EQ(asked, c.Id);
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_EQ(VirtualMemoryItemCount(), 1u);
    ExpectLoads(other, larger);
}

TEST_F(VirtualMemoryTest, UseBeforeInitialisationOffTheGuiThreadGoesToTheJobsOwner)
{
    VirtualMemoryShutdown();
    host.ClearLog();

    const auto bytes = Pattern(100, 19);
    void* block = MakeBlock(bytes);
    uint32_t storeId = 5, loadId = 1;
    void* out = reinterpret_cast<void*>(1);
    size_t size = 7;
    std::string storeError, loadError;
    platform::Thread job;
    // The calls are made on another thread because on the GUI thread the same mistake shows a box
    // and ends the program, which the last test in this document checks. Here it has to arrive as
    // an exception the job's owner can handle.
    ASSERT_TRUE(job.Start([&] {
        try {
            VirtualMemoryStore(block, bytes.size(), storeId, __FILE__, __LINE__);
        } catch (const std::logic_error& e) {
            storeError = e.what();
        }
        try {
            VirtualMemoryLoad(out, size, loadId);
        } catch (const std::logic_error& e) {
            loadError = e.what();
        }
    }));
    job.Join();
    EXPECT_EQ(job.TakeException(), nullptr);
    EXPECT_EQ(storeError, "Virtual Memory Manager has not been initialized!");
    EXPECT_EQ(loadError, "Virtual Memory Manager has not been initialized!");
    // The id is cleared even though the store failed, but the block stays with the caller, who has
    // to free it.
    EXPECT_EQ(storeId, 0u);
    ASSERT_NE(block, nullptr); // never taken
    EXPECT_EQ(std::memcmp(block, bytes.data(), bytes.size()), 0);
    MemFree(block);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0u);
    // A thread other than the GUI thread must not show boxes; it reports by throwing.
    EXPECT_TRUE(host.GetLog().Boxes.empty());

    VirtualMemoryFree(1); // nothing to do, nothing asked
    EXPECT_TRUE(host.GetLog().Boxes.empty());
}

TEST_F(VirtualMemoryTest, ShortReadKeepsTheItemUntilItsFileReadsAgain)
{
    const auto bytes = Pattern(4000, 20);
    uint32_t id = Store(bytes);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    const auto info = Info(id);
    const std::string saved = ReadFile(info.FilePath);
    // Leaves 1000 of the 4000 bytes of the slot, so the read starts well and then comes up short.
    ASSERT_EQ(truncate(info.FilePath.c_str(), info.Position + 1000), 0);

    void* block = nullptr;
    size_t size = 0;
    uint32_t asked = id;
    try {
        VirtualMemoryLoad(block, size, asked);
        ADD_FAILURE() << "a short read was handed over";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("ID = 1"), std::string::npos) << e.what();
    }
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    // Unlike a successful load, this one keeps both the id and the item, so the caller can try
    // again with the same id.
    EXPECT_EQ(asked, id);
    EXPECT_EQ(VirtualMemoryItemCount(), 1u);

    // The file recovers: the block is still there.
    std::ofstream(info.FilePath, std::ios::binary | std::ios::trunc) << saved;
    ExpectLoads(asked, bytes);
}

const char kDiskFullQuestion[] = "You have run out temporary file space. Please free some space on your main hard "
                                 "drive and try again.\n\nPress Cancel to exit this program now.";

TEST_F(VirtualMemoryTest, FullDiskOnTheGuiThreadAsksUntilAWriteWorks)
{
    VirtualMemorySetWriteHook(FailingWrite);
    // With true, stores write on their own thread. That is the GUI thread here, so the question is
    // asked inside Store and the answers have to be queued beforehand.
    VirtualMemoryWriterPause pause(true);

    // OK twice: the third try works.
    g_failuresLeft = 2;
    host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    const auto a = Pattern(3000, 21);
    uint32_t idA = Store(a);
    auto log = host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 2u);
    EXPECT_EQ(log.Boxes[0].Text, kDiskFullQuestion);
    EXPECT_EQ(log.Boxes[0].Buttons, TWEMBoxButtons::OkCancel);
    // Two failed tries and one that worked. Each failure had written 1500 of the 3000 bytes, so a
    // new try has to write the block again from its start.
    EXPECT_EQ(g_writeCalls.load(), 3);
    EXPECT_FALSE(Info(idA).InMemory);
    ExpectLoads(idA, a);
}

TEST_F(VirtualMemoryTest, FullDiskOffTheGuiThreadKeepsTheBlockAndLeavesTheQuestionToTheGuiThread)
{
    platform::Event entered(true, false), release(true, false);
    g_writeEntered = &entered;
    g_writeRelease = &release;
    VirtualMemorySetWriteHook(HeldFailingWrite);
    // Fails until the test sets it to 0, so a writer that kept trying would show up in the call
    // count.
    g_failuresLeft = -1;
    const auto a = Pattern(2000, 23), b = Pattern(700, 24);
    // The write of a fails only once b is queued behind it: a store on the GUI thread
    // asks a question already pending, and pausing cannot hold the writer, since a
    // store opens it again.
    uint32_t idA = Store(a);
    entered.Wait();
    uint32_t idB = Store(b);
    // Released only now that b is queued; the failed write of a then leaves b waiting behind it.
    release.Set();
    ASSERT_TRUE(WaitForQuestion());

    // Nothing shown off the GUI thread, nothing lost, and the writer waits for the
    // answer instead of trying again and again.
    const double before = ProcessSeconds();
    platform::SleepMs(200);
    // A quarter of the 200 ms sleep is the most that all threads together may use, which a writer
    // retrying in a loop would pass.
    EXPECT_LT(ProcessSeconds() - before, 0.05);
    EXPECT_EQ(g_writeCalls.load(), 1);
    EXPECT_TRUE(host.GetLog().Boxes.empty());
    EXPECT_TRUE(Info(idA).InMemory);
    // No slot starts at 0, since the header lies there, so 0 shows that the block has no place in
    // a file.
    EXPECT_EQ(Info(idA).Position, 0);
    // A full disk becomes a question, not a writer error; that error is kept for exceptions.
    EXPECT_EQ(VirtualMemoryTakeWriterError(), nullptr);

    // A block still in memory comes back at once; a waiter off the GUI thread gives up.
    ExpectLoads(idB, b);
    // Starts as true, so the false below has to come from the wait itself. If the wait did not
    // give up, Join would hang, because the answer can come from this thread alone.
    bool waited = true;
    platform::Thread waiter;
    ASSERT_TRUE(waiter.Start([&] { waited = VirtualMemoryWaitForWriter(); }));
    waiter.Join();
    EXPECT_FALSE(waited);

    // OK on the GUI thread: the writer tries the same block again, and now it fits.
    g_failuresLeft = 0;
    // The write is made to work before the question is answered, or the writer's new try would
    // fail and raise the question again.
    host.QueueBoxAnswer(TWEMBoxAnswer::Ok);
    VirtualMemoryHandlePendingQuestions();
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    const auto log = host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 1u);
    EXPECT_EQ(log.Boxes[0].Text, kDiskFullQuestion);
    // The failed write of a and its repetition. Block b was taken back from memory and never
    // reached the writer.
    EXPECT_EQ(g_writeCalls.load(), 2);
    EXPECT_FALSE(VirtualMemoryIsQuestionPending());
    EXPECT_FALSE(Info(idA).InMemory);
    ExpectLoads(idA, a);

    // Nothing pending: the poll asks nothing.
    VirtualMemoryHandlePendingQuestions();
    EXPECT_EQ(host.GetLog().Boxes.size(), 1u);
}

TEST_F(VirtualMemoryTest, QuestionIsDroppedWhenItsBlockIsTakenBackFirst)
{
    VirtualMemorySetWriteHook(FailingWrite);
    g_failuresLeft = 1;
    const auto a = Pattern(1500, 25);
    uint32_t idA = Store(a);
    ASSERT_TRUE(WaitForQuestion());
    ExpectLoads(idA, a);
    // The question belonged to the block: once the block is back with its owner, there is nothing
    // left to write and nothing to ask.
    EXPECT_FALSE(VirtualMemoryIsQuestionPending());
    VirtualMemoryHandlePendingQuestions();
    EXPECT_TRUE(host.GetLog().Boxes.empty());

    // The writer takes new work again.
    const auto b = Pattern(900, 26);
    uint32_t idB = Store(b);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    EXPECT_FALSE(Info(idB).InMemory);
    ExpectLoads(idB, b);
}

TEST_F(VirtualMemoryTest, WriterExceptionIsRethrownByShutdownAfterCleanup)
{
    VirtualMemorySetWriteHook(ThrowingWrite);
    const auto bytes = Pattern(100, 24);
    uint32_t id = Store(bytes);
    // The wait has to end even though the write threw, and the block stays in memory, so no data
    // is lost.
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    EXPECT_TRUE(Info(id).InMemory);
    // Fetched before the shutdown, because afterwards the list is empty and the files could not be
    // checked.
    const auto paths = VirtualMemoryFilePaths();

    try {
        VirtualMemoryShutdown();
        // Reached when Shutdown returns normally, which would mean the writer's error had gone
        // unnoticed.
        ADD_FAILURE() << "the writer's exception was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "write hook failed");
    }
    for (const auto& path : paths) EXPECT_FALSE(platform::FileExists(path));
    EXPECT_TRUE(VirtualMemoryFilePaths().empty());
}

// ==== the writer's rest ====

TEST_F(VirtualMemoryTest, IdleWriterUsesNoProcessor)
{
    const auto bytes = Pattern(1000, 25);
    uint32_t id = Store(bytes);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    ExpectLoads(id, bytes);

    // Not paused: the writer sits behind an empty queue. A polling loop would
    // burn the whole interval on one processor.
    timespec start{}, end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    platform::SleepMs(300);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    // The nanosecond part may be negative, and the sum is still right: from 1.9 s to 2.0 s it is 1
    // - 0.9 = 0.1.
    const double used = static_cast<double>(end.tv_sec - start.tv_sec) +
                        static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    EXPECT_LT(used, 0.05);
}

TEST_F(VirtualMemoryTest, PausedWriterResumesForAStoreAndIdlePauseWaitsForWork)
{
    // With false the writer merely rests and stores still go through the queue, so the store below
    // has to wake it or the wait would never end.
    VirtualMemoryPauseWriter(false);
    const auto bytes = Pattern(200, 26);
    uint32_t id = Store(bytes);
    ASSERT_TRUE(VirtualMemoryWaitForWriter()); // the store opened the gate
    EXPECT_FALSE(Info(id).InMemory);

    // The wait above left the queue empty, so the writer counts as idle and is paused; the next
    // store has to wake it again.
    VirtualMemoryPauseWriterIfIdle();
    uint32_t next = Store(bytes);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    EXPECT_FALSE(Info(next).InMemory);

    // An exception leaving a paused scope still resumes the writer.
    try {
        // The destructor resumes the writer while the exception unwinds, before the handler runs.
        VirtualMemoryWriterPause pause(false);
        throw std::runtime_error("painting failed");
    } catch (const std::runtime_error&) {
    }
    uint32_t third = Store(bytes);
    ASSERT_TRUE(VirtualMemoryWaitForWriter());
    EXPECT_FALSE(Info(third).InMemory);
    ExpectLoads(id, bytes);
    ExpectLoads(next, bytes);
    ExpectLoads(third, bytes);
}

// ==== ending the program ====

// Also writes each box to stderr, so that a dying child shows what it asked.
class EchoingHost : public TWEMScriptedHost {
public:
    TWEMBoxAnswer ShowBox(const TWEMBoxRequest& request) override
    {
        // The death tests match their pattern against the child's stderr, so the text has to go
        // there, and before the answer that may end the program.
        std::fprintf(stderr, "box: %s\n", request.Text.c_str());
        return TWEMScriptedHost::ShowBox(request);
    }
};

// The temporary folder of a test, shared with its death-test children (they inherit
// the environment), so the parent sees what a child's store left behind.
class SharedTempFolder {
public:
    SharedTempFolder()
    {
        // The child runs this constructor again. Finding the variable set, it uses the parent's
        // folder and does not become its owner.
        if (const char* inherited = std::getenv("VP_VMEM_TEST_FOLDER")) {
            Path = inherited;
        } else {
            char pattern[] = "/tmp/vp_vmem_XXXXXX";
            // mkdtemp writes the name it chose over the X characters, so the array has to be
            // writable and is read after the call.
            if (mkdtemp(pattern)) Path = pattern;
            setenv("VP_VMEM_TEST_FOLDER", Path.c_str(), 1);
            Owner = true;
        }
        if (const char* old = std::getenv("TMPDIR")) OldTemp = old;
        // Tells an unset TMPDIR from an empty one, so that the destructor restores exactly what
        // was there.
        HadTemp = std::getenv("TMPDIR") != nullptr;
        setenv("TMPDIR", Path.c_str(), 1);
    }
    ~SharedTempFolder()
    {
        if (HadTemp)
            setenv("TMPDIR", OldTemp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        // A process that inherited the folder must leave it, so that the parent can still look for
        // files.
        if (!Owner) return;
        unsetenv("VP_VMEM_TEST_FOLDER");
        std::error_code ignored;
        // The form with an error code does not throw when a file cannot be removed, which matters
        // in a destructor.
        std::filesystem::remove_all(Path, ignored);
    }

    // Searches subfolders too, since the store puts its files in a folder of its own below TMPDIR.
    // Finding the prefix at position 0 means that the name starts with it.
    std::vector<std::string> StoreFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path))
            if (entry.path().filename().string().rfind("vmem-", 0) == 0) files.push_back(entry.path().string());
        return files;
    }

    std::string Path;

private:
    std::string OldTemp;
    bool HadTemp = false;
    bool Owner = false;
};

// A real full disk: writes past the limit fail with EFBIG instead of raising SIGXFSZ.
void LimitFileSize(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // Read first so that the hard limit is kept and only the soft one changes. The limit holds for
    // the whole process from then on, so this is called inside the child.
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

using VirtualMemoryDeathTest = VirtualMemoryTest;

// OK tries again (the disk is still full, so the question comes back); Cancel ends the
// program with a failure code, and the store's files are gone.
TEST_F(VirtualMemoryDeathTest, CancelOnAFullDiskEndsWithCode1AndLeavesNoStoreFile)
{
    // The fixture has already started the store, and a plain fork would copy the calling thread
    // but not the writer. This style runs the program anew for the child, so that its SetUp starts
    // a writer there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedTempFolder folder;
    for (bool writerThread : {false, true}) {
        SCOPED_TRACE(writerThread ? "writer thread" : "written at once on the GUI thread");
        // SetUp ran before TMPDIR changed, so the child resets the store to begin again in the
        // shared folder. Its 1 MiB block cannot fit into a 64 KiB file. The queued OK answers the
        // first box, the second box has no queued answer, and the exit with 0 is reached only if
        // the program failed to end.
        EXPECT_EXIT(
            {
                EchoingHost echo;
                WEMSystem().SetHost(&echo);
                VirtualMemoryReset();
                LimitFileSize(64 * 1024);
                echo.QueueBoxAnswer(TWEMBoxAnswer::Ok);
                if (!writerThread) VirtualMemoryPauseWriter(true);
                void* block = MakeBlock(Pattern(size_t(1) << 20, 30));
                uint32_t id = 0;
                VirtualMemoryStore(block, size_t(1) << 20, id, __FILE__, __LINE__);
                VirtualMemoryWaitForWriter();
                std::exit(0);
            },
            ::testing::ExitedWithCode(1),
            "box: You have run out temporary file space.*box: You have run out temporary file space.*"
            "Out of temporary file space: the program ends.");
        // The child's store did live there.
        EXPECT_TRUE(std::filesystem::is_directory(folder.Path + "/velvoraPrism-" + std::to_string(getuid())));
        // Means something because the folder was seen to exist just before: files were made there
        // and then removed.
        EXPECT_TRUE(folder.StoreFiles().empty());
    }
}

TEST_F(VirtualMemoryDeathTest, UseBeforeInitialisationOnTheGuiThreadShowsTheMessageAndEndsWithCode1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool load : {false, true}) {
        SCOPED_TRACE(load ? "load" : "store");
        // Both calls have to end the child themselves. If one returned, the exit with 0 would
        // follow and not match the expected code 1.
        EXPECT_EXIT(
            {
                EchoingHost echo;
                WEMSystem().SetHost(&echo);
                VirtualMemoryShutdown();
                void* block = MemAlloc(10);
                size_t size = 10;
                uint32_t id = 1;
                if (load)
                    VirtualMemoryLoad(block, size, id);
                else
                    VirtualMemoryStore(block, size, id, __FILE__, __LINE__);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1),
            "box: Virtual Memory Manager has not been initialized!\n.*Virtual Memory Manager has not been initialized!");
    }
}

} // namespace

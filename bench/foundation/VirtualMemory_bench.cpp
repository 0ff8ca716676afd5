// Paging a 64 MB image buffer out and back in, against writing and reading the
// same bytes with plain stdio in the same folder: the same file contents (a 256-byte
// header, then the block), the same slot overwritten each time, no sync on either side.
// Page-out counts until the block is in its slot; the writer releases the memory
// afterwards, outside every lock, so the baseline's release is not timed either.
#include "foundation/MemoryUtils.h"
#include "foundation/VirtualMemory.h"
#include "platform/TempFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBlockSize = size_t(64) << 20;

const std::vector<unsigned char>& Source()
{
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kBlockSize);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        return b;
    }();
    return bytes;
}

void* FreshBlock()
{
    void* block = MemAlloc(kBlockSize);
    std::memcpy(block, Source().data(), kBlockSize);
    return block;
}

// Store and writer thread until the block is in the file (the slot is reused each time).
void BM_VirtualMemoryPageOut(benchmark::State& state)
{
    VirtualMemoryInit();
    for (auto _ : state) {
        state.PauseTiming();
        void* block = FreshBlock();
        state.ResumeTiming();
        uint32_t id = 0;
        VirtualMemoryStore(block, kBlockSize, id, __FILE__, __LINE__);
        VirtualMemoryWaitForWriter();
        state.PauseTiming();
        size_t size = 0;
        VirtualMemoryLoad(block, size, id);
        MemFree(block);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockSize));
    VirtualMemoryShutdown();
}
BENCHMARK(BM_VirtualMemoryPageOut)->Unit(benchmark::kMillisecond)->UseRealTime();

// Taking a written block back: a new block read from the file. The block is written
// at once on this thread, so no release by the writer overlaps the timed load.
void BM_VirtualMemoryPageIn(benchmark::State& state)
{
    VirtualMemoryInit();
    for (auto _ : state) {
        state.PauseTiming();
        void* block = FreshBlock();
        uint32_t id = 0;
        {
            VirtualMemoryWriterPause pause(true);
            VirtualMemoryStore(block, kBlockSize, id, __FILE__, __LINE__);
        }
        state.ResumeTiming();
        size_t size = 0;
        VirtualMemoryLoad(block, size, id);
        benchmark::DoNotOptimize(block);
        state.PauseTiming();
        MemFree(block);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockSize));
    VirtualMemoryShutdown();
}
BENCHMARK(BM_VirtualMemoryPageIn)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baselines: a private temporary file with the store's header, written and read back with stdio.
struct PlainFile {
    PlainFile()
    {
        const int fd = platform::CreateTempFile("vmem-bench-", "tmp", Path);
        File = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
        char header[kVirtualMemoryHeaderSize] = {};
        if (File && std::fwrite(header, 1, sizeof header, File) != sizeof header) {
            std::fclose(File);
            File = nullptr;
        }
    }
    ~PlainFile()
    {
        if (File) std::fclose(File);
        if (!Path.empty()) unlink(Path.c_str());
    }
    std::string Path;
    std::FILE* File = nullptr;
};

void BM_PlainStdioWrite(benchmark::State& state)
{
    PlainFile plain;
    if (!plain.File) {
        state.SkipWithError("no temporary file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        void* block = FreshBlock();
        state.ResumeTiming();
        std::fseek(plain.File, kVirtualMemoryHeaderSize, SEEK_SET);
        std::fwrite(block, 1, kBlockSize, plain.File);
        std::fflush(plain.File);
        state.PauseTiming();
        MemFree(block);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_PlainStdioWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainStdioRead(benchmark::State& state)
{
    PlainFile plain;
    if (!plain.File) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::fwrite(Source().data(), 1, kBlockSize, plain.File);
    std::fflush(plain.File);
    for (auto _ : state) {
        void* block = MemAlloc(kBlockSize);
        std::fseek(plain.File, kVirtualMemoryHeaderSize, SEEK_SET);
        const size_t n = std::fread(block, 1, kBlockSize, plain.File);
        benchmark::DoNotOptimize(n);
        state.PauseTiming();
        MemFree(block);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_PlainStdioRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

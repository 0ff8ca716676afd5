// The "mesh" block of a million quads (welded, two morphs, a selection): writing it and
// reading it back, against Base64 encoding and decoding of the same payload in memory in
// the same run. The read also reports the peak heap it took beyond what it started with
// (sampled while it runs), the heap the mesh read keeps, the payload and the largest data
// block's text; the text written and read is checked against the first write.
#include "scene/KVX_Mesh.h"

#include "bench/scene/QuadGridMesh.h"

#include "foundation/Base64.h"
#include "foundation/KeyedText.h"
#include "foundation/VirtualMemory.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int32_t Side = 1000; // quads per row

struct MeshBlockStoreRunning {
    MeshBlockStoreRunning() { VirtualMemoryInit(); }
    ~MeshBlockStoreRunning() { VirtualMemoryShutdown(); }
};

KVX_Mesh& SharedBlockMesh()
{
    static MeshBlockStoreRunning store;
    static std::unique_ptr<KVX_Mesh> mesh = [] {
        std::unique_ptr<KVX_Mesh> built = MakeQuadGridMesh(Side);
        const int32_t v = built->GetVCount();
        // A weld of the whole first row onto its first vertex's neighbour keeps every
        // master inside the mesh and writes a full weld map.
        built->SetWelded(true);
        for (int32_t i = 1; i <= Side; ++i) built->GetVertexRecords()[i].WeldMaster = i - 1;
        KVX_Morph* full = built->CreateMorph(built->GetMorphTree());
        full->SetName("%s", "Full");
        for (int32_t i = 0; i < v; i += 3) full->GetVertex(i)[2] = 0.001f * float(i % 97);
        KVX_Morph* deltas = built->CreateMorph(built->GetMorphTree());
        deltas->SetName("%s", "Deltas");
        deltas->AllocateDeltas(v / 10);
        for (int32_t k = 0; k < v / 10; ++k) *deltas->GetDelta(k) = {10 * k, {0.5f, 0.0f, -0.5f}};
        auto* selection = new KVX_Selection(v, built->GetID());
        selection->SetName("%s", "Half");
        for (int32_t i = 0; i < v / 2; ++i) selection->SetVSelect(i, 1.0f);
        built->GetSelectionTree()->AddMember(selection);
        return built;
    }();
    return *mesh;
}

std::string WrittenBlock(KVX_Mesh& mesh)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    SetTextBlockDepth(0);
    mesh.SaveToStream_Text(stream, true);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The payload the block carries, each data block decoded, one after the other; and the
// length of the longest block's text.
struct BlockPayload {
    std::string Bytes;
    size_t LongestText = 0;
};

BlockPayload PayloadOf(const std::string& text)
{
    BlockPayload payload;
    size_t at = 0;
    while ((at = text.find("\tSize\t", at)) != std::string::npos) {
        const size_t start = text.find('\n', at) + 1;
        const size_t length = size_t(std::strtoll(text.c_str() + at + 6, nullptr, 10));
        std::string joined;
        size_t p = start;
        while (joined.size() < length) {
            const size_t end = text.find('\n', p);
            joined.append(text, p, end - p);
            p = end + 1;
        }
        payload.LongestText = std::max(payload.LongestText, joined.size());
        int64_t n = 0;
        uint8_t* bytes = Base64Decode(joined.data(), int64_t(joined.size()), &n);
        payload.Bytes.append(reinterpret_cast<const char*>(bytes), size_t(n));
        MemFreeIfSet(bytes);
        at = p;
    }
    return payload;
}

const std::string& SharedBlockText()
{
    static const std::string text = WrittenBlock(SharedBlockMesh());
    return text;
}

const BlockPayload& SharedPayload()
{
    static const BlockPayload payload = PayloadOf(SharedBlockText());
    return payload;
}

size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Samples the heap in use every 200 microseconds while it lives.
class HeapPeakSampler {
public:
    HeapPeakSampler() : Start(HeapInUse()), Peak(Start)
    {
        Thread = std::thread([this] {
            while (!Stop.load()) {
                Peak = std::max(Peak.load(), HeapInUse());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~HeapPeakSampler()
    {
        size_t retained = 0;
        Finish(retained);
    }
    // The peak above the start; retained gets what is still held above it.
    size_t Finish(size_t& retained)
    {
        if (Thread.joinable()) {
            Stop = true;
            Thread.join();
        }
        const size_t now = HeapInUse();
        retained = now > Start ? now - Start : 0;
        return std::max(Peak.load(), now) - Start;
    }

private:
    size_t Start;
    std::atomic<size_t> Peak;
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

void BM_MeshBlockWrite(benchmark::State& state)
{
    KVX_Mesh& mesh = SharedBlockMesh();
    const std::string& reference = SharedBlockText();
    // A sink of its full size, as the encoder's buffer is: growing a memory stream would
    // time the heap, not the writer.
    std::string sink(reference.size() + 4096, '\0');
    for (auto _ : state) {
        std::FILE* stream = fmemopen(sink.data(), sink.size(), "w");
        SetTextBlockDepth(0);
        mesh.SaveToStream_Text(stream, true);
        const long written = std::ftell(stream);
        std::fclose(stream);
        state.PauseTiming();
        if (sink.compare(0, size_t(written), reference) != 0 || size_t(written) != reference.size())
            state.SkipWithError("the block differs from the first write");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SharedPayload().Bytes.size()));
}

void BM_Base64EncodePayload(benchmark::State& state)
{
    const std::string& payload = SharedPayload().Bytes;
    for (auto _ : state) {
        int64_t length = 0;
        char* text = Base64Encode(payload.data(), int64_t(payload.size()), &length);
        benchmark::DoNotOptimize(text);
        MemFreeIfSet(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

void BM_MeshBlockRead(benchmark::State& state)
{
    const std::string& text = SharedBlockText();
    const std::string reference = WithoutIDLines(text);
    size_t peak = 0, retained = 0;
    for (auto _ : state) {
        std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        HeapPeakSampler sampler;
        auto mesh = std::make_unique<KVX_Mesh>();
        SetTextBlockDepth(0);
        if (!mesh->LoadFromStream_Text(stream)) state.SkipWithError("the block was refused");
        size_t held = 0;
        peak = std::max(peak, sampler.Finish(held));
        retained = std::max(retained, held);
        state.PauseTiming();
        if (WithoutIDLines(WrittenBlock(*mesh)) != reference)
            state.SkipWithError("the block read differs from the one written");
        mesh.reset();
        std::fclose(stream);
        state.ResumeTiming();
    }
    const BlockPayload& payload = SharedPayload();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.Bytes.size()));
    state.counters["peak_heap_MB"] = double(peak) / 1048576.0;
    // What the mesh read keeps; the peak above it is what reading needed on the way.
    state.counters["mesh_heap_MB"] = double(retained) / 1048576.0;
    state.counters["payload_MB"] = double(payload.Bytes.size()) / 1048576.0;
    state.counters["largest_text_MB"] = double(payload.LongestText) / 1048576.0;
}

void BM_Base64DecodePayload(benchmark::State& state)
{
    const std::string& payload = SharedPayload().Bytes;
    int64_t length = 0;
    std::unique_ptr<char, void (*)(void*)> text(Base64Encode(payload.data(), int64_t(payload.size()), &length),
                                                MemFreeIfSet);
    for (auto _ : state) {
        int64_t n = 0;
        uint8_t* bytes = Base64Decode(text.get(), length, &n);
        benchmark::DoNotOptimize(bytes);
        if (size_t(n) != payload.size()) state.SkipWithError("the decoded payload has another length");
        MemFreeIfSet(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

} // namespace

BENCHMARK(BM_Base64EncodePayload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshBlockWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64DecodePayload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshBlockRead)->Unit(benchmark::kMillisecond);

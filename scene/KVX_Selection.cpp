#include "scene/KVX_Selection.h"

// Map of this file:
//   helpers         sizes, little-endian words, whole-integer values, file positions
//   life            construction, sizing, parking
//   weights         expand, get, set, copy
//   text block      writer, key handler, block reader with its staging and refusals
//   live selection  storing from and applying to a polygon mesh

#include "foundation/ErrorReporting.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"
#include "mesh/MeshFlags.h"
#include "mesh/WEMPolyMesh2.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

static_assert(sizeof(KVX_SelectionDelta) == 8, "a delta record is 8 bytes in memory and in files");
static_assert(std::numeric_limits<float>::is_iec559, "the file format stores IEEE floats");

// ==== helpers ====

namespace {

constexpr int64_t MaxSelectionCount = std::numeric_limits<int32_t>::max();

struct SelectionBlockFree {
    void operator()(void* block) const { MemFree(block); }
};
using SelectionBlock = std::unique_ptr<uint8_t, SelectionBlockFree>;

// Bytes of count elements of width bytes; counts come in 32 bits, the product is taken in
// 64 and must fit this build's address space.
size_t SelectionBytes(int64_t count, size_t width)
{
    const uint64_t bytes = static_cast<uint64_t>(count) * width;
    if (count < 0 || bytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) throw std::bad_alloc();
    return static_cast<size_t>(bytes);
}

// Brings one parked array back. A block that returns in another size than it was parked
// in would be read past its end: it is dropped and the answer is false.
template <class T>
bool TakeBackFromVM(T*& array, uint32_t& item, size_t expectedBytes)
{
    if (item == 0) return true;
    T* block = nullptr;
    size_t size = 0;
    VirtualMemoryLoad(block, size, item);
    if (size != expectedBytes) {
        MemFree(block);
        return false;
    }
    array = block;
    return true;
}

float* AllocateZeroWeights(int32_t count)
{
    const size_t bytes = SelectionBytes(count, sizeof(float));
    auto* weights = static_cast<float*>(MemAllocOrThrow(bytes));
    if (bytes) ParallelMemSet(weights, 0, bytes);
    return weights;
}

// Both forms are runs of 32-bit words (float weights, int32 indices); files hold them
// little-endian, so only a big-endian host has anything to do.
void WordsFromLittleEndian(void* block, size_t words)
{
    if constexpr (std::endian::native == std::endian::big) {
        auto* bytes = static_cast<unsigned char*>(block);
        for (size_t i = 0; i < words; ++i) std::reverse(bytes + 4 * i, bytes + 4 * i + 4);
    } else {
        (void)block;
        (void)words;
    }
}

void WriteWordsBase64(std::FILE* stream, const void* block, size_t bytes)
{
    if constexpr (std::endian::native == std::endian::big) {
        std::vector<unsigned char> copy(static_cast<const unsigned char*>(block),
                                        static_cast<const unsigned char*>(block) + bytes);
        WordsFromLittleEndian(copy.data(), bytes / 4);
        WriteBase64Block(stream, copy.data(), static_cast<int64_t>(bytes), "data");
    } else {
        WriteBase64Block(stream, block, static_cast<int64_t>(bytes), "data");
    }
}

// The whole value must be one decimal integer (white space around it allowed); it is then
// read with the keyed-text parser, which ignores the locale.
bool ReadWholeInteger(const char* value, int64_t& out)
{
    std::string text = value ? value : "";
    TrimString(text);
    const size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (text.size() == start || text.size() - start > 18) return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    out = ParseKeyInt64(text);
    return true;
}

} // namespace

// What the keys of the block being read have said, and the data staged for them. Nothing of
// it reaches the selection before the block has been read without a refusal.
struct KVX_Selection::PendingBlock {
    int32_t SelectionType = 0;
    int32_t VCount = 0;
    int32_t DeltaCount = 0;
    bool Compressed = false;

    // The last accepted "data" block, with the keys that were in force when it was read.
    SelectionBlock Data;
    bool HasData = false;
    bool DataCompressed = false;
    int32_t DataSelectionType = 0;
    int32_t DataVCount = 0;
    int32_t DataDeltaCount = 0;

    bool Refused = false;
    std::string Reason;
    std::string File;
    int64_t Line = 0;
};

// ==== life ====

KVX_Selection::KVX_Selection(int count, uint32_t ownerMeshID) : OwnerMeshID(ownerMeshID)
{
    TWEMThingy::SetName("New Selection");
    Reset(count);
}

KVX_Selection::~KVX_Selection()
{
    FreeArrays();
}

void KVX_Selection::FreeArrays()
{
    VirtualMemoryFree(DeltasVMItem);
    VirtualMemoryFree(WeightsVMItem);
    DeltasVMItem = WeightsVMItem = 0;
    MemFree(Weights);
    MemFree(Deltas);
    Weights = nullptr;
    Deltas = nullptr;
}

void KVX_Selection::MakeEmpty()
{
    FreeArrays();
    VCount = 0;
    DeltaCount = 0;
    Compressed = 0;
}

void KVX_Selection::SetSelectionType(int type)
{
    if (type != VertexSelection && type != PolygonSelection)
        ThrowError("Selection type %d is neither 0 nor 1 in KVX_Selection::SetSelectionType()", type);
    SelectionType = type;
}

uint64_t KVX_Selection::GetMemorySize() const
{
    return Compressed ? SelectionBytes(DeltaCount, sizeof(KVX_SelectionDelta)) : SelectionBytes(VCount, sizeof(float));
}

void KVX_Selection::Reset(int n)
{
    if (n < 0) ThrowError("Negative count %d in KVX_Selection::Reset()", n);
    Expand();
    float* weights = AllocateZeroWeights(n);
    MemFree(Weights);
    Weights = weights;
    VCount = n;
}

void KVX_Selection::SetVCount(int n)
{
    if (n == VCount) return;
    if (n < 0) ThrowError("Negative count %d in KVX_Selection::SetVCount()", n);
    const bool parked = IsParked();
    if (parked) RetrieveFromVM("KVX_Selection::SetVCount()");
    Expand();
    float* weights = AllocateZeroWeights(n);
    const int32_t kept = std::min(VCount, static_cast<int32_t>(n));
    if (kept > 0) ParallelMemCopy(weights, Weights, SelectionBytes(kept, sizeof(float)));
    MemFree(Weights);
    Weights = weights;
    VCount = n;
    if (parked) StoreInVM();
}

void KVX_Selection::EndUsing(const char* /*label*/)
{
    StoreInVM();
}

void KVX_Selection::StoreInVM()
{
    // The store takes the block and clears the pointer; a store that keeps it leaves item 0.
    if (Deltas && DeltasVMItem == 0)
        VirtualMemoryStore(Deltas, SelectionBytes(DeltaCount, sizeof(KVX_SelectionDelta)), DeltasVMItem,
                           "KVX_Selection::StoreInVM", __LINE__);
    if (Weights && WeightsVMItem == 0)
        VirtualMemoryStore(Weights, SelectionBytes(VCount, sizeof(float)), WeightsVMItem, "KVX_Selection::StoreInVM",
                           __LINE__);
}

void KVX_Selection::BeginUsing(const char* /*label*/)
{
    const bool ok = TakeBackFromVM(Deltas, DeltasVMItem, SelectionBytes(DeltaCount, sizeof(KVX_SelectionDelta))) &&
                    TakeBackFromVM(Weights, WeightsVMItem, SelectionBytes(VCount, sizeof(float)));
    if (!ok) {
        MakeEmpty();
        ThrowError("A parked array came back in another size in KVX_Selection::BeginUsing()");
    }
}

void KVX_Selection::RetrieveFromVM(const char* label)
{
    BeginUsing(label);
    if (IsParked()) ThrowError("Error retreiving selection data in %s", label ? label : "");
}

// ==== weights ====

void KVX_Selection::Expand()
{
    if (IsParked()) RetrieveFromVM("KVX_Selection::Expand()");
    if (!Compressed) return;
    if (!Deltas && DeltaCount > 0) FatalError("Deltas == NULL in KVX_Selection::Expand()");
    float* weights = AllocateZeroWeights(VCount);
    // The reader refuses indices outside the count; the check keeps a stray one harmless.
    for (int32_t d = 0; d < DeltaCount; ++d) {
        const KVX_SelectionDelta& delta = Deltas[d];
        if (delta.Index >= 0 && delta.Index < VCount) weights[delta.Index] = delta.Weight;
    }
    MemFree(Weights);
    Weights = weights;
    MemFree(Deltas);
    Deltas = nullptr;
    DeltaCount = 0;
    Compressed = 0;
}

float KVX_Selection::GetVSelect(int i)
{
    if (VCount <= 0) return 0.0f;
    if (IsParked()) RetrieveFromVM("KVX_Selection::GetVSelect()");
    if (Compressed) Expand();
    if (i < 0 || i >= VCount) ThrowError("Index %d outside the %d elements in KVX_Selection::GetVSelect()", i, VCount);
    return Weights[i];
}

void KVX_Selection::SetVSelect(int i, float w)
{
    if (IsParked()) RetrieveFromVM("SetVSelect()");
    if (Compressed) Expand();
    if (i < 0 || i >= VCount) ThrowError("Index %d outside the %d elements in KVX_Selection::SetVSelect()", i, VCount);
    Weights[i] = w;
}

float* KVX_Selection::GetWeights()
{
    Expand();
    return Weights;
}

void KVX_Selection::Copy(KVX_Selection* source)
{
    if (!source) ThrowError("Selection == NULL in KVX_Selection::Copy()");
    Expand();
    SetCopiedFromID(int32_t(source->GetID()));
    if (source == this) return;
    KVX_Selection* from = source;
    from->Expand();
    const int32_t common = std::min(VCount, from->VCount);
    if (common > 0) ParallelMemCopy(Weights, from->Weights, SelectionBytes(common, sizeof(float)));
    if (VCount > common)
        ParallelMemSet(Weights + common, 0, SelectionBytes(VCount - common, sizeof(float)));
}

// ==== text block ====

bool KVX_Selection::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("selection", GetName(), stream, enabled);
    const bool parked = IsParked();
    if (parked) BeginUsing("KVX_Selection::SaveToStream_Text()");
    struct Repark {
        KVX_Selection* Selection;
        bool Parked;
        ~Repark()
        {
            if (Parked) Selection->StoreInVM();
        }
    } repark{this, parked};

    if (!WriteBaseKeys(stream)) return false;
    WriteKeyInt(stream, "SelectionType", SelectionType);
    WriteKeyInt(stream, "vcount", VCount);
    WriteKeyInt(stream, "DeltaCount", DeltaCount);
    WriteKeyInt(stream, "Compressed", Compressed);
    if (Compressed) WriteWordsBase64(stream, Deltas, SelectionBytes(DeltaCount, sizeof(KVX_SelectionDelta)));
    else WriteWordsBase64(stream, Weights, SelectionBytes(VCount, sizeof(float)));
    return true;
}

void KVX_Selection::StartPending()
{
    // Keys the block leaves out keep the selection's own values.
    Pending = std::make_unique<PendingBlock>();
    Pending->SelectionType = SelectionType;
    Pending->VCount = VCount;
    Pending->DeltaCount = DeltaCount;
    Pending->Compressed = Compressed != 0;
}

void KVX_Selection::RefusePending(std::FILE* stream, long position, const char* format, ...)
{
    PendingBlock& pending = *Pending;
    if (pending.Refused) return; // the first reason is the one worth telling
    va_list args;
    va_start(args, format);
    pending.Reason = FormatLimitedArgs(MaxErrorTextLength, format, args);
    va_end(args);
    pending.Refused = true;
    pending.File = StreamFileName(stream);
    pending.Line = LineAtPosition(stream, position);
    pending.Data.reset();
    pending.HasData = false;
}

void KVX_Selection::ReportRefusal()
{
    const PendingBlock& pending = *Pending;
        const std::string line = pending.Line > 0 ? ", line " + std::to_string(pending.Line) : std::string();
    WEMSystem().ShowWarning("Selection \"%s\" in %s%s refused: %s; the selection is left empty", GetName(),
                            pending.File.c_str(), line.c_str(), pending.Reason.c_str());
}

void KVX_Selection::ReadDataBlock(std::FILE* stream)
{
    PendingBlock& pending = *Pending;
    const long at = std::ftell(stream); // just after the "data" line
    int64_t byteCount = 0;
    SelectionBlock data(ReadBase64Block(stream, byteCount));
    if (pending.Refused) return;

    // In 64 bits: a 32-bit product wraps, and a huge count would then fit a short block.
    const int64_t count = pending.Compressed ? pending.DeltaCount : pending.VCount;
    const int64_t width = pending.Compressed ? 8 : 4;
    if (byteCount != count * width) {
        RefusePending(stream, at, "\"data\" holds %lld bytes where %s %lld needs %lld", static_cast<long long>(byteCount),
                      pending.Compressed ? "\"DeltaCount\"" : "\"vcount\"", static_cast<long long>(count),
                      static_cast<long long>(count * width));
        return;
    }
    WordsFromLittleEndian(data.get(), static_cast<size_t>(byteCount / 4));
    if (pending.Compressed) {
        const auto* deltas = reinterpret_cast<const KVX_SelectionDelta*>(data.get());
        for (int64_t d = 0; d < count; ++d) {
            if (deltas[d].Index < 0 || deltas[d].Index >= pending.VCount) {
                RefusePending(stream, at, "delta %lld names element %d of %d", static_cast<long long>(d), deltas[d].Index,
                              pending.VCount);
                return;
            }
            if (!std::isfinite(deltas[d].Weight)) {
                RefusePending(stream, at, "delta %lld has a weight that is not a number", static_cast<long long>(d));
                return;
            }
        }
    } else {
        const auto* weights = reinterpret_cast<const float*>(data.get());
        for (int64_t i = 0; i < count; ++i) {
            if (!std::isfinite(weights[i])) {
                RefusePending(stream, at, "weight %lld is not a number", static_cast<long long>(i));
                return;
            }
        }
    }
    pending.Data = std::move(data);
    pending.HasData = true;
    pending.DataCompressed = pending.Compressed;
    pending.DataSelectionType = pending.SelectionType;
    pending.DataVCount = pending.VCount;
    pending.DataDeltaCount = pending.Compressed ? pending.DeltaCount : 0;
}

bool KVX_Selection::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    // Outside a block read each "data" key is a block of its own.
    const bool single = !Pending;
    if (single) {
        if (CompareNoCase(key, "data") != 0) return true;
        StartPending();
    }
    PendingBlock& pending = *Pending;
    const long at = std::ftell(stream); // just after the key's line
    int64_t n = 0;
    if (CompareNoCase(key, "vcount") == 0) {
        if (!ReadWholeInteger(value, n) || n < 0 || n > MaxSelectionCount)
            RefusePending(stream, at, "\"vcount\" %s is not a count", value);
        else pending.VCount = static_cast<int32_t>(n);
    } else if (CompareNoCase(key, "SelectionType") == 0) {
        // The type becomes the application's selection mode, which knows only these two.
        if (!ReadWholeInteger(value, n) || (n != VertexSelection && n != PolygonSelection))
            RefusePending(stream, at, "\"SelectionType\" %s is neither 0 nor 1", value);
        else pending.SelectionType = static_cast<int32_t>(n);
    } else if (std::strcmp(key, "DeltaCount") == 0) {
        if (!ReadWholeInteger(value, n) || n < 0 || n > MaxSelectionCount)
            RefusePending(stream, at, "\"DeltaCount\" %s is not a count", value);
        else pending.DeltaCount = static_cast<int32_t>(n);
    } else if (std::strcmp(key, "Compressed") == 0) {
        if (!ReadWholeInteger(value, n)) RefusePending(stream, at, "\"Compressed\" %s is not a number", value);
        else pending.Compressed = n != 0;
    } else if (CompareNoCase(key, "data") == 0) {
        ReadDataBlock(stream);
    } else if (std::strcmp(key, "Collapsed") == 0) {
        // The base reader leaves it; without it a saved block would not read back as written.
        SetCollapsed(ParseKeyInt(value) != 0);
    }
    if (single) {
        struct Drop {
            std::unique_ptr<PendingBlock>& Block;
            ~Drop() { Block.reset(); }
        } drop{Pending};
        CommitPending(stream);
    }
    return true;
}

void KVX_Selection::CommitPending(std::FILE* stream)
{
    PendingBlock& pending = *Pending;
    if (pending.Refused || !pending.HasData) {
        if (!pending.Refused) RefusePending(stream, std::ftell(stream), "%s", "it has no \"data\" block");
        MakeEmpty();
        ReportRefusal();
        return;
    }
    FreeArrays();
    SelectionType = pending.DataSelectionType;
    VCount = pending.DataVCount;
    Compressed = pending.DataCompressed ? 1 : 0;
    DeltaCount = pending.DataDeltaCount;
    if (Compressed) Deltas = reinterpret_cast<KVX_SelectionDelta*>(pending.Data.release());
    else Weights = reinterpret_cast<float*>(pending.Data.release());
    pending.HasData = false;
    StoreInVM();
}

bool KVX_Selection::LoadFromStream_Text(std::FILE* stream)
{
    StartPending();
    struct Drop {
        std::unique_ptr<PendingBlock>& Block;
        ~Drop() { Block.reset(); }
    } drop{Pending};
    try {
        KVX_Thingy::LoadFromStream_Text(stream);
    } catch (const std::exception& e) {
        // The stream stopped inside the block: nothing of it is kept, and the error goes on
        // to the reader of the file.
        RefusePending(stream, std::ftell(stream), "%s", e.what());
        MakeEmpty();
        ReportRefusal();
        throw;
    }
    CommitPending(stream);
    return true;
}

// ==== live selection ====

int ApplySelectionToMesh(TWEMPolyMesh& mesh, KVX_Selection& selection, bool add, bool everyElement)
{
    selection.BeginUsing("BeginUsingSelection");
    struct Release {
        KVX_Selection& Selection;
        ~Release() { Selection.EndUsing("EndUsingSelection"); }
    } release{selection};
    selection.Expand();
    const int type = selection.GetSelectionType();
    if (type == KVX_Selection::VertexSelection) {
        const int32_t n = mesh.GetVCount();
        if (selection.GetVCount() != n) selection.SetVCount(n);
        const float* stored = selection.GetWeights();
        KVX_VertexMap1D& map = mesh.GetSelectionWeights();
        map.PopFromVirtualMemory();
        float* live = map.GetData();
        const TWEMVertexRecord* records = mesh.GetVertexRecords();
        // A vertex without a weight or a flag record is left alone.
        const int32_t usable = std::min({n, static_cast<int32_t>(std::min<size_t>(map.GetCount(), size_t(n))),
                                         mesh.GetVertexRecordCount()});
        for (int32_t v = 0; v < usable; ++v) {
            if (!everyElement && (records[v].Flags & VertexHiddenOrLocked)) continue;
            live[v] = add ? std::clamp(live[v] + stored[v], 0.0f, 1.0f) : stored[v];
        }
    } else if (type == KVX_Selection::PolygonSelection) {
        const int32_t n = mesh.GetPCount();
        if (selection.GetVCount() != n) selection.SetVCount(n);
        const float* stored = selection.GetWeights();
        TWEMPolygon* polygons = mesh.GetPolygons();
        const int32_t* flags = mesh.GetPolygonFlags();
        for (int32_t p = 0; p < n; ++p) {
            if (!everyElement && (flags[p] & PolygonHiddenOrLocked)) continue;
            polygons[p].Selection = std::clamp(add ? polygons[p].Selection + stored[p] : stored[p], 0.0f, 1.0f);
        }
    }
    return type;
}

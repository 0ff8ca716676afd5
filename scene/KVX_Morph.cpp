/*
 * Holds the xyz offsets of a mesh morph as an array with one entry per vertex or as a list of
 * index-and-offset records, and moves them between memory, a virtual-memory store and text
 * streams. Compressed says which form is in force; Expand turns the list into the array, and the
 * editing methods work on that array. Because the arrays may be parked, many accessors call
 * RetrieveIfParked first, while GetNextDelta relies on GetFirstDelta having done so. During
 * loading, counts gather in Pending until the data arrives; ReadData checks the data against them
 * before replacing anything, then parks the result. A refused or failed read ends in MakeEmpty.
 */
#include "scene/KVX_Morph.h"

#include "foundation/ErrorReporting.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "foundation/VirtualMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <sys/types.h>
#include <vector>
#ifdef __linux__
#endif

// Map of this file:
//   little-endian records
//   where a reader stands
//   float arrays
//   construction
//   delta access
//   full form
//   editing
//   paging
//   text block

static_assert(std::numeric_limits<float>::is_iec559, "the file format stores IEEE floats");

namespace {

// ==== little-endian records ====

uint32_t LoadLE32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before the shift: as a plain int, a top byte of 128 or more
    // shifted by 24 would reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Shifting the value, not copying its memory, makes the result independent of the host's byte
// order: 0x01020304 is stored as 04 03 02 01.
void StoreLE32(uint8_t* p, uint32_t u)
{
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(u >> (8 * k));
}

// All exponent bits set: infinity or NaN.
bool IsFiniteBits(uint32_t u)
{
    // Works on the raw bits, so a value can be judged before it is turned into a float: 0x3F800000
    // (1.0) passes, 0x7F800000 (infinity) does not.
    return (u & 0x7F800000u) != 0x7F800000u;
}

using MemBlock = std::unique_ptr<uint8_t, MemFreeDeleter>;

// ==== where a reader stands ====

int64_t StreamPosition(std::FILE* stream)
{
    return int64_t(ftello(stream));
}

// ==== float arrays ====

template <class Op>
void ForEachFloatPair(float* destination, const float* source, size_t count, Op op)
{
    // The pool counts in int32: a larger array goes in slices.
    constexpr size_t Slice = size_t(1) << 30;
    // With the largest vertex count, 2147483647, a morph has 6442450941 floats. That makes six
    // slices, the last one three floats short of full, and each length fits int32.
    for (size_t start = 0; start < count; start += Slice) {
        const size_t n = std::min(Slice, count - start);
        float* d = destination + start;
        const float* s = source + start;
        GetThreadCruncher().ParallelFor(int32_t(n), [d, s, op](int32_t begin, int32_t end) {
            for (int32_t k = begin; k < end; ++k) op(d[k], s[k]);
        });
    }
}

} // namespace

// count is in floats, not vertices, so a caller with whole morphs passes VCount x 3.
void AddFloatArray(float* destination, const float* source, size_t count)
{
    ForEachFloatPair(destination, source, count, [](float& d, float s) { d += s; });
}

void SubtractFloatArray(float* destination, const float* source, size_t count)
{
    ForEachFloatPair(destination, source, count, [](float& d, float s) { d -= s; });
}

// ==== construction ====

KVX_Morph::KVX_Morph(int vcount, uint32_t ownerMeshID) : OwnerMeshID(ownerMeshID), VCount(std::max(vcount, 0))
{
    Offsets.Reallocate(size_t(VCount));
}

KVX_Morph::~KVX_Morph()
{
    FreeDeltas();
}

uint64_t KVX_Morph::GetMemorySize() const
{
    // The result depends on the counts alone, so it is the same for a parked morph. For 1000
    // vertices the full form takes 12000 bytes; a list of 100 records takes 1600.
    return Compressed ? uint64_t(std::max(DeltaCount, 0)) * DeltaBytes : uint64_t(std::max(VCount, 0)) * OffsetBytes;
}

// Drops the parked copy as well as the block in memory and resets item, pointer and count
// together, so that IsParked and the accessors see no leftover list. Compressed and VCount are
// left to the caller: TruncateDeltas(0) relies on this to end with an empty list that is still in
// the compressed form.
void KVX_Morph::FreeDeltas()
{
    VirtualMemoryFree(DeltasVMItem);
    DeltasVMItem = 0;
    MemFree(Deltas);
    Deltas = nullptr;
    DeltaCount = 0;
}

// Resets offsets, counts, form and cursor together, so no count outlives the array it describes.
// Name and strengths stay as they are.
void KVX_Morph::MakeEmpty()
{
    FreeDeltas();
    Offsets.Reallocate(0);
    VCount = 0;
    Compressed = 0;
    Cursor = 0;
}

// ==== delta access ====

KVX_MorphDelta* KVX_Morph::GetDelta(int i)
{
    RetrieveIfParked("KVX_Morph::GetDelta(int i)");
    // The result points into the list itself, so it must not be kept across a call that frees or
    // reallocates the list, such as TruncateDeltas or Expand.
    if (!Deltas || i < 0 || i >= DeltaCount) return nullptr;
    return Deltas + i;
}

bool KVX_Morph::GetFirstDelta(int& index, float*& xyz)
{
    RetrieveIfParked("KVX_Morph::GetFirstDelta()");
    if (VCount <= 0) return false;
    // The position is kept in the morph, so only one iteration over it can run at a time; a nested
    // loop over the same morph would move the outer one.
    Cursor = 0;
    if (Deltas && DeltaCount > 0) return DeltaFromCursor(index, xyz);
    // Also ends the iteration for a compressed morph whose list is empty, since that has no full
    // array either.
    if (Offsets.GetCount() == 0 || !Offsets.GetData()) return false;
    index = 0;
    xyz = Offsets.GetElement(0);
    return true;
}

bool KVX_Morph::GetNextDelta(int& index, float*& xyz)
{
    if (VCount <= 0) return false;
    // Cursor still stands on the entry returned last, so it moves on before reading. With records
    // for vertices 5 and 9, the first call returns 5 at Cursor 0, the next returns 9 at Cursor 1,
    // and the one after finds Cursor 2 and returns false.
    ++Cursor;
    if (Deltas && DeltaCount > 0) return DeltaFromCursor(index, xyz);
    if (Cursor >= VCount || size_t(Cursor) >= Offsets.GetCount() || !Offsets.GetData()) return false;
    index = Cursor;
    xyz = Offsets.GetElement(size_t(Cursor));
    return true;
}

bool KVX_Morph::DeltaFromCursor(int& index, float*& xyz)
{
    // A record filled by hand with a vertex the morph does not have is passed over: callers
    // index their own arrays with what they get here.
    while (Cursor < DeltaCount && (Deltas[Cursor].Index < 0 || Deltas[Cursor].Index >= VCount)) ++Cursor;
    // Cursor now rests on the record to return, past those skipped: with VCount 10 and a list
    // naming vertices 12 and 3, it is 1 and vertex 3 is returned.
    if (Cursor >= DeltaCount) return false;
    index = Deltas[Cursor].Index;
    xyz = Deltas[Cursor].Delta;
    return true;
}

// ==== full form ====

void KVX_Morph::Expand()
{
    RetrieveIfParked("KVX_Morph::Expand()");
    if (!Compressed) return;
    // Parked records have been brought back by now, so a positive count without a list means that
    // the morph's own state is broken.
    if (!Deltas && DeltaCount > 0) FatalError("Deltas == NULL in KVX_Morph::Expand()");
    const bool sized = Offsets.GetCount() == size_t(VCount);
    Offsets.Reallocate(size_t(VCount));
    // Vertices without a record must come out as zero, and an array that already had the right
    // size may still hold older offsets.
    if (sized) ParallelMemSet(Offsets.GetData(), 0, Offsets.GetByteCount());
    float* offsets = Offsets.GetData();
    for (int32_t i = 0; i < DeltaCount; ++i) {
        const KVX_MorphDelta& d = Deltas[i];
        // The readers admit no such record; one made by hand must not write past the array.
        if (d.Index < 0 || d.Index >= VCount) continue;
        // Records are copied, not summed: when two name the same vertex, the later one in the list
        // wins.
        std::memcpy(offsets + size_t(d.Index) * 3, d.Delta, OffsetBytes);
    }
    // The list can go only now, after its last record has been copied. FreeDeltas also zeroes
    // DeltaCount, so the full form starts without a stale count.
    FreeDeltas();
    Compressed = 0;
}

float* KVX_Morph::GetPointerToExpandedArray()
{
    if (VCount <= 0) return nullptr;
    if (IsParked()) ThrowError("%s", "KVX_Morph::GetPointerToExpandedArray()");
    if (Compressed) Expand();
    return Offsets.GetData();
}

KVX_VertexMap3D& KVX_Morph::GetVertices()
{
    RetrieveIfParked("KVX_Morph::GetVertex(int i)");
    if (Compressed || Offsets.GetCount() == 0) Expand();
    return Offsets;
}

float* KVX_Morph::GetVertex(int i)
{
    RetrieveIfParked("KVX_Morph::GetVertex(int i)");
    if (Compressed) Expand();
    if (!Offsets.GetData()) {
        Expand();
        if (!Offsets.GetData()) ThrowError("%s", "vertices == NULL in *KVX_Morph::GetVertex(int i)");
    }
    if (i < 0 || size_t(i) >= Offsets.GetCount()) ThrowError("i = %d is out of range in KVX_Morph::GetVertex(int i)", i);
    return Offsets.GetElement(size_t(i));
}

// ==== editing ====

void KVX_Morph::Compress()
{
    RetrieveIfParked("KVX_Morph::Compress()");
    if (!Compressed) DeltaCount = 0;
}

void KVX_Morph::SetVCount(int n)
{
    if (n == VCount) return;
    if (n < 0) ThrowError("Invalid vertex count %d in KVX_Morph::SetVCount()", n);
    const bool wasCompressed = Compressed != 0;
    // Resizing works on the per-vertex array, so a delta list has to be turned into one before the
    // count changes.
    if (wasCompressed) Expand();
    Offsets.Resize(size_t(n));
    VCount = n;
    if (wasCompressed) Compress();
}

void KVX_Morph::Clear()
{
    const bool wasCompressed = Compressed != 0;
    // Called for a full morph too, because Expand brings parked arrays back before it looks at the
    // form.
    Expand();
    // A morph without vertices may have no array at all, so it has to leave before the null check,
    // which is fatal.
    if (VCount == 0) return;
    if (!Offsets.GetData()) FatalError("vertices == NULL in KVX_Morph::Clear()");
    ParallelMemSet(Offsets.GetData(), 0, Offsets.GetByteCount());
    if (wasCompressed) Compress();
}

void KVX_Morph::Add(const KVX_Morph& other)
{
    RetrieveIfParked("KVX_Morph::Add()");
    if (Compressed) Expand();
    if (VCount == 0) return;
    // A mismatch is only shown as tool text and nothing is thrown, so a caller that depends on the
    // sum has to compare the counts itself.
    if (other.VCount != VCount) {
        WEMSystem().ShowToolText("vcount != m->vcount in  KVX_Morph::Add() (%d, %d)", VCount, other.VCount);
        return;
    }
    if (Offsets.GetCount() == 0) Expand();
    if (Offsets.GetCount() != size_t(VCount) || !Offsets.GetData())
        ThrowError("%s", "vertices.GetSize() != vcount in KVX_Morph::Add()");
    float* offsets = Offsets.GetData();
    // Adding a morph to itself doubles it, even if it began as a delta list: the expansion above
    // has then made other full as well.
    if (!other.Compressed) {
        if (other.Offsets.GetCount() != size_t(VCount) || !other.Offsets.GetData())
            ThrowError("%s", "The other morph is not in memory in KVX_Morph::Add()");
        AddFloatArray(offsets, other.Offsets.GetData(), size_t(VCount) * 3);
        return;
    }
    if (other.DeltaCount > 0 && !other.Deltas) ThrowError("%s", "The other morph is not in memory in KVX_Morph::Add()");
    // Only the listed vertices are touched. Here records are summed, so two naming the same vertex
    // both count.
    for (int32_t i = 0; i < other.DeltaCount; ++i) {
        const KVX_MorphDelta& d = other.Deltas[i];
        if (d.Index < 0 || d.Index >= VCount) continue;
        float* o = offsets + size_t(d.Index) * 3;
        o[0] += d.Delta[0];
        o[1] += d.Delta[1];
        o[2] += d.Delta[2];
    }
}

void KVX_Morph::CopyFrom(const KVX_Morph& other)
{
    // Clearing first would wipe the very offsets to be copied.
    if (&other == this) return;
    const bool wasCompressed = Compressed != 0;
    Expand();
    if (!other.Compressed && other.Offsets.GetCount() == size_t(other.VCount) && other.Offsets.GetData()) {
        // The full form is copied as it is, in one pass: an undo record of a large morph
        // is taken at every stroke's start.
        Offsets.CopyFrom(other.Offsets);
        VCount = other.VCount;
    } else {
        // Add sums into what is there, so the offsets must be zero first for the sum to equal
        // other's. The vertex count has to match before Add as well, or Add would leave the
        // offsets untouched.
        Clear();
        if (other.VCount != VCount) SetVCount(other.VCount);
        Add(other);
    }
    SetCopiedFromID(int32_t(other.GetID()));
    if (wasCompressed) Compress();
}

void KVX_Morph::AllocateDeltas(int n)
{
    const int32_t count = std::max(n, 0);
    const uint64_t bytes = uint64_t(count) * DeltaBytes;
    // Where size_t has 32 bits, a large count times 16 does not fit; the 64-bit product catches
    // that before the cast below could cut it short.
    if (bytes > uint64_t(std::numeric_limits<ptrdiff_t>::max())) throw std::bad_alloc();
    // The old arrays are released before the new block is requested, so both are not held at once.
    // VCount is not changed here; SetDeltas sets it afterwards.
    Offsets.Reallocate(0);
    FreeDeltas();
    Deltas = static_cast<KVX_MorphDelta*>(MemAllocOrThrow(size_t(bytes)));
    // Records the caller leaves unfilled name vertex 0 with a zero offset.
    if (Deltas) std::memset(Deltas, 0, size_t(bytes));
    DeltaCount = count;
    Compressed = 1;
}

void KVX_Morph::TruncateDeltas(int n)
{
    const int32_t keep = std::max(n, 0);
    // Tested before the arrays are retrieved, so a call with nothing to cut does not page anything
    // in.
    if (keep >= DeltaCount) return;
    RetrieveIfParked("KVX_Morph::TruncateDeltas()");
    if (keep == 0) {
        FreeDeltas();
        return;
    }
    // A failed shrink keeps the longer block; only the count matters.
    if (void* shorter = MemRealloc(Deltas, size_t(DeltaCount) * DeltaBytes, size_t(keep) * DeltaBytes))
        Deltas = static_cast<KVX_MorphDelta*>(shorter);
    DeltaCount = keep;
}

void KVX_Morph::SetDeltas(int vcount, const KVX_MorphDelta* records, int n)
{
    // This frees the current list before the copy, so records must not point into this morph's own
    // list. A null records pointer gives an empty list whatever n says.
    AllocateDeltas(records ? n : 0);
    // Uses DeltaCount, which AllocateDeltas has clamped to 0 or more, not n. Vertex indices are
    // not checked here; Expand, Add and the iteration pass over those outside the range.
    if (DeltaCount > 0) std::memcpy(Deltas, records, size_t(DeltaCount) * DeltaBytes);
    VCount = std::max(vcount, 0);
}

void KVX_Morph::EndEdit()
{
    SetUpdateFlag(true);
    InEdit = 0;
}

// ==== paging ====

void KVX_Morph::StoreInVM(const char* label)
{
    WEMSystem().ShowToolText("Storing the morph %s in VM at location %s", GetName(), label ? label : "");
    // A list that already has a store item is not stored a second time, and an empty one is not
    // stored at all. DeltaCount is kept, since BeginUsing checks the returned size against it.
    if (Deltas && DeltasVMItem == 0 && DeltaCount > 0)
        VirtualMemoryStore(Deltas, size_t(DeltaCount) * DeltaBytes, DeltasVMItem, __FILE__, __LINE__);
    Offsets.PushToVirtualMemory();
}

void KVX_Morph::BeginUsing(const char* /*label*/)
{
    if (DeltasVMItem != 0) {
        KVX_MorphDelta* block = nullptr;
        size_t size = 0;
        VirtualMemoryLoad(block, size, DeltasVMItem);
        // A list of 100 records must come back as 1600 bytes. With any other size DeltaCount would
        // not describe the block, so the block is freed and the count zeroed before the error is
        // raised.
        const size_t expected = size_t(DeltaCount) * DeltaBytes;
        if (size != expected) {
            MemFree(block);
            DeltaCount = 0;
            ThrowError("The parked delta list has %zu bytes instead of %zu in KVX_Morph::BeginUsing()", size,
                       expected);
        }
        Deltas = block;
    }
    Offsets.PopFromVirtualMemory();
}

void KVX_Morph::RetrieveFromVM(const char* label)
{
    BeginUsing(label);
    if (IsParked()) ThrowError("Error retreiving morph data in %s", label ? label : "");
}

void KVX_Morph::RetrieveIfParked(const char* label)
{
    if (IsParked()) RetrieveFromVM(label);
}

// ==== text block ====

void KVX_Morph::WriteDeltaData(std::FILE* stream)
{
    // Reads Deltas directly, so the list must be in memory; SaveToStream_Text retrieves a parked
    // one first.
    std::vector<uint8_t> bytes(size_t(DeltaCount) * DeltaBytes);
    for (int32_t i = 0; i < DeltaCount; ++i) {
        uint8_t* p = bytes.data() + size_t(i) * DeltaBytes;
        StoreLE32(p, static_cast<uint32_t>(Deltas[i].Index));
        // The floats go to bytes 4, 8 and 12 of the record. Index 7 with an x of 1.0 begins 07 00
        // 00 00 00 00 80 3F.
        for (int k = 0; k < 3; ++k) StoreLE32(p + 4 + 4 * k, std::bit_cast<uint32_t>(Deltas[i].Delta[k]));
    }
    WriteBase64Block(stream, bytes.data(), int64_t(bytes.size()), "data");
}

bool KVX_Morph::SaveToStream_Text(std::FILE* stream, bool enabled)
{
    TStartTextFileBlock block("morph", GetName(), stream, enabled);
    const bool wasParked = IsParked();
    if (wasParked) BeginUsing("KVX_Morph::SaveToStream_Text");
    const auto writeKeys = [&] {
        const bool wasFull = Compressed == 0;
        if (!WriteBaseKeys(stream)) return false;
        Compress();
        // Counts and form are written ahead of the data because ReadData uses what has been
        // announced by the time it meets the data key.
        WriteKeyInt(stream, "vcount", VCount);
        WriteKeyInt(stream, "DeltaCount", DeltaCount);
        WriteKeyFloat(stream, "Strength", Strength);
        WriteKeyFloat(stream, "MinStrength", MinStrength);
        WriteKeyFloat(stream, "MaxStrength", MaxStrength);
        WriteKeyInt(stream, "Compressed", Compressed);
        if (Compressed) WriteDeltaData(stream);
        else Offsets.WriteDataBlock(stream, "data");
        if (wasFull) Expand();
        return true;
    };
    // Parked before, parked after, however the writing ends.
    bool written = false;
    try {
        written = writeKeys();
    } catch (...) {
        if (wasParked) StoreInVM("KVX_Morph::SaveToStream_Text");
        throw;
    }
    if (wasParked) StoreInVM("KVX_Morph::SaveToStream_Text");
    return written;
}

void KVX_Morph::Refuse(std::FILE* stream, int64_t position, const char* reason)
{
    MakeEmpty();
    const std::string file = StreamFileName(stream);
    WEMSystem().ShowWarning("The morph \"%s\" in %s, line %lld, is left empty: %s", GetName(), file.c_str(),
                            static_cast<long long>(LineAtPosition(stream, position)), reason);
}

bool KVX_Morph::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    if (CompareNoCase(key, "vcount") == 0) {
        // Kept in 64 bits and away from VCount: a count such as 3000000000 then reaches the range
        // check in ReadData unchanged, and the morph's present arrays keep the count that fits
        // them.
        Pending.VCount = ParseKeyInt64(value);
        Pending.HasVCount = Pending.Announced = true;
        return true;
    }
    if (std::strcmp(key, "DeltaCount") == 0) {
        Pending.DeltaCount = ParseKeyInt64(value);
        Pending.HasDeltaCount = Pending.Announced = true;
        return true;
    }
    if (std::strcmp(key, "Compressed") == 0) {
        Pending.Compressed = ParseKeyInt64(value) != 0;
        Pending.HasCompressed = Pending.Announced = true;
        return true;
    }
    // Unlike the counts, strengths take effect at once and do not wait for a data block.
    if (ReadStrengthKey(stream, GetName(), key, value, Strength, MinStrength, MaxStrength)) return true;
    if (CompareNoCase(key, "data") == 0) {
        ReadData(stream);
        return true;
    }
    // The base reader leaves it; without it a saved block would not read back as written.
    if (std::strcmp(key, "Collapsed") == 0) {
        SetCollapsed(ParseKeyInt(value) != 0);
        return true;
    }
    return false;
}

bool ReadStrengthKey(std::FILE* stream, const char* morphName, const char* key, const char* value, float& strength,
                     float& minStrength, float& maxStrength)
{
    float* field = std::strcmp(key, "Strength") == 0      ? &strength
                   : std::strcmp(key, "MinStrength") == 0 ? &minStrength
                   : std::strcmp(key, "MaxStrength") == 0 ? &maxStrength
                                                          : nullptr;
    if (!field) return false;
    const float number = ParseKeyFloat(value);
    // One NaN strength would make every working position of the mesh NaN.
    if (std::isfinite(number)) {
        *field = number;
    } else {
        const std::string file = StreamFileName(stream);
        WEMSystem().ShowWarning("The morph \"%s\" in %s, line %lld, keeps its %s: \"%s\" is not a finite number",
                                morphName, file.c_str(),
                                static_cast<long long>(LineAtPosition(stream, StreamPosition(stream))), key, value);
    }
    // True even for a rejected number: the key was recognised, and only its value was passed over.
    return true;
}

void KVX_Morph::ReadData(std::FILE* stream)
{
    // Taken before the data is consumed, so that a warning gives the line where the data starts
    // and not where reading stopped.
    const int64_t position = StreamPosition(stream);
    const int64_t vcount = Pending.HasVCount ? Pending.VCount : VCount;
    const int64_t deltaCount = Pending.HasDeltaCount ? Pending.DeltaCount : DeltaCount;
    const bool compressed = Pending.HasCompressed ? Pending.Compressed : Compressed != 0;
    Pending.Announced = false;
    // Set before anything is decoded, so data that is refused below is not reported a second time
    // as missing by LoadFromStream_Text.
    Pending.DataSeen = true;

    try {
        int64_t byteCount = 0;
        MemBlock block(ReadBase64Block(stream, byteCount));
        constexpr int64_t MaxCount = std::numeric_limits<int32_t>::max();
        std::string reason;
        if (vcount < 0 || vcount > MaxCount) {
            reason = "vcount " + std::to_string(vcount) + " is not a count from 0 to " + std::to_string(MaxCount);
        } else if (compressed && (deltaCount < 0 || deltaCount > MaxCount)) {
            reason = "DeltaCount " + std::to_string(deltaCount) + " is not a count from 0 to " + std::to_string(MaxCount);
        } else {
            // In 64 bits: a 32-bit product could wrap onto the length of a short block.
            const uint64_t expected = compressed ? uint64_t(deltaCount) * DeltaBytes : uint64_t(vcount) * OffsetBytes;
            // Two vertices in the full form need exactly 24 bytes, three delta records 48. A
            // DeltaCount of 268435457 needs 4294967312 bytes, which 32 bits would turn into 16,
            // the length of a single record.
            if (uint64_t(byteCount) != expected)
                reason = std::to_string(byteCount) + " bytes of data where " + std::to_string(expected) +
                         " were expected";
        }

        const uint8_t* bytes = block.get();
        std::unique_ptr<KVX_MorphDelta, MemFreeDeleter> deltas;
        if (reason.empty() && compressed) {
            // Records are decoded into a separate list, so the morph's own arrays stay untouched
            // until the last record has passed. The owner frees this list if a record is refused
            // or an exception leaves the block.
            deltas.reset(static_cast<KVX_MorphDelta*>(MemAllocOrThrow(size_t(deltaCount) * DeltaBytes)));
            for (int64_t i = 0; i < deltaCount && reason.empty(); ++i) {
                const uint8_t* p = bytes + size_t(i) * DeltaBytes;
                KVX_MorphDelta& d = deltas.get()[i];
                d.Index = static_cast<int32_t>(LoadLE32(p));
                for (int k = 0; k < 3; ++k) {
                    const uint32_t u = LoadLE32(p + 4 + 4 * k);
                    if (!IsFiniteBits(u)) reason = "delta " + std::to_string(i) + " is not a finite offset";
                    d.Delta[k] = std::bit_cast<float>(u);
                }
                // The stored index is read as signed, so the bytes FF FF FF FF give -1 and are
                // refused here.
                if (d.Index < 0 || d.Index >= vcount)
                    reason = "delta " + std::to_string(i) + " names vertex " + std::to_string(d.Index) + " of " +
                             std::to_string(vcount);
            }
        } else if (reason.empty()) {
            // Three floats belong to each vertex, so a bad float 7 is reported as vertex 7 / 3 =
            // 2.
            const size_t floats = size_t(vcount) * 3;
            for (size_t i = 0; i < floats; ++i) {
                if (IsFiniteBits(LoadLE32(bytes + 4 * i))) continue;
                reason = "the offset of vertex " + std::to_string(i / 3) + " is not a finite number";
                break;
            }
        }

        if (!reason.empty()) {
            Refuse(stream, position, reason.c_str());
        } else if (compressed) {
            // Everything has been checked by this point. The old arrays go first, then release
            // hands the new list to the morph, and FreeDeltas will free it later.
            FreeDeltas();
            Offsets.Reallocate(0);
            Deltas = deltas.release();
            DeltaCount = int32_t(deltaCount);
            VCount = int32_t(vcount);
            Compressed = 1;
        } else {
            FreeDeltas();
            // An exception from here is still caught below, so a morph whose old list is already
            // gone ends up empty and not half replaced.
            Offsets.SetFromBytes(bytes, size_t(vcount));
            VCount = int32_t(vcount);
            Compressed = 0;
        }
    } catch (...) {
        // Out of memory or a damaged Base64 block: nothing half read survives, and the
        // warning says where, which the error does not.
        Refuse(stream, position, "the data cannot be read");
        throw;
    }
    // The arrays are handed to paging as soon as they are read; the counts stay in the morph, so
    // they can be queried without bringing the arrays back.
    StoreInVM("LoadFromStream_Text_ConsiderCommand");
}

bool KVX_Morph::LoadFromStream_Text(std::FILE* stream)
{
    // Clears what an earlier block announced; otherwise its counts could be applied to this
    // block's data.
    Pending = PendingBlock();
    bool result = false;
    try {
        result = KVX_Thingy::LoadFromStream_Text(stream);
    } catch (...) {
        Pending = PendingBlock();
        // An error anywhere in the block empties the morph, even when its data had already been
        // read successfully.
        MakeEmpty();
        throw;
    }
    // A block that gives vcount but no data is refused, while one that mentions none of the counts
    // or the form keeps the morph's present offsets. The return value is the base reader's in both
    // cases.
    const bool missingData = Pending.Announced && !Pending.DataSeen;
    Pending = PendingBlock();
    if (missingData) Refuse(stream, StreamPosition(stream), "the block ends without its data");
    return result;
}

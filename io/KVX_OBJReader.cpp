// The OBJ and MTL readers and the inflation of compressed input files.
//
// Map of this file:
//   numbers and corners  locale-free numbers, a face's corner tokens, corner resolution
//   chunk parse          one piece of whole lines into a chunk record (runs on workers)
//   settling             counts, names, limits and errors in file order, between batches
//   reading              batches of chunks from the stream, the next read while one is parsed: NUL bytes, mark, line bound
//   filling the mesh     faces checked against the totals, corners, lists, element group
//   files                regular files only, the inflation limit
//   MTL                  ReadMTLFile: names looked up by hash, numbers checked
//   entry points         ReadOBJFile, ParseOBJFaceIndices, ReadError
//   inflation            UnzipFileToFile
//
// The text is read in batches of chunks of whole lines. Each chunk is parsed on its own
// (vertices, raw corner numbers, group and material switches with the face they precede);
// what crosses lines (counts read so far, the current group and material, the name maps)
// is settled in file order between batches, so the result does not depend on how the
// text was cut or how many workers parsed it.
#include "io/KVX_OBJReader.h"

#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup.h"
#include "mesh/TWEMGroup2.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int NoVerticesTextID = 1069;
constexpr size_t DefaultChunkBytes = size_t(4) << 20;
constexpr int32_t MaxFaceCorners = PolygonCornerPool::MaxCorners; // 999
constexpr int64_t MaxListEntries = int64_t(std::numeric_limits<int16_t>::max()) + 1;
constexpr int64_t MaxCount = std::numeric_limits<int32_t>::max();

// ==== numbers and corners ====

inline bool ObjIsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline const char* ObjSkipBlanks(const char* p, const char* end)
{
    while (p < end && ObjIsBlank(*p)) ++p;
    return p;
}

// A float at p, a leading '+' allowed; null when there is none. Values beyond a float's
// range become infinities or zero (the mesh repairs non-finite coordinates).
const char* ObjParseFloat(const char* p, const char* end, float& out)
{
    if (p < end && *p == '+') ++p;
    auto result = std::from_chars(p, end, out);
    if (result.ec == std::errc()) return result.ptr;
    if (result.ec != std::errc::result_out_of_range) return nullptr;
    double wide = 0.0;
    auto again = std::from_chars(p, end, wide);
    const bool negative = p < end && *p == '-';
    if (again.ec == std::errc()) {
        if (std::fabs(wide) > double(std::numeric_limits<float>::max()))
            out = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        else
            out = static_cast<float>(wide);
        return again.ptr;
    }
    // Past a double's range too: the exponent's sign tells huge from tiny.
    const char* e = p;
    while (e < again.ptr && *e != 'e' && *e != 'E') ++e;
    const bool tiny = e + 1 < again.ptr && e[1] == '-';
    out = tiny ? (negative ? -0.0f : 0.0f)
               : (negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
    return again.ptr;
}

// Reads count floats separated by blanks; false when fewer are there.
bool ObjParseFloats(const char* p, const char* end, float* out, int count)
{
    for (int i = 0; i < count; ++i) {
        p = ObjSkipBlanks(p, end);
        p = ObjParseFloat(p, end, out[i]);
        if (!p) return false;
    }
    return true;
}

enum class ObjInt { Ok, None, Overflow };

// An int32 with optional sign at p, as "%d" takes it after the token's start.
ObjInt ObjParseInt(const char*& p, const char* end, int32_t& out)
{
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    if (q >= end || *q < '0' || *q > '9') return ObjInt::None;
    int64_t value = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        value = value * 10 + (*q++ - '0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) {
            while (q < end && *q >= '0' && *q <= '9') ++q;
            p = q;
            return ObjInt::Overflow;
        }
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) {
        p = q;
        return ObjInt::Overflow;
    }
    out = static_cast<int32_t>(value);
    p = q;
    return ObjInt::Ok;
}

enum class ObjCorners { Ok, BadToken, TooMany, Overflow };

// The corner tokens of a face: "v/t/n", "v//n", "v/t" or "v", blank-separated; a vertex
// number of 0 ends the list. Appends the raw vertex and texture numbers (0: none).
// TooMany once a face reaches MaxFaceCorners + 1 corners.
ObjCorners ObjParseCornerList(const char* p, const char* end, std::vector<int32_t>& vertices,
                              std::vector<int32_t>& textures, int32_t& count)
{
    count = 0;
    p = ObjSkipBlanks(p, end);
    while (p < end) {
        int32_t v = 0, t = 0, n = 0;
        ObjInt r = ObjParseInt(p, end, v);
        if (r == ObjInt::None) return ObjCorners::BadToken;
        if (r == ObjInt::Overflow) return ObjCorners::Overflow;
        if (p < end && *p == '/') {
            const char* q = p + 1;
            r = ObjParseInt(q, end, t);
            if (r == ObjInt::Overflow) return ObjCorners::Overflow;
            if (r == ObjInt::Ok) {
                if (q < end && *q == '/') {
                    ++q;
                    if (ObjParseInt(q, end, n) == ObjInt::Overflow) return ObjCorners::Overflow;
                }
            } else if (q < end && *q == '/') {
                ++q;
                if (ObjParseInt(q, end, n) == ObjInt::Overflow) return ObjCorners::Overflow;
            }
            p = q;
        }
        if (v == 0) break;
        if (count == MaxFaceCorners) return ObjCorners::TooMany;
        vertices.push_back(v);
        textures.push_back(t);
        ++count;
        while (p < end && !ObjIsBlank(*p)) ++p;
        p = ObjSkipBlanks(p, end);
    }
    return ObjCorners::Ok;
}

// A 1-based or relative OBJ number as a zero-based index.
inline int64_t ObjResolveNumber(int32_t n, int64_t read) { return n > 0 ? int64_t(n) - 1 : int64_t(n) + read; }

// Turns raw corner numbers into indices; false when an index lies outside the totals.
// Without texture vertices in the file no corner keeps one.
inline bool ObjResolveCorner(int32_t& v, int32_t& t, int64_t verticesRead, int64_t texturesRead, int64_t vertexTotal,
                             int64_t textureTotal)
{
    const int64_t rv = ObjResolveNumber(v, verticesRead);
    if (rv < 0 || rv >= vertexTotal) return false;
    int64_t rt = (t == 0 || texturesRead == 0) ? -1 : ObjResolveNumber(t, texturesRead);
    if (textureTotal > 0) {
        if (rt < 0 || rt >= textureTotal) return false;
    } else {
        rt = -1;
    }
    v = static_cast<int32_t>(rv);
    t = static_cast<int32_t>(rt);
    return true;
}

// ==== chunk parse ====

enum class ObjEventKind : uint8_t { Group, InternalName, Material };

// A group or material switch, before face FaceIndex of its chunk.
struct ObjEvent {
    uint32_t FaceIndex = 0;
    uint32_t Line = 0; // in the chunk, 1-based
    ObjEventKind Kind = ObjEventKind::Group;
    std::string Name;
    int32_t Index = -1; // settled: the list index it selects; -2 when it has no effect
};

struct ObjFace {
    uint32_t FirstCorner = 0;
    int32_t Count = 0;         // corners; below 3 when the face cannot be used
    uint32_t Line = 0;         // in the chunk, 1-based
    uint32_t VerticesBefore = 0; // "v" lines of the chunk before this face
    uint32_t TexturesBefore = 0;
};

struct ObjChunk {
    const char* Begin = nullptr;
    const char* End = nullptr;
    std::vector<float> Positions;
    std::vector<float> Textures;
    std::vector<int32_t> CornerVertices;
    std::vector<int32_t> CornerTextures;
    std::vector<ObjFace> Faces;
    std::vector<ObjEvent> Events;
    uint32_t Lines = 0;
    uint32_t LineElements = 0; // "l" lines
    bool HasMaterialLibrary = false;
    std::string MaterialLibrary;
    uint32_t ErrorLine = 0; // 0: none
    std::string ErrorText;

    // Settled in file order.
    int64_t FirstLine = 0; // lines before the chunk
    int64_t VertexBase = 0, TextureBase = 0;
    int32_t StartGroup = -1, StartMaterial = -1;
    // Filled: accepted faces, and the first dropped one.
    int64_t Accepted = 0;
    int64_t PolygonBase = 0;
    int64_t Dropped = 0;
    uint32_t FirstDroppedLine = 0;

    uint32_t VertexCount() const { return static_cast<uint32_t>(Positions.size() / 3); }
    uint32_t TextureCount() const { return static_cast<uint32_t>(Textures.size() / 2); }
};

// The end of the line at p and where the next one starts; CR, LF and CR LF end a line.
inline const char* ObjLineEnd(const char* p, const char* end)
{
    while (p < end && *p != '\n' && *p != '\r') ++p;
    return p;
}
inline const char* ObjNextLine(const char* lineEnd, const char* end)
{
    if (lineEnd >= end) return end;
    if (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') return lineEnd + 2;
    return lineEnd + 1;
}

// Drops the NUL bytes of [p, p + n) in place, as the program's line reader does, so that
// UTF-16 text reads as its characters; the bytes kept. Line lengths count only these.
size_t ObjDropNuls(char* p, size_t n)
{
    char* out = static_cast<char*>(std::memchr(p, 0, n));
    if (!out) return n;
    for (const char* in = out; in < p + n; ++in)
        if (*in != 0) *out++ = *in;
    return size_t(out - p);
}

std::string ObjLongLineText()
{
    return "a line is longer than " + std::to_string(KVX_IOManager::MaxTextLineBytes >> 20) + " MB";
}

// The length of the byte-order mark that starts text: UTF-8's, or UTF-16's in either
// order once the NUL bytes are gone. 0 for none.
size_t TextMarkLength(const char* p, size_t n)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) return 3;
    if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) return 2;
    return 0;
}

// The first word of [p, end) and the rest without blanks around it.
void ObjSplitKey(const char* p, const char* end, std::string_view& key, std::string_view& value)
{
    p = ObjSkipBlanks(p, end);
    const char* k = p;
    while (p < end && !ObjIsBlank(*p)) ++p;
    key = std::string_view(k, size_t(p - k));
    p = ObjSkipBlanks(p, end);
    const char* e = end;
    while (e > p && ObjIsBlank(e[-1])) --e;
    value = std::string_view(p, size_t(e - p));
}

void ObjChunkError(ObjChunk& chunk, std::string text)
{
    chunk.ErrorLine = chunk.Lines;
    chunk.ErrorText = std::move(text);
}

// Parses the chunk's lines; stops at the first line that refuses the file.
void ParseOBJChunk(ObjChunk& chunk, bool useInternalNames)
{
    const char* p = chunk.Begin;
    const char* end = chunk.End;
    while (p < end) {
        const char* lineEnd = ObjLineEnd(p, end);
        const char* line = p;
        p = ObjNextLine(lineEnd, end);
        ++chunk.Lines;
        if (line == lineEnd) continue;
        if (size_t(lineEnd - line) > KVX_IOManager::MaxTextLineBytes) return ObjChunkError(chunk, ObjLongLineText());
        // Only at the very start of the line.
        if (lineEnd - line >= 6 && std::memcmp(line, "mtllib", 6) == 0) {
            std::string_view key, value;
            ObjSplitKey(line, lineEnd, key, value);
            chunk.HasMaterialLibrary = true;
            chunk.MaterialLibrary.assign(value);
            continue;
        }
        if (*line == '#') {
            if (!useInternalNames || lineEnd - line < 2) continue;
            std::string_view key, value;
            ObjSplitKey(line + 2, lineEnd, key, value);
            if (CompareNoCase(key, "InternalName:") == 0)
                chunk.Events.push_back({uint32_t(chunk.Faces.size()), chunk.Lines, ObjEventKind::InternalName,
                                        std::string(value), -1});
            continue;
        }
        std::string_view key, value;
        ObjSplitKey(line, lineEnd, key, value);
        const char* v = value.data();
        const char* ve = v + value.size();
        if (key == "v") {
            float xyz[3];
            if (!ObjParseFloats(v, ve, xyz, 3)) return ObjChunkError(chunk, "a \"v\" line needs three numbers");
            chunk.Positions.insert(chunk.Positions.end(), xyz, xyz + 3);
        } else if (key == "vt") {
            float uv[2];
            if (!ObjParseFloats(v, ve, uv, 2)) return ObjChunkError(chunk, "a \"vt\" line needs two numbers");
            chunk.Textures.insert(chunk.Textures.end(), uv, uv + 2);
        } else if (key == "f" || key == "fo") {
            ObjFace face;
            face.FirstCorner = uint32_t(chunk.CornerVertices.size());
            face.Line = chunk.Lines;
            face.VerticesBefore = chunk.VertexCount();
            face.TexturesBefore = chunk.TextureCount();
            int32_t count = 0;
            const ObjCorners result = ObjParseCornerList(v, ve, chunk.CornerVertices, chunk.CornerTextures, count);
            if (result == ObjCorners::Overflow) return ObjChunkError(chunk, "a face's index does not fit in 32 bits");
            if (result != ObjCorners::Ok || count < 3) {
                chunk.CornerVertices.resize(face.FirstCorner);
                chunk.CornerTextures.resize(face.FirstCorner);
                count = 0;
            }
            face.Count = count;
            chunk.Faces.push_back(face);
        } else if (key == "g") {
            chunk.Events.push_back({uint32_t(chunk.Faces.size()), chunk.Lines, ObjEventKind::Group, std::string(value), -1});
        } else if (key == "usemtl") {
            chunk.Events.push_back({uint32_t(chunk.Faces.size()), chunk.Lines, ObjEventKind::Material, std::string(value), -1});
        } else if (key == "l") {
            ++chunk.LineElements;
        }
    }
}

// The line (in the chunk) of the n-th line, 1-based, whose key is one of keys.
uint32_t ObjFindNthKeyLine(const ObjChunk& chunk, int64_t n, std::initializer_list<std::string_view> keys)
{
    const char* p = chunk.Begin;
    uint32_t line = 0;
    while (p < chunk.End) {
        const char* lineEnd = ObjLineEnd(p, chunk.End);
        std::string_view key, value;
        ObjSplitKey(p, lineEnd, key, value);
        ++line;
        p = ObjNextLine(lineEnd, chunk.End);
        if (std::find(keys.begin(), keys.end(), key) != keys.end() && --n == 0) return line;
    }
    return line;
}

// ==== settling ====

struct ObjSettled {
    int64_t Lines = 0;
    int64_t Vertices = 0;
    int64_t Textures = 0;
    int64_t Faces = 0;
    int64_t LineElements = 0;
    bool InternalMode = false;
    int32_t CurrentGroup = -1;
    int32_t CurrentMaterial = -1;
    std::unordered_map<std::string, int32_t> GroupsByName;
    std::unordered_map<std::string, int32_t> MaterialsByName;
    std::vector<std::string> GroupNames;    // as the groups store them
    std::vector<std::string> MaterialNames; // as written
    bool HasMaterialLibrary = false;
    std::string MaterialLibrary;
    int64_t ErrorLine = 0;
    std::string ErrorText;
};

// The list index of name, entered when new; -1 when the list is full.
int32_t ObjEnterName(std::unordered_map<std::string, int32_t>& map, std::vector<std::string>& names,
                     const std::string& key, const std::string& stored)
{
    auto found = map.find(key);
    if (found != map.end()) return found->second;
    if (int64_t(names.size()) >= MaxListEntries) return -1;
    const int32_t index = int32_t(names.size());
    names.push_back(stored);
    map.emplace(key, index);
    return index;
}

// Takes one parsed chunk into the file's state. False when the file is refused at a line
// of this chunk (the earliest reason wins).
bool SettleOBJChunk(ObjChunk& chunk, ObjSettled& state)
{
    chunk.FirstLine = state.Lines;
    chunk.VertexBase = state.Vertices;
    chunk.TextureBase = state.Textures;
    chunk.StartGroup = state.CurrentGroup;
    chunk.StartMaterial = state.CurrentMaterial;

    uint32_t errorLine = chunk.ErrorLine;
    std::string errorText = chunk.ErrorText;
    auto consider = [&](uint32_t line, std::string text) {
        if (errorLine == 0 || line < errorLine) {
            errorLine = line;
            errorText = std::move(text);
        }
    };
    auto checkCount = [&](int64_t before, int64_t added, std::initializer_list<std::string_view> keys, const char* text) {
        if (before + added > MaxCount) consider(ObjFindNthKeyLine(chunk, MaxCount - before + 1, keys), text);
    };
    checkCount(state.Vertices, chunk.VertexCount(), {"v"}, "more than 2147483647 vertices");
    checkCount(state.Textures, chunk.TextureCount(), {"vt"}, "more than 2147483647 texture vertices");
    checkCount(state.Faces, int64_t(chunk.Faces.size()), {"f", "fo"}, "more than 2147483647 faces");
    checkCount(state.LineElements, chunk.LineElements, {"l"}, "more than 2147483647 lines");

    for (ObjEvent& event : chunk.Events) {
        if (errorLine != 0 && event.Line >= errorLine) break;
        switch (event.Kind) {
        case ObjEventKind::Group:
            if (state.InternalMode) {
                event.Index = -2;
                break;
            }
            [[fallthrough]];
        case ObjEventKind::InternalName: {
            if (event.Kind == ObjEventKind::InternalName) state.InternalMode = true;
            const std::string stored = KVX_Thingy::CleanName(event.Name);
            event.Index = ObjEnterName(state.GroupsByName, state.GroupNames, stored, stored);
            if (event.Index < 0) consider(event.Line, "more than 32768 polygon groups");
            else state.CurrentGroup = event.Index;
            break;
        }
        case ObjEventKind::Material:
            event.Index = ObjEnterName(state.MaterialsByName, state.MaterialNames, event.Name, event.Name);
            if (event.Index < 0) consider(event.Line, "more than 32768 materials");
            else state.CurrentMaterial = event.Index;
            break;
        }
    }
    if (errorLine != 0) {
        state.ErrorLine = chunk.FirstLine + errorLine;
        state.ErrorText = errorText;
        return false;
    }
    state.Lines += chunk.Lines;
    state.Vertices += chunk.VertexCount();
    state.Textures += chunk.TextureCount();
    state.Faces += int64_t(chunk.Faces.size());
    state.LineElements += chunk.LineElements;
    if (chunk.HasMaterialLibrary) {
        state.HasMaterialLibrary = true;
        state.MaterialLibrary = chunk.MaterialLibrary;
    }
    return true;
}

// ==== reading ====

// Runs job(i) for i in [0, count) on the pool's workers, each taking the next index.
template <class Job>
void ObjRunJobs(TWEMThreadCruncher& pool, int32_t count, Job&& job)
{
    if (count <= 0) return;
    struct Shared {
        std::atomic<int32_t> Next{0};
        int32_t Count = 0;
        Job* Body = nullptr;
    } shared;
    shared.Count = count;
    shared.Body = &job;
    const int32_t workers = std::min(count, pool.GetConfiguredWorkers());
    if (workers <= 1) {
        for (int32_t i = 0; i < count; ++i) job(i);
        return;
    }
    TWEMCruncherReservation reservation(pool);
    pool.SetActiveWorkers(workers);
    for (int32_t w = 0; w < pool.GetActiveWorkers(); ++w)
        pool.AssignJob(
            w,
            [](void* data) {
                Shared& s = *static_cast<Shared*>(data);
                for (int32_t i = s.Next.fetch_add(1); i < s.Count; i = s.Next.fetch_add(1)) (*s.Body)(i);
            },
            &shared);
    pool.RunAndJoin();
}

// Where the last complete line of buffer[0, filled) ends; 0 when none does. A CR as the
// last byte may be the first half of a CR LF and is complete only at the end of the file.
size_t ObjLastLineEnd(const char* buffer, size_t filled, bool atEnd)
{
    if (atEnd) return filled;
    size_t i = filled;
    if (i > 0 && buffer[i - 1] == '\r') --i;
    while (i > 0 && buffer[i - 1] != '\n' && buffer[i - 1] != '\r') --i;
    return i;
}

// Bytes from the stream's position to its end; SIZE_MAX when it cannot tell.
size_t ObjRemainingBytes(std::FILE* stream)
{
    const off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return SIZE_MAX;
    const off_t end = ftello(stream);
    if (fseeko(stream, here, SEEK_SET) != 0 || end < here) return SIZE_MAX;
    return size_t(std::min<uint64_t>(uint64_t(end - here), SIZE_MAX / 2));
}

struct ObjReadState {
    std::vector<std::unique_ptr<ObjChunk>> Chunks;
    ObjSettled Settled;
};

// Reads and parses the stream in batches; false with the reason in state.
bool ReadOBJChunks(std::FILE* stream, const KVX_IOManager::OBJReadOptions& options, TWEMThreadCruncher& pool,
                   ObjReadState& state)
{
    const size_t chunkBytes = options.ChunkBytes > 0 ? options.ChunkBytes : DefaultChunkBytes;
    const int32_t workers = std::max<int32_t>(1, pool.GetConfiguredWorkers());
    const size_t batchBytes = chunkBytes * size_t(workers);
    // A small file gets a buffer of its size, not a batch's.
    size_t target = std::min(batchBytes, std::min(ObjRemainingBytes(stream), SIZE_MAX - 1) + 1);
    // Not zeroed: only what was read is looked at. While a batch is parsed, one worker
    // reads the next into the spare buffer, after the current one's unfinished line.
    std::unique_ptr<char[]> buffer, spare;
    size_t capacity = 0, spareCapacity = 0, filled = 0;
    bool atEnd = false, atStart = true;
    // Reads into b[0, target) from its filled bytes on; false when the stream fails.
    const auto fill = [&](char* b, size_t& bytes, bool& end) {
        while (!end && bytes < target) {
            char* read = b + bytes;
            const size_t got = std::fread(read, 1, target - bytes, stream);
            if (got == 0) {
                if (std::ferror(stream)) return false;
                end = true;
            }
            bytes += ObjDropNuls(read, got);
        }
        return true;
    };
    while (true) {
        if (capacity < target) {
            std::unique_ptr<char[]> grown(new char[target]);
            if (filled) std::memcpy(grown.get(), buffer.get(), filled);
            buffer = std::move(grown);
            capacity = target;
        }
        if (!fill(buffer.get(), filled, atEnd)) {
            state.Settled.ErrorLine = state.Settled.Lines + 1;
            state.Settled.ErrorText = "cannot be read";
            return false;
        }
        if (atStart && (atEnd || filled >= 3)) {
            if (const size_t mark = TextMarkLength(buffer.get(), filled)) {
                std::memmove(buffer.get(), buffer.get() + mark, filled - mark);
                filled -= mark;
            }
            atStart = false;
        }
        const size_t cut = ObjLastLineEnd(buffer.get(), filled, atEnd);
        if (cut == 0 && !atEnd) {
            // The line after the settled ones (a CR at the end may be its end), refused as its
            // chunk would refuse it had it ended within the buffer.
            if (filled - (buffer[filled - 1] == '\r') > KVX_IOManager::MaxTextLineBytes) {
                state.Settled.ErrorLine = state.Settled.Lines + 1;
                state.Settled.ErrorText = ObjLongLineText();
                return false;
            }
            // One line longer than the buffer: read on until it ends.
            target *= 2;
            continue;
        }
        // Cut [0, cut) into up to `workers` chunks at line ends.
        const char* base = buffer.get();
        std::vector<std::unique_ptr<ObjChunk>> batch;
        size_t start = 0;
        while (start < cut) {
            size_t stop = std::min(cut, std::max(start + chunkBytes, start + 1));
            if (stop < cut) {
                const char* e = ObjLineEnd(base + stop - 1, base + cut);
                stop = size_t(ObjNextLine(e, base + cut) - base);
            }
            auto chunk = std::make_unique<ObjChunk>();
            chunk->Begin = base + start;
            chunk->End = base + stop;
            batch.push_back(std::move(chunk));
            start = stop;
        }
        // Job 0, taken first, reads the next batch; the others parse this one.
        const bool readAhead = !atEnd;
        if (readAhead && spareCapacity < target) {
            spare.reset(new char[target]);
            spareCapacity = target;
        }
        size_t spareFilled = filled - cut;
        bool spareAtEnd = false, readFailed = false;
        const int32_t first = readAhead ? 1 : 0;
        ObjRunJobs(pool, int32_t(batch.size()) + first, [&](int32_t i) {
            if (i >= first) return ParseOBJChunk(*batch[size_t(i - first)], options.UseInternalNames);
            if (spareFilled) std::memcpy(spare.get(), base + cut, spareFilled);
            readFailed = !fill(spare.get(), spareFilled, spareAtEnd);
        });
        for (auto& chunk : batch) {
            if (!SettleOBJChunk(*chunk, state.Settled)) return false;
            chunk->Begin = chunk->End = nullptr;
            state.Chunks.push_back(std::move(chunk));
        }
        if (readFailed) {
            state.Settled.ErrorLine = state.Settled.Lines + 1;
            state.Settled.ErrorText = "cannot be read";
            return false;
        }
        if (readAhead) {
            std::swap(buffer, spare);
            std::swap(capacity, spareCapacity);
            filled = spareFilled;
            atEnd = spareAtEnd;
        } else {
            std::memmove(buffer.get(), buffer.get() + cut, filled - cut);
            filled -= cut;
        }
        atStart = false; // past the start: no mark from here on
        WEMSystem().Tick();
        if (atEnd && filled == 0) return true;
    }
}

// ==== filling the mesh ====

// Resolves and checks the chunk's faces against the file's totals, in place.
void CheckOBJChunkFaces(ObjChunk& chunk, int64_t vertexTotal, int64_t textureTotal)
{
    for (ObjFace& face : chunk.Faces) {
        bool ok = face.Count >= 3;
        const int64_t verticesRead = chunk.VertexBase + face.VerticesBefore;
        const int64_t texturesRead = chunk.TextureBase + face.TexturesBefore;
        for (int32_t c = 0; ok && c < face.Count; ++c)
            ok = ObjResolveCorner(chunk.CornerVertices[face.FirstCorner + c], chunk.CornerTextures[face.FirstCorner + c],
                                  verticesRead, texturesRead, vertexTotal, textureTotal);
        if (ok) {
            ++chunk.Accepted;
        } else {
            face.Count = 0;
            if (chunk.Dropped++ == 0) chunk.FirstDroppedLine = face.Line;
        }
    }
}

// Walks the chunk's accepted faces with the group and material each one has.
template <class Visit>
void ObjVisitFaces(const ObjChunk& chunk, Visit&& visit)
{
    int32_t group = chunk.StartGroup, material = chunk.StartMaterial;
    size_t next = 0;
    int64_t polygon = chunk.PolygonBase;
    for (uint32_t f = 0; f < chunk.Faces.size(); ++f) {
        for (; next < chunk.Events.size() && chunk.Events[next].FaceIndex <= f; ++next) {
            const ObjEvent& event = chunk.Events[next];
            if (event.Index < 0) continue;
            if (event.Kind == ObjEventKind::Material) material = event.Index;
            else group = event.Index;
        }
        const ObjFace& face = chunk.Faces[f];
        if (face.Count >= 3) visit(face, int32_t(polygon++), group, material);
    }
}

// The name a file's parts and default material take: the file name without extension,
// else the file name, else the path.
std::string ObjDisplayName(const std::string& path)
{
    std::string name;
    GetFileNameOfPath(name, path, true);
    if (name.empty()) GetFileNameOfPath(name, path, false);
    if (name.empty()) name = path;
    return name;
}

void ObjSetError(KVX_IOManager::ReadError* error, const std::string& file, int64_t line, const std::string& text)
{
    if (error) error->Set(file, line, text);
}

// False, with the mesh untouched, when the options need polygons and no face can be used.
bool FillOBJMesh(ObjReadState& state, const std::string& path, TWEMPolyMesh& mesh, TWEMThreadCruncher& pool,
                 const KVX_IOManager::OBJReadOptions& options, KVX_IOManager::ReadError* error)
{
    ObjSettled& s = state.Settled;
    auto& chunks = state.Chunks;
    ObjRunJobs(pool, int32_t(chunks.size()),
               [&](int32_t i) { CheckOBJChunkFaces(*chunks[size_t(i)], s.Vertices, s.Textures); });
    int64_t accepted = 0, dropped = 0, firstDropped = 0;
    for (auto& chunk : chunks) {
        chunk->PolygonBase = accepted;
        accepted += chunk->Accepted;
        if (chunk->Dropped > 0 && dropped == 0) firstDropped = chunk->FirstLine + chunk->FirstDroppedLine;
        dropped += chunk->Dropped;
    }
    if (accepted == 0 && options.NeedsPolygons) {
        if (dropped > 0)
            ObjSetError(error, path, firstDropped,
                        "none of its " + std::to_string(dropped) + " faces can be used, so it gives no object");
        else
            ObjSetError(error, path, std::max<int64_t>(1, s.Lines),
                        "the file ends here without a face, so it gives no object");
        return false;
    }
    const bool noMaterials = s.MaterialNames.empty();

    mesh.Create(int32_t(s.Vertices), int32_t(s.Textures), int32_t(s.Vertices), int32_t(accepted));
    TWEMPolygon* polygons = mesh.GetPolygons();
    // Corner blocks come from the pools, which only this thread may use.
    for (auto& chunk : chunks)
        ObjVisitFaces(*chunk, [&](const ObjFace& face, int32_t p, int32_t, int32_t) {
            if (!polygons[p].SetCornerCount(face.Count)) throw std::bad_alloc();
        });
    float* positions = mesh.GetBasePositions().GetData();
    float* textures = mesh.GetTextureCoordinates().GetData();
    ObjRunJobs(pool, int32_t(chunks.size()), [&](int32_t i) {
        ObjChunk& chunk = *chunks[size_t(i)];
        if (!chunk.Positions.empty())
            std::memcpy(positions + chunk.VertexBase * 3, chunk.Positions.data(), chunk.Positions.size() * sizeof(float));
        if (!chunk.Textures.empty())
            std::memcpy(textures + chunk.TextureBase * 2, chunk.Textures.data(), chunk.Textures.size() * sizeof(float));
        ObjVisitFaces(chunk, [&](const ObjFace& face, int32_t p, int32_t group, int32_t material) {
            TWEMPolygon& polygon = polygons[p];
            polygon.GroupIndex = int16_t(group);
            polygon.MaterialIndex = int16_t(noMaterials ? 0 : material);
            for (int32_t c = 0; c < face.Count; ++c)
                polygon.Corners[c] = {chunk.CornerVertices[face.FirstCorner + c], chunk.CornerTextures[face.FirstCorner + c]};
        });
    });
    state.Chunks.clear();

    for (const std::string& name : s.GroupNames) {
        auto group = std::make_unique<TWEMGroup2>();
        group->SetName("%s", name.c_str());
        group->ListIndex = mesh.GetGroupList().GetCount();
        mesh.GetGroupList().AddMember(group.release());
    }
    const std::string displayName = ObjDisplayName(path);
    for (const std::string& name : noMaterials ? std::vector<std::string>{displayName} : s.MaterialNames) {
        auto material = std::make_unique<TWEMMaterial>();
        material->SetName("%s", name.c_str());
        mesh.GetMaterialList().AddMember(material.release());
    }
    auto part = std::make_unique<TWEMGroup>();
    part->SetName("%s", displayName.c_str());
    part->FirstVertex = part->FirstTVertex = part->FirstNormal = part->FirstPolygon = part->FirstLine = 0;
    part->LastVertex = part->LastNormal = int32_t(s.Vertices - 1);
    part->LastTVertex = int32_t(s.Textures - 1);
    part->LastPolygon = int32_t(accepted - 1);
    part->LastLine = int32_t(s.LineElements - 1);
    mesh.GetImportedParts().Add(part.release());
    mesh.MaterialLibraryName = s.HasMaterialLibrary ? s.MaterialLibrary : std::string();

    if (dropped > 0 && !options.Quiet)
        WEMSystem().ShowWarning("The OBJ file %s: %lld faces could not be used and were left out, the first on line %lld",
                                path.c_str(), static_cast<long long>(dropped), static_cast<long long>(firstDropped));
    return true;
}

// Closes a C stream and removes a temporary file when the read is over.
struct ObjFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ObjFile = std::unique_ptr<std::FILE, ObjFileCloser>;

struct ObjTempFile {
    std::string Path;
    ~ObjTempFile()
    {
        if (!Path.empty()) std::remove(Path.c_str());
    }
};

// ==== files ====

// Only regular files are read: opening a FIFO blocks, and a device such as /dev/zero
// never ends.
enum class ObjFileKind { Regular, Missing, Other };

ObjFileKind ObjKindOf(const std::string& path)
{
    if (platform::FileExists(path)) return ObjFileKind::Regular;
    std::error_code ignored;
    return std::filesystem::exists(path, ignored) ? ObjFileKind::Other : ObjFileKind::Missing;
}

// The most bytes the compressed file at path may inflate to in the temporary file at
// temp; why, when that is exceeded, in reason.
int64_t ObjInflationLimit(const std::string& path, const std::string& temp, std::string& reason)
{
    std::error_code failed;
    const uintmax_t size = std::filesystem::file_size(path, failed);
    const int64_t ratio = KVX_IOManager::MaxInflationRatio;
    int64_t limit = failed || size > uintmax_t(std::numeric_limits<int64_t>::max() / ratio)
                        ? std::numeric_limits<int64_t>::max()
                        : std::max(KVX_IOManager::MinInflationLimit, int64_t(size) * ratio);
    reason = "cannot be inflated: it grows past " + std::to_string(limit) + " bytes, more than " +
             std::to_string(ratio) + " times its size";
    std::string folder, file;
    SplitPath(temp, folder, file);
    const int64_t free = platform::FreeBytes(folder);
    if (free >= 0 && free - KVX_IOManager::TempFolderReserve < limit) {
        limit = std::max<int64_t>(0, free - KVX_IOManager::TempFolderReserve);
        reason = "cannot be inflated: it grows past the " + std::to_string(limit) + " bytes the temporary folder " + folder +
                 " can spare";
    }
    return limit;
}

// ==== MTL ====

// Blanks every word of value that starts with '-' (option switches such as -bm or
// -clamp; their arguments stay), then trims.
void MtlRemoveSwitches(std::string& value)
{
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '-' || (i > 0 && !IsBlank(value[i - 1]))) continue;
        while (i < value.size() && !IsBlank(value[i])) value[i++] = ' ';
    }
    TrimString(value);
}

std::string MtlNameKey(std::string_view name)
{
    std::string key(name);
    for (char& c : key) c = CharToLower(c);
    return key;
}

// Lower-case name -> the material FindMaterialIndex gives for it (the first whose name
// matches in any case), so that each "newmtl" costs one look-up.
std::unordered_map<std::string, int32_t> MtlMaterialsByName(const TWEMPolyMesh& mesh)
{
    std::unordered_map<std::string, int32_t> byName;
    const auto& members = mesh.GetMaterialList().GetMembers();
    for (size_t i = 0; i < members.Count(); ++i)
        if (members[i]) byName.emplace(MtlNameKey(members[i]->GetName()), int32_t(i));
    return byName;
}

} // namespace

// ==== entry points ====

void KVX_IOManager::ReadError::Set(const std::string& file, int64_t line, const std::string& text)
{
    File = file;
    Line = line;
    Text = text;
}

std::string KVX_IOManager::ReadError::Describe() const
{
    if (Line > 0) return File + ", line " + std::to_string(Line) + ": " + Text;
    return File + ": " + Text;
}

bool ParseOBJStream(std::FILE* stream, const std::string& path, TWEMPolyMesh& mesh,
                    const KVX_IOManager::OBJReadOptions& options, KVX_IOManager::ReadError* error)
{
    std::unique_ptr<TWEMThreadCruncher> ownPool;
    if (options.Workers > 0) ownPool = std::make_unique<TWEMThreadCruncher>(options.Workers);
    TWEMThreadCruncher& pool = ownPool ? *ownPool : GetThreadCruncher();
    ObjReadState state;
    if (!ReadOBJChunks(stream, options, pool, state)) {
        ObjSetError(error, path, state.Settled.ErrorLine, state.Settled.ErrorText);
        return false;
    }
    if (state.Settled.Vertices == 0) {
        const char* text = UIText(NoVerticesTextID);
        if (!options.Quiet) WEMSystem().ShowWarning("%s", text);
        ObjSetError(error, path, std::max<int64_t>(1, state.Settled.Lines), text);
        return false;
    }
    return FillOBJMesh(state, path, mesh, pool, options, error);
}

bool KVX_IOManager::ReadOBJFile(const std::string& path, TWEMPolyMesh& mesh, bool useInternalNames, ReadError* error)
{
    OBJReadOptions options;
    options.UseInternalNames = useInternalNames;
    return ReadOBJFile(path, mesh, options, error);
}

bool KVX_IOManager::ReadOBJFile(const std::string& path, TWEMPolyMesh& mesh, const OBJReadOptions& options,
                                ReadError* error)
{
    if (error) error->Clear();
    if (path.empty()) {
        ObjSetError(error, path, 0, "no file was named");
        return false;
    }
    switch (ObjKindOf(path)) {
    case ObjFileKind::Regular: break;
    case ObjFileKind::Missing: ObjSetError(error, path, 0, "cannot be opened"); return false;
    case ObjFileKind::Other: ObjSetError(error, path, 0, "cannot be opened: it is not a regular file"); return false;
    }
    ObjTempFile inflated;
    std::string readPath = path;
    if (path.back() == 'z') {
        const int fd = platform::CreateTempFile("obj", "tmp", inflated.Path);
        if (fd < 0) {
            inflated.Path.clear();
            ObjSetError(error, path, 0, "no temporary file could be made to inflate it");
            return false;
        }
        ::close(fd);
        std::string tooLargeText;
        const int64_t limit = ObjInflationLimit(path, inflated.Path, tooLargeText);
        bool tooLarge = false;
        if (!UnzipFileToFile(path, inflated.Path, limit, &tooLarge)) {
            ObjSetError(error, path, 0, tooLarge ? tooLargeText : "cannot be inflated: it is missing, damaged or incomplete");
            return false;
        }
        readPath = inflated.Path;
    }
    ObjFile stream(std::fopen(readPath.c_str(), "rb"));
    if (!stream) {
        ObjSetError(error, path, 0, "cannot be opened");
        return false;
    }
    WEMSystem().Tick();
    try {
        if (!ParseOBJStream(stream.get(), path, mesh, options, error)) return false;
        stream.reset();
        ReadMTLFile(mesh, path, options.Quiet);
        mesh.RebuildAfterLoad();
    } catch (const std::bad_alloc&) {
        mesh.Create(0, 0, 0, 0);
        mesh.GetGroupList().DeleteContents();
        mesh.GetMaterialList().DeleteContents();
        mesh.GetImportedParts().DeleteMembers();
        mesh.MaterialLibraryName.clear();
        ObjSetError(error, path, 0, "there is not enough memory to read it");
        return false;
    }
    WEMSystem().Tick();
    return true;
}

bool KVX_IOManager::ParseOBJFaceIndices(std::string_view text, int32_t material, int32_t group, TWEMPolygon& polygon,
                                        int32_t verticesRead, int32_t textureVerticesRead, int32_t /*normalsRead*/,
                                        int32_t vertexTotal, int32_t textureVertexTotal)
{
    std::vector<int32_t> vertices, textures;
    int32_t count = 0;
    if (ObjParseCornerList(text.data(), text.data() + text.size(), vertices, textures, count) != ObjCorners::Ok ||
        count < 3)
        return false;
    for (int32_t c = 0; c < count; ++c)
        if (!ObjResolveCorner(vertices[size_t(c)], textures[size_t(c)], verticesRead, textureVerticesRead, vertexTotal,
                              textureVertexTotal))
            return false;
    if (!polygon.SetCornerCount(count)) return false;
    for (int32_t c = 0; c < count; ++c) polygon.Corners[c] = {vertices[size_t(c)], textures[size_t(c)]};
    polygon.MaterialIndex = int16_t(material);
    polygon.GroupIndex = int16_t(group);
    return true;
}

// ==== MTL ====

void ReadMTLStream(std::FILE* stream, const std::string& path, TWEMPolyMesh& mesh, bool quiet)
{
    const std::unordered_map<std::string, int32_t> byName = MtlMaterialsByName(mesh);
    TWEMMaterial* material = nullptr;
    std::string line, key, value;
    int64_t lineNumber = 0, notFinite = 0, firstNotFinite = 0;
    for (TextLineRead read; (read = ReadTextLine(stream, line, KVX_IOManager::MaxTextLineBytes)) != TextLineRead::End;) {
        ++lineNumber;
        if (read == TextLineRead::TooLong) {
            if (!quiet)
                WEMSystem().ShowWarning("The MTL file %s, line %lld: the line is longer than %lld MB; the rest of the file "
                                        "was not read",
                                        path.c_str(), static_cast<long long>(lineNumber),
                                        static_cast<long long>(KVX_IOManager::MaxTextLineBytes >> 20));
            break;
        }
        if (lineNumber == 1) line.erase(0, TextMarkLength(line.data(), line.size()));
        SplitKeyValue(line, key, value);
        if (key.empty()) continue;
        MtlRemoveSwitches(value);
        if (CompareNoCase(key, "newmtl") == 0) {
            const auto found = byName.find(MtlNameKey(value));
            material = found == byName.end() ? nullptr : mesh.GetMaterialList().GetMaterial(found->second);
            if (material) material->ResolveChannels();
            continue;
        }
        if (!material) continue;
        auto is = [&](const char* name) { return CompareNoCase(key, name) == 0; };
        const bool colour = is("Ka") || is("Kd") || is("Ks");
        if (colour || is("Ns") || is("d")) {
            float numbers[3];
            const int count = colour ? 3 : 1;
            if (!ObjParseFloats(value.data(), value.data() + value.size(), numbers, count)) continue;
            // The project file refuses such a value, so it is refused here.
            if (!std::all_of(numbers, numbers + count, [](float x) { return std::isfinite(x); })) {
                if (notFinite++ == 0) firstNotFinite = lineNumber;
                continue;
            }
            if (is("Ns")) {
                if (material->GlossyChannel) material->GlossyChannel->Strength = numbers[0] / 100.0f;
            } else if (is("d")) {
                if (material->TransparencyChannel)
                    material->TransparencyChannel->Strength = std::clamp(1.0f - numbers[0], 0.0f, 1.0f);
            } else {
                TWEMMaterialChannel* channel =
                    is("Ka") ? material->AmbientChannel : is("Kd") ? material->ColorChannel : material->SpecularChannel;
                if (channel) std::copy(numbers, numbers + 3, channel->Color);
            }
        } else {
            TWEMMaterialChannel* channel = is("map_Kd")     ? material->ColorChannel
                                           : is("map_Bump") ? material->BumpChannel
                                           : is("map_Ks")   ? material->SpecularChannel
                                           : is("map_Ka")   ? material->AmbientChannel
                                           : is("disp")     ? material->DisplacementChannel
                                           : is("map_d")    ? material->TransparencyChannel
                                                            : nullptr;
            if (channel) channel->SetMapFileName(value);
        }
    }
    if (notFinite == 1 && !quiet)
        WEMSystem().ShowWarning("The MTL file %s, line %lld: a number is not finite; the line was left out", path.c_str(),
                                static_cast<long long>(firstNotFinite));
    else if (notFinite > 1 && !quiet)
        WEMSystem().ShowWarning("The MTL file %s: %lld lines with a number that is not finite were left out, the first "
                                "on line %lld",
                                path.c_str(), static_cast<long long>(notFinite), static_cast<long long>(firstNotFinite));
}

void KVX_IOManager::ReadMTLFile(TWEMPolyMesh& mesh, const std::string& objPath, bool quiet)
{
    const std::string& name = mesh.MaterialLibraryName;
    if (name.empty()) return;
    // Beside the OBJ file, whatever folder the name gives and wherever the program runs.
    std::string folder, file, mtlFile;
    SplitPath(objPath, folder, file);
    GetFileNameOfPath(mtlFile, name, false);
    if (mtlFile.empty()) return;
    const std::string mtlPath = folder + mtlFile;
    const ObjFileKind kind = ObjKindOf(mtlPath);
    if (kind == ObjFileKind::Other && !quiet)
        WEMSystem().ShowWarning("The MTL file %s is not a regular file and was not read", mtlPath.c_str());
    if (kind != ObjFileKind::Regular) return;
    ObjFile stream(std::fopen(mtlPath.c_str(), "rb"));
    if (!stream) return;
    ReadMTLStream(stream.get(), mtlPath, mesh, quiet);
}

// ==== inflation ====

bool KVX_IOManager::UnzipFileToFile(const std::string& source, const std::string& target, int64_t maxBytes,
                                    bool* tooLarge)
{
    if (tooLarge) *tooLarge = false;
    if (ObjKindOf(source) != ObjFileKind::Regular) return false;
    ObjFile in(std::fopen(source.c_str(), "rb"));
    if (!in) return false;
    TWEMAtomicFile out(target);
    if (!out.IsOpen()) return false;
    z_stream zs{};
    // 32 added to the window bits: a zlib or a gzip header, whichever is there.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return false;
    struct Ender {
        z_stream* Stream;
        ~Ender() { inflateEnd(Stream); }
    } ender{&zs};
    std::vector<unsigned char> input(size_t(1) << 18), output(size_t(1) << 18);
    bool ended = false;   // the last stream reached its end
    bool pending = false; // the output was full: inflate has more without new input
    int64_t written = 0;
    while (true) {
        if (zs.avail_in == 0 && !pending) {
            const size_t got = std::fread(input.data(), 1, input.size(), in.get());
            if (got == 0) {
                if (std::ferror(in.get())) return false;
                break;
            }
            zs.next_in = input.data();
            zs.avail_in = uInt(got);
        }
        if (ended) {
            // Another gzip member may follow; anything else is damage.
            if (zs.next_in[0] != 0x1f) return false;
            if (inflateReset(&zs) != Z_OK) return false;
            ended = false;
        }
        zs.next_out = output.data();
        zs.avail_out = uInt(output.size());
        const int result = inflate(&zs, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
        const size_t produced = output.size() - zs.avail_out;
        written += int64_t(produced);
        if (maxBytes >= 0 && written > maxBytes) {
            if (tooLarge) *tooLarge = true;
            return false;
        }
        if (produced > 0 && std::fwrite(output.data(), 1, produced, out.GetFile()) != produced) return false;
        ended = result == Z_STREAM_END;
        pending = !ended && zs.avail_out == 0;
        if (result == Z_BUF_ERROR && zs.avail_in > 0) return false;
    }
    if (!ended) return false;
    return out.Commit();
}

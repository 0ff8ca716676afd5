#include "foundation/KeyedText.h"

#include "foundation/Base64.h"
#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// Map of this file:
//   depth and keys
//   number text
//   key lines
//   blocks
//   Base64
//   where a reader stands

namespace {

int32_t TextBlockDepth = 0;

bool IsSpaceChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void AppendIndent(std::string& line)
{
    if (TextBlockDepth > 0) line.append(static_cast<size_t>(TextBlockDepth), '\t');
}

void AppendKey(std::string& line, const char* key)
{
    AppendIndent(line);
    line += StripToMemberName(std::string_view(key ? key : ""));
    line += '\t';
}

void PutLine(std::FILE* stream, const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
}

// A value must stay on its line, whatever it holds.
void AppendValueText(std::string& line, std::string_view value)
{
    for (char c : value) line += (c == '\n' || c == '\r') ? ' ' : c;
}

} // namespace

// ==== depth and keys ====

int32_t GetTextBlockDepth()
{
    return TextBlockDepth;
}

void SetTextBlockDepth(int32_t depth)
{
    TextBlockDepth = depth;
}

const char* StripToMemberName(const char* text)
{
    if (!text) return text;
    const char* last = std::strrchr(text, '>');
    return last ? last + 1 : text;
}

std::string_view StripToMemberName(std::string_view text)
{
    const size_t last = text.rfind('>');
    return last == std::string_view::npos ? text : text.substr(last + 1);
}

// ==== number text ====

void AppendFixed8(std::string& out, double value)
{
    // Fixed notation of a double needs at most 309 integer digits plus sign, point and 8 decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 8);
    out.append(buffer, result.ptr);
}

namespace {

// Skips leading white space and a '+' (which from_chars does not take); keeps a '-'.
std::string_view NumberStart(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpaceChar(text[i])) ++i;
    text.remove_prefix(i);
    if (!text.empty() && text[0] == '+' && !(text.size() > 1 && (text[1] == '-' || text[1] == '+')))
        text.remove_prefix(1);
    return text;
}

template <class T>
T ParseLeadingInteger(std::string_view value)
{
    value = NumberStart(value);
    T result = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), result, 10);
    if (r.ec == std::errc::result_out_of_range)
        return (!value.empty() && value[0] == '-') ? std::numeric_limits<T>::min()
                                                   : std::numeric_limits<T>::max();
    return r.ec == std::errc() ? result : 0;
}

// Parses one number at the start of text; returns where it ended, or null when none was there.
const char* ParseOneFloat(std::string_view text, float& out)
{
    text = NumberStart(text);
    float result = 0.0f;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), result,
                                   std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a float: what atof gives after the narrowing.
        double wide = 0.0;
        if (std::from_chars(text.data(), text.data() + text.size(), wide, std::chars_format::general).ec ==
            std::errc::result_out_of_range) {
            // Beyond a double as well: atof's infinity, or its zero for a negative exponent.
            const std::string_view number(text.data(), static_cast<size_t>(r.ptr - text.data()));
            const size_t e = number.find_first_of("eE");
            const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
            wide = tiny ? 0.0 : HUGE_VAL;
            if (!number.empty() && number[0] == '-') wide = -wide;
        }
        out = static_cast<float>(wide);
        return r.ptr;
    }
    if (r.ec != std::errc()) return nullptr;
    out = result;
    return r.ptr;
}

} // namespace

int ParseKeyInt(std::string_view value)
{
    return ParseLeadingInteger<int>(value);
}

int64_t ParseKeyInt64(std::string_view value)
{
    return ParseLeadingInteger<int64_t>(value);
}

float ParseKeyFloat(std::string_view value)
{
    float result = 0.0f;
    return ParseOneFloat(value, result) ? result : 0.0f;
}

int ParseKeyFloats(std::string_view value, float* out, int count)
{
    int parsed = 0;
    for (int i = 0; i < count; ++i) out[i] = 0.0f;
    while (parsed < count) {
        float number = 0.0f;
        const char* end = ParseOneFloat(value, number);
        if (!end) break;
        out[parsed++] = number;
        value.remove_prefix(static_cast<size_t>(end - value.data()));
        if (value.empty() || !IsSpaceChar(value[0])) break;
    }
    return parsed;
}

bool ParseFiniteKeyFloats(std::string_view value, float* out, int count)
{
    std::vector<float> read(static_cast<size_t>(std::max(count, 0)));
    if (ParseKeyFloats(value, read.data(), count) < count) return false;
    for (float number : read)
        if (!std::isfinite(number)) return false;
    std::copy(read.begin(), read.end(), out);
    return true;
}

int ParseKeyInts(std::string_view value, int* out, int count)
{
    int parsed = 0;
    for (int i = 0; i < count; ++i) out[i] = 0;
    while (parsed < count) {
        value = NumberStart(value);
        int number = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), number, 10);
        if (r.ec != std::errc()) break;
        out[parsed++] = number;
        value.remove_prefix(static_cast<size_t>(r.ptr - value.data()));
        if (value.empty() || !IsSpaceChar(value[0])) break;
    }
    return parsed;
}

// ==== key lines ====

void WriteIndent(std::FILE* stream)
{
    std::string line;
    AppendIndent(line);
    PutLine(stream, line);
}

void WriteKeyInt(std::FILE* stream, const char* key, int64_t value)
{
    std::string line;
    AppendKey(line, key);
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
    line += '\n';
    PutLine(stream, line);
}

void WriteKeyBool(std::FILE* stream, const char* key, bool value)
{
    WriteKeyInt(stream, key, value ? 1 : 0);
}

void WriteKeyFloat(std::FILE* stream, const char* key, double value)
{
    std::string line;
    AppendKey(line, key);
    AppendFixed8(line, value);
    line += '\n';
    PutLine(stream, line);
}

void WriteKeyFloat3(std::FILE* stream, const char* key, double x, double y, double z)
{
    std::string line;
    AppendKey(line, key);
    AppendFixed8(line, x);
    line += ' ';
    AppendFixed8(line, y);
    line += ' ';
    AppendFixed8(line, z);
    line += '\n';
    PutLine(stream, line);
}

void WriteKeyMatrix16(std::FILE* stream, const char* key, const float* values)
{
    std::string line;
    AppendKey(line, key);
    for (int i = 0; i < 16; ++i) {
        AppendFixed8(line, values ? values[i] : 0.0f);
        line += ' ';
    }
    line += '\n';
    PutLine(stream, line);
}

void WriteKeyString(std::FILE* stream, const char* key, std::string_view value)
{
    std::string line;
    AppendKey(line, key);
    AppendValueText(line, value);
    line += '\n';
    PutLine(stream, line);
}

// ==== blocks ====

TStartTextFileBlock::TStartTextFileBlock(const char* name, const char* value, std::FILE* stream, bool enabled)
    : Stream(stream), Enabled(enabled)
{
    if (!Enabled) return;
    std::string text;
    AppendIndent(text);
    text += name ? name : "";
    text += '\t';
    AppendValueText(text, value ? value : "");
    text += '\n';
    AppendIndent(text);
    text += "{\n";
    PutLine(Stream, text);
    ++TextBlockDepth;
}

TStartTextFileBlock::~TStartTextFileBlock()
{
    if (!Enabled) return;
    --TextBlockDepth;
    std::string text;
    AppendIndent(text);
    text += "}\n";
    PutLine(Stream, text);
}

// ==== Base64 ====

namespace {

constexpr int64_t Base64LineLength = 80;
// More text than this in one block can only come from a damaged file.
constexpr int64_t MaxBase64TextLength = int64_t(1) << 32;

// Bytes left between the stream's position and its end; -1 when it cannot tell (a pipe).
// Appends one line to out as ReadTextLine reads it (the same line ends, NUL characters
// dropped), with the stream locked once per line rather than once per character: the
// Base64 lines of large blocks are most of what a project file holds. False at the end
// of the stream.
bool AppendTextLine(std::FILE* stream, std::string& out)
{
    if (!stream) return false;
    char run[256];
    size_t held = 0;
    flockfile(stream);
    int c = getc_unlocked(stream);
    const bool any = c != EOF;
    for (; c != EOF; c = getc_unlocked(stream)) {
        if (c == '\r' || c == '\n') {
            const int pair = c == '\r' ? '\n' : '\r';
            int next = getc_unlocked(stream);
            if (next == pair) next = getc_unlocked(stream);
            if (next != EOF) std::ungetc(next, stream);
            break;
        }
        if (c == 0) continue;
        run[held++] = static_cast<char>(c);
        if (held == sizeof run) {
            out.append(run, held);
            held = 0;
        }
    }
    funlockfile(stream);
    out.append(run, held);
    return any;
}

bool IsBase64Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The value of each Base64 character; -1 outside the alphabet, -2 for '='.
struct Base64Values {
    int8_t Of[256];
    constexpr Base64Values() : Of()
    {
        for (int c = 0; c < 256; ++c) Of[c] = -1;
        for (int c = 'A'; c <= 'Z'; ++c) Of[c] = static_cast<int8_t>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c) Of[c] = static_cast<int8_t>(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c) Of[c] = static_cast<int8_t>(c - '0' + 52);
        Of[int('+')] = 62;
        Of[int('/')] = 63;
        Of[int('=')] = -2;
    }
};
constexpr Base64Values Base64Value;

// Decodes a block's text line by line as it is read, so the text is never held whole.
// The data ends at the first '='; a last group of two or three characters gives one or
// two bytes, as its padded form would: the bytes Base64Decode gives for the joined text
// cut at its first '=' and padded.
class Base64LineDecoder {
public:
    explicit Base64LineDecoder(size_t expectedCharacters) { Grow(expectedCharacters / 4 * 3 + 3); }
    ~Base64LineDecoder() { MemFree(Data); }
    Base64LineDecoder(const Base64LineDecoder&) = delete;
    Base64LineDecoder& operator=(const Base64LineDecoder&) = delete;

    // Checks every character of the line and takes the first kept; false for a character
    // outside the alphabet.
    bool Add(std::string_view line, size_t kept)
    {
        // Whole groups of a line taken whole, four characters at a time, until a '=' or a
        // character outside the alphabet hands the rest to the careful loop below.
        if (Held == 0 && !Ended && kept == line.size()) {
            const size_t groups = line.size() / 4;
            if (Size + groups * 3 > Capacity) Grow(std::max(Capacity * 2, Size + groups * 3 + 3));
            const auto* p = reinterpret_cast<const unsigned char*>(line.data());
            uint8_t* out = Data + Size;
            size_t g = 0;
            for (; g < groups; ++g, p += 4) {
                const int a = Base64Value.Of[p[0]], b = Base64Value.Of[p[1]], c = Base64Value.Of[p[2]],
                          d = Base64Value.Of[p[3]];
                if ((a | b | c | d) < 0) break;
                const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
                out[0] = static_cast<uint8_t>(group >> 16);
                out[1] = static_cast<uint8_t>(group >> 8);
                out[2] = static_cast<uint8_t>(group);
                out += 3;
            }
            Size += g * 3;
            line.remove_prefix(g * 4);
            kept -= g * 4;
        }
        for (size_t i = 0; i < line.size(); ++i) {
            const int v = Base64Value.Of[static_cast<unsigned char>(line[i])];
            if (v == -1) return false;
            if (i >= kept || Ended) continue;
            if (v == -2) {
                Ended = true;
                continue;
            }
            Group[Held++] = static_cast<uint8_t>(v);
            if (Held == 4) Emit(3);
        }
        return true;
    }
    // The MemAlloc block and its length; null and 0 without data.
    uint8_t* Finish(int64_t& byteCount)
    {
        if (Held >= 2) Emit(Held - 1);
        byteCount = static_cast<int64_t>(Size);
        if (Size == 0) return nullptr;
        uint8_t* data = Data;
        Data = nullptr;
        return data;
    }

private:
    void Emit(int bytes)
    {
        if (Size + 3 > Capacity) Grow(std::max(Capacity * 2, Size + 3));
        for (int k = Held; k < 4; ++k) Group[k] = 0;
        const uint32_t group = uint32_t(Group[0]) << 18 | uint32_t(Group[1]) << 12 | uint32_t(Group[2]) << 6 | Group[3];
        Data[Size++] = static_cast<uint8_t>(group >> 16);
        if (bytes > 1) Data[Size++] = static_cast<uint8_t>(group >> 8);
        if (bytes > 2) Data[Size++] = static_cast<uint8_t>(group);
        Held = 0;
    }
    void Grow(size_t capacity)
    {
        auto* grown = static_cast<uint8_t*>(MemAllocOrThrow(capacity));
        if (Size > 0) std::memcpy(grown, Data, Size);
        MemFree(Data);
        Data = grown;
        Capacity = capacity;
    }

    uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Capacity = 0;
    uint8_t Group[4] = {};
    int Held = 0;
    bool Ended = false;
};

int64_t BytesLeft(std::FILE* stream)
{
    // off_t rather than long: a 32-bit long cannot tell positions past 2 GB.
    const off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(stream);
    fseeko(stream, here, SEEK_SET);
    return end < here ? -1 : int64_t(end - here);
}

// Hands one data line to the decoder: its blanks trimmed, at most the characters the size
// still allows kept. False at the closing "}" line.
bool TakeBase64Line(std::string_view line, Base64LineDecoder& decoder, int64_t size, int64_t& joined)
{
    size_t begin = 0, end = line.size();
    while (end > begin && IsBase64Blank(line[end - 1])) --end;
    while (begin < end && IsBase64Blank(line[begin])) ++begin;
    const std::string_view text = line.substr(begin, end - begin);
    if (text == "}") return false;
    const size_t kept = static_cast<size_t>(std::min<int64_t>(size - joined, static_cast<int64_t>(text.size())));
    if (!decoder.Add(text, kept)) ThrowError("Invalid data in file");
    joined += static_cast<int64_t>(kept);
    return true;
}

// The data lines of a stream that can go back: read a chunk at a time and split into lines
// in memory, as AppendTextLine splits them (CR, LF, CR LF or LF CR end a line, NUL bytes
// are dropped), then the stream is set just past the closing line. False, having read
// nothing, when the stream cannot tell where it is.
bool ReadBase64LinesInChunks(std::FILE* stream, Base64LineDecoder& decoder, int64_t size, int64_t& joined)
{
    const off_t start = ftello(stream);
    if (start < 0) return false;
    constexpr size_t ChunkBytes = size_t(1) << 20;
    std::vector<char> chunk(ChunkBytes);
    std::string carried;  // a line that runs over the end of a chunk, NUL bytes dropped
    int64_t consumed = 0; // bytes of the stream behind the lines taken so far
    char pendingEnd = 0;  // a line end at the end of the last chunk, its pair unseen
    bool open = false;    // carried holds a line begun
    while (true) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), stream);
        if (got == 0) break;
        WEMSystem().Tick();
        const char* p = chunk.data();
        const char* const end = p + got;
        if (pendingEnd) {
            if (*p == (pendingEnd == '\r' ? '\n' : '\r')) {
                ++p;
                ++consumed;
            }
            pendingEnd = 0;
        }
        while (p < end) {
            const char* lineEnd = p;
            while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
            std::string_view line(p, size_t(lineEnd - p));
            const bool hasNul = line.find('\0') != std::string_view::npos;
            if (open || hasNul || lineEnd == end) {
                for (char c : line)
                    if (c != 0) carried += c;
                line = carried;
                open = true;
            }
            if (lineEnd == end) {
                consumed += int64_t(lineEnd - p);
                break; // the line goes on in the next chunk
            }
            consumed += int64_t(lineEnd - p) + 1;
            const char pair = *lineEnd == '\r' ? '\n' : '\r';
            p = lineEnd + 1;
            if (p == end) pendingEnd = *lineEnd;
            else if (*p == pair) {
                ++p;
                ++consumed;
            }
            // The stream is left just past this line, as the line reader leaves it, when the
            // block ends here or its data is refused.
            auto standAfterLine = [&] {
                if (pendingEnd && std::fgetc(stream) == (pendingEnd == '\r' ? '\n' : '\r')) ++consumed;
                fseeko(stream, start + static_cast<off_t>(consumed), SEEK_SET);
            };
            bool more = false;
            try {
                more = TakeBase64Line(line, decoder, size, joined);
            } catch (...) {
                standAfterLine();
                throw;
            }
            carried.clear();
            open = false;
            if (!more) {
                standAfterLine();
                return true;
            }
        }
    }
    // The stream ended; a last line without its line end counts as a line.
    if (open) TakeBase64Line(carried, decoder, size, joined);
    return true;
}

} // namespace

void WriteBase64Block(std::FILE* stream, const void* data, int64_t byteCount, const char* name)
{
    if (!data || byteCount < 0) byteCount = 0;
    const int64_t length = (byteCount + 2) / 3 * 4;

    TStartTextFileBlock block(name, "", stream, true);
    WriteKeyInt(stream, "Size", length);
    // Encoded a run of whole lines at a time, so neither the whole text nor a write per
    // line is needed; a run of bytes that is a multiple of 3 encodes without padding.
    constexpr int64_t LinesPerRun = 800;
    constexpr int64_t RunBytes = Base64LineLength / 4 * 3 * LinesPerRun;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    for (int64_t done = 0; done < byteCount; done += RunBytes) {
        WEMSystem().Tick();
        int64_t textLength = 0;
        std::unique_ptr<char, void (*)(void*)> text(
            Base64Encode(bytes + done, std::min(RunBytes, byteCount - done), &textLength), MemFreeIfSet);
        out.clear();
        for (int64_t i = 0; i < textLength; i += Base64LineLength) {
            if (done != 0 || i != 0) out += '\n';
            out.append(text.get() + i, static_cast<size_t>(std::min(Base64LineLength, textLength - i)));
        }
        std::fwrite(out.data(), 1, out.size(), stream);
    }
    std::fputc('\n', stream);
}

uint8_t* ReadBase64Block(std::FILE* stream, int64_t& byteCount)
{
    byteCount = 0;
    std::string line;
    std::string key;
    std::string value;

    while (ReadTextLine(stream, line)) {
        TrimString(line);
        if (line == "{") break;
    }

    // A block without "Size" ends at its "}" and holds nothing.
    int64_t size = 0;
    bool haveSize = false;
    while (ReadTextLine(stream, line)) {
        SplitKeyValue(line, key, value);
        if (key == "Size") {
            size = ParseKeyInt64(value);
            haveSize = true;
            break;
        }
        if (key == "}") break;
    }
    if (size < 0 || size > MaxBase64TextLength) ThrowError("Invalid data in file");

    if (!haveSize) return nullptr;
    // The size comes from the file: room for no more than the file can still hold.
    const int64_t left = BytesLeft(stream);
    Base64LineDecoder decoder(static_cast<size_t>(left < 0 ? std::min<int64_t>(size, 1 << 20) : std::min(size, left)));
    int64_t joined = 0; // characters of text so far, at most size
    if (left < 0 || !ReadBase64LinesInChunks(stream, decoder, size, joined)) {
        for (line.clear(); AppendTextLine(stream, line); line.clear()) {
            WEMSystem().Tick();
            if (!TakeBase64Line(line, decoder, size, joined)) break;
        }
    }
    return decoder.Finish(byteCount);
}

// ==== where a reader stands ====

std::string StreamFileName(std::FILE* stream)
{
    std::string path = platform::PathOfOpenFile(stream);
    return path.empty() ? std::string("a stream without a file") : path;
}

namespace {

// Where the last count on one file stopped, with the state a line end split across the
// stop needs. A stream reopened on a rewritten file may sit at the same address and inode,
// so the file's size and times and the bytes just before the stop must match too.
struct LineCountMark {
    std::FILE* Stream = nullptr;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};
    char Tail[64] = {};
    size_t TailSize = 0;
    int64_t Position = 0;
    int64_t Lines = 0; // line ends before Position
    char Previous = 0; // the end character just before Position when it may pair with the next
    bool LineOpen = false;
};
thread_local LineCountMark lineCountMark;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The bytes before the mark as the file holds them now; the stream's place moves.
size_t ReadTail(std::FILE* stream, int64_t position, char* tail)
{
    const int64_t start = std::max<int64_t>(0, position - int64_t(sizeof(LineCountMark::Tail)));
    if (fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) return 0;
    return std::fread(tail, 1, static_cast<size_t>(position - start), stream);
}

bool MarkStillHolds(std::FILE* stream, const struct stat& st, int64_t position)
{
    const LineCountMark& m = lineCountMark;
    if (m.Stream != stream || m.Device != st.st_dev || m.Inode != st.st_ino || m.Size != st.st_size ||
        !SameTime(m.Modified, st.st_mtim) || !SameTime(m.Changed, st.st_ctim) || m.Position > position)
        return false;
    char now[sizeof(LineCountMark::Tail)];
    return ReadTail(stream, m.Position, now) == m.TailSize && std::memcmp(now, m.Tail, m.TailSize) == 0;
}

} // namespace

int64_t LineAtPosition(std::FILE* stream, int64_t position)
{
    if (!stream || position < 0) return 0;
    const off_t here = ftello(stream);
    if (here < 0) return 0;
    struct stat st {};
    const int fd = ::fileno(stream);
    const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
    LineCountMark mark;
    if (known && MarkStillHolds(stream, st, position)) mark = lineCountMark;
    if (fseeko(stream, static_cast<off_t>(mark.Position), SEEK_SET) != 0) return 0;
    std::vector<char> buffer(1 << 16);
    while (mark.Position < position) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(position - mark.Position, int64_t(buffer.size())));
        const size_t n = std::fread(buffer.data(), 1, want, stream);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n' || c == '\r') {
                if ((mark.Previous == '\r' && c == '\n') || (mark.Previous == '\n' && c == '\r')) {
                    mark.Previous = 0;
                    continue;
                }
                ++mark.Lines;
                mark.LineOpen = false;
            } else {
                mark.LineOpen = true;
            }
            mark.Previous = c;
        }
        mark.Position += static_cast<int64_t>(n);
    }
    if (known) {
        mark.Stream = stream;
        mark.Device = st.st_dev;
        mark.Inode = st.st_ino;
        mark.Size = st.st_size;
        mark.Modified = st.st_mtim;
        mark.Changed = st.st_ctim;
        mark.TailSize = ReadTail(stream, mark.Position, mark.Tail);
        lineCountMark = mark;
    }
    fseeko(stream, here, SEEK_SET);
    return mark.LineOpen || mark.Lines == 0 ? mark.Lines + 1 : mark.Lines;
}

void WarnRefusedKeyValue(std::FILE* stream, std::string_view what, std::string_view key, std::string_view value)
{
    const std::string file = StreamFileName(stream);
    const long long line = stream ? static_cast<long long>(LineAtPosition(stream, ftello(stream))) : 0;
    WEMSystem().ShowWarning("%.*s in %s, line %lld, keeps its %.*s: \"%.*s\" is refused", static_cast<int>(what.size()),
                            what.data(), file.c_str(), line, static_cast<int>(key.size()), key.data(),
                            static_cast<int>(value.size()), value.data());
}

#pragma once
// The keyed-text format shared by every saved object: key lines ("key<TAB>value"), named
// blocks in braces indented one tab per level, and Base64 blocks for binary payload.
//
// All writers indent from one process-wide nesting depth; a block raises it while open and
// leaves it as it found it. Numbers are written and parsed without the process locale.
// Writing and reading run on the GUI thread, one file at a time.
//
// Map of this file:
//   where a reader stands, for messages about bad data
//   nesting depth
//   keys
//   key lines
//   values
//   blocks
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// ==== where a reader stands, for messages about bad data ====

// The path of the file behind the stream; "a stream without a file" when it has none.
std::string StreamFileName(std::FILE* stream);
// The 1-based number of the line in which position lies (a position just after a line end
// belongs to the line it ends, so a reader passes where it stands after a key line); 0 when
// the stream cannot tell. CR LF and LF CR end one line, as the line reader takes them. The
// stream is left where it was. Counting resumes from the last call on the same file, so
// many reports from one big file do not each read it from its start.
int64_t LineAtPosition(std::FILE* stream, int64_t position);
// A reader's refusal of one value, as a warning line naming the file and the line the
// reader stands in: "<what> in <file>, line <n>, keeps its <key>: "<value>" is refused".
void WarnRefusedKeyValue(std::FILE* stream, std::string_view what, std::string_view key, std::string_view value);

// ==== nesting depth ====

int32_t GetTextBlockDepth();
// The project writer and reader start from 0.
void SetTextBlockDepth(int32_t depth);
// While it lives the depth is 0, for a file of blocks of its own; then it is what it was.
class TTextFileDepthScope {
public:
    TTextFileDepthScope() : Saved(GetTextBlockDepth()) { SetTextBlockDepth(0); }
    ~TTextFileDepthScope() { SetTextBlockDepth(Saved); }
    TTextFileDepthScope(const TTextFileDepthScope&) = delete;
    TTextFileDepthScope& operator=(const TTextFileDepthScope&) = delete;

private:
    int32_t Saved;
};

// ==== keys ====

// The text after the last '>' ("ToolManager()->MirrorX" -> "MirrorX"); the whole text when
// there is none. Points into the given text.
const char* StripToMemberName(const char* text);
std::string_view StripToMemberName(std::string_view text);

// ==== key lines ====
// Each writes: depth tabs, StripToMemberName(key), a tab, the value, a line feed.

void WriteKeyInt(std::FILE* stream, const char* key, int64_t value);   // "%d"
void WriteKeyBool(std::FILE* stream, const char* key, bool value);     // 0 or 1
void WriteKeyFloat(std::FILE* stream, const char* key, double value);  // "%.8f"
void WriteKeyFloat3(std::FILE* stream, const char* key, double x, double y, double z);
// Sixteen times "%.8f " (so the line ends in a blank).
void WriteKeyMatrix16(std::FILE* stream, const char* key, const float* values);
// Verbatim; a line end inside the value is written as a blank so it cannot end the line.
void WriteKeyString(std::FILE* stream, const char* key, std::string_view value);

// Depth tabs only.
void WriteIndent(std::FILE* stream);
// Appends value as "%.8f" with a point, whatever the locale.
void AppendFixed8(std::string& out, double value);

// ==== values ====

// The leading decimal integer, as atoi reads it (leading white space, optional sign);
// 0 when there is none, clamped to the type's range.
int ParseKeyInt(std::string_view value);
int64_t ParseKeyInt64(std::string_view value);
// The leading decimal number, as atof reads it; 0 when there is none.
float ParseKeyFloat(std::string_view value);
// Up to count numbers separated by white space; missing ones are 0. Returns how many parsed.
int ParseKeyFloats(std::string_view value, float* out, int count);
// The first count numbers, all finite, into out; false (out untouched) without them.
bool ParseFiniteKeyFloats(std::string_view value, float* out, int count);
// The same for decimal integers; one that does not fit an int ends the reading there.
int ParseKeyInts(std::string_view value, int* out, int count);

// ==== blocks ====

// Opens one block for as long as it lives: header line (name, a tab, value), "{", and one
// level deeper; the destructor closes it with "}". A disabled block writes nothing.
class TStartTextFileBlock {
public:
    TStartTextFileBlock(const char* name, const char* value, std::FILE* stream, bool enabled = true);
    TStartTextFileBlock(const TStartTextFileBlock&) = delete;
    TStartTextFileBlock& operator=(const TStartTextFileBlock&) = delete;
    virtual ~TStartTextFileBlock();

private:
    std::FILE* Stream;
    bool Enabled;
};

// name, "{", "Size" with the number of Base64 characters, the text in lines of 80 characters
// (one empty line for no data), "}".
void WriteBase64Block(std::FILE* stream, const void* data, int64_t byteCount, const char* name);

// Reads one Base64 block from its header or opening line through its "}". Returns a MemAlloc
// block (free with MemFree) and its size; null and 0 for no data. A character outside the
// Base64 alphabet or a negative or absurd "Size" raises "Invalid data in file".
uint8_t* ReadBase64Block(std::FILE* stream, int64_t& byteCount);

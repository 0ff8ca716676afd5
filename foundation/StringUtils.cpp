// Map of this file:
//   text
//   paths
//   numbers
//   ids in texts
//
// Outputs may alias inputs (GetFolderOfPath(p, p)), so results are built in locals first.
#include "foundation/StringUtils.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsTrimBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// White space as the C locale's isspace sees it.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size() && IsTrimBlank(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && IsTrimBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool MatchesNoCaseAt(std::string_view text, size_t at, std::string_view pattern)
{
    for (size_t i = 0; i < pattern.size(); ++i)
        if (CharToLower(text[at + i]) != CharToLower(pattern[i])) return false;
    return true;
}

// The C locale's lower case of every byte: only 'A'..'Z' change.
struct LowerTable {
    unsigned char Of[256];
    constexpr LowerTable() : Of()
    {
        for (int c = 0; c < 256; ++c) Of[c] = (unsigned char)(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    int operator()(char c) const { return Of[static_cast<unsigned char>(c)]; }
};
constexpr LowerTable Lower;

// Eight bytes lower-cased at once. Each byte's low seven bits plus a bias sets its top bit
// when it is at least 'A' (or beyond 'Z'), without a carry into the next byte; bytes with
// the top bit set are never letters.
uint64_t LowerWord(uint64_t x)
{
    constexpr uint64_t ones = 0x0101010101010101u, tops = ones * 0x80;
    const uint64_t low = x & ~tops;
    const uint64_t atLeastA = low + ones * (0x80 - 'A');
    const uint64_t beyondZ = low + ones * (0x80 - 'Z' - 1);
    const uint64_t upper = atLeastA & ~beyondZ & ~x & tops;
    return x | (upper >> 2);
}

#if defined(__SSE2__)
// Sixteen bytes lower-cased at once; bytes from 0x80 up compare as negative, so never as letters.
__m128i LowerBlock(__m128i x)
{
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(x, _mm_set1_epi8('Z' + 1)));
    return _mm_or_si128(x, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

// Walks count (at least Width) bytes in blocks of Width, the last block overlapping the ones
// already seen; mismatchIn(at) is the first differing byte within the block at `at`, or Width.
// Forced inline: left as a call it made short keys a quarter slower to compare.
template <size_t Width, class MismatchIn>
[[gnu::always_inline]] inline size_t ScanBlocks(size_t count, MismatchIn mismatchIn)
{
    size_t at = 0;
    for (; at + Width <= count; at += Width)
        if (const size_t k = mismatchIn(at); k < Width) return at + k;
    if (at < count)
        if (const size_t k = mismatchIn(count - Width); k < Width) return count - Width + k;
    return count;
}

// Where the first count bytes of a and b first differ ignoring case, or count. Keys mostly
// share long prefixes, so whole blocks are compared first and folded only when they differ.
inline size_t MismatchNoCase(const char* a, const char* b, size_t count)
{
#if defined(__SSE2__)
    if (count >= 16) {
        // Within the block at `at`: the first differing byte after folding, or 16 for none.
        auto inBlock = [&](size_t at) -> size_t {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF) return 16;
            const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(LowerBlock(x), LowerBlock(y))));
            return same == 0xFFFF ? 16 : size_t(std::countr_zero(~same));
        };
        return ScanBlocks<16>(count, inBlock);
    }
#endif
    if (count >= 8) {
        // Within the word at `at`: the first differing byte after folding, or 8 for none.
        auto inWord = [&](size_t at) -> size_t {
            uint64_t x, y;
            std::memcpy(&x, a + at, 8);
            std::memcpy(&y, b + at, 8);
            if (x == y) return 8;
            const uint64_t d = LowerWord(x) ^ LowerWord(y);
            if (d == 0) return 8;
            if constexpr (std::endian::native == std::endian::little) return size_t(std::countr_zero(d)) / 8;
            else return size_t(std::countl_zero(d)) / 8;
        };
        return ScanBlocks<8>(count, inWord);
    }
    for (size_t i = 0; i < count; ++i)
        if (Lower(a[i]) != Lower(b[i])) return i;
    return count;
}

// The result of CompareNoCase once the first common bytes are known to agree up to at.
int OrderNoCase(std::string_view a, std::string_view b, size_t at, size_t common)
{
    if (at < common) return Lower(a[at]) - Lower(b[at]);
    if (a.size() > b.size()) return 1;
    if (a.size() < b.size()) return -1;
    return 0;
}

size_t LastSeparator(std::string_view path)
{
    return path.find_last_of("/\\");
}

// The '.' that starts the file name's extension, npos when there is none.
size_t ExtensionDot(std::string_view path)
{
    const size_t sep = LastSeparator(path);
    const size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot <= nameStart) return std::string_view::npos;
    return dot;
}

} // namespace

// ==== text ====

void TrimLeft(std::string& text)
{
    size_t begin = 0;
    while (begin < text.size() && IsTrimBlank(text[begin])) ++begin;
    text.erase(0, begin);
}

void TrimString(std::string& text)
{
    size_t end = text.size();
    while (end > 0 && IsTrimBlank(text[end - 1])) --end;
    text.resize(end);
    TrimLeft(text);
}

void SplitKeyValue(std::string_view line, std::string& key, std::string& value)
{
    size_t begin = 0;
    while (begin < line.size() && IsWhiteSpace(line[begin])) ++begin;
    size_t end = begin;
    while (end < line.size() && !IsWhiteSpace(line[end])) ++end;
    std::string k(line.substr(begin, end - begin));
    std::string v(Trimmed(line.substr(end)));
    key = std::move(k);
    value = std::move(v);
}

void SplitAtLastBlank(std::string_view text, std::string& head, std::string& tail)
{
    const std::string_view t = Trimmed(text);
    const size_t space = t.rfind(' ');
    std::string h, tl;
    if (space == std::string_view::npos) {
        h = t;
    } else {
        h = t.substr(0, space);
        tl = t.substr(space + 1);
    }
    head = std::move(h);
    tail = std::move(tl);
}

void ReplaceChars(std::string& text, std::string_view set, char character)
{
    for (char& c : text)
        if (set.find(c) != std::string_view::npos) c = character;
}

bool IsBlank(char character)
{
    return character == ' ' || character == '\t';
}

bool ContainsBlank(std::string_view text)
{
    return text.find_first_of(" \t") != std::string_view::npos;
}

char CharToLower(char character)
{
    return (character >= 'A' && character <= 'Z') ? char(character - 'A' + 'a') : character;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    return OrderNoCase(a, b, MismatchNoCase(a.data(), b.data(), common), common);
}

int CompareNoCaseN(std::string_view a, std::string_view b, size_t n)
{
    size_t common = a.size() < b.size() ? a.size() : b.size();
    if (n < common) common = n;
    const size_t at = MismatchNoCase(a.data(), b.data(), common);
    if (at == n) return 0;
    return OrderNoCase(a, b, at, common);
}

size_t FindNoCase(std::string_view text, std::string_view pattern)
{
    if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
    for (size_t at = 0; at + pattern.size() <= text.size(); ++at)
        if (MatchesNoCaseAt(text, at, pattern)) return at;
    return std::string_view::npos;
}

size_t FindLastNoCase(std::string_view text, std::string_view pattern)
{
    if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
    for (size_t at = text.size() - pattern.size() + 1; at-- > 0;)
        if (MatchesNoCaseAt(text, at, pattern)) return at;
    return std::string_view::npos;
}

bool SameFormatSpecifiers(std::string_view a, std::string_view b)
{
    if (a.empty()) return false;
    // The character after a '%' at the very end is the terminator.
    auto after = [](std::string_view s, size_t at) { return at + 1 < s.size() ? s[at + 1] : '\0'; };
    size_t pa = a.find('%');
    size_t pb = b.find('%');
    while (pa != std::string_view::npos && pb != std::string_view::npos) {
        if (after(a, pa) != after(b, pb)) return false;
        pa = a.find('%', pa + 1);
        pb = b.find('%', pb + 1);
    }
    return pa == std::string_view::npos && pb == std::string_view::npos;
}

char GetAcceleratorChar(std::string_view menuText)
{
    for (size_t i = 0; i + 2 < menuText.size(); ++i) {
        if (menuText[i] == '[' && CharToLower(menuText[i + 1]) == 'u' && menuText[i + 2] == ']')
            return i + 3 < menuText.size() ? CharToLower(menuText[i + 3]) : '\0';
    }
    return '\0';
}

// ==== paths ====

bool IsPathSeparator(char character)
{
    return character == '/' || character == '\\';
}

void SplitPath(std::string_view path, std::string& folder, std::string& file)
{
    const size_t sep = LastSeparator(path);
    std::string fo, fi;
    if (sep == std::string_view::npos) {
        fi = path;
    } else {
        fo = path.substr(0, sep + 1);
        fi = path.substr(sep + 1);
    }
    folder = std::move(fo);
    file = std::move(fi);
}

void GetFolderOfPath(std::string& folder, std::string_view path)
{
    const size_t sep = LastSeparator(path);
    folder = sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

void GetFileNameOfPath(std::string& file, std::string_view path, bool stripExtension)
{
    const size_t sep = LastSeparator(path);
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (stripExtension) {
        const size_t dot = ExtensionDot(name);
        if (dot != std::string_view::npos) name = name.substr(0, dot);
    }
    file = std::string(name);
}

void GetPlainFileNameOfPath(std::string& file, std::string_view path)
{
    const size_t sep = LastSeparator(path);
    file = Trimmed(sep == std::string_view::npos ? path : path.substr(sep + 1));
    if (file == "." || file == "..") file.clear();
}

void AddTrailingBackslash(std::string& path)
{
    if (!path.empty() && !IsPathSeparator(path.back())) path += '/';
}

size_t RemoveExtension(std::string& path)
{
    const size_t dot = ExtensionDot(path);
    if (dot == std::string::npos) return 0;
    path.resize(dot);
    return dot;
}

size_t GetExtensionPtr(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::string_view::npos ? path.size() : dot + 1;
}

void CopyExtension(std::string& out, std::string_view path)
{
    out = std::string(path.substr(GetExtensionPtr(path)));
}

void SplitExtension(std::string_view path, std::string* base, std::string& extension)
{
    const size_t dot = ExtensionDot(path);
    std::string b, e;
    if (dot == std::string_view::npos) {
        b = path;
    } else {
        b = path.substr(0, dot);
        e = path.substr(dot + 1);
    }
    if (base) *base = std::move(b);
    extension = std::move(e);
}

void ChangeExtension(std::string& out, std::string_view path, std::string_view extension)
{
    const size_t dot = ExtensionDot(path);
    const std::string_view current =
        dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (CompareNoCase(current, extension) == 0) {
        out = std::string(path);
        return;
    }
    std::string result(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
    result += '.';
    result += extension;
    out = std::move(result);
}

// ==== numbers ====

namespace {

// Like atof over the retained characters: the longest decimal prefix, 0 when none.
double ParseDecimal(std::string_view number)
{
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        if (!number.empty() && (number.front() == '+' || number.front() == '-')) return 0.0;
    }
    double value = 0.0;
    const auto result =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    return result.ec == std::errc() ? value : 0.0;
}

float ToFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

bool ParseLeadingNumber(float& out, std::string_view text)
{
    text = text.substr(0, 255);
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size()) {
        const char c = text[i];
        if (!IsDigit(c) && c != '+' && c != '-' && c != '.' && c != ',') return false;
    }
    std::string number;
    for (; i < text.size() && !IsBlank(text[i]); ++i) {
        const char c = text[i];
        if (IsDigit(c) || c == '+' || c == '-' || c == '.')
            number += c;
        else if (c != ',')
            break;
    }
    double value = ParseDecimal(number);
    const std::string_view unit = Trimmed(text.substr(i));
    if (unit == "M" || unit == "m")
        value *= 1000000.0;
    else if (unit == "K" || unit == "k")
        value *= 1000.0;
    out = ToFloat(value);
    return true;
}

void FormatNumber(std::string& out, double value, int decimals)
{
    if (decimals < 0) decimals = 0;
    const double magnitude = std::fabs(value);
    int digits = 0; // whole part of log10 |value|
    if (std::isfinite(value) && magnitude > 1e-30) digits = static_cast<int>(std::log10(magnitude));
    if (decimals + digits > 5) decimals = 5 - digits > 0 ? 5 - digits : 0;

    // After the clamp decimals <= 35; the integer part of a double has at most 309 digits.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);

    if (decimals > 0) {
        const size_t point = text.find('.');
        if (point != std::string::npos) {
            size_t end = text.size();
            while (end > point + 1 && text[end - 1] == '0') --end;
            if (end == point + 1) --end;
            text.resize(end);
        }
    }

    size_t intBegin = 0;
    while (intBegin < text.size() && !IsDigit(text[intBegin])) ++intBegin;
    size_t intEnd = intBegin;
    while (intEnd < text.size() && IsDigit(text[intEnd])) ++intEnd;
    for (size_t at = intEnd; at > intBegin + 3; at -= 3) text.insert(at - 3, 1, ',');
    out = std::move(text);
}

// ==== ids in texts ====

std::optional<uint32_t> ParseEntryID(std::string_view word)
{
    if (word.empty()) return std::nullopt;
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), id);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return id;
}

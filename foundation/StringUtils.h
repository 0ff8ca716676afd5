#pragma once
// Small text, path and number helpers used everywhere.
//
// Blanks for trimming are exactly space, tab and line feed (a carriage return is kept).
// Case mapping is the C locale's, whatever locale the process runs in.
// Finders return a position in the text, std::string::npos when there is none.
// Paths accept both '/' and '\' as separators; '/' is the one we add.
//
// Map of this file:
//   text
//   paths
//   numbers in input fields
//   ids in texts
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ==== text ====

void TrimLeft(std::string& text);
void TrimString(std::string& text);
// key = first word (leading white space skipped; any white space, CR/VT/FF included, ends it);
// value = the rest after the key, trimmed of blanks.
void SplitKeyValue(std::string_view line, std::string& key, std::string& value);
// Trims the text; head = everything before its last space, tail = everything after it
// (no space: head = the whole text, tail = empty).
void SplitAtLastBlank(std::string_view text, std::string& head, std::string& tail);
// Replaces every character of text that occurs in set by character.
void ReplaceChars(std::string& text, std::string_view set, char character);
bool IsBlank(char character); // space or tab
bool ContainsBlank(std::string_view text);
char CharToLower(char character);
// Difference of the first differing lower-cased characters (as unsigned char); with equal
// prefixes 1 when a is longer, -1 when b is longer, else 0.
int CompareNoCase(std::string_view a, std::string_view b);
// As CompareNoCase over at most n characters.
int CompareNoCaseN(std::string_view a, std::string_view b, size_t n);
// First / last occurrence of pattern ignoring case; npos for none or an empty pattern.
size_t FindNoCase(std::string_view text, std::string_view pattern);
size_t FindLastNoCase(std::string_view text, std::string_view pattern);
// True when both texts have the same sequence of characters after their '%' signs;
// an empty a gives false.
bool SameFormatSpecifiers(std::string_view a, std::string_view b);
// The lower-cased character after the first "[u]" tag (either case); 0 when there is none.
char GetAcceleratorChar(std::string_view menuText);

// ==== paths ====

bool IsPathSeparator(char character); // '/' or '\'
// At the last separator: folder keeps the separator, file is the rest.
void SplitPath(std::string_view path, std::string& folder, std::string& file);
void GetFolderOfPath(std::string& folder, std::string_view path);
void GetFileNameOfPath(std::string& file, std::string_view path, bool stripExtension);
// The file name after the last '/' or '\' without blanks around it (a key value keeps none);
// empty for "." and "..", which name folders.
void GetPlainFileNameOfPath(std::string& file, std::string_view path);
// Appends '/' unless the text is empty or already ends in a separator.
void AddTrailingBackslash(std::string& path);
// An extension is what follows the last '.' of the file name; a '.' in a folder or at the
// start of the file name (".hidden") never starts one.
// Cuts the path at its extension's '.' and returns that position; 0 when there is none.
size_t RemoveExtension(std::string& path);
// Where the extension starts; path.size() when there is none.
size_t GetExtensionPtr(std::string_view path);
void CopyExtension(std::string& out, std::string_view path);
// base (when given) = the path without its extension and its '.'.
void SplitExtension(std::string_view path, std::string* base, std::string& extension);
// out = path when its extension equals extension ignoring case, else base + '.' + extension.
void ChangeExtension(std::string& out, std::string_view path, std::string_view extension);

// ==== numbers in input fields (locale independent) ====

// Reads a leading number of an input field ("1,250", "2.5 K", "3M"); false when the first
// non-blank character cannot start a number (out is then untouched).
bool ParseLeadingNumber(float& out, std::string_view text);
// Fixed-point with at most about six significant digits, trailing zeros dropped and ','
// between groups of three integer digits: 1234.5 -> "1,234.5".
void FormatNumber(std::string& out, double value, int decimals);

// ==== ids in texts ====

// A whole word of decimal digits that fits in 32 bits; anything else (signs, junk, trailing
// characters, too many digits) is no id.
std::optional<uint32_t> ParseEntryID(std::string_view word);

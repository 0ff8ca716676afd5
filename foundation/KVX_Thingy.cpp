// Map of this file:
//   properties
//   text block
#include "foundation/KVX_Thingy.h"

#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

KVX_Thingy::KVX_Thingy()
{
    RegisterThingy(this);
}

KVX_Thingy::~KVX_Thingy()
{
    for (auto& entry : Properties) MemFree(entry.second.Data);
}

void KVX_Thingy::SetName(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::string text;
    if (std::strcmp(format, "%s") == 0) {
        // A text as it is needs no formatting.
        const char* value = va_arg(args, const char*);
        text = CleanName(value ? value : "(null)");
        va_end(args);
        TWEMThingy::SetName("%s", text.c_str());
        return;
    }
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text = CleanName(std::string_view(buffer.data(), static_cast<size_t>(needed)));
    }
    va_end(args);
    TWEMThingy::SetName("%s", text.c_str());
}

std::string KVX_Thingy::CleanName(std::string_view text)
{
    std::string name(text.substr(0, MaxNameLength));
    ReplaceChars(name, "%/:\\", '_');
    return name;
}

std::string KVX_Thingy::TypedNameProblem(std::string_view text)
{
    for (const char c : text)
        if (const auto byte = static_cast<unsigned char>(c); byte < ' ' || byte == 0x7F)
            return "A name may hold no line ends, tabs or other control characters";
    if (text.find_first_of("{}\"") != std::string_view::npos)
        return "The name \"" + std::string(text) +
               "\" cannot be taken: braces and double quotes have a meaning of their own in the files names are "
               "written into";
    return {};
}

void KVX_Thingy::SetGroupPath(const char* path)
{
    GroupPath = path ? path : "";
}

// ==== properties ====

bool KVX_Thingy::GetBoolProperty(const std::string& name) const
{
    auto it = Properties.find(name);
    return it != Properties.end() && it->second.BoolValue;
}

int KVX_Thingy::GetIntProperty(const std::string& name) const
{
    auto it = Properties.find(name);
    return it == Properties.end() ? 0 : it->second.IntValue;
}

void* KVX_Thingy::GetPointerProperty(const std::string& name) const
{
    auto it = Properties.find(name);
    return it == Properties.end() ? nullptr : it->second.PointerValue;
}

void* KVX_Thingy::GetDataProperty(const std::string& name, int32_t& size) const
{
    auto it = Properties.find(name);
    if (it == Properties.end()) {
        size = 0;
        return nullptr;
    }
    size = it->second.DataSize;
    return it->second.Data;
}

void KVX_Thingy::SetBoolProperty(const std::string& name, bool value)
{
    Properties[name].BoolValue = value;
}

void KVX_Thingy::SetIntProperty(const std::string& name, int value)
{
    Properties[name].IntValue = value;
}

void KVX_Thingy::SetPointerProperty(const std::string& name, void* value)
{
    Properties[name].PointerValue = value;
}

void KVX_Thingy::SetDataProperty(const std::string& name, void* buffer, int32_t size)
{
    KVX_ThingyProperty& property = Properties[name];
    property.Data = buffer;
    property.DataSize = size;
}

// ==== text block ====

namespace {

thread_local int ReadNesting = 0;

} // namespace

bool KVX_Thingy::WriteBaseKeys(std::FILE* stream)
{
    WriteKeyString(stream, "Name", GetName());
    WriteKeyBool(stream, "ReadOnly", ReadOnly);
    WriteKeyBool(stream, "Collapsed", IsCollapsed());
    if (GetID() != 0) WriteKeyInt(stream, "ID", GetID());
    if (Current) WriteKeyInt(stream, "Current", 1);
    return true;
}

bool KVX_Thingy::SaveToStream_Text(std::FILE* stream, bool /*withBlock*/)
{
    WEMSystem().Tick();
    return WriteBaseKeys(stream);
}

bool KVX_Thingy::LoadFromStream_Text_ConsiderCommand(std::FILE*, const char*, const char*)
{
    return false;
}

// Reading rules of every block:
// - skip to the line "{"; a line "}" ends the block, and so does the end of the file;
// - a "{" here opens a nested block no handler took: it is skipped by counting braces, and its
//   closing line is then handled like any other line (indented, it reaches the handler as the
//   key "}"; unindented, it also ends this block);
// - "name" in any case sets the name (as text, never as a format); "ReadOnly" and "Current"
//   (exact case) set their flags; every pair, these included, goes to the key handler.
bool KVX_Thingy::LoadFromStream_Text(std::FILE* stream)
{
    // Nested blocks are read by recursion: a file must not be able to exhaust the stack.
    struct NestingGuard {
        NestingGuard()
        {
            if (++ReadNesting > MaxReadNesting) {
                --ReadNesting;
                ThrowError("Invalid data in file");
            }
        }
        ~NestingGuard() { --ReadNesting; }
    } guard;

    std::string line;
    std::string key;
    std::string value;
    const std::string_view readOnlyKey = StripToMemberName(std::string_view("ReadOnly"));
    const std::string_view currentKey = StripToMemberName(std::string_view("Current"));

    while (ReadTextLine(stream, line)) {
        TrimString(line);
        if (line == "{") break;
    }
    while (ReadTextLine(stream, line)) {
        TrimString(line);
        if (line == "{") {
            int depth = 1;
            while (depth != 0 && ReadTextLine(stream, line)) {
                SplitKeyValue(line, key, value);
                if (key == "}") --depth;
                else if (key == "{") ++depth;
            }
            if (depth != 0) break; // the file ended inside the nested block
        }
        if (line == "}") return true;

        SplitKeyValue(line, key, value);
        WEMSystem().Tick();
        if (CompareNoCase(key, "name") == 0) SetName("%s", value.c_str());
        else if (key == readOnlyKey) ReadOnly = ParseKeyInt(value) != 0;
        else if (key == currentKey) Current = ParseKeyInt(value) != 0;
        LoadFromStream_Text_ConsiderCommand(stream, key.c_str(), value.c_str());
    }
    return true;
}

/*
 * Hands out object ids, keeps the map that turns an id back into its object, and formats
 * length-limited texts for names and descriptions. Construction only takes an id; lookup finds the
 * object from RegisterThingy until its destructor erases the entry. The map holds plain pointers
 * and owns nothing. One lock covers the counter and the map, but not an object's name or
 * description.
 */
#include "foundation/TWEMThingy.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t FirstObjectID = 70000;

// The lock guards both the counter and the map; it is built on first use, whoever comes first.
struct Registry {
    std::recursive_mutex Lock;
    uint32_t NextID = FirstObjectID;
    std::unique_ptr<std::map<uint32_t, TWEMThingy*>> Map;
};

Registry& TheRegistry()
{
    // Never destroyed: objects with static lifetime may still unregister at exit.
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

std::string FormatLimitedArgs(size_t maxLength, const char* format, va_list args)
{
    if (!format) return std::string();
    va_list copy;
    // Measuring uses up a va_list, so it works on a copy and args stays fresh for the second pass.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Negative means a formatting error, zero an empty result; both give an empty text.
    if (needed <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    // The limit counts bytes: with maxLength 999, a 1500-byte result is formatted whole and its
    // first 999 bytes are kept.
    size_t length = static_cast<size_t>(needed) < maxLength ? static_cast<size_t>(needed) : maxLength;
    return std::string(buffer.data(), length);
}

std::string FormatLimited(size_t maxLength, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatLimitedArgs(maxLength, format, args);
    va_end(args);
    return text;
}

TWEMThingy::TWEMThingy()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> hold(r.Lock);
    // The first object gets 70000, the next 70001; destruction gives no id back.
    ID = r.NextID++;
}

TWEMThingy::~TWEMThingy()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> hold(r.Lock);
    if (Registered && r.Map) {
        auto it = r.Map->find(ID);
        if (it != r.Map->end() && it->second == this) r.Map->erase(it);
    }
}

void TWEMThingy::SetName(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    // Most names are a text as it is: that needs no formatting (libraries name thousands).
    if (std::strcmp(format, "%s") == 0) {
        const char* text = va_arg(args, const char*);
        if (!text) text = "(null)";
        // strnlen stops at the limit, so this path cuts where the formatted one does.
        Name.assign(text, strnlen(text, MaxNameLength));
    } else {
        Name = FormatLimitedArgs(MaxNameLength, format, args);
    }
    va_end(args);
}

void TWEMThingy::SetDescription(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    Description = FormatLimitedArgs(MaxDescriptionLength, format, args);
    va_end(args);
}

void RegisterThingy(TWEMThingy* thingy)
{
    if (!thingy) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> hold(r.Lock);
    if (!r.Map) r.Map = std::make_unique<std::map<uint32_t, TWEMThingy*>>();
    if (thingy->Registered) return;
    (*r.Map)[thingy->ID] = thingy;
    thingy->Registered = true;
}

TWEMThingy* GetThingyByID(uint32_t id)
{
    if (id == 0) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> hold(r.Lock);
    if (!r.Map) return nullptr;
    auto it = r.Map->find(id);
    // The lock ends with this return, so the caller must make sure the object stays alive while
    // using the pointer.
    return it == r.Map->end() ? nullptr : it->second;
}

uint32_t GetFirstObjectID()
{
    return FirstObjectID;
}

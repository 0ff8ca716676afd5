/*
 * Stands in for a tablet driver on a system that has none. Lookups by name lead to stub functions
 * that return zero or null and leave their arguments untouched, so a caller finds every entry
 * point in the table but never gets a context or a packet. The window and screen queries give
 * equally neutral answers, and error boxes become lines on stderr.
 */
#include "platform/Wintab.h"

#include <cstdio>
#include <cstring>

namespace platform {

uint32_t WTInfoA(uint32_t, uint32_t, void*)
{
    return 0;   // no tablet service
}

int WTGetA(WintabContext, WintabContextOptions*)
{
    return 0;
}

int WTQueueSizeSet(WintabContext, int)
{
    return 0;
}

WintabContext WTOpenA(void*, WintabContextOptions*, int)
{
    return nullptr;
}

int WTClose(WintabContext)
{
    return 0;
}

int WTOverlap(WintabContext, int)
{
    return 0;
}

int WTPacketsGet(WintabContext, int, void*)
{
    return 0;
}

namespace {

class BuiltInWintab final : public WintabBackend {
public:
    bool Load(const char*) override { return true; }

    WintabProc Resolve(const char* name) override
    {
        struct Entry {
            const char* Name;
            WintabProc Proc;
        };
        // The casts erase each signature, so a caller must cast the pointer back to the exact
        // original type before calling it.
        static const Entry entries[] = {
            {"WTInfoA", reinterpret_cast<WintabProc>(&WTInfoA)},
            {"WTGetA", reinterpret_cast<WintabProc>(&WTGetA)},
            {"WTQueueSizeSet", reinterpret_cast<WintabProc>(&WTQueueSizeSet)},
            {"WTOpenA", reinterpret_cast<WintabProc>(&WTOpenA)},
            {"WTClose", reinterpret_cast<WintabProc>(&WTClose)},
            {"WTOverlap", reinterpret_cast<WintabProc>(&WTOverlap)},
            {"WTPacketsGet", reinterpret_cast<WintabProc>(&WTPacketsGet)},
        };
        for (const Entry& e : entries)
            if (name && std::strcmp(e.Name, name) == 0) return e.Proc;
        return nullptr;
    }

    bool IsWindowMinimised(void*) override { return false; }
    void RequestFullRepaint(void*) override {}
    int32_t GetScreenWidth() override { return 0; }
    int32_t GetScreenHeight() override { return 0; }

    void ShowSystemErrorBox(const char* text, const char* caption) override
    {
        // Null is replaced by an empty string because passing it to %s is undefined.
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    }
};

} // namespace

WintabBackend& SystemWintabBackend()
{
    // Built on the first call, which C++ makes safe between threads; every caller shares this one
    // object and must not delete it.
    static BuiltInWintab backend;
    return backend;
}

} // namespace platform

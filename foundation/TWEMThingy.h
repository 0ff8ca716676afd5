#pragma once
// Root of nearly every object: a process-unique id, a name, a description and two flags,
// plus the process-wide registry that turns ids back into objects.
#include "foundation/PrintfFormat.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

class TWEMThingy {
public:
    static constexpr size_t MaxNameLength = 999;
    static constexpr size_t MaxDescriptionLength = 9999;

    TWEMThingy();
    TWEMThingy(const TWEMThingy&) = delete;
    TWEMThingy& operator=(const TWEMThingy&) = delete;
    virtual ~TWEMThingy();

    virtual bool IsCollapsed() const { return Collapsed; }
    virtual void SetCollapsed(bool collapsed) { Collapsed = collapsed; }
    virtual const char* GetName() const { return Name.c_str(); }
    // A null format keeps the old name.
    virtual void SetName(const char* format, ...) TWEM_PRINTF(2, 3);
    virtual void SetDescription(const char* format, ...) TWEM_PRINTF(2, 3);
    virtual const char* GetDescription() const { return Description.c_str(); }
    virtual void Enable() { Enabled = true; }
    virtual void Disable() { Enabled = false; }
    virtual bool IsEnabled() const { return Enabled; }
    virtual void SetEnabled(bool enabled) { Enabled = enabled; }

    uint32_t GetID() const { return ID; }
    bool IsRegistered() const { return Registered; }

private:
    friend void RegisterThingy(TWEMThingy*);

    bool Enabled = true;
    std::string Name;
    std::string Description;
    uint32_t ID;
    bool Registered = false;
    bool Collapsed = true;
};

void RegisterThingy(TWEMThingy* thingy);
TWEMThingy* GetThingyByID(uint32_t id);
uint32_t GetFirstObjectID();

// The usual way to follow a reference: look the id up and check the type.
template <class T>
T* GetThingyAs(uint32_t id)
{
    return dynamic_cast<T*>(GetThingyByID(id));
}

// printf-style formatting into a string, cut to at most maxLength characters; a null
// format gives an empty text.
std::string FormatLimited(size_t maxLength, const char* format, ...) TWEM_PRINTF(2, 3);
// The same for a va_list, which it leaves for the caller to end.
std::string FormatLimitedArgs(size_t maxLength, const char* format, va_list args) TWEM_PRINTF(2, 0);

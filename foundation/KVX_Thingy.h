#pragma once
// Base of every engine object: the flags the manager trees show, a group path for imports,
// named properties other subsystems attach, and the keyed-text block every saved object uses.
#include "foundation/TWEMThingy.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

// One named property holds every kind at once; each setter changes only its own field.
struct KVX_ThingyProperty {
    bool BoolValue = false;
    int32_t IntValue = 0;
    void* PointerValue = nullptr; // not owned
    void* Data = nullptr;         // MemAlloc block, owned by the object
    int32_t DataSize = 0;         // unit chosen by the caller
};

class KVX_Thingy : public virtual TWEMThingy {
public:
    // Blocks nested deeper than this are refused by LoadFromStream_Text.
    static constexpr int MaxReadNesting = 1000;

    // Registers the object: it can be found by its id from here on.
    KVX_Thingy();
    ~KVX_Thingy() override;

    virtual bool IsReadOnly() const { return ReadOnly; }
    virtual void SetReadOnly(bool readOnly) { ReadOnly = readOnly; }
    // Writes the base keys at the current depth; the caller or a derived class opens the block.
    virtual bool SaveToStream_Text(std::FILE* stream, bool withBlock);
    // The key handler: true when it took the key. The base takes nothing.
    virtual bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value);
    // Reads one block from its "{" to its "}" (see the .cpp for the rules). Blocks nested
    // more than 1000 deep raise "Invalid data in file".
    virtual bool LoadFromStream_Text(std::FILE* stream);
    // 64 bits: the undo limit sums these, and payloads pass 4 GiB on 32-bit builds too.
    virtual uint64_t GetMemorySize() const { return 0; }

    // As TWEMThingy::SetName, with '%', '/', ':' and '\' replaced by '_'.
    void SetName(const char* format, ...) override TWEM_PRINTF(2, 3);
    // The name SetName("%s", text) gives: at most MaxNameLength characters, cleaned as above.
    static std::string CleanName(std::string_view text);
    // Why a name the user typed cannot be taken; empty when it can. Names are written into
    // the project, set, figure, pose and OBJ files: a line end or another control character
    // would end a line early, a brace open or close a block, a double quote end a quoted one.
    static std::string TypedNameProblem(std::string_view text);

    bool IsSelected() const { return Selected; }
    void SetSelected(bool selected) { Selected = selected; }
    bool IsCurrent() const { return Current; }
    void SetCurrent(bool current) { Current = current; }
    int32_t GetOrderNumber() const { return OrderNumber; }
    void SetOrderNumber(int32_t orderNumber) { OrderNumber = orderNumber; }
    // The id of the object this one was copied from; -1 when it is no copy.
    int32_t GetCopiedFromID() const { return CopiedFromID; }
    void SetCopiedFromID(int32_t id) { CopiedFromID = id; }
    // Set when the object changed and what derives from it must be brought up to date.
    bool IsUpdateFlagSet() const { return UpdateFlag; }
    void SetUpdateFlag(bool update) { UpdateFlag = update; }

    // A null text clears the path.
    void SetGroupPath(const char* path);
    // Empty, never null, when no path is set.
    const char* GetGroupPath() const { return GroupPath.c_str(); }

    // Absent names read false, 0, null (and size 0).
    bool GetBoolProperty(const std::string& name) const;
    int GetIntProperty(const std::string& name) const;
    void* GetPointerProperty(const std::string& name) const;
    void* GetDataProperty(const std::string& name, int32_t& size) const;
    void SetBoolProperty(const std::string& name, bool value);
    void SetIntProperty(const std::string& name, int value);
    void SetPointerProperty(const std::string& name, void* value);
    // Takes ownership of buffer (a MemAlloc block). The previous buffer is not freed: callers
    // that replace one fetch it first and free or reuse it.
    void SetDataProperty(const std::string& name, void* buffer, int32_t size);

    // "Name", "ReadOnly", "Collapsed", "ID" (when nonzero), "Current" (only when set).
    bool WriteBaseKeys(std::FILE* stream);

private:
    bool ReadOnly = false;
    std::string GroupPath;
    std::map<std::string, KVX_ThingyProperty> Properties;
    bool Selected = false;
    int32_t OrderNumber = 0;
    bool Current = false;
    int32_t CopiedFromID = -1;
    bool UpdateFlag = true;
};

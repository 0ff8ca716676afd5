#pragma once
// A top tree group that serves as one of a mesh's typed lists (materials, polygon groups):
// its member list is the list, and a polygon names an entry by its position in it. The
// wrapper adds no state; it gives the list its element type.
//
// The element type may be incomplete where the wrapper is only held, created or deleted
// (members are deleted as the engine objects they are); the typed lookups need it complete.
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

template <class T>
class KVX_Group_List_Wrapper : public KVX_TopTreeGroup {
public:
    int32_t GetCount() const { return static_cast<int32_t>(GetMembers().Count()); }

    // The entry at index; null outside the list or for an entry of another kind.
    T* GetItem(int64_t index) const
    {
        const auto& members = GetMembers();
        if (index < 0 || static_cast<size_t>(index) >= members.Count()) return nullptr;
        return dynamic_cast<T*>(members[static_cast<size_t>(index)]);
    }

    // Position of the first entry with that name; -1 when there is none.
    int32_t FindIndexByName(std::string_view name, bool ignoreCase) const
    {
        const auto& members = GetMembers();
        for (size_t i = 0; i < members.Count(); ++i) {
            const KVX_Thingy* entry = members[i];
            if (!entry) continue;
            const std::string_view entryName = entry->GetName();
            if (ignoreCase ? CompareNoCase(entryName, name) == 0 : entryName == name)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
};

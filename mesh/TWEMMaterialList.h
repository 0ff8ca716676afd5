#pragma once
// The material-side lists of a polygon mesh: its materials and its material maps. Both
// element types belong to the materials library above the mesh, so they are only named
// here; the mesh creates, holds and deletes these lists without knowing more of them.
#include "foundation/TWEMThingy.h"
#include "foundation/WEMList.h"
#include "mesh/KVX_Group_List_Wrapper.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class TWEMMaterial;
class TWEMMaterialMap;

class TWEMMaterialListGroup : public KVX_Group_List_Wrapper<TWEMMaterial> {};

// A polygon's material index is a position in this list. Owns its materials.
class TWEMMaterialList : public TWEMMaterialListGroup {
public:
    using MaterialCast = TWEMMaterial* (*)(KVX_Thingy*);

    // Member i as a material; null outside the list or for a member that is not one.
    TWEMMaterial* GetMaterial(int64_t i) const
    {
        const auto& members = GetMembers();
        if (i < 0 || static_cast<uint64_t>(i) >= members.Count()) return nullptr;
        const MaterialCast cast = Cast().load();
        return cast && members[static_cast<size_t>(i)] ? cast(members[static_cast<size_t>(i)]) : nullptr;
    }

    // Installed by the material's constructor: until a material exists no member is one.
    static void SetMaterialCast(MaterialCast cast) { Cast().store(cast); }

private:
    static std::atomic<MaterialCast>& Cast()
    {
        static std::atomic<MaterialCast> cast{nullptr};
        return cast;
    }
};

// The material maps that tie the mesh's channels to the scene's image maps, in the order
// the mesh numbers them. The list frees only its storage; its owner calls DeleteMembers.
class TWEMMaterialMapList : public WEMList<TWEMMaterialMap*>, public TWEMThingy {
public:
    using MapDeleter = void (*)(TWEMMaterialMap*);

    TWEMMaterialMapList() { RegisterThingy(this); }

    // Deletes every map (through the deleter) and empties the list.
    void DeleteMembers()
    {
        const MapDeleter deleter = Deleter().load();
        for (TWEMMaterialMap* map : *this)
            if (map && deleter) deleter(map);
        Clear();
    }

    // Installed by the material map's constructor: any map that exists can be deleted.
    static void SetMapDeleter(MapDeleter deleter) { Deleter().store(deleter); }

private:
    static std::atomic<MapDeleter>& Deleter()
    {
        static std::atomic<MapDeleter> deleter{nullptr};
        return deleter;
    }
};

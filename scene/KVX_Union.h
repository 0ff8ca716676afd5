#pragma once
// Manager-tree entries that stand for the same-named morph or selection of every mesh:
// a name (the members' shared name) and the ids of the members. The union owns the id
// list, never the morphs or selections, which belong to their meshes' trees; the tree
// group that lists a union owns the union.
//
// Members are held by id, so a morph or selection deleted with its mesh simply stops
// resolving: every walk over the members first drops the ids that no longer name a live
// member of the union's kind.
#include "foundation/KVX_Thingy.h"
#include "foundation/WEMList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class KVX_Morph;
class KVX_Selection;

template <class T>
class KVX_Union : public virtual KVX_Thingy, public virtual TWEMThingy {
public:
    using MemberType = T;

    KVX_Union() = default;
    ~KVX_Union() override = default;

    // Drops the ids that no longer resolve to a live T; the rest keep their order.
    void RemoveInvalidMembers();
    // Keeps the members whose name equals the union's, without regard to case.
    void RemoveMisnamedMembers();
    // Nothing for null or a member already listed.
    void AddMember(T* member);
    // Null outside [0, count) and for an id that does not resolve to a T.
    T* GetMember(int i) const;
    // The ids as listed, stale ones included until the next RemoveInvalidMembers.
    size_t GetMemberCount() const { return MemberIDs.Count(); }

    // True when a live member is read-only.
    bool IsReadOnly() const override;
    // Sets the flag on every live member; the union's own flag stays.
    void SetReadOnly(bool readOnly) override;
    // Names the union as KVX_Thingy::SetName does and gives every live member that name.
    void SetName(const char* format, ...) override TWEM_PRINTF(2, 3);
    // "Collapsed", which the base reader leaves, so that a block reads back as written.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    // Registry ids of the members, in the order they were added.
    WEMList<uint32_t> MemberIDs;
};

extern template class KVX_Union<KVX_Morph>;
extern template class KVX_Union<KVX_Selection>;

// One entry of the "Morphs" tree. Its strengths are the ones the user sets; the members
// carry copies, which the meshes compute with.
class KVX_MorphUnion : public KVX_Union<KVX_Morph> {
public:
    KVX_MorphUnion() = default;
    ~KVX_MorphUnion() override = default;

    // A union is never read-only itself, whatever its members are.
    bool IsReadOnly() const override { return false; }

    // Copies the three values to every live member. Only the values: the meshes'
    // deformation sums are the caller's to bring up to date.
    void ApplyStrengthsToMembers();
    void CopyStrengthsToMorph(KVX_Morph* morph) const;
    void CopyStrengthsFromMorph(const KVX_Morph* morph);

    // The "morph" block: base keys, the three strengths and "Current" (always).
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
    // "Strength", "MinStrength", "MaxStrength" and "Current"; a value that is not a finite
    // number is passed over with a warning naming the file and line, as it would reach
    // every member.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    float Strength = 1.0f;
    float MinStrength = 0.0f;
    float MaxStrength = 1.0f;
};

// One entry of the "Selection Presets" tree. It stores no member list: after loading the
// members are found again by name.
class KVX_SelectionUnion : public KVX_Union<KVX_Selection> {
public:
    KVX_SelectionUnion() = default;
    ~KVX_SelectionUnion() override = default;

    // A preset is never read-only itself, whatever its members are.
    bool IsReadOnly() const override { return false; }
    // The first member's type (0 per vertex, 1 per polygon); 0 without a live first member.
    int GetSelectionType();

    // The "selection" block with the base keys only.
    bool SaveToStream_Text(std::FILE* stream, bool enabled) override;
};

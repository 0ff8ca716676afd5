#pragma once
// A record kind: what one numbered type of undo record captures, restores, checks and
// parks. Each kind lives beside the data it records (scene/, materials/) and enters the
// table under its number as the program starts, so the undo list reaches every kind
// through this interface and knows none of them.
//
// The objects records belong to are reached the same way: the scene installs the one
// KVX_UndoObjects, and without it there are no objects to belong to.
#include <cstdint>

class KVX_Mesh;
class KVX_Object;
class KVX_Undo_Node;
class KVX_UndoManager;
struct TWEMStopwatch;

// What one record's restore needs to know about the step it runs in.
struct KVX_UndoStep {
    bool Undoing = true;
    // Where the record of the replaced state goes: the redo list when undoing.
    KVX_Undo_Node** OtherList = nullptr;
    KVX_Object* Object = nullptr; // null when the record's id no longer resolves
    KVX_Mesh* Mesh = nullptr;     // the object's mesh, null without one
    // Neither a step label nor the record's description was shown: the type's own
    // status message goes out.
    bool ShowOwnMessage = false;
};

// The idle pass's time box.
struct KVX_UndoBudget {
    const TWEMStopwatch& Watch;
    double Seconds;

    // Looks at the clock once.
    bool Spent() const;
};

class KVX_UndoRecordKind {
public:
    // Which records count as gone with their object.
    enum class Owner { None, Object };

    // Enters the table under type; a number taken twice is a fault of the program and
    // ends it at the start.
    KVX_UndoRecordKind(int32_t type, Owner owner);
    // The kind of a type number; null for a number no kind has taken.
    static const KVX_UndoRecordKind* Find(int32_t type);

    // Fills a new record's state; object is the one it is made for, null for none. False
    // when there is nothing to record. The base records nothing.
    virtual bool Capture(KVX_Undo_Node& node, KVX_Object* object) const;
    // Puts the record's state back and records the state it replaces on the step's other
    // list. The base restores nothing.
    virtual void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const;
    // False when there is nothing left to restore. The base: a record of an object is
    // valid while the object lives (an id reused by something else does not count).
    virtual bool IsStillValid(KVX_Undo_Node& node) const;
    // The idle pass on one record that is not parked yet: moves what it holds out of
    // memory. False when the budget ran out first. The base parks nothing.
    virtual bool Park(KVX_Undo_Node& node, const KVX_UndoBudget& budget) const;

protected:
    // Kinds are static objects that are never deleted, so they outlive every record.
    ~KVX_UndoRecordKind() = default;

private:
    Owner RecordOwner;
};

// The scene as the undo list needs it.
class KVX_UndoObjects {
public:
    // Null before the scene's one instance was made.
    static const KVX_UndoObjects* Get();

    // The id a record made for this object carries.
    virtual uint32_t GetObjectID(const KVX_Object& object) const = 0;
    // True while the id names a live object, of the object class.
    virtual bool IsObject(uint32_t id) const = 0;
    // Finds the object of a record's id again (the step's object stays null when the id
    // names none), makes it the current object and gives the step it and its mesh.
    virtual void EnterObject(uint32_t id, KVX_UndoStep& step) const = 0;

protected:
    // Installs itself; a second instance is a fault of the program and ends it at the start.
    KVX_UndoObjects();
    ~KVX_UndoObjects() = default;
};

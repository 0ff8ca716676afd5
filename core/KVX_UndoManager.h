#pragma once
// Shell: the class and its place in the registry; its own work comes with its subsystem.
#include "foundation/KVX_Manager.h"

class KVX_UndoManager : public KVX_Manager {
public:
};

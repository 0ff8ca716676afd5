#include "core/KVX_UndoManager.h"

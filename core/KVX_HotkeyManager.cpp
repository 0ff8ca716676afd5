#include "core/KVX_HotkeyManager.h"

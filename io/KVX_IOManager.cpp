#include "io/KVX_IOManager.h"

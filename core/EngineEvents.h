#pragma once
// Numbered events the engine core posts from more than one place.
#include <cstdint>

// Redraw every viewport.
constexpr int32_t RefreshToolsEvent = 7033;
// Rebuild the manager panels.
constexpr int32_t RefreshAllEvent = 12016;

#pragma once
// Numbered events the engine core posts from more than one place.
#include <cstdint>

// Redraw every viewport.
constexpr int32_t RefreshToolsEvent = 7033;
// Rebuild the manager panels.
constexpr int32_t RefreshAllEvent = 12016;
// Show the manager panel.
constexpr int32_t ShowManagerPanelEvent = 1007;
// Refresh the manager panels' contents.
constexpr int32_t RefreshManagerPanelsEvent = 12022;

#pragma once
// Key codes the widgets take: characters as the host gives them, special keys as the
// windowing toolkit's codes (passed through unchanged).
namespace TGuiKey {
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Enter = 13;
constexpr int Escape = 27;
constexpr int Delete = 127;
constexpr int End = 312;
constexpr int Home = 313;
constexpr int Left = 314;
constexpr int Up = 315;
constexpr int Right = 316;
constexpr int Down = 317;
} // namespace TGuiKey

#pragma once
// What the latency benchmarks see of the shell: with VP_FRAME_LOG=<file> in the environment
// at start, the shell writes one line into that file per canvas motion, drag motion handed
// to the engine, hotkey run, frame begun and buffer swap, of a touch-up stroke's points,
// dabs and overlay copies, of a chisel's dabs, of the menu frame's openings and of the
// culling passes. Without it each call tests one flag. GUI thread only, but for the
// painter's "a" and the culler's "u" lines (each line is one locked write).
//
//   m <x time> <read>       a motion over the canvas (the X server's event time, ms); read
//                           1: a drag motion whose place the last pointer read sent before
//                           its event came
//   f <time> <polled>       the newest drag position went to the engine (the monotonic
//                           clock in ms, which the X server's event times also read):
//                           polled 1, the pointer read then, which holds every motion
//                           before it; 0, the place of the motion logged last (or of the
//                           release)
//   k <x time>              a key ran its hotkey
//   s <begun> <swapped> <maximised panel> <threads>
//                           a swap: when the frame's drawing began and when the swap
//                           returned (monotonic ms), the maximised viewport panel then
//                           (0 for none), and the threads the program had started so far
//   p <index> <time>        a drag motion's stroke point went to the overlay painter
//   a <index> <us> <time>   the painter stamped that point's dabs in us microseconds,
//                           done at time
//   c <index> <time>        a frame copied the overlay, holding the dabs up to that point
//   u <begun> <ended>       a culling pass ran (on the culler's thread)
//   d <us> <time>           a chisel dab landed on the mesh in us microseconds, done at time
//   t <stage><us> ...       the stages of the frame whose "s" line follows, each a letter
//                           and the microseconds since the frame's drawing began:
//                             r  a viewport's render began      e  it ended
//                             n  a kept picture's nodes compared with the last frame's
//                             b  what was drawn over the kept picture put back
//                             p  a pass began (background)      q  its nodes submitted
//                             c  rectangles drawn put into the clean copy (the rasterizer
//                                done), before something covers them or as a frame begins
//                             w  the swap called (the "s" line's swapped: its return)
//   o <begun> <rebuilt> <shown>
//                           the menu frame opened: asked at begun, its stale columns
//                           rebuilt by rebuilt (begun when none was), shown (mapped, not
//                           yet drawn) by shown
namespace KVX::GUI::FrameLog {

bool Enabled();
void Motion(unsigned long xTime, bool sentByRead);
void DragSent(bool polled);
void Hotkey(unsigned long xTime);
void FrameBegun();
void Stage(char stage);
void Swapped(unsigned maximizedPanel);
void MenuOpening();
void MenuRebuilt();
void MenuOpened();

} // namespace KVX::GUI::FrameLog

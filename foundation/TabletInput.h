#pragma once
// Pen pressure for the brush tools: one process-wide value in 0..1, read at any time. It
// comes from a pressure-sensitive tablet when one answers; otherwise, or when the pen has
// been silent for a while, the mouse stands in with full pressure. Input arrives through
// TabletMessageFilter, which the application shell feeds from the GUI thread's message
// queue. Everything here runs on the GUI thread.
#include <cstdint>

namespace platform {
class WintabBackend;
}

// The messages the filter knows. The shell translates its window-system events into these.
enum TabletMessage : uint32_t {
    TabletMsgCreate = 1,
    TabletMsgDestroy,
    TabletMsgMove,
    TabletMsgSize,
    TabletMsgActivate,  // low 16 bits of the word parameter non-zero: being activated
    TabletMsgMouseMove, // first of the mouse messages
    TabletMsgLeftDown,
    TabletMsgLeftUp,
    TabletMsgLeftDoubleClick,
    TabletMsgRightDown,
    TabletMsgRightUp,
    TabletMsgRightDoubleClick,
    TabletMsgMiddleDown,
    TabletMsgMiddleUp,
    TabletMsgMiddleDoubleClick, // last of the mouse messages
    TabletMsgInfoChange,        // the tablet service's devices or settings changed
    TabletMsgProximity,
    TabletMsgCursorChange,
};

void SetTabletEnabled(bool enabled);
bool IsTabletEnabled();
bool IsTabletAvailable();
// The hint of the tablet controls while no tablet answers, in the words of the tablet
// service this platform finds pens through.
const char* NoTabletHint();

// Loads the tablet library once per run (nothing when disabled or already tried).
// True when a tablet service is loaded, complete and answering.
bool LoadWintab();
// Opens the context "velvoraPrism_Tablet" on the window; null when it cannot be opened.
void* TabletInit(void* window);
// Reads the pressure range of the device behind the open context.
void ReadTabletDeviceInfo();
// 1 when the tablet is running on the window, else 0 (and the mouse stands in). From then
// on, until CloseTablet, the service's information-change message follows its devices: a
// tablet plugged in later opens the context on this window, unplugging the last one closes
// it (no tablet available, full pressure again).
int StartTablet(void* window);
// 1 when a context was open (and is closed now), else 0.
int CloseTablet();
int TabletOnMoveSize(void* window);
float GetTabletPressure();
// Raw pressure to the pressure the tools use, both in 0..1.
float ApplyPressureCurve(float raw);
// Takes the waiting pen packets; the last one sets the pressure. 0 without a tablet.
int PollTabletPackets();
// 1 when the message is one of the filter's, else 0. The record is the shell's own
// message record and is not read.
int TabletMessageFilter(void* window, uint32_t message, uintptr_t wordParameter, const void* messageRecord);

// The curve settings, kept in the application's settings ("TabletSensitivity" 0.5,
// "TabletCutoff" 0.01) and handed here when they change.
void SetTabletSensitivity(float sensitivity);
void SetTabletCutoff(float cutoff);

// Null restores the built-in backend. Not owned.
void SetWintabBackend(platform::WintabBackend* backend);
// Back to the state at start (settings included); an open context is forgotten, not closed.
void ResetTabletState();

#pragma once
// The overlay painter: one background thread, started at the engine start and stopped at
// quit, that draws brush dabs into the overlay while a stroke is held.
class TOverlay_Workhorse;

// The one painter; null before the start and after the stop.
extern TOverlay_Workhorse* OverlayPainter;

// Creates the painter and starts its thread (nothing when it runs already).
void StartOverlayPainter();
// Asks the thread to stop, joins it unless called on it, and releases the painter.
void StopOverlayPainter();

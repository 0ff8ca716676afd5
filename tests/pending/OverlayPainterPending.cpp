// Stand-in until the overlay painter is merged (see tests/pending/README.md): no thread.
#include "brushes/TOverlay_Workhorse.h"

TOverlay_Workhorse* OverlayPainter = nullptr;

void StartOverlayPainter() {}
void StopOverlayPainter() {}

#include "tgui/TGui.h"

float TGuiDefaultBackground1[3] = {0.9f, 0.9f, 0.97f};
float TGuiDefaultBackground2[3] = {0.97f, 0.97f, 1.0f};

// There are no widgets, masters or font to set up or free.
void TGui_SetColourScheme() {}
void TGui_Init() {}
void TGui_Shutdown() {}

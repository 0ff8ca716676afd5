#pragma once
// The widget toolkit's process-wide set-up: colour scheme, font, the list of masters.
// Default background colours of the widgets (red, green, blue in 0..1).
extern float TGuiDefaultBackground1[3];
extern float TGuiDefaultBackground2[3];
// The toolkit's default colours.
void TGui_SetColourScheme();
// Selects the built-in bitmap font.
void TGui_Init();
// Deletes the list of masters.
void TGui_Shutdown();

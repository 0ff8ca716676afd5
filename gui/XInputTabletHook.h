#pragma once
// The shell's hook of the pen tablet (gui/XInputTablet.h), free of the X headers.
namespace KVX::GUI {

class KVX_WX_GL_Canvas;
class XInputTablet;

// The canvas' pointer messages reach the foundation's tablet filter before the canvas
// handles them; once the canvas' window exists (and the tablet is enabled) the backend
// connects, is installed and the tablet starts on the canvas. When the canvas goes, the
// tablet closes and the built-in backend comes back.
void AttachXInputTablet(KVX_WX_GL_Canvas& canvas);
// The backend of the canvas, or null (not started, tablet disabled, no XInput 2).
XInputTablet* AttachedXInputTablet();

} // namespace KVX::GUI

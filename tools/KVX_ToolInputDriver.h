#pragma once
// Tool input for tests: a viewport's input (KVX_ViewportInput) with the modifier keys of
// each event scripted, as the message centre stores them with real input, and the
// viewport under the pointer recorded for the tools' viewport test, as the engine window
// records it.
#include "platform/KeyStates.h"
#include "tools/KVX_ViewportInput.h"

class KVX_ToolInputDriver : public KVX_ViewportInput {
public:
    // Input for the viewport; the driver's key states are the live keys while it lives.
    explicit KVX_ToolInputDriver(KVX_Viewport* viewport);
    ~KVX_ToolInputDriver() override;

    // Viewport coordinates of a panel pixel (x right, y down), as the panel converts them.
    static void PixelToViewport(const KVX_Viewport& viewport, float px, float py, float& x, float& y);

    // The modifiers held from now on (also what the message centre reports with events).
    platform::ScriptedKeyStates Keys;

protected:
    // The modifier states of the event, into the message centre.
    void BeforeInput() override;
};

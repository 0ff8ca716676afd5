#pragma once
// The camera of one viewport: what a viewport preset keeps per viewport and what the
// navigation history stores per step.
#include "foundation/KVX_Thingy.h"

#include <cstdint>
#include <cstdio>

class KVX_Viewport;

class KVX_ViewportPresetData : public virtual KVX_Thingy {
public:
    KVX_ViewportPresetData();

    // Copies the camera and the application's action number at this moment.
    void CaptureFromViewport(KVX_Viewport& viewport);
    // The look-at point is kept inside the object manager's scene cube; a held camera keeps
    // its look-at, rotation and zoom. The maximized state changes only when asked.
    void ApplyToViewport(KVX_Viewport& viewport, bool withMaximized) const;

    // The "ViewportPresetData" block, named after the record.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // Keys exactly as written. A look-at or matrix without its three or sixteen finite
    // numbers, a zoom that is not positive and finite, is refused with a warning naming
    // the file and line (a short matrix also answers false); the record keeps its value.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    // Entries captured during one user action share it; never written to files.
    int32_t SequenceNumber = 0;
    float LookAt[3] = {0.0f, 0.0f, 0.0f};
    float RotationMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float Zoom = 1.0f;
    int32_t ViewportIndex = 0;
    unsigned char AutoView = 0;
    unsigned char Maximized = 0;
};

#pragma once
// The "Projection Brush": the paint brush with two buttons that take the current view out to
// a 2D paint program and back. "Take Snapshot" renders the view (at Resolution times its
// size) into a PNG file and writes the camera into "<picture>.info" beside it; "Reload
// Snapshot" makes the edited picture the brush texture and puts the camera back, so that
// painting lays the picture onto the model from where it was taken.
#include "brushes/KVX_ColorBrush.h"

#include <string>

class WEMEvent;

// Shared by every brush with an option bound to it: the touch-up render of such a brush
// (and a snapshot) is lit.
extern unsigned char IncludeLighting;

class KVX_ProjectionBrush : public KVX_ColorBrush {
public:
    KVX_ProjectionBrush();

    bool AllowsCullingNone() const override { return false; }
    bool AllowsCullingBackface() const override { return false; }
    // The paint brush's method, never below per vertex.
    int32_t GetCullingMethod() const override;
    // The paint brush's options, then "Resolution", "Include Lighting" and the two buttons.
    void CreateParameters() override;
    // The viewport's size times Resolution, truncated; each side at most MaxMapSize.
    void GetRenderSize(KVX_Viewport* viewport, int32_t* width, int32_t* height) const override;

    // The buttons' handler: event number 0 takes a snapshot, 1 reloads one. An event whose
    // target is no option of a projection brush does nothing.
    static bool OnSnapshotButton(WEMEvent* event);

    // Process-wide, as the dialogs leave them.
    static std::string LastSnapshotPath;
    static std::string SnapshotFolder;
    // Whether the reload hint was shown and the documents folder looked up.
    static unsigned char ReloadHintShown;
    static unsigned char SnapshotFolderKnown;

private:
    void TakeSnapshot();
    void ReloadSnapshot();
};

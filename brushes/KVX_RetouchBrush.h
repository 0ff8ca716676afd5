#pragma once
// The retouch brush: Blur (2), Smudge (3) and Pixel Blur (4). Blur paints from the touch-up
// render of the view, blurred on the render thread as soon as the render is done; Smudge
// paints from a copy of that render taken at the press, at a fixed fine spacing.
#include "brushes/touchup/KVX_TouchupBrush.h"

#include <cstdint>

class KVX_DepthBuffer;
class KVX_Renderer4State;

class KVX_RetouchBrush : public KVX_TouchupBrush {
public:
    KVX_RetouchBrush();
    // A render still to call back into the brush is stopped first.
    ~KVX_RetouchBrush() override;
    // The touch-up options; "Spacing" is greyed out in Smudge, which ignores it.
    void CreateParameters() override;
    // 0.01 in Smudge, else the shared Spacing.
    float GetSpacing() const override;
    // The touch-up render; in Smudge then waited for and turned into the smudge source.
    void PrepareViewportRender(KVX_Viewport* viewport) override;
    // Blur and Pixel Blur.
    bool ShowsMaskPreview() const override;
    // In the modes that show the mask preview: Blur (2) and Pixel Blur (4).
    bool QueryModeFlag() const override { return ShowsMaskPreview(); }
    // Blur: the touch-up render; Smudge: TouchupImage; Pixel Blur: none.
    TWEMImageMap* GetBrushImage() override;
    // In Blur the render's completion blurs it; the passes and the background colour are
    // taken here, on the GUI thread, so that the render thread reads no brush settings.
    void InstallRenderCallback() override;
    bool UsesTouchupImage() const override;

    // The completion callback of a Blur render, on the render thread: blurs the state the
    // brush installed it on. Draws nothing and shows nothing.
    static void BlurRenderCallback(void* brush);
    // Passes of a 3 x 3 mean over the covered pixels (depth not 0) of a w x h picture of
    // 3 or 4 bytes a pixel, each channel rounded half up; background pixels become the
    // background colour with a fourth byte 0. False, with the picture unchanged, when the
    // depth buffer is not the picture's size or there is no memory for the scratch copy.
    static bool BlurCoveredPixels(TWEMImageMap& picture, KVX_DepthBuffer& depth, int32_t passes,
                                  const uint8_t background[3]);
    // (int)(Strength x 19 + 1): 1 to 20.
    int32_t GetBlurPasses() const;

    // Smudge at the press: BrushColourImage and AlphaMaskBrushImage from the render under
    // the brush shape centred on the last pointer point, TouchupImage and
    // TouchupAlphaMaskImage from the whole render, background filled from covered
    // neighbours.
    void BuildSmudgeSource(KVX_Viewport* viewport);

    // Taken by InstallRenderCallback for the render it is installed on.
    KVX_Renderer4State* BlurState = nullptr;
    int32_t BlurPasses = 1;
    uint8_t BlurBackground[3] = {0, 0, 0};
};

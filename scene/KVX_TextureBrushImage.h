#pragma once
// An image of the brush code (brush tiles, the touch-up brush) that carries up to three
// engine objects of its own, a text (the file it came from), a number and its aspect
// (width / height as loaded) beside its pixels. What they hold is the brush code's
// business; the image only owns them and deletes them with itself.
#include "materials/TWEMImageMap.h"

#include <memory>
#include <string>

class KVX_TextureBrushImage : public TWEMImageMap {
public:
    KVX_TextureBrushImage();
    // The owned objects and the text go before the image itself.
    ~KVX_TextureBrushImage() override;

    static constexpr int OwnedObjectCount = 3;
    // Each may be null.
    std::unique_ptr<KVX_Thingy> OwnedObjects[OwnedObjectCount];
    std::string Text;
    int Value = 0;
    float Aspect = 1.0f;
};

#include "scene/KVX_TextureBrushImage.h"

KVX_TextureBrushImage::KVX_TextureBrushImage() = default;

// Members die before the bases: the owned objects and the text go before the image.
KVX_TextureBrushImage::~KVX_TextureBrushImage() = default;

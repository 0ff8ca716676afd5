#pragma once
// The paint layer of image maps: the 30 blend modes with their names, and the "mapLayer"
// block of the project file. Layers are made by their layer stack.
#include "materials/KVX_LayerDefinition.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct LayerBlendArgs;
using LayerBlendKernel = void (*)(const LayerBlendArgs& args);

class KVX_MapLayer : public KVX_LayerDefinition {
public:
    KVX_MapLayer() = default;

    // Every image map holding an image for the layer lists all its tiles as changed.
    void MarkDataChanged() override;
    int32_t GetBlendTypeCount() const override;
    // Long and short names of the modes; "undef" for any other type.
    void GetBlendTypeName(int32_t type, std::string& out) const override;
    void GetBlendTypeShortName(int32_t type, std::string& out) const override;

    // The kernel of the layer's blend type; Normal for any type without a mode.
    LayerBlendKernel GetBlendKernel() const;

    // Stored and saved; nothing else depends on it.
    bool IsBase() const { return Base != 0; }
    void SetIsBase(bool isBase) { Base = isBase ? 1 : 0; }

    // The "mapLayer" block; withBlock goes to the block opener unchanged.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // Takes every key (unknown ones are ignored).
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

private:
    uint8_t Base = 0;
};

#pragma once
// Presets: named snapshots of one group of settings that the user keeps in the scene and
// brings back later. Each kind captures its settings from the managers that own them,
// applies them back, and writes and reads itself as a named block of the keyed text, so
// presets travel inside project files. The preset manager keeps them in its three trees.
#include "foundation/KVX_Thingy.h"
#include "scene/KVX_ViewportPresetData.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class KVX_Tool;

class KVX_Preset : public virtual KVX_Thingy {
public:
    // Copies the current settings into the preset.
    virtual void Capture() = 0;
    // Puts the preset's settings into force.
    virtual void Apply() = 0;
};

// The brush tiling and the brush image it was made with.
class KVX_BrushTilePreset : public KVX_Preset {
public:
    void Capture() override;
    // The image is loaded only when its name differs, without regard to case, from the
    // current brush image's.
    void Apply() override;
    // The "BrushTilePreset" block.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // "Style" (0-3) and "brushImageFileName" in any case, the others exactly. A value out
    // of range or without its numbers (all finite) is refused with a warning naming the
    // file and line; a matrix without its sixteen numbers also answers false.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    int32_t Style = 0;
    float TileRotationMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float TileCentre[3] = {0.0f, 0.0f, 0.0f};
    float TileWidth = 1.0f;
    float TileHeight = 1.0f;
    float TileRepeat = 1.0f;
    unsigned char AutoAlignTilingWithViewport = 0;
    std::string BrushImageFileName;
};

// One stored option of a tool preset: its name and its value as text.
struct KVX_ParameterValue {
    std::string ParameterName;
    std::string ParameterValue;
};

// A tool, its option values and, as the preset manager's store options asked when it was
// made, the angle fade, the culling method and the alpha lock.
class KVX_ToolPreset : public KVX_Preset {
public:
    // Culling method names, by method number 0-4.
    static constexpr const char* MethodNames[5] = {"None", "Backface", "SmartCulling", "PerVertex", "PerPolygon"};

    // Only with a current tool; a stand-in counts as none.
    void Capture() override;
    // Makes the tool current and rebuilds its options, then gives each stored option its
    // value: a slider within its limits (a value that is not finite is skipped), a choice
    // only within its list. Nothing happens when the tool is gone, disabled or a stand-in.
    void Apply() override;
    // The "ToolPreset" block.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // "toolName", "parameterName", "parameterValue" and "hiddenSurfaceRemovalMethod" in any
    // case, the others exactly; an unknown method name reads as "PerVertex".
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    // The tool that a preset may make current: a real tool, enabled.
    static bool CanBeApplied(const KVX_Tool* tool);

    std::string ToolName;
    std::vector<KVX_ParameterValue> ParameterValues; // in capture order
    unsigned char StoreAngleFade = 0;
    unsigned char DoAngleFade = 0;
    float FadeFalloff = 0.0f;
    float FadeCutoff = 0.0f;
    unsigned char StoreHiddenSurfaceRemoval = 0;
    int32_t HiddenSurfaceRemovalMethod = 0; // 0-4
    unsigned char StoreLockAlpha = 0;
    unsigned char LockAlpha = 0;
};

// The layout, the special view mode and the cameras of the four viewports.
class KVX_ViewportPresetB : public KVX_Preset {
public:
    // Record i is named "Viewport i".
    KVX_ViewportPresetB();

    void Capture() override;
    void Apply() override;
    // The "ViewportPreset" block with the four records nested.
    bool SaveToStream_Text(std::FILE* stream, bool withBlock) override;
    // Keys exactly, but "ViewportPresetData" in any case: its value "Viewport <i>" (0-3)
    // reads the nested block into record i; another value leaves the block to be skipped.
    // A layout outside 0-5 or an unknown special view mode is refused with a warning
    // naming the file and line.
    bool LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value) override;

    static constexpr int RecordCount = 4;
    KVX_ViewportPresetData Records[RecordCount];
    int32_t SpecialDisplayMode = 0;
    int32_t ViewportConfiguration = 5;
};

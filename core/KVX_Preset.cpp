// The three kinds of presets: what each captures and applies, and its block.
//
// Map of this file:
//   reading helpers     the refusal warning, integers and finite numbers of a value
//   brush tile preset   Capture, Apply, block
//   tool preset         option values as text, Capture, Apply, block
//   viewport preset     Capture, Apply, block with its four records
#include "core/KVX_Preset.h"

#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_StateVariableManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_CullingManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <cstring>
#include <string_view>

// ==== reading helpers ====

namespace {

std::string PresetRefusalSubject(const char* kind, const KVX_Thingy& preset)
{
    // For a tool preset named Soft this gives: The tool preset "Soft". The warnings for refused
    // values open with it.
    return std::string("The ") + kind + " \"" + preset.GetName() + "\"";
}

// One integer that the value starts with; false when there is none.
bool ReadPresetInteger(const char* value, int& out)
{
    // Reads into the caller's variable, so callers pass a local one and test its range before they
    // store it in the preset.
    return ParseKeyInts(value, &out, 1) == 1;
}

bool IsPresetKey(const char* key, const char* name, bool anyCase)
{
    // Some keys are accepted in any case and others just as the writer spells them. A key in the
    // wrong case matches no branch and is passed over without a warning.
    return anyCase ? CompareNoCase(key, name) == 0 : std::strcmp(key, name) == 0;
}

} // namespace

// ==== brush tile preset ====

void KVX_BrushTilePreset::Capture()
{
    // Without a tile manager the preset keeps what it held before.
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->BrushTileManager) return;
    const KVX_BrushTileManager& tiles = *managers->BrushTileManager;
    Style = tiles.BrushTilingStyle;
    // The sizes are those of the preset's own arrays, so the manager's matrix and centre must have
    // the same layout of 16 and 3 floats. Apply copies them back under the same condition.
    std::memcpy(TileRotationMatrix, tiles.TileRotationMatrix.m, sizeof TileRotationMatrix);
    std::memcpy(TileCentre, tiles.TileCentre, sizeof TileCentre);
    TileWidth = tiles.TileWidth;
    TileHeight = tiles.TileHeight;
    TileRepeat = tiles.TileRepeat;
    AutoAlignTilingWithViewport = tiles.AutoAlignTilingWithViewport;
    // An empty name means that no image is known; Apply then leaves the current image alone.
    BrushImageFileName = managers->IOManager ? managers->IOManager->BrushTileImageFileName : std::string();
}

void KVX_BrushTilePreset::Apply()
{
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->BrushTileManager) return;
    KVX_BrushTileManager& tiles = *managers->BrushTileManager;
    // Style, width and height go through the manager's setters, whereas the other values are
    // stored directly. Capture reads all of them from the fields, so a new value has to be added
    // in both methods and in the two stream methods.
    tiles.SetTilingStyle(Style);
    std::memcpy(tiles.TileRotationMatrix.m, TileRotationMatrix, sizeof TileRotationMatrix);
    std::memcpy(tiles.TileCentre, TileCentre, sizeof TileCentre);
    tiles.SetTileWidth(TileWidth);
    tiles.SetTileHeight(TileHeight);
    tiles.TileRepeat = TileRepeat;
    tiles.AutoAlignTilingWithViewport = AutoAlignTilingWithViewport;
    KVX_IOManager* files = managers->IOManager;
    // The image is loaded last, and only when the preset names one that differs from the current
    // name without regard to case. Applying a preset with the same image therefore does not load
    // it again.
    if (files && !BrushImageFileName.empty() && CompareNoCase(BrushImageFileName, files->BrushTileImageFileName) != 0)
        files->LoadBrushTileImage(BrushImageFileName);
}

bool KVX_BrushTilePreset::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    TStartTextFileBlock block("BrushTilePreset", GetName(), stream, withBlock);
    if (!KVX_Thingy::SaveToStream_Text(stream, withBlock)) return false;
    // The key names are the contract with LoadFromStream_Text_ConsiderCommand: "Style" and
    // "brushImageFileName" are matched in any case, the others exactly, so a changed spelling here
    // would lose the value on reading.
    WriteKeyInt(stream, "Style", Style);
    WriteKeyMatrix16(stream, "TileRotationMatrix", TileRotationMatrix);
    WriteKeyFloat3(stream, "TileCentre", TileCentre[0], TileCentre[1], TileCentre[2]);
    WriteKeyFloat(stream, "TileWidth", TileWidth);
    WriteKeyFloat(stream, "TileHeight", TileHeight);
    WriteKeyFloat(stream, "TileRepeat", TileRepeat);
    WriteKeyInt(stream, "AutoAlignTilingWithViewport", AutoAlignTilingWithViewport);
    WriteKeyString(stream, "brushImageFileName", BrushImageFileName);
    return true;
}

bool KVX_BrushTilePreset::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    const auto refuse = [&] {
        WarnRefusedKeyValue(stream, PresetRefusalSubject("brush tile preset", *this), key, value);
    };
    if (IsPresetKey(key, "Style", true)) {
        // Read into a local first, so a number outside 0 to TilingStyleCount - 1 gets a warning
        // and never reaches Style.
        int style = 0;
        if (ReadPresetInteger(value, style) && style >= 0 && style < KVX_BrushTileManager::TilingStyleCount)
            Style = style;
        else refuse();
    } else if (IsPresetKey(key, "TileCentre", false)) {
        if (!ParseFiniteKeyFloats(value, TileCentre, 3)) refuse();
    } else if (IsPresetKey(key, "TileRotationMatrix", false)) {
        // The one key here whose refusal answers false; the others warn and still answer true.
        if (!ParseFiniteKeyFloats(value, TileRotationMatrix, 16)) {
            refuse();
            return false;
        }
    } else if (IsPresetKey(key, "TileWidth", false) || IsPresetKey(key, "TileHeight", false) ||
               IsPresetKey(key, "TileRepeat", false)) {
        // Picks the field by the key so that the three sizes share one parse and one warning. The
        // outer test has let just these three keys through, so the last case can only be
        // "TileRepeat".
        float& field = IsPresetKey(key, "TileWidth", false)    ? TileWidth
                       : IsPresetKey(key, "TileHeight", false) ? TileHeight
                                                               : TileRepeat;
        if (!ParseFiniteKeyFloats(value, &field, 1)) refuse();
    } else if (IsPresetKey(key, "AutoAlignTilingWithViewport", false)) {
        // Any number but 0 is stored as 1, so a value of 7 is written back as 1.
        AutoAlignTilingWithViewport = ParseKeyInt(value) != 0 ? 1 : 0;
    } else if (IsPresetKey(key, "brushImageFileName", true)) {
        // The name is taken unchecked; the image is not loaded before Apply.
        BrushImageFileName = value;
    }
    return true;
}

// ==== tool preset ====

namespace {

bool IsPresetFlagOn(const void* value)
{
    // Check boxes keep their state as one byte. A box without a value counts as off.
    return value && *static_cast<const unsigned char*>(value) != 0;
}

void SetPresetFlag(void* value, int number)
{
    // Writes 0 or 1 whatever the number, and does nothing for a box without a value.
    if (value) *static_cast<unsigned char*>(value) = number != 0 ? 1 : 0;
}

// The option's value as a preset keeps it; false for the kinds that are not kept.
bool ParameterValueText(KVX_Parameter& parameter, std::string& text)
{
    // Capture passes the same string for one option after another, so the text of the previous one
    // has to go first, above all for a group, which appends.
    text.clear();
    switch (parameter.Kind) {
    case KVX_Parameter::Slider:
        if (!parameter.Value) return false;
        AppendFixed8(text, *static_cast<const float*>(parameter.Value));
        return true;
    case KVX_Parameter::CheckBox: text = IsPresetFlagOn(parameter.Value) ? "1" : "0"; return true;
    case KVX_Parameter::CheckBoxGroup:
        // Three boxes that are on, off and on give "1 0 1 ". A missing box or value still adds "0
        // ", so each number keeps its box's position when the text is read back. The trailing
        // blank is cut by SaveToStream_Text.
        for (const auto& box : parameter.Children) text += IsPresetFlagOn(box ? box->Value : nullptr) ? "1 " : "0 ";
        return true;
    case KVX_Parameter::Choice: {
        int32_t selected = -1;
        // -1 stands for no selection. It is set again after a refused request, as the call may
        // have changed the variable.
        if (!parameter.AskChoice(KVX_Parameter::RequestSelected, selected)) selected = -1;
        text = std::to_string(selected);
        return true;
    }
    default: return false;
    }
}

// Text that does not parse, a value that is not finite and a choice outside the list leave
// the option as it is.
void ApplyParameterValue(KVX_Parameter& parameter, const std::string& text)
{
    switch (parameter.Kind) {
    case KVX_Parameter::Slider: {
        float number = 0.0f;
        // Goes through StoreValue and not through the Value pointer that ParameterValueText reads,
        // so the option itself takes in the number.
        if (ParseKeyFloats(text, &number, 1) == 1) parameter.StoreValue(number);
        return;
    }
    case KVX_Parameter::CheckBox: {
        int number = 0;
        if (ReadPresetInteger(text.c_str(), number)) SetPresetFlag(parameter.Value, number);
        return;
    }
    case KVX_Parameter::CheckBoxGroup: {
        // Three flags or nothing: "1 0 1" turns the first and third box on and the second off,
        // while "1 0" leaves all of them as they are. The numbers are complete before a box is
        // touched, so a bad text never sets half a group.
        int numbers[3];
        if (ParseKeyInts(text, numbers, 3) != 3) return;
        for (int i = 0; i < 3; ++i)
            if (parameter.Children[i]) SetPresetFlag(parameter.Children[i]->Value, numbers[i]);
        return;
    }
    case KVX_Parameter::Choice: {
        int number = 0;
        // The -1 that ParameterValueText writes for no selection also arrives here, as a choice
        // outside the list.
        if (ReadPresetInteger(text.c_str(), number)) parameter.ChooseItem(number);
        return;
    }
    default: return;
    }
}

KVX_ToolManager* PresetToolManager()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers ? managers->ToolManager : nullptr;
}

} // namespace

bool KVX_ToolPreset::CanBeApplied(const KVX_Tool* tool)
{
    // Null is allowed, so Apply can pass the result of its search by name directly.
    return tool && tool->IsEnabled();
}

void KVX_ToolPreset::Capture()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ToolManager* tools = PresetToolManager();
    KVX_Tool* tool = tools ? tools->GetCurrentTool() : nullptr;
    if (!managers || !tool) return;
    // The three Store switches decide which shared settings belong to the preset. They are copied
    // from the manager before the tests below use them; without a manager the preset's own
    // switches count.
    if (const KVX_PresetManager* presets = managers->PresetManager) {
        StoreAngleFade = presets->StoreAngleFade;
        StoreHiddenSurfaceRemoval = presets->StoreHiddenSurfaceRemoval;
        StoreLockAlpha = presets->StoreLockAlpha;
    }
    // A setting is captured when the tool uses it and its switch is on. Otherwise the preset keeps
    // its earlier value, so capturing again into the same preset does not reset it.
    if (tool->UsesAngleFade() && StoreAngleFade) {
        DoAngleFade = AngleFade.load() ? 1 : 0;
        // The :: is needed: inside the class the plain name is the preset's own member, and the
        // line would read that instead of the global setting.
        FadeFalloff = ::FadeFalloff.load();
        FadeCutoff = ::FadeCutoff.load();
    }
    if (tool->UsesHiddenSurfaceRemoval() && StoreHiddenSurfaceRemoval && managers->CullingManager)
        HiddenSurfaceRemovalMethod = managers->CullingManager->GetCullingMethod();
    if (KVX_ToolManager::IsPaintBrush(tool) && StoreLockAlpha) LockAlpha = tools->LockAlphaMask;

    // The old options go first, so capturing a second time replaces the list instead of
    // lengthening it. Leaving earlier, when there is no current tool, keeps the old list.
    ParameterValues.clear();
    ToolName = tool->GetName();
    std::string text;
    for (size_t i = 0; i < tool->GetParameterCount(); ++i) {
        KVX_Parameter* parameter = tool->GetParameter(i);
        // Options of kinds that have no text form are left out, and Apply leaves those as the
        // rebuild makes them.
        if (parameter && ParameterValueText(*parameter, text)) ParameterValues.push_back({parameter->GetName(), text});
    }
}

void KVX_ToolPreset::Apply()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ToolManager* tools = PresetToolManager();
    // The tool is found by its stored name and need not be the current one. The search and the
    // test come before the first change, so a preset whose tool is gone or not enabled alters
    // nothing.
    KVX_Tool* tool = tools ? tools->FindToolByName(ToolName) : nullptr;
    if (!managers || !CanBeApplied(tool)) return;
    // The same conditions as in Capture, so a setting that was not captured is not applied either.
    if (tool->UsesAngleFade() && StoreAngleFade && managers->StateVariableManager) {
        managers->StateVariableManager->SetAngleFade(DoAngleFade != 0);
        managers->StateVariableManager->SetFadeFalloff(FadeFalloff);
        managers->StateVariableManager->SetFadeCutoff(FadeCutoff);
    }
    if (tool->UsesHiddenSurfaceRemoval() && StoreHiddenSurfaceRemoval && managers->CullingManager) {
        managers->CullingManager->SetCullingMethod(HiddenSurfaceRemovalMethod);
        managers->CullingManager->UpdateCullingMethod();
    }
    if (KVX_ToolManager::IsPaintBrush(tool) && StoreLockAlpha) tools->LockAlphaMask = LockAlpha;

    // The tool is made current and its options are rebuilt before the stored values go in. Values
    // written earlier would go to options that the rebuild replaces.
    tools->SetCurrentTool(nullptr, tool);
    tool->ClearParameters();
    tool->RebuildParameters();
    // Matched by name without regard to case, so the order of the options may change. A stored
    // option the tool no longer has is skipped, and an option without a stored value keeps what
    // the rebuild gave it.
    for (const KVX_ParameterValue& stored : ParameterValues)
        if (KVX_Parameter* parameter = tool->FindParameterByNameNoCase(stored.ParameterName.c_str()))
            ApplyParameterValue(*parameter, stored.ParameterValue);
}

bool KVX_ToolPreset::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    TStartTextFileBlock block("ToolPreset", GetName(), stream, withBlock);
    if (!KVX_Thingy::SaveToStream_Text(stream, withBlock)) return false;
    WriteKeyString(stream, "toolName", ToolName);
    // Each name line is followed directly by its value line. The reader depends on this order,
    // since it gives a value to the name read last.
    for (const KVX_ParameterValue& stored : ParameterValues) {
        WriteKeyString(stream, "parameterName", stored.ParameterName);
        // The reader drops trailing blanks (a group of check boxes ends in one), so the
        // file leaves them out and a saved preset saves again to the same text.
        std::string_view text = stored.ParameterValue;
        while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
        WriteKeyString(stream, "parameterValue", text);
    }
    WriteKeyInt(stream, "storeAngleFade", StoreAngleFade);
    WriteKeyInt(stream, "doAngleFade", DoAngleFade);
    WriteKeyFloat(stream, "fadeFalloff", FadeFalloff);
    WriteKeyFloat(stream, "fadeCutoff", FadeCutoff);
    WriteKeyInt(stream, "storeHiddenSurfaceRemoval", StoreHiddenSurfaceRemoval);
    // MethodNames is indexed from 0 to 4. A number outside that range is written as the name at
    // index 3, the same fallback the reader uses, so the array is never read out of bounds.
    const bool known = HiddenSurfaceRemovalMethod >= 0 && HiddenSurfaceRemovalMethod < 5;
    WriteKeyString(stream, "hiddenSurfaceRemovalMethod", MethodNames[known ? HiddenSurfaceRemovalMethod : 3]);
    WriteKeyInt(stream, "storeLockAlpha", StoreLockAlpha);
    WriteKeyInt(stream, "lockAlpha", LockAlpha);
    return true;
}

bool KVX_ToolPreset::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    if (IsPresetKey(key, "toolName", true)) {
        ToolName = value;
    } else if (IsPresetKey(key, "parameterName", true)) {
        // Starts a new entry with an empty value, which the next "parameterValue" line fills in. A
        // name without a value stays in the list with empty text.
        ParameterValues.push_back({value, std::string()});
    } else if (IsPresetKey(key, "parameterValue", true)) {
        // A value before the first name has no entry to go to and is dropped. Two values after one
        // name leave the second.
        if (!ParameterValues.empty()) ParameterValues.back().ParameterValue = value;
    } else if (IsPresetKey(key, "hiddenSurfaceRemovalMethod", true)) {
        // Index 3 stays when no name matches, so an unknown method falls back without a warning.
        // The names are compared with regard to case, unlike the key.
        HiddenSurfaceRemovalMethod = 3;
        for (int32_t method = 0; method < 5; ++method)
            if (std::strcmp(value, MethodNames[method]) == 0) HiddenSurfaceRemovalMethod = method;
    } else if (IsPresetKey(key, "fadeFalloff", false) || IsPresetKey(key, "fadeCutoff", false)) {
        // The test above admits these two keys alone, so what is not "fadeFalloff" is
        // "fadeCutoff".
        float& field = IsPresetKey(key, "fadeFalloff", false) ? FadeFalloff : FadeCutoff;
        if (!ParseFiniteKeyFloats(value, &field, 1))
            WarnRefusedKeyValue(stream, PresetRefusalSubject("tool preset", *this), key, value);
    } else {
        // Finds the byte the key belongs to, so the five flags share one parse that stores 0 or 1.
        // An unknown key gives null and is ignored.
        unsigned char* flag = IsPresetKey(key, "storeAngleFade", false)              ? &StoreAngleFade
                              : IsPresetKey(key, "doAngleFade", false)               ? &DoAngleFade
                              : IsPresetKey(key, "storeHiddenSurfaceRemoval", false) ? &StoreHiddenSurfaceRemoval
                              : IsPresetKey(key, "storeLockAlpha", false)            ? &StoreLockAlpha
                              : IsPresetKey(key, "lockAlpha", false)                 ? &LockAlpha
                                                                                     : nullptr;
        if (flag) *flag = ParseKeyInt(value) != 0 ? 1 : 0;
    }
    return true;
}

// ==== viewport preset ====

namespace {

// 0 none, 1 hot selection, 2 brush tile, 3 quick render, 4 resolution visualizer.
constexpr int32_t SpecialViewModeCount = 5;

} // namespace

KVX_ViewportPresetB::KVX_ViewportPresetB()
{
    // The name carries the record's index: record 2 is "Viewport 2", and the reader finds a
    // block's place from that number. The names must keep this form for saved presets to load.
    for (int i = 0; i < RecordCount; ++i) Records[i].SetName("Viewport %d", i);
}

void KVX_ViewportPresetB::Capture()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (!views) return;
    SpecialDisplayMode = views->GetSpecialViewMode();
    ViewportConfiguration = static_cast<int32_t>(views->GetViewportConfiguration());
    // A record whose viewport does not exist keeps its former contents, and Apply skips it in the
    // same way.
    for (int i = 0; i < RecordCount; ++i)
        if (KVX_Viewport* viewport = views->GetViewport(i)) Records[i].CaptureFromViewport(*viewport);
}

void KVX_ViewportPresetB::Apply()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_ViewportManager* views = managers ? managers->ViewportManager : nullptr;
    if (!views) return;
    // The view mode and the layout are set before the viewports get their records, and the current
    // viewport is updated last, when all the new values are in place.
    views->SetSpecialViewMode(SpecialDisplayMode);
    views->StoreViewportConfiguration(static_cast<uint32_t>(ViewportConfiguration));
    for (int i = 0; i < RecordCount; ++i)
        if (KVX_Viewport* viewport = views->GetViewport(i)) Records[i].ApplyToViewport(*viewport, true);
    views->UpdateCurrentViewport(1);
}

bool KVX_ViewportPresetB::SaveToStream_Text(std::FILE* stream, bool withBlock)
{
    TStartTextFileBlock block("ViewportPreset", GetName(), stream, withBlock);
    if (!KVX_Thingy::SaveToStream_Text(stream, withBlock)) return false;
    WriteKeyInt(stream, "specialDisplayMode", SpecialDisplayMode);
    WriteKeyInt(stream, "viewportConfiguration", ViewportConfiguration);
    bool written = true;
    // The call comes before "&& written", so a failed record does not keep the later ones from
    // being written, yet the answer is false.
    for (KVX_ViewportPresetData& record : Records) written = record.SaveToStream_Text(stream, true) && written;
    return written;
}

bool KVX_ViewportPresetB::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    const auto refuse = [&] {
        WarnRefusedKeyValue(stream, PresetRefusalSubject("viewport preset", *this), key, value);
    };
    // Shared by the branches below; each tests its own range before storing, so a refused number
    // leaves the preset unchanged.
    int number = 0;
    if (IsPresetKey(key, "specialDisplayMode", false)) {
        if (ReadPresetInteger(value, number) && number >= 0 && number < SpecialViewModeCount)
            SpecialDisplayMode = number;
        else refuse();
    } else if (IsPresetKey(key, "viewportConfiguration", false)) {
        // The count is cast to int so that the comparison is signed on both sides; negative
        // numbers are turned away by the test before it.
        if (ReadPresetInteger(value, number) && number >= 0 &&
            number < static_cast<int>(KVX_ViewportManager::LayoutCount))
            ViewportConfiguration = number;
        else refuse();
    } else if (IsPresetKey(key, "ViewportPresetData", true)) {
        constexpr std::string_view prefix = "Viewport";
        const std::string_view text(value);
        // For "Viewport 2" the prefix takes 8 characters and the rest, " 2", gives index 2. The
        // prefix is tested first, so the pointer never moves past the end of a shorter value, and
        // the range test keeps the index inside Records.
        if (text.substr(0, prefix.size()) == prefix && ReadPresetInteger(value + prefix.size(), number) &&
            number >= 0 && number < RecordCount) {
            // The record reads its own block from the same stream, so the lines inside it do not
            // come back here as keys of the preset.
            Records[number].LoadFromStream_Text(stream);
            // The record's place is its name: a "Name" line of the block must not move it.
            Records[number].SetName("Viewport %d", number);
        }
    }
    return true;
}

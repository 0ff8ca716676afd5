// The per-user settings file and the lookup of file names through the search folders.
//
// Map of this file:
//   writing
//   reading
#include "core/KVX_Application.h"

#include "core/KVX_SearchPaths.h"
#include "core/KVX_ShellOptions.h"
#include "foundation/FileServices.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMSystem.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace {

// A settings line is a key and a folder or a number: one past this is no settings file.
constexpr size_t MaxSettingsLineBytes = size_t(1) << 20;

// ==== writing: "key<TAB>value\n", numbers without the locale ====

void PutLine(std::FILE* file, std::string_view key, std::string_view value)
{
    std::string line;
    line.reserve(key.size() + value.size() + 2);
    line.append(key).append(1, '\t').append(value).append(1, '\n');
    std::fwrite(line.data(), 1, line.size(), file);
}

void PutInt(std::FILE* file, std::string_view key, int64_t value)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    PutLine(file, key, std::string_view(text, static_cast<size_t>(end - text)));
}

// As "%.*f" under the "C" locale.
void PutFixed(std::FILE* file, std::string_view key, double value, int decimals)
{
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    PutLine(file, key, std::string_view(text, static_cast<size_t>(end - text)));
}

// A path holding a line end would add a line of its own to the file, and one with the line
// end blanked out would name another folder; such a value is not written at all, so the
// reader keeps its default instead.
void PutText(std::FILE* file, std::string_view key, std::string_view value)
{
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return;
    PutLine(file, key, value);
}

// ==== reading: strtol and atof semantics, no locale ====

bool ReadOn(std::string_view value)
{
    return ParseKeyInt64(value) != 0;
}

// The first setting of a reading that lay outside its range, and how many did.
struct ClampedSettings {
    int64_t Line = 0;
    std::string Key, Value;
    float Used = 0.0f;
    int Count = 0;
};

// A fraction: malformed text reads as 0; a number outside 0..1, however large (an infinity
// too), is clamped and noted, and so is NaN, which reads as 0.
float ReadFraction(std::string_view key, std::string_view value, int64_t line, ClampedSettings& clamped)
{
    const float number = ParseKeyFloat(value);
    const float used = std::isnan(number) ? 0.0f : std::clamp(number, 0.0f, 1.0f);
    if (used == number) return used;
    if (clamped.Count++ == 0) {
        clamped.Line = line;
        clamped.Key = key;
        clamped.Value = value;
        clamped.Used = used;
    }
    return used;
}

void WarnClampedSettings(const std::string& path, const ClampedSettings& clamped)
{
    if (clamped.Count == 0) return;
    std::string more;
    if (clamped.Count == 2) more = "; 1 more setting lies outside its range and is clamped";
    else if (clamped.Count > 2)
        more = "; " + std::to_string(clamped.Count - 1) + " more settings lie outside their range and are clamped";
    WEMSystem().ShowWarning("The settings file %s, line %lld: \"%s\" %s lies outside 0..1; %g is used%s", path.c_str(),
                            static_cast<long long>(clamped.Line), clamped.Key.c_str(), clamped.Value.c_str(),
                            static_cast<double>(clamped.Used), more.c_str());
}

uint32_t ReadCount(std::string_view value)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(ParseKeyInt64(value), 0, UINT32_MAX));
}

// Dialog folders from the file are taken only while they exist.
void ReadFolder(std::string& field, const std::string& value)
{
    if (!value.empty() && FolderExists(value)) field = value;
}

bool Is(std::string_view key, std::string_view name)
{
    return CompareNoCase(key, name) == 0;
}

// "r g b", each "%.6f" in [0, 1].
void PutColour(std::FILE* file, std::string_view key, const float* colour)
{
    std::string value;
    for (int i = 0; i < 3; ++i) {
        char text[64];
        const auto end =
            std::to_chars(text, text + sizeof text, static_cast<double>(colour[i]), std::chars_format::fixed, 6).ptr;
        if (i > 0) value += ' ';
        value.append(text, end);
    }
    PutLine(file, key, value);
}

// Three finite numbers, clamped to [0, 1]; anything else keeps the colour.
void ReadColour(float* colour, std::string_view value)
{
    float read[3];
    if (!ParseFiniteKeyFloats(value, read, 3)) return;
    for (int i = 0; i < 3; ++i) colour[i] = std::clamp(read[i], 0.0f, 1.0f);
}

struct WheelModeKey {
    const char* Key;
    unsigned char KVX_Application::*Mode;
};
constexpr WheelModeKey WheelModeKeys[] = {
    {"MouseWheelNavZoom", &KVX_Application::MouseWheelNavZoom},
    {"MouseWheelVaryStrength", &KVX_Application::MouseWheelVaryStrength},
    {"MouseWheelVarySize", &KVX_Application::MouseWheelVarySize},
    {"MouseWheelVaryDensity", &KVX_Application::MouseWheelVaryDensity},
    {"MouseWheelVaryHardness", &KVX_Application::MouseWheelVaryHardness},
};

// A wheel mode's key: the first mode on in the file wins, as the wheel takes one at a time.
void ReadWheelMode(KVX_Application& app, std::string_view key, std::string_view value)
{
    for (const WheelModeKey& mode : WheelModeKeys) {
        if (!Is(key, mode.Key)) continue;
        const bool taken = std::any_of(std::begin(WheelModeKeys), std::end(WheelModeKeys),
                                       [&](const WheelModeKey& other) { return app.*other.Mode != 0; });
        app.*mode.Mode = ReadOn(value) && !taken ? 1 : 0;
        return;
    }
}

} // namespace

std::string KVX_Application::GetSettingsFilePath() const
{
    return UserFolder.empty() ? std::string() : UserFolder + "velvoraPrism_v1.ini";
}

// A file that cannot be written is silently left as it was; one that is no regular file
// (a FIFO, a device, or a link to one) is left as it was with a warning.
void KVX_Application::WriteSettings()
{
    const std::string path = GetSettingsFilePath();
    if (path.empty()) return;
    TWEMAtomicFile out(path);
    const auto warnIfRefused = [&] {
        if (out.IsRefused())
            WEMSystem().ShowWarning("The settings file %s was not written: %s", path.c_str(), out.GetRefusal().c_str());
    };
    if (!out.IsOpen()) {
        warnIfRefused();
        return;
    }
    std::FILE* file = out.GetFile();

    PutFixed(file, "InterfaceBrightness", static_cast<double>(InterfaceBrightness), 2);
    // The shell's options carry the keyed-text writers' indentation and key rule.
    WriteKeyInt(file, "app()->rescaleMenuFrame", ShellOptions.rescaleMenuFrame);
    WriteKeyInt(file, "app()->semiTransparentMenu", ShellOptions.semiTransparentMenu);
    WriteKeyInt(file, "app()->doPromptforHotkeyAssignment", ShellOptions.doPromptforHotkeyAssignment);
    PutInt(file, "TabletPressureVariesStrength", TabletPressureVariesStrength);
    PutInt(file, "TabletPressureVariesPseudoSize", TabletPressureVariesPseudoSize);
    PutInt(file, "TabletPressureVariesDensity", TabletPressureVariesDensity);
    PutInt(file, "TabletPressureVariesHardness", TabletPressureVariesHardness);
    PutFixed(file, "TabletSensitivity", static_cast<double>(TabletSensitivity), 6);
    PutFixed(file, "MouseWheelSensitivity", static_cast<double>(MouseWheelSensitivity), 6);
    PutFixed(file, "TabletCutoff", static_cast<double>(TabletCutoff), 6);
    PutText(file, "ImportPath", ImportPath);
    PutText(file, "ExportPath", ExportPath);
    PutText(file, "ImagesPath", ImagesPath);
    PutText(file, "ProjectsPath", ProjectsPath);
    PutText(file, "AutoSaveFileName", AutoSaveFileName);
    if (SearchPaths)
        for (const KVX_SearchPath* entry : *SearchPaths)
            PutText(file, entry->Recursive ? "RecursiveSearchPath" : "SearchPath", entry->Path);
    PutInt(file, "RunCount", RunCount);
    PutInt(file, "Hints", Hints);
    PutInt(file, "UndoLimit", static_cast<int32_t>(static_cast<uint32_t>(UndoLimit)));
    PutInt(file, "LoadDefaultProject", LoadDefaultProject);
    // The user's own choices kept from one start to the next: the wheel's mode (at most one
    // is on) and the two paint colours.
    for (const WheelModeKey& mode : WheelModeKeys) PutInt(file, mode.Key, this->*mode.Mode);
    PutColour(file, "PrimaryColor", PrimaryColor);
    PutColour(file, "SecondaryColor", SecondaryColor);
    if (!out.Commit()) warnIfRefused();
}

// A missing file leaves every default. Hints, UndoLimit and unknown keys are skipped.
void KVX_Application::ReadSettings()
{
    const std::string path = GetSettingsFilePath();
    if (path.empty()) return;
    // Regular files only: a FIFO would hold the start for ever, a device never end.
    std::FILE* file = platform::OpenRegularFileForReading(path);
    if (!file) {
        if (errno == EINVAL)
            WEMSystem().ShowWarning("The settings file %s is not a regular file and was not read", path.c_str());
        return;
    }
    if (SearchPaths) SearchPaths->DeleteAll();

    std::string line, key, value;
    int64_t lineNumber = 0;
    ClampedSettings clamped;
    for (;;) {
        const TextLineRead read = ReadTextLine(file, line, MaxSettingsLineBytes);
        if (read == TextLineRead::End) break;
        ++lineNumber;
        if (read == TextLineRead::TooLong) {
            WEMSystem().ShowWarning("The settings file %s, line %lld: the line is longer than %zu bytes; the rest of "
                                    "the file is not read",
                                    path.c_str(), static_cast<long long>(lineNumber), MaxSettingsLineBytes);
            break;
        }
        SplitKeyValue(line, key, value);
        if (key.empty()) continue;
        if (Is(key, "ImportPath")) ReadFolder(ImportPath, value);
        else if (Is(key, "ExportPath")) ReadFolder(ExportPath, value);
        else if (Is(key, "ImagesPath")) ReadFolder(ImagesPath, value);
        else if (Is(key, "ProjectsPath")) ReadFolder(ProjectsPath, value);
        else if (Is(key, "InterfaceBrightness")) InterfaceBrightness = ReadFraction(key, value, lineNumber, clamped);
        else if (Is(key, "AutoSaveFileName")) continue; // formed from the user folder at every start
        else if (Is(key, "SearchPath")) { if (SearchPaths) SearchPaths->Add(value, false); }
        else if (Is(key, "RecursiveSearchPath")) { if (SearchPaths) SearchPaths->Add(value, true); }
        else if (Is(key, "RunCount")) RunCount = ReadCount(value);
        else if (Is(key, "LoadDefaultProject")) LoadDefaultProject = ReadOn(value);
        // The shell's own keys are compared exactly.
        else if (key == "rescaleMenuFrame") ShellOptions.rescaleMenuFrame = ReadOn(value);
        else if (key == "semiTransparentMenu") ShellOptions.semiTransparentMenu = ReadOn(value);
        else if (key == "doPromptforHotkeyAssignment") ShellOptions.doPromptforHotkeyAssignment = ReadOn(value);
        else if (Is(key, "TabletPressureVariesStrength")) TabletPressureVariesStrength = ReadOn(value);
        else if (Is(key, "TabletPressureVariesPseudoSize")) TabletPressureVariesPseudoSize = ReadOn(value);
        else if (Is(key, "TabletPressureVariesDensity")) TabletPressureVariesDensity = ReadOn(value);
        else if (Is(key, "TabletPressureVariesHardness")) TabletPressureVariesHardness = ReadOn(value);
        else if (Is(key, "TabletSensitivity")) TabletSensitivity = ReadFraction(key, value, lineNumber, clamped);
        else if (Is(key, "MouseWheelSensitivity"))
            MouseWheelSensitivity = ReadFraction(key, value, lineNumber, clamped);
        else if (Is(key, "TabletCutoff")) TabletCutoff = ReadFraction(key, value, lineNumber, clamped);
        else if (Is(key, "PrimaryColor")) ReadColour(PrimaryColor, value);
        else if (Is(key, "SecondaryColor")) ReadColour(SecondaryColor, value);
        else ReadWheelMode(*this, key, value);
    }
    std::fclose(file);
    WarnClampedSettings(path, clamped);
    for (std::string* folder : {&ImportPath, &ExportPath, &ImagesPath, &ProjectsPath}) AddTrailingBackslash(*folder);
}

// Relative names are joined to the data root rather than resolved against the process's
// current folder, which other threads share.
bool KVX_Application::FindFileInSearchPaths(std::string& path, bool askUser, bool* cancelled)
{
    if (path.empty()) return false;
    const std::string resolved = JoinToDataRoot(path);
    if (FileExists(resolved)) {
        path = resolved;
        return true;
    }
    if (SearchPaths && SearchPaths->FindFile(path, false, nullptr)) return true;
    return SceneSearchPaths && SceneSearchPaths->FindFile(path, askUser, cancelled);
}

// The settings file: whatever it holds, the search folders come out without an empty one
// or two that name one folder (without regard to case), the numbers finite and the
// brightness in 0..1; and what is written reads back to the same folders and writes
// again to the same bytes.
#include "core/KVX_Application.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_ShellOptions.h"
#include "foundation/StringUtils.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/TestEngine.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The values a settings file sets: each input starts from those of a fresh start, so
// that one input does not carry into the next.
auto SettingsValues(KVX_Application& app)
{
    return std::tie(InterfaceBrightness, ShellOptions, app.TabletPressureVariesStrength,
                    app.TabletPressureVariesPseudoSize, app.TabletPressureVariesDensity,
                    app.TabletPressureVariesHardness, app.TabletSensitivity, app.MouseWheelSensitivity,
                    app.TabletCutoff, app.ImportPath, app.ExportPath, app.ImagesPath, app.ProjectsPath, app.RunCount,
                    app.LoadDefaultProject);
}

KVX_Application& App()
{
    static TestEngine engine(false);
    static const bool scratch = [] {
        // The settings file goes to the scratch folder.
        engine.App->UserFolder = FuzzScratchFolder() + "/";
        return true;
    }();
    (void)scratch;
    return *engine.App;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folders a written file keeps: a folder holding a line end is not written.
std::vector<std::pair<std::string, bool>> WrittenFolders(const KVX_SearchPaths& paths)
{
    std::vector<std::pair<std::string, bool>> out;
    for (const KVX_SearchPath* entry : paths)
        if (entry->Path.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
            out.emplace_back(entry->Path, entry->Recursive);
    return out;
}

void CheckSettings(const KVX_Application& app)
{
    std::unordered_set<std::string> seen;
    for (const KVX_SearchPath* entry : *app.SearchPaths) {
        if (entry->Path.empty() || !IsPathSeparator(entry->Path.back())) __builtin_trap();
        std::string key = entry->Path;
        for (char& c : key) c = CharToLower(c);
        if (!seen.insert(key).second) __builtin_trap();
        if (!app.SearchPaths->Contains(entry->Path)) __builtin_trap();
    }
    if (!(InterfaceBrightness >= 0.0f && InterfaceBrightness <= 1.0f)) __builtin_trap();
    for (float value : {app.TabletSensitivity, app.MouseWheelSensitivity, app.TabletCutoff})
        if (!std::isfinite(value)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KVX_Application& app = App();
    static const auto fresh =
        std::apply([](const auto&... value) { return std::make_tuple(value...); }, SettingsValues(app));
    SettingsValues(app) = fresh;
    const std::string path = app.GetSettingsFilePath();
    {
        FuzzFile file(std::fopen(path.c_str(), "wb"));
        if (!file) return 0;
        if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) return 0;
    }
    app.ReadSettings();
    CheckSettings(app);

    app.WriteSettings();
    const std::string written = ReadAll(path);
    const auto folders = WrittenFolders(*app.SearchPaths);
    app.ReadSettings();
    CheckSettings(app);
    if (WrittenFolders(*app.SearchPaths) != folders) __builtin_trap();
    app.WriteSettings();
    if (ReadAll(path) != written) __builtin_trap();
    return 0;
}

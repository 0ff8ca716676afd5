// The project file: one key table for the settings lines that both the writer and the
// reader walk, the writer and its checked save, the reader and its key handler. The fix-up
// after a load is in KVX_ProjectFixup.cpp.
//
// Map of this file:
//   key table  ProjectKey rows: key, value format, letter-case rule, owner field
//   blocks of the project
//   writing    SaveToStream_Text, SaveProjectFile
//   reading    IsProjectHeader, LoadProjectFile, ReadProjectFile, the key handler
// The four file commands are in KVX_ProjectCommands.cpp.
#include "io/KVX_IOManager.h"

#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "brushes/KVX_BrushTileManager.h"
#include "core/KVX_Application.h"
#include "core/KVX_Preset.h"
#include "core/KVX_PresetManager.h"
#include "core/KVX_UndoManager.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "host/KVX_WindowHost.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MorphManager.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_SelectionManager.h"
#include "scene/KVX_SymmetryManager.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tools/KVX_ToolManager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr const char* ProjectHeaderText = "velvoraPrism Project File";
constexpr const char* SiblingProjectHeaderText = "Kovexan Project File";

constexpr int ProjectNewMapNameTextID = 1065;

// The nesting depth starts at 0 and is 0 again however the save or load ends.
class ProjectDepthGuard {
public:
    ProjectDepthGuard() { SetTextBlockDepth(0); }
    ~ProjectDepthGuard() { SetTextBlockDepth(0); }
    ProjectDepthGuard(const ProjectDepthGuard&) = delete;
    ProjectDepthGuard& operator=(const ProjectDepthGuard&) = delete;
};

struct ProjectFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using ProjectStream = std::unique_ptr<std::FILE, ProjectFileCloser>;

int64_t ProjectStreamPosition(std::FILE* stream)
{
    return static_cast<int64_t>(ftello(stream));
}

// ==== key table ====

// Number: a Float whose text must read as a number; other text keeps the old value.
enum class ProjectKeyFormat { Int, Bool, Float, Number, Float3, Matrix16 };

struct ProjectKeyContext {
    KVX_WorkerManager& Managers;
    KVX_Application& App;
    std::FILE* Stream = nullptr; // the file being read; null while writing
};

void WarnClampedProjectValue(std::FILE* stream, const char* key, double value, double used);

// Copies count values out of the owner (store false) or into it (store true). False when
// the owner's setter refused the values; nothing changed then.
using ProjectKeyTransfer = bool (*)(ProjectKeyContext& c, double* values, int count, bool store);

struct ProjectKey {
    const char* Key; // as handed to the writer; the file holds the text after the last '>'
    ProjectKeyFormat Format;
    bool AnyCase;    // compared without regard to case when read
    bool Written;    // false: an old key that is only read
    ProjectKeyTransfer Transfer;
};

template <class T>
bool TransferProjectField(T& field, double* values, int, bool store)
{
    if (store) field = static_cast<T>(values[0]);
    else values[0] = static_cast<double>(field);
    return true;
}

// Arrays take as many values as the line gave, never more than they hold.
template <class T, size_t N>
bool TransferProjectField(T (&field)[N], double* values, int count, bool store)
{
    for (size_t i = 0; i < N && i < static_cast<size_t>(count); ++i) {
        if (store) field[i] = static_cast<T>(values[i]);
        else values[i] = static_cast<double>(field[i]);
    }
    return true;
}

#define VP_PROJECT_FIELD(field)                                                                                      \
    [](ProjectKeyContext& c, double* values, int count, bool store) {                                                \
        (void)c;                                                                                                     \
        return TransferProjectField(field, values, count, store);                                                    \
    }

// A float that goes through the owner's setter.
#define VP_PROJECT_FLOAT_SETTER(field, setter)                                                                       \
    [](ProjectKeyContext& c, double* values, int, bool store) {                                                      \
        if (store) c.Managers.BrushTileManager->setter(static_cast<float>(values[0]));                               \
        else values[0] = c.Managers.BrushTileManager->field;                                                         \
        return true;                                                                                                 \
    }

const ProjectKey ProjectKeys[] = {
    // 1: written before the viewport blocks, the others after them in this order.
    {"ViewportConfiguration", ProjectKeyFormat::Int, true, true,
     [](ProjectKeyContext& c, double* values, int, bool store) {
         KVX_ViewportManager& views = *c.Managers.ViewportManager;
         if (!store) {
             values[0] = views.GetViewportConfiguration();
             return true;
         }
         if (values[0] < 0 || !views.StoreViewportConfiguration(static_cast<uint32_t>(values[0]))) return false;
         views.ConfigurationLoaded = 1;
         return true;
     }},
    {"GlobalOrientationMatrix", ProjectKeyFormat::Matrix16, false, true, VP_PROJECT_FIELD(c.App.GlobalOrientationMatrix)},
    {"NavShowOrigin", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(NavShowOrigin)},
    {"ToolManager()->MirrorX", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.ToolManager->MirrorX)},
    {"ToolManager()->MirrorY", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.ToolManager->MirrorY)},
    {"ToolManager()->ExtraSoftBrushStrokes", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.ToolManager->ExtraSoftBrushStrokes)},
    {"BrushTileManager()->TileRepeat", ProjectKeyFormat::Float, false, true, VP_PROJECT_FIELD(c.Managers.BrushTileManager->TileRepeat)},
    {"ExportVerticesOnly", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->ExportVerticesOnly)},
    {"ExportGroups", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->ExportGroups)},
    {"ExportGroupsAsSeparateFiles", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.IOManager->ExportGroupsAsSeparateFiles)},
    {"ExportChangedGroups", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->ExportChangedGroups)},
    {"ExportMorphs", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->ExportMorphs)},
    {"FlipNormalsOnImport", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->FlipNormalsOnImport)},
    {"FlipUVsHorizontallyOnImport", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.IOManager->FlipUVsHorizontallyOnImport)},
    {"FlipUVsVerticallyOnImport", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.IOManager->FlipUVsVerticallyOnImport)},
    {"ScaleOnImport", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->ScaleOnImport)},
    {"UseInternalNameforGroups", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->UseInternalNameforGroups)},
    {"ScaleFactor", ProjectKeyFormat::Float, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->ScaleFactor)},
    {"CenterOnImport", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->CenterOnImport)},
    // Outside the slider's range the tolerance runs to infinity or to nothing.
    {"UtilityManager()->WeldThreshold", ProjectKeyFormat::Number, false, true,
     [](ProjectKeyContext& c, double* values, int, bool store) {
         float& threshold = c.Managers.UtilityManager->WeldThreshold;
         if (store) threshold = static_cast<float>(std::clamp(values[0], 0.0, 10.0));
         else values[0] = threshold;
         return true;
     }},
    {"ImportMaps", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->ImportMaps)},
    {"ImportMorphs", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->ImportMorphs)},
    {"RenderManager()->GlobalDisplacementStrength", ProjectKeyFormat::Float, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->GlobalDisplacementStrength)},
    {"RenderManager()->GlobalBumpStrength", ProjectKeyFormat::Float, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->GlobalBumpStrength)},
    // The quick render view cuts polygons finer as the quality grows: outside 0..1 it would
    // cut them into nothing or without end.
    {"RenderManager()->RenderQuality", ProjectKeyFormat::Float, false, true,
     [](ProjectKeyContext& c, double* values, int, bool store) {
         float& quality = c.Managers.RenderManager->RenderQuality;
         if (!store) {
             values[0] = quality;
             return true;
         }
         const double used = std::clamp(values[0], 0.0, 1.0);
         if (used != values[0]) WarnClampedProjectValue(c.Stream, "RenderQuality", values[0], used);
         quality = static_cast<float>(used);
         return true;
     }},
    {"RenderManager()->RenderMixColors", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->RenderMixColors)},
    {"RenderManager()->RenderColorMaps", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->RenderColorMaps)},
    {"RenderManager()->RenderBumpMaps", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.RenderManager->RenderBumpMaps)},
    {"RenderManager()->RenderSpecularMaps", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->RenderSpecularMaps)},
    {"RenderManager()->RenderAmbientMaps", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->RenderAmbientMaps)},
    {"RenderManager()->RenderDoubleSided", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->RenderDoubleSided)},
    {"RenderManager()->RenderTransparencyMaps", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->RenderTransparencyMaps)},
    {"RenderManager()->RenderDisplacementMaps", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.RenderManager->RenderDisplacementMaps)},
    {"CR2AutoRig", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->CR2AutoRig)},
    {"CR2SetupFullBodyMorphs", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->CR2SetupFullBodyMorphs)},
    {"CR2SaveNewOBJ", ProjectKeyFormat::Bool, false, true, VP_PROJECT_FIELD(c.Managers.IOManager->CR2SaveNewOBJ)},
    {"SymmetryManager()->UseSymmetry", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.SymmetryManager->UseSymmetry)},
    {"SymmetryManager()->FlipSymmetry", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.SymmetryManager->FlipSymmetry)},
    {"BrushTileManager()->TileBrushTexture", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.BrushTileManager->TileBrushTexture)},
    {"BrushTileManager()->FlipBrushTextureX", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.BrushTileManager->FlipBrushTextureX)},
    {"BrushTileManager()->FlipBrushTextureY", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.BrushTileManager->FlipBrushTextureY)},
    {"BackgroundColor1b", ProjectKeyFormat::Float3, false, true, VP_PROJECT_FIELD(c.App.BackgroundColor1b)},
    {"BackgroundColor2b", ProjectKeyFormat::Float3, false, true, VP_PROJECT_FIELD(c.App.BackgroundColor2b)},
    {"ViewportManager()->WireframeColor", ProjectKeyFormat::Float3, false, true,
     VP_PROJECT_FIELD(c.Managers.ViewportManager->WireframeColor)},
    {"BrushTilingStyle", ProjectKeyFormat::Int, true, true,
     [](ProjectKeyContext& c, double* values, int, bool store) {
         KVX_BrushTileManager& tile = *c.Managers.BrushTileManager;
         if (!store) {
             values[0] = tile.BrushTilingStyle;
             return true;
         }
         return tile.SetTilingStyle(static_cast<int>(values[0]));
     }},
    {"BrushTileManager()->AutoAlignTilingWithViewport", ProjectKeyFormat::Bool, false, true,
     VP_PROJECT_FIELD(c.Managers.BrushTileManager->AutoAlignTilingWithViewport)},
    // A centre is all three numbers or none: a partial one would mix two centres.
    {"BrushTileManager()->TileCentre", ProjectKeyFormat::Float3, false, true,
     [](ProjectKeyContext& c, double* values, int count, bool store) {
         return (!store || count == 3) && TransferProjectField(c.Managers.BrushTileManager->TileCentre, values, count, store);
     }},
    {"TileWidth", ProjectKeyFormat::Float, true, true, VP_PROJECT_FLOAT_SETTER(TileWidth, SetTileWidth)},
    {"TileHeight", ProjectKeyFormat::Float, true, true, VP_PROJECT_FLOAT_SETTER(TileHeight, SetTileHeight)},
    {"TileRotationMatrix", ProjectKeyFormat::Matrix16, true, true, VP_PROJECT_FIELD(c.Managers.BrushTileManager->TileRotationMatrix.m)},
    // Older files give the tile size; the repeat is its reciprocal.
    {"TileSize", ProjectKeyFormat::Float, true, false,
     [](ProjectKeyContext& c, double* values, int, bool store) {
         if (store && values[0] > 1e-30) c.Managers.BrushTileManager->TileRepeat = static_cast<float>(1.0 / values[0]);
         return true;
     }},
};

#undef VP_PROJECT_FIELD
#undef VP_PROJECT_FLOAT_SETTER

int ProjectKeyValueCount(ProjectKeyFormat format)
{
    return format == ProjectKeyFormat::Matrix16 ? 16 : format == ProjectKeyFormat::Float3 ? 3 : 1;
}

void WriteProjectKey(std::FILE* stream, ProjectKeyContext& context, const ProjectKey& row)
{
    double values[16] = {};
    const int count = ProjectKeyValueCount(row.Format);
    row.Transfer(context, values, count, false);
    switch (row.Format) {
    case ProjectKeyFormat::Int: WriteKeyInt(stream, row.Key, static_cast<int64_t>(values[0])); break;
    case ProjectKeyFormat::Bool: WriteKeyBool(stream, row.Key, values[0] != 0); break;
    case ProjectKeyFormat::Float:
    case ProjectKeyFormat::Number: WriteKeyFloat(stream, row.Key, values[0]); break;
    case ProjectKeyFormat::Float3: WriteKeyFloat3(stream, row.Key, values[0], values[1], values[2]); break;
    case ProjectKeyFormat::Matrix16: {
        float matrix[16];
        for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(values[i]);
        WriteKeyMatrix16(stream, row.Key, matrix);
        break;
    }
    }
}

// The numbers of a value line; count 0 when the line is refused (a matrix without exactly
// sixteen numbers, a Number without one, or a number that is not finite).
int ParseProjectKeyValue(ProjectKeyFormat format, const char* value, double* values)
{
    switch (format) {
    case ProjectKeyFormat::Int: values[0] = ParseKeyInt(value); return 1;
    case ProjectKeyFormat::Bool: values[0] = ParseKeyInt(value) != 0 ? 1 : 0; return 1;
    default: break;
    }
    float numbers[17];
    int count = 1;
    if (format == ProjectKeyFormat::Float || format == ProjectKeyFormat::Number) {
        // A Float reads such text as 0.
        if (ParseKeyFloats(value, numbers, 1) != 1 && format == ProjectKeyFormat::Number) return 0;
    } else if (format == ProjectKeyFormat::Float3) count = ParseKeyFloats(value, numbers, 3);
    else if ((count = ParseKeyFloats(value, numbers, 17)) != 16) return 0;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(numbers[i])) return 0;
        values[i] = numbers[i];
    }
    return count;
}

const ProjectKey* FindProjectKey(std::string_view key)
{
    for (const ProjectKey& row : ProjectKeys) {
        const std::string_view stored = StripToMemberName(std::string_view(row.Key));
        if (row.AnyCase ? CompareNoCase(key, stored) == 0 : key == stored) return &row;
    }
    return nullptr;
}

void WarnClampedProjectValue(std::FILE* stream, const char* key, double value, double used)
{
    const std::string file = StreamFileName(stream);
    WEMSystem().ShowWarning("The project file %s, line %lld: \"%s\" %g lies outside 0..1; %g is used", file.c_str(),
                            static_cast<long long>(LineAtPosition(stream, ProjectStreamPosition(stream))), key, value,
                            used);
}

void WarnRefusedProjectValue(std::FILE* stream, const char* key, const char* value)
{
    const std::string file = StreamFileName(stream);
    WEMSystem().ShowWarning("The project file %s, line %lld: \"%s\" keeps its value; \"%s\" is refused", file.c_str(),
                            static_cast<long long>(LineAtPosition(stream, ProjectStreamPosition(stream))), key, value);
}

// ==== blocks of the project ====

// The ids of the maps the project's own "map" blocks made, while a file is read.
thread_local std::vector<uint32_t>* ProjectMapsRead = nullptr;

// The "map" blocks of the file being read that held no image: the first one's line, and
// how many there were. One warning tells of them all once the file is read.
struct EmptyProjectMapBlocks {
    int64_t FirstLine = 0;
    int Count = 0;
};
thread_local EmptyProjectMapBlocks* ProjectEmptyMapBlocks = nullptr;

void WarnEmptyProjectMapBlocks(const std::string& path, const EmptyProjectMapBlocks& empty)
{
    if (empty.Count == 0) return;
    std::string more;
    if (empty.Count == 2) more = "; so does 1 more map block";
    else if (empty.Count > 2) more = "; so do " + std::to_string(empty.Count - 1) + " more map blocks";
    WEMSystem().ShowWarning(
        "The project file %s, line %lld: the map block holds no image that can be read, and the map "
        "is made white at %d x %d pixels%s",
        path.c_str(), static_cast<long long>(empty.FirstLine), DefaultMapSize, DefaultMapSize, more.c_str());
}

// A map of a "map" block that gave no readable image is white at the default size (made
// when first used).
void GiveProjectMapAnImage(TWEMMaterialMapSource& map)
{
    if (map.HasPixels()) return;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    map.CreateFilled(DefaultMapSize, DefaultMapSize, white);
}

// The bytes the scene's maps will hold once their images are decoded and made: each image
// and layer image with its mask, and the default image of a map that has none yet.
uint64_t ProjectMapBytes(const KVX_MapManager& maps)
{
    const uint64_t defaultImage = TWEMImageMap::ByteCount(DefaultMapSize, DefaultMapSize, 3);
    const auto imageBytes = [](TWEMMaterialMapSource& image) {
        return uint64_t(image.GetByteCount()) + uint64_t(image.GetMask().GetByteCount());
    };
    uint64_t total = 0;
    for (TWEMMaterialMapSource* map : maps.GetMaps()) {
        total += map->HasPixels() ? imageBytes(*map) : defaultImage + uint64_t(map->GetMask().GetByteCount());
        for (const auto& entry : map->GetDataByLayer())
            if (TWEMMaterialMapSource* image = GetMapSourceByID(entry.second); image && image != map)
                total += imageBytes(*image);
    }
    return total;
}

// Megabytes, rounded up, for the messages.
unsigned long long ProjectMegabytes(uint64_t bytes)
{
    return static_cast<unsigned long long>(bytes / (1024 * 1024) + (bytes % (1024 * 1024) != 0));
}

using ProjectBlockReader = bool (*)(KVX_WorkerManager& m, std::FILE* stream, const char* value);

// A new preset of the tree's kind reads the block and joins the tree.
bool ReadProjectPreset(KVX_WorkerManager& m, std::FILE* stream, const char* name, KVX_TopTreeGroup* tree)
{
    std::unique_ptr<KVX_Preset> preset = m.PresetManager->MakePresetFor(tree);
    if (!preset) return false;
    // The block's "Name" line gives the name; the header's stands in until then.
    preset->SetName("%s", name ? name : "");
    preset->LoadFromStream_Text(stream);
    tree->AddMember(preset.release());
    return true;
}

struct ProjectBlock {
    const char* Key; // compared without regard to case
    ProjectBlockReader Read;
};

const ProjectBlock ProjectBlocks[] =
    {
        {"viewport",
         [](KVX_WorkerManager& m, std::FILE* stream, const char* value) {
    // Another index reads nothing: the block's lines arrive at the top level.
    const int index = ParseKeyInt(value);
    KVX_Viewport* viewport =
        index >= 0 && index < KVX_ViewportManager::ViewportCount ? m.ViewportManager->GetViewport(index) : nullptr;
    if (!viewport) return false;
    viewport->LoadFromStream_Text(stream);
    // "Current" belongs to the viewport's own field; the base flag it also set would
    // be written a second time by the next save.
    viewport->SetCurrent(false);
    return true;
         }},
        {"layer",
         [](KVX_WorkerManager& m, std::FILE* stream, const char*) {
    KVX_LayerManager& groups = *m.LayerManager;
    KVX_Layer* group = groups.GetDisplayGroup(groups.DisplayGroupReadCount);
    if (!group) return false;
    group->LoadFromStream_Text(stream);
    group->Enable();
    ++groups.DisplayGroupReadCount;
    return true;
         }},
                   {"mapLayers",
                    [](KVX_WorkerManager& m, std::FILE* stream, const char*) {
    m.MapManager->GetLayerStack()->DeleteAllLayers();
    return m.MapManager->GetLayerStack()->LoadFromStream_Text(stream);
                    }},
    {"objects",
     [](KVX_WorkerManager& m, std::FILE* stream, const char*) {
    m.ObjectManager->DeleteAllObjects();
    return m.ObjectManager->GetObjectTree()->LoadFromStream_Text(stream);
     }},
    {"morphs",
     [](KVX_WorkerManager& m, std::FILE* stream, const char*) {
    m.MorphManager->DeleteAllUnions();
    return m.MorphManager->GetMorphTree()->LoadFromStream_Text(stream);
     }},
    {"selections",
     [](KVX_WorkerManager& m, std::FILE* stream, const char*) {
    m.SelectionManager->DeleteAllUnions();
    return m.SelectionManager->GetSelectionTree()->LoadFromStream_Text(stream);
     }},
    {"map",
     [](KVX_WorkerManager& m, std::FILE* stream, const char*) {
    // No default image: the block's own "data" gives the size. Maps are appended in
    // file order; the header's number is not used.
    auto owned = std::make_unique<TWEMMaterialMapSource>();
    owned->SetName("%s", UIText(ProjectNewMapNameTextID));
    TWEMMaterialMapSource* map = m.MapManager->AddMap(std::move(owned));
    const int64_t header = ProjectStreamPosition(stream);
    map->LoadFromStream_Text(stream);
    if (!map->HasPixels() && ProjectEmptyMapBlocks && ProjectEmptyMapBlocks->Count++ == 0)
        ProjectEmptyMapBlocks->FirstLine = LineAtPosition(stream, header);
    GiveProjectMapAnImage(*map);
    if (ProjectMapsRead) ProjectMapsRead->push_back(map->GetID());
    return true;
     }},
    {"toolPreset",
     [](KVX_WorkerManager& m, std::FILE* stream, const char* value) {
    return ReadProjectPreset(m, stream, value, m.PresetManager->GetToolPresetTree());
     }},
    {"brushTilePreset",
     [](KVX_WorkerManager& m, std::FILE* stream, const char* value) {
    return ReadProjectPreset(m, stream, value, m.PresetManager->GetBrushTilePresetTree());
     }},
    {"viewportPreset",
     [](KVX_WorkerManager& m, std::FILE* stream, const char* value) {
    return ReadProjectPreset(m, stream, value, m.PresetManager->GetViewportPresetTree());
     }},
    };

bool WriteProjectTree(std::FILE* stream, KVX_TopTreeGroup* tree, const char* keyword)
{
    tree->SetKeyword(keyword);
    return tree->SaveToStream_Text(stream, true);
}

bool WriteProjectPresets(std::FILE* stream, KVX_TopTreeGroup* tree)
{
    bool written = true;
    for (KVX_Thingy* preset : tree->GetMembers())
        if (preset) written = preset->SaveToStream_Text(stream, true) && written;
    return written;
}

} // namespace

// ==== writing ====

bool KVX_IOManager::SaveToStream_Text(std::FILE* stream, bool /*withBlock*/)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    if (!managers || !app) ThrowError("%s", "KVX_IOManager::SaveToStream_Text() needs the application and its registry");
    KVX_WorkerManager& m = *managers;
    ProjectKeyContext context{m, *app};

    std::fprintf(stream, "%s\n", ProjectHeaderText);
    std::fprintf(stream, "Version %d.%d.%d.%d\n", 1, 0, 2, 5);
    std::fprintf(stream, "%s\n", "---------------------------");
    WriteIndent(stream);
    std::fputs("{\n", stream);
    SetTextBlockDepth(GetTextBlockDepth() + 1);

    bool written = true;
    WriteProjectKey(stream, context, ProjectKeys[0]);
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i)
        written = m.ViewportManager->GetViewport(i)->SaveToStream_Text(stream, true) && written;
    for (size_t i = 1; i < std::size(ProjectKeys); ++i)
        if (ProjectKeys[i].Written) WriteProjectKey(stream, context, ProjectKeys[i]);

    for (int32_t slot = 0; slot < KVX_LayerManager::HiddenGroup; ++slot) {
        KVX_Layer* group = m.LayerManager->GetDisplayGroup(slot);
        if (group && group->IsEnabled()) written = group->SaveToStream_Text(stream, true) && written;
    }
    written = WriteProjectTree(stream, m.MapManager->GetLayerStack(), "mapLayers") && written;
    const std::vector<TWEMMaterialMapSource*> maps = m.MapManager->GetMaps();
    {
        // Every image is coded on the pool first; the blocks write the prepared bytes.
        TWEMMapImageEncodes encodes(maps);
        for (size_t i = 0; i < maps.size(); ++i) {
            TStartTextFileBlock block("map", std::to_string(i).c_str(), stream);
            written = maps[i]->SaveToStream_Text(stream, false) && written;
        }
    }
    written = WriteProjectTree(stream, m.ObjectManager->GetObjectTree(), "objects") && written;
    written = WriteProjectTree(stream, m.MorphManager->GetMorphTree(), "morphs") && written;
    written = WriteProjectTree(stream, m.SelectionManager->GetSelectionTree(), "selections") && written;
    written = WriteProjectPresets(stream, m.PresetManager->GetToolPresetTree()) && written;
    written = WriteProjectPresets(stream, m.PresetManager->GetBrushTilePresetTree()) && written;
    written = WriteProjectPresets(stream, m.PresetManager->GetViewportPresetTree()) && written;
    return written;
}

bool KVX_IOManager::SaveProjectFile(const std::string& path, bool remember)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    if (!managers || !app) return false;
    app->FreeTemporaryPaintMemory();
    LastSaveError.clear();

    // The old file stays whole until the new one is complete on the disk.
    TWEMAtomicFile out(path);
    if (out.IsRefused()) {
        // Only a regular file is replaced: what is under that name stays as it was, and so
        // does the scene.
        LastSaveError = out.GetRefusal();
        WEMSystem().ShowError("The project %s was not saved: %s", path.c_str(), LastSaveError.c_str());
        return false;
    }
    if (!out.IsOpen()) {
        LastSaveError = std::string("no file can be made in its folder (") + std::strerror(errno) + ")";
        WEMSystem().ShowWarning("The project %s was not saved: %s", path.c_str(), LastSaveError.c_str());
        return false;
    }
    managers->MorphManager->SynchronizeMorphUnions();
    managers->SelectionManager->SynchronizeSelectionUnions();
    managers->MorphManager->RebuildMeshMorphTrees();
    managers->SelectionManager->RebuildMeshSelectionTrees();
    ClearCursorHiddenFlag();

    std::string reason;
    bool saved = false;
    try {
        ProjectDepthGuard depth;
        saved = SaveToStream_Text(out.GetFile(), false);
        SetTextBlockDepth(0);
        WriteIndent(out.GetFile());
        std::fputs("}\n", out.GetFile());
        if (!saved) reason = "an object of the scene could not be written";
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
        reason = "an unknown error";
    }
    if (saved) {
        errno = 0;
        saved = out.Commit();
        if (!saved)
            reason = out.IsRefused() ? out.GetRefusal()
                     : errno         ? std::strerror(errno)
                                     : "the file could not be completed";
    } else {
        out.Abandon();
    }
    if (!saved) {
        LastSaveError = reason;
        WEMSystem().ShowWarning("The project %s was not saved (%s); the file on the disk is as it was", path.c_str(),
                                reason.c_str());
        ShowArrowCursor();
        return false;
    }
    if (remember) {
        ProjectFileName = path;
        GetFolderOfPath(ProjectFolder, path);
        SavedChangeCount = managers->UndoManager->GetChangeCount();
    }
    app->SinceSaveStopwatch.Start();
    app->SaveReminderStopwatch.Start();
    ShowArrowCursor();
    return true;
}

// ==== reading ====

bool KVX_IOManager::IsProjectHeader(const std::string& firstLine)
{
    for (std::string_view header : {std::string_view(ProjectHeaderText), std::string_view(SiblingProjectHeaderText)})
        if (firstLine.size() >= header.size() && CompareNoCaseN(firstLine, header, header.size()) == 0) return true;
    return false;
}

namespace {

// Opens the file and reads its first line; null with an error shown when the file cannot
// be opened or is no project.
ProjectStream OpenProjectStream(const std::string& path)
{
    // Regular files only: opening a FIFO would wait for a writer for ever.
    ProjectStream stream(platform::OpenRegularFileForReading(path));
    if (!stream) {
        WEMSystem().ShowError("The project %s cannot be opened: %s", path.c_str(),
                              errno == EINVAL ? "it is not a regular file" : std::strerror(errno));
        return nullptr;
    }
    std::string first;
    ReadTextLine(first, 999, stream.get());
    if (std::ferror(stream.get()) || !KVX_IOManager::IsProjectHeader(first)) {
        WEMSystem().ShowError("The file %s is no project file", path.c_str());
        return nullptr;
    }
    return stream;
}

} // namespace

bool KVX_IOManager::LoadProjectFile(const std::string& path)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    if (!managers || !app) return false;
    // Nothing changes for a file that cannot be read or is no project.
    if (!OpenProjectStream(path)) return false;

    app->ResetScene();
    KVX_ViewportManager& views = *managers->ViewportManager;
    views.ConfigurationLoaded = 0;
    if (!ReadProjectFile(path)) {
        AbandonLoad();
        return false;
    }
    if (!views.ConfigurationLoaded) views.ResetViewports();
    RefreshAfterLoad();
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        const KVX_Viewport* viewport = views.GetViewport(i);
        if (viewport->Current && viewport->Maximized) views.SetCurrentViewportIndex(i);
    }
    ProjectFileName = path;
    GetFolderOfPath(ProjectFolder, path);
    SavedChangeCount = managers->UndoManager->GetChangeCount();
    return true;
}

void KVX_IOManager::AbandonLoad()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    ProjectFileName.clear();
    OfferedProjectFileName.clear();
    if (!managers || !app) return;
    app->ResetScene();
    managers->ViewportManager->ResetViewports();
    RefreshAfterLoad();
}

bool KVX_IOManager::ReadProjectFile(const std::string& path)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    if (!managers || !app) return false;
    app->FreeTemporaryPaintMemory();
    ProjectStream stream = OpenProjectStream(path);
    if (!stream) return false;

    for (int i = 0; i < 16; ++i) app->GlobalOrientationMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport* viewport = managers->ViewportManager->GetViewport(i);
        viewport->Current = 0;
        viewport->SetAutoView(false);
        viewport->UnlockView();
        viewport->CopyViewportIndex = -1;
    }
    ClearCursorHiddenFlag();
    managers->LayerManager->DisplayGroupReadCount = 0;

    std::string reason;
    uint64_t mapBytes = 0;
    const uint64_t memory = platform::MachineMemoryBytes();
    EmptyProjectMapBlocks emptyMaps;
    // Whether the project's closing "}" was the last line: a block cut off by the end of the
    // file ends quietly, so a file cut short would otherwise look whole.
    bool closed = false;
    {
        ProjectDepthGuard depth;
        TWEMFileErrorScope fileErrors;
        std::string line, key, value;
        try {
            // The maps' images are decoded on the pool once the whole file is read.
            TWEMMapImageDecodes decodes;
            KVX_MeshBlockBudget meshBudget(stream.get());
            std::vector<uint32_t> mapsRead;
            ProjectMapsRead = &mapsRead;
            ProjectEmptyMapBlocks = &emptyMaps;
            struct MapsReadReset {
                ~MapsReadReset()
                {
                    ProjectMapsRead = nullptr;
                    ProjectEmptyMapBlocks = nullptr;
                }
            } mapsReadReset;
            while (ReadTextLine(stream.get(), line)) {
                TrimString(line);
                SplitKeyValue(line, key, value);
                if (!key.empty()) closed = key == "}";
                LoadFromStream_Text_ConsiderCommand(stream.get(), key.c_str(), value.c_str());
            }
            SetUpMeshesRead();
            if (std::ferror(stream.get())) {
                reason = std::strerror(EIO);
            } else if ((mapBytes = ProjectMapBytes(*managers->MapManager)) <= memory) {
                // Weighed before any image is decoded or made.
                decodes.Finish();
                for (uint32_t id : mapsRead)
                    if (TWEMMaterialMapSource* map = GetMapSourceByID(id)) GiveProjectMapAnImage(*map);
            }
        } catch (const std::bad_alloc&) {
            reason = "there is not enough memory to read it";
        } catch (const std::exception& error) {
            reason = error.what();
        }
    }
    if (reason.empty() && mapBytes > memory) {
        WEMSystem().ShowError("The project %s cannot be read: its image maps need %llu MB of memory, and this machine "
                              "has %llu MB",
                              path.c_str(), ProjectMegabytes(mapBytes), ProjectMegabytes(memory));
        return false;
    }
    if (!reason.empty()) {
        WEMSystem().ShowError("The project %s cannot be read, line %lld: %s", path.c_str(),
                              static_cast<long long>(LineAtPosition(stream.get(), ProjectStreamPosition(stream.get()))),
                              reason.c_str());
        return false;
    }
    // Before the end of the file, which a cut image may have come from: the last line tells
    // of the cut.
    WarnEmptyProjectMapBlocks(path, emptyMaps);
    if (!closed)
        WEMSystem().ShowWarning(
            "The project %s ends early, at line %lld: what followed is missing", path.c_str(),
            static_cast<long long>(LineAtPosition(stream.get(), ProjectStreamPosition(stream.get()))));
    stream.reset();
    try {
        FinishLoading();
    } catch (const std::exception& error) {
        WEMSystem().ShowError("The project %s could not be set up after reading: %s", path.c_str(), error.what());
        return false;
    }
    ShowArrowCursor();
    return true;
}

bool KVX_IOManager::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    WEMSystem().Tick();
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    if (!managers || !app) return false;

    if (const ProjectKey* row = FindProjectKey(key)) {
        double values[16] = {};
        const int count = ParseProjectKeyValue(row->Format, value, values);
        ProjectKeyContext context{*managers, *app, stream};
        if (count == 0 || !row->Transfer(context, values, count, true)) WarnRefusedProjectValue(stream, key, value);
        return true;
    }
    for (const ProjectBlock& block : ProjectBlocks)
        if (CompareNoCase(key, block.Key) == 0) return block.Read(*managers, stream, value);
    return false;
}

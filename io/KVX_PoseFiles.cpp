// Pose files apply the current object's materials, or its current morph as a full-body
// morph, to a figure already loaded in the posing program. Both are written line by line
// with the fixed indentation that program's own pose files have.
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_MovedMorphOffsets.h"
#include "io/NamesInFiles.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup2.h"
#include "platform/AtomicFile.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_ObjectManager.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

// FillTextSlot puts the file's path into each of these texts. The material export reports both a
// failed open and a failed commit with 1020, the morph export with 1021.
constexpr int PoseCannotCreateTextID = 1020;
constexpr int PoseCannotOpenTextID = 1021;
constexpr int PoseExportedMATTextID = 1087;

// Null when there is no registry, no object manager or no current object; both exports then stop
// before they touch the file.
KVX_Mesh* PoseCurrentMesh()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
}

// The text names the file; what stood in the way, when it was no regular file, follows.
void PoseWarnNotWritten(int textID, const std::string& path)
{
    // The finished text is passed through "%s" so that a percent sign in the path is not read as a
    // format.
    WEMSystem().ShowWarning("%s", platform::WithReplacementRefusal(FillTextSlot(textID, path), path).c_str());
}

// The thumbnail beside the pose file; its result is the writer's.
bool CopyPoseThumbnail(const std::string& path)
{
    // "Smile.pz2" gets "Smile.rsr" in the same folder.
    std::string target = path;
    RemoveExtension(target);
    target += ".rsr";
    // The source is the same picture for every pose file, and an older thumbnail is overwritten.
    if (CopyFileOverwrite(WEMSystem().DataRoot + "Data/Qorn.PNG", target)) return true;
    // A message appears just for a target that may not be replaced; another failed copy shows in
    // the result alone.
    if (!platform::ReplacementRefusal(target).empty()) PoseWarnNotWritten(PoseCannotCreateTextID, target);
    return false;
}

constexpr const char* PoseFileText = "a pose file";

// The materials' names and their maps' file names, checked before anything is written.
bool PoseMaterialNamesFit(const std::deque<TWEMMaterial*>& materials)
{
    for (const TWEMMaterial* material : materials) {
        // A missing name is checked as the empty text, since std::string must not be built from
        // null.
        const std::string name = material->GetName() ? material->GetName() : "";
        // The flag tells whether the name will stand in quotes: material names are written bare,
        // map file names quoted, so the two follow different rules.
        if (BreaksPoserFile(name, false)) {
            WEMSystem().ShowWarning("%s", UnwritableNameText("material", name, PoseFileText, PoserNameRule).c_str());
            return false;
        }
        // These are the channels whose maps ExportMATPoseFile writes. A channel added there needs
        // its check here, or its file name reaches the pose file unchecked.
        for (const char* channel : {"Color", "Transparency", "Bump"})
            if (const TWEMMaterialChannel* c = material->GetChannel(channel);
                c && BreaksPoserFile(c->GetMapFileName(), true)) {
                WEMSystem().ShowWarning("%s", UnwritableNameText("map of the material " + name, c->GetMapFileName(),
                                                                 PoseFileText, PoserQuotedNameRule)
                                                  .c_str());
                return false;
            }
    }
    return true;
}

// One map entry of a material block. With the keyword bumpMap and the map "skin.bmp" it writes
// bumpMap "skin.bmp"; a channel without a map writes bumpMap NO_MAP. A null channel writes nothing
// at all.
void WritePoseMapLine(std::FILE* file, const char* keyword, const TWEMMaterialChannel* channel)
{
    if (!channel) return;
    const std::string& name = channel->GetMapFileName();
    if (!name.empty()) std::fprintf(file, "\t\t%s \"%s\"\n", keyword, name.c_str());
    else std::fprintf(file, "\t\t%s NO_MAP\n", keyword);
    // This line follows the map's line in both cases, NO_MAP included.
    std::fputs(" \t\t\t\t0 0 \n", file);
}

} // namespace

// Writes one block per material of the current object. The names are checked before the output is
// opened, so a refused name leaves the file at the path alone.
bool KVX_IOManager::ExportMATPoseFile(const std::string& path)
{
    KVX_Mesh* mesh = PoseCurrentMesh();
    if (!mesh) return false;
    std::deque<TWEMMaterial*> materials;
    CollectMaterials(mesh->GetMaterialList(), materials);
    if (!PoseMaterialNamesFit(materials)) return false;
    // What was at the path stays until Commit puts the finished file in its place.
    TWEMAtomicFile out(path);
    if (!out.IsOpen()) {
        PoseWarnNotWritten(PoseCannotCreateTextID, path);
        return false;
    }
    std::FILE* file = out.GetFile();
    // Two braces stay open here, the file's and the figure's; the last fputs closes both after the
    // materials.
    std::fputs("{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigure\n\t{\n", file);
    for (const TWEMMaterial* material : materials) {
        const TWEMMaterialChannel* color = material->GetChannel("Color");
        const TWEMMaterialChannel* transparency = material->GetChannel("Transparency");
        const TWEMMaterialChannel* bump = material->GetChannel("Bump");
        std::fprintf(file, "\tmaterial %s\n\t\t{\n", material->GetName());
        if (color)
            std::fprintf(file, "\t\tKdColor %.4f %.4f %.4f 1\n", double(color->Color[0]), double(color->Color[1]),
                         double(color->Color[2]));
        // Both ends of the range get the same strength: 0.25 gives tMin 0.2500 and tMax 0.2500.
        if (transparency) {
            std::fprintf(file, "\t\ttMin %.4f \n", double(transparency->Strength));
            std::fprintf(file, "\t\ttMax %.4f \n", double(transparency->Strength));
        }
        if (bump) std::fprintf(file, "\t\tbumpStrength %.4f \n", double(bump->Strength));
        WritePoseMapLine(file, "textureMap", color);
        WritePoseMapLine(file, "bumpMap", bump);
        WritePoseMapLine(file, "transparencyMap", transparency);
        std::fputs("\t\t}\n", file);
    }
    std::fputs("\t}\n}\n", file);
    if (!out.Commit()) {
        PoseWarnNotWritten(PoseCannotCreateTextID, path);
        return false;
    }
    WEMSystem().ShowStatus("%s", FillTextSlot(PoseExportedMATTextID, path).c_str());
    // The pose file is already in place here, so false can also mean that just the thumbnail is
    // missing.
    return CopyPoseThumbnail(path);
}

// Returns the message to show, or the empty text when the name fits.
std::string KVX_IOManager::PoseChannelNameProblem(std::string_view dialName)
{
    if (dialName.empty()) return "A pose file's channel needs a name";
    // ExportMORPoseFile cuts the name at the same 255 characters, so a blank at position 300 does
    // no harm. Both limits must change together.
    const std::string_view written = dialName.substr(0, 255);
    for (const char c : written)
        if (const auto byte = static_cast<unsigned char>(c); byte < ' ' || byte == 0x7F)
            return "A pose file's channel name may hold no control characters";
    // The name is written without quotes after valueParm and targetGeom, where a blank would end
    // it and a brace would open or close a block. Tabs were refused above as control characters.
    if (written.find_first_of(" {}") != std::string_view::npos)
        return "The channel name \"" + std::string(written) +
               "\" cannot be written into a pose file: it may hold no blanks or braces";
    return {};
}

// Writes a master channel on BODY and a targetGeom channel of the same dial name for each group
// the morph moves. Everything that can be refused by name is checked first, and the groups are
// counted in the same pass, because the counts stand in the file ahead of the offsets.
bool KVX_IOManager::ExportMORPoseFile(const std::string& path, const std::string& dialName, bool hidden)
{
    if (const std::string problem = PoseChannelNameProblem(dialName); !problem.empty()) {
        WEMSystem().ShowWarning("%s", problem.c_str());
        return false;
    }
    KVX_Mesh* mesh = PoseCurrentMesh();
    KVX_Application* app = GetApplication();
    if (!mesh) {
        if (app) app->WarnNoCurrentObject(true);
        return false;
    }
    const std::string dial = dialName.substr(0, 255);
    KVX_Morph* morph = mesh->GetCurrentMorph();
    if (!morph) {
        if (app) app->WarnNoCurrentMorph(true);
        return false;
    }
    const char* morphName = morph->GetName() ? morph->GetName() : "";
    if (BreaksPoserFile(morphName, false)) {
        WEMSystem().ShowWarning("%s", UnwritableNameText("morph", morphName, PoseFileText, PoserNameRule).c_str());
        return false;
    }
    // The groups the morph moves, each an actor of the file: their names are checked first.
    KVX_MovedMorphOffsets offsets(*mesh, morph);
    std::deque<TWEMGroup2*> groups;
    CollectGroups(mesh->GetGroupList(), groups);
    std::vector<std::pair<const TWEMGroup2*, int32_t>> actors;
    for (const TWEMGroup2* group : groups) {
        // Each vertex with an offset adds 1. A group that ends at 0 gets no actor, and its name is
        // not checked either.
        int32_t moved = 0;
        for (int32_t v = 0; v < group->GetVertexCount(); ++v)
            moved += offsets.Moved(group->Vertices[size_t(v)]) != nullptr;
        if (moved == 0) continue;
        const std::string name = group->GetName() ? group->GetName() : "";
        // Only the part before the first colon is written, so only that is checked: "head:2"
        // counts as "head". Without a colon, find gives npos and substr keeps the whole name.
        if (BreaksPoserFile(name.substr(0, name.find(':')), false)) {
            WEMSystem().ShowWarning("%s", UnwritableNameText("group", name, PoseFileText, PoserNameRule).c_str());
            return false;
        }
        actors.emplace_back(group, moved);
    }
    TWEMAtomicFile out(path);
    if (!out.IsOpen()) {
        PoseWarnNotWritten(PoseCannotOpenTextID, path);
        return false;
    }
    std::FILE* file = out.GetFile();
    // The master channel has one key, value 1 at frame 0, so applying the pose turns the morph
    // fully on.
    std::fprintf(file,
                 "{\n\tversion\n\t{\n\t\tnumber 4.01\n\t}\n\tactor BODY:1\n\t{\n\t\tchannels\n\t\t{\n"
                 "\t\t\tvalueParm %s\n\t\t\t{\n\t\t\tname %s\n\t\t\thidden %d\n\t\t\tkeys\n\t\t\t{\n"
                 "\t\t\t\tstatic 0\n\t\t\t\tk 0  1\n\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n",
                 dial.c_str(), morphName, hidden ? 1 : 0);
    for (const auto& [group, moved] : actors) {
        const int32_t vertices = group->GetVertexCount();
        std::string name = group->GetName();
        name = name.substr(0, name.find(':'));
        std::fprintf(file, "\t\tactor %s:1\n\t\t{\n\t\t\tchannels\n\t\t\t{\n\t\ttargetGeom %s\n\t\t\t{\n", name.c_str(),
                     dial.c_str());
        // A hidden channel carries no offsets: its name is a dash and both counts are 0.
        if (hidden) {
            std::fputs("\t\t\tname -\n\t\t\thidden 1\n\t\t\tindexes 0\n\t\t\tnumbDeltas 0\n", file);
        } else {
            // indexes is the number of offset lines that follow, numbDeltas the size of the whole
            // group: 12 moved vertices out of 500 give indexes 12 and numbDeltas 500.
            std::fprintf(file,
                         "\t\t\tname %s\n\t\t\thidden 0\n\t\t\tinterpStyleLocked 0\n\t\t\tvalueOpDeltaAdd\n"
                         "\t\t\t\t\t\t\tFigure\n\t\t\t\t\t\t\tBODY:1\n\t\t\t\t\t\t\t%s\n\t\t\tindexes %d\n"
                         "\t\t\tdeltaAddDelta 1.000000\n\t\t\tnumbDeltas %d\n\t\t\tdeltas\n\t\t\t\t{\n",
                         morphName, morphName, moved, vertices);
            // The number written is the vertex's place within the group, while the offset is
            // looked up by the entry stored there. The test is the one used for counting, so the
            // lines match the count in indexes.
            for (int32_t v = 0; v < vertices; ++v)
                if (const float* offset = offsets.Moved(group->Vertices[size_t(v)]))
                    std::fprintf(file, "\t\t\t\td %d %.8f %.8f %.8f\n", v, double(offset[0]), double(offset[1]),
                                 double(offset[2]));
            std::fputs("\t\t\t\t}\n", file);
        }
        // Closes targetGeom, channels and the actor, for the hidden and the visible form alike.
        std::fputs("\t\t\t}\n\t\t\t}\n\t\t}\n", file);
    }
    std::fputs("}\n", file);
    if (!out.Commit()) {
        PoseWarnNotWritten(PoseCannotOpenTextID, path);
        return false;
    }
    return CopyPoseThumbnail(path);
}

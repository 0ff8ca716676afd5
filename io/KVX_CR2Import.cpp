// Figure files (CR2, CRZ) into the scene: the figure's geometry file as a new object,
// the morph targets of its actors, joined per BODY dial when one dial drives several
// actors, and the colours, strengths and maps of its materials.
//
// Map of this file:
//   numbers and names
//   name tables  actor groups, polygon groups and materials looked up by name
//   poser paths  ResolvePoserPath and the case-blind folder walk
//   the read state and the join node
//   names and paths
//   prescan      PrescanCR2File
//   import       ImportCR2File, LoadCR2File and its main pass
//   join         JoinFullBodyMorphs
#include "io/KVX_CR2Import.h"

#include "core/KVX_Application.h"
#include "core/KVX_SearchPaths.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "io/KVX_PoserStrings.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup2.h"
#include "platform/FileSystem.h"
#include "platform/TempFiles.h"
#include "scene/KVX_ManagerTreeServices.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_UtilityManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {
namespace cr2_import {

// These formats are passed on with their arguments in a fixed order. In BraceErrorFormat the line
// number is a long long, so "%lld" and the counter in PrescanCR2File have to change together.
constexpr const char* OpenErrorFormat = "Error opening the file %s";
constexpr const char* BraceErrorFormat = "Error reading the CR2 file %s, line %lld: %s";
constexpr const char* MissingGeometryFormat = "Cannot find the geometry file %s of the figure %s";
constexpr const char* EscapingPathFormat = "The file reference %s leaves the runtime folder and is ignored";
constexpr const char* ParkLabel = "KVX_IOManager::LoadCR2File";
constexpr int ImportingTextID = 1093;
constexpr int OutOfSyncTextID = 294;
constexpr int UnsupportedTextID = 380;
constexpr int ReplacementTextID = 409;
// Longest target name taken from a figure, in characters; ReadCR2ActorLine cuts the rest off.
constexpr size_t NameCut = 255;

// ==== numbers and names ====

// The next blank-separated word of text as a finite number; false when there is none.
template <typename T>
bool NextCR2Number(std::string_view& text, T& out)
{
    // On success text starts right behind the word, so calls can be chained: "+1.5 2" gives 1.5
    // and leaves " 2". On failure out is untouched, though leading blanks and a plus sign may
    // already be gone from text.
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    // std::from_chars does not accept a leading plus sign, so it is taken off here.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return false;
    // from_chars reads "inf" and "nan" as valid floating-point numbers; they are refused so that
    // they do not get into vertices or colours.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return false;
    const size_t used = size_t(end - text.data());
    // The number has to fill the whole word. "12abc" is refused, and so is "3.5" when an integer
    // is wanted, instead of being read as 12 or 3.
    if (used < text.size() && text[used] != ' ' && text[used] != '\t') return false;
    text.remove_prefix(used);
    out = value;
    return true;
}

// "BODY" and "body:1" qualify, "BodyPart" does not: after the four letters comes either the end or
// a colon.
bool IsBodyName(std::string_view name)
{
    return CompareNoCase(name, "BODY") == 0 || CompareNoCaseN(name, "BODY:", 5) == 0;
}

// ==== name tables ====

// The name lower-cased as CompareNoCase folds: names equal without regard to case have
// equal keys.
std::string FoldedName(std::string_view name)
{
    std::string key(name);
    for (char& c : key) c = CharToLower(c);
    return key;
}

// Entries looked up by name once per actor or block: each key stands for the first entry
// with that key in the order a plain search would walk them. Filled once, when first
// needed; the lists do not change while the figure is read, except for the actor groups
// the import adds itself.
template <class T>
class CR2NameTable {
public:
    bool IsFilled() const { return Filled; }
    void MarkFilled() { Filled = true; }
    // try_emplace keeps an entry that is already there, which makes the first of several equal
    // names win. The table stores plain pointers and owns none of the entries.
    void Add(std::string key, T* entry) { Entries.try_emplace(std::move(key), entry); }
    T* Find(const std::string& key) const
    {
        const auto found = Entries.find(key);
        return found == Entries.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string, T*> Entries;
    bool Filled = false;
};

// The groups of the tree from first in FindTreeGroupByName's order, under their folded names.
void AddTreeGroups(CR2NameTable<KVX_TreeGroup>& table, KVX_TreeGroup* first)
{
    // A group comes before its children and these before its next sibling. Since the first entry
    // under a key stays, a lookup gives the group that FindTreeGroupByName would find.
    for (KVX_TreeGroup* group = first; group; group = group->GetNextSiblingGroup()) {
        table.Add(FoldedName(group->GetName()), group);
        AddTreeGroups(table, group->GetFirstChildGroup());
    }
}

// ==== poser paths ====

// Path steps split at '/', '\' and ':'.
std::vector<std::string> SplitPoserSteps(std::string_view text)
{
    std::vector<std::string> steps;
    std::string step;
    for (char c : text) {
        if (c == '/' || c == '\\' || c == ':') {
            // Empty steps are dropped, so doubled, leading and trailing separators do not matter:
            // ":a//b\" gives a and b. The clear after the move puts step back into a known empty
            // state.
            if (!step.empty()) steps.push_back(std::move(step));
            step.clear();
        } else {
            step += c;
        }
    }
    if (!step.empty()) steps.push_back(std::move(step));
    return steps;
}

// The entry of folder named step, in any case; the step itself when none exists.
std::string MatchStepInAnyCase(const std::string& folder, const std::string& step)
{
    // An exact match is preferred and spares reading the folder. The two texts are joined
    // directly, so folder has to end with a separator or be empty.
    struct stat info {};
    if (::stat((folder + step).c_str(), &info) == 0) return step;
    std::string found = step;
    // An empty folder means the current one, which opendir needs as ".". Of several entries that
    // differ just in case, the first one readdir returns is taken.
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (CompareNoCase(entry->d_name, step) == 0) {
                found = entry->d_name;
                break;
            }
        ::closedir(dir);
    }
    return found;
}

} // namespace cr2_import
} // namespace

// ==== the read state and the join node ====

CR2ReadState::~CR2ReadState() { Close(); }

// Begins afresh each time: an earlier file and its join nodes are released and all positions
// reset, so one state can serve several files in turn. False leaves neither an open file nor a
// temporary one behind.
bool CR2ReadState::Open(const std::string& path)
{
    Close();
    Depth = ActorDepth = FigureDepth = MaterialDepth = 0;
    InActor = InFigure = InMaterial = false;
    ActorName.clear();
    FigureResFile.clear();
    Mesh = nullptr;
    BodyGroup = TopGroup = nullptr;
    if (path.empty()) return false;
    std::string readPath = path;
    // A name ending in z, such as "figure.crz", is taken as compressed and unpacked into a
    // temporary file, which is then read in its place. CloseFile deletes it.
    if (path.back() == 'z' || path.back() == 'Z') {
        const int fd = platform::CreateTempFile("cr2", "tmp", TempFileName);
        if (fd < 0) {
            // Without a created file the name has to be empty, or CloseFile would try to delete a
            // file under it.
            TempFileName.clear();
            return false;
        }
        ::close(fd);
        if (!KVX_IOManager::UnzipFileToFile(path, TempFileName)) {
            CloseFile();
            return false;
        }
        readPath = TempFileName;
    }
    // Regular files only: opening a FIFO would wait for a writer for ever.
    File = platform::OpenRegularFileForReading(readPath);
    if (!File) CloseFile();
    return File != nullptr;
}

// Closes the file before deleting the temporary copy. Both fields are reset, so a second call does
// nothing. The join nodes stay, unlike in Close.
void CR2ReadState::CloseFile()
{
    if (File) std::fclose(File);
    File = nullptr;
    if (!TempFileName.empty()) DeleteFileOrRecycle(TempFileName, false);
    TempFileName.clear();
}

void CR2ReadState::Close()
{
    // The map owns its nodes. The morphs they refer to belong to the mesh's morph tree and are not
    // deleted with them.
    for (auto& [name, node] : JoinMap) delete node;
    JoinMap.clear();
    CloseFile();
}

TJoinFullBodyMorphsNode::TJoinFullBodyMorphsNode() : Morphs(new WEMList<TJoinFullBodyMorphs_MorphNode*>) {}

TJoinFullBodyMorphsNode::~TJoinFullBodyMorphsNode()
{
    // Deletes the records but not the morphs in them, which may already be gone once
    // JoinFullBodyMorphs has replaced them.
    for (TJoinFullBodyMorphs_MorphNode* record : *Morphs) delete record;
    delete Morphs;
}

// Notes one actor's share of a dial. The factor comes from the deltaAddDelta line and is applied
// when the shares are joined; the morph itself keeps its unscaled offsets.
void TJoinFullBodyMorphsNode::AddMorph(KVX_Morph* morph, float factor)
{
    Morphs->Add(new TJoinFullBodyMorphs_MorphNode{factor, morph});
}

// ==== names and paths ====

bool ReadCR2Numbers(std::string_view text, float* out, int count)
{
    // The numbers are collected aside first, so out stays as it was unless all of them can be
    // read: "1 2" with a count of 3 changes nothing. Words after the last wanted number are
    // ignored, and a count of 0 or less succeeds without writing.
    std::vector<float> values(size_t(std::max(count, 0)));
    for (float& value : values)
        if (!cr2_import::NextCR2Number(text, value)) return false;
    std::copy(values.begin(), values.end(), out);
    return true;
}

// Searches root, its children and its following siblings, each group before its children. The
// first match wins and a null root gives null.
KVX_TreeGroup* FindTreeGroupByName(KVX_TreeGroup* root, std::string_view name)
{
    for (KVX_TreeGroup* group = root; group; group = group->GetNextSiblingGroup()) {
        if (CompareNoCase(group->GetName(), name) == 0) return group;
        if (KVX_TreeGroup* found = FindTreeGroupByName(group->GetFirstChildGroup(), name)) return found;
    }
    return nullptr;
}

// Turns a figure's file reference into a path on disk, in place. Folder is the figure file's own
// and is expected with its closing separator. False comes back for a reference that climbs out of
// the runtime folder, and path is empty then; a path that leads to no existing file still counts
// as success.
bool ResolvePoserPath(std::string& path, const std::string& folder)
{
    using namespace cr2_import;
    // Quotes become blanks so that the trim after it removes them together with outer white space.
    std::replace(path.begin(), path.end(), '"', ' ');
    TrimString(path);
    ResolvePoserStringReference(path);

    const size_t runtime = FindNoCase(path, ":Runtime:");
    if (runtime != std::string::npos) {
        // Steps after ":Runtime:", with ".." taken back; leaving the runtime folder is refused.
        std::vector<std::string> steps;
        // The 9 is the length of ":Runtime:". From ":Runtime:Textures:a:..:b.jpg" the steps
        // Textures and b.jpg remain.
        for (std::string& step : SplitPoserSteps(std::string_view(path).substr(runtime + 9))) {
            if (step == ".") continue;
            if (step == "..") {
                // A ".." with no step left to take back would lead above the runtime folder, so
                // the whole reference is dropped.
                if (steps.empty()) {
                    WEMSystem().ShowWarning(EscapingPathFormat, path.c_str());
                    path.clear();
                    return false;
                }
                steps.pop_back();
                continue;
            }
            steps.push_back(std::move(step));
        }
        // The folder step named runtime (any case) roots the tree; without one the file is
        // looked for beside the figure file.
        std::string base;
        bool rooted = false;
        {
            size_t start = 0;
            // Walks the steps of folder from the left and stops at the first one named runtime.
            // For "/lib/Runtime/Libraries/" the base is "/lib/". With start set behind each
            // separator, the loop also ends when the last step has no separator after it.
            while (start <= folder.size()) {
                size_t end = start;
                while (end < folder.size() && !IsPathSeparator(folder[end])) ++end;
                if (end > start && CompareNoCase(std::string_view(folder).substr(start, end - start), "runtime") == 0) {
                    base = folder.substr(0, start);
                    rooted = true;
                    break;
                }
                start = end + 1;
            }
        }
        if (rooted) {
            std::string result = base;
            result += MatchStepInAnyCase(result, "Runtime");
            // Each step is matched inside the folder found so far, which is why they have to be
            // resolved from left to right. If the disk holds "textures", the step "Textures"
            // becomes that; a step without a match is kept as written.
            for (const std::string& step : steps) {
                result += '/';
                result += MatchStepInAnyCase(result + '/', step);
            }
            path = result;
        } else {
            // Without a runtime folder just the last step is used: ":Runtime:Textures:skin.jpg"
            // beside a figure in "/tmp/fig/" becomes "/tmp/fig/skin.jpg".
            path = folder + (steps.empty() ? std::string() : steps.back());
        }
    } else if (CompareNoCase(path, "NO_MAP") == 0) {
        path.clear();
    }
    TrimString(path);
    // A reference that did not contain ":Runtime:" may still start with a colon, which is no part
    // of a path on disk.
    if (!path.empty() && path[0] == ':') {
        path[0] = ' ';
        TrimString(path);
    }
    return true;
}

// The result of ResolvePoserPath needs no test here: a refused reference comes back empty, and the
// channel is then left without a map name.
void TWEMMaterialChannel::ResolveCR2MapFileName(const std::string& folder)
{
    std::string name = GetMapFileName();
    ResolvePoserPath(name, folder);
    SetMapFileName(name);
}

// ==== prescan ====

bool PrescanCR2File(CR2ReadState& state, const std::string& path)
{
    if (!state.File) return false;
    std::rewind(state.File);
    // Only the depth and the geometry line last: brace lines and lines that may name the
    // geometry are looked at, the rest passed over unsplit.
    std::string line, keyword, value;
    long long lineNumber = 0;
    int64_t depth = 0;
    // Stops at the first "}" too many, so lineNumber names that very line. For a block left open
    // the whole file is read and the number is that of the last line.
    while (depth >= 0 && ReadTextLine(state.File, line)) {
        ++lineNumber;
        TrimString(line);
        if (line == "{") {
            ++depth;
        } else if (line == "}") {
            // A closing brace lowers the depth at once; below zero there is no way back to a
            // balanced file, and the loop ends.
            --depth;
        } else if (line.size() > 13 && (line[0] == 'f' || line[0] == 'F')) {
            // "figureResFile" has 13 letters, so a line with a value behind it is longer. The
            // length and first letter are tested beforehand to spare most lines the split. If the
            // keyword occurs several times, the last value stays.
            SplitKeyValue(line, keyword, value);
            if (CompareNoCase(keyword, "figureResFile") == 0) state.FigureResFile = value;
        }
    }
    // The main pass reads the same handle again and needs it at the start.
    std::rewind(state.File);
    state.Depth = 0;
    if (depth == 0) return true;
    WEMSystem().ShowError(cr2_import::BraceErrorFormat, path.c_str(), lineNumber,
                          depth > 0 ? "a block is not closed" : "'}' found without a matching '{'");
    return false;
}

// ==== import ====

bool KVX_IOManager::ImportCR2File(const std::string& path)
{
    using namespace cr2_import;
    WEMSystem().ShowStatus("%s", FillTextSlot(ImportingTextID, path).c_str());
    KVX_WorkerManager* managers = GetManagers();
    KVX_Application* app = GetApplication();
    if (!managers || !managers->ObjectManager) return false;

    // The search list grows while the figure is read (its folders, the geometry's); a
    // refused figure takes those entries back.
    KVX_SearchPaths* paths = app ? app->SceneSearchPaths.get() : nullptr;
    // Remembers the length of the search list. Everything beyond it was added for this figure and
    // is what a failed import removes.
    const size_t pathCount = paths ? paths->Count() : 0;
    auto rollBackPaths = [paths, pathCount] {
        // Takes entries from the end until the old length is reached. The entry is deleted before
        // its slot is removed, since the slot holds the pointer to it.
        while (paths && paths->Count() > pathCount) {
            delete (*paths)[paths->Count() - 1];
            paths->RemoveAt(paths->Count() - 1);
        }
    };
    if (paths) {
        paths->AddFolderOf(path, false);
        std::string normal = path;
        std::replace(normal.begin(), normal.end(), '\\', '/');
        const size_t runtime = normal.find("/Runtime/");
        // Adds the folder that contains Runtime, with its closing slash:
        // "/lib/Runtime/Libraries/a.cr2" gives "/lib/". Backslashes were replaced in a copy, so
        // path itself keeps its form.
        if (runtime != std::string::npos) paths->Add(normal.substr(0, runtime + 1), true);
    }

    auto object = std::make_unique<KVX_Object>();
    bool loaded = false;
    // An exception from reading is reported and then handled like any other failed load, so the
    // search list is restored in that case as well.
    try {
        loaded = LoadCR2File(path, object.get());
    } catch (const std::exception& error) {
        WEMSystem().ShowError("%s", error.what());
        loaded = false;
    }
    if (!loaded) {
        object.reset();
        rollBackPaths();
        return false;
    }
    KVX_ObjectManager& objects = *managers->ObjectManager;
    // Until here the unique_ptr frees the object on every way out; from now on the object
    // manager's tree has it.
    KVX_Object* added = object.release();
    objects.AddObject(added, objects.GetObjectTree());
    objects.SetCurrentObject(added);
    std::deque<KVX_Object*> all;
    // Clears the current mark of all the other objects, so that the new one alone carries it.
    for (KVX_Object* other : objects.GetObjects(all, 0)) other->SetCurrent(other == added);
    ApplyImportOptions(true, ImportMaps);
    FinishLoading();
    return true;
}

namespace {
namespace cr2_import {

// The working values of the main pass.
struct CR2PassValues {
    // Where the main pass stands. Most values are set by one line and used by later ones:
    // TargetName, Factor and the two counts are read before the "deltas" block that needs them.
    KVX_TreeGroup* CurrentActorGroup = nullptr;
    std::string TargetName;
    // Belongs to the JoinMap of the read state. Null means that the current target is not driven
    // through a valueOpDeltaAdd entry.
    TJoinFullBodyMorphsNode* CurrentJoinNode = nullptr;
    float Factor = 1.0f;
    int32_t NumbDeltas = 0;
    int32_t Indexes = 0;
    // Set when the current actor has its own replacement geometry; its targets are then ignored
    // until the next actor begins.
    bool SkipActor = false;
    bool OutOfSync = false;
    TWEMMaterial* CurrentMaterial = nullptr;
    // Kept over the whole file, because an actor is marked in its first listing and its channels
    // follow in the second. The size gives the number in the closing warning.
    std::set<std::string> ReplacementActors;
    CR2NameTable<KVX_TreeGroup> ActorGroups;   // the morph tree's groups, without regard to case
    CR2NameTable<TWEMGroup2> PolygonGroups;    // as NamesMatchUpToColon matches them
    CR2NameTable<TWEMMaterial> Materials;      // likewise
};

// Lines read during the main pass go through here so that ReadCR2Braces can keep the depth and the
// section flags in step. ReadCR2Deltas reads on its own and hands over the lines that matter for
// this.
bool ReadCR2PassLine(CR2ReadState& state, std::string& line)
{
    if (!ReadTextLine(state.File, line)) return false;
    TrimString(line);
    ReadCR2Braces(state, line);
    return true;
}

// The first entry, in the order collect gives them, whose name matches name up to the
// colon; the table is filled on the first call.
template <class T, class Collect>
T* FindUpToColon(CR2NameTable<T>& table, Collect&& collect, std::string_view name)
{
    if (!table.IsFilled()) {
        std::deque<T*> entries;
        collect(entries);
        for (T* entry : entries) table.Add(NameKeyUpToColon(entry->GetName()), entry);
        // Marked as filled even when collect found nothing, so that an empty list is not gathered
        // again for each actor.
        table.MarkFilled();
    }
    return table.Find(NameKeyUpToColon(name));
}

TWEMGroup2* FindActorPolygonGroup(CR2PassValues& pass, KVX_Mesh& mesh, std::string_view actor)
{
    return FindUpToColon(
        pass.PolygonGroups, [&mesh](std::deque<TWEMGroup2*>& out) { CollectGroups(mesh.GetGroupList(), out); }, actor);
}

TWEMMaterial* FindCR2Material(CR2PassValues& pass, KVX_Mesh& mesh, std::string_view value)
{
    return FindUpToColon(
        pass.Materials, [&mesh](std::deque<TWEMMaterial*>& out) { CollectMaterials(mesh.GetMaterialList(), out); },
        value);
}

// The first group of the morph tree named as the actor, without regard to case.
KVX_TreeGroup* FindActorGroup(CR2PassValues& pass, KVX_Mesh& mesh, std::string_view actor)
{
    // Reads the tree once. Groups that the import creates afterwards are added to the table by
    // ReadCR2ActorLine.
    if (!pass.ActorGroups.IsFilled()) {
        AddTreeGroups(pass.ActorGroups, mesh.GetMorphTree());
        pass.ActorGroups.MarkFilled();
    }
    return pass.ActorGroups.Find(FoldedName(actor));
}

// One "deltas" block into a new morph of the actor's group; the lines are consumed here.
// The records are gathered as a plain list and the morph gets exactly those: a block of a
// few lines costs a few records whatever the mesh's size or the counts it announces.
void ReadCR2Deltas(CR2ReadState& state, CR2PassValues& pass, KVX_Mesh& mesh)
{
    TWEMGroup2* group = FindActorPolygonGroup(pass, mesh, state.ActorName);
    // Returns without reading on; the block's lines then pass through the main loop, which does
    // nothing with "d" lines.
    if (!group) return;
    // The announced count is limited to the announced size: indexes 12 with numbDeltas 500 gives
    // 12, indexes 900 gives 500. The inner max keeps the upper bound from falling below 0, which
    // std::clamp requires.
    const int32_t count = std::clamp(pass.Indexes, 0, std::max(pass.NumbDeltas, 0));
    if (pass.NumbDeltas <= 0 || count <= 0) return;
    const int32_t vertices = group->GetVertexCount();
    // The delta numbers are places in the actor's vertex list. If the geometry has another number
    // of vertices, they would land on the wrong ones, so the target is left out and noted for the
    // summary at the end.
    if (vertices != pass.NumbDeltas) {
        WEMSystem().ShowWarning(UIText(OutOfSyncTextID), pass.TargetName.c_str(), state.ActorName.c_str());
        pass.OutOfSync = true;
        return;
    }
    auto morph = std::make_unique<KVX_Morph>(0, mesh.GetID());
    morph->SetName("%s", pass.TargetName.c_str());
    // Figure targets are read-only, which also keeps WriteFullBodyMorphCR2 from writing them
    // again, and they start at strength 0 so that the figure appears undeformed.
    morph->SetReadOnly(true);
    morph->Strength = 0.0f;

    std::vector<KVX_MorphDelta> deltas;
    std::string line;
    while (ReadTextLine(state.File, line)) {
        TrimString(line);
        // A delta line is neither a brace nor a section keyword: the brace scanner only
        // needs the others.
        const bool deltaLine = line.size() > 1 && line[0] == 'd' && (line[1] == ' ' || line[1] == '\t');
        if (!deltaLine) {
            // The closing brace goes to the brace scanner before the loop ends, or the depth would
            // stay one too high for the rest of the file.
            ReadCR2Braces(state, line);
            if (line == "}") break;
            continue;
        }
        // Surplus deltas are dropped but still read, so that the main loop continues behind the
        // block and not in the middle of it.
        if (deltas.size() >= size_t(count)) continue;
        std::string_view text = std::string_view(line).substr(2);
        int32_t index = 0;
        float xyz[3];
        // A line that cannot be read, or whose number lies outside the vertex list, is passed over
        // by itself; the rest of the target is kept.
        if (!NextCR2Number(text, index)) continue;
        if (!ReadCR2Numbers(text, xyz, 3)) continue;
        if (index < 0 || index >= vertices) continue;
        // Vertices marked in Shared are left out. The size is tested first because Shared may be
        // shorter than the vertex list.
        if (size_t(index) < group->Shared.size() && group->Shared[size_t(index)]) continue;
        // Translates the place in the group into the index in the mesh, the reverse of what the
        // export writes: place 2 in a group holding 40, 41 and 57 means mesh vertex 57.
        deltas.push_back({group->Vertices[size_t(index)], {xyz[0], xyz[1], xyz[2]}});
    }
    // A target without a usable delta is freed here with the unique_ptr and leaves no empty morph
    // in the tree.
    if (deltas.empty() || !pass.CurrentActorGroup) return;
    morph->SetDeltas(mesh.GetVCount(), deltas.data(), int32_t(deltas.size()));
    KVX_Morph* kept = morph.release();
    // The node just notes the morph and its factor; the group entered below is what holds it in
    // the tree.
    if (pass.CurrentJoinNode) pass.CurrentJoinNode->AddMorph(kept, pass.Factor);
    kept->EndUsing(ParkLabel);
    pass.CurrentActorGroup->AddMember(kept);
}

// Handles one line inside an actor block. wasInActor is the flag from before the line was read, so
// false marks an actor's first line. toMaterial tells the caller whether the line may also go to
// the material reader; it is false except for the "name" line of an actor with replacement
// geometry.
void ReadCR2ActorLine(KVX_IOManager& files, CR2ReadState& state, CR2PassValues& pass, KVX_Mesh& mesh,
                      bool wasInActor, const std::string& keyword, const std::string& value, bool& toMaterial)
{
    toMaterial = false;
    if (!wasInActor) {
        pass.SkipActor = false;
        if (files.ImportMorphs) {
            // An actor is listed twice in a figure, and the second listing finds the group made
            // for the first. A group that came with the mesh is used as well if its name fits.
            pass.CurrentActorGroup = FindActorGroup(pass, mesh, state.ActorName);
            if (!pass.CurrentActorGroup) {
                auto* group = new KVX_TreeGroup();
                group->SetName("%s", state.ActorName.c_str());
                group->SetCollapsed(true);
                group->SetReadOnly(true);
                if (state.TopGroup) state.TopGroup->AddChild(group);
                else mesh.GetMorphTree()->AddChild(group);
                // Under the name it took, which the actor's own may not be (hip:1 makes hip_1).
                pass.ActorGroups.Add(FoldedName(group->GetName()), group);
                // Remembered for JoinFullBodyMorphs, which puts the joined morphs there.
                if (IsBodyName(state.ActorName)) state.BodyGroup = group;
                pass.CurrentActorGroup = group;
            }
        }
    }
    if (CompareNoCase(keyword, "geomCustom") == 0) {
        pass.ReplacementActors.insert(state.ActorName);
        pass.SkipActor = true;
    }
    // The second listing of such an actor has no geomCustom line of its own to go by, so it is
    // recognised by the remembered name, and its channels are skipped too.
    if (keyword == "name" && pass.ReplacementActors.count(state.ActorName)) {
        pass.SkipActor = true;
        toMaterial = true;
        return;
    }
    if (pass.SkipActor || !files.ImportMorphs) return;
    if (keyword == "targetGeom") {
        pass.TargetName = value.substr(0, NameCut);
        // A new target starts without a dial and with factor 1, so that it does not inherit those
        // of the target before it.
        pass.CurrentJoinNode = nullptr;
        pass.Factor = 1.0f;
    } else if (keyword == "valueOpDeltaAdd") {
        // The lines after this keyword are told apart by position. With "Figure 1", "BODY:1",
        // "Smile" the third is the dial; with "Figure 1", "Smile" the second already is, and no
        // further line is read.
        std::string figure, second, dial;
        if (!ReadCR2PassLine(state, figure) || !ReadCR2PassLine(state, second)) return;
        dial = second;
        if (CompareNoCaseN(second, "BODY", 4) == 0 && !ReadCR2PassLine(state, dial)) return;
        // The map is filled and searched under the name the node takes.
        const std::string key = KVX_Thingy::CleanName(dial);
        auto found = state.JoinMap.find(key);
        // The first target of a dial creates the node, later ones from other actors share it. That
        // is how the parts of one full body morph come together.
        if (found == state.JoinMap.end()) {
            auto node = std::make_unique<TJoinFullBodyMorphsNode>();
            node->SetName("%s", dial.c_str());
            found = state.JoinMap.emplace(key, node.release()).first;
        }
        pass.CurrentJoinNode = found->second;
    } else if (keyword == "deltaAddDelta") {
        float factor;
        std::string_view text = value;
        // A factor without a dial has no use, and one that cannot be read leaves 1 in place.
        if (pass.CurrentJoinNode && NextCR2Number(text, factor)) pass.Factor = factor;
    } else if (keyword == "numbDeltas") {
        std::string_view text = value;
        int32_t n;
        if (NextCR2Number(text, n)) pass.NumbDeltas = n;
    } else if (keyword == "indexes") {
        std::string_view text = value;
        int32_t n;
        if (NextCR2Number(text, n)) pass.Indexes = n;
    } else if (keyword == "deltas") {
        ReadCR2Deltas(state, pass, mesh);
    }
}

void ReadCR2MaterialLine(CR2ReadState& state, CR2PassValues& pass, KVX_Mesh& mesh, const std::string& folder,
                         const std::string& keyword, const std::string& value)
{
    // A name that matches no material of the mesh gives null, and the test below then skips the
    // lines of its block.
    if (state.Depth == 2 && keyword == "material") pass.CurrentMaterial = FindCR2Material(pass, mesh, value);
    if (!state.InMaterial || !pass.CurrentMaterial) return;
    struct MapKey {
        const char* Keyword;
        const char* Channel;
    };
    // Keywords of the map lines and the channels they fill; the spelling has to match exactly,
    // case included.
    static const MapKey maps[] = {{"textureMap", "Color"}, {"bumpMap", "Bump"}, {"reflectionMap", "Reflection"},
                                  {"transparencyMap", "Transparency"}};
    for (const MapKey& map : maps)
        if (keyword == map.Keyword) {
            if (TWEMMaterialChannel* channel = pass.CurrentMaterial->GetChannel(map.Channel)) {
                // The raw value is stored first because ResolveCR2MapFileName works on the name
                // the channel holds.
                channel->SetMapFileName(value);
                channel->ResolveCR2MapFileName(folder);
            }
            return;
        }
    std::string_view text = value;
    if (keyword == "KdColor") {
        // KdColor may have a fourth number, which is not read. If fewer than three can be read,
        // the channel keeps its colour.
        if (TWEMMaterialChannel* channel = pass.CurrentMaterial->GetChannel("Color"))
            ReadCR2Numbers(text, channel->Color, 3);
    } else if (keyword == "bumpStrength" || keyword == "tMax") {
        // tMax alone sets the transparency strength; tMin is not read. An unreadable number leaves
        // the strength unchanged.
        TWEMMaterialChannel* channel = pass.CurrentMaterial->GetChannel(keyword == "tMax" ? "Transparency" : "Bump");
        float strength;
        if (channel && NextCR2Number(text, strength)) channel->Strength = strength;
    }
}

} // namespace cr2_import
} // namespace

// Fills object from the figure in fixed order: check of the braces, geometry, then morph targets
// and materials in one pass, then the joining. The geometry has to come first, because targets and
// materials are matched to its groups and materials by name. On failure object may be partly
// filled and is left to the caller; the state's destructor closes the file and frees the nodes.
bool KVX_IOManager::LoadCR2File(const std::string& path, KVX_Object* object)
{
    using namespace cr2_import;
    if (!object) return false;
    CR2ReadState state;
    if (!state.Open(path)) {
        WEMSystem().ShowWarning(OpenErrorFormat, path.c_str());
        return false;
    }
    if (!PrescanCR2File(state, path)) return false;
    std::string folder, fileName;
    SplitPath(path, folder, fileName);
    if (!ResolvePoserPath(state.FigureResFile, folder)) return false;
    ResolvePoserStringReference(state.FigureResFile);

    // Geometry: the compressed variant first, then the file itself (the user may locate it).
    std::string variant = state.FigureResFile;
    std::string variantName;
    GetFileNameOfPath(variantName, variant, false);
    // The compressed variant differs in its last letter: "body.obj" becomes "body.obz". The test
    // for a file name also protects back() from an empty text.
    if (!variantName.empty()) variant.back() = 'z';
    KVX_Application* app = GetApplication();
    bool read = false;
    if (!variantName.empty() && app && app->FindFileInSearchPaths(variant, false, nullptr)) {
        read = ReadMeshFile(variant, object, true);
    } else {
        std::string geometry = state.FigureResFile;
        bool cancelled = false;
        // An empty reference goes straight to the error, without a search.
        if (geometry.empty() || !app || !app->FindFileInSearchPaths(geometry, true, &cancelled)) {
            WEMSystem().ShowError(MissingGeometryFormat, state.FigureResFile.c_str(), path.c_str());
            return false;
        }
        state.FigureResFile = geometry;
        read = ReadMeshFile(geometry, object, true);
    }
    if (!read) {
        ReportImportFailure(state.FigureResFile);
        return false;
    }
    // Keeps the name from FigureResFile, also when the compressed variant was the one read.
    object->OBJFileName = state.FigureResFile;
    KVX_Mesh* mesh = object->Mesh.get();
    if (!mesh) return false;
    state.Mesh = mesh;

    if (ImportMorphs) {
        // One group named after the figure file holds the groups of its actors, so that they stay
        // together in the morph tree.
        auto* top = new KVX_TreeGroup();
        top->SetName("%s", fileName.c_str());
        top->SetReadOnly(true);
        top->SetCollapsed(true);
        mesh->GetMorphTree()->AddChild(top);
        state.TopGroup = top;
    }
    CR2PassValues pass;
    // Has to be done before the pass: ReadCR2Deltas translates the delta numbers through the
    // vertex lists of the groups.
    mesh->BuildGroupVertexLists();

    std::string line, keyword, value;
    while (true) {
        // Taken before the next line is read, because reading may change the flag. The difference
        // between the two is how an actor's first line is noticed.
        const bool wasInActor = state.InActor;
        if (!ReadCR2PassLine(state, line)) break;
        SplitKeyValue(line, keyword, value);
        // True by default, so that lines outside an actor reach the material reader;
        // ReadCR2ActorLine withdraws it for its own lines.
        bool toMaterial = true;
        if (state.InActor) ReadCR2ActorLine(*this, state, pass, *mesh, wasInActor, keyword, value, toMaterial);
        if (state.InFigure && toMaterial) ReadCR2MaterialLine(state, pass, *mesh, folder, keyword, value);
    }
    if (pass.OutOfSync) WEMSystem().ShowWarning("%s", UIText(UnsupportedTextID));

    mesh->RebuildAfterLoad();
    mesh->LoadChannelMaps();
    object->FileName = path;
    // Runs before the empty groups are removed. BODY often has no targets of its own and would be
    // gone before the joined morphs could be put into it, while groups whose targets were all
    // joined become empty here.
    JoinFullBodyMorphs(state, mesh);
    if (state.TopGroup) {
        // The empty groups are collected first and removed afterwards, since detaching one during
        // the walk would disturb the chain of siblings being followed.
        std::vector<KVX_TreeGroup*> empty;
        for (KVX_TreeGroup* group = state.TopGroup->GetFirstChildGroup(); group; group = group->GetNextSiblingGroup())
            if (group->GetMembers().IsEmpty() && !group->GetFirstChildGroup()) empty.push_back(group);
        for (KVX_TreeGroup* group : empty) {
            // Keeps the state from pointing at a deleted group.
            if (group == state.BodyGroup) state.BodyGroup = nullptr;
            group->Detach();
            delete group;
        }
    }
    state.CloseFile();
    std::string name;
    GetFileNameOfPath(name, object->FileName, false);
    object->Rename(name.c_str());
    // The set holds each name once, so an actor listed twice counts as one.
    if (!pass.ReplacementActors.empty())
        WEMSystem().ShowWarning(UIText(ReplacementTextID), static_cast<int>(pass.ReplacementActors.size()));
    state.Close();
    return true;
}

// ==== join ====

void KVX_IOManager::JoinFullBodyMorphs(CR2ReadState& state, KVX_Mesh* mesh)
{
    if (!mesh) return;
    WEMSystem().ShowToolText("Test to see if welding here matters at all.");
    // The joining needs welded vertices. The former state is remembered so that a mesh that came
    // unwelded is unwelded again at the end.
    const bool wasWelded = mesh->IsWelded();
    if (!wasWelded) {
        KVX_WorkerManager* managers = GetManagers();
        const float threshold =
            managers && managers->UtilityManager ? managers->UtilityManager->WeldThreshold : 8.0f;
        // The threshold is a negative power of ten: 4 means a distance of 0.0001, and the fallback
        // of 8 means 0.00000001.
        mesh->WeldCoincidentVertices(std::pow(10.0f, -threshold));
    }
    KVX_MorphTreeGroup* tree = mesh->GetMorphTree();
    // Fetched after the welding, since the loop below reads the WeldMaster entries.
    const TWEMVertexRecord* records = mesh->GetVertexRecords();
    const int32_t vcount = mesh->GetVCount();
    for (auto& [key, node] : state.JoinMap) {
        // A dial that drives a single actor needs no joining; its morph stays as it was read.
        if (node->Morphs->Count() < 2) continue;
        KVX_Morph* full = mesh->CreateMorph(state.BodyGroup ? state.BodyGroup : tree);
        mesh->BeginUsingMorph(full);
        full->SetName("%s", node->GetName());
        // Gives the new morph room for three floats per mesh vertex, so that offsets can be
        // compared and overwritten by index.
        full->Expand();
        full->Strength = 0.0f;
        // DeleteSelected removes whatever is selected, so nothing but the parts joined in this
        // round may be.
        tree->DeselectAll();
        float* offsets = full->GetPointerToExpandedArray();
        for (TJoinFullBodyMorphs_MorphNode* record : *node->Morphs) {
            KVX_Morph* morph = record->Morph;
            mesh->BeginUsingMorph(morph);
            int index = 0;
            float* xyz = nullptr;
            for (bool more = morph->GetFirstDelta(index, xyz); more && offsets; more = morph->GetNextDelta(index, xyz)) {
                if (index < 0 || index >= vcount) continue;
                const float d[3] = {xyz[0] * record->Factor, xyz[1] * record->Factor, xyz[2] * record->Factor};
                float* f = offsets + 3 * size_t(index);
                // Where two parts move the same vertex the longer offset wins; adding them would
                // move a vertex on the border of two actors twice. With (0, 1, 0) stored, an
                // offset (0, 2, 0) with factor 0.25 becomes (0, 0.5, 0) and is dropped, as 0.25 is
                // less than 1. Comparing squares spares the root.
                if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > f[0] * f[0] + f[1] * f[1] + f[2] * f[2])
                    std::copy(d, d + 3, f);
            }
            // A vertex welded to another takes over the offset of its master, so that both sides
            // of a seam move alike and no gap opens. If vertex 40 has master 12, the three floats
            // of 12 are copied to 40.
            for (int32_t i = 0; offsets && records && i < vcount && i < mesh->GetVertexRecordCount(); ++i) {
                const int32_t master = records[i].WeldMaster;
                if (master >= 0 && master < vcount && master != i)
                    std::copy(offsets + 3 * size_t(master), offsets + 3 * size_t(master) + 3, offsets + 3 * size_t(i));
            }
            mesh->EndUsingMorph(morph);
            // The part is now contained in the full morph and is marked for deletion.
            tree->Select(morph->GetID(), false, true);
        }
        // From here on the records of this node point at deleted morphs. That does no harm as long
        // as nothing follows them again; the node's destructor deletes just the records.
        tree->DeleteSelected();
        // Ends the use of the expanded array, so offsets must not be touched after this.
        full->Compress();
        mesh->EndUsingMorph(full);
    }
    if (!wasWelded) mesh->Unweld();
    KVX_ManagerTreeServices::AssignGroupPaths(tree);
}

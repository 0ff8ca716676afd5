// The figure export does not build a figure from scratch: it reads the figure the object
// came from as a tree of lines, changes what painting and sculpting changed (geometry file,
// morph channels with their dials, materials) and writes the tree out as a new figure.
//
// Map of this file:
//   materials
//   morphs
//   the file and the command
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/FileServices.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_CR2Tree.h"
#include "io/KVX_MovedMorphOffsets.h"
#include "io/KVX_PoserStrings.h"
#include "io/NamesInFiles.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "mesh/TWEMGroup2.h"
#include "platform/AtomicFile.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_Morph.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// WriteMorphsToCR2 takes both names from the template's "figure" block, and WriteFullBodyMorphCR2
// writes them below each valueOpDeltaAdd line. They have to be set before the morph tree is
// walked.
std::string CR2FigureName;
std::string CR2RootName;

namespace {

// Numbers of interface texts, fetched through UIText or FillTextSlot. Some of these texts hold
// slots that are filled in order, so a reworded text has to keep the number and order of its
// slots.
constexpr int CR2CannotCreateTextID = 1020;
constexpr int CR2BodyNodeMissingTextID = 1029;
constexpr int CR2NoFigureNodeTextID = 1030;
constexpr int CR2AbortedTextID = 1033;
constexpr int CR2NoMaterialMatchTextID = 1034;
constexpr int CR2LocateTemplateTextID = 1048;
constexpr int CR2ExportingTextID = 1049;
constexpr int CR2TemplateTextID = 1050;
constexpr int CR2RigWithoutOBJTextID = 1162;
constexpr int CR2RigWithoutDeformationTextID = 1163;
constexpr int CR2BakeTextID = 1164;
constexpr int CR2AutoRigLabelTextID = 581;
constexpr int CR2NewOBJLabelTextID = 583;
constexpr int CR2FilesTitleTextID = 631;

// The text with each "%s" or "%d" replaced by the next value, in order.
std::string CR2FillSlots(const char* text, std::initializer_list<std::string_view> values)
{
    std::string out;
    auto next = values.begin();
    for (const char* c = text; *c; ++c) {
        // A value is copied as it stands and not scanned again, so a percent sign inside a file or
        // figure name stays plain text. When the values run out, further slots are copied
        // unchanged: "%s, %d, %s" with the values A and B gives "A, B, %s".
        if (c[0] == '%' && (c[1] == 's' || c[1] == 'd') && next != values.end()) {
            out += *next++;
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

// Adds a line as the last child of parent and returns it, so that a caller can hang further lines
// below it. HasBlock is set together with the child, because a line that came from the template
// without a block gains one here.
TWEMCR2TreeNode* AppendCR2Child(TWEMCR2TreeNode* parent, std::string keyword, std::string value)
{
    auto* node = new TWEMCR2TreeNode(std::move(keyword), std::move(value));
    parent->AddChild(node);
    parent->HasBlock = true;
    return node;
}

TWEMCR2TreeNode* PrependCR2Child(TWEMCR2TreeNode* parent, std::string keyword, std::string value)
{
    auto* node = new TWEMCR2TreeNode(std::move(keyword), std::move(value));
    // The new line goes in front of the present first child, so lines added one after the other
    // end up in reverse: prepending A and then B leaves B, A. An empty parent has no child to
    // insert before and takes the plain route.
    if (TWEMTreeNode* first = parent->GetFirstChild()) first->InsertBefore(node);
    else parent->AddChild(node);
    parent->HasBlock = true;
    return node;
}

void SetCR2ChildValue(TWEMCR2TreeNode* parent, const char* keyword, const std::string& value)
{
    // Changes a line the template has. If there is none with that keyword, nothing is added, and a
    // material block keeps the set of lines it came with.
    if (TWEMCR2TreeNode* child = FindCR2Child(parent, keyword, nullptr, false)) child->SetValue(value);
}

// The lines every dial and morph channel begins with: its name, its limits and one static
// key at frame 0.
void AppendCR2ChannelHead(TWEMCR2TreeNode* channel, const std::string& name, const char* min, const char* max,
                          const char* trackingScale)
{
    // Limits and tracking scale arrive as text and go into the tree unrounded. The BODY dial and
    // the targetGeom channels share these lines but pass different values, for example limits of
    // 10000 against 100000.
    AppendCR2Child(channel, "name", name);
    AppendCR2Child(channel, "initValue", "0");
    AppendCR2Child(channel, "hidden", "0");
    AppendCR2Child(channel, "forceLimits", "4");
    AppendCR2Child(channel, "min", min);
    AppendCR2Child(channel, "max", max);
    AppendCR2Child(channel, "trackingScale", trackingScale);
    // The next two lines belong inside the "keys" block, so they are added to the returned node
    // and not to the channel.
    TWEMCR2TreeNode* keys = AppendCR2Child(channel, "keys", "");
    AppendCR2Child(keys, "static", "0");
    AppendCR2Child(keys, "k", "0 0");
    AppendCR2Child(channel, "interpStyleLocked", "0");
}

// The second half of a figure file lists each actor again with its channels: from the
// second "actor" line naming the first actor on.
TWEMCR2TreeNode* FindSecondHalfActor(const TWEMCR2TreeNode* root, const char* value, bool cutAtColon)
{
    TWEMCR2TreeNode* first = FindCR2Child(root, "actor", value, cutAtColon);
    if (!first) return nullptr;
    const std::string firstName(first->GetValue());
    // With value null the search goes on under the first actor's own name, not under any name;
    // otherwise it would stop at the second actor of the first half. For the actors hip, chest,
    // hip, chest it returns the second hip.
    return FindNextCR2Sibling(first, "actor", value ? value : firstName.c_str(), cutAtColon);
}

void ResolveCR2Name(std::string& name)
{
    ResolvePoserStringReference(name);
}

// All three numbers are handed to snprintf as doubles, so the format may hold at most three
// conversions, each for a double. Text beyond 127 characters is cut. The colours 0.5, 0.25 and 1
// with the KdColor format give "0.5000 0.2500 1.0000 1.0".
std::string FormatCR2(const char* format, double a, double b, double c)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Fixed notation with eight decimals, without an exponent: 0.5 becomes "0.50000000", and anything
// smaller than half of the last decimal becomes zero.
std::string FormatCR2Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", value);
    return text;
}

// Polygon groups linked to their second-half actors for one export; set while the morph
// tree is walked, gone however the export ends.
using CR2ActorLinks = std::vector<std::pair<TWEMGroup2*, TWEMCR2TreeNode*>>;
// Points at a list that WriteMorphsToCR2 keeps on its stack, so it owns nothing and is null
// outside a CR2ActorLinkScope. WriteFullBodyMorphCR2 tests it before use.
const CR2ActorLinks* g_cr2ActorLinks = nullptr;

class CR2ActorLinkScope {
public:
    // Keeps the address of links, which therefore have to outlive the scope. The destructor sets
    // null and does not restore an earlier value, so two scopes must not be nested.
    explicit CR2ActorLinkScope(const CR2ActorLinks& links) { g_cr2ActorLinks = &links; }
    ~CR2ActorLinkScope() { g_cr2ActorLinks = nullptr; }
    // Copying is ruled out because the copy's destructor would clear the pointer while the first
    // scope is still in use.
    CR2ActorLinkScope(const CR2ActorLinkScope&) = delete;
    CR2ActorLinkScope& operator=(const CR2ActorLinkScope&) = delete;
};

// Null when the managers, the object manager or a current mesh are absent; the callers in this
// file test for that.
KVX_Mesh* CR2CurrentMesh()
{
    KVX_WorkerManager* managers = GetManagers();
    return managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
}

constexpr const char* CR2FileText = "a figure file";

// The names the figure file will hold that come from the scene (its morphs and the file
// names of the materials' maps; the rest comes from the template), checked before anything
// is written.
bool CR2NamesFit(KVX_Mesh& mesh, bool morphs)
{
    TWEMSystem& system = WEMSystem();
    // Morph names matter to the file just when morphs are exported, so an unsuitable name does not
    // stop an export without them.
    if (morphs) {
        std::deque<KVX_Morph*> list;
        mesh.CollectMorphs(list);
        for (const KVX_Morph* morph : list)
            if (const char* name = morph->GetName(); name && BreaksPoserFile(name, false)) {
                // The first unsuitable name ends the check, so one warning is shown even when
                // several names would be refused.
                system.ShowWarning("%s", UnwritableNameText("morph", name, CR2FileText, PoserNameRule).c_str());
                return false;
            }
    }
    std::deque<TWEMMaterial*> materials;
    CollectMaterials(mesh.GetMaterialList(), materials);
    // These are the channels WriteNewCR2File passes to WriteChannelToCR2. A channel added there
    // has to be added here as well, or its map name would reach the file unchecked. Map names go
    // between quotes, hence the other rule and the true argument to BreaksPoserFile.
    for (const TWEMMaterial* material : materials)
        for (const char* channel : {"Color", "Bump", "Transparency"})
            if (const TWEMMaterialChannel* c = material->GetChannel(channel);
                c && BreaksPoserFile(c->GetMapFileName(), true)) {
                system.ShowWarning("%s", UnwritableNameText(std::string("map of the material ") + material->GetName(),
                                                            c->GetMapFileName(), CR2FileText, PoserQuotedNameRule)
                                             .c_str());
                return false;
            }
    return true;
}

} // namespace

// ==== materials ====

bool TWEMMaterial::WriteChannelToCR2(const char* channelName, const char* mapKeyword, TWEMCR2TreeNode* material) const
{
    // Carries one channel over into a "material" block of the template. Missing lines are left
    // missing, apart from the "0 0" line after a map. False means there was no channel or no
    // block; true does not tell whether any line changed.
    const TWEMMaterialChannel* channel = GetChannel(channelName);
    if (!channel || !material) return false;
    if (TWEMCR2TreeNode* map = FindCR2Child(material, mapKeyword, nullptr, false)) {
        std::string name = channel->GetMapFileName();
        if (!name.empty()) {
            MakePoserRuntimePath(name);
            map->SetValue("\"" + name + "\"");
            // A map line with a file name is followed by a "0 0" line. The next line is looked at
            // first, so that a template which already has it does not get a second one.
            const TWEMCR2TreeNode* next = map->GetNextSiblingGroup();
            if (!next || next->GetKeyword() != "0" || next->GetValue() != "0")
                map->InsertAfter(new TWEMCR2TreeNode("0", "0"));
        } else {
            // NO_MAP stands for a channel without a map, and ResolvePoserPath turns it back into
            // an empty name on import. A "0 0" line that follows is left where it is.
            map->SetValue("NO_MAP");
        }
    }
    const std::string name = channelName;
    if (CompareNoCase(name, "Color") == 0) {
        SetCR2ChildValue(material, "KdColor",
                         FormatCR2("%.4f %.4f %.4f 1.0", channel->Color[0], channel->Color[1], channel->Color[2]));
        // TextureColor is set to white when the channel has a map ID. With an ID of 0 the
        // template's value stays.
        if (channel->GetMapID() != 0) SetCR2ChildValue(material, "TextureColor", "1 1 1 1");
    } else if (CompareNoCase(name, "Bump") == 0) {
        SetCR2ChildValue(material, "bumpStrength", FormatCR2Number(channel->Strength));
    } else if (CompareNoCase(name, "Transparency") == 0) {
        // Both ends of the range get the same strength. They are changed together: a block without
        // tMin keeps its tMax too. The import takes the strength from tMax.
        if (TWEMCR2TreeNode* low = FindCR2Child(material, "tMin", nullptr, false)) {
            const std::string strength = FormatCR2Number(channel->Strength);
            low->SetValue(strength);
            SetCR2ChildValue(material, "tMax", strength);
        }
    }
    return true;
}

// ==== morphs ====

void KVX_Mesh::WriteMorphsToCR2(TWEMCR2TreeNode* tree)
{
    if (!tree) return;
    // The null value starts the walk at the second listing of whichever actor comes first. A
    // figure that does not repeat its first actor gets no morphs.
    TWEMCR2TreeNode* actor = FindSecondHalfActor(tree, nullptr, false);
    if (!actor) return;
    std::deque<TWEMGroup2*> groups;
    CollectGroups(GetGroupList(), groups);
    CR2ActorLinks links;
    for (; actor; actor = FindNextCR2Sibling(actor, "actor", nullptr, false)) {
        // Each actor takes the first polygon group whose name matches up to the colon, so the
        // group "hip" serves the actor "hip:1". One group may be linked to several actors, and an
        // actor without a group gets no link.
        for (TWEMGroup2* group : groups)
            if (NamesMatchUpToColon(group->GetName(), actor->GetValue())) {
                links.emplace_back(group, actor);
                break;
            }
    }
    // The export walks the groups in the mesh's order.
    CR2ActorLinks ordered;
    // The links were gathered in the order of the actors and are sorted here by group. With the
    // groups A, B and the links B-b, A-a, B-c the result is A-a, B-b, B-c; links of the same group
    // keep their order.
    for (TWEMGroup2* group : groups)
        for (const auto& link : links)
            if (link.first == group) ordered.push_back(link);

    TWEMCR2TreeNode* figure = FindCR2Child(tree, "figure", nullptr, false);
    if (!figure) {
        WEMSystem().ShowWarning("%s", UIText(CR2NoFigureNodeTextID));
        return;
    }
    // The names are cut to 255 characters before a string reference in them is resolved, so the
    // resolved text may have another length.
    if (const TWEMCR2TreeNode* name = FindCR2Child(figure, "name", nullptr, false)) {
        CR2FigureName = name->GetValue().substr(0, 255);
        ResolveCR2Name(CR2FigureName);
    }
    if (const TWEMCR2TreeNode* root = FindCR2Child(figure, "root", nullptr, false)) {
        CR2RootName = root->GetValue().substr(0, 255);
        ResolveCR2Name(CR2RootName);
    }
    KVX_WorkerManager* managers = GetManagers();
    if (!managers || !managers->IOManager || !GetMorphTree()) return;
    // Stands after ordered, so it is destroyed first and the global pointer is cleared before the
    // list goes. It covers the whole traversal below.
    CR2ActorLinkScope scope(ordered);
    // The callback captures nothing and gets what it needs through one untyped pointer, so the
    // manager and the tree travel together in this struct.
    struct Walk {
        KVX_IOManager* Files;
        TWEMCR2TreeNode* Tree;
    } walk{managers->IOManager, tree};
    KVX_TreeGroup::Traverse(
        GetMorphTree(), 0,
        [](TWEMTreeNode* node, int depth, void* user) {
            auto* w = static_cast<Walk*>(user);
            auto* group = dynamic_cast<KVX_TreeGroup*>(node);
            // A node that is no KVX_TreeGroup answers true, the same answer WriteFullBodyMorphCR2
            // gives for a group it passes over.
            return !group || w->Files->WriteFullBodyMorphCR2(group, depth, w->Tree);
        },
        &walk, false);
}

// Handles the morphs of one group: for each it adds a dial to BODY if CR2SetupFullBodyMorphs is
// set, then a targetGeom channel to every linked actor in which the morph moves vertices. The
// figure and root names and the actor links have to be set beforehand, as WriteMorphsToCR2 does.
// False means that the mesh, the tree, the second BODY listing or its channels are missing; a
// read-only or hidden group is passed over with true.
bool KVX_IOManager::WriteFullBodyMorphCR2(KVX_TreeGroup* group, int, TWEMCR2TreeNode* tree)
{
    KVX_Mesh* mesh = CR2CurrentMesh();
    if (!mesh || !tree) return false;
    if (!group || group->IsReadOnly() || group->IsHidden()) return true;
    TWEMSystem& system = WEMSystem();
    for (KVX_Thingy* member : group->GetMembers()) {
        auto* morph = dynamic_cast<KVX_Morph*>(member);
        // LoadCR2File marks the morph targets it reads as read-only, so these are not written
        // again as if they were new.
        if (!morph || morph->IsReadOnly()) continue;
        const std::string morphName = morph->GetName();
        if (CR2SetupFullBodyMorphs) {
            // The dial belongs in the second listing of BODY, which is the one with channels.
            // FindSecondHalfActor would find it in one call; the two steps here give a missing
            // first listing its own warning. The search stops at the colon, so the number after it
            // need not agree with the figure's.
            TWEMCR2TreeNode* first = FindCR2Child(tree, "actor", "body:3", true);
            if (!first) system.ShowWarning("%s", CR2FillSlots(UIText(CR2BodyNodeMissingTextID), {"1"}).c_str());
            TWEMCR2TreeNode* body = first ? FindNextCR2Sibling(first, "actor", "body:3", true) : nullptr;
            if (!body) {
                system.ShowMessage("%s", "Cannot find the body node! (2)");
                return false;
            }
            TWEMCR2TreeNode* channels = FindCR2Child(body, "Channels", nullptr, false);
            if (!channels) {
                system.ShowMessage("%s", "Cannot find the channels node!");
                return false;
            }
            // The dial carries the morph's name, and the targetGeom channels below name the same
            // dial after valueOpDeltaAdd. That shared name ties the parts in the separate actors
            // to one dial.
            TWEMCR2TreeNode* dial = PrependCR2Child(channels, "valueParm", morphName);
            AppendCR2ChannelHead(dial, morphName, "-10000", "10000", "0.02");
        }
        // Built once per morph, outside the loop over the actors, which all ask it for their
        // vertices.
        KVX_MovedMorphOffsets offsets(*mesh, morph);
        if (!g_cr2ActorLinks) continue;
        for (const auto& [polygonGroup, actor] : *g_cr2ActorLinks) {
            TWEMCR2TreeNode* channels = FindCR2Child(actor, "Channels", nullptr, false);
            if (!channels) continue;
            const int32_t vertices = polygonGroup->GetVertexCount();
            int32_t moved = 0;
            // The moved vertices are counted before anything is written, because the "indexes"
            // line with the count comes ahead of the deltas. A group of 500 vertices with 12 moved
            // ones gets indexes 12, numbDeltas 500 and 12 "d" lines.
            for (int32_t v = 0; v < vertices; ++v) moved += offsets.Moved(polygonGroup->Vertices[size_t(v)]) != nullptr;
            // An actor the morph does not touch gets no channel, which keeps a morph of the face
            // out of the legs.
            if (moved == 0) continue;
            // A channel of that name already in the template is emptied and filled anew in its
            // place, so that the actor does not end up with two targets of the same name.
            TWEMCR2TreeNode* target = FindCR2Child(channels, "targetGeom", morphName.c_str(), false);
            if (target) target->DeleteChildren();
            else target = PrependCR2Child(channels, "targetGeom", morphName);
            AppendCR2ChannelHead(target, morphName, "-100000", "100000", "0.0196772");
            // The order of the next lines counts: figure, root actor and dial are bare lines
            // without a keyword, known by their position after valueOpDeltaAdd. ReadCR2ActorLine
            // reads them back the same way.
            AppendCR2Child(target, "valueOpDeltaAdd", "");
            AppendCR2Child(target, CR2FigureName, "");
            AppendCR2Child(target, CR2RootName, "");
            AppendCR2Child(target, morphName, "");
            AppendCR2Child(target, "deltaAddDelta", "1.0");
            AppendCR2Child(target, "indexes", std::to_string(moved));
            AppendCR2Child(target, "numbDeltas", std::to_string(vertices));
            TWEMCR2TreeNode* deltas = AppendCR2Child(target, "deltas", "");
            for (int32_t v = 0; v < vertices; ++v)
                if (const float* offset = offsets.Moved(polygonGroup->Vertices[size_t(v)])) {
                    // The number written is the vertex's place in the polygon group, not its index
                    // in the mesh. For a group holding the mesh vertices 40, 41 and 57, an offset
                    // of vertex 57 becomes a line beginning "d 2".
                    char line[128];
                    std::snprintf(line, sizeof line, "%d %.8f %.8f %.8f", v, double(offset[0]), double(offset[1]),
                                  double(offset[2]));
                    AppendCR2Child(deltas, "d", line);
                }
        }
    }
    return true;
}

// ==== the file and the command ====

bool KVX_IOManager::WriteNewCR2File(const std::string& templatePath, const std::string& outputPath)
{
    KVX_Mesh* mesh = CR2CurrentMesh();
    KVX_WorkerManager* managers = GetManagers();
    if (!mesh || !managers) return false;
    TWEMSystem& system = WEMSystem();
    // Comes ahead of CR2NamesFit so that the check sees the map names in the form in which they
    // are written later.
    if (managers->MapManager) managers->MapManager->PrefixMapFileNames();
    if (!CR2NamesFit(*mesh, ExportMorphs)) return false;
    std::unique_ptr<TWEMCR2TreeNode> tree(ReadCR2Tree(templatePath));
    if (!tree) return false;

    if (CR2SaveNewOBJ) {
        system.ShowMessage("%s", "Please choose a file name (and location) for the newly created OBJ file.");
        KVX_Application* app = GetApplication();
        std::string scratchFolder;
        std::string& folder = app ? app->ExportPath : scratchFolder;
        std::string objPath;
        if (!system.SaveFileDialog(objPath, folder, "Object Files", "OBJ", "", true)) {
            system.ShowWarning("%s", UIText(CR2AbortedTextID));
            return false;
        }
        // Has to precede WriteOBJFile, which writes the positions.
        mesh->CopyWeldedPositions();
        if (!WriteOBJFile(mesh, objPath, false, true)) return false;
        // The path is turned into its runtime form after the geometry is written, since writing
        // needs the real path on disk.
        MakePoserRuntimePath(objPath);
        // Every figureResFile line at the top level is changed, not just the first, so that the
        // figure does not name two different geometries.
        for (TWEMCR2TreeNode* line = FindCR2Child(tree.get(), "figureResFile", nullptr, false); line;
             line = FindNextCR2Sibling(line, "figureResFile", nullptr, false))
            line->SetValue(objPath);
    }
    if (ExportMorphs) mesh->WriteMorphsToCR2(tree.get());
    if (CR2AutoRig) AdjustCR2Joints(mesh, tree.get());

    if (TWEMCR2TreeNode* figure = FindCR2Child(tree.get(), "figure", nullptr, false)) {
        std::deque<TWEMMaterial*> materials;
        CollectMaterials(mesh->GetMaterialList(), materials);
        for (TWEMCR2TreeNode* node = FindCR2Child(figure, "material", nullptr, false); node;
             node = FindNextCR2Sibling(node, "material", nullptr, false)) {
            // The first material whose name matches up to the colon wins. A block without a match
            // is reported and keeps the template's values, and the export goes on.
            TWEMMaterial* match = nullptr;
            for (TWEMMaterial* material : materials)
                if (NamesMatchUpToColon(material->GetName(), node->GetValue())) {
                    match = material;
                    break;
                }
            if (!match) {
                system.ShowWarning("%s", FillTextSlot(CR2NoMaterialMatchTextID, node->GetValue()).c_str());
                continue;
            }
            // Three channels are written. A reflectionMap line, which the import does read, stays
            // as it is in the template.
            match->WriteChannelToCR2("Color", "textureMap", node);
            match->WriteChannelToCR2("Bump", "bumpMap", node);
            match->WriteChannelToCR2("Transparency", "transparencyMap", node);
        }
    }

    TWEMAtomicFile out(outputPath);
    // The conditions are tested from left to right and stop at the first failure, so Commit is
    // reached after the whole tree has been written and not before.
    if (!out.IsOpen() || !WriteCR2Block(out.GetFile(), tree->GetFirstChildNode(), 0) || !out.Commit()) {
        std::string warning = FillTextSlot(CR2CannotCreateTextID, outputPath);
        if (out.IsRefused()) warning += ": " + out.GetRefusal();
        system.ShowWarning("%s", warning.c_str());
        return false;
    }
    // "Figure.cr2" gets the thumbnail "Figure.rsr" beside it.
    std::string thumbnail = outputPath;
    RemoveExtension(thumbnail);
    thumbnail += ".rsr";
    // The thumbnail is copied after the figure has been committed. If the copy fails, the method
    // answers false although the new figure is already in place, and a warning appears when there
    // is a refusal to report.
    if (CopyFileOverwrite(system.DataRoot + "Data/Qorn.rsr", thumbnail)) return true;
    if (const std::string refusal = platform::ReplacementRefusal(thumbnail); !refusal.empty())
        system.ShowWarning("%s", (FillTextSlot(CR2CannotCreateTextID, thumbnail) + ": " + refusal).c_str());
    return false;
}

// Finds the figure that serves as template. An object that came from a CR2 file uses that file, or
// a search for it if it has moved. Any other source, a CRZ file included, leads to the file
// dialog. False means there is no template, and ExportCR2 then writes nothing.
bool KVX_IOManager::LocateCR2Template(const KVX_Object& object, std::string& templatePath)
{
    TWEMSystem& system = WEMSystem();
    KVX_Application* app = GetApplication();
    std::string scratchFolder;
    std::string& folder = app ? app->ExportPath : scratchFolder;
    templatePath.clear();
    const std::string& source = object.FileName;
    // The length test comes first because substr needs at least four characters; a name that is
    // just ".cr2" does not count either.
    if (source.size() > 4 && CompareNoCase(std::string_view(source).substr(source.size() - 4), ".CR2") == 0) {
        templatePath = source;
        if (FileExists(templatePath)) return true;
        bool cancelled = false;
        return app && app->FindFileInSearchPaths(templatePath, true, &cancelled);
    }
    system.ShowMessage("%s", UIText(CR2LocateTemplateTextID));
    return system.OpenFileDialog(templatePath, folder, "CR2 Files", "CR2", "", true);
}

bool KVX_IOManager::ExportCR2()
{
    TWEMSystem& system = WEMSystem();
    if (!CR2SaveNewOBJ && CR2AutoRig &&
        !system.Confirm(true, "%s",
                        CR2FillSlots(UIText(CR2RigWithoutOBJTextID),
                                     {UIText(CR2AutoRigLabelTextID), UIText(CR2NewOBJLabelTextID),
                                      UIText(CR2NewOBJLabelTextID)})
                            .c_str()))
        return false;
    if (KVX_Mesh* mesh = CR2CurrentMesh()) {
        // Both flags start as true, so an object without morphs counts as undeformed. They are
        // gathered over all morphs together, and values up to 1e-30 in size count as zero.
        bool allStrengthsZero = true, allDeltasZero = true;
        std::unique_ptr<WEMList<KVX_Morph*>> morphs(mesh->CreateMorphList());
        if (morphs)
            for (KVX_Morph* morph : *morphs) {
                if (std::fabs(morph->Strength) > 1e-30f) allStrengthsZero = false;
                // One offset that is not zero settles the question, so the vertices of later
                // morphs are not walked; their strengths are still looked at.
                if (!allDeltasZero) continue;
                KVX_MovedMorphOffsets use(*mesh, morph);
                for (int32_t v = 0; v < morph->GetVCount() && allDeltasZero; ++v) {
                    const float* offset = morph->GetVertex(v);
                    allDeltasZero = std::fabs(offset[0]) <= 1e-30f && std::fabs(offset[1]) <= 1e-30f &&
                                    std::fabs(offset[2]) <= 1e-30f;
                }
            }
        // Asked when morphs are in effect while a new geometry file is to be written. A morph with
        // strength 0.5 and one moved vertex is enough.
        if (CR2SaveNewOBJ && !allStrengthsZero && !allDeltasZero && !system.Confirm(true, "%s", UIText(CR2BakeTextID)))
            return false;
        // The opposite case: joints are to be adjusted, but no deformation is there to adjust them
        // to, for instance because all strengths are 0.
        if (CR2AutoRig && (allStrengthsZero || allDeltasZero) &&
            !system.Confirm(true, "%s",
                            CR2FillSlots(UIText(CR2RigWithoutDeformationTextID), {UIText(CR2AutoRigLabelTextID)})
                                .c_str()))
            return false;
    }
    KVX_WorkerManager* managers = GetManagers();
    KVX_Object* object = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentObject() : nullptr;
    if (!object) return false;
    KVX_Application* app = GetApplication();
    std::string scratchFolder;
    std::string& folder = app ? app->ExportPath : scratchFolder;
    std::string output;
    std::string defaultName = object->GetName();
    RemoveExtension(defaultName);
    const std::string title = FillTextSlot(CR2FilesTitleTextID, "CR2");
    if (!system.SaveFileDialog(output, folder, title.c_str(), "CR2", defaultName.c_str(), true)) return false;

    std::string templatePath;
    // The output is chosen first, then the template. Cancelling either dialog ends the command
    // before a file is written.
    if (!LocateCR2Template(*object, templatePath)) return false;
    system.ShowStatus("%s", FillTextSlot(CR2ExportingTextID, output).c_str());
    system.ShowStatus("%s", FillTextSlot(CR2TemplateTextID, templatePath).c_str());
    return WriteNewCR2File(templatePath, output);
}

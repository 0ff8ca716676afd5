// Joint adjustment of a figure template: every joint point of an actor is carried from
// the box of its polygon group in the base shape to the box in the deformed shape, per
// axis; points along one joint axis and the sphere matrices go through the actor's own
// orientation frame.
#include "io/KVX_CR2Import.h"

#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "mesh/TWEMGroup2.h"
#include "scene/KVX_Mesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <string>

namespace {
namespace cr2_joints {

constexpr int NoGroupTextID = 1031;

// Fixed-point text that does not depend on the locale.
std::string FormatJointNumber(double value, int decimals)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    // A finite float printed with 8 decimals needs at most 49 characters (sign, 39 digits, point,
    // 8 decimals), so the buffer holds it. The text "0" stands in only for a double too long for
    // the buffer.
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string FormatJointTriple(const float p[3], int decimals)
{
    return FormatJointNumber(p[0], decimals) + ' ' + FormatJointNumber(p[1], decimals) + ' ' +
           FormatJointNumber(p[2], decimals);
}

// Counts words split by spaces and tabs. ReadCR2Numbers looks only at the first words it is asked
// for, so a caller that needs an exact count has to check it here: "1 0 0 0" would still pass as
// three numbers.
size_t CountJointWords(std::string_view text)
{
    size_t words = 0;
    bool inWord = false;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t';
        if (!blank && !inWord) ++words;
        inWord = !blank;
    }
    return words;
}

// Maps box centre to box centre and stretches the distance from it. With a base box from 0 to 2
// and a deformed box from 1 to 5, CentreB is 1, CentreA is 3 and Scale is 2, so the edge 2 becomes
// (2 - 1) * 2 + 3 = 5, again an edge.
void MapJointPoint(const CR2JointFrame& frame, const float p[3], float out[3])
{
    for (int k = 0; k < 3; ++k) out[k] = (p[k] - frame.CentreB[k]) * frame.Scale[k] + frame.CentreA[k];
}

// v' = v x m for a row vector with the translation in the last row.
void RowTimesMatrix(const float v[3], const float m[16], float out[3])
{
    // v is still read after out[0] has been written, so out must not be the same array as v.
    for (int j = 0; j < 3; ++j) out[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + m[12 + j];
}

// (((p - CentreB) x M1) o Scale) x M2 + CentreA
void MapOrientedJointPoint(const CR2JointFrame& frame, const float p[3], float out[3])
{
    float d[3], r[3];
    for (int k = 0; k < 3; ++k) d[k] = p[k] - frame.CentreB[k];
    RowTimesMatrix(d, frame.M1, r);
    for (int k = 0; k < 3; ++k) r[k] *= frame.Scale[k];
    RowTimesMatrix(r, frame.M2, out);
    for (int k = 0; k < 3; ++k) out[k] += frame.CentreA[k];
}

void MultiplyJointMatrices(const float a[16], const float b[16], float out[16])
{
    // The product is collected in a local array, so out may be the same array as a or b.
    float result[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
            result[4 * i + j] = sum;
        }
    std::copy(result, result + 16, out);
}

void TransposeJointMatrix(float m[16])
{
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) std::swap(m[4 * i + j], m[4 * j + i]);
}

// A value given along one axis: the point with that coordinate and zeros elsewhere, mapped;
// a value that is no finite number stays.
void AdjustJointAxisValue(TWEMCR2TreeNode* node, const CR2JointFrame& frame, int axis,
                          void (*map)(const CR2JointFrame&, const float*, float*))
{
    float value;
    if (!node || axis < 0 || axis > 2 || !ReadCR2Numbers(node->GetValue(), &value, 1)) return;
    // The zeros matter for the oriented map: the rotation mixes the axes, so the distance of 0
    // from CentreB on the other two axes also enters the result. In MapJointPoint each axis stands
    // alone and they have no effect.
    float p[3] = {0, 0, 0}, mapped[3];
    p[axis] = value;
    map(frame, p, mapped);
    node->SetValue(FormatJointNumber(mapped[axis], 8));
}

int JointAxis(char letter)
{
    switch (letter) {
    case 'x': case 'X': return 0;
    case 'y': case 'Y': return 1;
    case 'z': case 'Z': return 2;
    default: return -1;
    }
}

// The eight row nodes after "sphereMatsRaw" as two matrices, each mapped when all four of
// its rows are there and readable.
void AdjustSphereMatrices(TWEMCR2TreeNode* start, const CR2JointFrame& frame)
{
    // The rows are siblings that follow the start node, not its children. A row's first number is
    // the node's keyword and the other three are its value, which is why both are parsed and
    // written back together.
    TWEMCR2TreeNode* node = start->GetNextSiblingGroup();
    for (int matrix = 0; matrix < 2; ++matrix) {
        TWEMCR2TreeNode* rows[4];
        float s[16];
        for (int j = 0; j < 4; ++j) {
            while (node && node->GetKeyword().empty()) node = node->GetNextSiblingGroup();
            // All four rows are read before one is changed, so a matrix is never left half mapped.
            // A bad row ends the whole function: if it lies in the second matrix, the first has
            // already been rewritten and stays so.
            if (!node || CountJointWords(node->GetValue()) != 3 || !ReadCR2Numbers(node->GetKeyword(), &s[4 * j], 1) ||
                !ReadCR2Numbers(node->GetValue(), &s[4 * j + 1], 3))
                return;
            rows[j] = node;
            node = node->GetNextSiblingGroup();
        }
        // The file keeps the translation in the fourth row. After the transpose it sits in s[3],
        // s[7] and s[11], where it is taken out so that it can be mapped apart from the rest.
        TransposeJointMatrix(s);
        const float t[3] = {s[3], s[7], s[11]};
        s[3] = s[7] = s[11] = 0;
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k) s[4 * i + k] *= frame.Scale[k];
        float d[3], k2[3], r[3], rotated[3];
        for (int k = 0; k < 3; ++k) {
            d[k] = frame.CentreB[k] - t[k];
            // Without rotation the two parts add up to MapJointPoint. With t = 3, CentreB = 1,
            // Scale = 2 and CentreA = 3, the turned part is (1 - 3) * 2 = -4 and this one is 2 * 2
            // * 2 + 3 = 11, together 7, the same as (3 - 1) * 2 + 3.
            k2[k] = 2 * (t[k] - frame.CentreB[k]) * frame.Scale[k] + frame.CentreA[k];
        }
        RowTimesMatrix(d, frame.M1, rotated);
        for (int k = 0; k < 3; ++k) rotated[k] *= frame.Scale[k];
        RowTimesMatrix(rotated, frame.M2, r);
        for (int k = 0; k < 3; ++k) s[4 * k + 3] = r[k] + k2[k];
        // Back to the file's row layout before the rows are written.
        TransposeJointMatrix(s);
        for (int j = 0; j < 4; ++j) {
            rows[j]->SetLine(FormatJointNumber(s[4 * j], 8), FormatJointTriple(&s[4 * j + 1], 8));
        }
    }
}

} // namespace cr2_joints
} // namespace

CR2JointFrame::CR2JointFrame()
{
    // Indices 0, 5, 10 and 15 are the diagonal, so both matrices start as identity and an actor
    // without a readable orientation is mapped along the plain axes.
    for (int i = 0; i < 16; ++i) M1[i] = M2[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Builds the turn about x, then y, then z for row vectors, with angles in radians. The inverse
// needs both the negated angles and the reversed order z, y, x; negating alone would not undo a
// turn about more than one axis.
void MakeRotationXYZ(float m[16], float a, float b, float c, bool inverse)
{
    using namespace cr2_joints;
    if (inverse) {
        a = -a;
        b = -b;
        c = -c;
    }
    const float rx[16] = {1, 0, 0, 0, 0, std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a), 0, 0, 0, 0, 1};
    const float ry[16] = {std::cos(b), 0, -std::sin(b), 0, 0, 1, 0, 0, std::sin(b), 0, std::cos(b), 0, 0, 0, 0, 1};
    const float rz[16] = {std::cos(c), -std::sin(c), 0, 0, std::sin(c), std::cos(c), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float product[16];
    if (inverse) {
        MultiplyJointMatrices(rz, ry, product);
        MultiplyJointMatrices(product, rx, m);
    } else {
        MultiplyJointMatrices(rx, ry, product);
        MultiplyJointMatrices(product, rz, m);
    }
}

void AdjustCR2InitValue(TWEMCR2TreeNode* node, const CR2JointFrame& frame, int axis)
{
    cr2_joints::AdjustJointAxisValue(node, frame, axis, cr2_joints::MapJointPoint);
}

void AdjustCR2JointPoint(TWEMCR2TreeNode* node, const CR2JointFrame& frame, int axis)
{
    cr2_joints::AdjustJointAxisValue(node, frame, axis, cr2_joints::MapOrientedJointPoint);
}

// Unlike the single-axis values, all three coordinates are mapped at once and written with 6
// decimals. A missing node or fewer than three readable numbers leaves the tree unchanged.
void AdjustCR2Center(TWEMCR2TreeNode* node, const CR2JointFrame& frame)
{
    float p[3], mapped[3];
    if (!node || !ReadCR2Numbers(node->GetValue(), p, 3)) return;
    cr2_joints::MapJointPoint(frame, p, mapped);
    node->SetValue(cr2_joints::FormatJointTriple(mapped, 6));
}

void AdjustCR2JointChannel(TWEMCR2TreeNode* channel, const CR2JointFrame& frame)
{
    using namespace cr2_joints;
    if (!channel) return;
    const std::string_view keyword = channel->GetKeyword();
    // The axis is the letter before "Offset", so "yOffsetA" gives axis 1. Only the start of the
    // keyword is compared, which lets suffixes through.
    if (keyword.size() > 1 && CompareNoCaseN(keyword.substr(1), "Offset", 6) == 0) {
        const int axis = JointAxis(keyword[0]);
        // A letter other than x, y or z ends the work on this channel, its sphere matrices and
        // centres included.
        if (axis < 0) return;
        AdjustCR2InitValue(FindCR2Child(channel, "initValue", nullptr, false), frame, axis);
    } else if (CompareNoCaseN(keyword, "twist", 5) == 0) {
        // Here the axis letter follows the word, as in "twistZ" for axis 2; the length test keeps
        // a bare "twist" from being read past its end.
        const int axis = keyword.size() > 5 ? JointAxis(keyword[5]) : -1;
        if (axis < 0) return;
        AdjustCR2JointPoint(FindCR2Child(channel, "startPt", nullptr, false), frame, axis);
        AdjustCR2JointPoint(FindCR2Child(channel, "endPt", nullptr, false), frame, axis);
    }
    if (TWEMCR2TreeNode* sphere = FindCR2Child(channel, "sphereMatsRaw", nullptr, false))
        AdjustSphereMatrices(sphere, frame);
    for (TWEMCR2TreeNode* center = FindCR2Child(channel, "center", nullptr, false); center;
         center = FindNextCR2Sibling(center, "center", nullptr, false))
        AdjustCR2Center(center, frame);
}

// Rewrites the values of the tree in place and only reads the mesh. A second run on the same tree
// would map the already mapped points again, so it must be called once per loaded tree.
void KVX_IOManager::AdjustCR2Joints(KVX_Mesh* mesh, TWEMCR2TreeNode* tree)
{
    using namespace cr2_joints;
    if (!mesh || !tree) return;
    TWEMCR2TreeNode* first = FindCR2Child(tree, "actor", nullptr, false);
    const std::string firstName(first ? first->GetValue() : std::string_view());
    // Work starts where the first actor's name comes up again: in the order hip, chest, hip, chest
    // it begins at the third actor. The earlier entries are passed over, and if the name does not
    // recur nothing is adjusted.
    TWEMCR2TreeNode* actor = first ? FindNextCR2Sibling(first, "actor", firstName.c_str(), false) : nullptr;
    std::deque<TWEMGroup2*> groups;
    CollectGroups(mesh->GetGroupList(), groups);
    const int32_t vcount = mesh->GetVCount();
    const float* deformed = mesh->GetWorkingPositions().GetData();
    const float* base = mesh->GetBasePositions().GetData();
    for (; actor; actor = FindNextCR2Sibling(actor, "actor", nullptr, false)) {
        TWEMGroup2* group = nullptr;
        for (TWEMGroup2* candidate : groups)
            if (NamesMatchUpToColon(candidate->GetName(), actor->GetValue())) {
                group = candidate;
                break;
            }
        if (!group) {
            // Having no group is accepted silently for BODY; other actors are reported, and the
            // loop goes on with the next one.
            if (!NamesMatchUpToColon(actor->GetValue(), "BODY"))
                WEMSystem().ShowWarning(UIText(NoGroupTextID), std::string(actor->GetValue()).c_str());
            continue;
        }
        if (!FindCR2Child(actor, "origin", nullptr, false) || !deformed || !base) continue;

        // Boxes over the group's vertices; a group without one leaves the actor as it is.
        float minA[3], maxA[3], minB[3], maxB[3];
        bool any = false;
        for (int32_t v : group->Vertices) {
            // Indices outside the mesh are left out of the boxes, since both position arrays are
            // read directly by index.
            if (v < 0 || v >= vcount) continue;
            const float* a = deformed + 3 * size_t(v);
            const float* b = base + 3 * size_t(v);
            for (int k = 0; k < 3; ++k) {
                // The first valid vertex seeds all the limits, so the uninitialised arrays are
                // never read.
                minA[k] = any ? std::min(minA[k], a[k]) : a[k];
                maxA[k] = any ? std::max(maxA[k], a[k]) : a[k];
                minB[k] = any ? std::min(minB[k], b[k]) : b[k];
                maxB[k] = any ? std::max(maxB[k], b[k]) : b[k];
            }
            any = true;
        }
        if (!any) continue;
        CR2JointFrame frame;
        for (int k = 0; k < 3; ++k) {
            const float sizeB = maxB[k] - minB[k];
            // A box that is flat along an axis in the base shape gets scale 1 there, which avoids
            // a division by zero; points then only move with the centre on that axis.
            frame.Scale[k] = sizeB > 1e-30f ? (maxA[k] - minA[k]) / sizeB : 1.0f;
            frame.CentreA[k] = (minA[k] + maxA[k]) * 0.5f;
            frame.CentreB[k] = (minB[k] + maxB[k]) * 0.5f;
        }
        float angles[3];
        // The orientation is looked up before the children are walked, because the channels need
        // both matrices wherever that line stands in the actor. The two come from the same angles,
        // so M2 undoes M1.
        if (TWEMCR2TreeNode* orientation = FindCR2Child(actor, "orientation", nullptr, false);
            orientation && ReadCR2Numbers(orientation->GetValue(), angles, 3)) {
            MakeRotationXYZ(frame.M1, angles[0], angles[1], angles[2], false);
            MakeRotationXYZ(frame.M2, angles[0], angles[1], angles[2], true);
        }
        for (TWEMCR2TreeNode* child = actor->GetFirstChildNode(); child; child = child->GetNextSiblingGroup()) {
            const std::string_view keyword = child->GetKeyword();
            // These three are points in plain axes and skip the orientation frame; only twist
            // points and sphere matrices inside the channels use it.
            if (CompareNoCase(keyword, "origin") == 0 || CompareNoCase(keyword, "endPoint") == 0 ||
                CompareNoCase(keyword, "center") == 0) {
                AdjustCR2Center(child, frame);
            } else if (CompareNoCase(keyword, "channels") == 0) {
                for (TWEMCR2TreeNode* channel = child->GetFirstChildNode(); channel;
                     channel = channel->GetNextSiblingGroup())
                    AdjustCR2JointChannel(channel, frame);
            }
        }
    }
}

#pragma once
// Figure import helpers shared with the figure export and the joint adjustment.
//
// Map of this file:
//   joint adjustment
#include "foundation/KVX_Thingy.h"
#include "foundation/TWEMThingy.h"
#include "foundation/WEMList.h"
#include "io/KVX_CR2Tree.h"

#include <string>
#include <string_view>

class KVX_Morph;
class KVX_TreeGroup;

// One actor morph driven by a BODY dial, scaled by the dial's factor.
struct TJoinFullBodyMorphs_MorphNode {
    float Factor = 1.0f;
    KVX_Morph* Morph = nullptr; // not owned
};

// One BODY dial that drives morphs in one or more actors; named after the dial.
class TJoinFullBodyMorphsNode : public virtual KVX_Thingy, public virtual TWEMThingy {
public:
    TJoinFullBodyMorphsNode();
    ~TJoinFullBodyMorphsNode() override;
    TJoinFullBodyMorphsNode(const TJoinFullBodyMorphsNode&) = delete;
    TJoinFullBodyMorphsNode& operator=(const TJoinFullBodyMorphsNode&) = delete;
    void AddMorph(KVX_Morph* morph, float factor);
    // Owned records in reading order; the morphs are the mesh's.
    WEMList<TJoinFullBodyMorphs_MorphNode*>* Morphs = nullptr;
};

// Reads the file once for its last "figureResFile" line and rewinds it. False, with an
// error naming the file and line, when its braces do not balance.
bool PrescanCR2File(CR2ReadState& state, const std::string& path);
// A figure file's reference to another file (quoted, "GetStringRes(t,i)", ":Runtime:..."
// with ':' or '\' steps, or NO_MAP) as a path of this system, resolved against folder, the
// figure file's folder. A reference whose ".." steps leave the runtime folder is refused:
// path becomes empty and the answer is false.
bool ResolvePoserPath(std::string& path, const std::string& folder);
// First group of the tree (a group, then its children, then its next sibling) whose name
// equals name without regard to case.
KVX_TreeGroup* FindTreeGroupByName(KVX_TreeGroup* root, std::string_view name);
// The first count blank-separated words of text as finite numbers (locale independent);
// false, out untouched, when there are fewer or one is no finite number.
bool ReadCR2Numbers(std::string_view text, float* out, int count);

// ==== joint adjustment (KVX_CR2Joints.cpp) ====
struct CR2JointFrame {
    float CentreA[3] = {0, 0, 0}; // deformed box centre
    float CentreB[3] = {0, 0, 0}; // base box centre
    float Scale[3] = {1, 1, 1};
    float M1[16]; // rotation from the actor's orientation, row by row
    float M2[16]; // its inverse
    CR2JointFrame();
};
void MakeRotationXYZ(float m[16], float a, float b, float c, bool inverse);
void AdjustCR2JointChannel(TWEMCR2TreeNode* channel, const CR2JointFrame& frame);
void AdjustCR2InitValue(TWEMCR2TreeNode* node, const CR2JointFrame& frame, int axis);
void AdjustCR2JointPoint(TWEMCR2TreeNode* node, const CR2JointFrame& frame, int axis);
void AdjustCR2Center(TWEMCR2TreeNode* node, const CR2JointFrame& frame);

/*
 * Checks that joint values read from a CR2 template follow a mesh whose shape has changed, and
 * that rotation matrices and their inverses agree. The first test imports a figure, deforms groups
 * in its working vertices, reads a template into a tree and lets the IO manager rewrite that tree
 * in place. The values are then compared mostly as text, which checks number formatting along with
 * the arithmetic. The second test needs no mesh.
 */
#include "io/KVX_CR2Import.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "mesh/TWEMGroup2.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_ObjectManager.h"
#include "tests/io/CR2Fixture.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace cr2_joints_test {

// Kept at namespace scope because the warning callback is a lambda without captures and cannot
// reach the fixture.
std::vector<std::string> JointWarnings;

// Second-half actors: hip (stretched to twice its width), chest (unmoved), head (no
// origin), lHand (its group emptied), BODY and an actor without a group.
const char* const JointTemplate =
    "{\n"
    "actor hip:1\n\t{\n\t}\n"
    "actor hip:1\n\t{\n\tname hip\n\torigin 0 0 0\n\tendPoint 1 1 0\n\tcenter 0.5 0.5 0\n"
    "\tchannels\n\t\t{\n"
    "\t\txOffsetA hip\n\t\t\t{\n\t\t\tinitValue 0.5\n\t\t\t}\n"
    "\t\tyOffsetA hip\n\t\t\t{\n\t\t\tinitValue inf\n\t\t\t}\n"
    "\t\ttwistX twistx\n\t\t\t{\n\t\t\tstartPt 0.2\n\t\t\tendPt 0.8\n\t\t\t}\n"
    "\t\tjointX jointx\n\t\t\t{\n\t\t\tcenter 0.5 0.5 0\n\t\t\tsphereMatsRaw\n"
    "\t\t\t1 0 0 0\n\t\t\t0 1 0 0\n\t\t\t0 0 1 0\n\t\t\t0.5 0.5 0 1\n"
    "\t\t\t1 0 0 0\n\t\t\t0 1 0 0\n\t\t\t0 0 1 0\n\t\t\t0.5 0.5 0 1\n\t\t\t}\n"
    "\t\twOffsetA hip\n\t\t\t{\n\t\t\tcenter 0.5 0.5 0\n\t\t\t}\n"
    "\t\t}\n\t}\n"
    "actor chest:1\n\t{\n\torigin 0 2 0\n\t}\n"
    "actor head:1\n\t{\n\tcenter 9 9 9\n\t}\n"
    "actor lHand:1\n\t{\n\torigin 7 7 7\n\t}\n"
    "actor BODY:1\n\t{\n\torigin 0 0 0\n\t}\n"
    "actor tail:1\n\t{\n\torigin 0 0 0\n\t}\n"
    "}\n";

class CR2JointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WEMSystem().SetWarningCallback([](const char* text) { JointWarnings.push_back(text); });
        JointWarnings.clear();
    }
    // Runs before Engine is destroyed, so warnings raised during its shutdown no longer reach the
    // vector.
    void TearDown() override { WEMSystem().SetWarningCallback(nullptr); }

    // ASSERT macros need a function returning void, so a missing node is reported with its keyword
    // and null is handed back.
    static TWEMCR2TreeNode* Child(TWEMCR2TreeNode* parent, const char* keyword, const char* value = nullptr)
    {
        TWEMCR2TreeNode* node = FindCR2Child(parent, keyword, value, false);
        EXPECT_NE(node, nullptr) << keyword;
        return node;
    }

    TestEngine Engine;
};

TEST_F(CR2JointsTest, JointPointsFollowTheirGroupFromTheBaseBoxToTheDeformedBox)
{
    const std::string obj = Engine.Root + "joints.obj";
    cr2_fixture::WriteFixtureFile(obj, cr2_fixture::FigureOBJ);
    KVX_IOManager& files = *Engine.Managers->IOManager;
    ASSERT_TRUE(files.ImportObjectFile(obj));
    KVX_Mesh& mesh = *Engine.Managers->ObjectManager->GetCurrentMesh();
    mesh.ResetWorkingVertices();
    std::deque<TWEMGroup2*> groups;
    CollectGroups(mesh.GetGroupList(), groups);
    float* working = mesh.GetWorkingPositions().GetData();
    // Only working positions change here. The base positions keep the old box, and the joints
    // follow the step from one to the other: for hip a factor of 2 in x and 1 in y.
    for (TWEMGroup2* group : groups) {
        const std::string name = group->GetName();
        if (name == "hip")
            for (int32_t v : group->Vertices) working[3 * v] *= 2; // x from 0..1 to 0..2
        // Two entries that are no vertex index: the group still exists and is not empty, yet it
        // gives no box.
        if (name == "lHand") group->Vertices.assign(2, -1);
    }

    const std::string path = Engine.Root + "template.cr2";
    cr2_fixture::WriteFixtureFile(path, JointTemplate);
    std::unique_ptr<TWEMCR2TreeNode> tree(ReadCR2Tree(path));
    ASSERT_NE(tree, nullptr);
    files.AdjustCR2Joints(&mesh, tree.get());

    // The template opens with an empty hip:1 actor, which Child returns. The search starts after
    // it and so lands on the second one, which holds the joints.
    TWEMCR2TreeNode* hip = FindNextCR2Sibling(Child(tree.get(), "actor"), "actor", "hip:1", false);
    ASSERT_NE(hip, nullptr);
    EXPECT_EQ(Child(hip, "origin")->GetValue(), "0.000000 0.000000 0.000000");
    EXPECT_EQ(Child(hip, "endPoint")->GetValue(), "2.000000 1.000000 0.000000");
    EXPECT_EQ(Child(hip, "center")->GetValue(), "1.000000 0.500000 0.000000");
    TWEMCR2TreeNode* channels = Child(hip, "channels");
    EXPECT_EQ(Child(Child(channels, "xOffsetA"), "initValue")->GetValue(), "1.00000000");
    EXPECT_EQ(Child(Child(channels, "yOffsetA"), "initValue")->GetValue(), "inf"); // not a number: kept
    // Positions along x are mapped like points: 0.2 becomes 0.4 and 0.8 becomes 1.6 in the doubled
    // box.
    TWEMCR2TreeNode* twist = Child(channels, "twistX");
    EXPECT_NEAR(std::stod(std::string(Child(twist, "startPt")->GetValue())), 0.4, 1e-6);
    EXPECT_NEAR(std::stod(std::string(Child(twist, "endPt")->GetValue())), 1.6, 1e-6);
    EXPECT_EQ(Child(twist, "endPt")->GetValue().size(), 10u); // eight decimals
    // Without an orientation a sphere matrix's translation lands on the mapped point.
    TWEMCR2TreeNode* joint = Child(channels, "jointX");
    EXPECT_EQ(Child(joint, "center")->GetValue(), "1.000000 0.500000 0.000000");
    std::vector<std::string> rows;
    // The rows have no braces around them, so they are siblings after sphereMatsRaw, not children.
    // Each line is split into keyword and value, which is why the two are joined again.
    for (TWEMCR2TreeNode* row = Child(joint, "sphereMatsRaw")->GetNextSiblingGroup(); row; row = row->GetNextSiblingGroup())
        rows.push_back(std::string(row->GetKeyword()) + " " + std::string(row->GetValue()));
    ASSERT_EQ(rows.size(), 8u);
    // Two matrices of four rows each: the first row shows x scaled by 2, the fourth the
    // translation moved from 0.5 0.5 0 to 1 0.5 0.
    for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(rows[4 * m], "2.00000000 0.00000000 0.00000000 0.00000000");
        EXPECT_EQ(rows[4 * m + 3], "1.00000000 0.50000000 0.00000000 1.00000000");
    }
    // A rewritten point would carry six decimals, so the short text proves that this line was left
    // alone.
    EXPECT_EQ(Child(Child(channels, "wOffsetA"), "center")->GetValue(), "0.5 0.5 0"); // w is no axis

    auto actor = [&](const char* name) { return FindNextCR2Sibling(hip, "actor", name, false); };
    EXPECT_EQ(Child(actor("chest:1"), "origin")->GetValue(), "0.000000 2.000000 0.000000"); // unmoved, rewritten
    EXPECT_EQ(Child(actor("head:1"), "center")->GetValue(), "9 9 9");                       // no origin
    EXPECT_EQ(Child(actor("lHand:1"), "origin")->GetValue(), "7 7 7");                      // no valid vertex
    ASSERT_EQ(JointWarnings.size(), 1u); // the tail, not BODY
    EXPECT_NE(JointWarnings[0].find("tail:1"), std::string::npos);
}

TEST_F(CR2JointsTest, TheInverseRotationIsTheTransposeOfTheForwardOne)
{
    // Angles are in radians, as the sine below shows, so 90 is just another large angle here, not
    // a right one.
    const float angles[][3] = {{0, 0, 0}, {0.3f, -1.2f, 2.0f}, {0, 90, 0}};
    for (const auto& a : angles) {
        float forward[16], inverse[16];
        MakeRotationXYZ(forward, a[0], a[1], a[2], false);
        MakeRotationXYZ(inverse, a[0], a[1], a[2], true);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_NEAR(inverse[4 * i + j], forward[4 * j + i], 1e-6f);
    }
    // The transpose check would still pass with forward and inverse exchanged; the sign of this
    // element settles which one is forward.
    float m[16];
    MakeRotationXYZ(m, 0, 0, 0.5f, false); // Rz: first row (cos, -sin, 0, 0)
    EXPECT_NEAR(m[1], -std::sin(0.5f), 1e-7f);
}

} // namespace cr2_joints_test

// The morph side copy: refusals before anything changes, one undo step for every selected
// object, and the offsets mirrored across the symmetry plane.
#include "DeformerScene.h"

#include "core/KVX_Undo.h"
#include "foundation/WEMEvent.h"
#include "scene/KVX_Object.h"
#include "tools/deformers/KVX_MoveInPlane.h"
#include "tools/deformers/MorphSideCopy.h"

class MorphSideCopyTest : public DeformerScene {
protected:
    // The command as the panel's button posts it: its own handler, the direction's number.
    bool Post(int32_t number)
    {
        ++Engine.App->RepaintCount;
        WEMEvent event(&MirrorMorphCommand, 0, number);
        return event.Dispatch();
    }
    // The undo records, oldest first.
    std::vector<const KVX_Undo_Node*> Records()
    {
        std::vector<const KVX_Undo_Node*> out;
        for (const KVX_Undo_Node* node = Managers().UndoManager->UndoList; node; node = node->Next) out.push_back(node);
        return out;
    }
    size_t UndoCount() { return Records().size(); }
};

TEST_F(MorphSideCopyTest, WithoutASelectedObjectOrACurrentMorphNothingChanges)
{
    // Nothing selected: text 1290 and no undo step.
    EXPECT_TRUE(Post(0));
    EXPECT_TRUE(Shown(Warning(1290)));
    EXPECT_EQ(UndoCount(), 0u);

    // A selected object without a current morph stops the command before anything.
    Select(*Mesh(), {{12, 1.0f}});
    Mesh()->SetCurrentMorph(nullptr);
    Lines().clear();
    EXPECT_FALSE(Post(1));
    EXPECT_TRUE(Shown(Warning(1019)));
    EXPECT_FALSE(Shown("> Left To Right for morph"));
    EXPECT_EQ(UndoCount(), 0u);
}

// The stroke moved 12 (on the plane) and 13 (x = 1) by 0.4 in x; the copy from the side of
// 13 gives its mirror 11 the offset with x negated and takes x off the plane vertex; the
// other direction copies 11's empty offset onto 13. Both objects in one undo step.
TEST_F(MorphSideCopyTest, TheSelectedPartOfTheMorphIsMirroredAsOneUndoStep)
{
    Use<KVX_MoveInPlane>();
    NewUnion();
    KVX_Object* second = Managers().ObjectManager->NewObject();
    MakeFlatGrid(second->CreateMesh(), 4, 2.0f);
    Managers().ObjectManager->ObjectChanged(second, false, true);
    for (KVX_Mesh* m : {Mesh(), second->Mesh.get()}) Select(*m, {{12, 1.0f}, {13, 1.0f}});
    Stroke(0.0f, 0.0f, 0.1f, 0.05f);
    for (KVX_Mesh* m : {Mesh(), second->Mesh.get()}) SelectAll(*m);
    const std::vector<float> stroked = Offsets(*Mesh());
    ASSERT_NEAR(stroked[39], 0.4f, 1e-5f);

    struct Case {
        int32_t Number;
        const char* Status;
    };
    int copiedFrom13 = 0;
    for (const Case c : {Case{0, "> Right To Left for morph"}, Case{1, "> Left To Right for morph"}}) {
        Lines().clear();
        const size_t before = UndoCount();
        EXPECT_TRUE(Post(c.Number));
        EXPECT_TRUE(Shown(c.Status));
        ASSERT_EQ(UndoCount(), before + 2);
        const std::vector<const KVX_Undo_Node*> records = Records();
        const KVX_Undo_Node* last = records.back();
        EXPECT_EQ(last->SequenceNumber, records[records.size() - 2]->SequenceNumber);
        EXPECT_NE(last->SequenceNumber, records.front()->SequenceNumber);
        EXPECT_EQ(last->Description, c.Status + 2);
        for (KVX_Mesh* m : {Mesh(), second->Mesh.get()}) {
            const std::vector<float> o = Offsets(*m);
            EXPECT_EQ(o[36], 0.0f) << c.Number; // the plane vertex loses its x
            EXPECT_NEAR(o[37], stroked[37], 1e-6f) << c.Number;
            EXPECT_NEAR(o[33], -o[39], 1e-6f) << c.Number;
            EXPECT_NEAR(o[34], o[40], 1e-6f) << c.Number;
            if (m == Mesh() && std::fabs(o[39] - 0.4f) < 1e-5f) ++copiedFrom13;
        }
        Managers().UndoManager->Undo();
        EXPECT_EQ(Offsets(*Mesh()), stroked);
    }
    EXPECT_EQ(copiedFrom13, 1); // one direction kept 13's offset, the other replaced it
}

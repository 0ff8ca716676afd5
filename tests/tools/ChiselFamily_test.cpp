// The four chisels: their names, lists, options and "Type" lists, and each one's step
// per tip and mode, stroked through the viewport input on a grid.
#include "StrokeScene.h"
#include "core/KVX_Preset.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/MemoryUtils.h"
#include "tools/KVX_Parameter.h"
#include "tools/StrokeMaths.h"
#include "tools/StrokeMeshWalks.h"
#include "tools/chisels/KVX_BulgeChisel.h"
#include "tools/chisels/KVX_ContourChisel.h"
#include "tools/chisels/KVX_ResurfaceChisel.h"
#include "tools/chisels/KVX_TouchupChisel.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace {

// The accessors reach the chisels in Tools().DeformationTools by position: 0 Bulge, 1 Resurface, 2
// Contour, 3 Touchup. The tests write options straight into those listed chisels and into the
// shared ChiselPostSmooth, so a value set in a test stays until something puts it back.
class ChiselFamilyTest : public StrokeScene {
protected:
    // Runs before the base class is torn down, so Tools() can still be used, and it also runs when
    // an ASSERT has ended a test early. A test that changes a further chisel option needs a reset
    // added here.
    ~ChiselFamilyTest() override
    {
        Bulge().TipShape = KVX_BulgeChisel::TipNormal;
        Bulge().Sharpness = 1.0f;
        Resurface().BuildUp = 0.5f;
        Touchup().TouchupMode = KVX_TouchupChisel::ModeSmooth;
        Touchup().PreventShrinking = Touchup().PreventSpreading = 0;
        ChiselPostSmooth = 0.0f;
    }
    // The index must name an entry that is a KVX_Chisel: the pointer cast gives null for another
    // kind of tool and the result is dereferenced at once. The four accessors below cast
    // references instead, so a change in the order of the list shows up as std::bad_cast.
    KVX_Chisel& ChiselAt(int i) { return *dynamic_cast<KVX_Chisel*>((*Tools().DeformationTools)[size_t(i)]); }
    KVX_BulgeChisel& Bulge() { return dynamic_cast<KVX_BulgeChisel&>(ChiselAt(0)); }
    KVX_ResurfaceChisel& Resurface() { return dynamic_cast<KVX_ResurfaceChisel&>(ChiselAt(1)); }
    KVX_ContourChisel& Contour() { return dynamic_cast<KVX_ContourChisel&>(ChiselAt(2)); }
    KVX_TouchupChisel& Touchup() { return dynamic_cast<KVX_TouchupChisel&>(ChiselAt(3)); }

    // Makes the tool current before reading its parameters, so each call also changes the current
    // tool. Names come in list order, group headings included.
    std::vector<std::string> OptionNames(KVX_Tool& tool)
    {
        UseTool(tool);
        std::vector<std::string> names;
        for (size_t i = 0; i < tool.GetParameterCount(); ++i) names.push_back(tool.GetParameter(i)->GetName());
        return names;
    }
    KVX_Parameter* Option(KVX_Tool& tool, const char* name) { return tool.FindParameterByName(name); }
    // The answer of a choice list to a request about item n.
    static std::string ItemText(KVX_Parameter& choice, int32_t request, int32_t n)
    {
        // The handler is called directly with a hand-made event: the choice's ID says which list
        // is asked, the request says what is wanted and IntParameter carries the item index.
        WEMEvent event(choice.GetID(), request);
        event.IntParameter = n;
        // A marker no item uses, so that a refused request can be told apart from one answered
        // with an empty text.
        if (!choice.Handler(&event)) return "<refused>";
        const char* text = event.GetStringParameter(0);
        // A null text becomes an empty one, since a std::string must not be built from a null
        // pointer.
        return text ? text : "";
    }
};

} // namespace

TEST_F(ChiselFamilyTest, TheFourChiselsStandInTheDeformationListWithTheirNamesAndIcons)
{
    CreateTextureRegistry();
    const char* icons[] = {"Chisel-Bulge", "Chisel-Resurface", "Chisel-Countour", "Chisel-Touchup"};
    // The pixel bytes are left unset because only the texture's name is compared. The textures are
    // registered before the four local chisels are built: nothing between their construction and
    // the check hands them an icon.
    for (const char* icon : icons) AddTexture(icon, static_cast<unsigned char*>(MemAlloc(3)), 1, 1, false);
    const KVX_BulgeChisel bulge;
    const KVX_ResurfaceChisel resurface;
    const KVX_ContourChisel contour;
    const KVX_TouchupChisel touchup;
    // The index i ties this array to names, icons and the position in the deformation list, so all
    // four must keep the same order.
    const KVX_Chisel* made[] = {&bulge, &resurface, &contour, &touchup};
    const char* names[] = {"Bulge Chisel", "Resurface Chisel", "Countour Chisel", "Touchup Chisel"};
    for (int i = 0; i < 4; ++i) {
        KVX_Chisel& listed = ChiselAt(i);
        EXPECT_STREQ(listed.GetName(), names[i]);
        EXPECT_STREQ(made[i]->GetName(), names[i]);
        // Fatal, because the next line dereferences the icon.
        ASSERT_NE(made[i]->IconTexture, nullptr) << names[i];
        EXPECT_STREQ(made[i]->IconTexture->GetName(), icons[i]);
        EXPECT_EQ(Tools().FindToolByName(names[i]), &listed);
        EXPECT_TRUE(listed.IsEnabled());
        EXPECT_FALSE(listed.IsDeformer());
        const uint32_t flags = KVX_Tool::HonoursAngleFade | KVX_Tool::MirrorPaintingAllowed | KVX_Tool::SymmetryAware |
                               KVX_Tool::UsesCullingSettings | KVX_Tool::OffersAxisLocks;
        // Comparing the masked value with the whole mask demands all five flags; a plain truth
        // test would pass with one of them set.
        EXPECT_EQ(listed.BehaviourFlags & flags, flags);
        EXPECT_FALSE(listed.BehaviourFlags & KVX_Tool::RefusesMirrorPainting);
    }
    DestroyTextureRegistry();
}

// Each chisel's options: the Direction group first, its "Type" list at the front of its own,
// the engine's sliders, "Post Smooth", its own, then the axis locks; greyed by the mode.
TEST_F(ChiselFamilyTest, OptionListsFollowTheModesAndTheReduceBoxesExcludeEachOther)
{
    const std::vector<std::string> common = {"Size", "Strength", "Hardness", "Post Smooth"};
    // Builds the full expected list around the common sliders and compares names and order in one
    // go. For Bulge that is Direction and its unnamed neighbour, Type, the four common names,
    // Sharpness, then the unnamed entry and Lock: 2 + 1 + 4 + 1 + 2 = 10 entries. Contour adds
    // nothing of its own and has 8.
    const auto expect = [&](KVX_Tool& tool, std::vector<std::string> own, std::vector<std::string> after) {
        std::vector<std::string> names = {"Direction", ""};
        names.insert(names.end(), own.begin(), own.end());
        names.insert(names.end(), common.begin(), common.end());
        names.insert(names.end(), after.begin(), after.end());
        names.insert(names.end(), {"", "Lock"});
        EXPECT_EQ(OptionNames(tool), names) << tool.GetName();
    };
    expect(Bulge(), {"Type"}, {"Sharpness"});
    expect(Resurface(), {}, {"Build Up"});
    expect(Contour(), {}, {});
    expect(Touchup(), {"Type"}, {"Reduce..."});

    // Sharpness only for the Spike tip.
    UseTool(Bulge());
    KVX_Parameter* sharpness = Option(Bulge(), "Sharpness");
    // Relies on the tip being TipNormal at this point, which is what the fixture's destructor
    // leaves behind. The tip is then changed by writing the field alone, so the greying has to be
    // worked out from the field at the time of the call.
    EXPECT_TRUE(Bulge().IsParameterDisabled(sharpness));
    Bulge().TipShape = KVX_BulgeChisel::TipSpike;
    EXPECT_FALSE(Bulge().IsParameterDisabled(sharpness));

    // Reduce... only in Smooth, Post Smooth not in Smooth and Unmorph.
    UseTool(Touchup());
    KVX_Parameter* reduce = Option(Touchup(), "Reduce...");
    KVX_Parameter* smooth = Option(Touchup(), "Post Smooth");
    ASSERT_NE(reduce, nullptr);
    // Child 1 must exist, because it is dereferenced below; the null at index 2 shows that the
    // group holds just the two boxes.
    ASSERT_NE(reduce->Children[1], nullptr);
    EXPECT_EQ(reduce->Children[2], nullptr);
    EXPECT_STREQ(reduce->Children[0]->GetName(), "Shrinking");
    // The boxes point at the chisel's own fields, so a change through the option is a change of
    // the field, with no copy to keep in step.
    EXPECT_EQ(reduce->Children[0]->Value, &Touchup().PreventShrinking);
    EXPECT_STREQ(reduce->Children[1]->GetName(), "Spreading");
    EXPECT_EQ(reduce->Children[1]->Value, &Touchup().PreventSpreading);
    // Both flags mean "enabled", the opposite of what IsParameterDisabled returns, hence the
    // negations in the checks.
    struct Greying {
        int32_t Mode;
        bool Reduce, PostSmooth;
    };
    // The numbers are the positions in the Type list: 0 Smooth, 1 Smudge, 2 Sharpen, 3 Flatten, 4
    // Unmorph. Unmorph is the one mode where both options are greyed.
    for (const Greying& g : {Greying{0, true, false}, Greying{1, false, true}, Greying{2, false, true},
                             Greying{3, false, true}, Greying{4, false, false}}) {
        Touchup().TouchupMode = g.Mode;
        EXPECT_EQ(!Touchup().IsParameterDisabled(reduce->Children[0].get()), g.Reduce) << g.Mode;
        EXPECT_EQ(!Touchup().IsParameterDisabled(smooth), g.PostSmooth) << g.Mode;
        EXPECT_EQ(Touchup().IsPostSmoothEnabled(), g.PostSmooth);
        // The slider is set to a value other than 0 so that a 0 from GetPostSmooth can only come
        // from the mode. The mode hides the slider's value without changing it.
        ChiselPostSmooth = 0.7f;
        EXPECT_EQ(Touchup().GetPostSmooth(), g.PostSmooth ? 0.7f : 0.0f);
    }

    // Turning one box on turns the other off.
    Touchup().PreventShrinking = 1;
    Touchup().PreventSpreading = 1;
    // Both fields are 1 here, the state just after the second box is ticked. The parameter passed
    // in names the box that was changed, and that one wins: Spreading stays 1 and Shrinking is
    // cleared. The second half repeats this the other way round.
    Touchup().OnParameterChanged(reduce->Children[1].get());
    EXPECT_EQ(Touchup().PreventShrinking, 0);
    Touchup().PreventShrinking = 1;
    Touchup().OnParameterChanged(reduce->Children[0].get());
    EXPECT_EQ(Touchup().PreventSpreading, 0);
}

TEST_F(ChiselFamilyTest, TypeListsAnswerTheirPanelsRequests)
{
    // Each item pairs the name shown in the list with its help text, and Setting points at the
    // field the list writes. The item's position is the value stored.
    struct List {
        KVX_Chisel* Tool;
        std::vector<std::pair<std::string, std::string>> Items;
        int32_t* Setting;
    };
    const List lists[] = {
        {&Bulge(),
         {{"Normal", "Normal"}, {"Mushroom", "Mushroom"}, {"Spike", "Spike"}, {"Round", "Round"}},
         &Bulge().TipShape},
        {&Touchup(),
         {{"Smooth", "Smooth\n- Changes the 'Smooth' setting."},
          {"Smudge", "Smudge"},
          {"Sharpen", "Sharpen"},
          {"Flatten", "Flatten\n- Changes the 'Flatten' setting."},
          {"Unmorph", "Unmorph\n- Changes the 'Unmorph' setting."}},
         &Touchup().TouchupMode},
    };
    for (const List& l : lists) {
        UseTool(*l.Tool);
        KVX_Parameter* choice = Option(*l.Tool, "Type");
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->Kind, KVX_Parameter::Choice);
        int32_t count = 0;
        ASSERT_TRUE(choice->AskChoice(KVX_Parameter::RequestCount, count));
        // Fatal, because the loop below indexes Items up to count; a longer list in the chisel
        // would read past the end.
        ASSERT_EQ(count, int32_t(l.Items.size()));
        for (int32_t n = 0; n < count; ++n) {
            EXPECT_EQ(ItemText(*choice, KVX_Parameter::RequestItemName, n), l.Items[size_t(n)].first);
            EXPECT_EQ(ItemText(*choice, KVX_Parameter::RequestItemHelp, n), l.Items[size_t(n)].second);
        }
        // Indices out of range are still answered, not refused: one past the end gets the name
        // "ERROR", and -1 gets an empty help text.
        EXPECT_EQ(ItemText(*choice, KVX_Parameter::RequestItemName, count), "ERROR");
        EXPECT_EQ(ItemText(*choice, KVX_Parameter::RequestItemHelp, -1), "");
        // Empties the queues so that the event check below sees only what ChooseItem queues.
        ClearEventQueues();
        // The last item is index 3 for the tips and 4 for the modes, so the setting visibly moves
        // away from 0. The choice must queue exactly one event.
        EXPECT_TRUE(choice->ChooseItem(count - 1));
        EXPECT_EQ(*l.Setting, count - 1);
        EXPECT_EQ(TakeQueuedEventIDs(), std::vector<int32_t>{12015});
        int32_t selected = -1;
        EXPECT_TRUE(choice->AskChoice(KVX_Parameter::RequestSelected, selected));
        EXPECT_EQ(selected, count - 1);
        // The index count is one past the last item: the call must fail and leave the setting as
        // it was.
        EXPECT_FALSE(choice->ChooseItem(count));
        EXPECT_EQ(*l.Setting, count - 1);
        *l.Setting = 0;
    }
    // An option of another kind of tool, or no option, is not answered.
    UseTool(Bulge());
    // The two static handlers are called directly, each with the ID of the other chisel's list, to
    // show that they look at which tool the option belongs to and not just at the request.
    WEMEvent bulge(Option(Bulge(), "Type")->GetID(), KVX_Parameter::RequestCount);
    EXPECT_FALSE(KVX_TouchupChisel::ModeChoice(&bulge));
    UseTool(Touchup());
    WEMEvent touchup(Option(Touchup(), "Type")->GetID(), KVX_Parameter::RequestCount);
    EXPECT_FALSE(KVX_BulgeChisel::TipChoice(&touchup));
    WEMEvent none(0u, KVX_Parameter::RequestCount);
    EXPECT_FALSE(KVX_BulgeChisel::TipChoice(&none));
}

// Per Vertex and Per Polygon become Smart Culling; None, Backface and Smart Culling stay.
TEST_F(ChiselFamilyTest, ChiselsTakeTheUsersCullingMethodUpToSmartCulling)
{
    // Indexed by the user's method, with the method the chisel works with as the value: 3 and 4
    // both come out as 2.
    const int32_t expected[] = {0, 1, 2, 2, 2};
    for (int32_t method = 0; method < 5; ++method) {
        SetCulling(method);
        EXPECT_EQ(Bulge().GetCullingMethod(), expected[method]);
        // UsesCulling stays false for all five methods, even where GetCullingMethod answers 1 or
        // 2, so the two calls can't stand in for each other.
        EXPECT_FALSE(Bulge().UsesCulling());
    }
}

// A tool preset of a chisel makes it current again and gives back its options.
TEST_F(ChiselFamilyTest, ToolPresetsReachTheChisels)
{
    UseTool(Resurface());
    Resurface().BuildUp = -0.25f;
    KVX_ToolPreset preset;
    preset.Capture();
    EXPECT_EQ(preset.ToolName, "Resurface Chisel");
    // Both the current tool and Build Up are moved away from the captured state; otherwise the
    // checks after Apply would pass even if it did nothing.
    UseTool(Bulge());
    Resurface().BuildUp = 0.5f;
    preset.Apply();
    EXPECT_EQ(Tools().GetCurrentTool(), &Resurface());
    EXPECT_FLOAT_EQ(Resurface().BuildUp, -0.25f);
}

// Each chisel's step per tip and mode, on a grid stroked with a flat tip under culling None,
// so that every vertex under the tip weighs 1 and the step is the formula itself.
TEST_F(ChiselFamilyTest, EachTipAndModeStepsAsItsFormulaSays)
{
    // What the formulas read, taken before the stroke.
    struct Scene {
        std::vector<float> P, N;         // positions and vertex normals
        std::vector<float> Delta;        // the morph's offsets
        std::vector<int32_t> Affected;   // under the tip
        // With every weight equal to 1, C is the plain mean of the affected positions and Normal
        // the normalised sum of their vertex normals.
        float C[3] = {}, Normal[3] = {}; // the weighted frame
        // E is the brush strength, Rw the result of WorldBrushSize, and Zoom the factor that turns
        // a pointer motion in the viewport into a world distance.
        float E = 0.0f, Rw = 0.0f, Zoom = 0.0f;
        // Pointer positions of the last two events, in viewport coordinates. They are equal when
        // the case has no drag.
        float Previous[2] = {}, Current[2] = {};
        KVX_Mesh* Mesh = nullptr;
    };
    using Expect = std::function<void(const Scene&, int32_t v, float* out)>;
    struct Case {
        const char* Name;
        KVX_Chisel* Tool;
        int32_t Mode;
        bool Alt;
        bool Bumpy;      // uneven in z by up to 0.05, else flat
        bool Drag;       // a press, then one motion to the right
        // The touchup cases use this as a switch instead: 1 turns PreventShrinking on, 2 turns
        // PreventSpreading on, and any other value leaves both off.
        float Parameter; // Sharpness or Build Up
        Expect Formula;
    };
    const auto along = [](const float* n, float k, float* out) {
        for (int a = 0; a < 3; ++a) out[a] = n[a] * k;
    };
    const auto p = [](const Scene& s, int32_t v) { return &s.P[3 * size_t(v)]; };
    const auto nv = [](const Scene& s, int32_t v) { return &s.N[3 * size_t(v)]; };
    // Averages the positions of the corners that the walk visits around v. It divides by the
    // number of visits, so v needs at least one, and a corner visited twice counts twice.
    const auto mean = [](const Scene& s, int32_t v, float* out) {
        float sum[3] = {0, 0, 0};
        int count = 0;
        ForEachCornerAround(*s.Mesh, v, [&](int32_t c) {
            for (int a = 0; a < 3; ++a) sum[a] += s.P[3 * size_t(c) + a];
            ++count;
        });
        for (int a = 0; a < 3; ++a) out[a] = sum[a] / float(count);
    };
    // Takes away the part of l that lies along n, in place. This holds only for a unit n: with n =
    // (0, 0, 1) and l = (1, 0, 2), k is 2 and l becomes (1, 0, 0).
    const auto tangential = [](const float* n, float* l) {
        const float k = StrokeDot(n, l);
        for (int a = 0; a < 3; ++a) l[a] -= n[a] * k;
    };
    using B = KVX_BulgeChisel;
    using T = KVX_TouchupChisel;
    const Case cases[] =
        {
            {"bulge normal", &Bulge(), B::TipNormal, false, true, false, 1.0f,
             [&](const Scene& s, int32_t, float* out) { along(s.Normal, 0.1f * s.Rw * s.E, out); }},
            {"bulge normal, Alt", &Bulge(), B::TipNormal, true, true, false, 1.0f,
             [&](const Scene& s, int32_t, float* out) { along(s.Normal, -0.1f * s.Rw * s.E, out); }},
            {"bulge mushroom", &Bulge(), B::TipMushroom, false, true, false, 1.0f,
             [&](const Scene& s, int32_t v, float* out) { along(nv(s, v), 0.1f * s.Rw * s.E, out); }},
            {"bulge spike, sharpness 0.5", &Bulge(), B::TipSpike, false, false, false, 0.5f,
             [&](const Scene& s, int32_t v, float* out) {
        along(s.Normal, 0.1f * s.Rw * s.E, out);
        // On top of the lift along the normal, the vertex is drawn towards the centre of the tip.
        // At sharpness 0.5 and strength 0.5 that is 0.25 * 0.5, an eighth of the way; the next
        // case shows that sharpness 0 leaves only the lift.
        for (int a = 0; a < 3; ++a) out[a] += (s.C[a] - p(s, v)[a]) * 0.25f * s.E;
             }},
            {"bulge spike, sharpness 0", &Bulge(), B::TipSpike, false, false, false, 0.0f,
             [&](const Scene& s, int32_t, float* out) { along(s.Normal, 0.1f * s.Rw * s.E, out); }},
            {"bulge round", &Bulge(), B::TipRound, false, false, false, 1.0f,
             [&](const Scene& s, int32_t v, float* out) {
        float d[3];
        // The push goes away from a point lying Rw beneath the centre. A vertex at the centre
        // moves straight along the normal, while one on the flat patch at distance Rw from the
        // centre moves at 45 degrees. The length of the step is the same for both.
        for (int a = 0; a < 3; ++a) d[a] = p(s, v)[a] - (s.C[a] - s.Normal[a] * s.Rw);
        StrokeNormalise(d);
        along(d, 0.1f * s.Rw * s.E, out);
             }},
               {"bulge round, Alt", &Bulge(), B::TipRound, true, false, false, 1.0f,
                [&](const Scene& s, int32_t v, float* out) {
        float d[3];
        // Alt puts the point above the surface instead of reversing the step, so vertices go down
        // and still spread outwards; negating the result of the plain case would pull them
        // inwards.
        for (int a = 0; a < 3; ++a) d[a] = p(s, v)[a] - (s.C[a] + s.Normal[a] * s.Rw);
        StrokeNormalise(d);
        along(d, 0.1f * s.Rw * s.E, out);
                }},
        {"resurface, build up 0", &Resurface(), 0, false, true, false, 0.0f,
         [&](const Scene& s, int32_t v, float* out) {
        const float d[3] = {s.C[0] - p(s, v)[0], s.C[1] - p(s, v)[1], s.C[2] - p(s, v)[2]};
        // The dot product is the signed distance to the plane through C, so at strength 0.5 each
        // vertex covers half of its way to that plane, from above or below.
        along(s.Normal, StrokeDot(d, s.Normal) * s.E, out);
         }},
        {"resurface, build up 1", &Resurface(), 0, false, true, false, 1.0f,
         [&](const Scene& s, int32_t v, float* out) {
        const float d[3] = {s.C[0] - p(s, v)[0], s.C[1] - p(s, v)[1], s.C[2] - p(s, v)[2]};
        const float g = StrokeDot(d, s.Normal) * s.E;
        // Below the plane g is positive and the step doubles; above it the sum cancels. So g =
        // 0.01 gives 0.02 and g = -0.01 gives 0: hollows fill and bumps stay.
        along(s.Normal, g + std::fabs(g), out);
         }},
        {"touchup smooth", &Touchup(), T::ModeSmooth, false, true, false, 0.0f,
         [&](const Scene& s, int32_t v, float* out) {
        mean(s, v, out);
        for (int a = 0; a < 3; ++a) out[a] = (out[a] - p(s, v)[a]) * s.E;
         }},
        {"touchup smooth, no shrinking", &Touchup(), T::ModeSmooth, false, true, false, 1.0f,
         [&](const Scene& s, int32_t v, float* out) {
        mean(s, v, out);
        for (int a = 0; a < 3; ++a) out[a] -= p(s, v)[a];
        // Keeps only the sideways part of the smoothing step. The next case keeps only the part
        // along the normal, and the two add up to the plain smoothing step.
        tangential(nv(s, v), out);
        for (int a = 0; a < 3; ++a) out[a] *= s.E;
         }},
        {"touchup smooth, no spreading", &Touchup(), T::ModeSmooth, false, true, false, 2.0f,
         [&](const Scene& s, int32_t v, float* out) {
        float l[3];
        mean(s, v, l);
        for (int a = 0; a < 3; ++a) l[a] -= p(s, v)[a];
        along(nv(s, v), StrokeDot(nv(s, v), l) * s.E, out);
         }},
        {"touchup smudge", &Touchup(), T::ModeSmudge, false, false, true, 0.0f,
         [&](const Scene& s, int32_t v, float* out) {
        // The motion is taken as lying in the world's x and y, then laid into the surface at the
        // vertex. On this flat grid the drag of 0.03 gives a step of 0.03 * Zoom * E along x.
        float d[3] = {(s.Current[0] - s.Previous[0]) * s.Zoom, (s.Current[1] - s.Previous[1]) * s.Zoom, 0.0f};
        tangential(nv(s, v), d);
        along(d, s.E, out);
         }},
        {"touchup sharpen on a flat patch", &Touchup(), T::ModeSharpen, false, false, false, 0.0f,
         [&](const Scene&, int32_t, float* out) { out[0] = out[1] = out[2] = 0.0f; }},
        {"touchup flatten", &Touchup(), T::ModeFlatten, false, true, false, 0.0f,
         [&](const Scene& s, int32_t v, float* out) {
        const float d[3] = {s.C[0] - p(s, v)[0], s.C[1] - p(s, v)[1], s.C[2] - p(s, v)[2]};
        along(s.Normal, StrokeDot(d, s.Normal) * s.E, out);
         }},
        {"touchup unmorph", &Touchup(), T::ModeUnmorph, false, true, false, 0.0f,
         [&](const Scene& s, int32_t v, float* out) { along(&s.Delta[3 * size_t(v)], -s.E, out); }},
        {"contour, pointer still", &Contour(), 0, false, true, false, 0.0f,
         [&](const Scene&, int32_t, float* out) { out[0] = out[1] = out[2] = 0.0f; }},
        };

    for (const Case& c : cases) {
        // Every case starts from a new mesh and morph, so no offsets carry over from the case
        // before.
        Managers().ObjectManager->DeleteAllObjects();
        KVX_Mesh& mesh = NewMesh();
        Managers().ObjectManager->SetCurrentObject(mesh.GetObject());
        MakeGrid(mesh, 16, 2.0f);
        // Must come before FinishScene, as it edits the base positions. The remainder runs from 0
        // to 10, giving heights from -0.05 to 0.05: vertex 1 has 37 % 11 = 4 and lies at -0.01.
        if (c.Bumpy)
            for (int32_t v = 0; v < mesh.GetVCount(); ++v)
                mesh.GetBasePositions().GetElement(v)[2] = 0.01f * float((v * 37) % 11) - 0.05f;
        FinishScene();
        KVX_MorphUnion* u = NewMorph();
        Managers().MorphManager->EnsureCurrentMorphForMesh(&mesh);
        KVX_Morph* morph = mesh.GetCurrentMorph();
        ASSERT_EQ(u->GetMember(0), morph);
        // Offsets already there, for Unmorph to take back.
        const bool unmorph = &*c.Tool == &Touchup() && c.Mode == T::ModeUnmorph;
        float* delta = morph->GetVertices().GetData();
        // Runs for the Unmorph case only. Offsets go from -0.03 to 0.03 in a pattern of seven,
        // which doesn't line up with the three axes, so neighbouring vertices get different
        // offsets.
        for (int32_t i = 0; unmorph && i < 3 * mesh.GetVCount(); ++i) delta[i] = 0.01f * float(i % 7) - 0.03f;
        // The positions and normals copied into the Scene below must belong to the surface with
        // these offsets applied, so both are brought up to date first.
        mesh.UpdateDeformedVertices(true);
        mesh.RecomputeNormals(false);
        SetCulling(0);
        KVX_Chisel& tool = *c.Tool;
        UseTool(tool);
        if (&tool == &Bulge()) Bulge().TipShape = c.Mode, Bulge().Sharpness = c.Parameter;
        if (&tool == &Resurface()) Resurface().BuildUp = c.Parameter;
        if (&tool == &Touchup()) {
            Touchup().TouchupMode = c.Mode;
            Touchup().PreventShrinking = c.Parameter == 1.0f;
            Touchup().PreventSpreading = c.Parameter == 2.0f;
        }
        // Unmorph runs at full strength so that one dab takes the whole offset back, which the
        // check for exact zeros at the end of the loop depends on.
        DeformerBrushValues.Strength = unmorph ? 1.0f : 0.5f;
        GeometryBrushValues.Size = 0.15f;
        tool.PenPressure = 1.0f;
        KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
        // Sampling comes first so that the fill lands on top of its result. A mask full of 255
        // gives each vertex under the tip the weight 1, which the ASSERT on w confirms after the
        // stroke.
        shapes.SampleShape(&Main(), tool.GetSize(), tool.GetHardness());
        shapes.TipMask.Fill(255);
        shapes.TipOutlineMask.Fill(255);

        Scene s;
        s.Mesh = &mesh;
        // Positions, normals and offsets are copied before the press, because the stroke changes
        // the mesh they come from.
        s.P = Positions(mesh);
        s.N.assign(mesh.GetVertexNormals().GetData(), mesh.GetVertexNormals().GetData() + 3 * mesh.GetVCount());
        s.Delta = Offsets(mesh);
        s.E = DeformerBrushValues.Strength;
        s.Rw = KVX_Chisel::WorldBrushSize();
        s.Zoom = Main().GetEffectiveZoom();
        const float x = 0.01f, y = 0.02f;
        s.Previous[0] = s.Current[0] = x;
        s.Previous[1] = s.Current[1] = y;
        // Alt has to be down before the press for the dab to see it.
        if (c.Alt) Driver->Keys.Press(platform::Key::Alt);
        Driver->Press(0, x, y);
        if (c.Drag) {
            s.Current[0] = x + 0.03f;
            // The press stepped by nothing: the offsets the motion starts from.
            EXPECT_EQ(Offsets(mesh), s.Delta) << c.Name;
            Driver->Drag(s.Current[0], s.Current[1]);
        }
        Driver->Release(0, s.Current[0], s.Current[1]);
        Driver->Keys.Release(platform::Key::Alt);
        for (const auto& [v, w] : Affected()) {
            ASSERT_EQ(w, 1.0f) << c.Name;
            s.Affected.push_back(v);
        }
        // Guards against an empty or tiny set, for which the comparisons below would pass without
        // testing much.
        ASSERT_GT(s.Affected.size(), 4u) << c.Name;
        for (const int32_t v : s.Affected)
            for (int a = 0; a < 3; ++a) {
                s.Normal[a] += s.N[3 * size_t(v) + a];
                s.C[a] += s.P[3 * size_t(v) + a] / float(s.Affected.size());
            }
        StrokeNormalise(s.Normal);

        const std::vector<float> after = Offsets(mesh);
        float largest = 0.0f;
        for (const int32_t v : s.Affected) {
            float expected[3];
            c.Formula(s, v, expected);
            for (int a = 0; a < 3; ++a) {
                const float step = after[3 * size_t(v) + a] - s.Delta[3 * size_t(v) + a];
                EXPECT_NEAR(step, expected[a], 2e-5f) << c.Name << ", vertex " << v << ", axis " << a;
                // Tracks the expected steps, not the measured ones, to make sure that the formula
                // asks for a real movement. Without it a case whose steps all lie below the
                // tolerance would pass for a tool that does nothing.
                largest = std::max(largest, std::fabs(expected[a]));
            }
        }
        // Only the vertices under the tip moved.
        for (int32_t v = 0; v < mesh.GetVCount(); ++v)
            if (std::find(s.Affected.begin(), s.Affected.end(), v) == s.Affected.end())
                for (int a = 0; a < 3; ++a) EXPECT_EQ(after[3 * size_t(v) + a], s.Delta[3 * size_t(v) + a]) << c.Name;
        // The cases that expect no movement are found by words in their names, so renaming one, or
        // using "still" or "flat patch" in another name, changes what is checked.
        const bool still = std::string(c.Name).find("still") != std::string::npos ||
                           std::string(c.Name).find("flat patch") != std::string::npos;
        if (!still) EXPECT_GT(largest, 1e-3f) << c.Name;
        if (unmorph)
            for (const int32_t v : s.Affected)
                for (int a = 0; a < 3; ++a) EXPECT_EQ(after[3 * size_t(v) + a], 0.0f) << c.Name;
        Managers().MorphManager->DeleteAllUnions();
        Managers().UndoManager->ClearUndoList();
    }
}

// The offset Unmorph takes back lies in the mesh's own frame: on a turned object scaled
// unevenly a full-strength dab still takes it back whole, and the surface shown is the one
// the morph gives.
TEST_F(ChiselFamilyTest, UnmorphOnATurnedObjectTakesTheOffsetBackWhole)
{
    KVX_Mesh& mesh = FirstMesh();
    MakeGrid(mesh, 16, 2.0f);
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    // A turn by 0.7 radians about the x axis. Together with the uneven scale it makes an offset in
    // the mesh's frame differ from its world counterpart in both direction and length, so a step
    // applied in the wrong frame would leave a remainder.
    mesh.Rotation = {{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}};
    mesh.Scale[0] = 0.5f, mesh.Scale[1] = 2.0f, mesh.Scale[2] = 1.5f;
    FinishScene();
    NewMorph();
    Managers().MorphManager->EnsureCurrentMorphForMesh(&mesh);
    float* delta = mesh.GetCurrentMorph()->GetVertices().GetData();
    for (int32_t i = 0; i < 3 * mesh.GetVCount(); ++i) delta[i] = 0.01f * float(i % 7) - 0.03f;
    mesh.UpdateDeformedVertices(true);
    mesh.RecomputeNormals(false);
    // The turned, scaled and displaced mesh reaches further than before, so its bounds are renewed
    // and the object reported as changed before the stroke looks for it.
    mesh.UpdateBounds();
    Managers().ObjectManager->ObjectChanged(mesh.GetObject(), false, true);
    SetCulling(0);
    UseTool(Touchup());
    Touchup().TouchupMode = KVX_TouchupChisel::ModeUnmorph;
    DeformerBrushValues.Strength = 1.0f;
    GeometryBrushValues.Size = 0.15f;
    Touchup().PenPressure = 1.0f;
    KVX_BrushShapeManager& shapes = *Managers().BrushShapeManager;
    shapes.SampleShape(&Main(), Touchup().GetSize(), Touchup().GetHardness());
    shapes.TipMask.Fill(255);
    shapes.TipOutlineMask.Fill(255);

    Dab(0.0f, 0.0f);
    // Both copies are taken before the surface is rebuilt: shown is what the stroke itself left on
    // screen, to be compared with what the morph yields afterwards.
    const std::vector<float> after = Offsets(mesh), shown = Positions(mesh);
    int taken = 0;
    for (const auto& [v, w] : Affected()) {
        ASSERT_EQ(w, 1.0f);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(after[3 * size_t(v) + a], 0.0f, 1e-6f) << v;
        ++taken;
    }
    EXPECT_GT(taken, 4);
    // Recomputes the surface from the morph's offsets. A difference from shown would mean that the
    // stroke moved the visible vertices and the stored offsets by different amounts.
    mesh.UpdateDeformedVertices(true);
    const std::vector<float> rebuilt = Positions(mesh);
    for (size_t i = 0; i < shown.size(); ++i) ASSERT_NEAR(rebuilt[i], shown[i], 2e-5f) << i;
}

// The contour chisel draws the surface along itself towards the line of the stroke: a
// horizontal motion pulls the rows above and below the pointer's line towards it, more
// strongly the farther they are.
TEST_F(ChiselFamilyTest, TheContourChiselDrawsTheSurfaceTowardsTheStrokesLine)
{
    MakeGrid(FirstMesh(), 16, 2.0f);
    FinishScene();
    NewMorph();
    SetCulling(0);
    UseTool(Contour());
    GeometryBrushValues.Size = 0.15f;
    DeformerBrushValues.Strength = 0.5f;
    const float line = 0.02f;
    Driver->Press(0, 0.0f, line);
    // The motion is what makes this chisel act: with the pointer still its step is zero, as the
    // case table above expects. Keeping y unchanged makes the stroke's line horizontal.
    Driver->Drag(0.03f, line);
    Driver->Release(0, 0.03f, line);
    const std::vector<float> offsets = Offsets(FirstMesh());
    const std::vector<float> shown = Positions(FirstMesh());
    int pulled = 0;
    float lineWorld[3];
    const float onLine[3] = {0.0f, line, 0.0f};
    // The vertices are compared in world space, so the line is converted too; only its y is used.
    Main().ViewportToWorld(onLine, lineWorld);
    for (size_t v = 0; 3 * v < offsets.size(); ++v) {
        const float dy = offsets[3 * v + 1], dz = offsets[3 * v + 2];
        // Skips vertices the stroke didn't move in y. The count at the end makes sure that enough
        // others remain.
        if (dy == 0.0f) continue;
        // The grid is flat, so drawing the surface along itself must leave z alone.
        EXPECT_FLOAT_EQ(dz, 0.0f);
        // Towards the line, not past it.
        const float before = shown[3 * v + 1] - dy - lineWorld[1];
        // Taking dy off the shown y gives the height before the stroke, and before is its distance
        // from the line. A vertex 0.04 above the line that moves by -0.01 gives a negative
        // product, so it goes towards the line, and 0.01 < 0.04 shows that it doesn't cross it.
        EXPECT_LT(dy * before, 0.0f) << "vertex " << v;
        EXPECT_LT(std::fabs(dy), std::fabs(before));
        ++pulled;
    }
    EXPECT_GT(pulled, 4);
}

// Scene viewports: the orthographic matrices, CopyFrom and the "viewport" block.
#include "scene/KVX_Viewport.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_Layer.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <locale.h>
#include <sstream>
#include <string>

// Tests that compare saved text rely on the block depth being put back to 0 before each of them:
// the expected strings count tabs exactly, and a depth left over from elsewhere would indent the
// "viewport" header and its keys. The viewports are mostly plain locals, not the ones a manager
// owns, so what a test sets on one cannot reach the next.
class ViewportTest : public ::testing::Test {
protected:
    void SetUp() override { SetTextBlockDepth(0); }

    TestEngine Engine{false};
};

namespace {

// Returns the block as a string. A failed save is recorded as a test failure inside the callback,
// but the text written so far still comes back for the caller to compare.
std::string SavedBlock(KVX_Viewport& viewport)
{
    return Written([&](std::FILE* f) { EXPECT_TRUE(viewport.SaveToStream_Text(f, true)); });
}

// The temporary stream lives until the end of the statement, which is long enough for the whole
// load.
void LoadBlock(KVX_Viewport& viewport, const std::string& text)
{
    viewport.LoadFromStream_Text(StreamWith(text).get());
}

// Every object has its own id; the rest of a block must match.
std::string WithoutIDs(const std::string& text)
{
    std::istringstream in(text);
    std::string out, line;
    // Lines are put back with a newline each, so a last line without one gains it; both sides of a
    // comparison go through here and stay comparable.
    while (std::getline(in, line))
        if (line.find("\tID\t") == std::string::npos) out += line + "\n";
    return out;
}

// p x m for the row vector (x, y, z, 1), divided by w.
void Project(const TWEMMatrix4& m, const float* p, float* out)
{
    float r[4];
    // The point is a row vector, so output c is the dot product with column c, and the translation
    // sits in elements 12 to 14.
    for (int c = 0; c < 4; ++c) r[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
    for (int c = 0; c < 3; ++c) out[c] = r[c] / r[3];
}

// The axis has three different components, so the rotation mixes x, y and z. A transposed matrix
// or a swapped axis then gives wrong numbers, which an identity or a quarter turn could hide.
TWEMMatrix4 TiltedRotation()
{
    float axis[3] = {1.0f, 2.0f, 3.0f};
    float q[4];
    QuaternionFromAxisAngle(q, axis, 40.0f);
    TWEMMatrix4 r;
    r.FromQuaternion(q);
    return r;
}

} // namespace

TEST_F(ViewportTest, ANewViewportHasItsDefaultsAndOwnDisplaySettings)
{
    KVX_Viewport v;
    EXPECT_EQ(v.PendingRedraw, 2);
    EXPECT_EQ(v.ViewportIndex, -1);
    EXPECT_EQ(v.CopyViewportIndex, -1);
    EXPECT_EQ(v.GetViewChangeCount(), 0u);
    EXPECT_EQ(v.r4s, nullptr);
    EXPECT_EQ(v.DisplayMode, 3);
    EXPECT_EQ(v.MaterialChannelName, "Color");
    EXPECT_EQ(v.LoadedFromProject, 0);
    EXPECT_EQ(v.GetDisplaySettings().DisplayFlags, 1091);
    EXPECT_EQ(v.GetDisplaySettings().Color[2], 0.8f);
    KVX_Viewport other;
    // Two viewports must not share one settings object, or changing the display of one would
    // change the other.
    EXPECT_NE(&v.GetDisplaySettings(), &other.GetDisplaySettings());
}

TEST_F(ViewportTest, TheOrthographicProjectionSpansTheWidthAndMapsBackThroughTheInverses)
{
    KVX_Viewport v;
    // 480 / 640 = 0.75 is the half height of the view when its half width is 1; the expected
    // values below build on it.
    v.SetViewportRect(0, 0, 640, 480);
    v.ForceViewMatrix(TiltedRotation().m);
    const float lookAt[3] = {3.0f, -2.0f, 5.0f};
    v.ForceLookAt(lookAt);
    v.ForceZoom(2.5f);
    const float boxMin[3] = {0.0f, -4.0f, 1.0f}, boxMax[3] = {6.0f, 1.0f, 9.0f};
    // Rotation, look-at and zoom are in place before this call, since the matrices checked below
    // have to reflect them together with the box.
    v.SetupProjection(boxMin, boxMax);

    // glOrtho(-1, 1, -0.75, 0.75, Near, Far).
    const TWEMMatrix4& p = v.ProjectionMatrix;
    EXPECT_FLOAT_EQ(p.m[0], 1.0f);
    EXPECT_FLOAT_EQ(p.m[5], 1.0f / 0.75f);
    EXPECT_FLOAT_EQ(p.m[10], -2.0f / (v.Far - v.Near));
    EXPECT_FLOAT_EQ(p.m[14], -(v.Far + v.Near) / (v.Far - v.Near));
    EXPECT_FLOAT_EQ(v.InverseProjectionMatrix.m[5], 0.75f);
    // The near plane sits at 0.9 of the eye distance 1 the box was pushed to.
    EXPECT_NEAR(v.Near, 0.9f, 1e-5f);

    // The look-at point is the centre; one zoom along the rotated screen x axis is the
    // right edge; 0.75 zoom along the screen y axis is the top edge.
    const float* r = v.RotationMatrix.m;
    // Same value as the zoom set above: half the view's width in world units. The right edge is
    // thus 2.5 units from the look-at point and the top edge 2.5 * 0.75 = 1.875.
    const float z = 2.5f;
    // Columns of the rotation matrix serve as directions: elements 0, 4, 8 are the screen's x axis
    // expressed in world space, and 1, 5, 9 its y axis. The first case has scale 0 and is the
    // look-at point itself.
    const struct {
        float Direction[3];
        float Scale;
        float X, Y;
    } cases[] = {{{0, 0, 0}, 0.0f, 0.0f, 0.0f},
                 {{r[0], r[4], r[8]}, z, 1.0f, 0.0f},
                 {{r[1], r[5], r[9]}, z * 0.75f, 0.0f, 1.0f},
                 {{r[1], r[5], r[9]}, -z * 0.75f, 0.0f, -1.0f}};
    for (const auto& c : cases) {
        float world[3], ndc[3];
        // For the second case this walks 2.5 units from the look-at point along the screen x axis,
        // which must project to (1, 0).
        for (int i = 0; i < 3; ++i) world[i] = lookAt[i] + c.Scale * c.Direction[i];
        Project(v.ModelViewProjection, world, ndc);
        EXPECT_NEAR(ndc[0], c.X, 1e-4f);
        EXPECT_NEAR(ndc[1], c.Y, 1e-4f);
    }
    // Every corner of the box lies between the planes.
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the corner number pick minimum or maximum per axis: corner 5 (binary
        // 101) is (6, -4, 9).
        const float world[3] = {(corner & 1) ? boxMax[0] : boxMin[0], (corner & 2) ? boxMax[1] : boxMin[1],
                                (corner & 4) ? boxMax[2] : boxMin[2]};
        float ndc[3];
        Project(v.ModelViewProjection, world, ndc);
        // The comparison is strict, because a corner exactly on a plane could be clipped by
        // rounding.
        EXPECT_GT(ndc[2], -1.0f) << corner;
        EXPECT_LT(ndc[2], 1.0f) << corner;
    }
    // The eye looks down the rotated z axis.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.EyeDirection[i], r[4 * i + 2], 1e-6f);

    TWEMMatrix4 product;
    // The result goes into the first argument. A matrix times its inverse must be the identity,
    // with 1e-4 left for float rounding through the combined matrices.
    v.ModelViewProjection.Multiply(product, v.InverseViewProjectionMatrix);
    EXPECT_TRUE(product.IsIdentity(1e-4f));
    v.ModelViewMatrix.Multiply(product, v.InverseModelViewMatrix);
    EXPECT_TRUE(product.IsIdentity(1e-4f));
}

// Fills a source with values that differ from the defaults, then checks two opposite rules on a
// held target: SetZoom, SetLookAt and SetViewMatrix are ignored, while CopyFrom overwrites the
// camera in spite of the hold.
TEST_F(ViewportTest, PlainSettersRespectAHeldCameraWhileCopyFromAlwaysApplies)
{
    KVX_Viewport source;
    source.SetViewportRect(10, 20, 800, 600);
    source.ForceViewMatrix(TiltedRotation().m);
    source.DefaultRotationMatrix = TiltedRotation();
    const float lookAt[3] = {1.0f, 2.0f, 3.0f};
    source.ForceLookAt(lookAt);
    source.ForceZoom(4.0f);
    const float boxMin[3] = {-1, -1, -1}, boxMax[3] = {1, 1, 1};
    source.SetupProjection(boxMin, boxMax);
    source.ViewportIndex = 2;
    source.AutoView = 1;
    source.LockView();
    source.CopyViewportIndex = 1;
    source.Current = 1;
    source.Maximized = 1;
    source.DisplayMode = 1;
    source.SetMaterialChannelName("Bump");
    source.GetDisplaySettings().DisplayFlags = KVX_Layer::Filter | KVX_Layer::VertexOverlay;
    source.GetDisplaySettings().Color[0] = 0.25f;
    source.LookAtShiftX = 7.0f;
    source.LookAtShiftY = -3.0f;

    KVX_Viewport target;
    target.HoldCamera();
    ASSERT_TRUE(target.IsCameraHeld());
    // The target is held, so these three calls must leave the starting camera: zoom 1, look-at at
    // the origin, identity rotation.
    target.SetZoom(9.0f);
    target.SetLookAt(lookAt, nullptr, 0.0f, false);
    target.SetViewMatrix(TiltedRotation().m);
    EXPECT_EQ(target.Zoom, 1.0f);
    EXPECT_EQ(target.LookAt[0], 0.0f);
    EXPECT_TRUE(target.RotationMatrix.IsIdentity(0.0f));

    // Taken by value before the copy, as the proof that CopyFrom leaves this matrix alone.
    const TWEMMatrix4 ownProjection = target.ProjectionMatrix;
    target.CopyFrom(source);
    EXPECT_EQ(target.X, 10);
    EXPECT_EQ(target.Height, 600);
    EXPECT_EQ(target.Aspect, source.Aspect);
    EXPECT_EQ(target.ViewportIndex, 2);
    EXPECT_TRUE(target.RotationMatrix.Equals(source.RotationMatrix, 0.0f));
    EXPECT_TRUE(target.RotationTransposed.Equals(source.RotationTransposed, 0.0f));
    EXPECT_TRUE(target.DefaultRotationMatrix.Equals(source.DefaultRotationMatrix, 0.0f));
    // The combined matrix and its inverse are taken over although ProjectionMatrix and Near are
    // not, so after a copy the target's combined matrix need not follow from its own projection.
    EXPECT_TRUE(target.ModelViewProjection.Equals(source.ModelViewProjection, 0.0f));
    EXPECT_TRUE(target.InverseViewProjectionMatrix.Equals(source.InverseViewProjectionMatrix, 0.0f));
    EXPECT_EQ(target.LookAt[2], 3.0f);
    EXPECT_EQ(target.Zoom, 4.0f);
    EXPECT_EQ(target.AutoView, 1);
    EXPECT_EQ(target.ViewLocked, 1);
    EXPECT_EQ(target.CopyViewportIndex, 1);
    EXPECT_EQ(target.Current, 1);
    EXPECT_EQ(target.Maximized, 1);
    EXPECT_EQ(target.DisplayMode, 1);
    EXPECT_EQ(target.MaterialChannelName, "Bump");
    EXPECT_EQ(target.GetDisplaySettings().DisplayFlags, KVX_Layer::Filter | KVX_Layer::VertexOverlay);
    EXPECT_EQ(target.GetDisplaySettings().Color[0], 0.25f);
    // The values of the settings are copied, not the object: later changes to one viewport's
    // display must not show in the other.
    EXPECT_NE(&target.GetDisplaySettings(), &source.GetDisplaySettings());
    EXPECT_EQ(target.LookAtShiftX, 7.0f);
    EXPECT_EQ(target.LookAtShiftY, -3.0f);
    // The projection stays the target's own.
    EXPECT_TRUE(target.ProjectionMatrix.Equals(ownProjection, 0.0f));
    EXPECT_NE(target.Near, source.Near);

    // A lock reported off during a forced update copies as unlocked.
    source.ForceUpdate = 1;
    // The source is still locked from above, and the first copy left the target's lock at 1, so a
    // 0 here can only come from the forced update.
    target.CopyFrom(source);
    EXPECT_EQ(target.ViewLocked, 0);
}

// Writes a viewport whose fields are mostly off their defaults, reads the text into a new one and
// compares field by field. A second save then catches what has no check of its own, such as the
// look-at point, AutoView and Maximized.
TEST_F(ViewportTest, TheBlockRoundTripsWithItsDisplaySettings)
{
    KVX_Viewport v;
    // The name is passed as an argument to a format string, so a percent sign in a name would not
    // be taken for a conversion.
    v.SetName("%s", "Aux 1");
    v.ViewportIndex = 1;
    v.ForceViewMatrix(TiltedRotation().m);
    TWEMMatrix4 def;
    // A scale of (1, -1, -1) is a half turn about x. Its entries are whole numbers that survive
    // the text exactly, so it is compared with tolerance 0 below.
    def.SetScale(1.0f, -1.0f, -1.0f);
    v.DefaultRotationMatrix = def;
    const float lookAt[3] = {0.125f, -7.5f, 1e-3f};
    v.ForceLookAt(lookAt);
    v.ForceZoom(0.0625f);
    v.LockView();
    v.AutoView = 1;
    v.CopyViewportIndex = 3;
    v.Maximized = 1;
    v.DisplayMode = 4;
    v.SetMaterialChannelName("Specular Level");
    v.GetDisplaySettings().DisplayFlags = KVX_Layer::Smooth | KVX_Layer::WireFrameOverlay;
    v.GetDisplaySettings().Color[1] = 0.5f;
    const std::string text = SavedBlock(v);
    // Finding the text at position 0 with the search limited to 0 is a prefix test. The number in
    // the header is the ViewportIndex set above.
    EXPECT_EQ(text.rfind("viewport\t1\n{\n", 0), 0u) << text;
    // The display settings are nested in the block as a "layer" entry one tab deep.
    EXPECT_NE(text.find("\n\tlayer\t"), std::string::npos) << text;

    KVX_Viewport back;
    LoadBlock(back, text);
    EXPECT_EQ(back.LoadedFromProject, 1);
    EXPECT_STREQ(back.GetName(), "Aux 1");
    // Text with eight decimals cannot hold each entry of a tilted rotation exactly, hence the
    // small tolerance; a zoom of 0.0625 needs four decimals and is compared exactly.
    EXPECT_TRUE(back.RotationMatrix.Equals(v.RotationMatrix, 1e-7f));
    EXPECT_TRUE(back.DefaultRotationMatrix.Equals(def, 0.0f));
    EXPECT_EQ(back.Zoom, 0.0625f);
    EXPECT_EQ(back.ViewLocked, 1);
    EXPECT_EQ(back.CopyViewportIndex, 3);
    EXPECT_EQ(back.DisplayMode, 4);
    EXPECT_EQ(back.MaterialChannelName, "Specular Level");
    EXPECT_EQ(back.GetDisplaySettings().DisplayFlags, KVX_Layer::Smooth | KVX_Layer::WireFrameOverlay);
    EXPECT_EQ(back.GetDisplaySettings().Color[1], 0.5f);
    back.ViewportIndex = 1; // the project reader routes by the header; the block does not set it
    EXPECT_EQ(WithoutIDs(SavedBlock(back)), WithoutIDs(text));
}

// Files keep eight decimals: a zoom below 1e-8 (0 too) is written as the smallest one a
// file holds, and that reads back as itself.
TEST_F(ViewportTest, TheSmallestZoomIsWrittenSoThatItReadsBack)
{
    // Zero, a value far below the limit and the limit itself must all give the same line of text.
    for (const float zoom : {0.0f, 1e-38f, 1e-8f}) {
        KVX_Viewport v;
        v.ForceZoom(zoom);
        const std::string text = SavedBlock(v);
        EXPECT_NE(text.find("\tZoom\t0.00000001\n"), std::string::npos) << text;
        // This viewport is a local one and not the manager's current viewport, so it is written as
        // not current.
        EXPECT_NE(text.find("\tCurrent\t0\n"), std::string::npos) << text;
        KVX_Viewport back;
        LoadBlock(back, text);
        EXPECT_EQ(back.GetZoom(), 1e-8f) << zoom;
        // Saving what was read must give the same text again, so the raised zoom does not drift
        // over repeated saves.
        EXPECT_EQ(WithoutIDs(SavedBlock(back)), WithoutIDs(text));
    }
}

// A zoom at or below zero (or too small to write back) would show the inside of the object:
// refused with the file and line, the zoom kept.
TEST_F(ViewportTest, AZoomAtOrBelowZeroIsRefusedAndSaidSo)
{
    // The callback is a lambda without captures, so it can only reach a static list. The list
    // outlives one pass of the loop and is therefore cleared for each value.
    static std::vector<std::string> warnings;
    WEMSystem().SetWarningCallback([](const char* text) { warnings.push_back(text); });
    // Zero, a negative number, and two positive ones that eight decimals would round to
    // 0.00000000.
    for (const char* zoom : {"0", "-2.5", "0.000000001", "1e-38"}) {
        SCOPED_TRACE(zoom);
        warnings.clear();
        KVX_Viewport v;
        v.SetName("%s", "Main");
        v.ForceZoom(3.0f);
        LoadBlock(v, std::string("viewport\tMain\n{\n\tZoom\t") + zoom + "\n}\n");
        EXPECT_EQ(v.GetZoom(), 3.0f);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("The viewport \"Main\""), std::string::npos) << warnings[0];
        // The warning quotes the value as it stood in the text ("1e-38"), not as a parsed and
        // reformatted number.
        EXPECT_NE(warnings[0].find(", line 3, keeps its Zoom: \"" + std::string(zoom) + "\" is refused"),
                  std::string::npos)
            << warnings[0];
    }
    // The static list stays alive, but other tests must not keep adding to it.
    WEMSystem().SetWarningCallback(nullptr);
}

// Uses an engine of its own with default arguments instead of the fixture's, and so has to reset
// the block depth itself.
TEST(ViewportBlock, OnlyTheManagersCurrentViewportIsWrittenAsCurrent)
{
    TestEngine engine;
    SetTextBlockDepth(0);
    KVX_ViewportManager& views = *engine.Managers->ViewportManager;
    for (int i = 0; i < KVX_ViewportManager::ViewportCount; ++i) {
        KVX_Viewport& v = *views.GetViewport(i);
        // Expected from the address of the viewport the manager calls current, not from the
        // viewport's own Current field.
        const char* expected = &v == views.GetCurrentViewport() ? "\tCurrent\t1\n" : "\tCurrent\t0\n";
        EXPECT_NE(SavedBlock(v).find(expected), std::string::npos) << i;
    }
}

TEST_F(ViewportTest, ValuesThatDoNotParseOrAreNotFiniteAreRefusedAndChangeNothing)
{
    // One number short of a matrix.
    const char* fifteen = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0";
    // Has the full sixteen numbers, so the count is right and the refusal must come from the sixth
    // value.
    const char* withNaN = "1 0 0 0 0 nan 0 0 0 0 1 0 0 0 0 1";
    // Each case is refused for its own reason: too few numbers, a value that is not finite,
    // decimal commas, no number at all, or out of range. The indices 4 and -2 lie one step outside
    // -1 and 3, both of which other tests read successfully.
    const struct {
        const char* Key;
        const char* Value;
    } cases[] = {
        {"RotationMatrix", fifteen}, {"RotationMatrix", withNaN}, {"DefaultRotationMatrix", fifteen},
        {"DefaultRotationMatrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 inf"}, {"LookAt", "1 2"}, {"LookAt", "1 -inf 2"},
        {"LookAt", "1,5 2,5 3,5"}, {"Zoom", "abc"}, {"Zoom", "NAN"}, {"Zoom", ""}, {"AutoView", "yes"},
        {"ViewLocked", ""}, {"CopyViewportIndex", "4"}, {"CopyViewportIndex", "-2"}, {"DisplayMode", "0"},
        {"DisplayMode", "5"},
    };
    KVX_Viewport v;
    v.ForceZoom(3.0f);
    const float lookAt[3] = {1.0f, 2.0f, 3.0f};
    v.ForceLookAt(lookAt);
    // The saved text stands for the whole state, so a refused line that touched some other field
    // would be noticed too.
    const std::string before = SavedBlock(v);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + " " + c.Value);
        // No stream is passed: these keys must be settled from the key and value alone.
        EXPECT_FALSE(v.LoadFromStream_Text_ConsiderCommand(nullptr, c.Key, c.Value));
        EXPECT_EQ(SavedBlock(v), before);
    }
    // The viewport counts as loaded from a project once keys have been offered to it, even if each
    // of them was refused.
    EXPECT_EQ(v.LoadedFromProject, 1);
}

TEST_F(ViewportTest, KeysReadExactlyAndUnknownOnesReachTheDisplaySettings)
{
    KVX_Viewport v;
    // Taken says whether the key was accepted, which is not the same as stored: "Current" is
    // accepted with any text here and changes nothing. "zoom" is refused because keys are
    // case-sensitive.
    const struct {
        const char* Key;
        const char* Value;
        bool Taken;
    } lines[] = {{"Current", "abc", true},      {"Maximized", "2", true},   {"ViewLocked", "1", true},
                 {"CopyViewportIndex", "-1", true}, {"Smooth", "0", true},  {"Color", "0.1 0.2 0.3", true},
                 {"zoom", "5", false},           {"NoSuchKey", "1", false}};
    for (const auto& l : lines) EXPECT_EQ(v.LoadFromStream_Text_ConsiderCommand(nullptr, l.Key, l.Value), l.Taken) << l.Key;
    EXPECT_EQ(v.Current, 0);
    // The text said 2; the flag is stored as 1.
    EXPECT_EQ(v.Maximized, 1);
    EXPECT_EQ(v.ViewLocked, 1);
    EXPECT_EQ(v.Zoom, 1.0f);
    // Smooth and Color are not viewport keys. They take effect because the viewport passes what it
    // does not know on to its display settings.
    EXPECT_EQ(v.GetDisplaySettings().DisplayFlags & KVX_Layer::Smooth, 0);
    EXPECT_EQ(v.GetDisplaySettings().Color[2], 0.3f);
}

TEST_F(ViewportTest, NumbersReadAndWriteWithAPointUnderADecimalCommaLocale)
{
    locale_t comma = nullptr;
    // The names of installed locales differ between systems, so the first one that can be created
    // is used. LC_NUMERIC_MASK limits the change to number formatting.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "nl_NL.UTF-8"})
        if ((comma = newlocale(LC_NUMERIC_MASK, name, nullptr))) break;
    if (!comma) GTEST_SKIP() << "no decimal-comma locale installed";
    // Switches the calling thread only. Both the read and the save have to happen before the old
    // locale is put back.
    locale_t old = uselocale(comma);
    KVX_Viewport v;
    const bool taken = v.LoadFromStream_Text_ConsiderCommand(nullptr, "LookAt", "0.25 -1.5 2.75");
    const std::string text = SavedBlock(v);
    uselocale(old);
    // Freed after the switch back, because a locale must not be freed while a thread uses it.
    freelocale(comma);
    EXPECT_TRUE(taken);
    EXPECT_EQ(v.LookAt[1], -1.5f);
    EXPECT_NE(text.find("\tLookAt\t0.25000000 -1.50000000 2.75000000\n"), std::string::npos) << text;
}

TEST_F(ViewportTest, AStrayLayerKeyDoesNotSwallowTheRestOfTheBlock)
{
    KVX_Viewport v;
    // The "layer" line is not followed by a brace. The reader must carry on with DisplayMode 2 and
    // stop at the first closing brace; reading on into the second block would leave 4.
    LoadBlock(v, "viewport\t0\n{\n\tlayer\tnot a block\n\tDisplayMode\t2\n}\nviewport\t1\n{\n\tDisplayMode\t4\n}\n");
    EXPECT_EQ(v.DisplayMode, 2);
}

TEST_F(ViewportTest, PresetViewsTakeTheApplicationsMatricesAndAHeldCameraKeepsOnlyItsView)
{
    using Setter = void (KVX_Viewport::*)(bool);
    using Getter = void (KVX_Application::*)(float*) const;
    // Pairs each preset setter with the application getter that supplies its matrix, so the
    // expected values come from the application and not from numbers repeated here.
    const struct {
        Setter Set;
        Getter Get;
    } presets[] = {{&KVX_Viewport::SetFrontView, &KVX_Application::GetFrontViewMatrix},
                   {&KVX_Viewport::SetBackView, &KVX_Application::GetBackViewMatrix},
                   {&KVX_Viewport::SetLeftView, &KVX_Application::GetLeftViewMatrix},
                   {&KVX_Viewport::SetRightView, &KVX_Application::GetRightViewMatrix},
                   {&KVX_Viewport::SetTopView, &KVX_Application::GetTopViewMatrix},
                   {&KVX_Viewport::SetBottomView, &KVX_Application::GetBottomViewMatrix}};
    for (size_t i = 0; i < std::size(presets); ++i) {
        SCOPED_TRACE(i);
        TWEMMatrix4 expected;
        (Engine.App->*presets[i].Get)(expected.m);
        // A hold protects only the current rotation. The default rotation, AutoView and the
        // cleared link to another viewport change either way.
        for (bool held : {false, true}) {
            KVX_Viewport v;
            // Starts out linked, so that the preset can be seen to break the link.
            v.CopyViewportIndex = 2;
            if (held) v.HoldCamera();
            (v.*presets[i].Set)(true);
            EXPECT_EQ(v.AutoView, 1);
            EXPECT_EQ(v.CopyViewportIndex, -1);
            EXPECT_TRUE(v.DefaultRotationMatrix.Equals(expected, 0.0f));
            EXPECT_TRUE(held ? v.RotationMatrix.IsIdentity(0.0f) : v.RotationMatrix.Equals(expected, 0.0f)) << held;
        }
    }
}

TEST_F(ViewportTest, FollowingLinksToTheOtherCameraUnlessHeldAndNullUnlinks)
{
    KVX_Viewport main;
    main.ViewportIndex = 0;
    main.ForceViewMatrix(TiltedRotation().m);
    const float lookAt[3] = {4.0f, 5.0f, 6.0f};
    main.ForceLookAt(lookAt);
    main.ForceZoom(0.5f);

    for (bool held : {false, true}) {
        SCOPED_TRACE(held);
        KVX_Viewport v;
        if (held) v.HoldCamera();
        // The link is stored as the other viewport's index, 0, and without a hold its rotation,
        // look-at point and zoom are taken over at once.
        v.FollowViewport(&main, true);
        EXPECT_EQ(v.CopyViewportIndex, 0);
        EXPECT_EQ(v.AutoView, 1);
        EXPECT_EQ(v.RotationMatrix.Equals(main.RotationMatrix, 0.0f), !held);
        // When held, the values are those of a new viewport: the link is made but the camera stays
        // where it was.
        EXPECT_EQ(v.LookAt[1], held ? 0.0f : 5.0f);
        EXPECT_EQ(v.Zoom, held ? 1.0f : 0.5f);
        // A null viewport removes the link, and the second argument still sets AutoView, here to
        // 0.
        v.FollowViewport(nullptr, false);
        EXPECT_EQ(v.CopyViewportIndex, -1);
        EXPECT_EQ(v.AutoView, 0);
    }
}

TEST_F(ViewportTest, ProjectedAxisLengthsShrinkWithTheZoomAndStretchVerticallyByTheAspect)
{
    KVX_Viewport v;
    v.SetViewportRect(0, 0, 640, 480);
    v.ForceViewMatrix(TiltedRotation().m);
    v.ForceZoom(2.0f);
    const float boxMin[3] = {-1, -1, -1}, boxMax[3] = {1, 1, 1};
    v.SetupProjection(boxMin, boxMax);
    // The sign of the length must not matter: 3 and -3 give the same positive results. At zoom 2,
    // 3 units are 3 / 2 = 1.5 across, and 1.5 / 0.75 = 2 vertically.
    for (float s : {3.0f, -3.0f}) {
        float horizontal = 0.0f, vertical = 0.0f;
        // The returned value equals the vertical length, the larger of the two for this wide
        // viewport.
        EXPECT_NEAR(v.GetProjectedAxisLengths(&horizontal, &vertical, s), 3.0f / 2.0f / 0.75f, 1e-4f);
        EXPECT_NEAR(horizontal, 1.5f, 1e-4f);
        EXPECT_NEAR(vertical, 2.0f, 1e-4f);
    }
    // Both outputs may be null when only the return value is wanted: 1 / 2 / 0.75 is 1 / 1.5.
    EXPECT_NEAR(v.GetProjectedAxisLengths(nullptr, nullptr, 1.0f), 1.0f / 1.5f, 1e-4f);
}

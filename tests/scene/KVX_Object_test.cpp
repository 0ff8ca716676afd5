// Scene objects: placement matrices, the "object" block, renaming, lookup and the mesh box.
//
// Map of this file:
//   placement
//   names and lookup
//   the mesh box
//   the block
//   the nested mesh block
#include "scene/KVX_Object.h"
#include "scene/KVX_Mesh.h"

#include "foundation/KeyedText.h"
#include "foundation/VirtualMemory.h"
#include "mesh/MeshFlags.h"
#include "mesh/WEMPolyMesh2.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <locale.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Exercises a scene object from outside: tests set its placement fields, call BuildMatrices and
// push points through the resulting matrices, or save it as text and load that text into another
// object. The matrices are read after BuildMatrices, since setting a field is just a plain
// assignment. Saving and loading go through temporary files, with helpers that turn a block into a
// string and back. The fixture supplies what the tests share: a text depth of zero, initialised
// virtual memory and an engine whose host logs the message boxes.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved blocks are compared tab by tab, so the nesting depth must not depend on the tests
        // that ran before.
        SetTextBlockDepth(0);
        VirtualMemoryInit();
    }
    void TearDown() override { VirtualMemoryShutdown(); }

    // As a member it is built before SetUp and destroyed after TearDown. Objects local to a test
    // body are gone by the time TearDown shuts virtual memory down.
    TestEngine Engine{false};
};

namespace {

// Answers the text the object writes, header line included. The stream's own result goes to the
// optional pointer, so callers that don't need it pass nothing.
std::string SavedObjectBlock(KVX_Object& object, bool* result = nullptr)
{
    std::FILE* f = std::tmpfile();
    const bool ok = object.SaveToStream_Text(f, true);
    if (result) *result = ok;
    // The file started empty and was written from its beginning, so the write position is the
    // length of the block in bytes. It has to be taken before the rewind.
    std::string text(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    const size_t read = std::fread(text.data(), 1, text.size(), f);
    text.resize(read);
    std::fclose(f);
    return text;
}

// Reads one block (header line included) into the object.
void LoadObjectBlock(KVX_Object& object, const std::string& text)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    // The file is closed on both ways out, and the exception goes on to the test, which can then
    // check whether a load throws.
    try {
        object.LoadFromStream_Text(f);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
}

std::string ObjectBlock(const std::string& keys)
{
    return "object\tRock\n{\n" + keys + "}\n";
}

// p x m for a row vector p.
std::vector<float> TransformRow(const TWEMMatrix4& m, float x, float y, float z)
{
    // The fourth component is 1, so the row at m[12] to m[14] is added whole as the translation. A
    // direction can still be sent through a matrix whose translation is zero.
    const float p[4] = {x, y, z, 1.0f};
    std::vector<float> out(3);
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + p[3] * m.m[12 + c];
    return out;
}

bool MatrixIsFinite(const TWEMMatrix4& m)
{
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// The tolerance is absolute, so it suits values around one. A NaN component fails too, because its
// difference is not within any tolerance. The vector must hold three values.
void ExpectNearPoint3(const std::vector<float>& p, float x, float y, float z)
{
    EXPECT_NEAR(p[0], x, 1e-5f);
    EXPECT_NEAR(p[1], y, 1e-5f);
    EXPECT_NEAR(p[2], z, 1e-5f);
}

} // namespace

// ==== placement ====

TEST_F(ObjectTest, ANewObjectHasIdentityMatricesAndItsDefaults)
{
    KVX_Object object;
    EXPECT_STREQ(object.GetName(), "New Object");
    EXPECT_FALSE(object.Mesh);
    object.BuildMatrices();
    for (const TWEMMatrix4* m : {&object.OrientationMatrix, &object.InverseOrientationMatrix,
                                 &object.ObjectToWorldMatrix, &object.WorldToObjectMatrix})
        EXPECT_TRUE(m->IsIdentity(1e-6f));
}

// Every orientation case, degenerate aims included, with an uneven scale, a pivot and a
// position: the matrices stay finite, the rotation stays orthonormal and the two object
// matrices are each other's inverse.
TEST_F(ObjectTest, ObjectToWorldTimesWorldToObjectIsTheIdentityInEveryOrientationCase)
{
    // Must outlive the loop below: the cases aim at it by its ID, and their lambdas hold it by
    // reference.
    KVX_Object target;
    target.Position[0] = 4.0f;
    target.Position[1] = -2.0f;
    uint32_t goneID = 0;
    {
        // Destroyed at the end of this scope, which leaves an ID that was valid once and now names
        // no object.
        KVX_Object gone;
        goneID = gone.GetID();
    }
    const float inf = std::numeric_limits<float>::infinity();
    using Setter = std::function<void(KVX_Object&)>;
    // The objects below stand at (1, 2, 3).
    auto aimAt = [](float x, float y, float z) -> Setter {
        // Captures by value because the setter runs long after the call to aimAt has returned and
        // its parameters are gone.
        return [=](KVX_Object& o) {
            o.AimPoint[0] = x;
            o.AimPoint[1] = y;
            o.AimPoint[2] = z;
        };
    };
    auto normalised = [](Setter set) -> Setter {
        return [=](KVX_Object& o) {
            set(o);
            o.NormalizeAimPoint = 1;
        };
    };
    auto euler = [](float x, float y, float z) -> Setter {
        // Aiming has to be switched off first, or the angles would not be what decides the
        // rotation.
        return [=](KVX_Object& o) {
            o.AimAtPoint = 0;
            o.UseEulerAngles = 1;
            o.EulerAngles[0] = x;
            o.EulerAngles[1] = y;
            o.EulerAngles[2] = z;
        };
    };
    auto axisAngle = [](float x, float y, float z, float degrees) -> Setter {
        // The axis is passed on as given and need not have unit length: one case uses (1, 2, -1),
        // another the zero vector, which has no direction at all.
        return [=](KVX_Object& o) {
            o.AimAtPoint = 0;
            o.RotationAxis[0] = x;
            o.RotationAxis[1] = y;
            o.RotationAxis[2] = z;
            o.RotationAngle = degrees;
        };
    };
    struct Case {
        const char* Name;
        Setter Set;
    };
    // Besides ordinary aims the list holds those without a usable direction: straight up and down,
    // zero distance, infinity and a vanished target. The far aim has components near 3e25, whose
    // squares, about 9e50, are beyond the largest float, about 3.4e38.
    const Case cases[] = {
        {"defaults", [](KVX_Object&) {}},
        {"aim point aside", aimAt(7, 0, 1)},
        {"aim point straight above", aimAt(1, 9, 3)},
        {"aim point straight below", aimAt(1, -9, 3)},
        {"aim point on the object", aimAt(1, 2, 3)},
        {"aim point not finite", aimAt(0, inf, 1)},
        {"aim point far away", aimAt(3e25f, -2e25f, 3e25f)},
        {"normalised at zero distance", normalised(aimAt(1, 2, 3))},
        {"normalised far away", normalised(aimAt(0, 0, -40))},
        {"rolled aim", [](KVX_Object& o) { o.AimPoint[0] = -3.0f, o.RollAngle = 37.0f; }},
        {"aim object", [&target](KVX_Object& o) { o.AimObjectID = target.GetID(), o.RollAngle = -20.0f; }},
        {"aim object at the same place",
         [&target](KVX_Object& o) {
             // Copying the target's position replaces the (1, 2, 3) the loop gave the object, so
             // the distance to the target is exactly zero.
             o.AimObjectID = target.GetID();
             for (int a = 0; a < 3; ++a) o.Position[a] = target.Position[a];
         }},
        {"aim object gone", [goneID](KVX_Object& o) { o.AimObjectID = goneID; }},
        {"euler angles", euler(30, -75, 200)},
        {"axis angle", axisAngle(1, 2, -1, 123)},
        {"zero axis", axisAngle(0, 0, 0, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_Object object;
        object.Position[0] = 1.0f, object.Position[1] = 2.0f, object.Position[2] = 3.0f;
        object.Pivot[0] = -0.5f, object.Pivot[2] = 2.0f;
        // The components differ, so a scale applied on the wrong side of the rotation shows, and
        // the negative one mirrors. None is zero, because a flattened axis could not give the
        // identity below.
        object.Scale[0] = 2.0f, object.Scale[1] = 0.25f, object.Scale[2] = -3.0f;
        // Runs after the common placement, because a case may overwrite the position, and before
        // BuildMatrices, which has to see the final fields.
        c.Set(object);
        object.BuildMatrices();
        for (const TWEMMatrix4* m : {&object.OrientationMatrix, &object.InverseOrientationMatrix,
                                     &object.ObjectToWorldMatrix, &object.WorldToObjectMatrix})
            EXPECT_TRUE(MatrixIsFinite(*m));
        TWEMMatrix4 product;
        object.OrientationMatrix.Multiply(product, object.InverseOrientationMatrix);
        EXPECT_TRUE(product.IsIdentity(1e-5f));
        // The product is checked in both orders, here and below. The tolerance is wider than for
        // the rotation alone, since scale, pivot and position add their own rounding.
        object.ObjectToWorldMatrix.Multiply(product, object.WorldToObjectMatrix);
        EXPECT_TRUE(product.IsIdentity(1e-4f));
        object.WorldToObjectMatrix.Multiply(product, object.ObjectToWorldMatrix);
        EXPECT_TRUE(product.IsIdentity(1e-4f));
    }
    KVX_Object aimer;
    aimer.AimObjectID = goneID;
    aimer.BuildMatrices();
    // Building the matrices also clears an aim ID whose object no longer exists, so the object
    // stops referring to it.
    EXPECT_EQ(aimer.AimObjectID, 0u);
}

// The object's +z axis turns toward its aim point, also straight up or down and with roll.
TEST_F(ObjectTest, TheZAxisFacesTheAimPoint)
{
    const struct {
        float Aim[3];
        float Roll;
    } cases[] = {
        {{0, 0, 1}, 0}, {{5, 0, 0}, 0}, {{0, 0, -2}, 0}, {{1, 2, 3}, 0},
        {{0, 8, 0}, 0}, {{0, -8, 0}, 0}, {{-3, 1, 0.5f}, 65}, {{0, 4, 0}, 90}, {{3e25f, -2e25f, 3e25f}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Aim[0] << " " << c.Aim[1] << " " << c.Aim[2] << " roll " << c.Roll);
        KVX_Object object;
        // The object stays at the origin, so the aim point is also the direction its z axis must
        // take.
        for (int a = 0; a < 3; ++a) object.AimPoint[a] = c.Aim[a];
        object.RollAngle = c.Roll;
        object.BuildMatrices();
        // Worked out in double, since the far case sums to about 2.2e51 before the root. The
        // length is then about 4.7e25, and x / length is about 0.64.
        const double x = c.Aim[0], y = c.Aim[1], z = c.Aim[2];
        const double length = std::sqrt(x * x + y * y + z * z);
        ExpectNearPoint3(TransformRow(object.OrientationMatrix, 0, 0, 1), static_cast<float>(x / length),
                         static_cast<float>(y / length), static_cast<float>(z / length));
    }
}

TEST_F(ObjectTest, EulerAnglesAxisAngleAndRollFollowTheirRowConvention)
{
    KVX_Object object;
    object.AimAtPoint = 0;
    object.UseEulerAngles = 1;
    object.EulerAngles[2] = 90.0f; // Rz row 0 is (cos, -sin, 0)
    object.BuildMatrices();
    ExpectNearPoint3(TransformRow(object.OrientationMatrix, 1, 0, 0), 0, -1, 0);

    // Rz(g) x Rx(a) x Ry(b): x goes through Rz, then Rx, then Ry.
    object.EulerAngles[0] = 90.0f;
    // The 90 degrees about z set above still hold, so now three quarter turns follow one another
    // and a wrong order of the factors changes the result.
    object.EulerAngles[1] = 90.0f;
    object.BuildMatrices();
    // x -> Rz: (0, -1, 0) -> Rx (row 1 is (0, cos, -sin)): (0, 0, 1) -> Ry (row 2 is
    // (sin, 0, cos)): (1, 0, 0).
    ExpectNearPoint3(TransformRow(object.OrientationMatrix, 1, 0, 0), 1, 0, 0);

    KVX_Object turned; // a quarter turn about z
    turned.AimAtPoint = 0;
    // The axis is (0, 0, 3), so its length must not affect the angle. This quarter turn takes x to
    // +y, while 90 degrees in EulerAngles[2] take it to -y: the two conventions have opposite
    // signs.
    turned.RotationAxis[0] = 0.0f, turned.RotationAxis[2] = 3.0f, turned.RotationAngle = 90.0f;
    turned.BuildMatrices();
    ExpectNearPoint3(TransformRow(turned.OrientationMatrix, 1, 0, 0), 0, 1, 0);

    KVX_Object rolled; // defaults face +z; roll turns x about it
    // Roll has the sign of the Euler z angle, not of the axis-angle form: x ends at -y.
    rolled.RollAngle = 90.0f;
    rolled.BuildMatrices();
    ExpectNearPoint3(TransformRow(rolled.OrientationMatrix, 1, 0, 0), 0, -1, 0);
}

TEST_F(ObjectTest, AMeshPointMovesByMinusPivotIsScaledRotatedAndMoved)
{
    KVX_Object object;
    object.Pivot[0] = 1.0f;
    object.Scale[0] = object.Scale[1] = object.Scale[2] = 2.0f;
    object.AimPoint[0] = 5.0f, object.AimPoint[1] = 0.0f, object.AimPoint[2] = 5.0f;
    object.Position[2] = 5.0f; // faces +x: z turns to x, x to -z
    object.BuildMatrices();
    // Traced: (1, 0, 1) less the pivot is (0, 0, 1), scaled (0, 0, 2), turned (2, 0, 0), and moved
    // by z = 5 it is (2, 0, 5).
    ExpectNearPoint3(TransformRow(object.ObjectToWorldMatrix, 1, 0, 1), 2, 0, 5);
    // Here the pivot leaves (1, 0, 0), the scale makes it (2, 0, 0), the turn (0, 0, -2) and the
    // position (0, 0, 3). The next line takes that point back.
    ExpectNearPoint3(TransformRow(object.ObjectToWorldMatrix, 2, 0, 0), 0, 0, 3);
    ExpectNearPoint3(TransformRow(object.WorldToObjectMatrix, 0, 0, 3), 2, 0, 0);
}

TEST_F(ObjectTest, AZeroScaleComponentInvertsToZero)
{
    KVX_Object object;
    object.Scale[0] = 2.0f, object.Scale[1] = 0.0f, object.Scale[2] = 1.0f;
    object.BuildMatrices();
    TWEMMatrix4 expected;
    expected.SetIdentity();
    // The inverse scale is 1/2, 0 and 1. The flattened axis gets 0 in place of a division by zero,
    // so the matrix stays finite, though it cannot restore that coordinate.
    expected.m[0] = 0.5f;
    expected.m[5] = 0.0f;
    EXPECT_TRUE(object.WorldToObjectMatrix.Equals(expected, 1e-7f));
    EXPECT_TRUE(MatrixIsFinite(object.ObjectToWorldMatrix));
}

TEST_F(ObjectTest, NormalizeAimPointMovesTheAimToUnitDistanceUnlessItIsOnTheObject)
{
    KVX_Object object;
    object.NormalizeAimPoint = 1;
    object.Position[2] = 1.0f;
    object.AimPoint[0] = 3.0f, object.AimPoint[2] = 5.0f;
    object.BuildMatrices();
    // BuildMatrices rewrites the aim point itself. The offset (3, 0, 4) has length 5, so it
    // becomes (0.6, 0, 0.8), and adding the position (0, 0, 1) gives (0.6, 0, 1.8).
    ExpectNearPoint3({object.AimPoint[0], object.AimPoint[1], object.AimPoint[2]}, 0.6f, 0, 1.8f);

    // Now the aim lies on the object and has no direction to normalise: the point must stay as it
    // is and the orientation fall back to the identity.
    object.AimPoint[0] = 0.0f, object.AimPoint[2] = 1.0f;
    object.BuildMatrices();
    ExpectNearPoint3({object.AimPoint[0], object.AimPoint[1], object.AimPoint[2]}, 0, 0, 1);
    EXPECT_TRUE(object.OrientationMatrix.IsIdentity(1e-6f));
}

TEST_F(ObjectTest, PlaceAtSetsThePositionAndAimsOneUnitAlongZ)
{
    KVX_Object object;
    const float point[3] = {2.0f, -1.0f, 4.0f};
    object.PlaceAt(point);
    ExpectNearPoint3({object.Position[0], object.Position[1], object.Position[2]}, 2, -1, 4);
    ExpectNearPoint3({object.AimPoint[0], object.AimPoint[1], object.AimPoint[2]}, 2, -1, 5);
    // An aim one unit along +z is the unrotated direction, so a freshly placed object has no
    // rotation.
    object.BuildMatrices();
    EXPECT_TRUE(object.OrientationMatrix.IsIdentity(1e-6f));
}

// ==== names and lookup ====

TEST_F(ObjectTest, RenameReplacesPathCharactersAndNamesTheMeshAlike)
{
    KVX_Object object;
    // Percent, slash, colon and backslash each become an underscore, while the space stays. With
    // no percent left, the name holds no format directive.
    object.Rename("%s%n a/b:c\\d");
    EXPECT_STREQ(object.GetName(), "_s_n a_b_c_d");
    object.CreateMesh();
    object.Rename("Head");
    EXPECT_STREQ(object.GetName(), "Head");
    EXPECT_STREQ(object.Mesh->GetName(), "Head");
}

TEST_F(ObjectTest, GetObjectByIDFindsOnlyLiveObjects)
{
    auto object = std::make_unique<KVX_Object>();
    // A mesh has an ID as well, and asking for an object by it must give null rather than the mesh
    // taken for an object.
    TWEMPolyMesh other;
    const uint32_t id = object->GetID();
    EXPECT_EQ(GetObjectByID(id), object.get());
    EXPECT_EQ(GetObjectByID(0), nullptr);
    EXPECT_EQ(GetObjectByID(other.GetID()), nullptr);
    object.reset();
    EXPECT_EQ(GetObjectByID(id), nullptr);
}

// ==== the mesh box ====

TEST_F(ObjectTest, UpdateBoxesTheVisibleVerticesOnly)
{
    KVX_Object object;
    object.CreateMesh();
    TWEMPolyMesh& mesh = *object.Mesh;
    ASSERT_TRUE(mesh.Create(6, 0, 6, 2));
    // The second triangle's vertices reach out to 50 and -50, far beyond the first's, so a box
    // that wrongly counts any of them is easy to tell.
    const float positions[18] = {1, 2, 3, -1, 0, 5, 2, 2, 2, 50, 50, 50, -50, 9, 9, 9, -50, 9};
    ASSERT_TRUE(mesh.SetBasePositions(positions, 6));
    for (int32_t p = 0; p < 2; ++p) {
        ASSERT_TRUE(mesh.GetPolygon(p).SetCornerCount(3));
        for (int32_t c = 0; c < 3; ++c) mesh.GetPolygon(p).Corners[c] = {3 * p + c, -1};
    }
    mesh.RebuildAfterLoad();
    // Setting the flag is followed by rebuilding the visible polygons, and then by Update, which
    // is what refreshes the box.
    mesh.GetPolygonFlags()[1] |= PolygonHidden;
    mesh.BuildVisiblePolygons(false);

    object.Update(true);
    ExpectNearPoint3({mesh.DeformedBoxMin[0], mesh.DeformedBoxMin[1], mesh.DeformedBoxMin[2]}, -1, 0, 2);
    ExpectNearPoint3({mesh.DeformedBoxMax[0], mesh.DeformedBoxMax[1], mesh.DeformedBoxMax[2]}, 2, 2, 5);

    // With both polygons hidden no vertex is left to measure. The box must become zero, not keep
    // its last extent.
    mesh.GetPolygonFlags()[0] |= PolygonHidden;
    mesh.BuildVisiblePolygons(false);
    object.Update(false);
    ExpectNearPoint3({mesh.DeformedBoxMin[0], mesh.DeformedBoxMin[1], mesh.DeformedBoxMin[2]}, 0, 0, 0);
    ExpectNearPoint3({mesh.DeformedBoxMax[0], mesh.DeformedBoxMax[1], mesh.DeformedBoxMax[2]}, 0, 0, 0);
}

// ==== the block ====

TEST_F(ObjectTest, ANewObjectWritesItsDefaultKeys)
{
    KVX_Object object;
    bool result = false;
    const std::string text = SavedObjectBlock(object, &result);
    EXPECT_TRUE(result);
    // The ID differs from run to run, so it is put in from the object. An empty FileName is still
    // written, but an empty OBJFileName and a missing mesh leave no line. 0.7f prints as
    // 0.69999999 because the nearest float lies just below 0.7.
    const std::string expected = "object\tNew Object\n{\n"
                                 "\tName\tNew Object\n\tReadOnly\t0\n\tCollapsed\t1\n\tID\t" +
                                 std::to_string(object.GetID()) +
                                 "\n"
                                 "\tFileName\t\n"
                                 "\tWireFrameColor\t0.00000000 0.00000000 0.00000000\n"
                                 "\tSolidColor\t0.69999999 0.69999999 0.69999999\n"
                                 "\tRenderDoubleSided\t0\n"
                                 "\tSymmetryEnabled\t1\n"
                                 "}\n";
    EXPECT_EQ(text, expected);
}

TEST_F(ObjectTest, TheBlockRoundTrips)
{
    KVX_Object object;
    object.Rename("Rock 1");
    object.FileName = "rock.obj";
    object.OBJFileName = "figure.obj";
    object.WireFrameColor[0] = 0.25f, object.WireFrameColor[1] = 1.0f, object.WireFrameColor[2] = 0.125f;
    object.SolidColor[0] = 0.7f, object.SolidColor[1] = 0.0f, object.SolidColor[2] = 0.375f;
    object.RenderDoubleSided = 1;
    object.SymmetryEnabled = 0;
    const std::string text = SavedObjectBlock(object);

    KVX_Object back;
    LoadObjectBlock(back, text);
    EXPECT_STREQ(back.GetName(), "Rock 1");
    EXPECT_EQ(back.FileName, "rock.obj");
    EXPECT_EQ(back.OBJFileName, "figure.obj");
    for (int i = 0; i < 3; ++i) {
        // Exact equality holds even for 0.7f: eight decimals are off by at most 5e-9, far less
        // than the spacing of floats there, about 6e-8, so the text reads back to the same float.
        EXPECT_EQ(back.WireFrameColor[i], object.WireFrameColor[i]);
        EXPECT_EQ(back.SolidColor[i], object.SolidColor[i]);
    }
    EXPECT_EQ(back.RenderDoubleSided, 1);
    EXPECT_EQ(back.SymmetryEnabled, 0);
    // The two blocks may differ in the ID line, so the expected text is the first block up to that
    // key, the second object's ID, and the rest from the end of that line.
    EXPECT_EQ(SavedObjectBlock(back), text.substr(0, text.find("\tID\t")) + "\tID\t" + std::to_string(back.GetID()) +
                              text.substr(text.find('\n', text.find("\tID\t"))));
}

TEST_F(ObjectTest, KeysReadAsTheirTablesSay)
{
    struct Case {
        const char* Keys;
        std::function<void(const KVX_Object&)> Check;
    };
    // A path with forward slashes is cut to its last part, while one with backslashes is kept
    // whole. Keys are case sensitive, and an unknown key does not disturb the ones before it.
    const Case cases[] = {
        {"\tFileName\t/home/me/models/rock.obj\n", [](const KVX_Object& o) { EXPECT_EQ(o.FileName, "rock.obj"); }},
        {"\tFileName\tC:\\models\\rock.obj\n",
         [](const KVX_Object& o) { EXPECT_EQ(o.FileName, "C:\\models\\rock.obj"); }},
        {"\tOBJFileName\tmodels/figures/fig.obj\n", [](const KVX_Object& o) { EXPECT_EQ(o.OBJFileName, "fig.obj"); }},
        {"\tfilename\tx/y.obj\n", [](const KVX_Object& o) { EXPECT_EQ(o.FileName, ""); }},
        {"\tWireFrameColor\t0.5 0.25\n", [](const KVX_Object& o) {
             // A colour with just two numbers is accepted: both are stored and the third component
             // is zero.
             EXPECT_EQ(o.WireFrameColor[0], 0.5f);
             EXPECT_EQ(o.WireFrameColor[1], 0.25f);
             EXPECT_EQ(o.WireFrameColor[2], 0.0f);
         }},
        {"\tCanCastShadows\t0\n\tRenderDoubleSided\tyes\n\tSymmetryEnabled\t2\n", [](const KVX_Object& o) {
             EXPECT_EQ(o.CanCastShadows, 0);
             EXPECT_EQ(o.RenderDoubleSided, 0);
             EXPECT_EQ(o.SymmetryEnabled, 1);
         }},
        {"\tRenderDoubleSided\t1\n\tUnknownKey\t5\n", [](const KVX_Object& o) { EXPECT_EQ(o.RenderDoubleSided, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Keys);
        // A new object for each case, so a value set by one case cannot satisfy the next.
        KVX_Object object;
        LoadObjectBlock(object, ObjectBlock(c.Keys));
        c.Check(object);
    }
}

TEST_F(ObjectTest, AColourHoldingNaNOrInfinityIsRefusedWhole)
{
    // The bad number stands first, in the middle and last. In "0.1 0.2 -infinity" two good numbers
    // come before it, and still neither may be stored: both colours keep their defaults.
    for (const char* value : {"nan 0.5 0.5", "0.5 inf 0.5", "0.1 0.2 -infinity", "NAN"}) {
        SCOPED_TRACE(value);
        KVX_Object object;
        const std::string line = std::string("\t") + value + "\n";
        LoadObjectBlock(object, ObjectBlock("\tSolidColor" + line + "\tWireFrameColor" + line));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(object.SolidColor[i], 0.7f);
            EXPECT_EQ(object.WireFrameColor[i], 0.0f);
        }
    }
}

TEST_F(ObjectTest, ColoursReadWithAPointUnderADecimalCommaLocale)
{
    locale_t comma = nullptr;
    // Locale names are spelled differently between systems, so several are tried until one opens.
    // Only the numeric category is taken from it.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "nl_NL.UTF-8"})
        if ((comma = newlocale(LC_NUMERIC_MASK, name, nullptr))) break;
    if (!comma) GTEST_SKIP() << "no decimal-comma locale installed";
    // Applies to this thread alone. The old locale has to be back in use before the new one is
    // freed, since freeing a locale still in use is undefined.
    locale_t old = uselocale(comma);
    KVX_Object object;
    LoadObjectBlock(object, ObjectBlock("\tSolidColor\t0.25 0.5 0.75\n"));
    const std::string text = SavedObjectBlock(object);
    uselocale(old);
    freelocale(comma);
    EXPECT_EQ(object.SolidColor[0], 0.25f);
    EXPECT_EQ(object.SolidColor[1], 0.5f);
    EXPECT_EQ(object.SolidColor[2], 0.75f);
    EXPECT_NE(text.find("\tSolidColor\t0.25000000 0.50000000 0.75000000\n"), std::string::npos);
}

// ==== the nested mesh block ====

TEST_F(ObjectTest, TheMeshBlockNestsInsideTheObjectAndComesBack)
{
    KVX_Object object;
    object.Rename("Head");
    KVX_Mesh& mesh = object.CreateMesh();
    ASSERT_TRUE(mesh.Create(3, 0, 3, 1));
    const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    ASSERT_TRUE(mesh.SetBasePositions(points, 3));
    ASSERT_TRUE(mesh.GetPolygon(0).SetCornerCount(3));
    for (int32_t c = 0; c < 3; ++c) mesh.GetPolygon(0).Corners[c] = {c, -1};
    bool result = false;
    const std::string text = SavedObjectBlock(object, &result);
    EXPECT_TRUE(result);
    // The mesh block follows the object's last key, one tab deeper, and its own keys are deeper by
    // another tab. Its header carries a tab but no name.
    EXPECT_NE(text.find("\tSymmetryEnabled\t1\n\tmesh\t\n\t{\n\t\tTransform_Pos\t"), std::string::npos);

    KVX_Object back;
    // A second object follows in the same file. Loading must end at the first object's closing
    // brace, past the nested mesh's brace, or the name would not remain Head.
    LoadObjectBlock(back, text + "object\tNext\n{\n}\n");
    EXPECT_STREQ(back.GetName(), "Head");
    ASSERT_TRUE(back.Mesh);
    // The loaded mesh must point to the object that read it, not to the one that was saved.
    EXPECT_EQ(back.Mesh->GetObject(), &back);
    EXPECT_STREQ(back.Mesh->GetName(), "Head");
    EXPECT_EQ(back.Mesh->GetVCount(), 3);
    EXPECT_EQ(back.Mesh->GetPCount(), 1);
    EXPECT_EQ(back.Mesh->GetPolygonVertex(0, 2), 2);
    EXPECT_EQ(back.Mesh->GetBasePositions().GetElement(1)[0], 1.0f);
}

TEST_F(ObjectTest, AMeshBlockTheReaderRefusesLeavesTheObjectsMeshAsItWas)
{
    KVX_Object object;
    KVX_Mesh& kept = object.CreateMesh();
    // Two vertices and no polygons: the count lets the test see afterwards that the old mesh kept
    // its contents.
    ASSERT_TRUE(kept.Create(2, 0, 2, 0));
    EXPECT_EQ(kept.GetObject(), &object);
    // Emptied so that the single box expected below can only come from this load.
    Engine.Host.ClearLog();
    EXPECT_NO_THROW(LoadObjectBlock(object, ObjectBlock("\tmesh\t\n\t{\n\t\tSymmetryAxis\t3\n\t}\n")));
    EXPECT_EQ(object.Mesh.get(), &kept);
    EXPECT_EQ(kept.GetVCount(), 2);
    const std::vector<TWEMBoxRequest> boxes = Engine.Host.GetLog().Boxes;
    // Stops the test here when the count is wrong, because the next check reads the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find("line 5, is refused: SymmetryAxis \"3\" is not 0, 1 or 2"), std::string::npos)
        << boxes[0].Text;

    // An accepted block puts a different mesh into the object. After this the reference kept must
    // not be read through; the check below uses just its address.
    LoadObjectBlock(object, ObjectBlock("\tmesh\t\n\t{\n\t\tSymmetryAxis\t2\n\t}\n"));
    ASSERT_TRUE(object.Mesh);
    EXPECT_NE(object.Mesh.get(), &kept);
    EXPECT_EQ(object.Mesh->SymmetryAxis, 2);
    EXPECT_EQ(object.Mesh->GetObject(), &object);
}

#include "materials/KVX_MapManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/BlendTables.h"
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using OverdrawBytes = std::vector<uint8_t>;
using OverdrawPolygon = std::vector<std::pair<float, float>>; // UV corners

// What the overdraw map must hold for a set of covered texels, from the value table:
// 255 covered, 127 within one texel (8-neighbourhood, clipped), 63 within two, else 0.
OverdrawBytes OverdrawFromCoverage(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& covered)
{
    OverdrawBytes out(size_t(w) * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t nearest = 3;
            for (int32_t dy = -2; dy <= 2; ++dy)
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    const int32_t cx = x + dx, cy = y + dy;
                    if (cx < 0 || cy < 0 || cx >= w || cy >= h || !covered(cx, cy)) continue;
                    nearest = std::min(nearest, std::max(std::abs(dx), std::abs(dy)));
                }
            out[size_t(y) * size_t(w) + size_t(x)] = nearest == 0 ? 255 : nearest == 1 ? 127 : nearest == 2 ? 63 : 0;
        }
    return out;
}

// Rows top to bottom as digits: 0 for 0, 1 for 63, 2 for 127, 3 for 255, anything else '?'.
std::string OverdrawPicture(const OverdrawBytes& bytes, int32_t w, int32_t h)
{
    std::string out;
    for (int32_t y = h - 1; y >= 0; --y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t v = bytes[size_t(y) * size_t(w) + size_t(x)];
            out += v == 0 ? '0' : v == 63 ? '1' : v == 127 ? '2' : v == 255 ? '3' : '?';
        }
        out += '\n';
    }
    return out;
}

// One object whose mesh paints the map "Skin" through its "Color" channel, which the
// current viewport shows.
class OverdrawMapTest : public ::testing::Test {
protected:
    static constexpr int32_t kSide = 16;

    void SetUp() override
    {
        // The engine's start builds the rasterizer's tables.
        if (!Div255Table) BuildBlendTables();
        if (!GammaTable) BuildGammaTable();
        auto* object = new KVX_Object();
        object->SetName("body");
        object->Mesh = std::make_unique<KVX_Mesh>(object);
        Mesh = object->Mesh.get();
        GetManagers()->ObjectManager->AddObject(object);
        Material = new TWEMMaterial();
        Material->SetName("Skin");
        Mesh->GetMaterialList().AddMember(Material);
        Map = NewMap("Skin.PNG", kSide, kSide);
        Maps().AssignMapToMaterialChannel(Mesh, Map, Material, "Color");
        View().SetMaterialChannelName("Color");
    }

    static KVX_MapManager& Maps() { return *GetManagers()->MapManager; }
    static KVX_Viewport& View() { return *GetManagers()->ViewportManager->GetCurrentViewport(); }

    static TWEMMaterialMapSource* NewMap(const char* name, int32_t w, int32_t h)
    {
        auto map = std::make_unique<TWEMMaterialMapSource>();
        map->SetName("%s", name);
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        map->CreateFilled(w, h, grey);
        return Maps().AddMap(std::move(map));
    }

    // Every corner gets its own vertex and texture vertex; every polygon uses the material.
    void SetPolygons(const std::vector<OverdrawPolygon>& polygons, bool withUVs = true)
    {
        int32_t corners = 0;
        for (const OverdrawPolygon& p : polygons) corners += int32_t(p.size());
        ASSERT_TRUE(Mesh->Create(corners, 0, corners, int32_t(polygons.size())));
        std::vector<float> positions(size_t(corners) * 3, 0.0f), uv;
        ASSERT_TRUE(Mesh->SetBasePositions(positions.data(), corners));
        int32_t next = 0;
        for (size_t p = 0; p < polygons.size(); ++p) {
            TWEMPolygon& polygon = Mesh->GetPolygon(int32_t(p));
            ASSERT_TRUE(polygon.SetCornerCount(int32_t(polygons[p].size())));
            polygon.MaterialIndex = 0;
            for (size_t c = 0; c < polygons[p].size(); ++c, ++next) {
                polygon.Corners[c] = {next, withUVs ? next : -1};
                uv.push_back(polygons[p][c].first);
                uv.push_back(polygons[p][c].second);
            }
        }
        if (withUVs) {
            ASSERT_TRUE(Mesh->SetTextureVertexCount(corners));
            ASSERT_TRUE(Mesh->SetTextureVertices(uv.data(), corners));
        }
    }

    static OverdrawBytes Overdraw(TWEMMaterialMapSource* map)
    {
        TWEMImageMap& image = map->GetOverdrawMap();
        EXPECT_EQ(image.GetBytesPerPixel(), 1);
        const uint8_t* p = image.GetPixels();
        return p ? OverdrawBytes(p, p + image.GetByteCount()) : OverdrawBytes();
    }
    static bool Rendered(TWEMMaterialMapSource* map) { return map->GetBoolProperty("OVERDRAW_MAP_RENDERED"); }

    TestEngine Engine;
    KVX_Mesh* Mesh = nullptr;
    TWEMMaterial* Material = nullptr;
    TWEMMaterialMapSource* Map = nullptr;
};

// Texel (x, y) has its centre at (x + 0.5, y + 0.5) in a map of kSide texels; UV 1/16 is
// one texel. Corners are chosen so that no texel centre lies on an edge unless the case
// says so.
TEST_F(OverdrawMapTest, CoveredTexelsGetTheirTwoTexelFringeClippedAtTheBorder)
{
    constexpr float t = 1.0f / 16.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct Case {
        const char* Label;
        std::vector<OverdrawPolygon> Polygons;
        std::function<bool(int32_t, int32_t)> Covered;
    } cases[] = {
        {"a triangle in the middle",
         {{{4 * t, 4 * t}, {12.2f * t, 4 * t}, {4 * t, 12.2f * t}}},
         [](int32_t x, int32_t y) { return x >= 4 && y >= 4 && x + y <= 15; }},
        // Beyond 0..1 the triangle is clipped: nothing reappears on the far sides.
        {"a triangle over the lower left corner",
         {{{-4 * t, -4 * t}, {8.2f * t, -4 * t}, {-4 * t, 8.2f * t}}},
         [](int32_t x, int32_t y) { return x + y <= 3; }},
        {"a triangle over the upper right corner",
         {{{20 * t, 20 * t}, {7.8f * t, 20 * t}, {20 * t, 7.8f * t}}},
         [](int32_t x, int32_t y) { return x + y >= 27; }},
        {"a triangle wholly right of the map", {{{1.1f, 0.2f}, {1.6f, 0.2f}, {1.1f, 0.8f}}}, [](int32_t, int32_t) {
             return false;
         }},
        // Centres on the shared diagonal belong to both, so no fringe runs between them;
        // a quad drawn as its fan covers the same.
        {"two triangles sharing an edge",
         {{{4 * t, 4 * t}, {12 * t, 4 * t}, {4 * t, 12 * t}}, {{12 * t, 4 * t}, {12 * t, 12 * t}, {4 * t, 12 * t}}},
         [](int32_t x, int32_t y) { return x >= 4 && x < 12 && y >= 4 && y < 12; }},
        {"a quad", {{{4 * t, 4 * t}, {12 * t, 4 * t}, {12 * t, 12 * t}, {4 * t, 12 * t}}}, [](int32_t x, int32_t y) {
             return x >= 4 && x < 12 && y >= 4 && y < 12;
         }},
        // A corner the rasterizer cannot place drops the fan triangles it belongs to, not
        // the polygon's others.
        {"a quad with a NaN second corner",
         {{{4 * t, 4 * t}, {nan, 4 * t}, {12.2f * t, 4 * t}, {4 * t, 12.2f * t}}},
         [](int32_t x, int32_t y) { return x >= 4 && y >= 4 && x + y <= 15; }},
        {"a quad with an infinite last corner",
         {{{4 * t, 4 * t}, {12.2f * t, 4 * t}, {4 * t, 12.2f * t}, {inf, -inf}}},
         [](int32_t x, int32_t y) { return x >= 4 && y >= 4 && x + y <= 15; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        SetPolygons(c.Polygons);
        Maps().RenderOverdrawMaps();
        EXPECT_TRUE(Rendered(Map));
        const OverdrawBytes expected = OverdrawFromCoverage(kSide, kSide, c.Covered);
        EXPECT_EQ(OverdrawPicture(Overdraw(Map), kSide, kSide), OverdrawPicture(expected, kSide, kSide));
    }
}

TEST_F(OverdrawMapTest, MapsNobodyPaintsAreAllCoveredAndPaintedMapsWithoutAreaStayEmpty)
{
    constexpr float t = 1.0f / 16.0f;
    const OverdrawPolygon triangle = {{4 * t, 4 * t}, {12 * t, 4 * t}, {4 * t, 12 * t}};
    TWEMMaterialMapSource* unused = NewMap("Unused.PNG", 8, 4);
    const OverdrawBytes all255(size_t(kSide) * kSide, 255), all0(size_t(kSide) * kSide, 0);

    // The viewport shows another channel: the map is no paint target.
    SetPolygons({triangle});
    View().SetMaterialChannelName("Bump");
    Maps().RenderOverdrawMaps();
    EXPECT_FALSE(Rendered(Map));
    EXPECT_EQ(Overdraw(Map), all255);
    EXPECT_FALSE(Rendered(unused));
    EXPECT_EQ(Overdraw(unused), OverdrawBytes(8 * 4, 255));

    // Painted through a mesh without texture coordinates.
    View().SetMaterialChannelName("Color");
    SetPolygons({triangle}, false);
    Maps().RenderOverdrawMaps();
    EXPECT_FALSE(Rendered(Map));
    EXPECT_EQ(Overdraw(Map), all255);

    // Painted, but only by polygons of fewer than three corners.
    SetPolygons({{{0.1f, 0.1f}, {0.9f, 0.9f}}, {triangle}});
    Mesh->GetPolygon(1).MaterialIndex = -1;
    Maps().RenderOverdrawMaps();
    EXPECT_TRUE(Rendered(Map));
    EXPECT_EQ(Overdraw(Map), all0);
}

TEST_F(OverdrawMapTest, PaintingReadsTheOverdrawMapOnlyWhileItHasTheMapsSize)
{
    SetPolygons({{{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}}});
    EXPECT_EQ(Map->GetOverdrawPixelsForPainting(), nullptr); // never built
    Maps().RenderOverdrawMaps();
    EXPECT_NE(Map->GetOverdrawPixelsForPainting(), nullptr);

    Map->ResizeWithLayers(1024, 512);
    EXPECT_EQ(Map->GetOverdrawPixelsForPainting(), nullptr);
    Maps().RenderOverdrawMaps();
    TWEMImageMap& overdraw = Map->GetOverdrawMap();
    EXPECT_EQ(overdraw.GetWidth(), 1024);
    EXPECT_EQ(overdraw.GetHeight(), 512);
    EXPECT_EQ(overdraw.GetBytesPerPixel(), 1);
    ASSERT_NE(Map->GetOverdrawPixelsForPainting(), nullptr);
    // The same triangle, now over the larger texels.
    const OverdrawBytes bytes = Overdraw(Map);
    EXPECT_EQ(bytes[size_t(128) * 1024 + 300], 255);
    EXPECT_EQ(bytes[size_t(100) * 1024 + 300], 0);
}

// The two passes as written: a scratch image per pass, the 3 x 3 window read in full.
OverdrawBytes DilateByDefinition(OverdrawBytes image, int32_t w, int32_t h)
{
    for (int pass = 0; pass < 2; ++pass) {
        OverdrawBytes scratch(image.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                bool near = false;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t cx = x + dx, cy = y + dy;
                        if (cx >= 0 && cy >= 0 && cx < w && cy < h && image[size_t(cy) * size_t(w) + size_t(cx)])
                            near = true;
                    }
                scratch[i] = image[i] ? image[i] : near ? uint8_t(255 >> (pass + 1)) : uint8_t(0);
            }
        image = scratch;
    }
    return image;
}

TEST(DilateOverdrawMapTest, MatchesTheTwoPassesOnEveryShape)
{
    // Sizes below, at and past the 16-texel steps, and lines of one texel.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {17, 5}, {33, 19}, {64, 3}, {40, 40}};
    std::mt19937 random(7);
    for (const auto& [w, h] : sizes) {
        for (int density = 0; density < 3; ++density) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", density " + std::to_string(density));
            OverdrawBytes image(size_t(w) * size_t(h));
            // Sparse, medium and dense non-zero texels of any value.
            for (uint8_t& v : image) v = int(random() % 100) < 3 + 20 * density ? uint8_t(1 + random() % 255) : 0;
            const OverdrawBytes expected = DilateByDefinition(image, w, h);
            DilateOverdrawMap(image.data(), w, h);
            EXPECT_EQ(image, expected);
        }
    }
    DilateOverdrawMap(nullptr, 4, 4); // nothing to do, nothing read
}

} // namespace

#pragma once
// A scene mesh shaped like a figure, for benchmarks of whole-figure passes: six open, bent
// tubes of varying radius (torso, two arms, two legs, head) in four materials, each tube's
// texture laid out as one island with a seam down its side (the seam's vertices have two
// texture vertices). Materials 0 to 2 paint on a 2048 x 2048 colour map and share a
// 2048 x 2048 displacement map of mid grey with a ripple; material 3 has a 256 x 256
// colour map only, so a texel-driven subdivision splits it less. About 100000 quads at
// scale 1; the counts grow with the square of scale.
//
// The images must outlive the mesh: FigureLikeMesh holds them before it, so they go last.
#include "materials/TWEMMaterial.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"
#include "scene/KVX_Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

struct FigureLikeMesh {
    std::vector<std::unique_ptr<TWEMMaterialMapSource>> Images;
    std::unique_ptr<KVX_Mesh> Mesh;
    TWEMMaterialMapSource* DisplacementImage = nullptr;
};

namespace figure_like_mesh {

struct TubeSpec {
    float Start[3];
    float Direction[3]; // unit length
    float Bend[3];      // unit, across the direction
    float Length, Radius, BendDepth;
    int32_t Around, Along;
    int32_t Material;
    float U0, U1; // the island's u range; v spans 0 .. 1
};

inline TWEMMaterialMapSource* MakeImage(FigureLikeMesh& figure, int32_t side, bool ripple)
{
    figure.Images.push_back(std::make_unique<TWEMMaterialMapSource>());
    TWEMMaterialMapSource* image = figure.Images.back().get();
    image->SetSize(side, side, 3);
    unsigned char* pixels = image->GetPixels();
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            unsigned char* texel = pixels + (static_cast<size_t>(y) * side + x) * 3;
            const double wave = ripple ? 40.0 * std::sin(x * 0.05) * std::cos(y * 0.03) : 0.0;
            const auto value = static_cast<unsigned char>(std::clamp(128.0 + wave, 0.0, 255.0));
            texel[0] = texel[1] = texel[2] = value;
        }
    return image;
}

inline TWEMMaterialMap* AddMap(KVX_Mesh& mesh, const TWEMMaterialMapSource* image)
{
    auto* map = new TWEMMaterialMap();
    map->MapSourceID = image->GetID();
    mesh.GetMaterialMaps().Add(map);
    return map;
}

} // namespace figure_like_mesh

// owner: the scene object the mesh will belong to, null for none.
inline FigureLikeMesh MakeFigureLikeMesh(float scale = 1.0f, KVX_Object* owner = nullptr)
{
    using namespace figure_like_mesh;
    auto count = [scale](int32_t n) { return std::max(3, static_cast<int32_t>(std::lround(n * scale))); };
    const TubeSpec tubes[] = {
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.7f, 0.18f, 0.05f, count(128), count(240), 0, 0.0f, 1.0f},
        {{-0.2f, 0.62f, 0}, {-0.6f, -0.8f, 0}, {0, 0, 1}, 0.7f, 0.05f, 0.08f, count(64), count(160), 1, 0.0f, 0.5f},
        {{0.2f, 0.62f, 0}, {0.6f, -0.8f, 0}, {0, 0, 1}, 0.7f, 0.05f, 0.08f, count(64), count(160), 1, 0.5f, 1.0f},
        {{-0.1f, 0, 0}, {0, -1, 0}, {0, 0, 1}, 0.9f, 0.08f, -0.06f, count(80), count(200), 2, 0.0f, 0.5f},
        {{0.1f, 0, 0}, {0, -1, 0}, {0, 0, 1}, 0.9f, 0.08f, -0.06f, count(80), count(200), 2, 0.5f, 1.0f},
        {{0, 0.7f, 0}, {0, 1, 0}, {0, 0, 1}, 0.3f, 0.11f, 0.02f, count(96), count(160), 3, 0.0f, 1.0f},
    };
    int64_t vertices = 0, textureVertices = 0, quads = 0;
    for (const TubeSpec& tube : tubes) {
        vertices += int64_t(tube.Around) * (tube.Along + 1);
        textureVertices += int64_t(tube.Around + 1) * (tube.Along + 1);
        quads += int64_t(tube.Around) * tube.Along;
    }

    FigureLikeMesh figure;
    figure.Mesh = std::make_unique<KVX_Mesh>(owner);
    KVX_Mesh& mesh = *figure.Mesh;
    mesh.Create(int32_t(vertices), int32_t(textureVertices), int32_t(vertices), int32_t(quads));
    std::vector<float> positions(size_t(vertices) * 3), uvs(size_t(textureVertices) * 2);
    int32_t v0 = 0, t0 = 0, p = 0;
    for (const TubeSpec& tube : tubes) {
        // The third axis of the ring frame.
        const float* d = tube.Direction;
        const float* b = tube.Bend;
        const float side[3] = {d[1] * b[2] - d[2] * b[1], d[2] * b[0] - d[0] * b[2], d[0] * b[1] - d[1] * b[0]};
        for (int32_t j = 0; j <= tube.Along; ++j) {
            const double t = double(j) / tube.Along;
            const double bulge = tube.BendDepth * std::sin(3.141592653589793 * t);
            const double radius = tube.Radius * (1.0 + 0.25 * std::sin(3.0 * 3.141592653589793 * t));
            for (int32_t i = 0; i < tube.Around; ++i) {
                const double a = 6.283185307179586 * i / tube.Around;
                float* out = &positions[size_t(v0 + j * tube.Around + i) * 3];
                for (int k = 0; k < 3; ++k)
                    out[k] = float(tube.Start[k] + d[k] * tube.Length * t + b[k] * (bulge + radius * std::cos(a)) +
                                   side[k] * radius * std::sin(a));
            }
            for (int32_t i = 0; i <= tube.Around; ++i) {
                float* out = &uvs[size_t(t0 + j * (tube.Around + 1) + i) * 2];
                out[0] = tube.U0 + (tube.U1 - tube.U0) * float(i) / float(tube.Around);
                out[1] = float(t);
            }
        }
        for (int32_t j = 0; j < tube.Along; ++j)
            for (int32_t i = 0; i < tube.Around; ++i, ++p) {
                TWEMPolygon& quad = mesh.GetPolygon(p);
                quad.SetCornerCount(4);
                quad.MaterialIndex = int16_t(tube.Material);
                const int32_t i1 = (i + 1) % tube.Around;
                const int32_t corners[4] = {v0 + j * tube.Around + i, v0 + j * tube.Around + i1,
                                            v0 + (j + 1) * tube.Around + i1, v0 + (j + 1) * tube.Around + i};
                // The seam: the last column's right side uses the island's u = U1 column.
                const int32_t row = tube.Around + 1;
                const int32_t tcorners[4] = {t0 + j * row + i, t0 + j * row + i + 1, t0 + (j + 1) * row + i + 1,
                                             t0 + (j + 1) * row + i};
                for (int32_t c = 0; c < 4; ++c) quad.Corners[c] = {corners[c], tcorners[c]};
            }
        v0 += tube.Around * (tube.Along + 1);
        t0 += (tube.Around + 1) * (tube.Along + 1);
    }
    mesh.SetBasePositions(positions.data(), int32_t(vertices));
    mesh.SetTextureVertices(uvs.data(), int32_t(textureVertices));

    TWEMMaterialMapSource* colour = MakeImage(figure, 2048, false);
    TWEMMaterialMapSource* small = MakeImage(figure, 256, false);
    figure.DisplacementImage = MakeImage(figure, 2048, true);
    TWEMMaterialMap* colourMap = AddMap(mesh, colour);
    TWEMMaterialMap* smallMap = AddMap(mesh, small);
    TWEMMaterialMap* displacementMap = AddMap(mesh, figure.DisplacementImage);
    for (int32_t m = 0; m < 4; ++m) {
        auto* material = new TWEMMaterial();
        mesh.GetMaterialList().AddMember(material);
        material->GetChannel("Color")->SetMapID(m < 3 ? colourMap->GetID() : smallMap->GetID());
        if (m < 3) material->GetChannel("Displacement")->SetMapID(displacementMap->GetID());
    }
    mesh.RebuildTopology();
    mesh.ResetWorkingVertices();
    return figure;
}

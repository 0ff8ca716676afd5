#pragma once
// The 1000 x 1000 quad grid the mesh build benchmarks import, with what an importer holds
// before it builds the mesh, and the resident-memory readings they report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

constexpr int32_t GridSide = 1000; // quads per row and column
constexpr int32_t GridVertexSide = GridSide + 1;
constexpr int32_t GridVertices = GridVertexSide * GridVertexSide;
constexpr int32_t GridQuads = GridSide * GridSide;

// A gently waved plane with one texture vertex per vertex.
struct ImportedGrid {
    std::vector<float> Positions;  // 3 per vertex
    std::vector<float> UV;         // 2 per texture vertex
    std::vector<int32_t> Corners;  // vertex, texture vertex; 4 corners per quad

    size_t Bytes() const
    {
        return Positions.size() * sizeof(float) + UV.size() * sizeof(float) + Corners.size() * sizeof(int32_t);
    }
};

inline const ImportedGrid& MillionQuadGrid()
{
    static const ImportedGrid grid = [] {
        ImportedGrid g;
        g.Positions.resize(size_t(GridVertices) * 3);
        g.UV.resize(size_t(GridVertices) * 2);
        for (int32_t y = 0; y < GridVertexSide; ++y)
            for (int32_t x = 0; x < GridVertexSide; ++x) {
                const size_t v = size_t(y) * GridVertexSide + size_t(x);
                g.Positions[3 * v] = float(x) * 0.01f;
                g.Positions[3 * v + 1] = float(y) * 0.01f;
                g.Positions[3 * v + 2] = float((x * 7 + y * 3) % 11) * 0.001f;
                g.UV[2 * v] = float(x) / GridSide;
                g.UV[2 * v + 1] = float(y) / GridSide;
            }
        g.Corners.reserve(size_t(GridQuads) * 8);
        for (int32_t y = 0; y < GridSide; ++y)
            for (int32_t x = 0; x < GridSide; ++x) {
                const int32_t v = y * GridVertexSide + x;
                for (int32_t corner : {v, v + 1, v + 1 + GridVertexSide, v + GridVertexSide}) {
                    g.Corners.push_back(corner);
                    g.Corners.push_back(corner);
                }
            }
        return g;
    }();
    return grid;
}

// A value of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
inline size_t StatusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, keyLength, key) == 0) return std::stoul(line.substr(keyLength)) * 1024;
    return 0;
}

// Sets the resident high-water mark back to the present resident size.
inline bool ResetResidentPeak()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

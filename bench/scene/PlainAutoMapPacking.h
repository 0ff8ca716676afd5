#pragma once
// The chart packing written the plain way, as the reference the layout's placements must
// equal: a byte per grid cell, each position tried cell by cell in row-then-column order.
// Charts are given by their sizes and their polygons' footprints as projected (at the
// origin); the same squares are tried, growing past the tenth attempt, with the grid
// growing once every chart is down to one cell.
#include "scene/KVX_AutoMap.h"
#include "scene/KVX_Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct PlainAutoMapChart {
    float SizeU = 0.0f, SizeV = 0.0f;
    std::vector<float> Boxes; // min u, min v, max u, max v per polygon
};

// The charts as projected on the mesh: sizes and each polygon's corner box, the lower
// corner from +infinity and the upper from 0.
inline std::vector<PlainAutoMapChart> PlainAutoMapChartsOf(const KVX_Mesh& mesh,
                                                           const std::vector<std::unique_ptr<KVX_AutoMapNode>>& charts)
{
    std::vector<PlainAutoMapChart> plain;
    const float* uv = mesh.GetTextureCoordinates().GetData();
    for (const auto& chart : charts) {
        PlainAutoMapChart entry{chart->Box[2], chart->Box[3], {}};
        for (int p : chart->Polygons) {
            const TWEMPolygon& polygon = mesh.GetPolygon(p);
            float box[4] = {1e30f, 1e30f, 0.0f, 0.0f};
            for (int32_t c = 0; c < polygon.CornerCount; ++c) {
                const float* x = uv + 2 * size_t(polygon.Corners[c].TVertex);
                box[0] = std::min(box[0], x[0]), box[1] = std::min(box[1], x[1]);
                box[2] = std::max(box[2], x[0]), box[3] = std::max(box[3], x[1]);
            }
            entry.Boxes.insert(entry.Boxes.end(), box, box + 4);
        }
        plain.push_back(std::move(entry));
    }
    return plain;
}

struct PlainAutoMapResult {
    std::vector<int32_t> Columns, Rows;
    double Side = 0.0; // the square taken
    int32_t Grid = 0;  // cells per side
};

inline int32_t PlainAutoMapCell(double value, double h, int32_t b, int32_t offset, int32_t last)
{
    const double cell = std::floor(value / h * b) + offset;
    return static_cast<int32_t>(std::clamp(cell, 0.0, static_cast<double>(last)));
}

inline int32_t PlainAutoMapMaskSide(float size, float texel, double h, int32_t b)
{
    const double cells = std::ceil((double(size) + double(texel)) / h * b);
    return static_cast<int32_t>(std::clamp(cells, 1.0, static_cast<double>(b - 1)));
}

inline PlainAutoMapResult PlainAutoMapPack(const std::vector<PlainAutoMapChart>& charts, int64_t selectedPolygons,
                                           double area, float tu, float tv)
{
    PlainAutoMapResult result;
    const size_t n = charts.size();
    result.Columns.assign(n, 0);
    result.Rows.assign(n, 0);
    if (n == 0) return result;
    double d = std::sqrt(area);
    if (!(d >= 1e-30)) d = 1.0;
    int32_t b = std::max<int32_t>(200, static_cast<int32_t>(std::floor(std::sqrt(double(selectedPolygons)))));
    for (int32_t attempt = 0;; ++attempt) {
        const double f = attempt / 10.0;
        double h = (1.0 - f) * d + f * 2.0 * d;
        if (h < 1e-30) h = 1.0;
        std::vector<unsigned char> grid(size_t(b) * size_t(b), 0);
        bool all = true;
        for (size_t i = 0; i < n && all; ++i) {
            const PlainAutoMapChart& chart = charts[i];
            const int32_t w = PlainAutoMapMaskSide(chart.SizeU, tu, h, b), hh = PlainAutoMapMaskSide(chart.SizeV, tv, h, b);
            std::vector<unsigned char> mask(size_t(w) * size_t(hh), 0);
            for (size_t k = 0; k + 3 < chart.Boxes.size(); k += 4) {
                const float* box = &chart.Boxes[k];
                for (int32_t r = PlainAutoMapCell(box[1], h, b, 0, hh - 1); r <= PlainAutoMapCell(double(box[3]) + tv, h, b, 0, hh - 1); ++r)
                    for (int32_t c = PlainAutoMapCell(box[0], h, b, 0, w - 1); c <= PlainAutoMapCell(double(box[2]) + tu, h, b, 0, w - 1); ++c)
                        mask[size_t(r) * size_t(w) + size_t(c)] = 1;
            }
            bool found = false;
            int32_t fx = 0, fy = 0;
            for (int32_t y = 0; y <= b - hh - 1 && !found; ++y)
                for (int32_t x = 0; x <= b - w - 1 && !found; ++x) {
                    bool clash = false;
                    for (int32_t r = 0; r < hh && !clash; ++r)
                        for (int32_t c = 0; c < w && !clash; ++c)
                            clash = mask[size_t(r) * size_t(w) + size_t(c)] && grid[size_t(y + r) * size_t(b) + size_t(x + c)];
                    if (!clash) found = true, fx = x, fy = y;
                }
            if (!found) {
                all = false;
                break;
            }
            result.Columns[i] = fx;
            result.Rows[i] = fy;
            for (size_t k = 0; k + 3 < chart.Boxes.size(); k += 4) {
                const float* box = &chart.Boxes[k];
                for (int32_t r = PlainAutoMapCell(box[1], h, b, fy, b - 1); r <= PlainAutoMapCell(double(box[3]) + tv, h, b, fy, b - 1); ++r)
                    for (int32_t c = PlainAutoMapCell(box[0], h, b, fx, b - 1); c <= PlainAutoMapCell(double(box[2]) + tu, h, b, fx, b - 1); ++c)
                        grid[size_t(r) * size_t(b) + size_t(c)] = 1;
            }
        }
        if (all) {
            result.Side = h;
            result.Grid = b;
            return result;
        }
        if (attempt >= 9) {
            bool oneCell = true;
            for (size_t i = 0; i < n && oneCell; ++i)
                oneCell = PlainAutoMapMaskSide(charts[i].SizeU, tu, h, b) == 1 && PlainAutoMapMaskSide(charts[i].SizeV, tv, h, b) == 1;
            if (oneCell) b += b / 2;
        }
    }
}

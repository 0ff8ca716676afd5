/*
 * Follows a draw list command by command, without drawing, and collects the pixel rectangles its
 * replay may touch. Corners pass through the current matrices to viewport pixels and grow one
 * pending box; the end of a primitive, quad or image widens that box, clamps it to the viewport
 * and stores it. Matrices, line reach and raster position carry over from command to command, so
 * the list must be walked in its own order. A point that cannot be placed turns the pending box
 * into the whole viewport.
 */
#include "tools/ToolDrawListBounds.h"

#include "materials/TWEMImageMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// OpenGL's matrices: column-major, element (row r, column c) at [4c + r].
using Matrix = std::array<double, 16>;

Matrix Identity()
{
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// a x b, as glMultMatrix puts b after a.
Matrix Product(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = sum;
        }
    return r;
}

// The matrix glOrtho multiplies by. With left 0 and right 200, x = 50 becomes -0.5, which Place
// turns back into pixel 50 of a viewport 200 wide. Giving the height as bottom and 0 as top makes
// y run downwards.
Matrix Ortho(double left, double right, double bottom, double top, double nearPlane, double farPlane)
{
    Matrix m = Identity();
    m[0] = 2.0 / (right - left);
    m[5] = 2.0 / (top - bottom);
    m[10] = -2.0 / (farPlane - nearPlane);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    return m;
}

// Holds the replay state that decides where pixels land. Run is to be called before Result, which
// moves the rectangles out and so serves once.
class Walk {
public:
    explicit Walk(const KVX_ToolDrawList& list) : W(list.GetWidth()), H(list.GetHeight())
    {
        // As the panel sets the view before the replay (TGuiPaint::SetView).
        Stacks[0] = {Ortho(0.0, W, H, 0.0, -1.0, 1.0)};
        // Each stack starts with one matrix and PopMatrix leaves the last in place, so Top always
        // has one to return.
        Stacks[1] = {Identity()};
    }

    void Run(const KVX_ToolDrawList& list)
    {
        for (const KVX_DrawCommand& c : list.GetCommands()) {
            const float* v = c.V;
            switch (c.Op) {
            case KVX_DrawOp::Begin: Open = true; break;
            case KVX_DrawOp::End:
                Close();
                Open = false;
                break;
            case KVX_DrawOp::Vertex:
                // A vertex outside Begin and End draws nothing in OpenGL, so it must not grow the
                // box.
                if (Open) Point(v[0], v[1], v[2]);
                break;
            case KVX_DrawOp::LineWidth:
            // Only ever grows: a later, thinner line still gets the wider margin, which can make a
            // rectangle too large but not too small.
            case KVX_DrawOp::PointSize: Reach = std::max(Reach, double(v[0])); break;
            case KVX_DrawOp::RasterPos: RasterAt(v[0], v[1]); break;
            case KVX_DrawOp::DrawPixels:
                Pixels(c);
                Close();
                break;
            case KVX_DrawOp::TexturedQuad:
                for (const auto& [x, y] : {std::pair{v[0], v[1]}, {v[2], v[1]}, {v[2], v[3]}, {v[0], v[3]}})
                    Point(x, y, 0.0f);
                Close();
                break;
            case KVX_DrawOp::MatrixMode: Mode = c.Matrix == KVX_DrawMatrix::Projection ? 0 : 1; break;
            case KVX_DrawOp::LoadIdentity: Top() = Identity(); break;
            case KVX_DrawOp::Ortho: Top() = Product(Top(), Ortho(v[0], v[1], v[2], v[3], v[4], v[5])); break;
            case KVX_DrawOp::Translate: {
                Matrix t = Identity();
                t[12] = v[0], t[13] = v[1], t[14] = v[2];
                Top() = Product(Top(), t);
                break;
            }
            case KVX_DrawOp::Scale: {
                Matrix s = Identity();
                s[0] = v[0], s[5] = v[1], s[10] = v[2];
                Top() = Product(Top(), s);
                break;
            }
            case KVX_DrawOp::MultMatrix: {
                Matrix m;
                // Taken in the order given, column by column, with the translation in elements 12
                // to 14.
                for (int i = 0; i < 16; ++i) m[size_t(i)] = v[i];
                Top() = Product(Top(), m);
                break;
            }
            case KVX_DrawOp::PushMatrix: Stacks[Mode].push_back(Top()); break;
            case KVX_DrawOp::PopMatrix:
                // OpenGL likewise refuses to pop the last matrix and leaves the stack as it was.
                if (Stacks[Mode].size() > 1) Stacks[Mode].pop_back();
                break;
            default: break;
            }
        }
    }

    std::vector<KVX_DrawListBounds> Result()
    {
        // Picks up whatever is still pending, such as a primitive without its End.
        Close();
        return std::move(Drawn);
    }

private:
    // The rectangle of what was placed since the last one ends.
    void Close()
    {
        // Stays empty, and is not stored, when nothing was placed since the last call.
        KVX_DrawListBounds b;
        if (Whole) {
            b = {0, 0, W, H};
        } else if (Any) {
            // Half the width lies on either side of the line. With a reach of 3 the margin is 2.5,
            // so a box from 10.2 to 20.2 becomes 7 to 23.
            const double margin = Reach * 0.5 + 1.0;
            // Clamped while still a double, since converting a value outside the int range is
            // undefined. A box wholly off one side collapses to zero width or height and is
            // dropped as empty.
            const auto clamp = [](double value, int32_t high) { return int32_t(std::clamp(value, 0.0, double(high))); };
            b = {clamp(std::floor(X0 - margin), W), clamp(std::floor(Y0 - margin), H), clamp(std::ceil(X1 + margin), W),
                 clamp(std::ceil(Y1 + margin), H)};
        }
        if (!b.Empty()) Drawn.push_back(b);
        // Reach and the raster position stay, as they outlast a primitive in OpenGL too.
        Any = Whole = false;
    }

    Matrix& Top() { return Stacks[Mode].back(); }

    // The viewport pixel (y down) of a point; false when it has none.
    bool Place(double x, double y, double z, double& px, double& py) const
    {
        const Matrix& p = Stacks[0].back();
        const Matrix& m = Stacks[1].back();
        // Points are column vectors here, so the model-view matrix acts first and the projection
        // second.
        const Matrix pm = Product(p, m);
        double clip[4];
        for (int row = 0; row < 4; ++row)
            clip[row] = pm[size_t(row)] * x + pm[size_t(4 + row)] * y + pm[size_t(8 + row)] * z + pm[size_t(12 + row)];
        // Zero or negative is at or behind the eye; the negated test catches not-a-number as well.
        if (!(clip[3] > 0.0)) return false;
        px = (clip[0] / clip[3] + 1.0) * 0.5 * W;
        py = (1.0 - clip[1] / clip[3]) * 0.5 * H;
        return std::isfinite(px) && std::isfinite(py);
    }

    void Add(double px, double py)
    {
        // The first point sets both ends, otherwise the box would always reach back to pixel (0,
        // 0).
        if (!Any) {
            X0 = X1 = px;
            Y0 = Y1 = py;
            Any = true;
            return;
        }
        X0 = std::min(X0, px), X1 = std::max(X1, px);
        Y0 = std::min(Y0, py), Y1 = std::max(Y1, py);
    }

    void Point(double x, double y, double z)
    {
        double px = 0.0, py = 0.0;
        if (Place(x, y, z, px, py)) Add(px, py);
        else Whole = true;
    }

    // The replay puts the raster at the origin, then moves it by pixels (y up).
    void RasterAt(float dx, float dy)
    {
        double px = 0.0, py = 0.0;
        RasterValid = Place(0.0, 0.0, 0.0, px, py);
        if (!RasterValid) Whole = true;
        // The offsets are in units of half the viewport: 0.5 in a width of 200 moves 50 pixels
        // right. A positive dy moves up, hence the subtraction. The result is kept in pixels, so
        // later matrix changes do not shift it.
        RasterX = px + double(dx) * 0.5 * W;
        RasterY = py - double(dy) * 0.5 * H;
    }

    // Rows upwards from the raster position, as glDrawPixels lays them.
    void Pixels(const KVX_DrawCommand& c)
    {
        // An unplaced raster position has already set Whole in RasterAt, so nothing need be added
        // here.
        if (!c.Image || !RasterValid) return;
        // A negative row count stands for the full image height. With the raster at y = 100, 16
        // rows cover 84 to 100.
        const int32_t rows = c.RowCount < 0 ? c.Image->GetHeight() : c.RowCount;
        Add(RasterX, RasterY - rows);
        Add(RasterX + c.Image->GetWidth(), RasterY);
    }

    int32_t W, H;
    std::vector<KVX_DrawListBounds> Drawn;
    bool Open = false; // between Begin and End
    std::vector<Matrix> Stacks[2];
    int Mode = 1; // GL_MODELVIEW
    double Reach = 1.0;
    // Any: the box below holds at least one point. Whole: a point could not be placed, which
    // overrides the box until the next Close.
    bool Any = false, Whole = false;
    double X0 = 0.0, Y0 = 0.0, X1 = 0.0, Y1 = 0.0;
    bool RasterValid = false;
    double RasterX = 0.0, RasterY = 0.0;
};

} // namespace

std::vector<KVX_DrawListBounds> ToolDrawListBounds(const KVX_ToolDrawList& list)
{
    Walk walk(list);
    walk.Run(list);
    return walk.Result();
}

/*
 * Builds a rotation in a hundred equal steps of angle, blends between neighbouring steps, and
 * works out a cosine brush weight and the turning of a direction by a matrix. The functions keep
 * no state: the caller owns the table, which must hold RotationTableSize matrices and be filled
 * before it is interpolated.
 */
#include "tools/ToolDragMaths.h"

#include "foundation/TWEMMatrix4.h"

#include <cmath>

namespace {

// The rotation OpenGL builds for glRotatef, in our row-vector layout.
void RotationAboutAxis(TWEMMatrix4& out, float degrees, const float* axis)
{
    // Set first, so that the early return for a short axis leaves a usable matrix.
    out.SetIdentity();
    float x = axis[0], y = axis[1], z = axis[2];
    const float length = std::sqrt(x * x + y * y + z * z);
    // Written negated so that a length that is not a number also ends here.
    if (!(length > 1.0e-4f)) return;
    x /= length, y /= length, z /= length;
    const float radians = degrees * static_cast<float>(M_PI / 180.0);
    const float s = std::sin(radians), c = std::cos(radians), oneMinusC = 1.0f - c;
    const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, zx = z * x;
    const float xs = x * s, ys = y * s, zs = z * s;
    // Column-vector element (row r, column q) goes to our (row q, column r).
    const float column[3][3] = {
        {oneMinusC * xx + c, oneMinusC * xy - zs, oneMinusC * zx + ys},
        {oneMinusC * xy + zs, oneMinusC * yy + c, oneMinusC * yz - xs},
        {oneMinusC * zx - ys, oneMinusC * yz + xs, oneMinusC * zz + c},
    };
    for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) out.m[4 * q + r] = column[r][q];
}

} // namespace

void BuildRotationTable(TWEMMatrix4* table, float degrees, const float* axis, const float* pivot)
{
    TWEMMatrix4 toPivot, fromPivot;
    toPivot.SetTranslation(pivot[0], pivot[1], pivot[2]);
    fromPivot.SetTranslation(-pivot[0], -pivot[1], -pivot[2]);
    for (int i = 0; i < RotationTableSize; ++i) {
        // Each OpenGL call multiplies the stack from the right; in row vectors the new
        // factor comes first.
        TWEMMatrix4 stack, rotation;
        stack.SetIdentity();
        toPivot.Multiply(stack, stack);
        // Entry 0 is already one step and entry 99 the full angle: for 90 degrees, 0.9 and 90.
        // Each entry starts from the identity, so rounding does not build up along the table.
        RotationAboutAxis(rotation, degrees * static_cast<float>(i + 1) * 0.01f, axis);
        rotation.Multiply(stack, stack);
        fromPivot.Multiply(stack, stack);
        table[i] = stack;
    }
}

void InterpolateRotationTable(const TWEMMatrix4* table, TWEMMatrix4& out, float fraction)
{
    // Bounded so that the integer step stays defined; the clamps below do the rest.
    if (!std::isfinite(fraction)) fraction = 0.0f;
    if (fraction < -1.0f) fraction = -1.0f;
    if (fraction > 2.0f) fraction = 2.0f;
    const float scaled = fraction * 100.0f;
    const int a = static_cast<int>(scaled);
    const auto entry = [](int i) { return i < 0 ? 0 : i >= RotationTableSize ? RotationTableSize - 1 : i; };
    // Step a sits at index a - 1: fraction 0.505 scales to 50.5, so entries 49 and 50 are mixed
    // half and half. Past either end both indices clamp to the same entry, and the weights, which
    // sum to 1, give that entry back.
    const TWEMMatrix4& lower = table[entry(a - 1)];
    const TWEMMatrix4& upper = table[entry(a)];
    const float w = scaled - static_cast<float>(a);
    for (int k = 0; k < 16; ++k) out.m[k] = (1.0f - w) * lower.m[k] + w * upper.m[k];
}

float BrushFalloff(float distance, float radius, float hardness)
{
    // Keeps 0 / 0 out of the quotient.
    if (radius == 0.0f) return distance == 0.0f ? 1.0f : 0.0f;
    const float quotient = distance / radius;
    const float c = static_cast<float>(std::cos(static_cast<double>(quotient) * M_PI / 2.0));
    // Halfway out with hardness 0 the cosine is 0.707 and the exponent 2, giving 0.5. The distance
    // must stay within the radius: beyond it the cosine is negative, which pow cannot raise to a
    // fractional exponent.
    return std::pow(c, (1.0f - hardness) * 2.0f);
}

void RotateRow(const float* v, const TWEMMatrix4& m, float* out)
{
    const float* e = m.m;
    // Gathered apart, since each output component needs all three inputs.
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = v[0] * e[c] + v[1] * e[4 + c] + v[2] * e[8 + c];
    for (int c = 0; c < 3; ++c) out[c] = r[c];
}

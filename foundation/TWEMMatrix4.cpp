/*
 * Fills, multiplies and compares 4x4 float matrices, turns axis and angle into a quaternion, and
 * bounds transformed boxes. The translation and scale setters begin from the identity and
 * overwrite what differs, and Translate multiplies by such a matrix. Transposes and products are
 * gathered in a local array and copied out last, which is what allows a destination to be one of
 * the operands. No state is kept between calls.
 */
#include "foundation/TWEMMatrix4.h"

#include <cmath>
#include <cstring>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

void TWEMMatrix4::SetIdentity()
{
    // The diagonal lies at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void TWEMMatrix4::SetTranslation(float x, float y, float z)
{
    SetIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

void TWEMMatrix4::SetTranslation(const float* point)
{
    SetTranslation(point[0], point[1], point[2]);
}

void TWEMMatrix4::SetScale(float x, float y, float z)
{
    SetIdentity();
    m[0] = x;
    m[5] = y;
    m[10] = z;
}

void TWEMMatrix4::Transpose(TWEMMatrix4& destination, const TWEMMatrix4& source)
{
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[4 * c + r] = source.m[4 * r + c];
    std::memcpy(destination.m, t, sizeof t);
}

void TWEMMatrix4::Transpose()
{
    Transpose(*this, *this);
}

void TWEMMatrix4::Multiply(TWEMMatrix4& destination, const TWEMMatrix4& source) const
{
    // Summed in k order so the bytes do not depend on who multiplies.
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Starting from the first product instead of 0 also lets a sum of negative zeros stay
            // negative.
            float sum = m[4 * r] * source.m[c];
            for (int k = 1; k < 4; ++k) sum = sum + m[4 * r + k] * source.m[4 * k + c];
            t[4 * r + c] = sum;
        }
    std::memcpy(destination.m, t, sizeof t);
}

void TWEMMatrix4::Translate(float x, float y, float z)
{
    TWEMMatrix4 move;
    move.SetTranslation(x, y, z);
    Multiply(*this, move);
}

bool TWEMMatrix4::IsIdentity(float tolerance) const
{
    TWEMMatrix4 identity;
    identity.SetIdentity();
    return Equals(identity, tolerance);
}

bool TWEMMatrix4::Equals(const TWEMMatrix4& other, float tolerance) const
{
    // Written as a negated <= so that a NaN difference counts as unequal.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(m[i] - other.m[i]) <= tolerance)) return false;
    return true;
}

void TWEMMatrix4::FromQuaternion(const float* q)
{
    // The rows are the images of the axes. A quarter turn about z has z = w = 0.7071, so m[0] is 0
    // and m[1] is 1: the x axis lands on y. The quaternion's length is not corrected here.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + w * z);
    m[2] = 2.0f * (x * z - w * y);
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y - w * z);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + w * x);
    m[7] = 0.0f;
    m[8] = 2.0f * (x * z + w * y);
    m[9] = 2.0f * (y * z - w * x);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
    m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

// The processor's approximate reciprocal square root, unrefined (about 12 bits).
static float FastReciprocalSqrt(float v)
{
#if defined(__SSE__) || defined(__x86_64__)
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
#else
    return 1.0f / std::sqrt(v);
#endif
}

void QuaternionFromAxisAngle(float* quaternion, float* axis, float degrees)
{
    const float squared = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    // The estimate leaves the axis length very slightly off 1, and the quaternion inherits that.
    const float scale = squared > 0.0f ? FastReciprocalSqrt(squared) : 0.0f;
    if (!(squared > 0.0f) || !std::isfinite(scale)) {
        // No direction to turn about: no rotation rather than NaNs.
        quaternion[0] = quaternion[1] = quaternion[2] = 0.0f;
        quaternion[3] = 1.0f;
        return;
    }
    for (int k = 0; k < 3; ++k) axis[k] = axis[k] * scale;
    // A quaternion holds half the angle: 90 degrees gives sine and cosine of 45, both about
    // 0.7071.
    const double half = degrees / 180.0 * 3.141592653589793 * 0.5;
    const float s = static_cast<float>(std::sin(half));
    quaternion[0] = axis[0] * s;
    quaternion[1] = axis[1] * s;
    quaternion[2] = axis[2] * s;
    quaternion[3] = static_cast<float>(std::cos(half));
}

void TransformBoxBounds(float* outMin, float* outMax, const TWEMMatrix4& matrix, bool divideByW,
                        const float* inMin, const float* inMax)
{
    const float* m = matrix.m;
    // The box is copied first because outMin and outMax may be its source and are overwritten from
    // the first corner on.
    float box[2][3];
    for (int k = 0; k < 3; ++k) {
        box[0][k] = inMin ? inMin[k] : outMin[k];
        box[1][k] = inMax ? inMax[k] : outMax[k];
    }
    // The three bits of corner choose min or max for x, y and z: corner 5 (binary 101) takes max
    // x, min y, max z.
    for (int corner = 0; corner < 8; ++corner) {
        const float x = box[corner & 1][0];
        const float y = box[(corner >> 1) & 1][1];
        const float z = box[(corner >> 2) & 1][2];
        float p[3];
        for (int c = 0; c < 3; ++c) p[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
        if (divideByW) {
            const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
            // A corner with w practically zero is put at the origin instead of being divided.
            for (int c = 0; c < 3; ++c) p[c] = std::fabs(w) > 1e-30f ? p[c] / w : 0.0f;
        }
        for (int c = 0; c < 3; ++c) {
            // Corner 0 seeds both bounds, so their former contents do not count.
            if (corner == 0 || p[c] < outMin[c]) outMin[c] = p[c];
            if (corner == 0 || p[c] > outMax[c]) outMax[c] = p[c];
        }
    }
}

float VectorLength(const float* v, int n)
{
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) sum = sum + v[k] * v[k];
    return std::sqrt(sum);
}

void ScaleFloats(float* v, int n, float factor)
{
    for (int k = 0; k < n; ++k) v[k] = v[k] * factor;
}

void SubtractFloats(float* destination, const float* a, const float* b, int n)
{
    for (int k = 0; k < n; ++k) destination[k] = a[k] - b[k];
}

bool NearlyEqual(float a, float b, float tolerance)
{
    // Strict, unlike Equals: with tolerance 0 even equal values fail.
    return std::fabs(a - b) < tolerance;
}

int64_t NextPowerOfTwo(int64_t n)
{
    if (n <= 0) return 0;
    // Doubling stops at 2^62, the largest power an int64_t holds, so the shift cannot overflow.
    int64_t b = 1;
    while (b < n && b < (int64_t{1} << 62)) b <<= 1;
    return b;
}

int64_t NearestPowerOfTwo(int64_t n)
{
    if (n <= 0) return 0;
    const int64_t b = NextPowerOfTwo(n);
    // For 6 the neighbours 4 and 8 are equally far and 8 wins; 5 is nearer to 4.
    return (n - b / 2 >= b - n) ? b : b / 2;
}

int64_t RoundToPowerOfTwo(int64_t n)
{
    if (n <= 0) return 0;
    if (n <= 2) return n;
    // Comparing with n / 2 avoids doubling past n: for 7 the half is 3, and b goes 1, 2, 4 and
    // stops.
    int64_t b = 1;
    while (b <= n / 2) b <<= 1;
    return b;
}

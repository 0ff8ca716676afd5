#pragma once
// The 4x4 float matrix of all geometry, a quaternion helper and small float-array and
// power-of-two helpers. Points are row vectors multiplied from the left; the
// translation sits in elements 12..14, and "a then b" is the product a x b.
#include <cstdint>

struct TWEMMatrix4 {
    float m[16];   // row-major: element (row r, column c) at m[4r + c]

    void SetIdentity();
    void SetTranslation(float x, float y, float z);
    void SetTranslation(const float* point);
    void SetScale(float x, float y, float z);
    // destination = transpose of source; the two may be the same matrix.
    static void Transpose(TWEMMatrix4& destination, const TWEMMatrix4& source);
    void Transpose();
    // destination = this x source; destination may also be this or source.
    void Multiply(TWEMMatrix4& destination, const TWEMMatrix4& source) const;
    // this = this x translation(x, y, z): the move happens after what the matrix holds.
    void Translate(float x, float y, float z);
    bool IsIdentity(float tolerance) const;
    bool Equals(const TWEMMatrix4& other, float tolerance) const;
    // Rotation of the unit quaternion (x, y, z, w).
    void FromQuaternion(const float* quaternion);
};

// axis is normalised in place; a zero axis gives the identity (0, 0, 0, 1).
void QuaternionFromAxisAngle(float* quaternion, float* axis, float degrees);

// Bounds of the eight transformed corners of a box. With inMin and inMax the box is
// theirs, otherwise outMin/outMax already hold it. divideByW projects each corner.
void TransformBoxBounds(float* outMin, float* outMax, const TWEMMatrix4& matrix, bool divideByW,
                        const float* inMin = nullptr, const float* inMax = nullptr);

float VectorLength(const float* v, int n);
void ScaleFloats(float* v, int n, float factor);
void SubtractFloats(float* destination, const float* a, const float* b, int n);
bool NearlyEqual(float a, float b, float tolerance);   // |a - b| < tolerance

int64_t NearestPowerOfTwo(int64_t n);   // ties go up; 0 for n <= 0
int64_t NextPowerOfTwo(int64_t n);      // smallest power >= n; 0 for n <= 0
int64_t RoundToPowerOfTwo(int64_t n);   // largest power <= n (1 and 2 kept); 0 for n <= 0

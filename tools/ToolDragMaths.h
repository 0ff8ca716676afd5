#pragma once
// Small maths of the tools: a 100-step rotation table with its interpolation, the brush
// falloff curve, and directions through a matrix.
struct TWEMMatrix4;

constexpr int RotationTableSize = 100;

// Entry i = the rotation by degrees x (i + 1) / 100 about axis (of any non-zero length),
// about pivot: move the pivot to the origin, rotate, move back. Composed as the OpenGL
// model-view stack composes translate, rotate, translate back, so the matrices are those
// OpenGL would read back (row vectors, translation in elements 12 to 14). An axis shorter
// than 1e-4 rotates nothing, as OpenGL does.
void BuildRotationTable(TWEMMatrix4* table, float degrees, const float* axis, const float* pivot);
// The rotation at fraction (0..1) of the table's angle: a blend of the two entries around
// it, element by element. Below 0.01 entry 0, from 1.0 on entry 99; not finite: entry 0.
void InterpolateRotationTable(const TWEMMatrix4* table, TWEMMatrix4& out, float fraction);
// cos(d / r x pi / 2) ^ ((1 - h) x 2): 1 at the centre, 0 at the radius, 1 everywhere
// inside for hardness 1. A radius of 0 gives 1 at the centre and 0 elsewhere.
float BrushFalloff(float distance, float radius, float hardness);
// The row vector v times the 3 x 3 part of m (a direction: no translation); out may be v.
// Through a viewport's transposed view rotation it takes a view-space direction to world.
void RotateRow(const float* v, const TWEMMatrix4& m, float* out);

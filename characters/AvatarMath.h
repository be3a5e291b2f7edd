// Free functions shared by the skeleton character, its bones, its IK chains,
// its motion reader and the avatar: Euler angles from a rotation matrix, a
// 4x4 inverse and product, point transforms, the angle between vectors, and
// three immediate-mode GL shapes that show goals, bones and weights.
//
// Matrices are 16 floats in OpenGL column-major order (row r, column c at
// 4 c + r) unless a function says otherwise; vectors are 3 floats. The
// drawing functions need a current GL context; the rest is plain math.
#pragma once

#include <cstdint>

// Euler angle order codes: from the lowest bit up, the frame bit (1 = the
// axes rotate with the body), the repetition bit, the parity bit and two
// bits for the first axis (0 x, 1 y, 2 z).
constexpr int32_t kEulerOrderXYZRotating = 21;

// out[0..2] = the three Euler angles (radians) of the rotation in `rowMajor`
// (16 floats, row r, column c at 4 r + c) for the order code; out[3] = the
// order code itself, as a float.
void EulerFromMatrix(float* out, const float* rowMajor, int32_t order);

// The inverse of m by Gauss-Jordan elimination with partial pivoting; 1 on
// success, 0 when a pivot is exactly zero (out is then left as it was).
// m and out may be the same array.
int32_t MatrixInverse4GaussJordan(const float* m, float* out);

// out = A B. out may be A or B.
void MatrixProduct4(float* out, const float* a, const float* b);

// out = M (p, 1), its first three components. out may be p.
void TransformPoint(const float* m, const float* p, float* out);

// acos(a . b / (|b| |a|)) in radians. The cosine is not clamped: rounding
// past 1 gives NaN, which callers test.
float VectorAngle(const float* a, const float* b);

// Copies 3 floats; returns the source.
const float* VectorCopy(float* destination, const float* source);

// Copies 16 floats. The source comes first (unlike VectorCopy).
void MatrixCopy4(const float* source, float* destination);

// A w x h x d box centred on the origin: six GL quads with normals and
// texture coordinates (0,0) (1,0) (1,1) (0,1) at their corners.
void DrawBox(float w, float h, float d);

// Four GL triangles from the square base (0, +-1, +-1) to the apex (L, 0, 0);
// no normals, the base left open.
void DrawPyramid(float length);

// The x, y and z axes, 15 L / 15 long, in their colours with stroked
// letters at their ends; lighting is off while they draw.
void DrawAxes(float length);

// The lines and letters of DrawAxes with a unit per axis (each axis line is
// 15 units long); lighting is left to the caller.
void DrawAxisLines(float ux, float uy, float uz);

/*
 * Fills one triangle's slots in a shape's position, texture-coordinate, index and normal arrays,
 * and keeps copies of its corners in p and its texture coordinates in tc. A triangle is written by
 * setting its vertices (which also refreshes the face normal), then its texture coordinates, then
 * Commit, which writes indices and normals at the counter's slot and advances the counter. Every
 * array must already be large enough for slot t, since no size is checked.
 */
#include "meshes/procedural/Triangolo.h"

#include <cmath>

void Triangolo::SetVertices(std::vector<float>& pos, int32_t t, const float* nine, bool swap) {
    SetVerticesFromPoints(pos, t, nine, nine + 3, nine + 6, swap);
}

void Triangolo::SetVerticesFromPoints(std::vector<float>& pos, int32_t t, const float* a, const float* b,
                                      const float* c, bool swap) {
    // With swap the second and third corners trade places, which reverses the winding and so the
    // sign of the face normal.
    const float* corners[3] = {a, swap ? c : b, swap ? b : c};
    // Nine floats per triangle: triangle 2 starts at float 18.
    const size_t at = 9 * static_cast<size_t>(t);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) {
            p[k][j] = corners[k][j];
            pos[at + 3 * k + j] = corners[k][j];
        }
    UpdateNormal();
}

void Triangolo::SetVerticesTransformed(std::vector<float>& pos, int32_t t, const float* nine, const float* m,
                                       bool swap) {
    float out[3][4];
    // Each point is transformed into four floats, of which only the first three are read as the
    // corner.
    for (int k = 0; k < 3; ++k) TransformPoint(m, nine[3 * k], nine[3 * k + 1], nine[3 * k + 2], out[k]);
    SetVerticesFromPoints(pos, t, out[0], out[1], out[2], swap);
}

void Triangolo::SetTexCoords(std::vector<float>& tex, int32_t t, const float* six, bool swap, int32_t offset) {
    const float* corners[3] = {six, swap ? six + 4 : six + 2, swap ? six + 2 : six + 4};
    const size_t at = 6 * static_cast<size_t>(t);
    for (int k = 0; k < 3; ++k) {
        tc[k][0] = corners[k][0];
        tc[k][1] = corners[k][1];
        tex[at + 2 * k] = corners[k][0];
        // The offset moves only v; an offset of -1 turns the range 0..1 into -1..0.
        tex[at + 2 * k + 1] = corners[k][1] + static_cast<float>(offset);
    }
}

void Triangolo::SetTexCoords(std::vector<float>& tex, int32_t t, float u0, float v0, float u1, float v1, float u2,
                             float v2, bool swap, int32_t offset) {
    const float six[6] = {u0, v0, u1, v1, u2, v2};
    SetTexCoords(tex, t, six, swap, offset);
}

void Triangolo::SetIndices(std::vector<int32_t>& idx, int32_t t, int32_t a, int32_t b, int32_t c) {
    const size_t at = 3 * static_cast<size_t>(t);
    idx[at] = a;
    idx[at + 1] = b;
    idx[at + 2] = c;
}

void Triangolo::SetNormals(std::vector<float>& nrm, int32_t t, const float* n0, const float* n1, const float* n2) {
    const float* n[3] = {n0, n1, n2};
    const size_t at = 9 * static_cast<size_t>(t);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) nrm[at + 3 * k + j] = n[k][j];
}

// For p0 (0,0,0), p1 (1,0,0) and p2 (0,1,0), a is (1,0,0), b is (0,1,0) and face is (0,0,1).
void Triangolo::UpdateNormal() {
    const float a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    face[0] = a[1] * b[2] - a[2] * b[1];
    face[1] = a[2] * b[0] - a[0] * b[2];
    face[2] = a[0] * b[1] - a[1] * b[0];
    Normalize(face);
}

void Triangolo::Commit(std::vector<int32_t>& tri, std::vector<int32_t>& texIdx, std::vector<float>& nrm,
                       int32_t* counter, const float* n0, const float* n1, const float* n2) {
    const int32_t c = *counter;
    // No vertex is shared between triangles: triangle 5 points to vertices 15, 16 and 17 in both
    // arrays.
    SetIndices(tri, c, 3 * c, 3 * c + 1, 3 * c + 2);
    SetIndices(texIdx, c, 3 * c, 3 * c + 1, 3 * c + 2);
    if (n0) {
        SetNormals(nrm, c, n0, n1, n2);
    } else {
        // Recomputed from p, that is, from the corners set last.
        UpdateNormal();
        SetNormals(nrm, c, face, face, face);
    }
    *counter = c + 1;
}

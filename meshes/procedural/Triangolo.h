#pragma once

#include "meshes/procedural/Poligoni.h"

// Writes one triangle at a time into a shape's arrays.
class Triangolo : public Poligoni {
public:
    void SetVertices(std::vector<float>& pos, int32_t t, const float* nine, bool swap);
    void SetVerticesFromPoints(std::vector<float>& pos, int32_t t, const float* a, const float* b, const float* c,
                               bool swap);
    void SetVerticesTransformed(std::vector<float>& pos, int32_t t, const float* nine, const float* m, bool swap);
    // (u, v + offset) per corner, at vertex 3t.
    void SetTexCoords(std::vector<float>& tex, int32_t t, const float* six, bool swap, int32_t offset);
    void SetTexCoords(std::vector<float>& tex, int32_t t, float u0, float v0, float u1, float v1, float u2, float v2,
                      bool swap, int32_t offset);
    static void SetIndices(std::vector<int32_t>& idx, int32_t t, int32_t a, int32_t b, int32_t c);
    static void SetNormals(std::vector<float>& nrm, int32_t t, const float* n0, const float* n1, const float* n2);
    // (P1-P0) x (P2-P0), unit unless of length 0.
    void UpdateNormal();
    // Indices (3c, 3c+1, 3c+2) into both arrays, the normals given (the
    // face normal three times when n0 is null), then counter + 1.
    void Commit(std::vector<int32_t>& tri, std::vector<int32_t>& texIdx, std::vector<float>& nrm, int32_t* counter,
                const float* n0, const float* n1, const float* n2);

    float p[3][3] = {};
    float tc[3][2] = {};
    float face[3] = {};
};

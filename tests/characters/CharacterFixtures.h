// Meshes the character tests build in code.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"

namespace chartest {

// Gives the mesh the closed box from `min` to `max`: twelve triangles in
// one subset.
inline void MakeBox(VRNewMesh& mesh, const float* min, const float* max) {
    std::vector<float> positions;
    for (int corner = 0; corner < 8; ++corner)
        for (int k = 0; k < 3; ++k) positions.push_back((corner >> k) & 1 ? max[k] : min[k]);
    const std::vector<int32_t> triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    const std::vector<int32_t> ranges = {0, 12};
    const std::vector<std::string> names = {"box"};
    VRMeshGeometry g;
    g.vertexCount = 8;
    g.positions = positions;
    g.triangleCount = 12;
    g.triangles = triangles;
    g.groupCount = 1;
    g.groupRanges = ranges;
    g.groupNames = names;
    ASSERT_EQ(0, mesh.SetGeometry(g));
}

}  // namespace chartest

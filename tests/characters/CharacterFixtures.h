// Meshes the character tests build in code.
#pragma once

#include <gtest/gtest.h>

#include "meshes/VRNewMesh.h"
#include "support/CharacterDumps.h"

namespace chartest {

// Gives the mesh the closed box from `min` to `max`: twelve triangles in
// one subset.
inline void MakeBox(VRNewMesh& mesh, const float* min, const float* max) {
    ASSERT_TRUE(qemtest::MakeBoxMesh(mesh, min, max));
}

}  // namespace chartest

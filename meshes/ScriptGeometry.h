// Geometry as a script hands it to a mesh: seven counts with the floats
// behind them, one description per subset and optional smoothing groups.
// The checks here come before anything is built, so that a bad request
// leaves the mesh as it was and names the first problem.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"

struct ScriptGeometry {
    // The parts in their order; each count with its floats.
    enum Part { Vertices, TexCoords, Faces, TexFaces, Normals, Subsets, kParts };
    std::array<int32_t, kParts> counts{};
    std::array<VRDataView<float>, kParts> values{};
    // One per subset at least; the text of a description that is no String
    // is empty.
    std::vector<std::string> descriptions;
    // One value per face, when given.
    bool hasSmoothingGroups = false;
    VRDataView<float> smoothingGroups;

    // The first part whose values are fewer than its count needs (vertices 3
    // per count, texture coordinates 2, faces, texture faces, normals and
    // subsets 3; descriptions one per subset; smoothing groups one per
    // face): its message; null when every part is long enough. Extra values
    // are allowed.
    const char* LengthError() const;
    // Builds the mesh's geometry (VRNewMesh::SetGeometry): face, texture
    // face and subset values truncated to integers, subsets taken as (first
    // triangle, triangle count, unused), texture faces fewer than the faces
    // padded with (0, 0, 0), descriptions cut at 255 characters. Null when
    // built; otherwise the message of the first problem and the mesh
    // unchanged (LengthError's message included).
    const char* Apply(VRNewMesh& mesh) const;
};

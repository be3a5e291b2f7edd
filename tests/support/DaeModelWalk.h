// Reading a COLLADA plug-in's model through its operations, as the engine
// does, and checking that every answer keeps the interface's promises.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meshes/formats/DaePlugin.h"

namespace qemtest {

// One mesh of a model, copied out.
struct DaeMeshView {
    std::vector<float> positions;
    std::vector<int32_t> triangles;
    std::vector<float> texCoords;
    std::vector<int32_t> texFaces;
    std::vector<float> normals;
    std::vector<int32_t> normalFaces;
    std::vector<int32_t> triangleRanges;
    std::vector<int32_t> texFaceRanges;
    std::vector<std::string> subsetNames;
    std::vector<int32_t> subsetMaterials;
};

DaeMeshView ReadDaeMesh(const DaeModel& model, int32_t mesh);

// Asks every operation about every node, mesh, subset and material, and
// about the ones just outside. "" when every answer keeps the promises,
// else what the first broken one was. Material records go back through
// `deleteMaterial`.
std::string DaeModelFault(const DaeModel& model, DaeDeleteMaterialFunction deleteMaterial);

}  // namespace qemtest

// The models of the tests' stand-in COLLADA plug-in: a test describes the
// model it wants the plug-in to answer, writes it as a file, and the
// stand-in module (tests/meshes/standin/) answers it, exactly as described,
// to whoever loads that file. Nothing is checked: a model may break every
// promise of the plug-in interface on purpose (parents, indexes, ranges,
// materials, missing operations, negative counts), within the arrays it
// holds, so that the engine's loaders can be shown to cope.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

// The answer is the array's own length unless a count is claimed.
constexpr int32_t kStandInHeld = INT32_MIN;
constexpr int32_t kStandInExtraMaterials = 256;

struct StandInDaeNode {
    std::string name;
    int32_t parent = -1;
    // Row by row.
    std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 3> position = {0, 0, 0};
    std::array<float, 3> scale = {1, 1, 1};
    int32_t rotationKind = 0;
    std::array<float, 12> rotation = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The arrays of a mesh, in the order of their operations.
enum StandInDaeArray {
    kStandInPositions,
    kStandInTriangles,
    kStandInTexCoords,
    kStandInTexFaces,
    kStandInNormals,
    kStandInNormalFaces,
    kStandInTriangleRanges,
    kStandInTexFaceRanges,
    kStandInSubsetNames,
    kStandInArrayCount
};

struct StandInDaeMesh {
    int32_t node = 0;
    std::vector<float> positions;
    std::vector<int32_t> triangles;
    std::vector<float> texCoords;
    std::vector<int32_t> texFaces;
    std::vector<float> normals;
    std::vector<int32_t> normalFaces;
    std::vector<int32_t> triangleRanges;  // (first, count) pairs
    std::vector<int32_t> texFaceRanges;
    std::vector<std::string> subsetNames;
    std::vector<int32_t> subsetMaterials;  // missing ones answer -1
    // The count each array's operation answers: kStandInHeld, or a claimed
    // count, answered when it is below what the array holds.
    std::array<int32_t, kStandInArrayCount> counts = {kStandInHeld, kStandInHeld, kStandInHeld,
                                                      kStandInHeld, kStandInHeld, kStandInHeld,
                                                      kStandInHeld, kStandInHeld, kStandInHeld};
};

struct StandInDaeMaterial {
    // -1: not given.
    std::array<float, 3> ambient = {-1, -1, -1};
    std::array<float, 3> diffuse = {-1, -1, -1};
    std::array<float, 3> emission = {-1, -1, -1};
    std::array<float, 3> specular = {-1, -1, -1};
    float shininess = -1;
    float transparency = 0;
    // Empty: none.
    std::string diffuseTexture;
    std::string secondTexture;
};

struct StandInDaeModel {
    // The plug-in reads no model from the file.
    bool none = false;
    int32_t upAxis = 1;
    std::vector<StandInDaeNode> nodes;
    std::vector<StandInDaeMesh> meshes;
    std::vector<StandInDaeMaterial> materials;
    // The node and mesh counts answered: kStandInHeld, or a claimed count,
    // answered when below what is held. A claimed material count may also
    // pass what is held, by at most kStandInExtraMaterials (records past
    // those held are answered as none).
    int32_t nodeCount = kStandInHeld;
    int32_t meshCount = kStandInHeld;
    int32_t materialCount = kStandInHeld;
    // Bit k set: operation slot k is null.
    uint32_t missingOperations = 0;
    // The table of operations is null.
    bool noOperations = false;
    // The model is marked as refused for its size (DaeModel::tooLarge).
    bool tooLarge = false;
};

// The model as the stand-in's file.
std::string EncodeStandInDaeModel(const StandInDaeModel& model);
// The model of any bytes: what they hold, read as far as they go (every
// count held to the bytes left, an unfinished model taking what was read).
StandInDaeModel DecodeStandInDaeModel(const std::string& bytes);

// A mesh of `triangles` triangles over 3 x `triangles` positions of its
// own, spread along x (triangle t spans x = t .. t + 1), one subset "part"
// of all of them with material 0; texture faces are the triangles.
StandInDaeMesh StandInTriangles(int32_t triangles);

}  // namespace qemtest

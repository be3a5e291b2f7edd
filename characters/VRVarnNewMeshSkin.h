// The deformer of a skeleton character's skin: the rest shape the bones
// deform, up to four weighted bones per vertex, which vertices each group
// (subset) of the skin uses, which bones move each group, and the flags that
// tell the skin drawing what to recompute.
//
// The record is made by the character file reader for the one object marked
// as skin and owned by that object's mesh; the skin mesh it deforms is that
// mesh (not owned). Bones are the character's bone numbers 0 .. n - 1; the
// reader keeps no influence naming anything else.
//
// Group membership and group bones are kept as sorted lists per group, so
// that their size follows the triangles and influences the file really
// holds, whatever its group and bone counts.
#pragma once

#include <cstdint>
#include <vector>

class VRBoneMesh;

// At most this many bones weigh on a vertex after loading.
constexpr int kMaxSkinInfluences = 4;

struct SkinInfluence {
    int32_t bone = 0;
    float weight = 0.0f;
};

struct VertexInfluences {
    int16_t count = 0;
    SkinInfluence entries[kMaxSkinInfluences];
};

class VRVarnNewMeshSkin {
public:
    std::vector<float> restPositions;  // 3 per vertex
    std::vector<float> restNormals;    // 3 per vertex
    // Per group, the vertices its triangles use, ascending.
    std::vector<std::vector<int32_t>> groupVertices;
    std::vector<VertexInfluences> influences;  // per vertex
    VRBoneMesh* skinMesh = nullptr;
    // Per bone: a vertex weighed (with a positive weight) by a disabled bone
    // is not deformed.
    std::vector<uint8_t> boneEnabled;
    // Per group: its display list matches the current deformation.
    std::vector<uint8_t> groupListValid;
    // Per group, the bones (by carrier index) with a positive weight on one
    // of its vertices, ascending; rebuilt when `rebuild` is set.
    std::vector<std::vector<int32_t>> groupBones;
    // Recompute every vertex of every drawn group, whatever moved.
    uint8_t force = 0;
    // The group bones must be rebuilt before the next skin draw.
    uint8_t rebuild = 1;

    // A deformer of the mesh for `bones` bones (all enabled) and `vertices`
    // vertices without influences.
    VRVarnNewMeshSkin(VRBoneMesh* mesh, int32_t bones, int32_t vertices);
    VRVarnNewMeshSkin(const VRVarnNewMeshSkin&) = delete;
    VRVarnNewMeshSkin& operator=(const VRVarnNewMeshSkin&) = delete;

    // The rest arrays become copies of the skin mesh's current positions or
    // vertex normals (3 per vertex; missing normals read 0).
    void CaptureRestPositions();
    void CaptureRestNormals();
    // The vertex lists of every group from the triangles of its subset.
    void BuildGroupMembership();
    // One cleared list-valid flag and one empty bone list per group.
    void ResetGroups(int32_t groups);
    // Every group's display list is made again at its next draw.
    void InvalidateGroups();
};

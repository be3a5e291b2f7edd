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
//
// Deformation is linear blend skinning: a vertex becomes the weighted sum
// of its rest position (and normal) moved by the skin matrix of each bone
// that weighs on it. That matrix is the one of the bone's carrier (the bone
// it was collapsed into, or itself); a carrier of -1 is the root, which
// stands for the identity, and a bone without a carrier (the skin's own
// entry) moves nothing. The bones are the skin mesh owner's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class VRBone;
class VRBoneMesh;
class VRBoneOwner;

// At most this many bones weigh on a vertex after loading.
constexpr int kMaxSkinInfluences = 4;

constexpr const char* kSkinZeroNormalWarning = "VRVarnNewMeshSkin->Normalize : Vettore nullo.";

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
    // Display lists recorded by the deformed draw since the skin was made.
    uint32_t listsRecorded = 0;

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

    // --- Deformation (VRVarnNewMeshSkin.cpp) ----------------------------------

    // Group g's bones: the carriers of the bones with a positive weight on
    // one of its vertices (the root and bones without a carrier left out).
    void BuildGroupBoneFlags(int32_t g);
    // Every group's bones; the rebuild flag is cleared.
    void RebuildGroupBones();
    // No group's display list matches the deformation any more.
    void InvalidateGroups();
    // Recomputes the vertices of group g whose bones moved (every vertex
    // while the force flag is set): 1 when some vertex was recomputed, 2
    // when there was nothing to do. A vertex that a disabled bone weighs
    // on, and one without a positive weight, keeps its position and normal.
    int32_t DeformGroup(int32_t g);
    void DeformAll();

    // --- Spherify -------------------------------------------------------------

    // Bulges the skin around bone k: every vertex of a triangle that bone k
    // weighs on, within dmax of the centre at t along the bone, moves a
    // tenth of the way toward the sphere of radius R; the normals of the
    // triangles touched are made again. The skin mesh's positions and
    // normals change, not the rest shape.
    void Spherify(int32_t k, float t, float dmax, float radius);
    void SpherifyGroup(int32_t k, int32_t g, float t, float dmax, float radius);
    // The centre of the bulge around bone k, in the skin's frame: t along
    // the x extent of the bone's mesh box, the middle of the others.
    void SpherifyCentre(int32_t k, float t, float* centre) const;
    // Moves p (3 floats) a tenth of the way toward the sphere of radius R
    // about the centre when it lies within dmax of it.
    static void SpherifyVertex(float* p, const float* centre, float radius, float dmax);
    // Makes the normal unit length; a zero normal stays, with a warning.
    static void Normalize(float* normal);

    // --- Drawing (VRVarnNewMeshSkinDraw.cpp; GL context needed) -------------

    // The triangles of group g from the deformed arrays, recorded into the
    // subset's list for the pass (compile mode) when `compile` is set, the
    // group's list is stale and the flags allow lists. Triangles touching a
    // disabled bone are left out. 1, or 0 in the second-layer pass for a
    // material without a second layer; 2 when the group was to be recorded
    // but another list was compiled: it was drawn directly, unrecorded.
    int32_t DrawGroupDeformed(int32_t flags, int32_t g, bool compile);
    // The triangles of group g in the rest shape, recorded (and drawn) into
    // a new list of the subset when it has none for the pass.
    int32_t DrawGroupRest(int32_t flags, int32_t g);

private:
    VRBoneOwner* Bones() const;
    // The bone whose skin matrix moves the vertices bone b weighs on: true
    // with it (null for the root), false for a bone outside the owner's or
    // one without a carrier.
    bool Carrier(int32_t b, const VRBone*& carrier) const;
    bool ValidGroup(int32_t g) const { return g >= 0 && size_t(g) < groupVertices.size(); }
    bool ValidVertex(int32_t v) const;
    // Whether a positive weight of vertex v names a disabled bone.
    bool Frozen(int32_t v) const;
    // The rest position and normal of vertex v moved by its bones, the
    // positive weights only: false when none contributed.
    bool Blend(int32_t v, float* p, float* n) const;
    int32_t SendGroup(int32_t flags, int32_t g, bool deformed, bool compile);
};

// The segment and box tests of scene-graph nodes. Segments arrive in the
// parent's frame and are taken into the node's frame by the inverse of its
// local transform; hits go back out with the transform itself.
#include <cfloat>
#include <cstring>

#include "scene/EngineMath.h"
#include "scene/VRObj.h"

namespace {

// Holds one candidate hit in the calling node's frame; face and id stay -1 until a test fills
// them.
struct SegmentHit {
    float point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    int32_t face = -1;
    int32_t id = -1;
};

}  // namespace

// The segment is mapped into this node's frame, the nearest of the children's hits and the node's
// own is kept, and that hit is mapped back to the parent's frame, so each child's point already
// lies in this frame when the distances are compared.
bool VRObj::IntersectSegment(const float* start, const float* end, float* hitPoint, float* hitNormal,
                             int32_t* faceIndex, int32_t* hitId, uint8_t skipHidden, float* nearest) {
    if (skipHidden && hidden) return false;
    float m[16], inverse[16];
    LocalMatrix(m);
    float scratch[16];
    // m must stay intact to carry the hit back out, so the inversion is given a copy.
    std::memcpy(scratch, m, sizeof scratch);
    // A zero scale flattens the node: nothing can be hit in it.
    if (MatrixInverse4(scratch, inverse) != 0) return false;
    float localStart[3], localEnd[3];
    MatrixTransformPoint(inverse, start, localStart);
    MatrixTransformPoint(inverse, end, localEnd);

    bool childHit = false;
    float childDistance = 0.0f;
    SegmentHit best;
    for (int32_t k = 0; k < childCount; ++k) {
        SegmentHit hit;
        hit.face = faceIndex ? *faceIndex : -1;
        if (!children[k]->IntersectSegment(localStart, localEnd, hit.point, hit.normal, &hit.face, &hit.id,
                                           skipHidden, nearest))
            continue;
        // Squared distances in this node's frame; with the strict less-than, the earlier of two
        // equally near children keeps the hit.
        const float d = VectorDistanceSquared(localStart, hit.point);
        if (!childHit || d < childDistance) {
            childHit = true;
            childDistance = d;
            best = hit;
        }
    }

    SegmentHit own;
    bool ownHit = false;
    // Only one geometry is tried: the new-style mesh, else the current level-of-detail mesh when
    // its index is in range and set, else the billboard, which leaves own.face at -1.
    if (newMesh) {
        ownHit = newMesh->IsColliding(localStart, localEnd, own.point, own.normal, &own.face, skipHidden, nearest);
    } else if (currentLod >= 0 && currentLod < kObjLodLevels && lodMeshes[currentLod]) {
        ownHit = lodMeshes[currentLod]->IsColliding(localStart, localEnd, own.point, own.normal, &own.face, nearest);
    } else if (billboard) {
        ownHit = billboard->IntersectSegment(localStart, localEnd, own.point, own.normal);
    }
    // Set even without an own hit; a child's hit keeps the child's id, so hitId names the deepest
    // node whose geometry was hit.
    own.id = id;
    // A child's hit stands unless the node's own geometry lies nearer.
    if (ownHit && (!childHit || VectorDistanceSquared(localStart, own.point) < childDistance)) best = own;
    if (!childHit && !ownHit) return false;

    MatrixTransformPoint(m, best.point, hitPoint);
    // The normal takes only the upper-left 3x3 of the column-major m, with no translation, and is
    // then renormalised: a uniform scale of 2 turns (0,1,0) into (0,2,0), which comes back to
    // (0,1,0).
    const float n[3] = {m[0] * best.normal[0] + m[4] * best.normal[1] + m[8] * best.normal[2],
                        m[1] * best.normal[0] + m[5] * best.normal[1] + m[9] * best.normal[2],
                        m[2] * best.normal[0] + m[6] * best.normal[1] + m[10] * best.normal[2]};
    std::memcpy(hitNormal, n, sizeof n);
    VectorNormalize(hitNormal, 3);
    if (faceIndex) *faceIndex = best.face;
    if (hitId) *hitId = best.id;
    return true;
}

bool VRObj::IsColliding(const float* start, const float* end, float* hitPoint, float* hitNormal,
                        int32_t* faceIndex, int32_t* hitId, uint8_t skipHidden) {
    // FLT_MAX lets any hit count as nearer; the locals stand in when the caller passes null face
    // or id pointers.
    float nearest = FLT_MAX;
    int32_t face = -1, hit = -1;
    return IntersectSegment(start, end, hitPoint, hitNormal, faceIndex ? faceIndex : &face, hitId ? hitId : &hit,
                            skipHidden, &nearest);
}

// Every child is tested without stopping at the first hit, and of the node's own geometry only the
// new-style mesh's box counts.
bool VRObj::IsCollidingBBoxOnly(const float* start, const float* end, uint8_t skipHidden) {
    if (skipHidden && hidden) return false;
    float m[16], inverse[16];
    LocalMatrix(m);
    if (MatrixInverse4(m, inverse) != 0) return false;
    float localStart[3], localEnd[3];
    MatrixTransformPoint(inverse, start, localStart);
    MatrixTransformPoint(inverse, end, localEnd);
    bool hit = false;
    for (int32_t k = 0; k < childCount; ++k)
        if (children[k]->IsCollidingBBoxOnly(localStart, localEnd, skipHidden)) hit = true;
    if (newMesh && newMesh->IsCollidingBBoxOnly(localStart, localEnd)) hit = true;
    return hit;
}

bool VRObj::IntersectBox(const float* max, const float* min, const float* world) {
    // A node without a new-style mesh ends the descent with its children untested; otherwise its
    // own box comes first, then the children depth-first, stopping at the first overlap.
    if (!newMesh) return false;
    if (newMesh->BoxOverlaps(worldMatrix, max, min, world)) {
        newMesh->SetBoxHit();
        return true;
    }
    for (int32_t k = 0; k < childCount; ++k)
        if (children[k]->IntersectBox(max, min, world)) return true;
    return false;
}

bool VRObj::IsCollidingBBox(VRObj* other) {
    if (!other || !other->newMesh) return false;
    float max[3], min[3];
    other->newMesh->GetBoundingBox(max, min);
    // The other node's box, then each of its children's in turn, is tested against this whole
    // subtree; on an overlap the mesh found here and the other's are both marked.
    if (IntersectBox(max, min, other->worldMatrix)) {
        other->newMesh->SetBoxHit();
        return true;
    }
    for (int32_t k = 0; k < other->childCount; ++k)
        if (IsCollidingBBox(other->children[k])) return true;
    return false;
}

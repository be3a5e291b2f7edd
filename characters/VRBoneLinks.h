// What a skeleton bone asks of its mesh and of the character that owns it.
// The bone mesh and the character implement these; a bone owns neither.
#pragma once

#include <cstdint>

class VRBone;

// The mesh a bone draws and is hit through (the skin, or a rigid segment).
class VRBoneMeshLink {
public:
    // Draws the mesh for the bone of index `boneIndex`.
    virtual int32_t Draw(int32_t boneIndex, int32_t flags, int32_t level, int32_t billboardFlags) = 0;
    virtual void GetBoundingBox(float* max, float* min) const = 0;
    // The nearest triangle hit of the segment p0..p1 (the mesh's frame),
    // every face tested, with its point, face normal and triangle index.
    virtual bool IsCollidingAllFaces(const float* p0, const float* p1, float* hitPoint, float* hitNormal,
                                     int32_t* faceIndex) const = 0;

protected:
    ~VRBoneMeshLink() = default;
};

// The character a bone belongs to: its bones by index, and its skin.
class VRBoneOwner {
public:
    virtual int32_t GetBoneCount() const = 0;
    // Null for an index outside 0 .. count - 1.
    virtual VRBone* GetBone(int32_t index) = 0;
    // The bones that move the skin's vertices changed: the skin, when the
    // character has one, rebuilds what it derived from them.
    virtual void SkinNeedsRebuild() = 0;

protected:
    ~VRBoneOwner() = default;
};

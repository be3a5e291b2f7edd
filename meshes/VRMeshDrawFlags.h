// The render-flag word of mesh drawing: one int32 that every caller (scene
// nodes, characters, skins, the script class) hands to VRNewMesh::Draw and
// that travels down to the subset drawing and the material application.
// Bits not listed here belong to the callers (a scene node reads some
// itself) and are ignored by the mesh.
#pragma once

#include <cstdint>

enum VRMeshDrawFlag : int32_t {
    // GL_LINE polygon mode for both faces during the draw, GL_FILL after.
    kMeshDrawWireframe = 0x10,
    // After the state set-up the draw answers Pick (0, a, b).
    kMeshDrawPick = 0x20,
    // Materials are applied directly, never recorded into or replayed from
    // their display lists.
    kMeshDrawDirectMaterials = 0x40,
    // Dot-product bump combine: lighting off, GL_COMBINE with GL_DOT3_RGB.
    kMeshDrawBumpCombine = 0x80,
    // Subset 0's material and the mesh box as a wire box; nothing else.
    kMeshDrawBoxOnly = 0x100,
    // Lighting off; untextured materials are not applied; translucent
    // subsets take alpha 1 - transparency.
    kMeshDrawNoLighting = 0x400,
    // No face culling (without it GL_CULL_FACE is turned on).
    kMeshDrawNoCulling = 0x800,
    // No texture bound and GL_TEXTURE_2D off (coordinates are still sent).
    kMeshDrawNoTexture = 0x1000,
    // The box of every subset the opaque pass handles, as a wire box.
    kMeshDrawSubsetBoxes = 0x2000,
    // The opaque pass handles only subset a.
    kMeshDrawOneSubset = 0x4000,
    // Both texture units get coordinates through the multitexture entry
    // points.
    kMeshDrawMultiTexCoords = 0x10000,
    // Subsets that look too small are skipped.
    kMeshDrawSizeCulling = 0x40000,
    // Per-subset view-volume test when the mesh box crosses the view volume.
    kMeshDrawSubsetCulling = 0x80000,
    // A culled mesh that has a mesh-wide display list answers -1, not 0.
    kMeshDrawCulledListResult = 0x100000,
    // Every subset drawn double-sided.
    kMeshDrawDoubleSided = 0x200000,
    // Only the subsets of animation frame a.
    kMeshDrawFrame = 0x400000,
    // The second-layer pass: material pass 1, layer-1 coordinates, the
    // subsets' second display lists, multiply blending.
    kMeshDrawSecondLayer = 0x800000,
    // Subset geometry sent every time, never recorded into display lists.
    kMeshDrawImmediate = 0x1000000,
    // The material applied as pass -1: no list, no level of detail, no wrap
    // mode; texturing left on so that a texture the caller bound is used.
    kMeshDrawCallerTexture = 0x2000000,
    // Translucent subsets drawn back to front.
    kMeshDrawSorted = 0x4000000,
    // Multitexture treated as unavailable.
    kMeshDrawNoMultitexture = 0x8000000,
    // Tangents and bitangents sent even for subsets without a shader.
    kMeshDrawTangents = 0x20000000,
};

// What the view-volume test of a box answers (and Draw with it).
enum VRViewVolumeResult : int32_t {
    kViewOutside = 0,   // or smaller than the first pixel-area threshold
    kViewCrossing = 1,  // crosses the view volume
    kViewInside = 2,    // or the test is off
    kViewSmall = 3,     // smaller than the second pixel-area threshold
};

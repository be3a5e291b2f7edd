/*
 * Turns a ShapeFactory's parameters into a procedural VRNewMesh. For each shape, Create fills a
 * ShapeRequest with the shape code, the minimum segment count, the parameter list and the size and
 * offset used for placement. It then builds the mesh with the adjusted segment count and
 * translates it according to pivotMode. CreateExtrusion builds an extruded outline directly,
 * without placement.
 */
#include "meshes/ShapeFactory.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "meshes/procedural/VRShapeType.h"

namespace {

// What one method builds: the code, the segment minimum (0 for none), the
// shape parameters, and the size and offset the pivot placement uses.
struct ShapeRequest {
    VRShapeType code;
    int32_t minimum;
    std::vector<float> params;
    float size[3];
    float offset[3];
};

// Boolean options are passed to the shape as 1.0 or 0.0 within the float parameters.
float Flag(bool on) { return on ? 1.0f : 0.0f; }

}  // namespace

std::unique_ptr<VRNewMesh> ShapeFactory::Create(Shape shape, bool raw) const {
    const float r = radius, h = height, d = depth, w = width;
    // The frustum's size and the tube's radii use the larger and smaller of the two radii,
    // whichever field holds them.
    const float larger = std::max(radius, radius2), smaller = std::min(radius, radius2);
    // Unless raw, arches and vaults are at least as tall as their radius; the vault's height is
    // also truncated, so 2.7 with radius 1 gives 2.
    const float archHeight = raw ? h : std::max(h, r);
    const float vaultHeight = raw ? h : std::trunc(std::max(h, r));
    ShapeRequest q{};
    switch (shape) {
        case kArch:
            q = {kShapeArch, 2, {r, archHeight, d}, {2 * r, archHeight, d}, {0, 0, d / 2}};
            break;
        case kBox:
            // The box spans from (0, 0, -d) to (w, h, 0); the offset recentres it on x and z.
            q = {kShapeBox, 0, {0, 0, -d, w, h, 0}, {w, h, d}, {-w / 2, 0, d / 2}};
            break;
        case kCircle:
            q = {kShapeDisc, 4, {r, Flag(doubleSided)}, {2 * r, 0, 2 * r}, {0, 0, 0}};
            break;
        case kColumn:
            q = {kShapeColumn, 3, {r, h, Flag(capped)}, {2 * r, h, 2 * r}, {0, 0, 0}};
            break;
        case kCone:
            q = {smooth ? kShapeCone : kShapeFlatCone, 3, {r, h, Flag(capped)}, {2 * r, h, 2 * r}, {0, 0, 0}};
            break;
        case kConeFrustum:
            q = {smooth ? kShapeFrustum : kShapeFlatFrustum, 4, {radius2, h, r, Flag(capped)},
                 {2 * larger, h, 2 * larger}, {0, 0, 0}};
            break;
        case kCrossVault:
            q = {kShapeVault, 2, {r, vaultHeight}, {2 * r, vaultHeight, 2 * r}, {0, 0, 0}};
            break;
        case kCylinder:
            q = {smooth ? kShapeCylinder : kShapeFlatCylinder, 3, {r, h, Flag(capped)}, {2 * r, h, 2 * r}, {0, 0, 0}};
            break;
        case kHole:
            q = {kShapeHolePlate, 4, {r, d, Flag(capped)}, {2 * r, 2 * r, d}, {0, r, d / 2}};
            break;
        case kPlane:
            // Front only, or both sides (sides code 2) when double-sided.
            q = {kShapeRectangle, 0, {0, 0, 0, w, 0, -d, 1, doubleSided ? 2.0f : 0.0f}, {w, 0, d}, {-w, 0, d / 2}};
            break;
        case kPyramid:
            q = {kShapePyramid, 0, {w, h}, {w, h, w}, {0, 0, 0}};
            break;
        case kSphere:
            // The offset lifts the sphere by its radius, so pivot mode 1 moves it up by r.
            q = {kShapeSphere, 0, {r, slice}, {2 * r, 2 * r, 2 * r}, {0, r, 0}};
            break;
        case kTube:
            q = {kShapeTube, 3, {smaller, h, larger, Flag(capped)}, {larger, h, larger}, {0, 0, 0}};
            break;
    }
    // Segments below the minimum are raised to it unless raw or the shape has no minimum; segments
    // 2 with minimum 3 gives 3, while raw keeps 2.
    const int32_t n = raw || q.minimum == 0 ? segments : std::max(segments, q.minimum);
    auto mesh = std::make_unique<VRNewMesh>(q.code, n, q.params);
    const float* s = q.size;
    const float* o = q.offset;
    switch (pivotMode) {
        case 1:
            mesh->Translate(o[0], o[1], o[2]);
            break;
        case 2:
            // With a 2 x 1 x 4 box, offset (-1, 0, 2) and size (2, 1, 4) give a translation of (0,
            // 0, 0).
            mesh->Translate(s[0] / 2 + o[0], o[1], o[2] - s[2] / 2);
            break;
        case 3:
            // For a unit sphere, the offset's 1 minus half the height of 2 gives no vertical move.
            mesh->Translate(o[0], o[1] - s[1] / 2, o[2]);
            break;
        default:
            break;
    }
    return mesh;
}

std::unique_ptr<VRNewMesh> ShapeFactory::CreateExtrusion(const float* outline, int32_t floats) const {
    // Integer division takes floats / 2 points, so an odd last float is dropped. The final
    // argument is 0 for a clockwise outline and 1 otherwise.
    return std::make_unique<VRNewMesh>(kShapeExtrusion, floats / 2, outline, floats, height, clockwise ? 0 : 1);
}

// Procedural shapes built into a mesh.
#include <string>

#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Cerchio.h"
#include "meshes/procedural/Cilindro.h"
#include "meshes/procedural/Cono.h"
#include "meshes/procedural/ConoTr.h"
#include "meshes/procedural/Tubo.h"
#include "meshes/procedural/VRShapeType.h"
#include "scene/EngineServices.h"

VRNewMesh::VRNewMesh(int32_t code) : VRNewMesh() {
    const float p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CreateProcedural(code, 30, p);
}

VRNewMesh::VRNewMesh(int32_t code, int32_t segments, const std::vector<float>& params) : VRNewMesh() {
    float p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (size_t k = 0; k < params.size() && k < 8; ++k) p[k] = params[k];
    CreateProcedural(code, segments, p);
}

VRNewMesh::VRNewMesh(int32_t code, int32_t pointCount, const std::vector<float>& outline, float height,
                     bool flipWalls)
    : VRNewMesh() {
    CreateExtrusion(code, pointCount, outline, height, flipWalls);
}

namespace {

bool AnyMissing(const float* p, int count) {
    for (int k = 0; k < count; ++k)
        if (p[k] == -1.0f) return true;
    return false;
}

template <class Shape>
void BuildShape(Shape& shape, VRNewMesh* mesh, bool flat) {
    if (flat) shape.smooth = 0;
    shape.Build(mesh);
    if (shape.tooLarge)
        ReportWarning("Procedural shape too large:", std::to_string(shape.requested).c_str());
}

}  // namespace

int32_t VRNewMesh::CreateProcedural(int32_t code, int32_t segments, const float* p) {
    creaseAngle = kDefaultCreaseAngle;
    Init();
    const int32_t segDef = segments == -1 ? 20 : segments;
    const bool flat = code == kShapeFlatCylinder || code == kShapeFlatCone || code == kShapeFlatFrustum;
    switch (code) {
        case kShapeDisc: {
            Cerchio s = AnyMissing(p, 2) ? Cerchio(0.5f, 1, segDef) : Cerchio(p[0], p[1] != 0.0f ? 1 : 0, segments);
            BuildShape(s, this, false);
            break;
        }
        case kShapeCylinder:
        case kShapeFlatCylinder: {
            const bool fallback = code == kShapeCylinder ? AnyMissing(p, 2) : AnyMissing(p, 3);
            Cilindro s = fallback ? Cilindro(0.5f, 1.0f, 1, segDef)
                         : p[2] == -1.0f ? Cilindro(p[0], p[1], 1, segments)
                                         : Cilindro(p[0], p[1], ShapeParamToInt(p[2]), segments);
            BuildShape(s, this, flat);
            break;
        }
        case kShapeCone:
        case kShapeFlatCone: {
            Cono s = AnyMissing(p, 3) ? Cono(0.5f, 1.0f, 1, segDef) : Cono(p[0], p[1], ShapeParamToInt(p[2]), segments);
            BuildShape(s, this, flat);
            break;
        }
        case kShapeFrustum:
        case kShapeFlatFrustum: {
            ConoTr s = AnyMissing(p, 4) ? ConoTr(0.5f, 0.25f, 1.0f, 1, segDef)
                                        : ConoTr(p[2], p[0], p[1], ShapeParamToInt(p[3]), segments);
            BuildShape(s, this, flat);
            break;
        }
        case kShapeTube: {
            Tubo s = AnyMissing(p, 4) ? Tubo(0.5f, 0.25f, 1.0f, 1, segDef)
                                      : Tubo(p[2], p[0], p[1], ShapeParamToInt(p[3]), segments);
            BuildShape(s, this, false);
            break;
        }
        default:
            break;  // the other shapes are not built yet: an empty mesh
    }
    frameCount = 1;
    geometryGiven = 1;
    return 0;
}

int32_t VRNewMesh::CreateExtrusion(int32_t code, int32_t /*pointCount*/, const std::vector<float>& /*outline*/,
                                   float /*height*/, bool /*flipWalls*/) {
    creaseAngle = kDefaultCreaseAngle;
    Init();
    if (code == kShapeExtrusion) {
        // The extruded outline's builder is not there yet: an empty mesh.
    }
    frameCount = 1;
    geometryGiven = 1;
    return 0;
}

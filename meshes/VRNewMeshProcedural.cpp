// Procedural shapes built into a mesh.
#include <string>

#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Arcosemi.h"
#include "meshes/procedural/Cerchio.h"
#include "meshes/procedural/Cilindro.h"
#include "meshes/procedural/Colonnab.h"
#include "meshes/procedural/Cono.h"
#include "meshes/procedural/ConoTr.h"
#include "meshes/procedural/Extrusion.h"
#include "meshes/procedural/Loggiata.h"
#include "meshes/procedural/Oblo.h"
#include "meshes/procedural/Piramide.h"
#include "meshes/procedural/Poliedro.h"
#include "meshes/procedural/Rettangolo2d.h"
#include "meshes/procedural/Sfera.h"
#include "meshes/procedural/Tubo.h"
#include "meshes/procedural/VRShapeType.h"
#include "scene/EngineServices.h"

// Each of the eight parameters starts at -1, which the shape cases below treat as not given, so
// every shape takes its own defaults; the segment count passed is 30.
VRNewMesh::VRNewMesh(int32_t code) : VRNewMesh() {
    const float p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CreateProcedural(code, 30, p);
}

// At most the first eight values of params replace the -1 marks; extra values are ignored and
// missing ones stay -1, so a short list still falls back to a shape's defaults wherever its case
// tests the unset slot.
VRNewMesh::VRNewMesh(int32_t code, int32_t segments, const std::vector<float>& params) : VRNewMesh() {
    float p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (size_t k = 0; k < params.size() && k < 8; ++k) p[k] = params[k];
    CreateProcedural(code, segments, p);
}

VRNewMesh::VRNewMesh(int32_t code, int32_t count, const float* outline, int32_t floats, float height,
                     uint8_t wallFlip)
    : VRNewMesh() {
    // The outline and its float count go through unchanged; CreateExtrusion builds only for the
    // extrusion code.
    CreateExtrusion(code, count, outline, floats, height, wallFlip);
}

namespace {

// True when one of the first count parameters still holds -1; the cases then take their whole
// default set, so one unset value discards the others that were given.
bool AnyMissing(const float* p, int count) {
    for (int k = 0; k < count; ++k)
        if (p[k] == -1.0f) return true;
    return false;
}

// True when at least one of the first count parameters was set; the box and rectangle cases fall
// back to defaults only when none of the first six were.
bool AnyGiven(const float* p, int count) {
    for (int k = 0; k < count; ++k)
        if (p[k] != -1.0f) return true;
    return false;
}

// Shared by every case: flat clears the shape's smooth field before it builds into the mesh, and a
// shape that reports itself too large is still built, with a warning naming the requested size.
template <class Shape>
void BuildShape(Shape& shape, VRNewMesh* mesh, bool flat) {
    if (flat) shape.smooth = 0;
    shape.Build(mesh);
    if (shape.tooLarge)
        ReportWarning("Procedural shape too large:", std::to_string(shape.requested).c_str());
}

// Whatever was built, even nothing: one frame, the geometry given.
int32_t MarkBuilt(VRNewMesh& mesh) {
    mesh.frameCount = 1;
    mesh.geometryGiven = 1;
    // The answer is 0 in every case, whether or not anything was built.
    return 0;
}

}  // namespace

// The crease angle is set before Init runs. When defaults are used, a segment count of -1 becomes
// 20, while the forms taking given parameters pass segments exactly as it came.
int32_t VRNewMesh::CreateProcedural(int32_t code, int32_t segments, const float* p) {
    creaseAngle = kDefaultCreaseAngle;
    Init();
    const int32_t segDef = segments == -1 ? 20 : segments;
    // The three flat codes share their rounded twin's case and differ from it only in the smooth
    // field BuildShape clears.
    const bool flat = code == kShapeFlatCylinder || code == kShapeFlatCone || code == kShapeFlatFrustum;
    switch (code) {
        case kShapeArch: {
            Arcosemi s = AnyMissing(p, 3) ? Arcosemi(0.5f, 1.0f, 1.0f, segDef) : Arcosemi(p[0], p[1], p[2], segments);
            BuildShape(s, this, false);
            break;
        }
        case kShapeDisc: {
            // A nonzero second parameter becomes 1 and zero becomes 0 before the constructor sees
            // it.
            Cerchio s = AnyMissing(p, 2) ? Cerchio(0.5f, 1, segDef) : Cerchio(p[0], p[1] != 0.0f ? 1 : 0, segments);
            BuildShape(s, this, false);
            break;
        }
        case kShapeCylinder:
        case kShapeFlatCylinder: {
            // The flat cylinder needs its third parameter as well; the plain one needs only two,
            // and an unset third then makes the integer argument 1.
            const bool fallback = code == kShapeCylinder ? AnyMissing(p, 2) : AnyMissing(p, 3);
            Cilindro s = fallback ? Cilindro(0.5f, 1.0f, 1, segDef)
                         : p[2] == -1.0f ? Cilindro(p[0], p[1], 1, segments)
                                         : Cilindro(p[0], p[1], ShapeParamToInt(p[2]), segments);
            BuildShape(s, this, flat);
            break;
        }
        case kShapeColumn: {
            // Two given parameters are enough; an unset third becomes 1.
            Colonnab s = AnyMissing(p, 2)     ? Colonnab(0.5f, 1.0f, 1, segDef)
                         : p[2] == -1.0f ? Colonnab(p[0], p[1], 1, segments)
                                         : Colonnab(p[0], p[1], ShapeParamToInt(p[2]), segments);
            BuildShape(s, this, false);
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
            // The given values reach the constructor reordered: the third first, then the first
            // and second, with the fourth turned into an integer.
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
        case kShapeVault: {
            Loggiata s = AnyMissing(p, 2) ? Loggiata(0.5f, 1.0f, segDef) : Loggiata(p[0], p[1], segments);
            BuildShape(s, this, false);
            break;
        }
        case kShapeHolePlate: {
            // Without parameters the plate gets its frame only when a
            // segment count was given.
            Oblo s = !AnyMissing(p, 3) ? Oblo(p[0], p[1], p[2] != 0.0f ? 1 : 0, segments)
                     : segments == -1  ? Oblo(0.5f, 1.0f, 0, 20)
                                       : Oblo(0.5f, 1.0f, 1, segments);
            BuildShape(s, this, false);
            break;
        }
        case kShapePyramid: {
            Piramide s = AnyMissing(p, 2) ? Piramide(1.0f, 1.0f) : Piramide(p[0], p[1]);
            BuildShape(s, this, false);
            break;
        }
        case kShapeBox: {
            // A set seventh parameter picks the seven-value form, -1 there picks the six-value
            // form; with none of the first six set the default box is built and segments is not
            // passed.
            Poliedro s = !AnyGiven(p, 6)    ? Poliedro(0, 0, 0, 1, 1, 1, 1)
                         : p[6] != -1.0f ? Poliedro(p[0], p[1], p[2], p[3], p[4], p[5], p[6], segments)
                                         : Poliedro(p[0], p[1], p[2], p[3], p[4], p[5], segments);
            BuildShape(s, this, false);
            break;
        }
        case kShapeRectangle: {
            // Without parameters a segment count of -1 becomes 1, not 20; the two integer
            // arguments stay 2 unless the seventh is set, and the eighth counts only when the
            // seventh does.
            Rettangolo2d s = !AnyGiven(p, 6) ? Rettangolo2d(-0.5f, -0.5f, 0, 0.5f, 0.5f, 0, 2, 2, segments == -1 ? 1 : segments)
                             : p[6] == -1.0f
                                 ? Rettangolo2d(p[0], p[1], p[2], p[3], p[4], p[5], 2, 2, segments)
                                 : Rettangolo2d(p[0], p[1], p[2], p[3], p[4], p[5], ShapeParamToInt(p[6]),
                                                p[7] == -1.0f ? 2 : ShapeParamToInt(p[7]), segments);
            BuildShape(s, this, false);
            break;
        }
        case kShapeSphere: {
            Sfera s = AnyMissing(p, 2) ? Sfera(0.5f, 1.0f, segDef) : Sfera(p[0], p[1], segments);
            BuildShape(s, this, false);
            break;
        }
        default:
            break;  // an unknown code: an empty mesh
    }
    return MarkBuilt(*this);
}

int32_t VRNewMesh::CreateExtrusion(int32_t code, int32_t count, const float* outline, int32_t floats, float height,
                                   uint8_t wallFlip) {
    creaseAngle = kDefaultCreaseAngle;
    Init();
    // Any other code leaves the freshly initialised mesh empty, yet MarkBuilt still gives it one
    // frame.
    if (code == kShapeExtrusion) {
        Extrusion s(count, outline, floats, height, wallFlip);
        BuildShape(s, this, false);
    }
    return MarkBuilt(*this);
}

// Drawing a mesh with fixed-function GL: the view-volume test of its box,
// render state by the flag word, an opaque pass that draws each visible
// subset at once and marks the translucent ones, a blended pass for those
// (optionally back to front), shader passes per subset, materials replayed
// from display lists, subset geometry recorded into display lists, texture
// level of detail by projected size, two texture layers and sphere maps.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "meshes/VRNewMesh.h"
#include "meshes/VRVertexAttribSet.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/GLEntryPoints.h"
#include "scene/GLListCalls.h"
#include "scene/SceneGlobals.h"
#include "scene/ShaderPass.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRObj.h"
#include "scene/VRScene.h"

namespace {

const char* const kNoFramesWarning = "The mesh has no animation frames.\n";

// Size culling skips a subset when H / (k * this) < 2 d / r (H the viewport
// height, k the mesh's factor, d the distance, r the radius).
constexpr float kSizeCullingScale = 1.1547f;

constexpr float kNeutral[4] = {1, 1, 1, 1};

// Flags under which no subset takes the plain draw: each changes the state
// set-up, the material application or the subset draw.
constexpr int32_t kPlainDrawRefused = kMeshDrawWireframe | kMeshDrawPick | kMeshDrawDirectMaterials |
                                      kMeshDrawBumpCombine | kMeshDrawBoxOnly | kMeshDrawNoLighting |
                                      kMeshDrawNoCulling | kMeshDrawNoTexture | kMeshDrawSubsetBoxes |
                                      kMeshDrawOneSubset | kMeshDrawSizeCulling | kMeshDrawSubsetCulling |
                                      kMeshDrawFrame | kMeshDrawSecondLayer | kMeshDrawCallerTexture |
                                      kMeshDrawSorted;

// Four lanes at once: the view-volume test works on four box corners per
// step. Comparisons give -1 in a lane where they hold, 0 elsewhere.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
bool EveryLane(Int4 m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }
bool AnyLane(Int4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

bool IsNeutral(const float* colour) { return std::equal(colour, colour + 4, kNeutral); }

// Multitexture is in use: the GL offers it and the flags do not refuse it.
bool MultitextureInUse(int32_t flags) {
    return (GLExtensionFlags & kGLExtMultitexture) && !(flags & kMeshDrawNoMultitexture) &&
           GLEntryPoints.glActiveTextureARB && GLEntryPoints.glMultiTexCoord2fARB;
}

void SelectUnit(int unit) {
    if (GLEntryPoints.glActiveTextureARB) GLEntryPoints.glActiveTextureARB(GL_TEXTURE0 + static_cast<GLenum>(unit));
}

// Texture level g of a layer, or the nearest larger copy that exists (a
// layer may have fewer smaller copies than the level asks for).
VRTexture* LevelTexture(const VRTextureRef* levels, int g) {
    for (int level = g; level >= 0; --level)
        if (VRTexture* t = levels[level].Get()) return t;
    return nullptr;
}

// The squared smaller side of a texture level; 0 for none.
int64_t SquaredSide(const VRTextureRef& level) {
    const VRTexture* t = level.Get();
    if (!t) return 0;
    const int64_t side = std::min(t->width, t->height);
    return side * side;
}

// Texture binds a replayed list made are not known to the texture
// manager: the next bind on those units must be done afresh.
void ForgetBoundTextures() {
    if (VRTextureManager* manager = ExistingTextureManager()) {
        manager->ClearBoundTexture(0);
        manager->ClearBoundTexture(1);
    }
}

// The corner of a box: bit 0 picks x, bit 1 y, bit 2 z (set: the maximum).
void BoxCorner(const VRBoundingBox& b, int c, float* out) {
    out[0] = (c & 1) ? b.max[0] : b.min[0];
    out[1] = (c & 2) ? b.max[1] : b.min[1];
    out[2] = (c & 4) ? b.max[2] : b.min[2];
}

// What the view-volume test needs of the current camera.
struct CameraRange {
    float zNear = 0.1f, zFar = 1000.0f;
};
CameraRange CurrentCameraRange() {
    CameraRange range;
    if (g_scene && g_scene->currentCamera) {
        range.zNear = g_scene->currentCamera->zNear;
        range.zFar = g_scene->currentCamera->zFar;
    }
    return range;
}

void CameraPosition(float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    if (g_scene && g_scene->currentCamera) g_scene->currentCamera->GetPosition(out);
}

int32_t ClampToInt32(float value) {
    if (!(value > static_cast<float>(std::numeric_limits<int32_t>::min()))) return value == value ? INT32_MIN : 0;
    if (value >= static_cast<float>(std::numeric_limits<int32_t>::max())) return INT32_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace

// The state of one draw.
struct VRNewMesh::DrawPass {
    int32_t flags = 0;
    int32_t r = kViewInside;  // the mesh box's view-volume result
    VRObj* node = nullptr;
    // The frame range, inclusive; first > last when nothing is drawn.
    int32_t first = 0, last = -1;
    std::vector<float> centres;  // 4 per subset
    float camera[3] = {0, 0, 0};
    float sizeLimit = 0.0f;
    int32_t textureState = 0;  // of the last material application
    // The mesh lets its subsets take the plain draw (DrawPlainSubset).
    bool plain = false;
    // A subset was left for the translucent pass.
    bool anyTranslucent = false;
    // For pixel sizes: the matrices and viewport of this draw, taken at the
    // first need (and only then set: most draws need none).
    bool projectionTaken = false;
    double modelView[16];
    double projection[16];
    GLint viewport[4];

    bool InRange(int32_t i) const { return i >= first && i <= last; }
};

void VRNewMesh::NoteDrawRecords(DrawAhead::Visit& visit) const {
    // The record up to the matrix of the view-volume test, the first
    // subset and what a draw from the material's list reads of it.
    const auto* self = reinterpret_cast<const char*>(this);
    visit.Add(self, static_cast<size_t>(reinterpret_cast<const char*>(modelView + 16) - self));
    if (subsets.empty()) return;
    const VRMeshSubset& s = subsets[0];
    visit.Add(&s, static_cast<size_t>(reinterpret_cast<const char*>(&s.url) - reinterpret_cast<const char*>(&s)));
    visit.Add(translucent.data(), sizeof(int32_t));
    if (materials) {
        visit.Add(materials.get(), sizeof(VRMaterialArray));
        if (const VRMaterial* m = Material(s.materialIndex)) {
            const auto* first = reinterpret_cast<const char*>(&m->transparency);
            visit.Add(first, static_cast<size_t>(reinterpret_cast<const char*>(&m->recordedResult + 1) - first));
        }
    }
}

// --- The draw --------------------------------------------------------------------

int32_t VRNewMesh::Draw(int32_t flags, int32_t a, int32_t b, VRObj* node) {
    // The first subset's record and the material table, loading while the
    // view volume is tested; then the first material, while the render
    // state is set.
    if (!subsets.empty()) {
        const char* first = reinterpret_cast<const char*>(subsets.data());
        __builtin_prefetch(first);
        __builtin_prefetch(first + 64);
        __builtin_prefetch(first + 127);
    }
    __builtin_prefetch(materials.get());
    drawState = 1;
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    const int32_t r = ViewVolumeTest(box);
    if (r == kViewOutside) return (flags & kMeshDrawCulledListResult) && displayList ? -1 : 0;
    if (materials && !materials->empty()) {
        const char* first = reinterpret_cast<const char*>(materials->data());
        __builtin_prefetch(first);
        __builtin_prefetch(first + 64);
        __builtin_prefetch(first + 128);
    }
    if (flags & kMeshDrawBoxOnly) {
        if (!subsets.empty()) {
            ApplyMaterial(flags, subsets[0].materialIndex, -1, 0, 0);
            DrawBoundingBox(box, flags);
        }
        return 0;
    }
    if (displayList > 0) {
        EngineGL::CallList(displayList);
        ForgetBoundTextures();
        return 0;
    }

    // Render state. Lighting switched off here is switched on again at the
    // end when it was on.
    const bool lightingOff = (flags & (kMeshDrawNoLighting | kMeshDrawBumpCombine)) || HasColours();
    const bool lightingWasOn = lightingOff && glIsEnabled(GL_LIGHTING) != GL_FALSE;
    if (lightingOff)
        glDisable(GL_LIGHTING);
    else
        glEnable(GL_LIGHTING);
    if (flags & kMeshDrawNoCulling)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    if (flags & kMeshDrawWireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (flags & kMeshDrawBumpCombine) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    }
    if (flags & kMeshDrawPick) return Pick(0, a, b);

    const int32_t S = SubsetCount();
    DrawPass pass;
    pass.flags = flags;
    pass.r = r;
    pass.node = node;
    pass.first = 0;
    pass.last = S - 1;
    if (flags & kMeshDrawFrame) {
        if (frameCount > 0) {
            if (a >= 0 && a < frameCount) {
                const int64_t n = S / frameCount;
                pass.first = static_cast<int32_t>(a * n);
                pass.last = static_cast<int32_t>((a + 1) * n - 1);
            } else {
                pass.last = -1;
            }
        } else {
            ReportWarning(kNoFramesWarning, nullptr);
        }
    }
    const bool oneSubset = (flags & kMeshDrawOneSubset) != 0;
    if (oneSubset) {
        if (a >= 0 && a < S)
            pass.first = a;
        else
            pass.last = -1;
    }

    // Subset centres and the camera serve size culling and sorting only.
    if (flags & (kMeshDrawSizeCulling | kMeshDrawSorted)) {
        pass.centres.assign(static_cast<size_t>(S) * 4, 0.0f);
        CameraPosition(pass.camera);
    }
    translucent.assign(static_cast<size_t>(S), 0);
    pass.plain = !(flags & kPlainDrawRefused) && !lightingOff && !shaderFlag &&
                 !(forcedMaterialFlag && forcedMaterial) && IsNeutral(modulation) && !m_compiling &&
                 SendsOwnSubsetGeometry();
    if (flags & kMeshDrawSizeCulling) {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        pass.sizeLimit = static_cast<float>(viewport[3]) / (static_cast<float>(sizeCullingFactor) * kSizeCullingScale);
    }

    if (oneSubset) {
        if (pass.InRange(a)) DrawOpaqueSubset(pass, a);
    } else {
        for (int32_t i = pass.first; i <= pass.last; ++i) DrawOpaqueSubset(pass, i);
    }
    if (pass.anyTranslucent || (flags & kMeshDrawSorted)) DrawTranslucentPass(pass);

    if (flags & kMeshDrawWireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (flags & kMeshDrawBumpCombine) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (flags & kMeshDrawSecondLayer) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (pass.textureState != 0) {
        for (GLenum cap : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                           GL_TEXTURE_3D})
            glDisable(cap);
    }
    if (lightingOff && lightingWasOn) glEnable(GL_LIGHTING);
    return r;
}

void VRNewMesh::DrawOpaqueSubset(DrawPass& pass, int32_t i) {
    VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    if (!s.visible) return;
    if (pass.plain && DrawPlainSubset(pass, i)) return;
    const int32_t flags = pass.flags;
    if (flags & (kMeshDrawSizeCulling | kMeshDrawSorted)) {
        float* centre = &pass.centres[static_cast<size_t>(i) * 4];
        float local[4] = {0, 0, 0, 1};
        float radius = 0.0f;
        if (s.box) {
            s.box->Centre(local);
            radius = s.box->radius;
        }
        if (pass.node)
            MatrixMultiplyVector4(pass.node->worldMatrix, local, centre);
        else
            std::copy(local, local + 4, centre);
        const float d = VectorDistance(centre, pass.camera);
        // A subset without a box has no known size: it is never too small.
        if ((flags & kMeshDrawSizeCulling) && !m_compiling && s.box && pass.sizeLimit < 2.0f * d / radius) return;
    }
    ShaderPassList* shader = SubsetShader(s);
    const int32_t passes = shader ? shader->Count() : 1;
    for (int32_t j = 0; j < passes; ++j) {
        if (shader) shader->BeginPass(j);
        const bool culled = (flags & kMeshDrawSubsetCulling) && pass.r == kViewCrossing && s.box &&
                            s.triangleCount + s.quadCount >= 2 && ViewVolumeTest(*s.box) == kViewOutside;
        if (!culled) {
            const bool program = shader && shader->PassHasProgram(j);
            const VRMaterial* test = program ? Material(0) : DrawnMaterial(i);
            if (test && test->texture[1].Get()) MeasurePixelSize(pass, s);
            const VRTexture* base = test ? test->texture[0].Get() : nullptr;
            const bool seeThrough = (test && test->transparency > 0.0f) || (base && base->channels == 4) ||
                                    s.modulation[3] < 1.0f || modulation[3] < 1.0f;
            translucent[static_cast<size_t>(i)] = seeThrough ? 1 : 0;
            pass.anyTranslucent = pass.anyTranslucent || seeThrough;
            if (!seeThrough) {
                pass.textureState = program ? 0 : ApplySubsetMaterial(flags, i, s.pixelSize);
                DrawSubsetGeometry(flags, i, false);
            }
            if (g_scene) g_scene->primitiveCount += s.triangleCount + s.quadCount;
            if ((flags & kMeshDrawSubsetBoxes) && s.box) DrawBoundingBox(*s.box, 0);
        }
        if (shader) shader->EndPass(j);
    }
}

bool VRNewMesh::DrawPlainSubset(DrawPass& pass, int32_t i) {
    const VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    if ((s.forced && s.forcedMaterial) || !s.displayList || s.textureTriangleCount + s.textureQuadCount != 0 ||
        !IsNeutral(s.modulation))
        return false;
    const VRMaterial* m = Material(s.materialIndex);
    if (!m || m->transparency > 0.0f || m->displayListState != kMaterialListValid || !m->displayList ||
        m->recordedResult != 0 || m->texture[0].Get() || m->texture[1].Get() || m->secondTexture[0].Get())
        return false;
    // ApplySubsetMaterial: the material's list, texturing off.
    EngineGL::CallList(m->displayList);
    glDisable(GL_TEXTURE_2D);
    pass.textureState = 0;
    // DrawSubset: texturing off for triangles without coordinates, the
    // winding, the subset's list.
    glDisable(GL_TEXTURE_2D);
    const bool clockwise = s.frontFace == kSubsetFrontCW;
    if (clockwise) glFrontFace(GL_CW);
    EngineGL::CallList(s.displayList);
    if (clockwise) glFrontFace(GL_CCW);
    if (g_scene) g_scene->primitiveCount += s.triangleCount + s.quadCount;
    return true;
}

void VRNewMesh::DrawTranslucentPass(DrawPass& pass) {
    // Blending goes on before the first translucent subset and back off
    // after the last: a mesh without one changes no state (a change costs
    // the GL a new pipeline for the next draw) and asks none.
    bool asked = false, blendWasOn = false;
    auto drawTranslucent = [&](int32_t i) {
        if (!asked) {
            asked = true;
            blendWasOn = glIsEnabled(GL_BLEND) != GL_FALSE;
            if (!blendWasOn) glEnable(GL_BLEND);
        }
        DrawTranslucentSubset(pass, i);
    };
    const int32_t S = SubsetCount();
    if (pass.flags & kMeshDrawSorted) {
        depthKeys.resize(static_cast<size_t>(S));
        drawOrder.resize(static_cast<size_t>(S));
        for (int32_t i = 0; i < S; ++i)
            depthKeys[static_cast<size_t>(i)] =
                translucent[static_cast<size_t>(i)] ? VectorDistance(&pass.centres[static_cast<size_t>(i) * 4], pass.camera)
                                                    : -1.0f;
        SortIndicesByDepth(0, S, depthKeys.data(), drawOrder.data());
        for (int32_t k = 0; k < S; ++k) {
            const int32_t i = drawOrder[static_cast<size_t>(k)];
            if (depthKeys[static_cast<size_t>(i)] == -1.0f) break;
            if (subsets[static_cast<size_t>(i)].visible && pass.InRange(i)) drawTranslucent(i);
        }
    } else {
        for (int32_t i = pass.first; i <= pass.last; ++i)
            if (subsets[static_cast<size_t>(i)].visible && translucent[static_cast<size_t>(i)]) drawTranslucent(i);
    }
    if (asked && !blendWasOn) glDisable(GL_BLEND);
}

void VRNewMesh::DrawTranslucentSubset(DrawPass& pass, int32_t i) {
    const int32_t flags = pass.flags;
    const VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    ShaderPassList* shader = SubsetShader(s);
    const int32_t passes = shader ? shader->Count() : 1;
    for (int32_t j = 0; j < passes; ++j) {
        if (shader) shader->BeginPass(j);
        const bool program = shader && shader->PassHasProgram(j);
        pass.textureState = program ? 0 : ApplySubsetMaterial(flags, i, s.pixelSize);
        if (flags & kMeshDrawNoLighting) {
            float colour[4];
            glGetFloatv(GL_CURRENT_COLOR, colour);
            const VRMaterial* material = DrawnMaterial(i);
            glColor4f(colour[0], colour[1], colour[2], 1.0f - (material ? material->transparency : 0.0f));
        }
        DrawSubsetGeometry(flags, i, true);
        if (shader) shader->EndPass(j);
    }
}

void VRNewMesh::DrawSubsetGeometry(int32_t flags, int32_t i, bool /*translucentPass*/) {
    DrawSubset(flags, i, SubsetGetDList(flags, i));
}

void VRNewMesh::CompileDisplayList(int32_t flags, int32_t a, int32_t b) {
    if (displayList) EngineGL::DeleteLists(displayList, 1);
    displayList = 0;
    // Uploads inside the list would be recorded as image data.
    UploadTextures();
    const GLuint list = EngineGL::GenLists(1);
    if (!list) return;
    // Inside a list compiled already none can be: the mesh keeps drawing
    // without one.
    if (!EngineGL::NewList(list, GL_COMPILE)) {
        EngineGL::DeleteLists(list, 1);
        return;
    }
    m_compiling = true;
    Draw(flags | kMeshDrawDirectMaterials | kMeshDrawImmediate, a, b, nullptr);
    EngineGL::EndList();
    m_compiling = false;
    displayList = list;
    // The recorded binds were not made.
    ForgetBoundTextures();
}

// --- Subsets -----------------------------------------------------------------------

const VRMaterial* VRNewMesh::DrawnMaterial(int32_t i) const {
    if (forcedMaterialFlag && forcedMaterial) return forcedMaterial;
    if (i < 0 || i >= SubsetCount()) return nullptr;
    const VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    if (s.forced && s.forcedMaterial) return s.forcedMaterial;
    return Material(s.materialIndex);
}

ShaderPassList* VRNewMesh::SubsetShader(const VRMeshSubset& s) const {
    if (!shaderFlag || s.shaderIndex < 0 || s.shaderIndex >= ShaderCount()) return nullptr;
    ShaderPassList* list = shaders[static_cast<size_t>(s.shaderIndex)].get();
    return list && list->Count() > 0 ? list : nullptr;
}

int32_t VRNewMesh::SubsetGetDList(int32_t flags, int32_t i) const {
    if (i < 0 || i >= SubsetCount()) return -1;
    const VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    return static_cast<int32_t>((flags & kMeshDrawSecondLayer) ? s.secondDisplayList : s.displayList);
}

int32_t VRNewMesh::SubsetCallDList(int32_t i) {
    if (i < 0 || i >= SubsetCount()) return -1;
    const uint32_t list = subsets[static_cast<size_t>(i)].displayList;
    if (!list) return 0;
    EngineGL::CallList(list);
    return static_cast<int32_t>(list);
}

int32_t VRNewMesh::DrawSubset(int32_t flags, int32_t i, int32_t list) {
    if (i < 0 || i >= SubsetCount()) return 0;
    VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    const bool multitexture = MultitextureInUse(flags);
    const bool secondPass = (flags & kMeshDrawSecondLayer) != 0;
    const VRMaterial* material = DrawnMaterial(i);
    const bool baseLayer = material && material->texture[0].Get();
    const bool second = material && material->secondTexture[0].Get() && (multitexture || secondPass);
    if (secondPass && !second) return 0;
    const bool texOn = s.textureTriangleCount + s.textureQuadCount != 0 && !(flags & kMeshDrawNoTexture);
    const bool sphere = second && material->secondChannel == kMaterialSphereMapChannel;

    if (!texOn && !second) glDisable(GL_TEXTURE_2D);
    // Vertex colours are drawn unlit and untextured; both come back as
    // they were.
    const bool colours = HasColours();
    const bool textureWasOn = colours && glIsEnabled(GL_TEXTURE_2D);
    const bool lightingWasOn = (colours || (sphere && secondPass)) && glIsEnabled(GL_LIGHTING);
    if (colours) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
    }
    if (s.frontFace == kSubsetFrontCW) glFrontFace(GL_CW);
    if (sphere) {
        if (secondPass) {
            glColor4f(1, 1, 1, 1);
            glDisable(GL_LIGHTING);
        } else {
            if (baseLayer) SelectUnit(1);
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        }
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    }

    if (list && !m_compiling) {
        EngineGL::CallList(static_cast<GLuint>(list));
    } else {
        GLuint recording = 0;
        if (!sphere && !(flags & kMeshDrawImmediate) && !m_compiling) {
            recording = EngineGL::GenLists(1);
            // Inside a list compiled already the geometry is sent directly
            // (that list records it) and recorded at a later draw.
            if (recording && !EngineGL::NewList(recording, GL_COMPILE)) {
                EngineGL::DeleteLists(recording, 1);
                recording = 0;
            }
        }
        SendSubsetGeometry(flags, s, material, multitexture, sphere);
        if (recording) {
            EngineGL::EndList();
            uint32_t& slot = secondPass ? s.secondDisplayList : s.displayList;
            // One list per pass kind: one the caller chose not to call goes.
            if (slot) EngineGL::DeleteLists(slot, 1);
            slot = recording;
            EngineGL::CallList(recording);
        }
    }

    if (sphere) {
        if (!secondPass && baseLayer) SelectUnit(1);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        SelectUnit(0);
    }
    if (textureWasOn) glEnable(GL_TEXTURE_2D);
    if (lightingWasOn) glEnable(GL_LIGHTING);
    if (multitexture && texOn) {
        SelectUnit(1);
        glDisable(GL_TEXTURE_2D);
        SelectUnit(0);
        glDisable(GL_TEXTURE_2D);
        // Unit 1's texture is off now: its next bind must turn it on again.
        if (VRTextureManager* manager = ExistingTextureManager()) manager->ClearBoundTexture(1);
    }
    if (s.frontFace == kSubsetFrontCW) glFrontFace(GL_CCW);
    return 1;
}

namespace {

// Reads the mesh arrays for SendSubsetGeometry, every index checked: a
// corner that names nothing is left out with its triangle.
struct GeometrySource {
    const VRNewMesh& mesh;
    size_t vertices;  // held
    size_t texCoords;

    explicit GeometrySource(const VRNewMesh& m)
        : mesh(m),
          vertices(HeldEntries(m.vertexCount, m.positions.size(), 3)),
          texCoords(HeldEntries(m.texCoordCount, m.texCoords.size(), 2)) {}

    bool Vertex(int32_t x) const { return x >= 0 && static_cast<size_t>(x) < vertices; }

    // The coordinate at texture-index position p, (0, 0) when none.
    void TexCoord(int64_t p, float& u, float& v) const {
        u = v = 0.0f;
        if (p < 0 || static_cast<size_t>(p) >= mesh.textureIndexes.size()) return;
        const int32_t t = mesh.textureIndexes[static_cast<size_t>(p)];
        if (t < 0 || static_cast<size_t>(t) >= texCoords) return;
        u = mesh.texCoords[static_cast<size_t>(t) * 2];
        v = mesh.texCoords[static_cast<size_t>(t) * 2 + 1];
    }

    // The normal of the corner at triangle-index position p (vertex x).
    const float* Normal(size_t p, int32_t x) const {
        int64_t n = x;
        if (mesh.separateNormalIndexes) n = p < mesh.normalIndexes.size() ? mesh.normalIndexes[p] : -1;
        if (n < 0 || static_cast<size_t>(n) >= mesh.vertexNormals.size() / 3) return nullptr;
        return &mesh.vertexNormals[static_cast<size_t>(n) * 3];
    }

    const float* Colour(int32_t x) const {
        const size_t at = static_cast<size_t>(x) * 3;
        return at + 3 <= mesh.colours.size() ? &mesh.colours[at] : nullptr;
    }
};

}  // namespace

void VRNewMesh::SendSubsetGeometry(int32_t flags, const VRMeshSubset& s, const VRMaterial* material,
                                   bool multitexture, bool sphere) {
    const GeometrySource source(*this);
    const GLEntryPointTable& gl = GLEntryPoints;
    const bool secondPass = (flags & kMeshDrawSecondLayer) != 0;
    const bool tex = s.textureTriangleCount + s.textureQuadCount != 0;
    const bool twoUnits = ((multitexture && material && material->secondTexture[0].Get()) ||
                           (flags & kMeshDrawMultiTexCoords)) &&
                          gl.glMultiTexCoord2fARB;
    const bool sendTangents = ((shaderFlag && s.shaderIndex != -1) || (flags & (kMeshDrawTangents | kMeshDrawSecondLayer))) &&
                              !tangents.empty() && !bitangents.empty() && gl.glMultiTexCoord3fvARB;
    const uint8_t singleLayer = secondPass ? 1 : 0;
    const int64_t layerOneOffset = s.twoCoordinateSets ? 3 : 0;
    const int64_t texStep = s.twoCoordinateSets ? 6 : 3;
    const int64_t texStart = int64_t{s.firstTextureIndex} + (secondPass && !multitexture && s.twoCoordinateSets ? 3 : 0);

    // The subset's triangles that the index array really holds.
    const size_t held = HeldEntries(triangleCount, triangles.size(), 3) * 3;
    const size_t first = s.firstIndex >= 0 ? static_cast<size_t>(s.firstIndex) : held;
    const size_t count = first < held ? HeldEntries(s.triangleCount, held - first, 3) : 0;

    auto transformed = [&](int64_t p, uint8_t layer, float& u, float& v) {
        source.TexCoord(p, u, v);
        if (material) material->TransformTexCoord(u, v, layer);
        v = 1.0f - v;
    };
    auto sendExtras = [&](int32_t x) {
        if (const float* colour = source.Colour(x); colour && HasColours()) glColor3fv(colour);
        if (sendTangents && static_cast<size_t>(x) * 4 + 3 <= tangents.size() &&
            static_cast<size_t>(x) * 3 + 3 <= bitangents.size()) {
            gl.glMultiTexCoord3fvARB(GL_TEXTURE3, &tangents[static_cast<size_t>(x) * 4]);
            gl.glMultiTexCoord3fvARB(GL_TEXTURE4, &bitangents[static_cast<size_t>(x) * 3]);
        }
        if (vertexAttribs) vertexAttribs->SendVertex(x);
    };
    auto complete = [&](size_t t) {
        for (int k = 0; k < 3; ++k)
            if (!source.Vertex(triangles[first + t * 3 + static_cast<size_t>(k)])) return false;
        return true;
    };

    uint64_t sent = 0;
    glBegin(GL_TRIANGLES);
    int64_t texPos = texStart;
    for (size_t t = 0; t < count; ++t, texPos += tex ? texStep : 0) {
        if (!complete(t)) continue;
        sent += 3;
        for (int k = 0; k < 3; ++k) {
            const size_t p = first + t * 3 + static_cast<size_t>(k);
            const int32_t x = triangles[p];
            if (tex) {
                float u, v;
                if (twoUnits) {
                    transformed(texPos + k, 0, u, v);
                    gl.glMultiTexCoord2fARB(GL_TEXTURE0, u, v);
                    if (sphere) {
                        gl.glMultiTexCoord2fARB(GL_TEXTURE1, 0.0f, 0.0f);
                    } else {
                        transformed(texPos + k + layerOneOffset, 1, u, v);
                        gl.glMultiTexCoord2fARB(GL_TEXTURE1, u, v);
                    }
                } else {
                    transformed(texPos + k, singleLayer, u, v);
                    glTexCoord2f(u, v);
                }
            }
            sendExtras(x);
            if (const float* n = source.Normal(p, x)) glNormal3fv(n);
            glVertex3fv(&positions[static_cast<size_t>(x) * 3]);
        }
    }
    // The back side: the same triangles wound the other way, normals
    // negated.
    if ((flags & kMeshDrawDoubleSided) || s.doubleSided) {
        texPos = texStart;
        for (size_t t = 0; t < count; ++t, texPos += tex ? texStep : 0) {
            if (!complete(t)) continue;
            sent += 3;
            for (int k = 2; k >= 0; --k) {
                const size_t p = first + t * 3 + static_cast<size_t>(k);
                const int32_t x = triangles[p];
                if (tex) {
                    float u, v;
                    transformed(texPos + k, singleLayer, u, v);
                    glTexCoord2f(u, v);
                }
                sendExtras(x);
                if (const float* n = source.Normal(p, x)) glNormal3f(-n[0], -n[1], -n[2]);
                glVertex3fv(&positions[static_cast<size_t>(x) * 3]);
            }
        }
    }
    glEnd();
    EngineGL::Drew(sent);
}

// --- Materials ---------------------------------------------------------------------

int32_t VRNewMesh::ApplySubsetMaterial(int32_t flags, int32_t i, int32_t pixelSize) {
    if (i < 0 || i >= SubsetCount()) return 0;
    const VRMeshSubset& s = subsets[static_cast<size_t>(i)];
    int32_t result;
    if (flags & kMeshDrawCallerTexture) {
        ApplyMaterial(flags, s.materialIndex, -1, 0, i);
        result = 1;
    } else {
        result = ApplyMaterial(flags, s.materialIndex, (flags & kMeshDrawSecondLayer) ? 1 : 0, pixelSize, i);
    }
    if (result == 0 || (flags & kMeshDrawNoTexture)) {
        glDisable(GL_TEXTURE_2D);
        return result;
    }
    glEnable(GL_TEXTURE_2D);
    if (result == 2 && (flags & kMeshDrawSecondLayer)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    }
    if (!(flags & kMeshDrawCallerTexture)) {
        // Wrap modes belong to each texture: set them when the mode or the
        // texture on unit 0 changed since they were last set.
        VRTextureManager* manager = SharedTextureManager();
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (manager && (m_compiling || s.wrapMode != manager->GetWrapMode() ||
                        static_cast<uint32_t>(bound) != manager->GetWrapTexture())) {
            GLint wrapS = GL_REPEAT, wrapT = GL_CLAMP;
            switch (s.wrapMode) {
            case kWrapRepeat: wrapS = wrapT = GL_REPEAT; break;
            case kWrapClamp: wrapS = wrapT = GL_CLAMP; break;
            case kWrapClampS: wrapS = GL_CLAMP, wrapT = GL_REPEAT; break;
            default: break;
            }
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
            // Inside a mesh list nothing was really set.
            manager->SetWrapMode(m_compiling ? -1 : s.wrapMode, static_cast<uint32_t>(bound));
        }
    }
    return result;
}

int32_t VRNewMesh::ApplyMaterial(int32_t flags, int32_t m, int32_t p, int32_t c, int32_t i) {
    VRMaterial* own = Material(m);
    const VRMaterial* material = own;
    if (forcedMaterialFlag && forcedMaterial) {
        material = forcedMaterial;
    } else if (i >= 0 && i < SubsetCount()) {
        const VRMeshSubset& s = subsets[static_cast<size_t>(i)];
        if (s.forced && s.forcedMaterial) material = s.forcedMaterial;
    }
    if (!material) return 0;
    const bool textured = material->texture[0].Get() || material->secondTexture[0].Get();
    if (((flags & kMeshDrawNoTexture) || !textured) && ((flags & kMeshDrawNoLighting) || HasColours())) return 0;

    const float* subsetModulation = i >= 0 && i < SubsetCount() ? subsets[static_cast<size_t>(i)].modulation : kNeutral;
    const VRTexture* base = material->texture[0].Get();
    // A list holds one pass's textures and unmodulated colours; a forced
    // material is its giver's and changes without telling this mesh; a
    // dynamic texture must not be captured; a texture level chosen by size
    // changes from draw to draw.
    VRMaterial* listed = material == own && p == 0 && !m_compiling &&
                                 !(flags & (kMeshDrawDirectMaterials | kMeshDrawCallerTexture | kMeshDrawNoTexture)) &&
                                 IsNeutral(modulation) && IsNeutral(subsetModulation) && !(base && base->dynamic) &&
                                 !material->texture[1].Get()
                             ? own
                             : nullptr;
    if (listed && listed->displayListState == kMaterialListValid && listed->displayList) {
        EngineGL::CallList(listed->displayList);
        if (listed->recordedResult) ForgetBoundTextures();
        return listed->recordedResult;
    }

    // Level of detail by the pixel size.
    int g = 0;
    if (p == 0 && material->texture[1].Get()) {
        const int64_t size = c;
        if (size >= SquaredSide(material->texture[0]))
            g = 0;
        else if (size >= SquaredSide(material->texture[1]))
            g = 1;
        else if (size < SquaredSide(material->texture[2]))
            g = 3;
        else
            g = 2;
    }
    // What goes on which unit.
    VRTexture* onUnit[2] = {nullptr, nullptr};
    int32_t result = 0;
    if (!(flags & kMeshDrawNoTexture)) {
        VRTexture* baseLevel = LevelTexture(material->texture, g);
        VRTexture* secondLevel = LevelTexture(material->secondTexture, g);
        if (MultitextureInUse(flags) && material->secondTexture[0].Get()) {
            if (baseLevel) {
                onUnit[0] = baseLevel;
                onUnit[1] = secondLevel;
                result = 1;
            } else if (secondLevel) {
                onUnit[0] = secondLevel;
                result = 2;
            }
        } else if (baseLevel && p == 0) {
            onUnit[0] = baseLevel;
            result = 1;
        } else if (secondLevel && p == 1) {
            onUnit[0] = secondLevel;
            result = 2;
        }
    }
    VRTextureManager* manager = result ? SharedTextureManager() : nullptr;

    GLuint recording = 0;
    bool bindAgain = m_compiling;
    if (listed) {
        // Textures are uploaded outside the list, which then only binds.
        for (int unit = 0; unit < 2; ++unit)
            if (manager && onUnit[unit] && !onUnit[unit]->glName) manager->BindTexture(onUnit[unit], kBindLinear, unit);
        if (listed->displayListState == kMaterialNoList || !listed->displayList)
            listed->displayList = EngineGL::GenLists(1);
        bindAgain = bindAgain || listed->displayList;
        // Inside a list compiled already the material is applied directly
        // (that list records it) and recorded at a later draw; a list made
        // for it just now goes.
        if (listed->displayList) {
            if (EngineGL::NewList(listed->displayList, GL_COMPILE)) {
                recording = listed->displayList;
                listed->displayListState = kMaterialListValid;
            } else if (listed->displayListState == kMaterialNoList) {
                EngineGL::DeleteLists(listed->displayList, 1);
                listed->displayList = 0;
            }
        }
    }
    const int32_t bindFlags = kBindLinear | (bindAgain ? kBindAgain : 0);
    if (manager) {
        for (int unit = 0; unit < 2; ++unit)
            if (onUnit[unit]) manager->BindTexture(onUnit[unit], bindFlags, unit);
        if (onUnit[1]) SelectUnit(0);
    }

    float mix[4];
    for (int k = 0; k < 4; ++k) mix[k] = modulation[k] * subsetModulation[k];
    auto colour = [&](GLenum name, const float* value) {
        float v[4];
        for (int k = 0; k < 4; ++k) v[k] = value[k] * mix[k];
        if (p > 0 && p < kMaterialPassAlphas) v[3] = material->passAlpha[p];
        glMaterialfv(GL_FRONT, name, v);
    };
    colour(GL_AMBIENT, material->ambient);
    colour(GL_DIFFUSE, material->diffuse);
    colour(GL_SPECULAR, material->specular);
    colour(GL_EMISSION, material->emission);
    glMaterialf(GL_FRONT, GL_SHININESS, material->shininess);

    drawState = 0;
    if (recording) {
        EngineGL::EndList();
        listed->recordedResult = result;
        EngineGL::CallList(recording);
        if (result) ForgetBoundTextures();
    }
    return result;
}

void VRNewMesh::ModulateMaterials(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    if (std::equal(colour, colour + 4, modulation)) return;
    std::copy(colour, colour + 4, modulation);
    InvalidateMaterials(nullptr);
}

int32_t VRNewMesh::InvalidateMaterials(VRMaterial* material) {
    if (material) {
        material->InvalidateDisplayList();
    } else {
        for (int32_t k = 0; k < MaterialCount(); ++k) Material(k)->InvalidateDisplayList();
    }
    return 0;
}

void VRNewMesh::ForceMaterial(const VRMaterial* material) {
    forcedMaterial = material;
    forcedMaterialFlag = material ? 1 : 0;
}

int32_t VRNewMesh::CheckTransparency(uint8_t flag) const {
    if (MaterialCount() == 0) return 1;
    if (modulation[3] == 0.0f) return 0;
    if (modulation[3] < 1.0f) return 2;
    if (flag) return 1;
    int32_t transparent = 0;
    for (const VRMeshSubset& s : subsets) {
        const VRMaterial* material = Material(s.materialIndex);
        if (!material) continue;
        const VRTexture* base = material->texture[0].Get();
        if (base && base->channels == 4) return 2;
        if (material->diffuse[3] < 1.0f) {
            if (material->diffuse[3] != 0.0f) return 2;
            ++transparent;
        }
    }
    return transparent == SubsetCount() ? 0 : 1;
}

void VRNewMesh::UploadTextures() {
    VRTextureManager* manager = SharedTextureManager();
    if (!manager) return;
    auto upload = [&](const VRMaterial* material) {
        if (!material) return;
        for (const VRTextureRef* layer : {material->texture, material->secondTexture})
            for (int level = 0; level < kMaterialTextureLevels; ++level)
                if (VRTexture* t = layer[level].Get(); t && !t->glName) manager->BindTexture(t, kBindLinear, 0);
    };
    for (int32_t k = 0; k < MaterialCount(); ++k) upload(Material(k));
    upload(forcedMaterial);
    for (const VRMeshSubset& s : subsets) upload(s.forcedMaterial);
}

void VRNewMesh::TexturePrefetch() {
    VRTextureManager* manager = SharedTextureManager();
    if (!manager) return;
    // A quad of 0.002 units one unit before the camera.
    float c[3] = {0, 0, -1}, right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    if (g_scene && g_scene->currentCamera) {
        const VRCamera& camera = *g_scene->currentCamera;
        float direction[3];
        camera.GetPosition(c);
        camera.GetDirection(direction);
        for (int k = 0; k < 3; ++k) c[k] += direction[k];
        camera.GetXAxis(right);
        camera.GetYAxis(up);
    }
    for (int k = 0; k < 3; ++k) {
        right[k] *= 0.001f;
        up[k] *= 0.001f;
    }
    const bool depthWasOn = glIsEnabled(GL_DEPTH_TEST) != GL_FALSE;
    glDisable(GL_DEPTH_TEST);
    bool bound = false;
    for (int32_t m = 0; m < MaterialCount(); ++m) {
        const VRMaterial* material = Material(m);
        for (const VRTextureRef* layer : {material->texture, material->secondTexture}) {
            for (int level = 0; level < kMaterialTextureLevels; ++level) {
                VRTexture* t = layer[level].Get();
                if (!t) continue;
                manager->BindTexture(t, kBindLinear, 0);
                bound = true;
                glBegin(GL_QUADS);
                glTexCoord2f(0, 1);
                glVertex3f(c[0] - right[0] - up[0], c[1] - right[1] - up[1], c[2] - right[2] - up[2]);
                glTexCoord2f(1, 1);
                glVertex3f(c[0] + right[0] - up[0], c[1] + right[1] - up[1], c[2] + right[2] - up[2]);
                glTexCoord2f(1, 0);
                glVertex3f(c[0] + right[0] + up[0], c[1] + right[1] + up[1], c[2] + right[2] + up[2]);
                glTexCoord2f(0, 0);
                glVertex3f(c[0] - right[0] + up[0], c[1] - right[1] + up[1], c[2] - right[2] + up[2]);
                glEnd();
                EngineGL::Drew(4);
            }
        }
    }
    if (bound) glDisable(GL_TEXTURE_2D);
    if (depthWasOn) glEnable(GL_DEPTH_TEST);
}

// --- View volume and sizes -----------------------------------------------------------

int32_t VRNewMesh::ViewVolumeTest(const VRBoundingBox& b) {
    if (!FrustumCullingFlag || m_compiling) return kViewInside;
    const float* P = SceneProjectionMatrix;
    const CameraRange range = CurrentCameraRange();
    const float offsetZ = g_scene ? g_scene->ViewOffsetZ() : 0.0f;
    // Corner c takes the maximum on axis k when bit k of c is set; h = 0
    // holds corners 0 to 3 (z at its minimum), h = 1 corners 4 to 7. The
    // eye coordinates are the products of the model-view matrix with the
    // box's values, summed in the order of the full product.
    const float* M = modelView;
    const Float4 bx = {b.min[0], b.max[0], b.min[0], b.max[0]};
    const Float4 by = {b.min[1], b.min[1], b.max[1], b.max[1]};
    const Int4 none = {0, 0, 0, 0}, every = {-1, -1, -1, -1};
    Float4 x[2], y[2], w[2];
    // Per side plane, the corners outside it; any corner outside one; the
    // corners in front of the eye.
    Int4 all[6] = {every, every, every, every, every, every}, any = none, wPositive = every;
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const float z = h ? b.max[2] : b.min[2];
        const Float4 e0 = (bx * M[0] + by * M[4]) + M[8] * z + M[12];
        const Float4 e1 = (bx * M[1] + by * M[5]) + M[9] * z + M[13];
        const Float4 e2 = (bx * M[2] + by * M[6]) + M[10] * z + M[14];
        x[h] = P[0] * e0 + P[8] * e2 + P[12];
        y[h] = P[5] * e1 + P[9] * e2 + P[13];
        w[h] = P[11] * e2 + P[15];
        const Float4 d = offsetZ - e2;
        const Int4 out[6] = {x[h] > w[h], x[h] < -w[h], y[h] > w[h], y[h] < -w[h], d > range.zFar, d < range.zNear};
        for (int k = 0; k < 6; ++k) {
            all[k] &= out[k];
            any |= out[k];
        }
        wPositive &= w[h] > 0.0f;
    }
    for (int k = 0; k < 6; ++k)
        if (EveryLane(all[k])) return kViewOutside;
    // Areas mean nothing once a corner lies behind the eye.
    if (g_scene && g_scene->screenAreaCulling && EveryLane(wPositive)) {
        float xMin = x[0][0], xMax = x[0][0], yMin = y[0][0], yMax = y[0][0];
        for (int c = 1; c < 8; ++c) {
            const float xc = x[c / 4][c % 4], yc = y[c / 4][c % 4];
            if (xc < xMin) xMin = xc;
            if (xc > xMax) xMax = xc;
            if (yc < yMin) yMin = yc;
            if (yc > yMax) yMax = yc;
        }
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The last corner's w, as the area has always been measured.
        const float w7 = w[1][3];
        const float area = ((xMax - xMin) / w7) * static_cast<float>(viewport[2]) * ((yMax - yMin) / w7) *
                           static_cast<float>(viewport[3]) * 0.25f;
        if (area < g_scene->areaCullThreshold) return kViewOutside;
        if (area < g_scene->areaSmallThreshold) return kViewSmall;
    }
    return AnyLane(any) ? kViewCrossing : kViewInside;
}

void VRNewMesh::MeasurePixelSize(DrawPass& pass, VRMeshSubset& s) {
    if (!s.box) return;
    if (!pass.projectionTaken) {
        for (int k = 0; k < 16; ++k) pass.modelView[k] = modelView[k];
        std::fill(pass.projection, pass.projection + 16, 0.0);
        std::fill(pass.viewport, pass.viewport + 4, 0);
        glGetDoublev(GL_PROJECTION_MATRIX, pass.projection);
        glGetIntegerv(GL_VIEWPORT, pass.viewport);
        pass.projectionTaken = true;
    }
    const int64_t n = MaxTextureSize;
    const double limit = static_cast<double>(n * n);
    double window[8][3];
    bool projected = true;
    for (int c = 0; c < 8; ++c) {
        float corner[3];
        BoxCorner(*s.box, c, corner);
        if (gluProject(corner[0], corner[1], corner[2], pass.modelView, pass.projection, pass.viewport, &window[c][0],
                       &window[c][1], &window[c][2]) != GL_TRUE)
            projected = false;
    }
    double largest = limit + 1;
    if (projected) {
        largest = 0;
        // The four diagonals join opposite corners c and 7 - c.
        for (int c = 0; c < 4; ++c) {
            const double dx = window[c][0] - window[7 - c][0], dy = window[c][1] - window[7 - c][1];
            largest = std::max(largest, dx * dx + dy * dy);
        }
        if (!(largest <= limit)) largest = limit + 1;
    }
    s.pixelSize = static_cast<int32_t>(std::min(largest, static_cast<double>(INT32_MAX)));
}

// --- Boxes and the node's view of the mesh ------------------------------------------------

int32_t VRNewMesh::DrawBoundingBox(const VRBoundingBox& b, int32_t /*flags*/) {
    if (subsets.empty()) return 0;
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    if (modes[0] != GL_LINE || modes[1] != GL_LINE) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    const bool cullingWasOn = glIsEnabled(GL_CULL_FACE) != GL_FALSE;
    glDisable(GL_CULL_FACE);
    b.DrawFaces();
    if (modes[0] != GL_LINE) glPolygonMode(GL_FRONT, static_cast<GLenum>(modes[0]));
    if (modes[1] != GL_LINE) glPolygonMode(GL_BACK, static_cast<GLenum>(modes[1]));
    if (cullingWasOn) glEnable(GL_CULL_FACE);
    return 0;
}

void VRNewMesh::GetBoundingBox(float* max, float* min) const {
    std::copy(box.max, box.max + 3, max);
    std::copy(box.min, box.min + 3, min);
}

void VRNewMesh::ApplyOpacity(float a) {
    opacity *= a;
    if (!(a < 1.0f)) return;
    const int32_t alpha = ClampToInt32(opacity);
    for (VRMeshSubset& s : subsets) {
        s.alpha = alpha;
        VRMaterial* material = Material(s.materialIndex);
        if (material && material->diffuse[3] == 0.0f) {
            material->ambient[3] = material->diffuse[3] = material->specular[3] = 1.0f;
            material->InvalidateDisplayList();
        }
    }
}

// Drawing the older mesh in immediate mode: the view-volume test of its box
// and of its subsets' boxes, one material per subset (set again only when
// it changes), textured and untextured faces, one-point-per-triangle mode,
// and picking by colour codes in a 3 x 3 pixel block.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "meshes/VRMesh.h"
#include "scene/GLListCalls.h"
#include "scene/SharedTextureManager.h"
#include "scene/TextureGL.h"
#include "scene/VRScene.h"

#ifndef GL_CLAMP
// Supplies the fixed-function clamp wrap enum when the included GL header does not declare it, so
// Draw and ApplyMaterial can pass it to SetWrap.
#define GL_CLAMP 0x2900
#endif

namespace {

// The highlight of picked subsets pulses with this phase.
float g_pickPhase = 0.0f;

// Scales the sum of a triangle's three corners in point mode so its one point lands near the
// centroid: corners with x = 0, 3 and 6 give 0.333 * 9 = 2.997.
constexpr float kPointWeight = 0.333f;

// Bit 0 of c picks max x, bit 1 max y and bit 2 max z, so c = 0..7 walks all eight corners; c = 5
// (binary 101) gives (max x, min y, max z).
void BoxCorner(const VRBoundingBox& b, int c, float* out) {
    out[0] = (c & 1) ? b.max[0] : b.min[0];
    out[1] = (c & 2) ? b.max[1] : b.min[1];
    out[2] = (c & 4) ? b.max[2] : b.min[2];
}

void SetWrap(GLint mode) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

// A vertex by index, when the mesh has it.
const float* Vertex(const VRMesh& mesh, uint16_t i) {
    // All three floats must lie inside positions: with 4 vertices (12 floats) index 3 needs 12 <=
    // 12 and passes, while index 4 needs 15 and yields null.
    return static_cast<size_t>(i) * 3 + 3 <= mesh.positions.size() ? &mesh.positions[i * 3u] : nullptr;
}

const float* TexCoord(const VRMesh& mesh, uint16_t i) {
    return static_cast<size_t>(i) * 2 + 2 <= mesh.texCoords.size() ? &mesh.texCoords[i * 2u] : nullptr;
}

// Fallback +z normal for faces without a stored normal; SendFaces also sends it as the position of
// a corner whose index names no vertex.
const float kNoNormal[3] = {0, 0, 1};

const float* FaceNormal(const std::vector<float>& normals, size_t f) {
    return f * 3 + 3 <= normals.size() ? &normals[f * 3] : kNoNormal;
}

// Faces [first, first + count) of an index array of n corners per face,
// with the texture indexes of the same run when given (a face past them
// gets none).
void SendFaces(const VRMesh& mesh, const std::vector<uint16_t>& indexes, const std::vector<float>& normals,
               size_t first, size_t count, size_t n, const std::vector<uint16_t>* textures, size_t textureFirst,
               size_t textureCount) {
    // Any n other than 3 is drawn as quads, and the index array is read at face * n + k in both
    // cases.
    glBegin(n == 3 ? GL_TRIANGLES : GL_QUADS);
    for (size_t f = 0; f < count; ++f) {
        const size_t face = first + f;
        glNormal3fv(FaceNormal(normals, face));
        for (size_t k = 0; k < n; ++k) {
            const float* p = Vertex(mesh, indexes[face * n + k]);
            // Texture indexes are taken by position in the run (textureFirst + f), and only for
            // its first textureCount faces; a face without one keeps the last texture coordinate
            // GL received.
            if (textures && f < textureCount)
                if (const float* uv = TexCoord(mesh, (*textures)[(textureFirst + f) * n + k])) glTexCoord2fv(uv);
            // A missing vertex is still sent, so each primitive keeps exactly n corners and the
            // faces after it are not regrouped.
            glVertex3fv(p ? p : kNoNormal);
        }
    }
    glEnd();
    EngineGL::Drew(count * n);
}

}  // namespace

// --- The draw --------------------------------------------------------------------

int32_t VRMesh::Draw(int32_t flags, int32_t argument, int32_t second) {
    // ApplyMaterial skips its glMaterial calls when its index equals currentMaterial, so resetting
    // it here makes the first subset of every draw set its colours.
    currentMaterial = -1;
    // Captured once per draw; every ViewVolumeTest call below transforms box corners with it, so
    // it must be read before the first test.
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    const int32_t r = ViewVolumeTest(box);
    if (r == 0) return -1;

    if (flags & kVRMeshNoLighting)
        glDisable(GL_LIGHTING);
    else
        glEnable(GL_LIGHTING);
    if (flags & kVRMeshNoCulling)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    if (flags & kVRMeshWireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Picking treats argument and second as the window pixel; it returns Pick's result (a subset
    // index or -1) and the rest of Draw does not run.
    if (flags & kVRMeshPick) return Pick(argument, second);

    // Without the flag the level is 0; with it, argument 7 becomes 3 and -2 becomes 0.
    const int32_t level = (flags & kVRMeshTextureLevel) ? std::clamp(argument, 0, 3) : 0;
    const bool texGen = (flags & kVRMeshTexGen) != 0;
    bool texGenOn = false;
    const std::vector<VRMeshSubsetFaces> faces = SubsetFaces();
    for (size_t i = 0; i < faces.size(); ++i) {
        const VRMeshSubset& s = subsets[i];
        const VRMeshSubsetFaces& f = faces[i];
        // Subsets are tested only when the mesh box crosses the view volume (r == 1); in a mesh
        // wholly inside, and for subsets with no box or a single face, they are drawn untested.
        if (r == 1 && s.box && f.triangles + f.quads > 1 && ViewVolumeTest(*s.box) == 0) continue;

        const bool textured = ApplyMaterial(s.materialIndex, level) != 0;
        // With texture generation on, texturing stays enabled even for an untextured material, so
        // whatever texture is bound gets used.
        if ((!textured || (flags & kVRMeshNoTextures)) && !texGen) {
            glDisable(GL_TEXTURE_2D);
        } else {
            glEnable(GL_TEXTURE_2D);
            if (texGen && !texGenOn) {
                glEnable(GL_TEXTURE_GEN_S);
                glEnable(GL_TEXTURE_GEN_T);
                texGenOn = true;
            }
        }

        // The face path follows the subset's texture-face counts, not whether its material has a
        // texture.
        const bool hasTextureFaces = f.textureTriangles + f.textureQuads > 0;
        if (!hasTextureFaces || (flags & kVRMeshNoTextures)) {
            // Point mode draws only the subset's triangles, one point each; its quads are not
            // drawn.
            if (flags & kVRMeshPoints) {
                uint64_t points = 0;
                glBegin(GL_POINTS);
                for (size_t t = f.triangle; t < f.triangle + f.triangles; ++t) {
                    const float *a = Vertex(*this, triangles[t * 3]), *b = Vertex(*this, triangles[t * 3 + 1]),
                                *c = Vertex(*this, triangles[t * 3 + 2]);
                    if (!a || !b || !c) continue;
                    glNormal3fv(FaceNormal(triangleNormals, t));
                    glVertex3f(kPointWeight * (a[0] + b[0] + c[0]), kPointWeight * (a[1] + b[1] + c[1]),
                               kPointWeight * (a[2] + b[2] + c[2]));
                    ++points;
                }
                glEnd();
                EngineGL::Drew(points);
                glEnable(GL_LIGHTING);
            } else {
                SendFaces(*this, triangles, triangleNormals, f.triangle, f.triangles, 3, nullptr, 0, 0);
                SendFaces(*this, quads, quadNormals, f.quad, f.quads, 4, nullptr, 0, 0);
            }
        } else {
            // Any nonzero wrap mode clamps both axes and 0 repeats, replacing the clamp
            // ApplyMaterial set for a textured material.
            SetWrap(s.wrapMode ? GL_CLAMP : GL_REPEAT);
            SendFaces(*this, triangles, triangleNormals, f.triangle, f.triangles, 3, &textureTriangles,
                      f.textureTriangle, f.textureTriangles);
            SendFaces(*this, quads, quadNormals, f.quad, f.quads, 4, &textureQuads, f.textureQuad, f.textureQuads);
        }
        if (g_scene) g_scene->primitiveCount += s.triangleCount + s.quadCount;
        if (flags & kVRMeshSubsetBoxes && s.box) s.box->Draw(0);
    }

    if (flags & kVRMeshWireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (texGen) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    SetWrap(GL_REPEAT);
    return r;
}

int32_t VRMesh::ApplyMaterial(int32_t m, int32_t level) {
    // An out-of-range index returns 0 without binding, setting colours or touching
    // currentMaterial.
    if (m < 0 || m >= static_cast<int32_t>(materials.size())) return 0;
    VRMaterial& material = materials[m];
    const bool textured = material.texture[0].Get() != nullptr;
    if (textured) {
        VRTexture* t = nullptr;
        // Steps down from the requested level until a texture is found: level 2 with only levels 0
        // and 1 present binds level 1; level 0 is known to exist here.
        for (int g = std::clamp(level, 0, kMaterialTextureLevels - 1); g >= 0 && !t; --g) t = material.texture[g].Get();
        // Binding happens before the currentMaterial check, so a textured material is bound again
        // for every subset even when its colours are cached.
        if (VRTextureManager* manager = SharedTextureManager(); manager && t) manager->BindTexture(t, kBindLinear, 0);
        SetWrap(GL_CLAMP);
    }
    if (m == currentMaterial) return textured;
    currentMaterial = m;
    // A forced material replaces only the colours; the texture bound above came from the subset's
    // own material.
    const VRMaterial& c = forced ? forcedMaterial : material;
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c.specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c.emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(c.shininess, 0.0f, 128.0f));
    return textured;
}

// The frustum of the current camera in eye space: the eye at the origin
// looking down -z, half-angles from the vertical field of view and the
// aspect ratio.
int32_t VRMesh::ViewVolumeTest(const VRBoundingBox& b) const {
    if (!FrustumCullingFlag || !g_scene || !g_scene->currentCamera) return 2;
    const VRCamera& camera = *g_scene->currentCamera;
    const double vertical = camera.fovy * 0.01745329251994 * 0.5;
    const double aspect = g_scene->aspect > 0.0f ? g_scene->aspect : 1.0f;
    // The horizontal half-angle is the vertical one widened by the aspect ratio through tangents:
    // fovy 90 and aspect 2 give atan(1 * 2), about 63.4 degrees.
    const double horizontal = std::atan(std::tan(vertical) * aspect);
    const float sv = static_cast<float>(std::sin(vertical)), cv = static_cast<float>(std::cos(vertical));
    const float sh = static_cast<float>(std::sin(horizontal)), ch = static_cast<float>(std::cos(horizontal));
    // One counter per plane (near, far, right, left, top, bottom), each counting box corners on
    // its outer side.
    int counts[6] = {0, 0, 0, 0, 0, 0};
    for (int c = 0; c < 8; ++c) {
        float p[3];
        BoxCorner(b, c, p);
        const float* m = modelView;
        const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
        const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
        const float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
        // The eye looks down -z, so a corner is in front of the near plane when z > -zNear.
        counts[0] += z > -camera.zNear;
        counts[1] += z < -camera.zFar;
        // The side planes pass through the eye: x cos h + z sin h is 0 on the right edge, where x
        // = -z tan h, and positive outside; with h = 45 degrees, x = 2 and z = -1 give about 0.71,
        // outside.
        counts[2] += z * sh + x * ch > 0.0f;
        counts[3] += z * sh - x * ch > 0.0f;
        counts[4] += z * sv + y * cv > 0.0f;
        counts[5] += z * sv - y * cv > 0.0f;
    }
    bool crossing = false;
    for (int k = 0; k < 6; ++k) {
        // The box is outside only when all eight corners lie beyond one and the same plane; a box
        // outside the frustum but not wholly beyond any single plane is reported as crossing.
        if (counts[k] == 8) return 0;
        crossing = crossing || counts[k] > 0;
    }
    return crossing ? 1 : 2;
}

void VRMesh::DrawBoundingBox(int32_t flags) { box.Draw(flags); }

// --- Picking -----------------------------------------------------------------------

void VRMesh::DrawFlat(int32_t only) {
    const std::vector<VRMeshSubsetFaces> faces = SubsetFaces();
    for (size_t i = 0; i < faces.size(); ++i) {
        if (only >= 0 && static_cast<size_t>(only) != i) continue;
        if (only < 0) {
            // Codes start at 1 so that the black the pick block is cleared to (code 0) means no
            // subset.
            const uint32_t c = static_cast<uint32_t>(i + 1);
            // Each channel carries one 4-bit digit in its top bits, so a buffer with 4 bits per
            // channel keeps the code: c = 291 (0x123) gives red 0x10, green 0x20, blue 0x30; codes
            // round-trip up to 0xFFF.
            glColor3ub(static_cast<GLubyte>((c >> 8) << 4), static_cast<GLubyte>(c & 0xF0),
                       static_cast<GLubyte>(c << 4));
        }
        const VRMeshSubsetFaces& f = faces[i];
        SendFaces(*this, triangles, triangleNormals, f.triangle, f.triangles, 3, nullptr, 0, 0);
        SendFaces(*this, quads, quadNormals, f.quad, f.quads, 4, nullptr, 0, 0);
    }
}

int32_t VRMesh::Pick(int32_t x, int32_t y) {
    const bool pushed = EngineGL::PushAttrib(GL_ALL_ATTRIB_BITS);
    const bool depthOn = glIsEnabled(GL_DEPTH_TEST) != GL_FALSE;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // GL counts window rows from the bottom while y counts from the top, so in a 600-row viewport
    // y = 100 becomes row 500.
    const GLint yUp = viewport[3] - y;

    // The block around the pixel is drawn on and put back afterwards.
    GLubyte saved[27] = {};
    // Byte alignment keeps each 3-pixel RGB row at 9 bytes; 4-byte alignment would pad rows to 12,
    // 36 bytes in all.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    TextureGL::ReadPixels(x - 1, yUp - 1, 3, 3, GL_RGB, GL_UNSIGNED_BYTE, saved, sizeof saved);
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the clear and the coded draw to the 3 x 3 block, so the rest of the frame
    // is untouched.
    glScissor(x - 1, yUp - 1, 3, 3);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // Lighting, blending, texturing and dithering would alter the flat code colour, so all of them
    // are turned off.
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DITHER);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // The negative units term shifts the coded faces toward the viewer, so where they equal depth
    // already in the buffer they can still pass the depth test.
    glPolygonOffset(1, -2);
    DrawFlat(-1);

    GLubyte pixel[3] = {0, 0, 0};
    TextureGL::ReadPixels(x, yUp, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel, sizeof pixel);
    // Put the block back: the raster position goes to the viewport's corner
    // under identity matrices, then moves by whole pixels.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    // Under identity matrices (-1, -1) is the viewport's lower-left corner; the zero-size glBitmap
    // then moves the raster position by whole pixels, e.g. (99, 49) for viewport (0, 0), x = 100
    // and yUp = 50.
    glRasterPos2f(-1.0f, -1.0f);
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(x - 1 - viewport[0]), static_cast<GLfloat>(yUp - 1 - viewport[1]),
             nullptr);
    EngineGL::Drew(1);
    glDrawPixels(3, 3, GL_RGB, GL_UNSIGNED_BYTE, saved);
    EngineGL::Drew(1 + sizeof saved / 16);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // The depth test returns to its earlier state and scissoring is switched off here, whether or
    // not the attribute push succeeded.
    if (depthOn) glEnable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Reassembles the digits: red 0x10, green 0x20 and blue 0x30 give 16 * 16 + 32 + 3 = 291,
    // which is subset 290.
    const int32_t c = pixel[0] * 16 + pixel[1] + pixel[2] / 16;
    pickedSubset = c;

    if (c > 0) {
        // f swings between 0.5 and 1.0; at phase 0 f is 0.75 and the highlight colour is (0.15,
        // 0.25, 0.25, 0.4).
        const float f = (std::sin(g_pickPhase) + 1.0f) * 0.25f + 0.5f;
        glEnable(GL_BLEND);
        glPolygonOffset(1, -3);
        glColor4f(0.9f - f, 1.0f - f, 1.0f - f, 0.4f);
        glLineWidth(3);
        // The scissor is already off, so the whole picked subset is highlighted, not just the
        // block.
        DrawFlat(c - 1);
    }
    // The phase grows by 0.1 per Pick call, so one full pulse takes about 63 calls.
    g_pickPhase += 0.1f;
    glPolygonOffset(1, 0);
    glLineWidth(1);
    if (pushed) EngineGL::PopAttrib();
    return c - 1;
}

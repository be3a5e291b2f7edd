/*
 * Draws a textured quad that faces the current camera and tests segments against it. Draw first
 * rebuilds the four corners from the camera's rotation and the billboard's flags. When the
 * constructor made half-size copies of the texture, Draw picks one by the quad's projected size.
 * It then draws the front quad, and the back quad if asked, and restores the texture-enable,
 * lighting and texture-matrix state it changed. IntersectSegment uses the corners from the last
 * BuildCorners call, so its result follows the most recent Draw.
 */
#include "meshes/VRBillboard.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"
#include "scene/SceneGlobals.h"
#include "scene/SharedTextureManager.h"
#include "scene/TextureGL.h"
#include "scene/VRScene.h"

namespace {

// Used both for the corners at construction and when no camera is current.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kFrontNormal[3] = {0, 0, 1};

// The rotation of the camera the billboard faces: the scene's current
// camera, or the world axes without one.
const float* CameraMatrix() {
    return g_scene && g_scene->currentCamera ? g_scene->currentCamera->matrix : kIdentity;
}

// The video texture of a record, or null.
VRTexture* Video(const VRTextureRef& ref) {
    VRTexture* t = ref.Get();
    return t && t->IsVideo() ? t : nullptr;
}

// Squared distance in window coordinates between two projected points.
double ProjectedDiagonal2(const float* a, const float* b) {
    GLdouble projection[16], modelview[16];
    GLint viewport[4];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble ax = 0, ay = 0, az = 0, bx = 0, by = 0, bz = 0;
    gluProject(a[0], a[1], a[2], modelview, projection, viewport, &ax, &ay, &az);
    gluProject(b[0], b[1], b[2], modelview, projection, viewport, &bx, &by, &bz);
    // Only the window x and y are compared; the projected depth is ignored.
    return (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
}

}  // namespace

VRBillboard::VRBillboard(const char* textureName, float w, float h, float x, float y, float z, int32_t options)
    : width(w), height(h), position{x, y, z}, material(&m_defaultMaterial) {
    IncrementLiveObjects();
    // Corners exist from the start, axis-aligned, before any Draw.
    BuildCorners(kIdentity, 0);
    VRTextureManager* manager = textureName ? SharedTextureManager() : nullptr;
    VRTexture* record = manager ? manager->GetTexture(textureName, 0) : nullptr;
    texture = VRTextureRef(record);
    // Copies are made only on request and only for a texture larger than kCopyThreshold in both
    // directions.
    if ((options & kBillboardHalfSizeCopies) && record && record->width > kCopyThreshold &&
        record->height > kCopyThreshold) {
        VRTexture* source = record;
        for (VRTextureRef& copy : halfSizeCopies) {
            // Each copy halves the one before it; the first failure stops the chain and leaves the
            // later slots empty.
            source = manager->CreateHalfSizeCopy(source, 0);
            if (!source) break;
            copy = VRTextureRef(source);
        }
    }
}

VRBillboard::~VRBillboard() {
    // The copies were made for this billboard alone: nobody else asks the
    // manager for them.
    for (VRTextureRef& copy : halfSizeCopies)
        if (VRTexture* t = copy.Get())
            if (t->owner) t->owner->RemoveTexture(t, true);
    // The default material belongs to the billboard; a material assigned later is not freed here.
    m_defaultMaterial.Free();
    DecrementLiveObjects();
}

void VRBillboard::SetPosition(float x, float y, float z) {
    position[0] = x;
    position[1] = y;
    position[2] = z;
}

// Always succeeds and returns 1.
int32_t VRBillboard::GetPosition(float* out) const {
    std::copy_n(position, 3, out);
    return 1;
}

// Frame and flag calls affect only a video texture; any other texture, or none, ignores them and
// the getters return 0.
void VRBillboard::SetAviFrame(int32_t frame) {
    if (VRTexture* t = Video(texture)) t->currentFrame = static_cast<float>(frame);
}

int32_t VRBillboard::GetAviFrame() const {
    const VRTexture* t = Video(texture);
    return t ? static_cast<int32_t>(t->currentFrame) : 0;
}

int32_t VRBillboard::GetAviTotalFrame() const {
    const VRTexture* t = Video(texture);
    return t ? t->frameCount : 0;
}

void VRBillboard::SetAviFlags(int32_t bits) {
    // Bits are added to the video's flags; ResetAviFlags is the only way to clear them.
    if (VRTexture* t = Video(texture)) t->videoFlags |= bits;
}

void VRBillboard::ResetAviFlags() {
    if (VRTexture* t = Video(texture)) t->videoFlags = 0;
}

void VRBillboard::BuildCorners(const float* m, int32_t billboardFlags) {
    // Width and height are multiplied by their factors in place on each call.
    width *= widthFactor;
    height *= heightFactor;
    // Right and up come from the first two rows of the matrix's rotation, scaled; corners are
    // position ± right ± up, so width and height act as half-sizes.
    float right[3] = {width * m[0], width * m[4], width * m[8]};
    float up[3] = {height * m[1], height * m[5], height * m[9]};
    if (billboardFlags & kBillboardFixedRight) {
        right[0] = width;
        right[1] = right[2] = 0.0f;
    }
    if (billboardFlags & kBillboardUpright) {
        up[1] = height;
        up[0] = up[2] = 0.0f;
    }
    // Corner order is lower-left, lower-right, upper-right, upper-left; with the identity matrix,
    // width 1, height 2 and position at the origin, they are (-1,-2,0), (1,-2,0), (1,2,0) and
    // (-1,2,0).
    for (int k = 0; k < 3; ++k) {
        corners[0][k] = position[k] - right[k] - up[k];
        corners[1][k] = position[k] + right[k] - up[k];
        corners[2][k] = position[k] + right[k] + up[k];
        corners[3][k] = position[k] - right[k] + up[k];
    }
}

// Tries the full texture, then the first two copies, and takes the first whose shorter image side
// squared is at most d2. A 512 texture with d2 = 90000 fails (262144), then a 256 copy passes
// (65536).
VRTexture* VRBillboard::ChooseTexture(double d2) const {
    VRTexture* const levels[] = {texture.Get(), halfSizeCopies[0].Get(), halfSizeCopies[1].Get()};
    for (VRTexture* t : levels) {
        if (!t) continue;
        const double side = std::min(t->imageWidth, t->imageHeight);
        if (d2 >= side * side) return t;
    }
    // A copy that could not be made (or was freed) leaves the largest record
    // there is.
    if (VRTexture* last = halfSizeCopies[2].Get()) return last;
    for (int k = kHalfSizeCopies - 2; k >= 0; --k)
        if (VRTexture* t = halfSizeCopies[k].Get()) return t;
    return texture.Get();
}

int32_t VRBillboard::Draw(int32_t drawFlags, int32_t billboardFlags) {
    BuildCorners(CameraMatrix(), billboardFlags);
    const GLboolean lightingWas = glIsEnabled(GL_LIGHTING);
    const GLboolean texturingWas = glIsEnabled(GL_TEXTURE_2D);
    const bool keepLighting = billboardFlags & kBillboardKeepLighting;
    const int32_t bindFlags = drawFlags | kBindAgain;

    VRTextureManager* manager = ExistingTextureManager();
    VRTexture* record = texture.Get();
    if (record && manager) {
        // Without copies the full texture is always bound and no projection is done.
        if (!halfSizeCopies[0].Held()) {
            manager->BindTexture(record, bindFlags, 0);
        } else {
            double d2 = ProjectedDiagonal2(corners[0], corners[2]);
            const double most = static_cast<double>(MaxTextureSize) * MaxTextureSize;
            // Past the largest texture size, d2 is forced above it so that any texture within that
            // size passes the first test and the full one is chosen.
            if (d2 > most) d2 = most + 1.0;
            manager->BindTexture(ChooseTexture(d2), bindFlags, 0);
        }
    }
    if (drawFlags & kBillboardDrawClamp) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    if (!keepLighting) glDisable(GL_LIGHTING);
    // On a unit with a texture matrix (the active one may be the script's).
    const bool rotated = textureRotation != 0.0f && TextureGL::ActiveUnitHasMatrix();
    if (rotated) {
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        // Rotates texture coordinates about the texture's centre, by the negated angle in degrees.
        glTranslatef(0.5f, 0.5f, 0.0f);
        glRotatef(-textureRotation, 0.0f, 0.0f, 1.0f);
        glTranslatef(-0.5f, -0.5f, 0.0f);
    }

    // 1 when texturing was switched on here, -1 switched off, 0 left to the
    // material's layer.
    int texturing = 0;
    // With the billboard's own texture the material's colours are not applied; without one, the
    // material's first layer is bound, or texturing is switched off.
    if (record) {
        glEnable(GL_TEXTURE_2D);
        texturing = 1;
    } else {
        VRTexture* layer = material->LayerTexture(0);
        if (layer && manager) {
            manager->BindTexture(layer, bindFlags, 0);
        } else {
            glDisable(GL_TEXTURE_2D);
            texturing = -1;
        }
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material->ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material->diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material->specular);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, material->emission);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material->shininess);
    }

    const int mirrorU = (billboardFlags & kBillboardMirrorU) ? 1 : 0;
    const int mirrorV = (billboardFlags & kBillboardMirrorV) ? 1 : 0;
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    for (int c = 0; c < 4; ++c) {
        // Coordinates are taken as whole 0 or 1 values; XOR with 1 flips them, so u 0 mirrored
        // becomes 1.
        const int u = static_cast<int>(texCoords[2 * c]);
        const int v = static_cast<int>(texCoords[2 * c + 1]);
        glTexCoord2i(u ^ mirrorU, v ^ mirrorV);
        glVertex3fv(corners[c]);
    }
    glEnd();
    EngineGL::Drew(4);
    if (billboardFlags & kBillboardBackFace) {
        // Seen from behind: the corners of each side swapped.
        static const int kBackCorner[4] = {1, 0, 3, 2};
        glBegin(GL_QUADS);
        glNormal3f(0.0f, 0.0f, -1.0f);
        for (int c = 0; c < 4; ++c) {
            glTexCoord2fv(&texCoords[2 * c]);
            glVertex3fv(corners[kBackCorner[c]]);
        }
        glEnd();
        EngineGL::Drew(4);
    }

    if (rotated) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    // Texturing is put back only in the direction it was changed here.
    if (texturing > 0 && !texturingWas) glDisable(GL_TEXTURE_2D);
    if (texturing < 0 && texturingWas) glEnable(GL_TEXTURE_2D);
    // With lighting kept, -1 is returned and lighting was never touched; otherwise lighting is
    // re-enabled if it was on before.
    if (keepLighting) return -1;
    if (lightingWas) glEnable(GL_LIGHTING);
    return 0;
}

// Hits the quad as two triangles sharing the diagonal 0–2; only a result of 1 counts. The reported
// normal is always the front one, and hitPoint is written only on a hit.
bool VRBillboard::IntersectSegment(const float* start, const float* end, float* hitPoint, float* hitNormal) {
    float hit[3];
    if (SegmentTriangleIntersect(start, end, corners[0], corners[1], corners[2], hit, kFrontNormal) != 1 &&
        SegmentTriangleIntersect(start, end, corners[0], corners[2], corners[3], hit, kFrontNormal) != 1)
        return false;
    std::copy_n(hit, 3, hitPoint);
    std::copy_n(kFrontNormal, 3, hitNormal);
    return true;
}

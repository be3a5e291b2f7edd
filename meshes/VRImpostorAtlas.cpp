#include "meshes/VRImpostorAtlas.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "scene/EngineMath.h"
#include "scene/GLListCalls.h"
#include "scene/PixelStoreScope.h"
#include "scene/SharedTextureManager.h"
#include "scene/TextureGL.h"
#include "scene/VRObj.h"
#include "scene/VRScene.h"
#include "scene/VRTextureManager.h"

VRImpostorAtlas* g_impostorAtlas = nullptr;

namespace {

constexpr float kHalfSizeUnit = 0.03125f;  // 1 / 32 pixels
constexpr float kCornerUnit = 0.015625f;   // 1 / 64 pixels
// Stands for a zero distance when the direction is normalised.
constexpr float kZeroLength = 0.0001f;
// The atlas texture's binding: linear filtering, on unit 0.
constexpr int32_t kAtlasBindFlags = 1;

// The mesh box corners in the order of the entries' corner values: for
// each, whether x, y and z take the maximum.
constexpr bool kCornerOfMaximum[8][3] = {
    {true, true, true},  {false, true, true},  {true, false, true},  {true, true, false},
    {false, false, true}, {true, false, false}, {false, true, false}, {false, false, false},
};

// The atlases alive, for the nodes' end.
std::mutex& AtlasLock() {
    static std::mutex lock;
    return lock;
}

std::vector<VRImpostorAtlas*>& LiveAtlases() {
    static std::vector<VRImpostorAtlas*> atlases;
    return atlases;
}

// The GL matrices and viewport that a projection uses.
struct Projection {
    double modelView[16];
    double projection[16];
    GLint viewport[4];

    // The window position of an object-space point; false when it has none.
    bool Project(double x, double y, double z, double* wx, double* wy) const {
        double wz = 0.0;
        return gluProject(x, y, z, modelView, projection, viewport, wx, wy, &wz) == GL_TRUE;
    }
};

// A window coordinate truncated, when it lies where pixels can.
bool TruncatePixel(double v, int32_t* out) {
    if (!(std::fabs(v) < 1.0e6)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int16_t Clamp16(double v) {
    if (!(v > -32768.0)) return -32768;
    if (!(v < 32767.0)) return 32767;
    return static_cast<int16_t>(v);
}

}  // namespace

VRImpostorTileCursor& ImpostorTileCursor() {
    static VRImpostorTileCursor cursor;
    return cursor;
}

// ---------------------------------------------------------------------------
// Life

VRImpostorAtlas::VRImpostorAtlas() {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    {
        // Cleared texels: tiles not captured yet read as transparent black.
        const std::vector<uint8_t> clear(static_cast<size_t>(kAtlasSize) * kAtlasSize * 4, 0);
        PixelStoreScope tight;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasSize, kAtlasSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, clear.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));

    m_texture = new VRTexture();
    m_texture->SetName("IMPOSTOR_ATLAS");
    m_texture->glName = name;
    m_texture->width = m_texture->imageWidth = kAtlasSize;
    m_texture->height = m_texture->imageHeight = kAtlasSize;
    m_texture->channels = 4;
    m_texture->format = GL_RGBA;
    m_texture->internalFormat = GL_RGBA8;
    m_texture->flags = kTexNoMipmaps;

    std::lock_guard<std::mutex> lock(AtlasLock());
    LiveAtlases().push_back(this);
    SceneHooks().nodeDestroyed = ForgetImpostorNode;
}

VRImpostorAtlas::~VRImpostorAtlas() {
    {
        std::lock_guard<std::mutex> lock(AtlasLock());
        std::vector<VRImpostorAtlas*>& atlases = LiveAtlases();
        atlases.erase(std::remove(atlases.begin(), atlases.end(), this), atlases.end());
    }
    if (g_impostorAtlas == this) g_impostorAtlas = nullptr;
    GLuint name = m_texture->glName;
    if (name) glDeleteTextures(1, &name);
    ReleaseUnlistedTexture(m_texture);
}

void VRImpostorAtlas::Queue(VRObj* object, int32_t value) {
    if (object) m_queue.push_back({object, value});
}

void VRImpostorAtlas::Forget(const VRObj* object) {
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [object](const QueuedNode& q) { return q.object == object; }),
                  m_queue.end());
    for (VRImpostorEntry& e : m_entries)
        if (e.object == object) e.object = nullptr;
    if (m_drawing == object) m_drawing = nullptr;
}

void ForgetImpostorNode(const VRObj* object) {
    std::lock_guard<std::mutex> lock(AtlasLock());
    for (VRImpostorAtlas* atlas : LiveAtlases()) atlas->Forget(object);
}

void CaptureImpostor() {
    if (g_impostorAtlas) g_impostorAtlas->CaptureNext();
}

// ---------------------------------------------------------------------------
// Capturing

void VRImpostorAtlas::CaptureNext() {
    if (m_queue.empty()) return;
    m_drawing = m_queue.front().object;
    m_queue.pop_front();

    // The draw leaves its matrix pushed, unless it drew nothing (a hidden
    // node pushes none): only what it pushed is popped.
    GLint depthBefore = 0, depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    const int32_t drawn = m_drawing->Draw(kDrawKeepPushed, 0, 0);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    // A callback of the draw may have ended the node (Forget cleared it).
    if (drawn == 2 && m_drawing) Capture(m_drawing);
    m_drawing = nullptr;
    if (depthAfter > depthBefore) {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}

void VRImpostorAtlas::Capture(VRObj* object) {
    const int32_t lod = object->currentLod;
    VRObjLodMesh* mesh = lod >= 0 && lod < kObjLodLevels ? object->lodMeshes[lod] : nullptr;
    if (!mesh || !g_scene) return;

    float modelView[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    Projection p;
    std::copy(modelView, modelView + 16, p.modelView);
    std::copy(projection, projection + 16, p.projection);
    glGetIntegerv(GL_VIEWPORT, p.viewport);

    // The eye's right and up axes in object coordinates: rows 0 and 1 of
    // the model-view rotation.
    const float right[3] = {modelView[0], modelView[4], modelView[8]};
    const float up[3] = {modelView[1], modelView[5], modelView[9]};
    const float r = mesh->Radius();
    double ox, oy, cx, cy;
    int32_t px, py;
    if (!p.Project(0, 0, 0, &ox, &oy) ||
        !p.Project(-r * (right[0] + up[0]), -r * (right[1] + up[1]), -r * (right[2] + up[2]), &cx, &cy) ||
        !TruncatePixel(cx, &px) || !TruncatePixel(cy, &py))
        return;
    const float halfWidth = static_cast<float>(ox - px) * kHalfSizeUnit;
    const float halfHeight = static_cast<float>(oy - py) * kHalfSizeUnit;
    if (halfWidth > 1.0f || halfHeight > 1.0f) return;

    VRImpostorTileCursor& cursor = ImpostorTileCursor();
    {
        // The bind turns texturing on; the frame after this goes on as it
        // was set up.
        const bool pushed = EngineGL::PushAttrib(GL_ENABLE_BIT);
        g_scene->SetActiveTexture(m_texture, kAtlasBindFlags, 0);
        // The copy goes to the atlas, now, whatever the GL was told behind
        // the texture manager's back (a GL that can only bind it copies
        // nothing while a list is compiled).
        if (TextureGL::ActsNow(false))
            TextureGL::CopyTexels(m_texture->glName, kTileSize * cursor.column, kTileSize * cursor.row, px, py,
                                  kTileSize, kTileSize);
        if (pushed) EngineGL::PopAttrib();
    }

    VRImpostorEntry& e = m_entries[m_writePosition];
    e = VRImpostorEntry();
    e.object = object;
    e.mesh = mesh;
    e.column = static_cast<uint8_t>(cursor.column);
    e.row = static_cast<uint8_t>(cursor.row);
    e.halfWidth = halfWidth;
    e.halfHeight = halfHeight;

    float max[3], min[3];
    mesh->GetBoundingBox(max, min);
    double wx = 0.0, wy = 0.0;
    for (int k = 0; k < 8; ++k) {
        const bool* m = kCornerOfMaximum[k];
        p.Project(m[0] ? max[0] : min[0], m[1] ? max[1] : min[1], m[2] ? max[2] : min[2], &wx, &wy);
        e.cornerX[k] = static_cast<float>(wx - px) * kCornerUnit;
        e.cornerY[k] = static_cast<float>(wy - py) * kCornerUnit;
    }
    e.windowX = Clamp16(wx);
    e.windowY = Clamp16(wy);

    float camera[3] = {0, 0, 0};
    if (g_scene->currentCamera) g_scene->currentCamera->GetPosition(camera);
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = object->position[k] - camera[k];
    e.distanceSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    e.directionCode = EncodeDirection16(d);
    float length = std::sqrt(e.distanceSquared);
    if (length == 0.0f) length = kZeroLength;
    for (int k = 0; k < 3; ++k) e.direction[k] = d[k] / length;

    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};  // multiples of R and U
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) e.quad[c * 3 + k] = r * (corners[c][0] * right[k] + corners[c][1] * up[k]);

    m_writePosition = (m_writePosition + 1) % kEntries;
    char text[16];
    std::snprintf(text, sizeof text, "%i", m_writePosition);
    g_scene->SetOverlayText(text);
    if (++cursor.column == kTiles) {
        cursor.column = 0;
        if (++cursor.row == kTiles) cursor.row = 0;
    }
}

// The scene's life, GL set-up, lights, textures and parameters; the frame
// itself is in VRSceneFrame.cpp.
#include "VRScene.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/GlContext.h"
#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/GLEntryPoints.h"
#include "scene/GLListCalls.h"
#include "scene/SceneGlobals.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRShaderProgram.h"

// Set by each constructed scene to itself, and cleared by the destructor only while it still
// points to that scene.
VRScene* g_scene = nullptr;
float SceneProjectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int32_t FrustumCullingFlag = 1;
SceneCallback SceneLoadCallback = nullptr;

namespace {

// Parameter calls wait this long for the mutex; on a timeout they give -1, or false for
// SnapshotStereo, and change nothing.
constexpr auto kParamWait = std::chrono::milliseconds(500);
const char* const kNoContext = "ERROR : No OpenGL context detected!!\n";
const char* const kWrongInt = "Wrong PARAM_ID or param type (Must be INT)\n";
const char* const kWrongFloat = "Wrong PARAM_ID or param type (Must be FLOAT)\n";

// The default network-renderer entries, replaced in InitGL when the renderer's own are found;
// these just switch the GL capability and return 0.
int32_t FallbackEnable(uint32_t cap) {
    glEnable(cap);
    return 0;
}

int32_t FallbackDisable(uint32_t cap) {
    glDisable(cap);
    return 0;
}

constexpr int32_t kNetworkVertexPair = 0xAAAA;

// Handles only kNetworkVertexPair and returns -1 for any other id; data1 and data2 are three
// floats each, and the count given to EngineGL::Drew is the number present, so both give 2 and one
// alone gives 1.
int32_t FallbackFunc(int32_t id, int32_t, const void* data1, int32_t, const void* data2, int32_t, const void*,
                     int32_t, const void*, int32_t, const void*, int32_t, const void*) {
    if (id != kNetworkVertexPair) return -1;
    glEnable(kNetworkVertexPair);
    // A pair left out carries no data: there is no vertex to give.
    if (data1) glVertex3fv(static_cast<const GLfloat*>(data1));
    if (data2) glVertex3fv(static_cast<const GLfloat*>(data2));
    EngineGL::Drew((data1 ? 1 : 0) + (data2 ? 1 : 0));
    return 0;
}

// The capability bits found in the extension string.
struct ExtensionBit {
    uint32_t bit;
    const char* name;
};
// Names are found as substrings anywhere in the extension string; 0x80 has no entry because it is
// set from the GL version instead.
constexpr ExtensionBit kExtensionBits[] = {
    {0x1, "GL_ARB_texture_compression"},
    {0x2, "GL_EXT_texture_filter_anisotropic"},
    {0x4, "GL_ARB_multitexture"},
    {0x8, "GL_ARB_vertex_program"},
    {0x10, "GL_ARB_vertex_shader"},
    {0x20, "GL_ARB_fragment_shader"},
    {0x40, "GL_ARB_shader_objects"},
    {0x100, "GL_EXT_blend_minmax"},
    {0x200, "GL_EXT_framebuffer_object"},
    {0x400, "GL_EXT_Cg_shader"},
    {0x800, "GL_EXT_framebuffer_multisample"},
    {0x1000, "Qem_network_renderer"},
    {0x2000, "GL_ARB_geometry_shader"},
};
constexpr uint32_t kExtAnisotropic = 0x2;
constexpr uint32_t kExtGL12 = 0x80;
constexpr uint32_t kExtNetworkRenderer = 0x1000;

// GL 1.2 or later (3D textures are core from then on).
bool VersionAtLeast12(const char* version) {
    int major = 0, minor = 0;
    // Only the major number must parse, and minor then stays 0: "1.2.1" and "2" pass, "1.1" fails,
    // and null or non-numeric text fails.
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) < 1) return false;
    return major > 1 || (major == 1 && minor >= 2);
}

template <class T>
void Replace(T& slot, const char* name) {
    // A name the renderer doesn't supply leaves the slot at its fallback.
    if (void* entry = NetworkRendererEntry(name)) slot = reinterpret_cast<T>(entry);
}

bool ValidLight(int32_t light) { return light >= 0 && light < kSceneLights; }

// The parameter mutex, held for one call.
class ParamLock {
public:
    // Locking is tried with kParamWait as the limit; only a lock actually held is released, and
    // callers must check Held before touching parameters.
    explicit ParamLock(VRMutex& mutex) : m_mutex(mutex), m_held(mutex.Lock(kParamWait)) {}
    ~ParamLock() {
        if (m_held) m_mutex.Unlock();
    }
    ParamLock(const ParamLock&) = delete;
    ParamLock& operator=(const ParamLock&) = delete;
    bool Held() const { return m_held; }

private:
    VRMutex& m_mutex;
    bool m_held;
};

}  // namespace

// The last two entries have no fallback and stay null unless InitGL finds them.
NetworkRendererEntryPoints NetworkRenderer = {FallbackEnable, FallbackDisable, FallbackFunc, nullptr, nullptr};

VRSceneHooks& SceneHooks() {
    // Built on first use; each hook may be null, so every caller checks before calling.
    static VRSceneHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------------------
// Life

VRScene::VRScene(float fovy, float zNear, float zFar) {
    IncrementLiveObjects();
    // All cameras start with the same projection and take their index as id; camera 0 becomes
    // current.
    for (int k = 0; k < kSceneCameras; ++k) {
        cameras[k].fovy = fovy;
        cameras[k].zNear = zNear;
        cameras[k].zFar = zFar;
        cameras[k].id = k;
    }
    currentCamera = &cameras[0];

    VRSceneHooks& hooks = SceneHooks();
    // The mesh loader hook runs before the shared texture manager is created and the network
    // manager hook after it; the destructor ends them in the same order.
    if (hooks.createMeshLoader) hooks.createMeshLoader();
    SharedTextureManager();
    if (hooks.createNetManager) hooks.createNetManager();

    for (int k = 0; k < kSceneLights; ++k) {
        const float position[4] = {0, 0, 0, 1};
        std::memcpy(lightPositions[k], position, sizeof position);
    }
    // Light 0 alone gets a position away from the origin and is marked on, matching InitGL, which
    // enables only GL_LIGHT0.
    const float firstLight[4] = {40, 20, 20, 1};
    std::memcpy(lightPositions[0], firstLight, sizeof firstLight);
    lightEnabled[0] = 1;
    SilentFlag = 0;

    // InitGL reads GL strings and state, so a context must be current here; g_scene is set only
    // after it.
    InitGL();
    TokenizerReset();

    g_scene = this;
    TextureRoundingTolerance = 1.0f;
    SetModuleDirectory("");
}

VRScene::~VRScene() {
    VRSceneHooks& hooks = SceneHooks();
    if (hooks.deleteMeshLoader) hooks.deleteMeshLoader();
    // The background reference is dropped before the shared texture manager is ended, while the
    // manager it came from still exists.
    background = VRTextureRef();
    EndSharedTextureManager();
    if (hooks.deleteNetManager) hooks.deleteNetManager();
    m_overlayText.reset();
    // The programs of the shader library go with the scene.
    SharedShaderLibrary().Clear();
    if (g_scene == this) g_scene = nullptr;
    DecrementLiveObjects();
}

int32_t VRScene::InitGL() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    // A null vendor string means there is no current context: the error is reported but set-up
    // goes on, and the empty extension string then matches no name.
    if (!vendor) ReportError(kNoContext, nullptr);
    if (!extensions) extensions = "";

    reinitialise = 0;
    // Byte alignment lets rows of any width pack and unpack without padding, for example a 5-pixel
    // RGB row of 15 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    const float modelAmbient[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);

    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    const float diffuse[4] = {0.75f, 0.75f, 0.75f, 1};
    const float specular[4] = {0.5f, 0.5f, 0.5f, 1};
    // Every light gets the same colours; only light 0 is switched on.
    for (int k = 0; k < kSceneLights; ++k) {
        glLightfv(GL_LIGHT0 + k, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0 + k, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0 + k, GL_SPECULAR, specular);
        if (k == 0)
            glEnable(GL_LIGHT0);
        else
            glDisable(GL_LIGHT0 + k);
    }

    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    // Bits are only added, never cleared, so a second InitGL keeps those found before.
    for (const ExtensionBit& e : kExtensionBits)
        if (std::strstr(extensions, e.name)) GLExtensionFlags |= e.bit;
    if (VersionAtLeast12(reinterpret_cast<const char*>(glGetString(GL_VERSION)))) GLExtensionFlags |= kExtGL12;
    // The anisotropy limit is queried only when the extension was found; otherwise
    // MaxTextureAnisotropy keeps its value.
    if (GLExtensionFlags & kExtAnisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &MaxTextureAnisotropy);

    // Entry points are fetched only after the flags are complete, since the flags are what
    // FetchGLEntryPoints is given.
    FetchGLEntryPoints(GLExtensionFlags);
    if (GLExtensionFlags & kExtNetworkRenderer) {
        Replace(NetworkRenderer.QemNetworkRendererEnable, "QemNetworkRendererEnable");
        Replace(NetworkRenderer.QemNetworkRendererDisable, "QemNetworkRendererDisable");
        Replace(NetworkRenderer.QemNetworkRendererFunc, "QemNetworkRendererFunc");
        Replace(NetworkRenderer.QemNetworkRendererSlavePluginRun, "QemNetworkRendererSlavePluginRun");
        Replace(NetworkRenderer.QemNetworkRendererSlavePluginRunAll, "QemNetworkRendererSlavePluginRunAll");
    }

    // TextureQuality goes back to 2 at each InitGL, overriding any value set through SetParamInt.
    TextureQuality = 2;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Without a context the GL answers nothing; the last size stays.
    if (maxSize > 0) MaxTextureSize = maxSize;
    return 1;
}

// ---------------------------------------------------------------------------
// Cameras, lights and fog

bool VRScene::CameraActivate(uint32_t n) {
    // Any n of kSceneCameras or more is refused, with the current camera unchanged.
    if (n >= uint32_t(kSceneCameras)) return false;
    currentCameraIndex = static_cast<int32_t>(n);
    currentCamera = &cameras[n];
    return true;
}

void VRScene::ForgetCamera(const VRCamera* camera) {
    // When the forgotten camera is the one in use, the scene falls back to its own camera at
    // currentCameraIndex; a null camera changes nothing.
    if (camera && currentCamera == camera) currentCamera = &cameras[currentCameraIndex];
}

int32_t VRScene::SetCameraAnimation(int32_t n, int32_t frame) {
    float position[3];
    float out[16];
    MatrixIdentity4(out);
    bool rotation = false;
    const int32_t result = cameraAnimation.Sample(n, frame, position, out, &rotation);
    // A negative sample leaves the camera as it was; both paths return 0.
    if (result < 0 || !currentCamera) return 0;
    cameraAnimation.Clamp(position);
    currentCamera->SetPosition(position[0], position[1], position[2]);
    // For a target track the first three values of out give the target; otherwise out is used as a
    // rotation only when Sample set rotation, and if it didn't, only the position changes.
    if (cameraAnimation.isTarget[size_t(n)])
        currentCamera->SetTarget(out[0], out[1], out[2]);
    else if (rotation)
        currentCamera->SetRotationMatrix(out);
    return 0;
}

void VRScene::SetClearColor(float r, float g, float b) {
    clearColor[0] = r;
    clearColor[1] = g;
    clearColor[2] = b;
    clearColor[3] = 0.0f;
}

void VRScene::SetAmbientLight(float r, float g, float b) {
    const float ambient[4] = {r, g, b, 1};
    // Sent straight to GL and not stored; InitGL sets it back to black.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

void VRScene::EnableFog(float start, float end, const float* colour) {
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    // A null colour keeps the fog colour GL already has; the density is always 0.005.
    if (colour) glFogfv(GL_FOG_COLOR, colour);
    glFogf(GL_FOG_DENSITY, 0.005f);
    glHint(GL_FOG_HINT, GL_NICEST);
    glEnable(GL_FOG);
}

int32_t VRScene::Enable(int32_t id) {
    // Ids 0 to kSceneLights - 1 are lights and kSceneFrustumCulling is the culling flag; any other
    // id is ignored, and 1 is returned in every case.
    if (ValidLight(id)) {
        glEnable(GL_LIGHT0 + id);
        lightEnabled[id] = 1;
    } else if (id == kSceneFrustumCulling) {
        FrustumCullingFlag = 1;
    }
    return 1;
}

int32_t VRScene::Disable(int32_t id) {
    if (ValidLight(id)) {
        glDisable(GL_LIGHT0 + id);
        lightEnabled[id] = 0;
    } else if (id == kSceneFrustumCulling) {
        FrustumCullingFlag = 0;
    }
    return 1;
}

int32_t VRScene::SetLightPosition(int32_t light, float x, float y, float z, float w) {
    if (!ValidLight(light)) return 0;
    // Stored only; nothing is sent to GL here.
    float* p = lightPositions[light];
    p[0] = x;
    p[1] = y;
    p[2] = z;
    p[3] = w;
    return 1;
}

int32_t VRScene::GetLightPosition(int32_t light, float* out) const {
    if (!ValidLight(light)) return 0;
    // Copies x, y and z only; w is not given back.
    std::memcpy(out, lightPositions[light], 3 * sizeof(float));
    return 1;
}

int32_t VRScene::SetLightParameter(int32_t light, uint32_t name, float x, float y, float z) {
    if (!ValidLight(light)) return 0;
    const GLenum glLight = GL_LIGHT0 + static_cast<GLenum>(light);
    switch (name) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_SPOT_DIRECTION: {
        // Colour and direction parameters get 1 as their fourth value.
        const float v[4] = {x, y, z, 1};
        glLightfv(glLight, name, v);
        return 1;
    }
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        // The scalar parameters take x converted to an integer, so 45.7 gives 45.
        glLighti(glLight, name, static_cast<GLint>(x));
        return 1;
    default:
        return 0;
    }
}

const char* VRScene::SetOverlayText(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    // The line keeps at most kOverlayLineSize - 1 characters plus its null; the result points just
    // past the whole text's null, whether or not the text was cut.
    const size_t kept = length < kOverlayLineSize - 1 ? length : kOverlayLineSize - 1;
    std::memcpy(overlayLine, text, kept);
    overlayLine[kept] = '\0';
    return text + length + 1;
}

// ---------------------------------------------------------------------------
// Textures

void VRScene::SetActiveTexture(VRTexture* texture, int32_t flags, int32_t unit) {
    // Without a shared texture manager nothing is bound.
    if (VRTextureManager* manager = SharedTextureManager()) manager->BindTexture(texture, flags, unit);
}

VRTexture* VRScene::LoadTexture(const char* name, int32_t flags) {
    VRTextureManager* manager = SharedTextureManager();
    return manager && name ? manager->GetTexture(name, flags) : nullptr;
}

VRTexture* VRScene::StoreTexture(const char* name, const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t channels, int32_t flags) {
    VRTextureManager* manager = SharedTextureManager();
    if (!manager || !pixels || width <= 0 || height <= 0 || channels <= 0) return nullptr;
    const size_t bytes = size_t(width) * size_t(height) * size_t(channels);
    // Dividing the product back catches a wrapped multiplication: the quotient then differs from
    // channels, and null is returned.
    if (bytes / size_t(width) / size_t(height) != size_t(channels)) return nullptr;
    // The caller's pixels are copied, so they may be released after the call; the copy is not
    // freed here.
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
    if (!copy) return nullptr;
    std::memcpy(copy, pixels, bytes);
    return manager->CreateTextureFromBuffer(name, copy, width, height, channels, flags, 0, 0);
}

VRTexture* VRScene::LoadBackground(const char* name, int32_t mode) {
    VRTexture* record = LoadTexture(name, kTexNoMipmaps | kTexTopLeft);
    // A failed load still replaces the background with an empty reference, sets the mode and
    // returns null.
    background = VRTextureRef(record);
    backgroundMode = mode;
    return record;
}

int32_t VRScene::SetErrorCallback(int (*handler)(const char*)) {
    SetEngineErrorHandler(handler);
    return 0;
}

int32_t VRScene::SetWarningCallback(int (*handler)(const char*)) {
    SetEngineWarningHandler(handler);
    return 0;
}

// ---------------------------------------------------------------------------
// Parameters

int32_t VRScene::SetParamInt(int32_t id, int32_t value) {
    // Returns a code for the parameter set, 1 to 4 in the order of the cases, or -1 on a timeout
    // or an unknown id; only the unknown id is reported, and values are stored without range
    // checks.
    ParamLock lock(m_mutex);
    if (!lock.Held()) return -1;
    switch (id) {
    case kParamTextureQuality: TextureQuality = value; return 1;
    case kParamSilent: SilentFlag = value; return 2;
    case kParamMaxTextureSize: MaxTextureSize = value; return 3;
    case kParamTrackingMode: m_stereo.trackingMode = value; return 4;
    default: ReportError(kWrongInt, nullptr); return -1;
    }
}

// value is written for the four known ids and left untouched on -1.
int32_t VRScene::GetParamInt(int32_t id, int32_t* value) {
    ParamLock lock(m_mutex);
    if (!lock.Held()) return -1;
    switch (id) {
    case kParamTextureQuality: *value = TextureQuality; return 1;
    case kParamSilent: *value = SilentFlag; return 2;
    case kParamMaxTextureSize: *value = MaxTextureSize; return 3;
    case kParamTrackingMode: *value = m_stereo.trackingMode; return 4;
    default: ReportError(kWrongInt, nullptr); return -1;
    }
}

int32_t VRScene::SetParamFloat(int32_t id, float a, float b, float c) {
    ParamLock lock(m_mutex);
    if (!lock.Held()) return -1;
    VRStereoSettings& s = m_stereo;
    switch (id) {
    case kParamEyeSeparation:
        s.eyeSeparation = a;
        s.eyeOffsetY = b;
        s.eyeOffsetZ = c;
        return 1;
    case kParamFocalLength: s.focalLength = a; return 3;
    case kParamRoundingTolerance: TextureRoundingTolerance = a; return 3;
    // Fade is clamped to -1..1, so 1.5 is stored as 1; the focal length and the rounding tolerance
    // both return 3.
    case kParamFade: fadeValue = a < -1.0f ? -1.0f : a > 1.0f ? 1.0f : a; return 2;
    case kParamScreenSize:
        s.screenWidth = a;
        s.screenHeight = b;
        return 4;
    case kParamTrackerPosition:
        s.trackerPosition[0] = a;
        s.trackerPosition[1] = b;
        s.trackerPosition[2] = c;
        return 5;
    case kParamTrackerOrientation:
        s.trackerOrientation[0] = a;
        s.trackerOrientation[1] = b;
        s.trackerOrientation[2] = c;
        return 6;
    case kParamCamera:
        // Changes the camera in use, not every camera.
        currentCamera->fovy = a;
        currentCamera->zNear = b;
        currentCamera->zFar = c;
        return 7;
    default: ReportError(kWrongFloat, nullptr); return -1;
    }
}

// values needs room for three floats for eye separation and camera, and for the whole stored
// tracker arrays; fade has no case here, so reading it reports kWrongFloat and returns -1.
int32_t VRScene::GetParamFloat(int32_t id, float* values) {
    ParamLock lock(m_mutex);
    if (!lock.Held()) return -1;
    const VRStereoSettings& s = m_stereo;
    switch (id) {
    case kParamEyeSeparation:
        values[0] = s.eyeSeparation;
        values[1] = s.eyeOffsetY;
        values[2] = s.eyeOffsetZ;
        return 1;
    case kParamFocalLength: values[0] = s.focalLength; return 3;
    case kParamRoundingTolerance: values[0] = TextureRoundingTolerance; return 3;
    case kParamScreenSize:
        values[0] = s.screenWidth;
        values[1] = s.screenHeight;
        return 4;
    case kParamTrackerPosition: std::memcpy(values, s.trackerPosition, sizeof s.trackerPosition); return 5;
    case kParamTrackerOrientation: std::memcpy(values, s.trackerOrientation, sizeof s.trackerOrientation); return 6;
    case kParamCamera:
        values[0] = currentCamera->fovy;
        values[1] = currentCamera->zNear;
        values[2] = currentCamera->zFar;
        return 7;
    default: ReportError(kWrongFloat, nullptr); return -1;
    }
}

bool VRScene::SnapshotStereo() {
    ParamLock lock(m_mutex);
    if (!lock.Held()) return false;
    // The whole stereo set is copied under the lock, so a reader of m_frameStereo never sees part
    // of a change, such as a new eye separation with old offsets; on a timeout the earlier
    // snapshot stays.
    m_frameStereo = m_stereo;
    return true;
}

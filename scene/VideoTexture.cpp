#include "VideoTexture.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "scene/EngineServices.h"
#include "platform/MillisecondClock.h"
#include "platform/ScriptFile.h"
#include "scene/ImageLimits.h"
#include "scene/SceneGlobals.h"
#include "scene/TextureGL.h"

namespace {

constexpr int32_t kLoopWhenPastEnd = 0x80;  // video flag: a frame past the end shows frame 0

int32_t FrameFits(int32_t width, int32_t height, int32_t bytesPerTexel, int32_t images) {
    return ImageFits(width, height, bytesPerTexel, images);
}

}  // namespace

AviDecoder::AviDecoder() = default;

AviDecoder::~AviDecoder() { Close(); }

void AviDecoder::Close() {
    if (m_frames) m_plugin->CloseFrames(m_frames);
    m_frames = nullptr;
    m_info = QemMediaFramesInfo{};
    m_file.reset();
}

AviOpenResult AviDecoder::Open(std::shared_ptr<const MediaFile> file, int32_t maxSide) {
    Close();
    if (!file) return AviOpenResult::kNoStream;
    // Without the plug-in no compression decodes.
    m_plugin = MediaPlugin();
    if (!m_plugin) return AviOpenResult::kNoDecoder;
    // Only the AVI reader: whatever else the bytes might be taken for is not
    // a video texture. Damaged files are answered by the texture manager's
    // own messages.
    switch (m_plugin->OpenFrames(file->Descriptor(), maxSide, FrameFits, &m_frames, &m_info)) {
    case QEM_MEDIA_FRAMES_OPENED: break;
    case QEM_MEDIA_FRAMES_NO_STREAM: return AviOpenResult::kNoStream;
    case QEM_MEDIA_FRAMES_TOO_LARGE: return AviOpenResult::kTooLarge;
    default: return AviOpenResult::kNoDecoder;
    }
    m_file = std::move(file);
    return AviOpenResult::kOpened;
}

const uint8_t* AviDecoder::DecodeFrame(int32_t index) {
    return m_frames ? m_plugin->DecodeFrame(m_frames, index) : nullptr;
}

// ---- the texture manager's video textures

VRTexture* VRTextureManager::LoadAvi(const char* path, ScriptFile&& opened) {
    auto decoder = std::make_unique<AviDecoder>();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Frames are decoded one at a time: any file size will do.
    const int descriptor = opened.TakeDescriptor();
    std::shared_ptr<const MediaFile> file;
    if (descriptor >= 0) file = std::make_shared<const MediaFile>(descriptor, path);
    switch (decoder->Open(std::move(file), maxSize)) {
    case AviOpenResult::kOpened: break;
    case AviOpenResult::kNoStream: ReportError("Failed To Open The AVI Stream", nullptr); return nullptr;
    case AviOpenResult::kNoDecoder:
        ReportError("Failed To Open The AVI Frame. Make sure the appropriate VFW codec is installed.", nullptr);
        return nullptr;
    // Frames larger than the texture could never be uploaded into it.
    case AviOpenResult::kTooLarge: ReportError("AVI Resolution too high!", nullptr); return nullptr;
    }
    const int32_t w = decoder->FrameWidth(), h = decoder->FrameHeight();
    auto* blank = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 1));
    if (!blank) return nullptr;
    // The texture is never smaller than a frame: the largest size the GL
    // takes, the sides always rounded up, 8-bit texels.
    const int32_t savedMax = MaxTextureSize, savedQuality = TextureQuality;
    const float savedTolerance = TextureRoundingTolerance;
    MaxTextureSize = maxSize;
    TextureQuality = 2;
    TextureRoundingTolerance = 1.0f;
    VRTexture* t = CreateTextureFromBuffer(path, blank, w, h, 3, kTexNoMipmaps, 0, 0);
    MaxTextureSize = savedMax;
    TextureQuality = savedQuality;
    TextureRoundingTolerance = savedTolerance;
    if (!t) return nullptr;
    t->frameCount = decoder->FrameCount();
    t->framePeriod = decoder->FramePeriodMs();
    t->imageWidth = w;
    t->imageHeight = h;
    t->currentFrame = 0.0f;
    t->dynamic = 1;
    t->frameDecoder = decoder.release();
    return t;
}

namespace {

// `frame` modulo `count`, never negative.
int32_t WrapFrame(double frame, int32_t count) {
    double r = std::fmod(frame, static_cast<double>(count));
    if (r < 0) r += count;
    return static_cast<int32_t>(r);
}

}  // namespace

void VRTextureManager::UpdateAviFrame(VRTexture* t) {
    VRVideoDecoder* video = t->frameDecoder;
    const uint8_t* frame = nullptr;
    if (video && t->frameCount > 0) {
        const uint32_t now = timeGetTime();
        if (t->playState == 0 && t->rewindPending) {
            t->currentFrame = 0.0f;
            t->rewindPending = 0;
            frame = video->DecodeFrame(0);
            if (!frame) ReportError("VRTextureManager - Error in getting video frame (corrupted file?)", t->name);
        } else if (t->playState == 1) {
            const uint32_t elapsed = now - t->lastFrameTime;
            // A speed of 0 never reaches the next frame; a negative one plays backwards.
            const double period = static_cast<double>(t->framePeriod) / static_cast<double>(t->speed);
            if (!video->started || static_cast<double>(elapsed) >= period) {
                const double advance = video->started ? std::trunc(elapsed / period) : 0.0;
                video->started = true;
                double current = std::isfinite(t->currentFrame) ? std::trunc(t->currentFrame) : 0.0;
                const int32_t shown = (t->videoFlags & kLoopWhenPastEnd) && current >= t->frameCount
                                          ? 0
                                          : WrapFrame(current, t->frameCount);
                t->rewindPending = 1;
                t->lastFrameTime = now;
                frame = video->DecodeFrame(shown);
                if (!frame) ReportError("VRTextureManager - Error in getting video frame (corrupted file?)", t->name);
                t->currentFrame = static_cast<float>(WrapFrame(current + advance, t->frameCount));
            }
        }
    }
    // The frame goes to the texture now, whatever is bound, and never into
    // a list being compiled (which would hold every frame it was bound
    // with): a GL that can only bind it shows the next frame after the list.
    if (frame && !HoldsWork() && TextureGL::ActsNow(false))
        TextureGL::WriteTexels(t->glName, 0, 0, 0, t->imageWidth, t->imageHeight, GL_BGR, frame);
    // Whatever it shows, the picture is filtered linearly and shown upright
    // through the texture matrix.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const float w = static_cast<float>(t->imageWidth) / static_cast<float>(std::max(t->width, 1));
    const float h = static_cast<float>(t->imageHeight) / static_cast<float>(std::max(t->height, 1));
    if (!TextureGL::ActiveUnitHasMatrix()) return;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef(0.0f, h + 1.0f, 0.0f);
    glScalef(w, -h, 1.0f);
    glMatrixMode(GL_MODELVIEW);
}

VRTexture* VRTextureManager::LoadSwf(const char* /*path*/, int32_t /*flags*/) {
    // Movies are drawn by a player component this platform does not have.
    return nullptr;
}

// Video textures: the frames of the first video stream of an AVI file,
// decoded on demand into the blue-green-red, bottom-row-first layout the
// video texture uploads (see VRTextureManager::UpdateAviFrame).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/MediaFile.h"
#include "scene/VRTextureManager.h"

enum class AviOpenResult {
    kOpened,
    kNoStream,   // not an AVI file, no video stream, or a stream without frames
    kNoDecoder,  // no decoder for the stream's compression, or no picture size
    kTooLarge,   // a side longer than the limit given to Open
};

// One decoder per texture record: two textures of one file decode on their
// own and never disturb each other's position. The media plug-in decodes.
class AviDecoder final : public VRVideoDecoder {
public:
    AviDecoder();
    ~AviDecoder() override;
    AviDecoder(const AviDecoder&) = delete;
    AviDecoder& operator=(const AviDecoder&) = delete;

    // Reads the file's headers (null: nothing to read); the decoder keeps
    // the file while it lives. `maxSide` bounds both sides of the picture.
    // Without the plug-in no compression decodes (kNoDecoder).
    AviOpenResult Open(std::shared_ptr<const MediaFile> file, int32_t maxSide);

    // Width of the frames handed out: the picture's, rounded up to even (the
    // added column stays black).
    int32_t FrameWidth() const { return m_info.frameWidth; }
    int32_t FrameHeight() const { return m_info.height; }
    int32_t FrameCount() const { return m_info.count; }
    // Milliseconds per frame: the stream's duration over its frame count, at
    // least 1.
    uint32_t FramePeriodMs() const { return m_info.periodMs; }

    const uint8_t* DecodeFrame(int32_t index) override;

private:
    void Close();

    const QemMediaPlugin* m_plugin = nullptr;
    QemMediaFrames* m_frames = nullptr;
    QemMediaFramesInfo m_info = {};
    std::shared_ptr<const MediaFile> m_file;
};

// What the metafile plug-in and its renderer process (QemMetafileRenderer,
// beside the plug-in) say to each other (platform/helper): both ends are
// this module's build.
//
//   plug-in -> renderer: a RenderRequest carrying a memory file (memfd)
//     whose first `bytes` bytes are the metafile.
//   renderer -> plug-in: a RenderReply; when drawn, it carries the
//     renderer's memory file, whose first width x height x 3 bytes are the
//     texels.
//
// The renderer draws one metafile after another until its input ends, each
// under limits on its memory and processor time; a metafile that crashes,
// aborts or outlasts a limit ends it (its reply never comes), and the
// plug-in starts a new one for the next metafile.
#pragma once

#include <cstdint>

constexpr const char* kMetafileRendererFileName = "QemMetafileRenderer";

struct RenderRequest {
    int32_t kind = 0;  // QEM_METAFILE_ENHANCED or QEM_METAFILE_PLACEABLE
    int32_t boxWidth = 0, boxHeight = 0;
    int32_t width = 0, height = 0;
    uint64_t bytes = 0;
};

struct RenderReply {
    int32_t drawn = 0;  // 1 with the texels, 0 for records the libraries refuse
};

// The largest picture drawn (scene/MetafileTexture.h draws at most 4096 on
// a side).
constexpr int32_t kMaxRenderSide = 4096;
// The largest metafile taken (as scene/MetafileTexture.cpp reads).
constexpr uint64_t kMaxRenderBytes = uint64_t{64} << 20;

// The limits of one metafile of `bytes` bytes drawn at `texels` texels:
// memory beyond what the renderer holds before it (the converters keep the
// whole SVG, and cairo a surface of 4 bytes a texel), and processor seconds
// (typical metafiles take milliseconds); the plug-in waits twice that, and
// a few seconds more for a loaded machine.
constexpr uint64_t kRenderBaseMemory = uint64_t{512} << 20;
constexpr uint64_t kRenderMemoryPerByte = 64;
constexpr uint64_t kRenderMemoryPerTexel = 16;
constexpr uint64_t kRenderBaseSeconds = 4;
constexpr uint64_t kRenderBytesPerExtraSecond = uint64_t{4} << 20;

inline uint64_t RenderMemory(uint64_t bytes, uint64_t texels) {
    return kRenderBaseMemory + kRenderMemoryPerByte * bytes + kRenderMemoryPerTexel * texels;
}
inline uint64_t RenderSeconds(uint64_t bytes) { return kRenderBaseSeconds + bytes / kRenderBytesPerExtraSecond; }
inline uint64_t RenderWaitSeconds(uint64_t bytes) { return 2 * RenderSeconds(bytes) + 2; }

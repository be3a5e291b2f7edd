// Reads arbitrary bytes as the key blocks of one animation track, then
// evaluates every getter of the track over a spread of frames, around its
// keys and at the ends of the frame range.
#include <climits>
#include <cstdio>
#include <vector>

#include "scene/EngineServices.h"
#include "scene/VRAnimTrack.h"

namespace {

void Evaluate(const VRAnimTrack& track, int32_t frame) {
    float v[16], r, g, b;
    track.GetBezierPosition(frame, v);
    track.GetBezierScale(frame, v);
    track.GetRotation(frame, v);
    track.GetEulerRotation(frame, v, 0);
    track.GetEulerRotation(frame, v, 1);
    track.GetVisibility(frame, v);
    track.GetOpacity(frame, v);
    track.GetDiffuse(frame, &r, &g, &b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    TokenizerReset();
    VRAnimTrack track;
    for (int calls = 0; calls < 100000 && !track.ReadKeyBlock(f) && !std::feof(f); ++calls) {
    }
    std::fclose(f);
    // The reader never fills these; give them the rotation keys' values.
    track.opacityKeys = track.rotationKeys;
    track.opacityCount = track.rotationCount * 2;
    track.diffuseKeys = track.rotationKeys;
    track.diffuseCount = track.rotationCount;

    for (int32_t frame = -3; frame <= 40; ++frame) Evaluate(track, frame);
    for (int32_t frame : {INT_MIN, INT_MIN + 1, -1000000, 1000000, INT_MAX - 1, INT_MAX}) Evaluate(track, frame);
    for (const std::vector<float>* keys : {&track.positionKeys, &track.rotationKeys, &track.scaleKeys})
        for (size_t k = 0; k < keys->size() && k < 64; ++k) Evaluate(track, TruncatedFrame((*keys)[k]));
    track.ScalePositions(2, 0.5f, 3);
    return 0;
}

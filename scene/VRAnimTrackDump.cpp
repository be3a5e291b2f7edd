// The track block of character dumps.
#include <cstring>
#include <utility>
#include <vector>
#include <istream>
#include <ostream>

#include "scene/EngineServices.h"
#include "scene/VRAnimTrack.h"

// Gives the number of values each key of a channel takes in a dump, read from row `channel`,
// column `kind` of the table; the same widths size both Dump and Restore, which keeps the two in
// step.
int VRAnimTrack::DumpWidth(int channel, int32_t kind) {
    // A 0 entry marks a kind with no key layout for that channel; for example, row 1 with kind 2
    // gives 10 values per key, while row 0 with kind 2 gives 0.
    static const int kWidths[3][4] = {{3, 11, 0, 0}, {4, 11, 10, 4}, {7, 15, 0, 0}};
    // An out-of-range channel or kind also gives 0, so Values then sizes that channel's keys to
    // nothing while its count is still written and read.
    if (channel < kDumpPosition || channel > kDumpScale || kind < 0 || kind > 3) return 0;
    return kWidths[channel][kind];
}

namespace {

// Values of `count` keys of `width` values (none for a count below 1).
size_t Values(int32_t count, int width) { return count > 0 ? size_t(count) * size_t(width) : 0; }

}  // namespace

bool VRAnimTrack::Dump(std::ostream& out) const {
    const int32_t head[9] = {positionKind,    rotationKind,  scaleKind,    positionCount, rotationCount,
                             scaleCount,      visibilityCount, opacityCount, diffuseCount};
    // Worked example: 5 position keys of a kind whose width is 3 give 15 values in the dump.
    const size_t position = Values(positionCount, DumpWidth(kDumpPosition, positionKind));
    const size_t rotation = Values(rotationCount, DumpWidth(kDumpRotation, rotationKind));
    const size_t scale = Values(scaleCount, DumpWidth(kDumpScale, scaleKind));
    // Visibility and opacity keys take 2 values each and diffuse keys 4, whatever the kinds.
    const size_t visibility = Values(visibilityCount, 2), opacity = Values(opacityCount, 2);
    const size_t diffuse = Values(diffuseCount, 4);
    // The && chain stops at the first failed write and returns false, leaving a partial block in
    // the stream; the order here (header, six key arrays, defaults, mirror) is the order Restore
    // reads.
    return StreamWriteInts(out, head, 9) && StreamWriteWords(out, positionKeys, position, position) &&
           StreamWriteWords(out, rotationKeys, rotation, rotation) && StreamWriteWords(out, scaleKeys, scale, scale) &&
           StreamWriteWords(out, visibilityKeys, visibility, visibility) &&
           StreamWriteWords(out, opacityKeys, opacity, opacity) && StreamWriteWords(out, diffuseKeys, diffuse, diffuse) &&
           StreamWriteInts(out, defaultTransform, 16) && StreamWriteInts(out, defaultPosition, 3) &&
           StreamWriteInts(out, defaultRotation, 4) && StreamWriteInts(out, defaultScale, 3) &&
           StreamWriteInts(out, spare, 4) && StreamWriteInt(out, &mirror);
}

// Returns false on a short or bad block; the track is then unchanged, though the stream has been
// read up to the failure.
bool VRAnimTrack::Restore(std::istream& in) {
    int32_t head[9];
    if (!StreamReadInts(in, head, 9)) return false;
    // Only the six counts (slots 3 to 8) are checked; the kinds need no check because an unknown
    // kind gives width 0.
    for (int k = 3; k < 9; ++k)
        if (head[k] < 0) return false;
    // Read aside: the track changes only when the whole block is there.
    std::vector<float> keys[6];
    // These are the sizes Dump computed from the same header fields, so each key array reads back
    // with the length it was written with.
    const size_t sizes[6] = {Values(head[3], DumpWidth(kDumpPosition, head[0])),
                             Values(head[4], DumpWidth(kDumpRotation, head[1])),
                             Values(head[5], DumpWidth(kDumpScale, head[2])),
                             Values(head[6], 2),
                             Values(head[7], 2),
                             Values(head[8], 4)};
    for (int c = 0; c < 6; ++c)
        if (!StreamReadWords(in, keys[c], sizes[c])) return false;
    float transform[16], position[3], rotation[4], scaleValues[3], spareValues[4];
    int32_t mirrorValue;
    if (!StreamReadInts(in, transform, 16) || !StreamReadInts(in, position, 3) || !StreamReadInts(in, rotation, 4) ||
        !StreamReadInts(in, scaleValues, 3) || !StreamReadInts(in, spareValues, 4) || !StreamReadInt(in, &mirrorValue))
        return false;

    // Commit step, reached only after every read above succeeded.
    positionKind = head[0], rotationKind = head[1], scaleKind = head[2];
    positionCount = head[3], rotationCount = head[4], scaleCount = head[5];
    visibilityCount = head[6], opacityCount = head[7], diffuseCount = head[8];
    positionKeys = std::move(keys[0]);
    rotationKeys = std::move(keys[1]);
    scaleKeys = std::move(keys[2]);
    visibilityKeys = std::move(keys[3]);
    opacityKeys = std::move(keys[4]);
    diffuseKeys = std::move(keys[5]);
    std::memcpy(defaultTransform, transform, sizeof transform);
    std::memcpy(defaultPosition, position, sizeof position);
    std::memcpy(defaultRotation, rotation, sizeof rotation);
    std::memcpy(defaultScale, scaleValues, sizeof scaleValues);
    std::memcpy(spare, spareValues, sizeof spareValues);
    mirror = mirrorValue;
    return true;
}

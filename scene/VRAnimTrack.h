// The keyframe track of one animated component: position, rotation and
// scale keys of several kinds, visibility, opacity and diffuse-colour keys,
// and the component's default transform. Tracks are filled from the key blocks of the engine's text
// model and camera files (ReadKeyBlock) and evaluated frame by frame.
//
// Key layouts (4-byte values; "frame" is a float holding the frame number):
//   position, sampled: x, z, -y of the file's x, y, z; key k is frame k
//   position, Bezier:  frame, value, in tangent, out tangent (each stored
//                      as x, z, -y), an int32 flag: 11 values
//   rotation, sampled: axis x, y, z, angle in radians: 4 values, key k is
//                      frame k
//   rotation, Bezier:  frame, Euler x, y, z in radians, in and out tangent,
//                      an int32 flag: 11 values
//   rotation, TCB:     frame, axis x, y, z, angle in radians, tension,
//                      continuity, bias, ease in, ease out: 10 values
//   rotation, Euler:   frame, angles about x, y, z in degrees: 4 values
//   scale, sampled:    four values, then scale x, y, z: 7 values
//   scale, Bezier:     frame, scale x, y, z, eleven more, an int32: 15
//   visibility:        frame, value
//   opacity:           frame, transparency (0 opaque)
//   diffuse:           frame, red, green, blue
//
// Every evaluator checks the counts against what the key arrays hold, so a
// track from any file or dump never reads outside its keys.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <vector>

enum VRAnimKeyKind : int32_t {
    kKeysSampled = 0,
    kKeysBezier = 1,
    kKeysTcb = 2,
    kKeysEuler = 3,
};

class VRAnimTrack {
public:
    int32_t positionKind = kKeysSampled;
    int32_t rotationKind = kKeysSampled;
    int32_t scaleKind = kKeysSampled;
    int32_t positionCount = 0;
    int32_t rotationCount = 0;
    int32_t scaleCount = 0;
    int32_t visibilityCount = 0;
    int32_t opacityCount = 0;
    int32_t diffuseCount = 0;
    float defaultTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float defaultPosition[3] = {0, 0, 0};  // the camera files'
    float defaultRotation[4] = {0, 0, 0, 0};  // the camera files'
    float defaultScale[3] = {0, 0, 0};  // the model files' transform line
    float spare[4] = {0, 0, 0, 0};  // carried by dumps only
    std::vector<float> positionKeys;
    std::vector<float> rotationKeys;
    std::vector<float> scaleKeys;
    std::vector<float> visibilityKeys;
    std::vector<float> opacityKeys;
    std::vector<float> diffuseKeys;
    int32_t mirror = 0;  // the model files' mirror value

    VRAnimTrack();
    ~VRAnimTrack();
    VRAnimTrack(const VRAnimTrack&) = delete;
    VRAnimTrack& operator=(const VRAnimTrack&) = delete;

    // Values a key of each kind holds.
    static int PositionKeySize(int32_t kind) { return kind == kKeysBezier ? 11 : 3; }
    static int RotationKeySize(int32_t kind);
    static int ScaleKeySize(int32_t kind) { return kind == kKeysBezier ? 15 : 7; }

    // A track the model readers use as scratch: made on first use, lives
    // until the program ends.
    static VRAnimTrack& Scratch();

    // Reads one token and, when it names a key block, the block behind it.
    // True when the token was "}" (the end of the controller); false for any
    // other token, and at the end of the file (callers stop there too). A
    // key count is never taken beyond what the rest of the file can hold,
    // and keys the file breaks off in stay 0. `badCount`, when given, is set
    // when the block's count was negative or more than the file can hold.
    bool ReadKeyBlock(FILE* file, bool* badCount = nullptr);

    // 0 with a position; 1 past the last key, and at a frame after the last
    // key's that is not past its truncated frame (out untouched both
    // times); -1 without keys. Before the first key: the default
    // transform's translation.
    int32_t GetBezierPosition(int32_t frame, float* out) const;
    // As GetBezierPosition on the scale keys; before the first key the
    // default scale.
    int32_t GetBezierScale(int32_t frame, float* out) const;
    // The rotation of TCB or Bezier keys, accumulated over the keys up to
    // the frame's, as axis and angle in degrees [x, y, z, angle]: 0; 1 past
    // the last key (out untouched); -1 for another kind or no keys.
    int32_t GetRotation(int32_t frame, float* out) const;
    // The rotation matrix of the Euler keys at the frame (Rx Ry Rz with
    // order 0, Rz Ry Rx otherwise); 0, or -1 without keys.
    int32_t GetEulerRotation(int32_t frame, float* out, int32_t order) const;
    // The visibility step at the frame: 0; past the last key 1 for a track
    // of exactly one key, else 0 (the last value both times); 1.0 before
    // the first key; -1 without keys.
    int32_t GetVisibility(int32_t frame, float* out) const;
    // The opacity keys blended linearly, held at the ends: 0, -1 without
    // keys.
    int32_t GetOpacity(int32_t frame, float* out) const;
    // The diffuse keys blended as GetOpacity: 0, -1 without keys.
    int32_t GetDiffuse(int32_t frame, float* red, float* green, float* blue) const;
    // Sampled keys belong to frame k: key `frame` of a sampled channel, or
    // null for another kind or a frame outside the keys held (the caller's
    // pose then stays).
    const float* SampledPosition(int32_t frame) const;
    const float* SampledRotation(int32_t frame) const;
    const float* SampledScale(int32_t frame) const;
    // Multiplies every position key's stored components by the factors (for
    // Bezier keys the value and both tangents); nothing when one is 0.
    void ScalePositions(float sx, float sy, float sz);

    // --- Track block of character dumps (VRAnimTrackDump.cpp) ---------------
    // Raw little-endian words: the three kinds and six counts, the position,
    // rotation and scale keys (DumpWidth values per key of the kind, none
    // for a kind without one, whatever the count), the visibility, opacity
    // and diffuse keys, the default transform, position, rotation, scale
    // with the four spare values, and the mirror value. Keys the arrays lack
    // go out as zeros. False when the stream fails.
    bool Dump(std::ostream& out) const;
    // Reads a block; the counts are kept as read, each channel with count x
    // width values. A block that breaks off or holds a negative count gives
    // false and leaves the track as it was.
    bool Restore(std::istream& in);
    // Values a dumped key of the kind holds: position 3 / 11, rotation 4 /
    // 11 / 10 / 4, scale 7 / 15 for kinds 0, 1, 2, 3; 0 for any other kind.
    static int DumpWidth(int channel, int32_t kind);
    enum DumpChannel { kDumpPosition, kDumpRotation, kDumpScale };

private:
    // The first key i with key i's frame <= frame < key i+1's frame, else
    // the last key.
    static int32_t Segment(const std::vector<float>& keys, int32_t count, int size, int32_t frame);
    // The keys of `size` values the array really holds of `count`.
    static int32_t HeldKeys(const std::vector<float>& keys, int32_t count, int size);
    // GetBezierPosition and GetBezierScale: keys of `size` values, the
    // value at 1, tangents at `outTangent` of key i and `inTangent` of key
    // i + 1; interpolated only when `bezier`.
    static int32_t BezierVector(const std::vector<float>& keys, int32_t count, int size, int outTangent,
                                int inTangent, bool bezier, const float* before, int32_t frame, float* out);
    // GetOpacity and GetDiffuse: keys of 1 + n values.
    static int32_t LinearKeys(const std::vector<float>& keys, int32_t count, int n, int32_t frame, float* out);
};

// A key's frame value truncated toward zero, as frames compare with keys.
// Files may hold any float: values beyond the int range are held at its
// ends, and NaN counts as 0.
int32_t TruncatedFrame(float value);
// a + b held within the int range.
int32_t AddFrames(int32_t a, int32_t b);

// Cubic Bezier between two keys over a segment of d frames of 160 ticks:
// control points P0 + T0 L/3 and P1 + T1 L/3 with L = 160 d; u = t / d.
// A segment shorter than a frame (d <= 0) gives P0.
void InterpolateBezier(float* out, int32_t t, int32_t d, const float* p0, const float* p1, const float* t0,
                       const float* t1, int n);
// Kochanek-Bartels (TCB) between two keys: a and b hold n values each,
// then tension, continuity, bias, ease in and ease out. u = t / d, eased
// when a's ease out differs from b's ease in (and the two do not sum to
// 0); a segment shorter than a frame (d <= 0) gives a's values.
void InterpolateTcb(float* out, int32_t t, int32_t d, const float* a, const float* b, int n);

/*
 * Reads keyframe blocks from the engine's text files into a track's per-channel float arrays and
 * evaluates those arrays at integer frames. ReadKeyBlock matches a keyword against the format
 * table, parses the keys and moves Y/Z into engine order. It then replaces one channel's kind,
 * count and keys together. Each evaluator first bounds the stored count by the array (HeldKeys)
 * and finds the frame's key with Segment. It then holds, steps or blends, blending through
 * InterpolateBezier, InterpolateTcb or a linear mix. A key's frame is its first value, except in
 * sampled channels, where key k is frame k.
 */
#include "scene/VRAnimTrack.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "scene/EngineMath.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"

namespace {

// KeyArray picks the channel a block replaces. LeadingInt says whether each key opens with an
// integer that is skipped (sampled keys, whose index is their frame) or kept as a float (the
// visibility frame).
enum KeyArray { kPositionKeys, kRotationKeys, kScaleKeys, kVisibilityKeys };
enum LeadingInt { kNoLeadingInt, kDropLeadingInt, kKeepLeadingInt };

// One key-block keyword: which keys it fills with which kind, and how a key
// is written in the file: an optional leading integer, floats, an optional
// trailing integer (kept as its 4 bytes).
struct KeyBlockFormat {
    const char* keyword;
    KeyArray array;
    int32_t kind;
    LeadingInt leading;
    int floats;
    bool trailingInt;
    // Which of the floats start a vector stored as (x, z, -y): bit k for the
    // vector at value 1 + 3 k of the stored key.
    int swappedVectors;
};

// Each row's total width matches the key size the evaluators use: PsBez is 10 floats plus a
// trailing int, giving 11 (PositionKeySize), and VsSam is 1 kept int plus 1 float, giving 2.
// PsBez's swappedVectors of 7 sets bits 0 to 2, which swaps the value, the in tangent and the out
// tangent at 1, 4 and 7.
const KeyBlockFormat kKeyBlocks[] = {
    {"PsSam:", kPositionKeys, kKeysSampled, kDropLeadingInt, 3, false, 0},
    {"VsSam:", kVisibilityKeys, 0, kKeepLeadingInt, 1, false, 0},
    {"RtSam:", kRotationKeys, kKeysSampled, kDropLeadingInt, 4, false, 0},
    {"ScSam:", kScaleKeys, kKeysSampled, kDropLeadingInt, 7, false, 0},
    {"PsBez:", kPositionKeys, kKeysBezier, kNoLeadingInt, 10, true, 7},
    {"RtTcb:", kRotationKeys, kKeysTcb, kNoLeadingInt, 10, false, 0},
    {"RtBez:", kRotationKeys, kKeysBezier, kNoLeadingInt, 10, true, 0},
    {"RtIPA:", kRotationKeys, kKeysEuler, kNoLeadingInt, 4, false, 0},
    {"ScBez:", kScaleKeys, kKeysBezier, kNoLeadingInt, 14, true, 0},
};

// Turns (x, y, z) into (x, z, -y) in place; for example, (1, 2, 3) becomes (1, 3, -2).
void SwapToEngineAxes(float* v) {
    const float y = v[1];
    v[1] = v[2];
    v[2] = -y;
}

}  // namespace

VRAnimTrack::VRAnimTrack() { IncrementLiveObjects(); }

VRAnimTrack::~VRAnimTrack() { DecrementLiveObjects(); }

// Sampled and Euler rotation keys both hold 4 values, and so does any unknown kind.
int VRAnimTrack::RotationKeySize(int32_t kind) {
    switch (kind) {
        case kKeysBezier: return 11;
        case kKeysTcb: return 10;
        default: return 4;
    }
}

// The scan over the table does not stop at a match, so if keywords were repeated the last matching
// row would win.
bool VRAnimTrack::ReadKeyBlock(FILE* file, bool* badCount) {
    const char* token = TokenizerNextToken(file, 0);
    if (std::strcmp(token, "}") == 0) return true;
    const KeyBlockFormat* format = nullptr;
    for (const KeyBlockFormat& f : kKeyBlocks)
        if (std::strcmp(token, f.keyword) == 0) format = &f;
    if (!format) return false;

    // strtol gives 0 for a token that is not a number, so such a block reads no keys.
    long count = std::strtol(TokenizerNextToken(file, 0), nullptr, 10);
    // Every key takes at least two characters of the file: a count beyond
    // that is a broken file, not a reason to allocate.
    const long most = FileBytesLeft(file) / 2;
    if (badCount && (count < 0 || count > most)) *badCount = true;
    if (count < 0) count = 0;
    if (count > most) count = most;

    // Values per stored key: kept leading int, floats, trailing int. For RtBez this is 0 + 10 + 1
    // = 11 and for ScSam it is 0 + 7 + 0 = 7.
    const int size = (format->leading == kKeepLeadingInt ? 1 : 0) + format->floats + (format->trailingInt ? 1 : 0);
    std::vector<float> keys(size_t(count) * size_t(size), 0.0f);
    long read = 0;
    for (; read < count; ++read) {
        float* key = keys.data() + read * size;
        int v = 0;
        int integer = 0;
        bool whole = true;
        if (format->leading != kNoLeadingInt) {
            // A dropped leading integer must still be read, to move past it in the file.
            whole = std::fscanf(file, "%d", &integer) == 1;
            if (format->leading == kKeepLeadingInt) key[v++] = float(integer);
        }
        for (int k = 0; whole && k < format->floats; ++k) whole = std::fscanf(file, "%f", &key[v++]) == 1;
        if (whole && format->trailingInt) {
            whole = std::fscanf(file, "%d", &integer) == 1;
            // The integer's bits are copied into the float slot, so its 4 bytes are kept exactly;
            // converting it to float would change them.
            std::memcpy(&key[v], &integer, sizeof integer);
        }
        if (!whole) break;
        // Sampled position keys carry no frame value, so their vector starts at value 0, unlike
        // the Bezier vectors that swappedVectors places from value 1.
        if (format->array == kPositionKeys && format->kind == kKeysSampled) SwapToEngineAxes(key);
        for (int k = 0; k < 3; ++k)
            if (format->swappedVectors & (1 << k)) SwapToEngineAxes(key + 1 + 3 * k);
    }
    // Only the keys read whole count.
    keys.resize(size_t(read) * size_t(size));
    // A later block for the same channel replaces the earlier one entirely. Visibility has no kind
    // field.
    switch (format->array) {
        case kPositionKeys:
            positionKind = format->kind;
            positionCount = int32_t(read);
            positionKeys = std::move(keys);
            break;
        case kRotationKeys:
            rotationKind = format->kind;
            rotationCount = int32_t(read);
            rotationKeys = std::move(keys);
            break;
        case kScaleKeys:
            scaleKind = format->kind;
            scaleCount = int32_t(read);
            scaleKeys = std::move(keys);
            break;
        case kVisibilityKeys:
            visibilityCount = int32_t(read);
            visibilityKeys = std::move(keys);
            break;
    }
    // False after a block tells the caller to keep reading blocks.
    return false;
}

// This is a linear scan that compares the frame as a float with each key's first value. With keys
// at 0, 10 and 20, frame 15 gives 1, while frame 25 and frame -5 both give 2. With no keys it
// gives -1, so callers check the count first.
int32_t VRAnimTrack::Segment(const std::vector<float>& keys, int32_t count, int size, int32_t frame) {
    const float f = float(frame);
    for (int32_t i = 0; i + 1 < count; ++i)
        if (keys[size_t(i) * size] <= f && f < keys[size_t(i + 1) * size]) return i;
    return count - 1;
}

// For example, a count of 5 with 22 floats of 11-value keys gives 2.
int32_t VRAnimTrack::HeldKeys(const std::vector<float>& keys, int32_t count, int size) {
    if (count <= 0) return 0;
    return int32_t(std::min<size_t>(size_t(count), keys.size() / size_t(size)));
}

// The static is built on the first call and shared by every caller from then on.
VRAnimTrack& VRAnimTrack::Scratch() {
    static VRAnimTrack scratch;
    return scratch;
}

int32_t VRAnimTrack::BezierVector(const std::vector<float>& keys, int32_t count, int size, int outTangent,
                                  int inTangent, bool bezier, const float* before, int32_t frame, float* out) {
    count = HeldKeys(keys, count, size);
    if (count == 0) return -1;
    const float* k = keys.data();
    // The last key's frame is truncated before the comparison, and out is left untouched here.
    if (frame > TruncatedFrame(k[size_t(count - 1) * size])) return 1;
    if (k[0] > float(frame)) {
        std::memcpy(out, before, 3 * sizeof(float));
        return 0;
    }
    const int32_t i = Segment(keys, count, size, frame);
    const float* a = k + size_t(i) * size;
    if (float(frame) == a[0]) {
        std::memcpy(out, a + 1, 3 * sizeof(float));
        return 0;
    }
    // After the last key's frame but not past its truncation: nothing to
    // give, and the caller's pose stays.
    if (i == count - 1) return 1;
    const float* b = a + size;
    if (bezier)
        InterpolateBezier(out, TruncatedFrame(float(frame) - a[0]), TruncatedFrame(b[0] - a[0]), a + 1, b + 1,
                          a + outTangent, b + inTangent, 3);
    return 0;
}

int32_t VRAnimTrack::GetBezierPosition(int32_t frame, float* out) const {
    // Bezier keys: value at 1, in tangent at 4, out tangent at 7.
    return BezierVector(positionKeys, positionCount, PositionKeySize(kKeysBezier), 7, 4, positionKind == kKeysBezier,
                        defaultTransform + 12, frame, out);
}

int32_t VRAnimTrack::GetBezierScale(int32_t frame, float* out) const {
    // The out tangent is taken from values 12 to 14 of a key, the in tangent
    // from values 9 to 11 of the next.
    return BezierVector(scaleKeys, scaleCount, ScaleKeySize(kKeysBezier), 12, 9, scaleKind == kKeysBezier,
                        defaultScale, frame, out);
}

int32_t VRAnimTrack::GetRotation(int32_t frame, float* out) const {
    // Sampled and Euler rotation channels are evaluated by SampledRotation and GetEulerRotation.
    if (rotationKind != kKeysTcb && rotationKind != kKeysBezier) return -1;
    const bool tcb = rotationKind == kKeysTcb;
    const int size = RotationKeySize(rotationKind);
    const int32_t count = HeldKeys(rotationKeys, rotationCount, size);
    if (count == 0) return -1;
    const float* keys = rotationKeys.data();
    if (frame > TruncatedFrame(keys[size_t(count - 1) * size])) return 1;

    auto keyRotation = [&](int32_t k, float* q) {
        const float* key = keys + size_t(k) * size;
        if (tcb)
            AxisAngleToQuaternion(key + 1, q);
        else
            EulerToQuaternion(key[1], key[2], key[3], q, 1, 1);
    };
    // A frame before the first key finds no segment: the last key's.
    const int32_t i = Segment(rotationKeys, count, size, frame);
    float accumulated[4] = {0, 0, 0, 1};
    // The rotations of keys 0 through i are folded together in order, so each key's rotation is
    // composed onto all those before it.
    for (int32_t k = 0; k <= i; ++k) {
        float q[4];
        keyRotation(k, q);
        QuaternionProduct(accumulated, accumulated, q);
    }

    const bool last = i == count - 1;
    float delta[4];
    if (last) {
        keyRotation(i, delta);
    } else {
        const float* a = keys + size_t(i) * size;
        const float* b = a + size;
        // For example, keys at 10 and 20 with frame 14 give t = 4, d = 10 and u = 0.4.
        const int32_t t = TruncatedFrame(float(frame) - a[0]);
        const int32_t d = TruncatedFrame(b[0] - a[0]);
        if (tcb) {
            // From no rotation to key i + 1's, with each key's parameters.
            float from[9] = {0, 0, 0, 1};
            float to[9];
            keyRotation(i + 1, to);
            // Each 9-value block is a quaternion followed by the key's tension, continuity, bias,
            // ease in and ease out (key values 5 to 9). InterpolateTcb with n = 4 reads these
            // parameters from offset 4.
            std::memcpy(from + 4, a + 5, 5 * sizeof(float));
            std::memcpy(to + 4, b + 5, 5 * sizeof(float));
            InterpolateTcb(delta, t, d, from, to, 4);
        } else {
            float angles[3];
            // Euler angles at 1 to 3 are blended with key i's out tangent at 7 and key i + 1's in
            // tangent at 4, then turned into a quaternion.
            InterpolateBezier(angles, t, d, a + 1, b + 1, a + 7, b + 4, 3);
            EulerToQuaternion(angles[0], angles[1], angles[2], delta, 1, 1);
        }
    }
    // The delta's axis turned by the accumulated rotation.
    float deltaAxis[4], accumulatedAxis[4];
    QuaternionToAxisAngle(delta, deltaAxis);
    QuaternionToAxisAngle(accumulated, accumulatedAxis);
    // The accumulated angle comes back in radians and is passed converted to degrees.
    VectorRotateAxisAngle(accumulatedAxis[3] * kRadiansToDegrees, accumulatedAxis[0], accumulatedAxis[1],
                          accumulatedAxis[2], deltaAxis);
    AxisAngleToQuaternion(deltaAxis, delta);

    float result[4];
    if (last)
        std::memcpy(result, accumulated, sizeof result);
    else
        QuaternionProduct(result, delta, accumulated);
    QuaternionToAxisAngle(result, out);
    out[3] *= kRadiansToDegrees;
    return 0;
}

int32_t VRAnimTrack::GetEulerRotation(int32_t frame, float* out, int32_t order) const {
    const int size = RotationKeySize(kKeysEuler);
    const int32_t count = HeldKeys(rotationKeys, rotationCount, size);
    if (count == 0) return -1;
    const float* keys = rotationKeys.data();
    // Before the first key, the result is the default transform with its translation cleared,
    // keeping only its rotation part.
    if (keys[0] > float(frame)) {
        std::memcpy(out, defaultTransform, 16 * sizeof(float));
        out[12] = out[13] = out[14] = 0.0f;
        return 0;
    }
    const int32_t i = Segment(rotationKeys, count, size, frame);
    const float* a = keys + size_t(i) * size;
    // At a key's own frame, or from the last key on, the key's angles in degrees are applied as
    // matrix rotations in the order chosen by `order`.
    if (float(frame) == a[0] || i == count - 1) {
        MatrixStack stack;
        if (order == 0) {
            stack.Rotate(a[1], 1, 0, 0);
            stack.Rotate(a[2], 0, 1, 0);
            stack.Rotate(a[3], 0, 0, 1);
        } else {
            stack.Rotate(a[3], 0, 0, 1);
            stack.Rotate(a[2], 0, 1, 0);
            stack.Rotate(a[1], 1, 0, 0);
        }
        stack.ReadInto(out);
        return 0;
    }
    const float* b = a + size;
    // The quaternion product order that matches the matrices above.
    const uint8_t xyz = order == 0 ? 1 : 0;
    float q0[4], q1[4];
    EulerToQuaternion(a[1], a[2], a[3], q0, xyz, 0);
    EulerToQuaternion(b[1], b[2], b[3], q1, xyz, 0);
    // q and -q are the same rotation; negating q1 when the dot product is negative makes the blend
    // take the shorter arc.
    if (q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3] < 0)
        for (float& c : q1) c = -c;
    // For example, keys at 10 and 20 with frame 13 give s = 0.3.
    const float s = (float(frame) - a[0]) / (b[0] - a[0]);
    float q[4];
    for (int k = 0; k < 4; ++k) q[k] = q0[k] + (q1[k] - q0[k]) * s;
    float m[9];
    QuaternionToMatrix3(q, m);
    MatrixIdentity4(out);
    // The 3x3 result fills the first three values of each of the first three groups of four, and
    // the rest stays identity.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c * 4 + r] = m[c * 3 + r];
    return 0;
}

int32_t VRAnimTrack::GetVisibility(int32_t frame, float* out) const {
    const int32_t count = HeldKeys(visibilityKeys, visibilityCount, 2);
    if (count == 0) return -1;
    const float* keys = visibilityKeys.data();
    // Past the truncated last frame the last value holds; 1 is returned only when the track has
    // exactly one key.
    if (frame > TruncatedFrame(keys[size_t(count - 1) * 2])) {
        *out = keys[size_t(count - 1) * 2 + 1];
        return count == 1 ? 1 : 0;
    }
    if (keys[0] > float(frame)) {
        *out = 1.0f;
        return 0;
    }
    *out = keys[size_t(Segment(visibilityKeys, count, 2, frame)) * 2 + 1];
    return 0;
}

int32_t VRAnimTrack::LinearKeys(const std::vector<float>& keys, int32_t count, int n, int32_t frame, float* out) {
    const int size = 1 + n;
    count = HeldKeys(keys, count, size);
    if (count == 0) return -1;
    const float f = float(frame);
    const float* k = keys.data();
    const float* last = k + size_t(count - 1) * size;
    const float* chosen = nullptr;
    // Unlike the Bezier channels, the ends are found by comparing float frames directly: values
    // are held at the last key after its frame and at the first key before its frame.
    if (last[0] < f)
        chosen = last;
    else if (k[0] > f)
        chosen = k;
    else {
        const int32_t i = Segment(keys, count, size, frame);
        if (i == count - 1) {
            chosen = last;
        } else {
            const float* a = k + size_t(i) * size;
            const float* b = a + size;
            // The segment holds g0 <= f < g1, so g1 - g0 is above 0.
            const float g0 = a[0], g1 = b[0];
            // For example, g0 = 10, g1 = 20, f = 15 with values 0 and 1 gives 5 * 0 / 10 + 5 * 1 /
            // 10 = 0.5.
            for (int v = 1; v <= n; ++v) out[v - 1] = (g1 - f) * a[v] / (g1 - g0) + (f - g0) * b[v] / (g1 - g0);
            return 0;
        }
    }
    std::memcpy(out, chosen + 1, size_t(n) * sizeof(float));
    return 0;
}

int32_t VRAnimTrack::GetOpacity(int32_t frame, float* out) const {
    return LinearKeys(opacityKeys, opacityCount, 1, frame, out);
}

int32_t VRAnimTrack::GetDiffuse(int32_t frame, float* red, float* green, float* blue) const {
    float colour[3];
    const int32_t result = LinearKeys(diffuseKeys, diffuseCount, 3, frame, colour);
    if (result == 0) {
        *red = colour[0];
        *green = colour[1];
        *blue = colour[2];
    }
    return result;
}

namespace {

const float* SampledKey(const std::vector<float>& keys, int32_t count, int32_t kind, int size, int32_t frame) {
    // Sampled keys are indexed by frame, so the frame must lie within both the stored count and
    // the keys actually held.
    if (kind != kKeysSampled || frame < 0 || frame >= count) return nullptr;
    if (size_t(frame) >= keys.size() / size_t(size)) return nullptr;
    return keys.data() + size_t(frame) * size_t(size);
}

}  // namespace

const float* VRAnimTrack::SampledPosition(int32_t frame) const {
    return SampledKey(positionKeys, positionCount, positionKind, PositionKeySize(kKeysSampled), frame);
}

const float* VRAnimTrack::SampledRotation(int32_t frame) const {
    return SampledKey(rotationKeys, rotationCount, rotationKind, RotationKeySize(kKeysSampled), frame);
}

const float* VRAnimTrack::SampledScale(int32_t frame) const {
    return SampledKey(scaleKeys, scaleCount, scaleKind, ScaleKeySize(kKeysSampled), frame);
}

void VRAnimTrack::ScalePositions(float sx, float sy, float sz) {
    // One zero factor leaves every key unchanged.
    if (sx == 0.0f || sy == 0.0f || sz == 0.0f) return;
    const float factors[3] = {sx, sy, sz};
    if (positionKind == kKeysBezier) {
        const int size = PositionKeySize(kKeysBezier);
        // Only values 1 to 9 (value, in tangent, out tangent) are scaled, so the frame at 0 and
        // the flag at 10 keep their bits. Factors apply to components as stored, so sy meets the
        // value read from the file's z.
        for (size_t k = 0; k + size <= positionKeys.size(); k += size)
            for (int v = 0; v < 9; ++v) positionKeys[k + 1 + v] *= factors[v % 3];
    } else {
        for (size_t k = 0; k < positionKeys.size(); ++k) positionKeys[k] *= factors[k % 3];
    }
}

int32_t TruncatedFrame(float value) {
    // Only NaN compares unequal to itself.
    if (!(value == value)) return 0;
    // 2147483647.0f rounds to 2^31, so only values that would overflow are clamped; -7.9 truncates
    // to -7 and 3e9 becomes INT32_MAX.
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

int32_t AddFrames(int32_t a, int32_t b) {
    // The 64-bit sum cannot overflow, so INT32_MAX + 1 clamps to INT32_MAX instead of wrapping.
    const int64_t sum = int64_t(a) + int64_t(b);
    return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, sum)));
}

void InterpolateBezier(float* out, int32_t t, int32_t d, const float* p0, const float* p1, const float* t0,
                       const float* t1, int n) {
    if (d <= 0) {
        // A segment shorter than a frame: nothing to interpolate over.
        for (int k = 0; k < n; ++k) out[k] = p0[k];
        return;
    }
    // 4800 / 30 is 160 ticks per frame, so d = 3 gives a length of 480.
    const float length = float(d) * 4800.0f / 30.0f;
    const float u = float(t) / float(d);
    const float v = 1.0f - u;
    for (int k = 0; k < n; ++k) {
        const float c1 = p0[k] + t0[k] * length / 3.0f;
        const float c2 = p1[k] + t1[k] * length / 3.0f;
        // This is the cubic Bernstein form: u = 0 gives p0 and u = 1 gives p1.
        out[k] = v * v * v * p0[k] + 3 * u * v * v * c1 + 3 * u * u * v * c2 + u * u * u * p1[k];
    }
}

void InterpolateTcb(float* out, int32_t t, int32_t d, const float* a, const float* b, int n) {
    if (d <= 0) {
        for (int k = 0; k < n; ++k) out[k] = a[k];
        return;
    }
    const float* pa = a + n;  // tension, continuity, bias, ease in, ease out
    const float* pb = b + n;
    float u = float(t) / float(d);
    // An ease whose two ends sum to 0 has no curve: the time stays linear.
    if (pa[4] != pb[3] && pb[3] + pa[4] != 0.0f) u = TcbEase(pb[3], pa[4], u);
    const float u2 = u * u;
    // These are Hermite basis weights: at u = 0 only h00 is 1, giving a, and at u = 1 only h01 is
    // 1, giving b.
    const float h00 = u2 * (2 * u - 3) + 1;
    const float h10 = u + u2 * (u - 2);
    const float h01 = u2 * (3 - 2 * u);
    const float h11 = u2 * (u - 1);
    for (int j = 0; j < n; ++j) {
        // With only two keys given, the neighbours are mirrored through them: a = 1 and b = 3 give
        // previous = -1 and next = 5.
        const float previous = 2 * a[j] - b[j];
        const float next = 2 * b[j] - a[j];
        const float t0 = TcbTangent(0, pa[0], pa[1], pa[2], previous, a[j], b[j]);
        const float t1 = TcbTangent(1, pb[0], pb[1], pb[2], a[j], b[j], next);
        out[j] = h10 * t0 + h01 * b[j] + h00 * a[j] + h11 * t1;
    }
}

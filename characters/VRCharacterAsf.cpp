// Characters from ASF scenes: a tree of OBJECT and GROUP blocks (each a
// component with its triangle mesh file, placement, colour and visibility)
// inside the scene, an optional viewpoint, and keyframed paths that an
// animation list assigns to objects or to the viewpoint. A statement is its
// keyword, separator tokens the readers pass over, and its values; an object
// ends at a ";" followed by its own name.
//
// The working tables grow with the file. The viewpoint's keys are written
// once as a camera file beside the model, which the scene's camera
// animation reader reads.
#include <algorithm>
#include <array>
#include <unordered_map>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ModelTokens.h"
#include "meshes/formats/ScannedNumber.h"
#include "platform/DebugOutput.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"
#include "scene/VRScene.h"

namespace {

// Tokens between "VIEWPOINT" and its id.
constexpr int kViewpointSkip = 7;
// The fewest bytes of an object: "OBJECT", its "NAME" statement and the
// ";" and name that end it. No more components are made than the file can
// hold objects, nor than it has ";" tokens to end them.
constexpr int64_t kSmallestObjectBytes = 20;
// The keys the animation list hands out (each entry gives its path's
// frames to an object or the camera) are held to this many per byte of
// the file, beyond a start: entries past that are passed over, so that a
// long list of entries naming one long path cannot multiply them.
constexpr int64_t kKeysPerFileByte = 1;
constexpr int64_t kMostKeysAnyway = int64_t{1} << 16;

bool Is(const char* token, const char* word) { return std::strcmp(token, word) == 0; }

// The value of one frame of a path, channel by channel.
enum AsfChannel { kPosition, kOrientation, kColour, kOpacity, kVisibility, kChannels };

struct AsfFrame {
    float position[3] = {0, 0, 0};
    float orientation[3] = {0, 0, 0};
    float colour[3] = {1, 1, 1};
    float opacity = 1.0f;
    float visibility = 1.0f;
};

// "%f" in the C locale, whatever locale the process runs in.
void AppendFixed(std::string& out, double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    out.append(text, result.ptr);
}

void AppendFixed(std::string& out, std::initializer_list<double> values) {
    bool first = true;
    for (double v : values) {
        if (!first) out += ' ';
        AppendFixed(out, v);
        first = false;
    }
}

// The model path with its file name's extension (from the last dot after
// the last separator) replaced by ".cam", or ".cam" added.
std::string CameraPath(const std::string& modelPath) {
    const size_t slash = modelPath.find_last_of("/\\");
    const size_t dot = modelPath.find_last_of('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? modelPath.substr(0, dot) : modelPath) + ".cam";
}

}  // namespace

struct VRCharacter::AsfLoad {
    struct ListEntry {
        int32_t object, path, start, direction;
    };
    struct Path {
        int32_t id = 0, step = 0, frames = 0, first = 0;  // first: its first frame in `frames`
    };

    std::vector<ListEntry> list;
    std::vector<Path> paths;
    std::vector<AsfFrame> frames;  // of all paths, one after another
    std::vector<int32_t> objectIds;  // per component; -1 without an ID
    int32_t component = -2;  // the running component index; the scene is -1
    int32_t depth = 0;  // objects being read, one inside the other
    bool hasViewpoint = false;
    int32_t viewpointId = -1;
    float cameraLocation[3] = {0, 0, 0};
    float cameraOrientation[3] = {0, 0, 0};
    std::vector<std::array<float, 4>> cameraPositions;  // time, x, y, z
    std::vector<std::array<float, 4>> cameraOrientations;
    // A token read and handed back to the object reader.
    std::string pending;
    // The size of the file.
    int64_t fileBytes = 0;
};

int32_t VRCharacter::LoadASF(const std::string& name) {
    Allocate(0, 0, 0);
    componentCount = 0;
    const std::string path = std::string(BaseDirectory()) + name;
    bool refused = false;
    FILE* opened = OpenModel(path, &refused);
    if (!opened) return refused ? kCharacterFileRefused : -1;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(opened, &std::fclose);
    AsfLoad load;
    m_asf = &load;
    load.fileBytes = FileBytesLeft(file.get());

    int32_t listCount = 0, pathCount = 0, n = 0;
    {
        const ModelQuoteScope quotes;
        n = ReadAsfPaths(file.get(), &listCount, &pathCount);
    }
    n = int32_t(std::min<int64_t>(n, load.fileBytes / kSmallestObjectBytes + 1));
    Allocate(n, n, 0);
    std::fill(shownFlags.begin(), shownFlags.end(), 0);
    loadedObjectCount = n;
    load.objectIds.assign(size_t(n), -1);

    std::rewind(file.get());
    {
        const ModelQuoteScope quotes;
        ReadAsfObject(file.get(), -1, 0);
    }
    componentCount = std::clamp(load.component + 1, 0, n);

    if (componentCount > 0) {
        const float* top = tracks[0].defaultTransform;
        root->SetPivotPoint(top[12], top[13], top[14]);
    }
    ReserveChildNodes();
    for (int32_t i = 0; i < componentCount; ++i) {
        components[size_t(i)].id = i;
        components[size_t(i)].LinkToNewMesh(&meshes[size_t(i)]);
        HangComponent(i);
    }
    ComputeBoundingSphere(0);
    std::vector<int32_t> pathIds;
    for (const AsfLoad::Path& p : load.paths) pathIds.push_back(p.id);
    if (LoadStopped()) {
        m_asf = nullptr;
        Allocate(0, 0, 0);
        componentCount = 0;
        ReportError(kLoadStoppedError, path.c_str());
        return -1;
    }
    ApplyAsfPaths(load.objectIds, pathIds, listCount, pathCount);
    // The camera's keys, when the scene has a camera.
    if (load.hasViewpoint) WriteAsfCameraFile(path);
    m_asf = nullptr;

    for (int32_t i = 0; i < componentCount; ++i) {
        float shown = 0.0f;
        if (tracks[size_t(i)].GetVisibility(0, &shown) >= 0) shownFlags[size_t(i)] = int32_t(shown);
    }
    return 0;
}

int32_t VRCharacter::ReadAsfPaths(FILE* file, int32_t* listCount, int32_t* pathCount) {
    AsfLoad& load = *m_asf;
    char token[kModelTokenSize];
    auto next = [&]() { return ModelNextToken(file, token) == 0; };
    auto skip = [&](int n) {
        for (int k = 0; k < n; ++k) ModelNextToken(file, token);
    };
    int32_t objects = 0;
    bool counting = false;  // parentheses count once a PATHDEF came
    int32_t depth = 0;
    // The path being defined.
    bool inPath = false, keyframe = false;
    int32_t pathDepth = 0;
    AsfLoad::Path path;
    AsfFrame frame;
    bool given[kChannels] = {};
    bool pathGaveVisibility = false;
    // The animation list's group being read.
    bool inList = false, inGroup = false;
    std::vector<int32_t> group;

    auto closeFrame = [&]() {
        if (!std::any_of(given, given + kChannels, [](bool g) { return g; })) return;
        if (keyframe) {
            // The channels the frame did not give keep the previous frame's
            // values; visibility is 1 while the path gave none.
            const bool hasPrevious = int32_t(load.frames.size()) > path.first;
            const AsfFrame previous = hasPrevious ? load.frames.back() : AsfFrame();
            if (!given[kPosition]) std::copy_n(previous.position, 3, frame.position);
            if (!given[kOrientation]) std::copy_n(previous.orientation, 3, frame.orientation);
            if (!given[kColour]) std::copy_n(previous.colour, 3, frame.colour);
            if (!given[kOpacity]) frame.opacity = previous.opacity;
            if (!given[kVisibility]) frame.visibility = pathGaveVisibility ? previous.visibility : 1.0f;
        }
        load.frames.push_back(frame);
    };

    int32_t ends = 0;
    while (next()) {
        if (Is(token, "OBJECT") || Is(token, "GROUP")) {
            ++objects;
        } else if (Is(token, ";")) {
            ++ends;
        } else if (Is(token, "PATHDEF")) {
            counting = true;
            inPath = true;
            inList = false;
            keyframe = false;
            pathDepth = depth;
            path = AsfLoad::Path();
            path.first = int32_t(load.frames.size());
            pathGaveVisibility = false;
        } else if (Is(token, "ANIMATIONLIST")) {
            inList = true;
            inGroup = false;
        } else if (counting && Is(token, "(")) {
            ++depth;
            if (inPath && depth == pathDepth + 3) {
                frame = AsfFrame();
                std::fill(given, given + kChannels, false);
            }
            if (inList) {
                inGroup = true;
                group.clear();
            }
        } else if (counting && Is(token, ")")) {
            if (inPath && depth == pathDepth + 3) closeFrame();
            if (inList && inGroup && group.size() == 4) load.list.push_back({group[0], group[1], group[2], group[3]});
            inGroup = false;
            --depth;
            if (inPath && depth == pathDepth) {
                path.frames = int32_t(load.frames.size()) - path.first;
                load.paths.push_back(path);
                inPath = false;
            }
        } else if (inList && inGroup) {
            group.push_back(LeadingInt(token));
        } else if (inPath) {
            auto values = [&](float* out, int n, AsfChannel channel) {
                skip(1);
                for (int k = 0; k < n && next(); ++k) out[k] = LeadingReal(token);
                skip(1);
                given[channel] = true;
            };
            if (Is(token, "KEYFRAME")) {
                keyframe = true;
            } else if (Is(token, "FRAME_POS")) {
                values(frame.position, 3, kPosition);
            } else if (Is(token, "FRAME_ORIENT")) {
                values(frame.orientation, 3, kOrientation);
            } else if (Is(token, "FRAME_COLOR")) {
                values(frame.colour, 3, kColour);
            } else if (Is(token, "FRAME_TRANSP")) {
                float t = 0.0f;
                values(&t, 1, kOpacity);
                frame.opacity = 1.0f - t;
            } else if (Is(token, "FRAME_OBJVIS")) {
                values(&frame.visibility, 1, kVisibility);
                pathGaveVisibility = true;
            } else if (Is(token, "PATH_STEPS")) {
                skip(2);
                if (next()) path.step = LeadingInt(token);
            } else if (Is(token, "PATH_ID")) {
                skip(1);
                if (next()) path.id = LeadingInt(token);
            }
        }
    }
    *listCount = int32_t(load.list.size());
    *pathCount = int32_t(load.paths.size());
    return std::min(objects, ends);
}

int32_t VRCharacter::ReadAsfObject(FILE* file, int32_t parent, int32_t level) {
    AsfLoad& load = *m_asf;
    // An object nested deeper than a character's tree may hang ends the
    // reading, as the end of the file would.
    if (load.depth > kMostTreeDepth) return 0;
    ++load.depth;
    const int32_t result = ReadAsfObjectBody(file, parent, level);
    --load.depth;
    return result;
}

int32_t VRCharacter::ReadAsfObjectBody(FILE* file, int32_t parent, int32_t level) {
    AsfLoad& load = *m_asf;
    const int32_t i = ++load.component;
    // Every OBJECT and GROUP was counted: no more can come, whatever the
    // file; should one, the reading ends there.
    if (i >= m_allocated) return 0;
    const bool object = level > 0 && i >= 0;
    if (object) {
        parents[size_t(i)] = parent;
        if (SceneLoadCallback && m_allocated > 0) SceneLoadCallback(0, int32_t(int64_t(i) * 100 / m_allocated));
    }
    char token[kModelTokenSize];
    // The next token: the one handed back, else one from the file.
    auto next = [&]() {
        if (!load.pending.empty()) {
            std::snprintf(token, sizeof token, "%s", load.pending.c_str());
            load.pending.clear();
            return true;
        }
        return ModelNextToken(file, token) == 0;
    };
    auto skip = [&](int n) {
        for (int k = 0; k < n; ++k) next();
    };
    auto reals = [&](float* out) {
        skip(1);
        for (int k = 0; k < 3 && next(); ++k) out[k] = LeadingReal(token);
        skip(1);
    };
    std::string ownName;
    float location[3] = {0, 0, 0}, orientation[3] = {0, 0, 0}, offset[3] = {0, 0, 0};
    bool hadFile = false;
    bool inViewpoint = false;

    while (next()) {
        if (object && Is(token, "NAME")) {
            skip(1);
            ModelReadWord(file, token);
            ownName = token;
            SetName(i, ownName);
            skip(1);
        } else if (object && Is(token, "ID")) {
            skip(2);
            if (next()) load.objectIds[size_t(i)] = LeadingInt(token);
            skip(1);
        } else if (object && Is(token, "FILE")) {
            skip(1);
            ModelReadWord(file, token);
            const std::string meshFile = token;
            char line[kModelTokenSize + 64];
            std::snprintf(line, sizeof line, "currentID: %i parentID: %i: FILE: %s\n", int(i), int(parent),
                          meshFile.c_str());
            DebugOutput(line);
            meshes[size_t(i)].ReadAsfMeshFile(meshFile.c_str());
            hadFile = true;
            skip(1);
        } else if (object && Is(token, "COLOR")) {
            float rgb[3] = {0, 0, 0};
            reals(rgb);
            VRNewMesh& mesh = meshes[size_t(i)];
            if (rgb[0] >= 0 && rgb[1] >= 0 && rgb[2] >= 0 && mesh.materials) {
                for (VRMaterial& material : *mesh.materials) {
                    std::copy_n(rgb, 3, material.ambient);
                    std::copy_n(rgb, 3, material.diffuse);
                }
                mesh.MergeDuplicateMaterials();
            }
        } else if (object && Is(token, "OFFSET")) {
            reals(offset);
        } else if (object && Is(token, "VISIBLE")) {
            skip(1);
            if (next()) shownFlags[size_t(i)] = LeadingInt(token);
            skip(1);
        } else if (Is(token, "LOCATION") || Is(token, "ORIENTATION")) {
            const bool isLocation = Is(token, "LOCATION");
            float value[3] = {0, 0, 0};
            reals(value);
            if (inViewpoint) {
                std::copy_n(value, 3, isLocation ? load.cameraLocation : load.cameraOrientation);
                if (!isLocation) inViewpoint = false;
            } else {
                std::copy_n(value, 3, isLocation ? location : orientation);
            }
        } else if (Is(token, "VIEWPOINT")) {
            skip(kViewpointSkip);
            if (next()) load.viewpointId = LeadingInt(token);
            skip(1);
            load.hasViewpoint = true;
            inViewpoint = true;
        } else if (Is(token, "LIGHT")) {
            if (inViewpoint) std::fill_n(load.cameraOrientation, 3, 0.0f);
            inViewpoint = false;
        } else if (Is(token, "OBJECT") || Is(token, "GROUP")) {
            if (!ReadAsfObject(file, object ? i : -1, 1)) return 0;
        } else if (Is(token, "FACE")) {
            // A block of its own, named, skipped up to ";" and that name.
            TokenizerReset();
            if (!TokenizerSkipTo(file, "NAME", nullptr, nullptr, 0)) return 0;
            ModelNextToken(file, token);
            ModelReadWord(file, token);
            const std::string face = token;
            ModelNextToken(file, token);
            TokenizerReset();
            for (;;) {
                if (!TokenizerSkipTo(file, ";", nullptr, nullptr, 0)) return 0;
                if (Is(TokenizerNextToken(file, 0), face.c_str())) break;
            }
        } else if (object && Is(token, ";")) {
            if (!next()) return 0;
            if (token != ownName) {
                load.pending = token;
                continue;
            }
            // The end of the object: its mesh centred (and moved by the
            // offset when it came from a file), its placement T Rx Ry Rz.
            VRNewMesh& mesh = meshes[size_t(i)];
            mesh.CenterBoundingBox();
            if (hadFile) mesh.Translate(offset[0], offset[1], offset[2]);
            MatrixStack placement;
            placement.Translate(location[0], location[1], location[2]);
            placement.Rotate(orientation[0], 1, 0, 0);
            placement.Rotate(orientation[1], 0, 1, 0);
            placement.Rotate(orientation[2], 0, 0, 1);
            placement.ReadInto(tracks[size_t(i)].defaultTransform);
            return 1;
        }
    }
    return 0;
}

int32_t VRCharacter::ApplyAsfPaths(const std::vector<int32_t>& objectIds, const std::vector<int32_t>& pathIds,
                                   int32_t listCount, int32_t pathCount) {
    AsfLoad& load = *m_asf;
    const int32_t n = Components();
    // The first component and path of each id.
    std::unordered_map<int32_t, int32_t> componentOf, pathOf;
    for (int32_t k = std::min<int32_t>(n, int32_t(objectIds.size())) - 1; k >= 0; --k)
        componentOf[objectIds[size_t(k)]] = k;
    for (int32_t k = std::min<int32_t>(pathCount, int32_t(pathIds.size())) - 1; k >= 0; --k)
        pathOf[pathIds[size_t(k)]] = k;
    auto find = [](const std::unordered_map<int32_t, int32_t>& of, int32_t id) {
        const auto at = of.find(id);
        return at == of.end() ? -1 : at->second;
    };
    auto findComponent = [&](int32_t id) { return find(componentOf, id); };
    auto findPath = [&](int32_t id) { return find(pathOf, id); };
    const int64_t mostKeys = std::max(kMostKeysAnyway, load.fileBytes * kKeysPerFileByte);
    int64_t keysGiven = 0;
    // Each entry's component (-2 for the camera, -1 for none) and path.
    struct Resolved {
        int32_t entry, target, path;
    };
    std::vector<Resolved> resolved;
    std::vector<int64_t> keys(size_t(n), 0);
    int64_t cameraKeys = 0;
    for (int32_t e = 0; e < std::min<int32_t>(listCount, int32_t(load.list.size())); ++e) {
        const AsfLoad::ListEntry& entry = load.list[size_t(e)];
        const int32_t p = findPath(entry.path);
        const int32_t target =
            load.hasViewpoint && entry.object == load.viewpointId ? -2 : findComponent(entry.object);
        if (p < 0 || target == -1) continue;
        const int64_t frames = load.paths[size_t(p)].frames;
        if (keysGiven + frames > mostKeys) continue;
        keysGiven += frames;
        resolved.push_back({e, target, p});
        (target == -2 ? cameraKeys : keys[size_t(target)]) += frames;
    }

    for (int32_t i = 0; i < n; ++i) {
        VRAnimTrack& track = tracks[size_t(i)];
        const size_t k = size_t(keys[size_t(i)]);
        track.positionKind = kKeysBezier;
        track.rotationKind = kKeysEuler;
        track.positionKeys.assign(k * size_t(VRAnimTrack::PositionKeySize(kKeysBezier)), 0.0f);
        track.rotationKeys.assign(k * size_t(VRAnimTrack::RotationKeySize(kKeysEuler)), 0.0f);
        track.visibilityKeys.assign((k + 1) * 2, 0.0f);
        track.opacityKeys.assign(k * 2, 0.0f);
        track.diffuseKeys.assign(k * 4, 0.0f);
        track.positionCount = track.rotationCount = track.opacityCount = track.diffuseCount = 0;
        // The first visibility key is the shown flag at frame 0.
        track.visibilityKeys[1] = float(shownFlags[size_t(i)]);
        track.visibilityCount = 1;
    }
    load.cameraPositions.clear();
    load.cameraOrientations.clear();
    load.cameraPositions.reserve(size_t(cameraKeys));
    load.cameraOrientations.reserve(size_t(cameraKeys));

    float lastTime = -1.0f;
    for (const Resolved& r : resolved) {
        if (r.path < 0 || r.target == -1) continue;
        const AsfLoad::Path& path = load.paths[size_t(r.path)];
        const AsfLoad::ListEntry& entry = load.list[size_t(r.entry)];
        for (int32_t s = 0; s < path.frames; ++s) {
            // A path run backwards gives its frames from the last, at the
            // same increasing times.
            const int32_t source = entry.direction < 0 ? path.frames - 1 - s : s;
            const AsfFrame& f = load.frames[size_t(path.first + source)];
            const float time = float(int64_t(entry.start) + int64_t(path.step) * s);
            lastTime = std::max(lastTime, time);
            if (r.target == -2) {
                load.cameraPositions.push_back({time, f.position[0], f.position[1], f.position[2]});
                load.cameraOrientations.push_back({time, f.orientation[0], f.orientation[1], f.orientation[2]});
                continue;
            }
            const int32_t i = r.target;
            VRAnimTrack& track = tracks[size_t(i)];
            float* position = &track.positionKeys[size_t(track.positionCount++) * 11];
            position[0] = time;
            std::copy_n(f.position, 3, position + 1);
            const int32_t last = 1;
            std::memcpy(position + 10, &last, sizeof last);
            float* rotation = &track.rotationKeys[size_t(track.rotationCount++) * 4];
            rotation[0] = time;
            std::copy_n(f.orientation, 3, rotation + 1);
            float* visibility = &track.visibilityKeys[size_t(track.visibilityCount++) * 2];
            visibility[0] = time;
            visibility[1] = f.visibility;
            float* opacity = &track.opacityKeys[size_t(track.opacityCount++) * 2];
            opacity[0] = time;
            opacity[1] = f.opacity;
            if (f.opacity < 1.0f) transparencyClasses[size_t(i)] = 1;
            float* colour = &track.diffuseKeys[size_t(track.diffuseCount++) * 4];
            colour[0] = time;
            std::copy_n(f.colour, 3, colour + 1);
        }
    }
    if (load.cameraPositions.empty()) {
        // A camera without keys stays where the viewpoint puts it.
        load.cameraPositions.push_back(
            {0.0f, load.cameraLocation[0], load.cameraLocation[1], load.cameraLocation[2]});
        load.cameraOrientations.push_back(
            {0.0f, load.cameraOrientation[0], load.cameraOrientation[1], load.cameraOrientation[2]});
    }
    if (lastTime >= 0.0f) frameCount = TruncatedFrame(lastTime);
    return 0;
}

int32_t VRCharacter::WriteAsfCameraFile(const std::string& modelPath) {
    AsfLoad& load = *m_asf;
    const std::string path = CameraPath(modelPath);
    const std::string resolved = ResolveModelPath(path);
    if (ScriptFile::Open(resolved, 0).GetStatus() != ScriptFile::NotFound) return 1;
    const auto& p = load.cameraPositions;
    const auto& r = load.cameraOrientations;
    std::string text = "IDASF " + path + "\nCAMERA\nCamCount: 1\nCam# 0\n{\n\tName: Camera01\n\tType: Free\n";
    text += "\tPosCam: ";
    AppendFixed(text, {p[0][1], -p[0][3], p[0][2]});
    text += "\n\tRotCam: ";
    AppendFixed(text, {-r[0][1], -r[0][2], -r[0][3]});
    text += "\n\tAnimation: Str: " + std::to_string(TruncatedFrame(p.front()[0])) +
            " End: " + std::to_string(TruncatedFrame(p.back()[0])) + "\n";
    text += "\tAnimCam:\n\t{\n\t\tAnim_Ctrl: Y\n\t\tPsBez: " + std::to_string(p.size()) + "\n";
    for (const auto& key : p) {
        text += "\t\t ";
        AppendFixed(text, {key[0], key[1], -key[3], key[2]});
        text += " 0.0 0.0 0.0 0.0 0.0 0.0 6915\n";
    }
    text += "\t\tRtIPA: " + std::to_string(r.size()) + "\n";
    for (const auto& key : r) {
        text += "\t\t ";
        AppendFixed(text, {key[0], -key[1], -key[2], -key[3]});
        text += "\n";
    }
    text += "\t}\n\t}\n}\nENDCAMERA\n";
    // A file that cannot be made is passed over.
    ScriptFile::WriteAll(resolved, text.data(), text.size(), nullptr);
    return 0;
}

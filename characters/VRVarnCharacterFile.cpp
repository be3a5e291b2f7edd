// The skeleton character file: a keyword text of material blocks and
// numbered objects, each object one bone with its mesh, one of them
// possibly the skin. Read on the engine's shared tokenizer.
//
// Keywords are mostly found by skipping every token before them, so a
// missing one leaves its values at their defaults. What the file cannot be
// trusted with is checked as it is read:
// - a count (objects, frames, material blocks and sub-materials, vertices,
//   texture coordinates, triangles, groups, influences, keys) below 0 or
//   larger than the rest of the file can hold fails the load, with a
//   warning naming its keyword;
// - an index that points nowhere is dropped or held in range entry by
//   entry (triangle corners, triangle lines past the count, influences
//   naming no bone, material blocks and sub-materials, parents that are
//   out of range, the object itself, the skin or a cycle), and the object
//   gets one warning "Bad data in object:" with its name; the load goes on.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "meshes/MeshLoader.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ScannedNumber.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRTextureManager.h"

namespace {

// The largest character file read.
constexpr uint64_t kMaxCharacterFileBytes = uint64_t{256} << 20;

// The fewest bytes an item of each count takes in the file: a digit and a
// separator for every number it holds, or its closing keyword.
constexpr int64_t kVertexBytes = 6;
constexpr int64_t kTexCoordBytes = 4;
constexpr int64_t kTriangleBytes = 6;
constexpr int64_t kGroupBytes = 9;      // "ENDGROUP"
constexpr int64_t kBlockBytes = 7;      // "Class:"
constexpr int64_t kMaterialBytes = 4;   // "Am:"
constexpr int64_t kInfluenceBytes = 4;  // bone and weight
constexpr int64_t kDiffuseKeyBytes = 8;
constexpr int64_t kOpacityKeyBytes = 4;
// An object: "Obj:", "Par:", "TM:" with its 15 numbers, "MatID:", "V_List:",
// "TV_List:" and "I_List:" with their counts, and "Anim_Ctrl:".
constexpr int64_t kObjectBytes = 64;

// Creation flags of the level-of-detail copies.
constexpr int32_t kHalfSizeFlags = 24;
// Textures wider and higher than this get level-of-detail copies.
constexpr int32_t kDetailTextureSide = 32;
constexpr int kDetailLevels = 3;

constexpr const char* kNoBitmap = "NOT-BITMAP";
constexpr const char* kHAnimTag = "SkelType:H-AnimLOA3";

inline char* Next(FILE* file) {
    EndFileWhenStopped(file);
    return TokenizerNextToken(file, 0);
}

inline bool Is(const char* token, const char* keyword) { return token && std::strcmp(token, keyword) == 0; }

inline bool AtEnd(const char* token) { return !token || token[0] == '\n'; }

char* SkipTo(FILE* file, const char* keyword, const char* other = nullptr) {
    return TokenizerSkipTo(file, keyword, other, nullptr, 0);
}

float NextReal(FILE* file) { return LeadingReal(Next(file)); }

// The token is a decimal integer and nothing else.
bool IsInteger(const std::string& t) {
    const size_t sign = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    return t.size() > sign && t.find_first_not_of("0123456789", sign) == std::string::npos;
}
int32_t NextInt(FILE* file) { return LeadingInt(Next(file)); }

void ReadRgb(FILE* file, float* colour) {
    for (int k = 0; k < 3; ++k) colour[k] = NextReal(file);
    colour[3] = 1.0f;
}

// The texture manager the scene shares (none without a GL context).
class SharedManagerSource final : public VRVarnTextureSource {
public:
    VRTexture* GetTexture(const char* name, int32_t flags) override {
        VRTextureManager* m = SharedTextureManager();
        return m ? m->GetTexture(name, flags) : nullptr;
    }
    VRTexture* CreateHalfSizeCopy(VRTexture* source, int32_t flags) override {
        VRTextureManager* m = SharedTextureManager();
        return m ? m->CreateHalfSizeCopy(source, flags) : nullptr;
    }
    void BindTexture(VRTexture* texture, int32_t flags, int32_t unit) override {
        if (VRTextureManager* m = SharedTextureManager()) m->BindTexture(texture, flags, unit);
    }
};

// The weights of a vertex, heaviest first; a weight that is not a number
// counts as the lightest.
bool Heavier(const SkinInfluence& a, const SkinInfluence& b) {
    const float wa = std::isnan(a.weight) ? -INFINITY : a.weight;
    const float wb = std::isnan(b.weight) ? -INFINITY : b.weight;
    return wa > wb;
}

}  // namespace

struct VRVarnCharacter::LoadState {
    FILE* file = nullptr;
    // The file's size, taken once: finding it moves the stream, which then
    // reads its buffer again.
    int64_t fileBytes = 0;
    int32_t flags = 0;
    bool failed = false;
    // "Obj:" keywords in the whole file: the objects it can hold.
    int32_t objectKeywords = 0;
    // Per material block: its first material and its sub-material count.
    std::vector<int32_t> blockFirst;
    std::vector<int32_t> blockSize;
    // The object being read: its name, and whether something of it was
    // dropped or held in range.
    std::string objectName;
    bool badObject = false;
    // The influence list ended on the texture-coordinate keyword.
    bool texListPending = false;

    // The next token as a count of items of `itemBytes` bytes: false, with
    // a warning naming the keyword, when it is below 0 or more than the
    // rest of the file can hold (the load then fails).
    bool Count(const char* keyword, int64_t itemBytes, int32_t& n) {
        n = NextInt(file);
        // The last item needs no separator after it.
        if (n >= 0 && int64_t{n} * itemBytes <= BytesLeft() + 1) return true;
        ReportWarning(kBadCountWarning, keyword);
        failed = true;
        n = 0;
        return false;
    }

    int64_t BytesLeft() const {
        const long here = std::ftell(file);
        return here < 0 ? 0 : std::max<int64_t>(0, fileBytes - here);
    }

    // The material of group number j of an object of material block
    // `block`: material 0 for block -1; the block's first material when it
    // has one, else its sub-material j. A block or sub-material out of
    // range is held to the last there is.
    int32_t GroupMaterial(int32_t block, int32_t j, int32_t materials) {
        if (block == -1) return 0;
        const int32_t blocks = int32_t(blockFirst.size());
        const int32_t b = std::clamp(block, 0, std::max(blocks - 1, 0));
        const int32_t size = blocks > 0 ? blockSize[size_t(b)] : 0;
        const int32_t pick = size > 1 ? std::clamp(j, 0, size - 1) : 0;
        const int64_t m = blocks > 0 ? int64_t{blockFirst[size_t(b)]} + pick : 0;
        if (b != block || size < 1 || (size > 1 && pick != j) || m >= materials) badObject = true;
        return int32_t(std::min<int64_t>(m, materials - 1));
    }

    VRVarnTextureSource& Textures() {
        static SharedManagerSource shared;
        return textureSource ? *textureSource : static_cast<VRVarnTextureSource&>(shared);
    }
};

// --- Opening and the object loop ---------------------------------------------------

VRVarnCharacter::VRVarnCharacter(const char* name, int32_t flags) {
    const std::string file = name ? name : "";
    ScriptFile opened =
        ScriptFile::Open(PathResolver::Shared().Resolve(std::string(BaseDirectory()) + file), kMaxCharacterFileBytes);
    // A file that cannot be read leaves the character unloaded, quietly:
    // its owner says so (with the reason of a refused file).
    if (opened.IsOpen()) Load(opened.TakeStdio(), file.c_str(), flags);
    else refusal = opened.Refusal();
}

bool VRVarnCharacter::Load(FILE* file, const char* name, int32_t flags) {
    auto reset = [this]() {
        ReleaseSkeleton();
        Allocate(0, 0, 0);
        componentCount = 0;
        skeletonType = kSkeletonAlternative;
        hasSkin = 0;
        loaded = 0;
        highlightedBone = 0;
        currentIKChain = -1;
        motionStep = 0;
        drawOptions = 0;
        ikDebug = 0;
        sampledRotationMode = 1;
        ikAutoApply = 1;
        return false;
    };
    reset();
    if (!file) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    LoadState s;
    s.file = file;
    s.fileBytes = FileBytesLeft(file);
    s.flags = flags;
    TokenizerReset();
    if (!ReadHeader(s)) return reset();

    const int32_t n = componentCount;
    bones.reset(new VRBone[size_t(n)]);
    boneMeshes.reset(new VRBoneMesh[size_t(n)]);
    std::rewind(file);
    TokenizerReset();
    int32_t blocks = 0;
    if (SkipTo(file, "MatCount:") && !s.Count("MatCount:", kBlockBytes, blocks)) return reset();
    s.blockFirst.assign(size_t(blocks), 0);
    s.blockSize.assign(size_t(blocks), 0);
    ReadMaterials(s);
    if (s.failed) return reset();

    rootBone = std::make_unique<VRBone>();
    rootBone->index = kBoneIndexRoot;
    rootBone->kind = kBoneRoot;
    rootBone->owner = this;
    rootBone->objectScaleMode = (flags & kVarnLoadObjectScale) ? 1 : 0;
    rootBone->SetName((std::string("ROOT ") + (name ? name : "")).c_str());

    for (int32_t i = 0; i < n; ++i) {
        ReadObject(s, i);
        if (s.failed) return reset();
    }
    closer.reset();
    FinishLoad();
    return true;
}

bool VRVarnCharacter::ReadHeader(LoadState& s) {
    FILE* file = s.file;
    for (const char* t = Next(file); !AtEnd(t); t = Next(file)) {
        if (Is(t, "SKIN:")) hasSkin = 1;
        else if (Is(t, kHAnimTag)) skeletonType = kSkeletonHAnim;
        else if (Is(t, "Obj:")) ++s.objectKeywords;
    }
    std::rewind(file);
    TokenizerReset();
    int32_t n = 0, frames = 0;
    if (SkipTo(file, "NObj:")) {
        n = NextInt(file);
        if (n < 0 || n > s.objectKeywords || int64_t{n} * kObjectBytes > s.BytesLeft() + kObjectBytes) {
            ReportWarning(kBadCountWarning, "NObj:");
            return false;
        }
    }
    if (SkipTo(file, "NFrames:")) {
        frames = NextInt(file);
        if (frames < 0) {
            ReportWarning(kBadCountWarning, "NFrames:");
            return false;
        }
    }
    if (!SkipTo(file, "Animation_mode:") || !Is(Next(file), "Keyframe")) {
        ReportWarning(kKeyframeExpectedWarning, nullptr);
        return false;
    }
    Allocate(n, 0, 0);
    componentCount = n;
    frameCount = frames;
    return true;
}

void VRVarnCharacter::ReadObject(LoadState& s, int32_t i) {
    FILE* file = s.file;
    s.badObject = false;
    s.texListPending = false;
    s.objectName.clear();
    VRBone& bone = bones[size_t(i)];
    if (SkipTo(file, "Obj:")) {
        if (NextInt(file) != i) ReportError(kWrongObjectError, nullptr);
        s.objectName = TokenizerReadLine(file);
        bone.SetName(s.objectName.c_str());
        SetName(i, s.objectName);
    }
    if (SkipTo(file, "Par:")) parents[size_t(i)] = NextInt(file);
    ReadObjectMesh(s, i);
    if (s.failed) return;
    VRBoneMesh& mesh = boneMeshes[size_t(i)];
    mesh.materials = materials;
    mesh.owner = this;
    bone.kind = mesh.skin ? kBoneSkin : kBoneOrdinary;
    bone.id = i;
    LinkObject(s, i);
    if (s.badObject) ReportWarning(kBadObjectWarning, s.objectName.c_str());
}

void VRVarnCharacter::LinkObject(LoadState& s, int32_t i) {
    const int32_t n = componentCount;
    VRBone& bone = bones[size_t(i)];
    VRBoneMesh& mesh = boneMeshes[size_t(i)];
    int32_t& p = parents[size_t(i)];
    if (p < -1 || p >= n || p == i) {
        s.badObject = true;
        p = -1;
    }
    if (mesh.skin) {
        if (skinBone) {
            ReportWarning(kSecondSkinWarning, nullptr);
            // The later skin is the character's: the earlier one's mesh
            // keeps its geometry, no longer a skin.
            VRBoneMesh& earlier = boneMeshes[size_t(skinBone->index)];
            earlier.skin = 0;
            earlier.deformer.reset();
        }
        skinBone = std::make_unique<VRBone>();
        skinBone->kind = kBoneSkin;
        skinBone->index = i;
        skinBone->owner = this;
        skinBone->SetMesh(&mesh);
        mesh.deformer->ResetGroups(mesh.SubsetCount());
        return;
    }
    bone.index = i;
    bone.carrierIndex = i;
    bone.owner = this;
    bone.SetMesh(&mesh);
    // The translation of the object's transform is the bone's joint.
    float* t = tracks[size_t(i)].defaultTransform;
    const float x = t[12], y = t[13], z = t[14];
    t[12] = t[13] = t[14] = 0.0f;
    VRBone* parent = p == -1 ? rootBone.get() : &bones[size_t(p)];
    // How deep the parent hangs so far (up to the root, or to a bone not
    // hung yet): a bone no deeper than a character's tree may go keeps the
    // walks over the bones, and the cycle test below, short.
    int32_t depth = 0;
    for (const VRBone* b = parent; b && !b->IsRoot() && depth < kMostTreeDepth; b = b->parent) ++depth;
    // A parent that is the skin, hangs too deep, or would close a cycle:
    // the root.
    if (parent->kind == kBoneSkin || depth >= kMostTreeDepth || parent->AddChild(&bone, x, y, z) < 0) {
        s.badObject = true;
        p = -1;
        rootBone->AddChild(&bone, x, y, z);
    }
    bone.SetRotationMatrix(t);
}

void VRVarnCharacter::HoldBonesToDepth() {
    // Bones hung under bones read after them can still end up deeper than a
    // tree may go: every kMostTreeDepth levels the chain is cut, the bone
    // there hanging on the root with its subtree.
    const int32_t n = componentCount;
    auto arrayIndex = [&](const VRBone* b) {
        const int32_t k = b ? b->index : -1;
        return k >= 0 && k < n && &bones[size_t(k)] == b ? k : -1;
    };
    std::vector<int32_t> depth(size_t(n), -1);
    std::vector<uint8_t> cut(size_t(n), 0);
    std::vector<int32_t> path;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        path.clear();
        int32_t base = 0;
        for (int32_t k = arrayIndex(&bones[size_t(i)]); k >= 0; k = arrayIndex(bones[size_t(k)].parent)) {
            if (depth[size_t(k)] >= 0) {
                base = depth[size_t(k)];
                break;
            }
            path.push_back(k);
        }
        for (size_t j = path.size(); j-- > 0;) {
            const int32_t k = path[j];
            depth[size_t(k)] = ++base;
            if (base > kMostTreeDepth && (base - 1) % kMostTreeDepth == 0) cut[size_t(k)] = any = true;
        }
    }
    if (!any) return;
    auto isCut = [&](const VRBone* b) {
        const int32_t k = arrayIndex(b);
        return k >= 0 && cut[size_t(k)];
    };
    // Each parent's children are filtered once.
    for (int32_t i = 0; i < n; ++i) {
        auto& children = bones[size_t(i)].childBones;
        children.erase(std::remove_if(children.begin(), children.end(), isCut), children.end());
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!cut[size_t(i)]) continue;
        VRBone& bone = bones[size_t(i)];
        rootBone->childBones.push_back(&bone);
        bone.parent = rootBone.get();
        parents[size_t(i)] = -1;
        ReportWarning(kBadObjectWarning, bone.name);
    }
}

void VRVarnCharacter::FinishLoad() {
    drawOptions = kVarnLoadedDrawOptions;
    HoldBonesToDepth();
    // A bone hung on an object that turned out to be the skin later in the
    // file hangs on the root instead.
    for (int32_t i = 0; i < componentCount; ++i) {
        VRBone& bone = bones[size_t(i)];
        if (bone.kind != kBoneOrdinary || !bone.parent || bone.parent->kind != kBoneSkin) continue;
        bone.DetachFromParent();
        rootBone->AddChild(&bone, bone.position[0], bone.position[1], bone.position[2]);
        parents[size_t(i)] = -1;
        ReportWarning(kBadObjectWarning, bone.name);
    }
    VRVarnNewMeshSkin* skin = Skin();
    if (skin) {
        skin->CaptureRestPositions();
        skin->CaptureRestNormals();
        // Before the object scales: rebinding deforms the skin by groups.
        skin->BuildGroupMembership();
    }
    ComputeBindPose();
    if (rootBone->objectScaleMode) {
        rootBone->ApplyObjectScale();
        RebindSkin();
    }
    SaveInitialPose();
    CreateIKChains();
    loaded = 1;
}

// --- Materials ---------------------------------------------------------------------

void VRVarnCharacter::ReadMaterials(LoadState& s) {
    FILE* file = s.file;
    // First pass: the material entries up to the end of the section.
    int32_t entries = 0;
    for (const char* t = Next(file); !AtEnd(t) && !Is(t, "ENDMATERIALS"); t = Next(file))
        if (Is(t, "Am:")) ++entries;
    std::rewind(file);
    TokenizerReset();

    // One more record than the entries, left at its defaults.
    materials = std::make_shared<VRMaterialArray>(size_t(entries) + 1);
    int32_t read = 0;
    for (size_t b = 0; b < s.blockFirst.size() && !std::feof(file); ++b) {
        s.blockFirst[b] = std::min(read, entries);
        int32_t subs = 1;
        if (SkipTo(file, "Class:") && Is(Next(file), "Multi") && SkipTo(file, "NSubs:") &&
            !s.Count("NSubs:", kMaterialBytes, subs))
            return;
        s.blockSize[b] = subs;
        // A block cannot hold more sub-materials than the section has
        // entries left: reading on would take the objects for materials.
        for (int32_t j = 0; j < subs && read < entries && !std::feof(file); ++j) {
            ReadMaterialEntry(s, (*materials)[size_t(read)]);
            if (s.failed) return;
            ++read;
        }
    }
    materials->resize(size_t(read) + 1);
    materialCount = read + 1;
}

void VRVarnCharacter::ReadMaterialEntry(LoadState& s, VRMaterial& m) {
    FILE* file = s.file;
    if (SkipTo(file, "Am:")) ReadRgb(file, m.ambient);
    if (SkipTo(file, "Di:")) ReadRgb(file, m.diffuse);
    if (SkipTo(file, "Sp:")) ReadRgb(file, m.specular);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(black, black + 4, m.emission);
    if (SkipTo(file, "Tr:")) m.transparency = NextReal(file);
    if (SkipTo(file, "Sh:")) m.shininess = NextReal(file) * 128.0f;
    const char* t = SkipTo(file, "Tx:", "SI:");
    if (Is(t, "SI:")) {
        ReadRgb(file, m.emission);
        t = SkipTo(file, "Tx:");
    }
    if (t && Next(file)[0] == 'Y') {
        ReadTexture(s, m, 0);
        Next(file);  // closes the description
    }
    t = Next(file);
    if (Is(t, "TS:")) {
        if (Next(file)[0] == 'Y') ReadTexture(s, m, 1);
        t = Next(file);
    }
    for (; !Is(t, "}") && !AtEnd(t); t = Next(file)) {
        int32_t n = 0;
        if (Is(t, "DifKeys:")) {
            if (!s.Count("DifKeys:", kDiffuseKeyBytes, n)) return;
            m.diffuseKeys.assign(size_t(n), {});
            for (auto& key : m.diffuseKeys)
                for (float& v : key) v = NextReal(file);
        } else if (Is(t, "OpKeys:")) {
            if (!s.Count("OpKeys:", kOpacityKeyBytes, n)) return;
            m.opacityKeys.assign(size_t(n), {});
            for (auto& key : m.opacityKeys)
                for (float& v : key) v = NextReal(file);
        }
    }
    if (m.transparency > 0.0f)
        for (float* colour : {m.ambient, m.diffuse, m.specular, m.emission}) colour[3] = 1.0f - m.transparency;
}

void VRVarnCharacter::ReadTexture(LoadState& s, VRMaterial& m, int layer) {
    FILE* file = s.file;
    std::string name;
    if (SkipTo(file, "FN:")) name = TokenizerReadLine(file);
    if (!Is(Next(file), "}")) {
        VRTextureTransform& transform = m.layer[layer];
        for (;;) {
            const std::string key = Next(file);
            if (AtEnd(key.c_str())) break;
            const float v = NextReal(file);
            if (key == "UA:") transform.rotation[0] = v;
            else if (key == "VA:") transform.rotation[1] = v;
            else if (key == "WA:") transform.rotation[2] = v;
            else if (key == "UO:") transform.offset[0] = v;
            else if (key == "VO:") transform.offset[1] = v;
            else if (key == "UT:") transform.tiling[0] = v;
            else if (key == "VT:") {
                transform.tiling[1] = v;
                break;
            }
        }
    }
    if (name == kNoBitmap || name.empty()) return;
    SetMaterialName(layer == 0 ? m.textureName : m.secondTextureName, name);
    if (s.flags & kVarnLoadNoTextures) return;
    VRVarnTextureSource& textures = s.Textures();
    VRTexture* texture = textures.GetTexture(name.c_str(), 0);
    if (!texture) return;
    m.SetLayerTexture(layer, texture);
    if (layer == 0 && (s.flags & kVarnLoadTextureDetail) && texture->width > kDetailTextureSide &&
        texture->height > kDetailTextureSide) {
        VRTexture* level = texture;
        for (int k = 1; k <= kDetailLevels && level; ++k) {
            level = textures.CreateHalfSizeCopy(level, kHalfSizeFlags);
            if (!level) break;
            m.texture[k] = VRTextureRef(level);
            textures.BindTexture(level, 1, 0);
        }
    }
    textures.BindTexture(texture, 1, 0);
}

// --- Objects -----------------------------------------------------------------------

void VRVarnCharacter::ReadObjectMesh(LoadState& s, int32_t i) {
    FILE* file = s.file;
    VRBone& bone = bones[size_t(i)];
    VRBoneMesh& mesh = boneMeshes[size_t(i)];
    VRAnimTrack& track = tracks[size_t(i)];

    if (SkipTo(file, "TM:")) {
        // Three axes and a translation, column by column.
        static const int kElements[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
        float* m = track.defaultTransform;
        std::fill(m, m + 16, 0.0f);
        m[15] = 1.0f;
        for (int e : kElements) m[e] = NextReal(file);
        for (float& v : bone.objectScale) v = NextReal(file);
    }
    const int32_t block = SkipTo(file, "MatID:") ? NextInt(file) : -1;

    int32_t vertices = 0;
    if (SkipTo(file, "V_List:") && !s.Count("V_List:", kVertexBytes, vertices)) return;
    mesh.positions.assign(size_t(vertices) * 3, 0.0f);
    for (float& v : mesh.positions) v = NextReal(file);
    mesh.vertexCount = vertices;

    if (hasSkin && SkipTo(file, "SKIN:") && Is(Next(file), "Y")) {
        mesh.skin = 1;
        mesh.deformer = std::make_unique<VRVarnNewMeshSkin>(&mesh, componentCount, vertices);
        ReadInfluences(s, *mesh.deformer, vertices);
        if (s.failed) return;
    }

    int32_t texCoords = 0;
    if ((s.texListPending || SkipTo(file, "TV_List:")) && !s.Count("TV_List:", kTexCoordBytes, texCoords)) return;
    mesh.texCoords.assign(size_t(texCoords) * 2, 0.0f);
    for (float& v : mesh.texCoords) ScanReal(file, v);
    mesh.texCoordCount = texCoords;

    int32_t faces = 0, groups = 0;
    if (SkipTo(file, "I_List:") &&
        (!s.Count("I_List:", kTriangleBytes, faces) || !s.Count("I_List:", kGroupBytes, groups)))
        return;
    mesh.subsets.clear();
    mesh.subsets.resize(size_t(groups));
    const std::vector<int32_t> numbers = ReadGroups(s, i, faces, groups);
    for (size_t g = 0; g < numbers.size(); ++g)
        mesh.subsets[g].materialIndex = s.GroupMaterial(block, numbers[g], materialCount);

    // The controller.
    if (Is(Next(file), "Anim_Ctrl:") && Is(Next(file), "Y")) {
        bool badCount = false;
        while (!track.ReadKeyBlock(file, &badCount) && !std::feof(file) && !badCount) {
        }
        if (badCount) {
            ReportWarning(kBadCountWarning, "Anim_Ctrl:");
            s.failed = true;
            return;
        }
    }

    mesh.translucent.assign(mesh.subsets.size(), 0);
    mesh.subsetScratch.assign(mesh.subsets.size(), 0);
    mesh.frameCount = 1;
    mesh.ComputeBoundingBox();
    mesh.ComputeSubsetBoundingBoxes();
    MeshLoader::ComputeFaceNormals(mesh);
    MeshLoader::ComputeVertexNormals(mesh);
}

void VRVarnCharacter::ReadInfluences(LoadState& s, VRVarnNewMeshSkin& skin, int32_t vertices) {
    FILE* file = s.file;
    std::vector<SkinInfluence> pairs;
    for (int32_t k = 0; k < vertices; ++k) {
        const std::string number = Next(file);
        // Anything but the record of this vertex ends the list; the
        // vertices after it keep empty records.
        if (!IsInteger(number) || LeadingInt(number.c_str()) != k) {
            s.texListPending = number == "TV_List:";
            return;
        }
        int32_t count = 0;
        if (!s.Count("SKIN:", kInfluenceBytes, count)) return;
        pairs.clear();
        for (int32_t c = 0; c < count; ++c) {
            SkinInfluence pair;
            pair.bone = NextInt(file);
            pair.weight = NextReal(file);
            if (pair.bone >= 0 && pair.bone < componentCount)
                pairs.push_back(pair);
            else
                s.badObject = true;
        }
        VertexInfluences& record = skin.influences[size_t(k)];
        if (pairs.size() > size_t(kMaxSkinInfluences)) {
            // The four heaviest, weighing 1 together.
            std::stable_sort(pairs.begin(), pairs.end(), Heavier);
            pairs.resize(kMaxSkinInfluences);
            float sum = 0.0f;
            for (const SkinInfluence& p : pairs) sum += p.weight;
            if (sum > 0.0f && std::isfinite(sum))
                for (SkinInfluence& p : pairs) p.weight /= sum;
        }
        record.count = int16_t(pairs.size());
        std::copy(pairs.begin(), pairs.end(), record.entries);
    }
}

std::vector<int32_t> VRVarnCharacter::ReadGroups(LoadState& s, int32_t i, int32_t faces, int32_t groups) {
    FILE* file = s.file;
    VRBoneMesh& mesh = boneMeshes[size_t(i)];
    std::vector<int32_t> numbers(size_t(groups), 0);
    std::vector<int32_t> triangles, textureIndexes;
    const size_t most = size_t(faces) * 3;
    if (faces > 0 && groups > 0) {
        int32_t current = 0;
        VRMeshSubset* group = nullptr;  // the open group
        // Triangle k of a group has the group's texture triangle k: the
        // texture triangle of a dropped triangle goes with it.
        int32_t lines = 0, textureLines = 0;
        std::vector<int32_t> droppedLines;
        for (const char* t = Next(file); !AtEnd(t); t = Next(file)) {
            if (Is(t, "NEWGROUP:")) {
                const int32_t j = NextInt(file);
                group = &mesh.subsets[size_t(current)];
                const std::string name = s.objectName + " " + std::to_string(j);
                group->SetDescription(name.c_str(), name.size());
                group->quadCount = group->textureQuadCount = 0;
                group->triangleCount = group->textureTriangleCount = 0;
                group->box.reset();
                group->wrapMode = kWrapClamp;
                numbers[size_t(current)] = j;
                group->firstIndex = int32_t(triangles.size());
                group->firstTextureIndex = int32_t(textureIndexes.size());
                lines = textureLines = 0;
                droppedLines.clear();
            } else if (Is(t, "I:")) {
                int32_t c[4] = {0, 0, 0, 0};
                bool keep = ScanInt(file, c[0]) && ScanInt(file, c[1]) && ScanInt(file, c[2]);
                ScanInt(file, c[3]);  // read and not used
                if (!group) continue;
                const int32_t line = lines++;
                for (int k = 0; k < 3 && keep; ++k) keep = c[k] >= 0 && c[k] < mesh.vertexCount;
                if (!keep || triangles.size() >= most) {
                    s.badObject = true;
                    droppedLines.push_back(line);
                    continue;
                }
                triangles.insert(triangles.end(), c, c + 3);
                ++group->triangleCount;
            } else if (Is(t, "TI:")) {
                int32_t c[3] = {0, 0, 0};
                const bool read = ScanInt(file, c[0]) && ScanInt(file, c[1]) && ScanInt(file, c[2]);
                if (!group) continue;
                const int32_t line = textureLines++;
                if (std::find(droppedLines.begin(), droppedLines.end(), line) != droppedLines.end()) continue;
                if (!read || mesh.texCoordCount == 0 || textureIndexes.size() >= most) {
                    s.badObject = true;
                    continue;
                }
                for (int32_t& v : c)
                    if (v < 0 || v >= mesh.texCoordCount) {
                        s.badObject = true;
                        v = 0;
                    }
                textureIndexes.insert(textureIndexes.end(), c, c + 3);
                ++group->textureTriangleCount;
                group->wrapMode = kWrapRepeat;
            } else if (Is(t, "ENDGROUP")) {
                group = nullptr;
                if (++current == groups) break;
            }
        }
    }
    mesh.triangleCount = int32_t(triangles.size() / 3);
    mesh.triangles = std::move(triangles);
    mesh.textureIndexCount = int32_t(textureIndexes.size() / 3);
    mesh.textureIndexes = std::move(textureIndexes);
    return numbers;
}

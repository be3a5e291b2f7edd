// The skeleton character behind humanoid avatars: a character whose
// components are a tree of bones under one root bone, each bone with its
// mesh, one optional skin object that the bones deform, keyframe (and
// motion-capture) tracks, and four limb IK chains.
//
// The character's own records serve as they do for keyframe characters:
// the component count is the bone count, the names, parent indexes (-1: a
// child of the root), materials, frame count and one track per component.
// Bone i belongs to component i and mesh i to object i. The skin object's
// bone record lives apart (skinBone); its entry in the bone array keeps
// index -2 and stays out of the tree.
//
// Bones are named in one of two schemes, told apart by the file's skeleton
// type: the H-Anim joint names ("HumanoidRoot", "l_hip", ...) or the
// alternative names of motion files ("Hips", "LeftHip", ...), which
// findByName maps between.
//
// Bone matrices are computed on the CPU (BoneMatrixStack); only drawing
// needs a GL context.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "characters/VRBone.h"
#include "characters/VRCharacter.h"

class EchoFile;
class VRBoneMesh;
class VRIKChain;
class VRVarnNewMeshSkin;
struct VRTexture;

// Skeleton types.
constexpr int32_t kSkeletonAlternative = 0;
constexpr int32_t kSkeletonHAnim = 1;

// Draw options: what UpdateAndDraw draws.
enum VRVarnDrawOption : int32_t {
    kVarnDrawSkin = 0x1,
    kVarnDrawBones = 0x2,
    kVarnDeformSkin = 0x4,
    kVarnShowWeights = 0x8,
};
// The draw options of a loaded character: the skin drawn and deformed.
constexpr int32_t kVarnLoadedDrawOptions = kVarnDrawSkin | kVarnDeformSkin;

// Load flags.
enum VRVarnLoadFlag : int32_t {
    kVarnLoadTextureDetail = 0x1,  // three half-size copies of large textures
    kVarnLoadObjectScale = 0x80,   // the file's object scales become node scales
    kVarnLoadNoTextures = 0x1000,
};

constexpr int kIKChainCount = 4;

// The messages of the character and its file.
constexpr const char* kNoBoneWarning = "findByName, cannot find bone: ";
constexpr const char* kFrameTooLargeError = "N. di frame maggiore del massimo";
constexpr const char* kCannotNormalizeError = "Cannot normalize character";
constexpr const char* kKeyframeExpectedWarning = "Parser Error: animation keyframe expected.";
constexpr const char* kWrongObjectError = "Oggetto errato";
constexpr const char* kSecondSkinWarning = "Error while assigning objSkin, already present!";
constexpr const char* kBadObjectWarning = "Bad data in object:";
constexpr const char* kBadCountWarning = "Bad count in character file:";
constexpr const char* kCannotReadFileWarning = "Cannot read the file:";
constexpr const char* kCannotWriteFileWarning = "Cannot write the file:";
constexpr const char* kNoIKChainWarning = "The requested IK chain does not exist.";
constexpr const char* kIKChainBonesWarning = "Not all the bones of the requested IK chain are present.";
constexpr const char* kAlignEulerWarning = "VRVarnCharacter::alignEuler. _isnan(angle)";
// The trace of the motion reader, in the base folder.
constexpr const char* kMotionEchoFile = "BVH_out.txt";
constexpr const char* kSpherifyRangeWarning = "VRVarnCharacter::InitialSpherifySetting. indexBone out of range.";
constexpr const char* kSpherifySkinWarning = "VRVarnCharacter::InitialSpherifySetting. indexBone cannot refer Skin.";
constexpr const char* kSpherifyValueWarning =
    "VRVarnCharacter::InitialSpherifySetting. position, distance and radius must be finite.";
// The settings file's echo, in the base folder.
constexpr const char* kSettingsEchoFile = "CharacterSettings_Out.txt";

// The texture-manager calls of the file reader. While none is set the reader
// uses the shared texture manager; tests put a recorder here.
class VRVarnTextureSource {
public:
    virtual VRTexture* GetTexture(const char* name, int32_t flags) = 0;
    virtual VRTexture* CreateHalfSizeCopy(VRTexture* source, int32_t flags) = 0;
    virtual void BindTexture(VRTexture* texture, int32_t flags, int32_t unit) = 0;

protected:
    ~VRVarnTextureSource() = default;
};

class VRVarnCharacter : public VRCharacter, public VRBoneOwner {
public:
    // --- The record (after the character's own) ------------------------------

    int32_t skeletonType = kSkeletonAlternative;
    uint8_t hasSkin = 0;  // the file holds "SKIN:"
    std::unique_ptr<VRBone> skinBone;
    // The parent indexes SaveInitialPose took.
    std::vector<int32_t> savedParents;
    // Kind root, index -1, named "ROOT " and the file name. None in the
    // empty character.
    std::unique_ptr<VRBone> rootBone;
    std::unique_ptr<VRBone[]> bones;  // n
    std::unique_ptr<VRBoneMesh[]> boneMeshes;  // n
    uint8_t loaded = 0;  // the last step of a complete load
    // Why the file constructor did not read its file when the rules of
    // script files refused it (a folder, a FIFO, a device, a file too large
    // or outside a web script's folder); empty otherwise.
    std::string refusal;
    int32_t highlightedBone = 0;  // shown by the debug views
    int32_t currentIKChain = -1;  // none
    // The avatar's current animation frame.
    int32_t motionStep = 0;
    // Chains 0 to 3: left and right arm, left and right leg. Held by the
    // character alone.
    std::array<std::shared_ptr<VRIKChain>, kIKChainCount> ikChains;
    int32_t drawOptions = 0;  // VRVarnDrawOption bits
    // Non-zero: goal markers drawn and the IK limb drawn as lines.
    int32_t ikDebug = 0;
    // 1: sampled rotation keys are axis-angle quadruples (character files);
    // 0: Euler triples in degrees (motion files).
    int32_t sampledRotationMode = 1;
    // Solve the current chain in every UpdateAndDraw.
    uint8_t ikAutoApply = 1;

    // The empty character: no bones, no root bone.
    VRVarnCharacter();
    // Loads the character file `name` (in the base folder) with the load
    // flags; `loaded` tells whether it succeeded.
    VRVarnCharacter(const char* name, int32_t flags);
    ~VRVarnCharacter() override;

    // Reads a character file from an open stream (which it closes) as the
    // file constructor does; `name` names the root bone. Whatever the
    // character held goes first. True when loaded.
    bool Load(FILE* file, const char* name, int32_t flags);

    // Process-wide, for every reader: null for the shared texture manager.
    static inline VRVarnTextureSource* textureSource = nullptr;

    // --- Bones (VRVarnCharacter.cpp) -------------------------------------------

    int32_t GetBoneCount() const override;
    VRBone* GetBone(int32_t index) override;
    void SkinNeedsRebuild() override;
    // The skin's deformer, or null.
    VRVarnNewMeshSkin* Skin() const;

    // The index of the bone named `name`, mapped between the naming
    // schemes by the map flag and the skeleton type; -2 (and a warning
    // unless SilentFlag is set) when there is none or it names the skin.
    // A type-0 skeleton's "Chest" is "Spine" and "Chest2" is "Spine-c":
    // "Chest" given by the caller is overwritten with "Spine" in `name`.
    int32_t findByName(char* name, uint8_t mapFlag);
    // The same on a copy of the name.
    int32_t findByName(const std::string& name, uint8_t mapFlag);

    // Poses the bones for frame f from their tracks (frame -1: no bone
    // moves), updates the skin matrices and draws the bone tree and the
    // skin as the draw options say. 0; -1 with the error "N. di frame
    // maggiore del massimo" and nothing done for a frame past the frame
    // count or below -1. A sampled track without a key for the frame
    // leaves its bone as it is. Drawing needs the GL context.
    int32_t UpdateAndDraw(int32_t frame, int32_t drawFlags);

    // The root bone's transform (nothing in the empty character). The
    // rotations about the current axes (Rotate, RotateABS) need the GL
    // context.
    void SetPosition(float x, float y, float z);
    void Translate(float x, float y, float z);
    void SetRotation(float angle, float x, float y, float z);
    void Rotate(float angle, float x, float y, float z);
    void RotateABS(float angle, float x, float y, float z);
    void SetScale(float x, float y, float z);
    void SetRootPivot(float x, float y, float z);

    // Bone i's ancestors by the parent indexes, direct parent first.
    using VRCharacter::ParentChain;
    // The world matrix of bone i's parent frame: the root's T R S, then
    // each ancestor's T R S from the topmost down (bone scales left out).
    // 0, or -1 (nothing written) for i outside 0 .. n - 1.
    int32_t GetParentChainMatrix(int32_t i, float* out) const;
    // The parent chain matrix . T . R of bone i, then . S unless `omitScale`.
    int32_t GetBoneWorldMatrix(int32_t i, float* out, uint8_t omitScale) const;
    // Minimum x, y, z, then maximum x, y, z of the boxes of the meshes with
    // vertices in world coordinates; (10000 x 3, -10000 x 3) when none.
    void ComputeBoundingBox(float* out) const;
    // Scales the root so that the box's largest extent becomes `size` and
    // puts the root pivot at the box centre: the scale, or -1 with the
    // error "Cannot normalize character" for a box without a finite extent
    // above 0, nothing changed.
    float Normalize(float size);
    // The segment against the bone tree (VRBone::IntersectSegment on the
    // root, the best distance starting at FLT_MAX).
    // The triangle hit, in its bone's mesh, goes to faceIndex when given.
    bool IsColliding(float sx, float sy, float sz, float ex, float ey, float ez, float* hitPoint, float* hitNormal,
                     float* bestDistance, int32_t* hitId, uint8_t skipHidden, int32_t* faceIndex = nullptr);

    // The loaded pose: the parent indexes and every bone's state.
    void SaveInitialPose();
    void RestoreInitialPose();
    // Inverse bind matrices, then skin matrices, from the root.
    void ComputeBindPose();
    // The current pose becomes the bind pose: the skin, deformed into the
    // pose, is its new rest shape.
    void RebindSkin();
    // The skin's display lists are recorded again at its next draw.
    void InvalidateSkinLists();
    // Bakes a bulge around bone k into the skin's rest shape
    // (VRVarnNewMeshSkin::Spherify, then the pose the skin has becomes its
    // bind pose). A warning and nothing changed for k outside 0 .. n - 1,
    // a bone that is not an ordinary one, or a parameter that is not
    // finite; nothing without a skin.
    void InitialSpherifySetting(int32_t k, float t, float dmax, float radius);

    // --- The settings file (VRVarnCharacterSettings.cpp) ----------------------

    // Reads the settings file `name` (in the base folder): bone scales
    // ("Scaling:" .. "End_Scaling:"; the scaled pose is then saved and the
    // skin rebound) and skin bulges ("Spherify:" .. "End_Spherify:"), and
    // writes what it understood to the echo file kSettingsEchoFile in the
    // base folder. A file that cannot be read or an echo file that cannot
    // be written: a warning, nothing changed.
    void ReadSettingsFile(const char* name);
    // The reading itself, from an open stream; the echo lines after the
    // first go to `echo` (nowhere while it is closed).
    void ReadSettings(FILE* in, EchoFile& echo);

    // --- Motion files (VRVarnCharacterMotion.cpp) -------------------------------

    // Plays the motion file `name` (in the base folder) from now on: back
    // to the loaded pose, then ReadBVH; the skin rebuilds its group bones,
    // the motion step restarts at 0 and the IK chains set up again on their
    // next use. True.
    bool LoadAnimation(const char* name);
    // Reads a BVH motion into the tracks as Euler samples, matching its
    // joints to bones by their alternative names; bones it does not name,
    // and the ankles, leave the tree with their children kept in place. The
    // trace goes to kMotionEchoFile in the base folder. A file that cannot
    // be read, or a trace that cannot be written, is warned about and
    // changes nothing; a malformed file is read up to where it goes wrong.
    void ReadBVH(const char* name);
    // The Euler angles (degrees, rotating x, y, z) of the turn carrying
    // direction a onto direction b; a and b are normalised in place. 1, or
    // 0 (out untouched) for a zero vector or an angle that is not a number
    // (with the warning kAlignEulerWarning).
    static int32_t alignEuler(float* a, float* b, float* out);

    // --- IK chains (VRVarnCharacterIK.cpp) --------------------------------------

    // The chain UpdateAndDraw solves: 0 to 3, or -1 for none. Any other
    // index is refused with the warning kNoIKChainWarning.
    void SelectIKChain(int32_t index);
    // One solve of chain 0 to 3 toward its goal, setting the chain up first
    // when it is not; a goal beyond reach is pulled in to reach / 1.01. The
    // upper and middle joints take the solution; a goal no pose reaches
    // within the joint ranges leaves them as they are. Any other index is
    // refused with the warning kNoIKChainWarning. Draws the goals with the
    // IK debug drawing on (that needs the GL context).
    void ApplyIKChain(int32_t index);

private:
    struct LoadState;
    // Every bone, mesh, material and track goes: the empty character.
    void ReleaseSkeleton();
    bool ValidBone(int32_t i) const { return i >= 0 && i < GetBoneCount(); }
    // The parent chain matrix of a valid bone.
    void ParentChainMatrix(int32_t i, float* out) const;
    // Sets bone i's position and rotation from its track at frame f.
    void PoseFromTrack(int32_t i, int32_t frame);
    // The rotation of a motion file's Euler sample (x, y, z in degrees),
    // between the parent's alignment undone and the bone's own.
    static void PoseFromEulerSample(VRBone& bone, const float* sample);
    void DrawSkin(int32_t drawFlags);
    // The four chains, made at the end of a load, and marked for a new
    // set-up by a motion.
    void CreateIKChains();
    void ResetIKChains();
    // The IK step of UpdateAndDraw.
    void UpdateCurrentIKChain(int32_t drawFlags);
    void DrawIKGoals(const VRIKChain& chain, int32_t index);

    // --- The file reader (VRVarnCharacterFile.cpp) ----------------------------
    bool ReadHeader(LoadState& s);
    void ReadMaterials(LoadState& s);
    void ReadMaterialEntry(LoadState& s, VRMaterial& m);
    // A texture description; the texture's manager calls when `layer` is
    // wanted (0 base, 1 second layer).
    void ReadTexture(LoadState& s, VRMaterial& m, int layer);
    void ReadObject(LoadState& s, int32_t i);
    void ReadObjectMesh(LoadState& s, int32_t i);
    void ReadInfluences(LoadState& s, VRVarnNewMeshSkin& skin, int32_t vertices);
    // The triangles of object i's groups; the group numbers.
    std::vector<int32_t> ReadGroups(LoadState& s, int32_t i, int32_t faces, int32_t groups);
    void LinkObject(LoadState& s, int32_t i);
    // No bone deeper than kMostTreeDepth below the root (see the file).
    void HoldBonesToDepth();
    void FinishLoad();
};

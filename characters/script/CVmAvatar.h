// The script class CVmAvatar: one humanoid avatar (VRAvatar) that scripts
// load from a skeleton character file, pose joint by joint, animate, reach
// with IK goals and dress through the skin's subsets.
//
// The object owns its avatar. Material objects forced onto the skin are held
// while some skin subset draws with them.
#pragma once

#include <cstdint>
#include <vector>

#include "characters/VRAvatar.h"
#include "vm/VmRegister.h"

class CVmAvatar : public CVmClassBase {
public:
    static constexpr const char* kClassName = "CVmAvatar";

    // The empty avatar.
    CVmAvatar() = default;
    // The avatar of a skeleton character file; the empty one (after the
    // warning) when the file does not load.
    CVmAvatar(const char* name, int32_t flags) : m_avatar(name, flags) {}
    const char* ClassName() override { return kClassName; }

    VRAvatar& Avatar() { return m_avatar; }
    // Holds the material object (when given) while the skin draws with it,
    // and lets go of those it no longer draws with.
    void HoldSkinMaterials(CVmClassBase* material);

    class CRegister : public CVmRegisterClass {
    public:
        const char* GetClassName() override { return kClassName; }
        VmNativeMethod GetFactory() override { return Handler(&CRegister::Create); }
        bool RegisterMethods(int32_t n) override;

    private:
        void Create(CVmClassBase* object, int mode);

        // The whole body.
        template <void (VRAvatar::*Place)(float, float, float)>
        void Place(CVmClassBase* object, int mode);
        template <void (VRAvatar::*Turn)(float, float, float, float)>
        void Turn(CVmClassBase* object, int mode);
        void SetScale(CVmClassBase* object, int mode);
        void Normalize(CVmClassBase* object, int mode);
        void GetPosition(CVmClassBase* object, int mode);
        void GetFrames(CVmClassBase* object, int mode);
        void GetnBones(CVmClassBase* object, int mode);
        void FindByName(CVmClassBase* object, int mode);
        void IsColliding(CVmClassBase* object, int mode);
        void Draw(CVmClassBase* object, int mode);
        void AnimateAvatar(CVmClassBase* object, int mode);
        template <auto Op>
        void FileOp(CVmClassBase* object, int mode);
        void SkinSpherify(CVmClassBase* object, int mode);

        // Joints.
        template <auto Op>
        void JointPlace(CVmClassBase* object, int mode);
        template <void (VRAvatar::*Turn)(int32_t, float, float, float, float)>
        void JointTurn(CVmClassBase* object, int mode);
        template <void (VRAvatar::*Get)(int32_t, float*) const, int32_t N>
        void JointVector(CVmClassBase* object, int mode);
        void JointSetPositionABS(CVmClassBase* object, int mode);
        void JointGetParent(CVmClassBase* object, int mode);
        void LookAt(CVmClassBase* object, int mode);
        void Breathing(CVmClassBase* object, int mode);
        void MuscleBulging(CVmClassBase* object, int mode);

        // IK chains.
        void IKStart(CVmClassBase* object, int mode);
        void IKApply(CVmClassBase* object, int mode);
        void IKUpperReInit(CVmClassBase* object, int mode);
        void IKSetAutoApply(CVmClassBase* object, int mode);
        void IKGoalTranslate(CVmClassBase* object, int mode);
        void IKGoalRotate(CVmClassBase* object, int mode);
        void IKGoalGetPosition(CVmClassBase* object, int mode);
        void IKGoalSetPosition(CVmClassBase* object, int mode);
        void IKGoalAnimate(CVmClassBase* object, int mode);

        // Skin.
        template <int32_t (VRAvatar::*ByName)(const std::string&, uint8_t), int32_t (VRAvatar::*ByIndex)(int32_t)>
        void SkinVisibility(CVmClassBase* object, int mode);
        void ForceSkinSubsetMaterial(CVmClassBase* object, int mode);
        void ForceSkinMaterial(CVmClassBase* object, int mode);
        void GetAvatarData(CVmClassBase* object, int mode);

        // The object's avatar in a method call; null (with the bare error) in
        // any other mode.
        static VRAvatar* Target(CVmClassBase* object, int mode);
        // Parameter k as a joint (bone) index of the object's avatar: true for
        // 0 .. n-1; otherwise "Invalid Obj Index" (which stops the script),
        // whatever the call mode.
        bool Joint(CVmClassBase* object, int32_t k, int32_t& j);
        // Parameter k, when the call has it.
        CVmValue* Output(int32_t k);
    };

private:
    VRAvatar m_avatar;
    std::vector<CVmValue> m_skinMaterials;
};

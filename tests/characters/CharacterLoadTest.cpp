// Characters made from model files: the reader chosen by the extension, and
// AAM files of keyframe animation built into components, node tree, names,
// tracks and shared materials. Files are written by the tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "characters/VRCharacter.h"
#include "scene/EngineServices.h"
#include "scene/VRScene.h"
#include "support/CharacterModelFiles.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

constexpr int32_t kFlags = 0x1004;

std::string g_errors;
int CaptureError(const char* text) {
    g_errors += text;
    g_errors += '\n';
    return 0;
}

std::vector<std::pair<int32_t, int32_t>> g_progress;
void RecordProgress(int32_t a, int32_t b) { g_progress.emplace_back(a, b); }

class CharacterLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_errors.clear();
        SetEngineErrorHandler(CaptureError);
        SetBaseDirectory(scratch.Path().c_str());
    }
    void TearDown() override {
        SetBaseDirectory("");
        SetEngineErrorHandler(nullptr);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(scratch.Make(name), std::ios::binary) << bytes;
    }
    std::vector<int32_t> Parents(const VRCharacter& c) const {
        return std::vector<int32_t>(c.parents.begin(), c.parents.begin() + c.Components());
    }
    ScratchFolder scratch;
};

TEST_F(CharacterLoadTest, KeyframeObjectsBecomeComponentsInTheirTree) {
    Write("figure.aam", AamKeyframeFile());
    VRCharacter c("figure.aam", kFlags);
    EXPECT_EQ(g_errors, "");
    EXPECT_EQ(c.typeCode, kCharacterAam);
    ASSERT_EQ(c.Components(), 3);
    EXPECT_EQ(Parents(c), (std::vector<int32_t>{-1, 0, 0}));
    EXPECT_EQ(c.Name(0), "Body");
    EXPECT_EQ(c.Name(1), "Arm");
    EXPECT_EQ(c.Name(2), "NOT_AVAILABLE");
    EXPECT_EQ(c.frameCount, 12);

    // The tree: Body under the root, Arm and Tip under Body, at their
    // translations; each node names its index and shows its own mesh.
    ASSERT_EQ(c.root->childCount, 1);
    EXPECT_EQ(c.root->children[0], &c.components[0]);
    ASSERT_EQ(c.components[0].childCount, 2);
    EXPECT_EQ(c.components[0].children[1], &c.components[2]);
    const float body[3] = {5, 6, 7};
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(c.components[0].position[k], body[k]);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.components[size_t(i)].id, i);
        EXPECT_EQ(c.LinkedMesh(i), &c.meshes[size_t(i)]);
        EXPECT_EQ(c.meshes[size_t(i)].materials, c.materials);
    }
    // Arm: the rotation is its transform's axes, the scale its last three
    // values; the track keeps the whole transform.
    const float axes[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(c.components[1].rotation[k], axes[k]) << k;
    const float scale[3] = {2, 3, 4};
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(c.components[1].scale[k], scale[k]);
    EXPECT_FLOAT_EQ(c.tracks[1].defaultTransform[12], 1.0f);
    EXPECT_FLOAT_EQ(c.components[1].pivot[0], 0.0f);  // no 0x80

    // The key block between Body and Arm went to Body's track only.
    EXPECT_EQ(c.tracks[0].positionCount, 2);
    EXPECT_EQ(c.tracks[1].positionCount, 0);
    EXPECT_EQ(c.meshes[1].triangleCount, 2);  // "I: 2 2 3" dropped

    // Components, vertices and triangles summed; materials = entries + 1.
    int32_t n = 0, vertices = 0, triangles = 0, materials = 0;
    c.GetInformation(&n, &vertices, &triangles, &materials, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(vertices, c.meshes[0].vertexCount + c.meshes[1].vertexCount + c.meshes[2].vertexCount);
    EXPECT_EQ(triangles, 3);
    EXPECT_EQ(materials, 2);

    // Body's first subset uses "Red": its keys are copied to the track, and
    // with opacity keys its ambient, diffuse and specular alphas are 1.
    EXPECT_EQ(c.tracks[0].diffuseCount, 2);
    EXPECT_EQ(c.tracks[0].diffuseKeys, (std::vector<float>{0, 1, 0, 0, 10, 0, 1, 0}));
    EXPECT_EQ(c.tracks[0].opacityKeys, (std::vector<float>{5, 0.5f}));
    const VRMaterial& red = (*c.materials)[0];
    EXPECT_FLOAT_EQ(red.ambient[3], 1.0f);
    EXPECT_FLOAT_EQ(red.specular[3], 1.0f);
    EXPECT_FLOAT_EQ(red.emission[3], 0.75f);  // "Tr: 0.25", untouched
    // Arm's subsets use the default material, which has no keys.
    EXPECT_EQ(c.tracks[1].opacityCount, 0);
}

TEST_F(CharacterLoadTest, PivotFlagPutsEachPivotAtMinusItsTranslation) {
    Write("figure.aam", AamKeyframeFile());
    VRCharacter c("figure.aam", kFlags | 0x80);
    ASSERT_EQ(c.Components(), 3);
    const float expected[3][3] = {{-5, -6, -7}, {-1, -2, -3}, {0, 0, -1}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(c.components[size_t(i)].pivot[k], expected[i][k]) << i;
}

TEST_F(CharacterLoadTest, TheExtensionChoosesTheReader) {
    Write("model.dae.aam", AamKeyframeFile());
    Write("upper.AAM", AamKeyframeFile());
    Write("mixed.Aam", AamKeyframeFile());
    struct Case {
        const char* name;
        int32_t components;
        std::string errors;
    };
    const Case cases[] = {
        // "dae" in the middle does not matter: the last three characters do.
        {"model.dae.aam", 3, ""},
        {"upper.AAM", 3, ""},
        {"mixed.Aam", 3, ""},
        {"figure.Asf", 0, "VRCharacter - Extension not valid:  Asf\n"},
        {"figure.aAm", 0, "VRCharacter - Extension not valid:  aAm\n"},
        {"am", 0, "VRCharacter - Extension not valid:  am\n"},
        // The other readers' spellings, for files that are not there.
        {"none.wrl", 0, "VRCharacter - File not found:  none.wrl\n"},
        {"none.Wrl", 0, "VRCharacter - File not found:  none.Wrl\n"},
        {"none.ASF", 0, "VRCharacter - File not found:  none.ASF\n"},
        // (The COLLADA reader's own messages depend on whether this process
        // has loaded its plug-in: its tests show them.)
    };
    for (const Case& k : cases) {
        g_errors.clear();
        VRCharacter c(k.name, kFlags);
        EXPECT_EQ(c.Components(), k.components) << k.name;
        EXPECT_EQ(g_errors, k.errors) << k.name;
        ASSERT_NE(c.root, nullptr) << k.name;  // a failed load still has its root
    }
}

TEST_F(CharacterLoadTest, RefusedAndMissingFilesReportAndLeaveAnEmptyCharacter) {
    // Only "Keyframe" files: the reader's refusal has no message of its own.
    Write("full.aam", AamKeyframeFile("-1 0 0", "Full"));
    VRCharacter full("full.aam", kFlags);
    EXPECT_EQ(full.Components(), 0);
    EXPECT_EQ(g_errors, "VRCharacter - File not found:  full.aam\n");

    g_errors.clear();
    VRCharacter missing("none.aam", kFlags);
    EXPECT_EQ(missing.Components(), 0);
    EXPECT_EQ(g_errors, "VRCharacter - File not found: " + scratch.Path() + "none.aam\n" +
                            "VRCharacter - File not found:  none.aam\n");
    missing.SetPosition(1, 2, 3);  // the empty character still places its root
}

TEST_F(CharacterLoadTest, ParentsOutsideTheTreeOrInACycleHangUnderTheRoot) {
    const std::pair<const char*, std::vector<int32_t>> cases[] = {
        {"1 0 7", {-1, 0, -1}},   // 0 and 1 name each other; 7 is no component
        {"2 0 1", {-1, 0, 1}},    // a cycle of three
        {"-5 2 1", {-1, -1, 1}},  // below -1; 1 and 2 name each other
        {"0 1 2", {-1, -1, -1}},  // each its own parent
    };
    for (const auto& [parents, expected] : cases) {
        Write("figure.aam", AamKeyframeFile(parents));
        VRCharacter c("figure.aam", kFlags);
        EXPECT_EQ(Parents(c), expected) << parents;
        // Every component is reached once from the root.
        int32_t reached = 0;
        std::vector<const VRObj*> open = {c.root.get()};
        while (!open.empty() && reached <= 3) {
            const VRObj* node = open.back();
            open.pop_back();
            for (int32_t k = 0; k < node->childCount; ++k, ++reached) open.push_back(node->children[k]);
        }
        EXPECT_EQ(reached, 3) << parents;
    }
}

TEST_F(CharacterLoadTest, NoComponentHangsDeeperThanTheTreesDepth) {
    // 300 objects, each under the one before: those past the deepest level
    // hang under the root, and the chain goes on below them.
    std::string bytes = "Animation_mode: Keyframe\nGEOMETRY\nNObj: 300\nNFrames: 1\n";
    for (int i = 0; i < 300; ++i)
        bytes += "Obj: " + std::to_string(i) + " O\nPar: " + std::to_string(i - 1) +
                 "\nTM: 1 0 0 0 1 0 0 0 1 0 0 0 1 1 1\nMatID: -1\nV_List: 0\nTV_List: 0\nI_List: 0 0\n}\n";
    Write("chain.aam", bytes);
    VRCharacter c("chain.aam", kFlags);
    ASSERT_EQ(c.Components(), 300);
    EXPECT_EQ(c.parents[255], 254);
    EXPECT_EQ(c.parents[256], -1);
    EXPECT_EQ(c.parents[257], 256);
    for (int32_t i = 0; i < 300; ++i) {
        int32_t depth = 0;
        for (int32_t p = i; p >= 0; p = c.parents[size_t(p)]) ++depth;
        EXPECT_LE(depth, kMostTreeDepth) << i;
    }
}

// Components are made for the objects the file holds, never for a count it
// declares: "NObj: 5" over three objects, or a huge count over blanks.
TEST_F(CharacterLoadTest, ObjectsTheFileLacksAreNoComponents) {
    std::string bytes = AamKeyframeFile();
    bytes.replace(bytes.find("NObj: 3"), 7, "NObj: 5");
    Write("figure.aam", bytes);
    VRCharacter c("figure.aam", kFlags);
    ASSERT_EQ(c.Components(), 3);
    EXPECT_EQ(c.Name(1), "Arm");

    Write("blank.aam", "Animation_mode: Keyframe\nNObj: 99999999\n" + std::string(1 << 16, ' '));
    VRCharacter blank("blank.aam", kFlags);
    EXPECT_EQ(blank.Components(), 0);
}

// A FIFO, a device or a folder is refused with the reason, and only a file
// that is not there is "File not found", for every reader of a file.
TEST_F(CharacterLoadTest, RefusedFilesSayWhyAndOnlyMissingOnesAreNotFound) {
    for (const char* extension : {"wrl", "asf", "aam"}) {
        SCOPED_TRACE(extension);
        const std::string fifo = std::string("pipe.") + extension, device = std::string("zero.") + extension,
                          folder = std::string("folder.") + extension;
        ASSERT_EQ(mkfifo(scratch.Make(fifo).c_str(), 0600), 0);
        ASSERT_EQ(symlink("/dev/zero", scratch.Make(device).c_str()), 0);
        scratch.Make(folder + "/");
        const std::pair<std::string, std::string> cases[] = {
            {fifo, "is not a regular file"}, {device, "is not a regular file"}, {folder, "is a folder, not a file"}};
        for (const auto& [name, reason] : cases) {
            g_errors.clear();
            const VRCharacter c(name, kFlags);
            EXPECT_EQ(c.Components(), 0);
            EXPECT_EQ(g_errors, "VRCharacter - File refused: '" + scratch.Path() + name + "' " + reason + "\n");
        }
        g_errors.clear();
        const VRCharacter missing(std::string("none.") + extension, kFlags);
        EXPECT_NE(g_errors.find("VRCharacter - File not found:  none."), std::string::npos) << g_errors;
    }
}

TEST_F(CharacterLoadTest, ProgressGoesToTheSceneCallback) {
    Write("figure.aam", AamKeyframeFile());
    g_progress.clear();
    SceneLoadCallback = RecordProgress;
    VRCharacter c("figure.aam", kFlags);
    SceneLoadCallback = nullptr;
    // The material block (b x 100 / (objects + blocks)), then component i
    // at (materials + i) x 100 / (n + materials) with 2 materials.
    EXPECT_EQ(g_progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 40}, {0, 60}, {0, 80}}));
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace

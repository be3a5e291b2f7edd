// The character settings file: bone scales that become the saved pose and
// the skin's new rest shape, spherify bulges, the naming schemes, comments,
// sections that are missing or unended, and the echo file, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BoneFixtures.h"
#include "SkeletonFixtures.h"
#include "characters/VRBoneMesh.h"
#include "characters/VRVarnCharacter.h"
#include "characters/VRVarnNewMeshSkin.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Bone index of the elbow in the arm fixture; the echo prints it as the first argument of
// scaleBone and Spherify.
constexpr int32_t kElbow = 2;

// Each test gets a fresh scratch folder as the base directory, so the settings file and its echo
// are both read and written there; TearDown resets the base directory to "" so it does not outlive
// the folder.
class CharacterSettings : public ::testing::Test {
protected:
    void SetUp() override {
        SetBaseDirectory(scratch.Path().c_str());
        c = LoadSkeleton(ArmSkinFixture());
        // A failed load ends SetUp before skin is taken, so the test body never runs on an
        // unloaded character.
        ASSERT_TRUE(c->loaded);
        skin = c->Skin();
    }
    void TearDown() override { SetBaseDirectory(""); }

    // Writes the settings file and reads it into the character.
    void Read(const std::string& text, const char* name = "settings.txt") {
        // The temporary stream is flushed and closed at the end of this statement, before the
        // read; binary mode writes "\r\n" exactly as given.
        std::ofstream(scratch.Path() + name, std::ios::binary) << text;
        c->ReadSettingsFile(name);
    }
    std::string EchoPath() const { return scratch.Path() + "CharacterSettings_Out.txt"; }
    std::string Echo() const {
        std::ifstream in(EchoPath(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The echo's first line holds the full echo path, so expected texts are built from it and not
    // from a fixed string.
    std::string EchoHeader() const { return "Debug del Parsing del file " + EchoPath() + "\n"; }
    // restPositions is a flat xyz array, so vertex v starts at index 3 * v.
    const float* Rest(int32_t v) const { return &skin->restPositions[size_t(v) * 3]; }

    ScratchFolder scratch;
    MessageRecorder messages;
    std::unique_ptr<VRVarnCharacter> c;
    VRVarnNewMeshSkin* skin = nullptr;
};

// Per the expected echo, a lone ";" token is a comment, but ";l_shoulder" is looked up as a bone
// name and is not found.
const char* kFullSettings =
    "SkelType:H-AnimLOA3\n"
    "Scaling:\n"
    "; arms a bit longer\n"
    "l_elbow 1.2 1 1\n"
    ";l_shoulder 2 2 2\n"
    ";\n"
    "Nobody 1 1 1\n"
    "End_Scaling:\n"
    "Spherify:\n"
    "l_elbow 0.5 1.5 3\n"
    "End_Spherify:\n";

class CharacterSettingsLineEnds : public CharacterSettings, public ::testing::WithParamInterface<const char*> {};

TEST_P(CharacterSettingsLineEnds, ScalesBulgesAndEchoesWhatItUnderstood) {
    std::string text;
    // Every '\n' becomes the parameter's line end; both cases expect the same echo, so a '\r'
    // never shows up in a name.
    for (const char* ch = kFullSettings; *ch; ++ch) text += *ch == '\n' ? GetParam() : std::string(1, *ch);
    Read(text);
    EXPECT_EQ(Echo(), EchoHeader() +
                          "SkelType:H-AnimLOA3 non necessita di mapping!\n"
                          "\nScaling:\n"
                          "Trovato un commento ;arms a bit longer\n"
                          "bone:l_elbow\t\tscaleBone(2,1.20,1.00,1.00);\n"
                          "---la bone ;l_shoulder non \xE8 presente nel VRCharacter\n"
                          "Trovato un commento ;\n"
                          "---la bone Nobody non \xE8 presente nel VRCharacter\n"
                          "End_Scaling:\n"
                          "\nSpherify:\n"
                          "bone:l_elbow\t\tSpherify(2,0.50,1.50,3.00);\n"
                          "End_Spherify:\n");

    // The elbow is scaled, and that is the pose a restore returns to.
    VRBone& elbow = *c->GetBone(kElbow);
    ExpectPointNear(1.2f, 1, 1, elbow.scale);
    // savedScale matching scale means a restore returns to the scaled pose.
    ExpectPointNear(1.2f, 1, 1, elbow.savedScale);
    // The forearm's rest shape follows the scale (4 -> 4.4), then bulges
    // around (3.2, 0, 0), the middle of the scaled elbow.
    const float k = 0.9f + 0.3f / std::sqrt(1.2f * 1.2f + 0.25f);
    // Vertex 6 lies (1.2, -0.5) from the centre, 1.3 away, so k = 0.9 + 0.3 / 1.3 ≈ 1.131 and the
    // vertex moves to about (4.557, -0.565).
    ExpectPointNear(3.2f + 1.2f * k, -0.5f * k, 0, Rest(6), 1e-5f);
    ExpectPointNear(3.2f - 1.2f * k, -0.5f * k, 0, Rest(4), 1e-5f);
    // Vertex 2, at x = 1, is moved by neither the scale nor the bulge.
    ExpectPointNear(1, -0.5f, 0, Rest(2));
    // The pose is the bind pose: a frame leaves the skin where it is.
    c->rootBone->UpdateSkinMatrices();
    skin->force = 1;
    skin->DeformAll();
    // After the skin matrices are updated and a full deform is forced, the deformed vertex equals
    // its rest place, showing that the saved pose is the new bind pose.
    ExpectPointNear(Rest(6)[0], Rest(6)[1], 0, &skin->skinMesh->positions[6 * 3], 1e-5f);
    // Each name that is not found warns once, with two spaces after the colon.
    EXPECT_EQ(messages.warnings(), (std::vector<std::string>{"findByName, cannot find bone:  ;l_shoulder",
                                                             "findByName, cannot find bone:  Nobody"}));
}

INSTANTIATE_TEST_SUITE_P(Table, CharacterSettingsLineEnds, ::testing::Values("\n", "\r\n"));

struct NameCase {
    const char* header;
    const char* name;
    bool found;
};

// Names each case in test output by whether it carries the SkelType tag.
void PrintTo(const NameCase& c, std::ostream* os) { *os << (c.header[0] ? "tagged " : "untagged ") << c.name; }

class CharacterSettingsNames : public CharacterSettings, public ::testing::WithParamInterface<NameCase> {};

// The arm is an H-Anim skeleton. Without the tag, names are alternative
// ones mapped forward, and H-Anim names that are no alternative name pass.
TEST_P(CharacterSettingsNames, FindTheBoneThroughTheMapUnlessTagged) {
    const NameCase& t = GetParam();
    Read(std::string(t.header) + "Scaling:\n" + t.name + " 1.5 1 1\nEnd_Scaling:\n");
    // A name that is not found leaves the x scale at its loaded value of 1.
    EXPECT_EQ(c->GetBone(kElbow)->scale[0], t.found ? 1.5f : 1.0f);
    const std::string line = t.found ? std::string("bone:") + t.name + "\t\tscaleBone(2,1.50,1.00,1.00);\n"
                                     : std::string("---la bone ") + t.name + " non \xE8 presente nel VRCharacter\n";
    EXPECT_NE(Echo().find(line), std::string::npos) << Echo();
}

// The tag alone decides this: "LeftElbow" is found only without the tag, and "l_elbow" is found
// either way.
INSTANTIATE_TEST_SUITE_P(Table, CharacterSettingsNames,
                         ::testing::Values(NameCase{"SkelType:H-AnimLOA3\n", "l_elbow", true},
                                           NameCase{"", "l_elbow", true}, NameCase{"", "LeftElbow", true},
                                           NameCase{"SkelType:H-AnimLOA3\n", "LeftElbow", false}));

TEST_F(CharacterSettings, AScalingSectionAloneRebindsTheSkinAndMissesSpherify) {
    Read("Scaling:\nl_elbow 1 2 1\nEnd_Scaling:\n");
    EXPECT_EQ(Echo(), EchoHeader() + "\nScaling:\nbone:l_elbow\t\tscaleBone(2,1.00,2.00,1.00);\nEnd_Scaling:\n"
                                     "il tag Spherify: non \xE8 presente!\n");
    ExpectPointNear(1, 2, 1, c->GetBone(kElbow)->savedScale);
    // Y scale 2 on the elbow moves vertex 7 to (4, 1, 0) and vertex 5 to (2, 0.75, 0).
    ExpectPointNear(4, 1, 0, Rest(7));
    ExpectPointNear(2, 0.75f, 0, Rest(5));
}

TEST_F(CharacterSettings, WithoutScalingTheSpherifySectionIsNotReached) {
    const std::vector<float> rest = skin->restPositions;
    Read("Spherify:\nl_elbow 0.5 10 3\nEnd_Spherify:\n");
    // With no Scaling section, Spherify is reported missing even though the file has one, and no
    // rest position changes.
    EXPECT_EQ(Echo(), EchoHeader() + "il tag Scaling: non \xE8 presente!\nil tag Spherify: non \xE8 presente!\n");
    EXPECT_EQ(skin->restPositions, rest);
}

TEST_F(CharacterSettings, ASectionWithoutItsEndRunsToTheEndOfTheFile) {
    // There is no End_Scaling and no final newline, yet the trailing comment is still echoed and
    // the scale is applied.
    Read("Scaling:\nl_elbow 2 1 1\n; the end is missing");
    EXPECT_EQ(Echo(), EchoHeader() + "\nScaling:\nbone:l_elbow\t\tscaleBone(2,2.00,1.00,1.00);\n"
                                     "Trovato un commento ;the end is missing\n"
                                     "il tag Spherify: non \xE8 presente!\n");
    EXPECT_EQ(c->GetBone(kElbow)->scale[0], 2.0f);
}

TEST_F(CharacterSettings, ScalesThatFlattenOrOverflowAreRefused) {
    // 1e99 overflows a float, and it is refused with the same message as a zero.
    Read("Scaling:\nl_elbow 0 1 1\nl_elbow 1e99 1 1\nEnd_Scaling:\n");
    ExpectPointNear(1, 1, 1, c->GetBone(kElbow)->scale);
    EXPECT_EQ(messages.warnings(), (std::vector<std::string>{"Zero scale refused for joint: l_elbow",
                                                             "Zero scale refused for joint: l_elbow"}));
    // Neither refused line leaves an infinite or NaN rest position.
    for (float v : skin->restPositions) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(CharacterSettings, AFileThatCannotBeReadOrEchoedChangesNothing) {
    const std::vector<float> rest = skin->restPositions;
    c->ReadSettingsFile("missing.txt");
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{"Cannot read the file: missing.txt"});
    struct stat st;
    // A file that cannot be read creates no echo file.
    EXPECT_NE(stat(EchoPath().c_str(), &st), 0);

    // A folder where the echo goes.
    messages.warnings().clear();
    // A folder at the echo path makes the echo unwritable.
    ASSERT_EQ(mkdir(EchoPath().c_str(), 0700), 0);
    Read("Scaling:\nl_elbow 2 1 1\nEnd_Scaling:\n");
    EXPECT_EQ(messages.warnings(), std::vector<std::string>{"Cannot write the file: " + EchoPath()});
    // When the echo cannot be written, nothing from the file is applied: the scale stays 1 and the
    // rest shape is unchanged.
    EXPECT_EQ(c->GetBone(kElbow)->scale[0], 1.0f);
    EXPECT_EQ(skin->restPositions, rest);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace

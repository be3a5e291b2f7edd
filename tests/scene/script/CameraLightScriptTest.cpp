// CVmCamera and CVmLight through scripts run in a machine of the test, with
// a scene over the test window: the camera setters' wrong forms, which
// leave the camera as it was; cameras the scene draws with going away; the
// lights' call modes, GL parameters and the pool they return to.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "state/EngineState.h"
#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"
#include "scene/VRScene.h"
#include "scene/script/CVmCamera.h"
#include "scene/script/CVmLight.h"
#include "support/GlWindowFixture.h"
#include "support/MethodScript.h"
#include "vm/VirtualMachine.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The camera that each TESTCAMERA object points at. SetUp resets it to a fresh VRCamera, and the
// setter test compares it against the values it has after that reset.
VRCamera shown;  // TESTCAMERA() shows it

// TESTCAMERA(): a CVmCamera showing `shown`; DRAWWITH(camera): a frame
// begin of the scene with the object's camera.
class TestFunctions : public CVmRegisterFunction {
public:
    bool RegisterMethods(int32_t n) override {
        // Calls the base registration first, then adds the two natives the scripts call by name.
        CVmRegisterFunction::RegisterMethods(n);
        AddFunction("TESTCAMERA", &TestFunctions::TestCamera);
        AddFunction("DRAWWITH", &TestFunctions::DrawWith);
        return true;
    }

private:
    // The object wraps a pointer to `shown`, so a script's setters act on it and the test reads
    // the results straight from it.
    void TestCamera(CVmClassBase*, int) { ReturnObject(new CVmCamera(&shown)); }
    void DrawWith(CVmClassBase*, int) {
        CVmCamera* camera;
        // This opens a frame on the scene; each test that calls DRAWWITH ends it with SceneEnd.
        if (ReadParams(camera)) g_scene->SceneBegin(camera->Camera(), 0);
    }
};

// Turns the floats into a constant of the script, so an operand can only be made with the builder
// of the script being written.
Opnd Vector(MethodScript& s, std::vector<float> values) {
    CVmValue v;
    v.SetVector(values.data(), static_cast<int32_t>(values.size()));
    return VRifVec(s.Builder().Constant(v));
}

// Returns 0 for every engine error, which keeps the expected errors in these tests quiet.
int Quiet(const char*) { return 0; }

class CameraLightScript : public GlWindowFixture {
protected:
    void SetUp() override {
        GlWindowFixture::SetUp();
        // A skipped test pushed nothing, so TearDown checks the same flag before popping.
        if (IsSkipped()) return;
        // Pushing all GL attributes lets TearDown undo the light settings the scripts make.
        EngineGL::PushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        SetEngineErrorHandler(Quiet);
        scene = std::make_unique<VRScene>(60.0f, 0.1f, 1000.0f);
        // The scene is placed in the state, and the state made global, before any script runs.
        state.Scene().scene = scene.get();
        g_engineState = &state;
        shown = VRCamera();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order, and only when SetUp got past the skip check.
        if (!IsSkipped()) {
            g_engineState = nullptr;
            scene.reset();
            SetEngineErrorHandler(nullptr);
            glPopClientAttrib();
            EngineGL::PopAttrib();
        }
        GlWindowFixture::TearDown();
    }

    // Runs MAIN as `build` writes it in a new machine; its output.
    std::string Run(const std::function<void(MethodScript&)>& build) {
        // Registers the camera and light classes and the test natives anew for every run.
        return RunMain(build, {new CVmCamera::CRegister(), new CVmLight::CRegister()}, new TestFunctions());
    }

    // The text of an output's first error after its prefix, or "".
    static std::string Error(const std::string& output) {
        return FirstError(output);
    }

    std::unique_ptr<VRScene> scene;
    EngineState state;
};

}  // namespace

TEST_F(CameraLightScript, CameraSettersRefuseWrongFormsAndKeepTheCamera) {
    using Args = std::function<std::vector<Opnd>(MethodScript&)>;
    struct Row {
        const char* method;
        Args args;
        std::string error;  // "" for a call that quietly does nothing
    };
    // The arguments are functions because a vector operand needs the MethodScript of the run.
    // values wraps operands that are already fixed, and vector(n) makes n fives.
    auto values = [](std::vector<Opnd> v) -> Args { return [v](MethodScript&) { return v; }; };
    auto vector = [](int n) -> Args {
        return [n](MethodScript& s) { return std::vector<Opnd>{Vector(s, std::vector<float>(n, 5))}; };
    };
    const Row rows[] = {
        {"SETFOVY", values({}), "Wrong number of parameters in function SetFovY"},
        {"SETZFAR", values({VInt(1), VInt(2)}), "Wrong number of parameters in function SetZFar"},
        {"SETID", values({VInt(1), VInt(2)}), "Wrong number of parameters in function SetId"},
        {"SETMATRIX", values({VInt(5)}), "Wrong parameter in function SetMatrix"},
        {"SETMATRIX", vector(15), "Wrong parameter in function SetMatrix"},
        {"SETROTATIONMATRIX", vector(12), "Wrong parameter in function SetRotationMatrix"},
        {"SETROTATIONMATRIX3", vector(8), "Wrong parameter in function SetRotationMatrix3"},
        {"SETPOSITION", values({VInt(1), VInt(2)}), "Wrong parameters in function SetPosition"},
        {"SETPOSITION", vector(2), "Wrong parameter in function SetPosition"},
        {"SETTARGET", values({}), "Wrong parameters in function SetTarget"},
        {"SETUPVECTOR", vector(1), "Wrong parameter in function SetUpVector"},
        {"SETROTATION", values({VInt(30), VInt(1)}), "Wrong parameters in function SetRotation"},
        {"ROTATELOCAL", values({VInt(30)}), "Wrong parameters in function RotateLocal"},
        {"ROTATEGLOBAL",
         [](MethodScript& s) { return std::vector<Opnd>{VInt(30), Vector(s, {0, 1})}; },
         "Wrong parameter in function RotateGlobal"},
        {"SETMATRIX", [](MethodScript& s) { return std::vector<Opnd>{Vector(s, std::vector<float>(16, 5)), VInt(1)}; },
         ""},
        {"SETDIRECTION", values({VStr("x")}), ""},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh machine and camera, so a failed call cannot leave effects for the
        // next row.
        const std::string out = Run([&row](MethodScript& s) {
            const Opnd c = s.New("TESTCAMERA");
            s.Record(s.Call(c, row.method, row.args(s)));
        });
        const std::string name = row.method;
        // An expected error is prefixed by the method, e.g. "SETFOVY: Wrong number of parameters
        // in function SetFovY"; a quiet row expects "".
        EXPECT_EQ(Error(out), row.error.empty() ? "" : name + ": " + row.error) << out;
        EXPECT_EQ(shown.fovy, 60) << name;
        EXPECT_EQ(shown.zFar, 1000) << name;
        EXPECT_EQ(shown.id, 0) << name;
        EXPECT_EQ(shown.mode, kCameraFree) << name;
        EXPECT_EQ(shown.position[0], 0) << name;
        EXPECT_EQ(shown.up[1], 1) << name;
        EXPECT_EQ(shown.matrix[0], 1) << name;
        EXPECT_EQ(shown.matrix[5], 1) << name;
    }

    // Members are no calls: a setter read as one does nothing.
    const std::string out = Run([](MethodScript& s) {
        const Opnd c = s.New("TESTCAMERA");
        const Opnd v = s.Local(VInt(-1));
        // Reading FREE as a member must not switch the camera's mode.
        s.Builder().Emit(OP_MEMBER_READ, c, I(s.Builder().MethodName("FREE")), v);
        // The real 7.9 ends up as id 7. Seeing it also shows that the machine went on after the
        // member read.
        s.Record(s.Call(c, "SETID", {VReal(7.9f)}));
    });
    EXPECT_EQ(Error(out), "") << out;
    EXPECT_EQ(shown.id, 7);
}

TEST_F(CameraLightScript, CamerasTheSceneDrawsWithMayGo) {
    // The script lets its camera go in the middle of a frame: the scene
    // takes its own slot back.
    std::string out = Run([](MethodScript& s) {
        // A CVMCAMERA object holds a camera of its own, unlike a TESTCAMERA view.
        const Opnd own = s.New("CVMCAMERA");
        s.Builder().CallNative("DRAWWITH", {own}, None());
        // Copying 0 over the only reference lets the object go while the frame is still open.
        s.Builder().Emit(OP_COPY, VInt(0), None(), own);
    });
    EXPECT_EQ(Error(out), "") << out;
    // The scene has gone back to its first camera and does not hold the released one.
    EXPECT_EQ(scene->currentCamera, &scene->cameras[0]);
    scene->SceneEnd();

    // A view never deletes what it shows.
    out = Run([](MethodScript& s) {
        const Opnd view = s.New("TESTCAMERA");
        s.Builder().CallNative("DRAWWITH", {view}, None());
        s.Builder().Emit(OP_COPY, VInt(0), None(), view);
    });
    EXPECT_EQ(Error(out), "") << out;
    // Releasing a view leaves `shown` as the current camera until SceneEnd brings back cameras[0].
    EXPECT_EQ(scene->currentCamera, &shown);
    scene->SceneEnd();
    EXPECT_EQ(scene->currentCamera, &scene->cameras[0]);
}

TEST_F(CameraLightScript, LightsSetTheirGLParametersAndGoBackToThePool) {
    const std::string out = Run([](MethodScript& s) {
        // a takes the first light from the pool and b the second, which is why the checks read
        // GL_LIGHT1.
        const Opnd a = s.New("CVMLIGHT");
        const Opnd b = s.New("CVMLIGHT");
        s.Call(b, "ENABLE", {});
        // Two components give ambient (0.25, 0.5, 0, 1), as checked below: the missing colour part
        // is 0 and alpha is 1.
        s.Call(b, "SETAMBIENT", {Vector(s, {0.25f, 0.5f})});
        s.Call(b, "SETDIFFUSE", {VReal(0.5f), VInt(0), VInt(1)});
        s.Call(b, "SETSPOTDIRECTION", {VInt(0), VInt(0), VInt(-1)});
        // The cutoff 45.7 reads back from GL as 45.
        s.Call(b, "SETPARAMETER", {VInt(GL_SPOT_CUTOFF), VReal(45.7f)});
        const Opnd v = s.Local(VInt(-1));
        s.Builder().Emit(OP_MEMBER_READ, a, I(s.Builder().MethodName("GETDIRECTION")), v);
        // The recorded member read is the first line of the output, checked below.
        s.Record(v);
        // Reading DISABLE as a member leaves the error "DISABLE: " with no message after it.
        s.Builder().Emit(OP_MEMBER_READ, a, I(s.Builder().MethodName("DISABLE")), v);
    });
    EXPECT_EQ(out.substr(0, out.find('\n')), "[ 40 , 20 , 20 ]") << out;
    EXPECT_EQ(Error(out), "DISABLE: ") << out;

    float v[4];
    glGetLightfv(GL_LIGHT1, GL_AMBIENT, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.25f, 0.5f, 0, 1}));
    glGetLightfv(GL_LIGHT1, GL_DIFFUSE, v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.5f, 0, 1, 1}));
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, v);
    EXPECT_EQ(v[0], 45);
    glGetLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, v);
    EXPECT_EQ(v[2], -1);
    // The machine's end let both lights go: back in the pool, switched off.
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_EQ(scene->lightEnabled[1], 0);
    // Both slots are free again, so the next allocation gets slot 0.
    EXPECT_EQ(state.Scene().lightInUse[0] + state.Scene().lightInUse[1], 0);
    EXPECT_EQ(state.Scene().AllocLight(), 0);
}

TEST_F(CameraLightScript, LightsNeedTheScene) {
    // Without a scene, making a light still works but ENABLE fails, and no slot is taken.
    state.Scene().scene = nullptr;
    scene.reset();
    const std::string out = Run([](MethodScript& s) {
        const Opnd light = s.New("CVMLIGHT");
        s.Print("made\n");
        s.Call(light, "ENABLE", {});
    });
    EXPECT_EQ(out.substr(0, 5), "made\n") << out;
    EXPECT_EQ(Error(out), "ENABLE: The scene is not created yet.") << out;
    EXPECT_EQ(state.Scene().lightInUse[0], 0);
}

}  // namespace QEM_UNITY_ID
}  // namespace

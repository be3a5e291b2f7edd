// The camera and scene functions called as scripts call them, in a machine of
// the test with a scene over the test window and an engine stand-in: the
// current camera's setters and getters, frame begins and ends, the scene
// parameters, camera animation and the scene callback. Through qem:
// tests/host/CameraSceneScriptProgramTest.cpp; in the engine's frames:
// tests/engine/SceneFramesTest.cpp.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "state/EngineState.h"
#include "state/MachineServices.h"
#include "functions/CVmCameraFunctions.h"
#include "functions/CVmFunction.h"
#include "media/DSBackEnd.h"
#include "media/VRAlib.h"
#include "platform/Thread.h"
#include "scene/EngineServices.h"
#include "scene/GLListCalls.h"
#include "scene/SceneGlobals.h"
#include "scene/VRScene.h"
#include "scene/script/CVmCamera.h"
#include "scene/script/CVmLight.h"
#include "support/GlWindowFixture.h"
#include "support/FakeDsDevice.h"
#include "support/GlobalCalls.h"
#include "support/ScratchFolder.h"
#include "support/StandInEngine.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The engine's message texts, and host calls registered under the calling
// thread as the engine machine's are.
class EngineLikeMachine : public EngineMessagesMachine {
    // Answering whichever thread asks lets host calls register under the test's own thread, so the
    // scene callback, run on that thread, finds this machine.
    uint32_t ThreadId() override { return CurrentThreadId(); }
};

// Counts calls instead of starting a listener; SceneParametersByIdRoundTrip expects exactly one
// start from its parameter writes.
class FakeEngine : public StandInEngine {
public:
    void StartVRConfigListener() override { ++listenerStarts; }

    int listenerStarts = 0;
};

// VIEWPORT(): the GL viewport; INSCENE(): the in-scene flag; FAKELOAD(n):
// a loader reporting 50 and 100 per cent through the scene callback, then
// answering its own parameter.
class TestFunctions : public CVmRegisterFunction {
public:
    // The base registration runs first; the three test names are added after it and answer from
    // the same machine as the engine functions.
    bool RegisterMethods(int32_t n) override {
        CVmRegisterFunction::RegisterMethods(n);
        AddFunction("VIEWPORT", &TestFunctions::Viewport);
        AddFunction("INSCENE", &TestFunctions::InScene);
        AddFunction("FAKELOAD", &TestFunctions::FakeLoad);
        return true;
    }

private:
    // GL reports the viewport as x, y, width and height; the four floats come back as one Vector,
    // e.g. [ 10 , 20 , 100 , 50 ] after SceneBeginAbs(10, 20, 100, 50, 0).
    void Viewport(CVmClassBase*, int) {
        GLfloat v[4];
        glGetFloatv(GL_VIEWPORT, v);
        VmReturnVector(v, 4);
    }
    // Reads the flag through g_engineState, so it shows what SceneBegin and SceneEnd left in the
    // engine state: 1 inside a pair, 0 after.
    void InScene(CVmClassBase*, int) { VmReturnInteger(g_engineState->Scene().inScene); }
    // Both callback calls happen before parameter 1 is read, so any script function the callback
    // runs on this machine must leave the caller's parameters intact for the answer to be the
    // argument, 7 in the callback test.
    void FakeLoad(CVmClassBase*, int) {
        SceneLoadCallback(0, 50);
        SceneLoadCallback(0, 100);
        VmReturnInteger(GetParamInt(1));
    }
};

// Functions that demand a boolean refuse an integer, so a false argument to CameraLinkToListener
// must be built as a CVmValue holding a bool.
Opnd Bool(bool b) {
    CVmValue v;
    v.SetBool(b);
    return VValue(v);
}

// Error handler installed for the fixture's lifetime: it drops each engine error message and
// answers 0.
int Quiet(const char*) { return 0; }

// What the network renderer was handed by the last frame begin.
struct RendererCall {
    int calls = 0;
    int32_t id = 0, type1 = 0, type2 = 0;
    float position[3] = {}, orientation[3] = {};
} g_renderer;

// Keeps the id, the first two type codes and three floats from each of the first two pointers, the
// position and orientation a frame begin sends while tracking; the remaining four code and pointer
// pairs are not read.
int32_t RecordRenderer(int32_t id, int32_t type1, const void* data1, int32_t type2, const void* data2, int32_t,
                       const void*, int32_t, const void*, int32_t, const void*, int32_t, const void*) {
    ++g_renderer.calls;
    g_renderer.id = id;
    g_renderer.type1 = type1;
    g_renderer.type2 = type2;
    std::memcpy(g_renderer.position, data1, sizeof g_renderer.position);
    std::memcpy(g_renderer.orientation, data2, sizeof g_renderer.orientation);
    return 0;
}

class CameraFunctions : public GlWindowFixture {
protected:
    // A skipped window leaves the fixture bare, so nothing after the check may run; TearDown tests
    // IsSkipped the same way. The attribute push is undone by the pop in TearDown, so GL state a
    // test changes, such as fog or lights, does not reach the next test. The scratch folder
    // becomes the working folder so ReadCameraAnimation resolves a bare file name there.
    void SetUp() override {
        GlWindowFixture::SetUp();
        if (IsSkipped()) return;
        EngineGL::PushAttrib(GL_ALL_ATTRIB_BITS);
        SetEngineErrorHandler(Quiet);
        scene = std::make_unique<VRScene>(60.0f, 0.1f, 1000.0f);
        engine.Scene().scene = scene.get();
        engine.Paths().workingFolder = scratch.Path();
        vm.RegisterFunctions(new CVmFunction());
        vm.RegisterFunctions(new TestFunctions());
        vm.RegisterClass(new CVmCamera::CRegister());
        vm.RegisterClass(new CVmLight::CRegister());
    }
    // Mirrors SetUp in reverse: the scene goes before the error handler is removed and before the
    // GL attributes are popped, and the window fixture is torn down last since the GL state
    // belongs to its window.
    void TearDown() override {
        if (!IsSkipped()) {
            scene.reset();
            SetEngineErrorHandler(nullptr);
            EngineGL::PopAttrib();
        }
        GlWindowFixture::TearDown();
    }

    // Only the printed text is kept; tests that need the error flag call RunScript or CallGlobal
    // themselves.
    std::string Run(MethodScript& s) {
        const CallOutcome o = RunScript(vm, s);
        return o.output;
    }

    // Fields are built in this order and destroyed in reverse, so the machine goes first and the
    // scratch folder, with its files, last.
    ScratchFolder scratch;
    FakeEngine engine;
    std::unique_ptr<VRScene> scene;
    EngineLikeMachine vm;
};

}  // namespace

// Camera slot 0 is current at the start, so the setters and getters here act on it until
// CameraActivate switches slots.
TEST_F(CameraFunctions, GettersAndSettersActOnTheCurrentCamera) {
    MethodScript s("MAIN");
    s.Global("SetCameraPosition", {VInt(1), VInt(2), VInt(3)});
    s.Record(s.Global("GetCameraPosition"));
    // The view matrix holds the negated position in entries 12 to 14, so position (1, 2, 3) gives
    // -1, -2, -3 there; the rotation matrices and axes stay identity because nothing has turned
    // the camera.
    for (const char* name : {"CameraGetMatrix", "GetCameraRotationMatrix", "CameraGetRotationMatrix3",
                             "GetCameraXAxis", "CameraGetYAxis", "GetCameraZAxis"})
        s.Record(s.Global(name));
    s.Global("CameraSetPosition", {VFloats({4, 5, 6})});
    s.Record(s.Global("CameraGetPosition"));
    // A short Vector reads 0 for what it lacks.
    s.Global("CameraSetPosition", {VFloats({7})});
    s.Record(s.Global("GetCameraPosition"));
    // Setting a target switches camera 0 to target mode, checked after the run.
    s.Global("SetCameraTarget", {VInt(0), VInt(0), VInt(0)});
    s.Record(s.Global("GetCameraTarget"));
    // Slot 7 becomes current, so the next position goes to it; SetActiveCamera(0) then brings back
    // slot 0, whose position is still the (7, 0, 0) left by the short Vector.
    s.Global("CameraActivate", {VInt(7)});
    s.Global("SetCameraPosition", {VInt(9), VInt(9), VInt(9)});
    s.Global("SetActiveCamera", {VInt(0)});
    s.Record(s.Global("CameraGetPosition"));
    EXPECT_EQ(Run(s),
              "[ 1 , 2 , 3 ]\n"
              "[ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , -1 , -2 , -3 , 1 ]\n"
              "[ 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 0 , 1 ]\n"
              "[ 1 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 1 ]\n"
              "[ 1 , 0 , 0 ]\n[ 0 , 1 , 0 ]\n[ 0 , 0 , 1 ]\n"
              "[ 4 , 5 , 6 ]\n[ 7 , 0 , 0 ]\n[ 0 , 0 , 0 ]\n[ 7 , 0 , 0 ]\n");
    // These read the scene directly: the mode set by the target, the position written while slot 7
    // was current, and slot 0 current again.
    EXPECT_EQ(scene->cameras[0].mode, kCameraTarget);
    EXPECT_EQ(scene->cameras[7].position[0], 9);
    EXPECT_EQ(scene->currentCamera, &scene->cameras[0]);
}

// SetCameraDirection takes a Vector; reading the direction back from the camera shows it looks
// along +x.
TEST_F(CameraFunctions, DirectionRotationAndFreeing) {
    MethodScript look("MAIN");
    look.Global("SetCameraDirection", {VFloats({1, 0, 0})});
    Run(look);
    float d[3];
    scene->cameras[0].GetDirection(d);
    EXPECT_NEAR(d[0], 1, 1e-5);
    EXPECT_NEAR(d[2], 0, 1e-5);

    MethodScript s("MAIN");
    // A target first puts the camera in target mode, so the freeing call that follows is what the
    // kCameraFree check below proves.
    s.Global("CameraSetTarget", {VInt(0), VInt(0), VInt(-5)});
    // No argument frees the camera, as CameraFree does.
    s.Global("CameraSetTarget", {});
    // The three rotations take the angle first and the axis either as three numbers or as a
    // Vector; the absolute one is checked as undoing the sum of the two before it.
    s.Global("SetCameraRotation", {VInt(90), VInt(0), VInt(1), VInt(0)});
    s.Global("CameraRotate", {VInt(90), VFloats({0, 1, 0})});
    s.Global("CameraRotateABS", {VInt(-180), VInt(0), VInt(1), VInt(0)});
    Run(s);
    const VRCamera& c = scene->cameras[0];
    EXPECT_EQ(c.mode, kCameraFree);
    // Turned 90 + 90 - 180 degrees about y: back where it started.
    EXPECT_NEAR(c.matrix[0], 1, 1e-5);
    EXPECT_NEAR(c.matrix[10], 1, 1e-5);
    EXPECT_NEAR(c.matrix[2], 0, 1e-5);
}

// Each case must set the error flag and print exactly the expected message first; the checks after
// the loop show that none of them left a change behind.
TEST_F(CameraFunctions, BadInputStopsTheScriptAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<Opnd> args;
        const char* message;
    } cases[] = {
        {"CameraActivate", {VInt(8)}, "CAMERAACTIVATE: Invalid camera ID."},
        {"SetActiveCamera", {VInt(-1)}, "SETACTIVECAMERA: Invalid camera ID."},
        {"CameraSetBounds", {VFloats({1, 2, 3, 4, 5})},
         "CAMERASETBOUNDS: Param n. 1 must be a vector of 6 components length."},
        {"SceneSetCallback", {VInt(5)}, "SCENESETCALLBACK: Param n. 1 must be a string."},
        {"SetCameraMatrix", {VInt(5)}, "SETCAMERAMATRIX: Param n. 1 must be a vector."},
        {"ReadCameraAnimation", {VInt(5)}, "READCAMERAANIMATION: Param n. 1 must be a string."},
        {"ReadCameraAnimation", {VStr("missing.txt")}, "READCAMERAANIMATION: Cannot load the 'missing.txt' file."},
        {"SceneEnableFog", {VInt(1), VInt(2), VInt(3)}, "SCENEENABLEFOG: The param n. 3 must be a vector."},
    };
    for (const Case& c : cases) {
        const CallOutcome o = CallGlobal(vm, c.name, c.args);
        EXPECT_TRUE(o.error) << c.name;
        EXPECT_EQ(FirstError(o.output), c.message) << o.output;
    }
    // CameraActivate(7) succeeds in the getter test and 8 fails here, so slot 0 is still current;
    // the bounds keep their default first value because the five-component Vector was refused, and
    // fog stays off because SceneEnableFog stopped at its third parameter.
    EXPECT_EQ(scene->currentCamera, &scene->cameras[0]);
    EXPECT_EQ(scene->cameraAnimation.bounds[0], -100000);
    EXPECT_FALSE(glIsEnabled(GL_FOG));

    // Objects of the wrong class: a frame begin draws nothing, a target is
    // not set.
    for (const char* name : {"SceneBegin", "CameraSetTarget"}) {
        MethodScript s("MAIN");
        s.Global(name, {s.New("CVMLIGHT")});
        // The expected class is picked by first letter: SceneBegin names 'CVmCamera',
        // CameraSetTarget names 'CVmObj'.
        const std::string expected = VmUpperName(name) + ": Param n. 1 must be a '" +
                                     (name[0] == 'S' ? "CVmCamera" : "CVmObj") + "' object.";
        EXPECT_EQ(FirstError(Run(s)), expected);
    }
    // The refused begin left the in-scene flag at 0, and the refused target left camera 0 free.
    EXPECT_EQ(engine.Scene().inScene, 0);
    EXPECT_EQ(scene->cameras[0].mode, kCameraFree);

    // Before the scene exists.
    engine.Scene().scene = nullptr;
    // Called with no arguments, each of the three stops on the missing scene before looking at any
    // parameter.
    for (const char* name : {"GetCameraPosition", "SceneBegin", "SceneGetParam"})
        EXPECT_EQ(FirstError(CallGlobal(vm, name).output), VmUpperName(name) + ": The scene is not created yet.");
}

// The window is 320 by 240, as the full-window viewports in the expected output show.
TEST_F(CameraFunctions, FrameBeginsKeepTheInSceneFlagAndTheViewport) {
    scene->SetClearColor(1, 0, 0);
    MethodScript s("MAIN");
    s.Global("SceneBegin", {});
    s.Record(s.Global("INSCENE"));
    s.Global("SceneEnd", {});
    s.Record(s.Global("INSCENE"));
    // SceneBeginAbs sets the viewport in pixels as given: (10, 20, 100, 50).
    s.Global("SceneBeginAbs", {VInt(10), VInt(20), VInt(100), VInt(50), VInt(0)});
    s.Record(s.Global("VIEWPORT"));
    s.Global("SceneEnd", {});
    // SceneBeginRel takes fractions of the window: 0.5 * 320 = 160, 0.5 * 240 = 120, 0.25 * 320 =
    // 80, 0.5 * 240 = 120.
    s.Global("SceneBeginRel", {VReal(0.5f), VReal(0.5f), VReal(0.25f), VReal(0.5f), VInt(0)});
    s.Record(s.Global("VIEWPORT"));
    s.Global("SceneEnd", {});
    // SceneEnd gives the whole window back as the viewport.
    s.Record(s.Global("VIEWPORT"));
    // The viewport of the last begin, outside a begin/end pair.
    s.Record(s.Global("SceneGetParam", {VInt(0x40000000)}));
    EXPECT_EQ(Run(s), "1\n0\n[ 10 , 20 , 100 , 50 ]\n[ 160 , 120 , 80 , 120 ]\n[ 0 , 0 , 320 , 240 ]\n"
                      "[ 0 , 0 , 320 , 240 ]\n");
    // The first begin cleared the window with the scene's colour.
    EXPECT_EQ(ReadPixel(5, 5), (RgbPixel{255, 0, 0}));
}

// SceneBegin with a camera object makes that object's camera current for the frame, so the object
// CameraGetCurrent answers inside the frame wraps the same camera.
TEST_F(CameraFunctions, AScriptCameraOfAFrameIsTheCurrentCameraItself) {
    MethodScript s("MAIN");
    Opnd own = s.New("CVMCAMERA");
    s.Call(own, "SETPOSITION", {VInt(1), VInt(2), VInt(3)});
    s.Global("SceneBegin", {own, VInt(0)});
    const Opnd current = s.Global("CameraGetCurrent");
    // The script lets its camera go: the object it got back keeps it.
    s.Builder().Emit(OP_COPY, VInt(0), None(), own);
    // Reading after the script's own reference is dropped, and again after SceneEnd, still gives
    // (1, 2, 3), so the returned object holds the camera by itself.
    s.Record(s.Call(current, "GETPOSITION", {}));
    s.Global("SceneEnd", {});
    s.Record(s.Call(current, "GETPOSITION", {}));
    // Outside the frame the current camera is the slot's, shown.
    s.Record(s.Call(s.Global("CameraGetCurrent"), "GETPOSITION", {}));
    EXPECT_EQ(Run(s), "[ 1 , 2 , 3 ]\n[ 1 , 2 , 3 ]\n[ 0 , 0 , 0 ]\n");
}

// One of the writes below changes the global TextureQuality; it is restored right after the run,
// before any expectation can stop the test.
TEST_F(CameraFunctions, SceneParametersByIdRoundTrip) {
    const int32_t quality = TextureQuality;
    MethodScript s("MAIN");
    s.Global("SceneSetParam", {VInt(64), VInt(1)});
    s.Record(s.Global("SceneGetParam", {VInt(64)}));
    // Three values are taken for 1024 but only the first, 0.5, is read back.
    s.Global("SceneSetParam", {VInt(1024), VReal(0.5f), VInt(1), VInt(2)});
    s.Record(s.Global("SceneGetParam", {VInt(1024)}));
    s.Global("SceneSetParam", {VInt(0x20000), VInt(3), VInt(4)});
    s.Record(s.Global("SceneGetParam", {VInt(0x20000)}));
    // Writing 0x10000000 sets camera 0's fovy to the first value, 45, checked after the run.
    s.Global("SceneSetParam", {VInt(0x10000000), VInt(45), VReal(0.5f), VInt(50)});
    s.Record(s.Global("SceneGetParam", {VInt(0x10000000)}));
    // 0x8000 is accepted by the setter and lands in the scene's fadeValue, while the getter
    // answers it with a warning and Void, as the expected output shows.
    s.Global("SceneSetParam", {VInt(0x8000), VReal(0.25f)});
    s.Record(s.Global("SceneGetParam", {VInt(0x8000)}));
    // Of these two writes the 0x10000 value reads back as 2, and after them the FakeEngine has
    // counted one listener start.
    s.Global("SceneSetParam", {VInt(0x4000), VInt(1)});
    s.Global("SceneSetParam", {VInt(0x10000), VInt(2)});
    s.Record(s.Global("SceneGetParam", {VInt(0x10000)}));
    const std::string out = Run(s);
    TextureQuality = quality;
    EXPECT_EQ(out,
              "1\n0.5\n[ 3 , 4 ]\n[ 45 , 0.5 , 50 ]\n"
              "\nVirtualMachine WARNING (line 0): SCENEGETPARAM: Wrong PARAM_ID Void\n2\n");
    EXPECT_EQ(scene->fadeValue, 0.25f);
    EXPECT_EQ(scene->cameras[0].fovy, 45);
    EXPECT_EQ(engine.listenerStarts, 1);
}

// The renderer table is global: the test swaps in the recorder and restores the saved table after
// the run, before the checks.
TEST_F(CameraFunctions, TheTrackerGoesToTheNetworkRendererWhileTracking) {
    const NetworkRendererEntryPoints saved = NetworkRenderer;
    NetworkRenderer.QemNetworkRendererFunc = RecordRenderer;
    g_renderer = RendererCall();
    MethodScript s("MAIN");
    s.Global("SceneBegin", {});
    s.Global("SceneEnd", {});
    s.Global("SceneSetParam", {VInt(0x10000), VInt(2)});
    s.Global("SceneSetParam", {VInt(0x40000), VInt(1), VInt(2), VInt(3)});
    s.Global("SceneSetParam", {VInt(0x80000), VInt(4), VInt(5), VInt(6)});
    s.Global("SceneBeginAbs", {VInt(0), VInt(0), VInt(10), VInt(10), VInt(0)});
    s.Global("SceneEnd", {});
    s.Global("SceneBegin", {});
    s.Global("SceneEnd", {});
    Run(s);
    NetworkRenderer = saved;
    // One call over the three begins, with the id 0xAAAA, two type codes of 3, and the floats
    // written through 0x40000 and 0x80000 as position and orientation.
    EXPECT_EQ(g_renderer.calls, 1);
    EXPECT_EQ(g_renderer.id, 0xAAAA);
    EXPECT_EQ(g_renderer.type1, 3);
    EXPECT_EQ(g_renderer.type2, 3);
    EXPECT_EQ(std::vector<float>(g_renderer.position, g_renderer.position + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(g_renderer.orientation, g_renderer.orientation + 3),
              (std::vector<float>{4, 5, 6}));
}

// SceneEnable(2, 99) switches on light 2 in both the scene's table and GL; id 8 drives the global
// FrustumCullingFlag instead of a light.
TEST_F(CameraFunctions, LightsCullingFogAndTheListenerLink) {
    MethodScript s("MAIN");
    s.Global("SceneEnable", {VInt(2), VInt(99)});
    s.Global("SceneEnable", {VInt(8)});
    // The fog colour comes from a two-component Vector: GL then reads (0.5, 0.25, 0, 0).
    s.Global("SceneEnableFog", {VInt(1), VInt(50), VFloats({0.5f, 0.25f})});
    // With no argument CameraLinkToListener links; Bool(false) in the second script unlinks, and
    // SceneDisable undoes both the light and the culling flag.
    s.Global("CameraLinkToListener", {});
    Run(s);
    EXPECT_EQ(scene->lightEnabled[2], 1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
    EXPECT_EQ(FrustumCullingFlag, 1);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    float fog[4];
    glGetFloatv(GL_FOG_COLOR, fog);
    EXPECT_EQ(std::vector<float>(fog, fog + 4), (std::vector<float>{0.5f, 0.25f, 0, 0}));
    EXPECT_EQ(engine.Scene().listenerLink, 1);

    MethodScript off("MAIN");
    off.Global("SceneDisable", {VInt(2)});
    off.Global("SceneDisable", {VInt(8)});
    off.Global("CameraLinkToListener", {Bool(false)});
    Run(off);
    EXPECT_EQ(scene->lightEnabled[2], 0);
    EXPECT_EQ(FrustumCullingFlag, 0);
    EXPECT_EQ(engine.Scene().listenerLink, 0);
}

// The sound library is reset and the fake device factory installed before any call, and both are
// put back at the end so the next test gets the default back end.
TEST_F(CameraFunctions, SceneBeginsCarryTheListenerWhileASoundBackEndRuns) {
    auto control = std::make_shared<FakeDsControl>();
    VRAlibReset();
    DSSetDeviceFactory(FakeDsDeviceFactory(control));
    // Three begin/end pairs, one of each kind of begin; each begin is where a linked listener is
    // updated.
    auto frames = [](MethodScript& s) {
        s.Global("SceneBegin", {});
        s.Global("SceneEnd", {});
        s.Global("SceneBeginAbs", {VInt(0), VInt(0), VInt(100), VInt(50), VInt(0)});
        s.Global("SceneEnd", {});
        s.Global("SceneBeginRel", {VReal(0), VReal(0), VReal(1), VReal(1), VInt(0)});
        s.Global("SceneEnd", {});
    };
    // Before the first sound nothing runs to take the listener.
    MethodScript before("MAIN");
    before.Global("CameraLinkToListener", {});
    frames(before);
    EXPECT_EQ(Run(before), "");
    EXPECT_TRUE(control->log.empty());

    // Acquiring a source starts the back end; its log is cleared so only the frames' calls are
    // counted.
    const int32_t slot = AudioAcquireSource();
    ASSERT_GE(slot, 0);
    control->log.clear();
    MethodScript linked("MAIN");
    linked.Global("CameraSetPosition", {VInt(1), VInt(2), VInt(3)});
    frames(linked);
    EXPECT_EQ(Run(linked), "");
    // One position and one orientation call for each of the three begins.
    EXPECT_EQ(control->Count("Listener.SetPosition"), 3);
    EXPECT_EQ(control->Count("Listener.SetOrientation"), 3);
    // The camera's right-handed frame becomes the default back end's
    // left-handed one: z the other way.
    EXPECT_EQ(std::vector<float>(control->listenerPosition, control->listenerPosition + 3),
              (std::vector<float>{1, 2, -3}));
    // Front: where the camera looks; top: its Y axis.
    EXPECT_EQ(std::vector<float>(control->listenerOrientation, control->listenerOrientation + 6),
              (std::vector<float>{0, 0, 1, 0, 1, 0}));

    // A refusal is a script error without text.
    control->answers["Listener.SetOrientation"] = kDsInvalidArg;
    MethodScript refused("MAIN");
    refused.Global("SceneBegin", {});
    EXPECT_EQ(FirstError(Run(refused)), "SCENEBEGIN: ");

    // Unlinked, the listener stays.
    control->answers.clear();
    control->log.clear();
    MethodScript unlinked("MAIN");
    unlinked.Global("CameraLinkToListener", {Bool(false)});
    frames(unlinked);
    Run(unlinked);
    EXPECT_TRUE(control->log.empty());
    // The source is released before the reset, and the default factory restored last.
    AudioReleaseSource(slot);
    VRAlibReset();
    DSSetDeviceFactory(DsDeviceFactory());
}

TEST_F(CameraFunctions, CameraAnimationFromTheWorkingFolder) {
    // Camera 0 free with two sampled positions, camera 1 a target camera.
    FILE* f = std::fopen(scratch.Make("cam.txt").c_str(), "wb");
    std::fputs("CAMERA\n{ 2 {\n"
               "Type: Free PosCam: 0 0 0 RotCam: 1 0 0 0\n"
               "Animation: { 0 1 2\nAnimCam: { Anim_Ctrl: Y\nPsSam: 2\n0 1 2 3\n1 4 5 6\n}\n}\n"
               "Type: Target PosCam: 1 2 3 PosTarget: 4 5 6\nAnim_Ctrl: N\n",
               f);
    std::fclose(f);
    MethodScript s("MAIN");
    // Asked before any file is read, GetCameraFrames answers -2; after reading, camera 0 answers
    // its 2 frames and camera 5, which the file lacks, -1.
    s.Record(s.Global("GetCameraFrames", {VInt(0)}));
    s.Global("ReadCameraAnimation", {VStr("cam.txt")});
    s.Record(s.Global("CameraGetFrames", {VInt(0)}));
    s.Record(s.Global("CameraGetFrames", {VInt(5)}));
    const Opnd position = s.Local(VStr("unchanged"));
    const Opnd out = s.Local(VStr("unchanged"));
    // Parameters 3 and 4 are by reference, so position and out receive the pose; camera 1 is a
    // target camera and answers 0, the file's 1 2 3 becoming (1, 3, -2) and its target 4 5 6
    // becoming (4, 6, -5).
    s.Record(s.Global("GetCameraAnimation", {VInt(1), VInt(0), position, out}, {{3, position}, {4, out}}));
    s.Record(position);
    s.Record(out);
    const Opnd matrix = s.Local(VInt(0));
    // Camera 0 is free and answers 1; its frame-1 sample 4 5 6 gives position (4, 6, -5), and the
    // fourth parameter receives a 16-entry matrix in place of the integer.
    s.Record(s.Global("CameraGetAnimation", {VInt(0), VInt(1), position, matrix}, {{3, position}, {4, matrix}}));
    s.Record(position);
    s.Record(matrix);
    const Opnd keep = s.Local(VStr("unchanged"));
    // An unknown camera answers -1 and writes neither reference, so keep still holds its text.
    s.Record(s.Global("CameraGetAnimation", {VInt(5), VInt(0), keep, keep}, {{3, keep}, {4, keep}}));
    s.Record(keep);
    // Scaling by (2, 1, 1) doubles x only: camera 0's frame-1 position becomes (8, 6, -5).
    s.Global("ScaleCameraSamples", {VInt(2), VInt(1), VInt(1)});
    s.Global("GetCameraAnimation", {VInt(0), VInt(1), position}, {{3, position}});
    s.Record(position);
    s.Global("SetCameraBounds", {VInt(0), VInt(-2)});
    // The seven-component Vector sets the six bounds from its first six values; 99 is not stored.
    s.Global("CameraSetBounds", {VFloats({-1, 1, -2, 2, -3, 3, 99})});
    // Applying camera 1's frame 0 puts its pose on the current camera: position (1, 3, -2) has its
    // y clamped to the bound 2, giving (1, 2, -2), and the target (4, 6, -5) comes out unchanged.
    s.Global("SetCameraAnimation", {VInt(1), VInt(0)});
    s.Record(s.Global("GetCameraPosition"));
    s.Record(s.Global("GetCameraTarget"));
    const std::string text = Run(s);
    // File (x, y, z) is (x, z, -y); the target camera answers 0 with its
    // target, the free one 1 with its matrix. Scaled samples, then a pose
    // clamped into the bounds.
    const std::string head = "-2\n2\n-1\n0\n[ 1 , 3 , -2 ]\n[ 4 , 6 , -5 ]\n1\n[ 4 , 6 , -5 ]\n";
    // The matrix line cannot be matched exactly, so the head is checked whole and the rest line by
    // line.
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    std::istringstream rest(text.substr(head.size()));
    std::string line;
    std::getline(rest, line);
    // Sixteen entries print with fifteen commas.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 15) << "a 4x4 matrix: " << line;
    std::getline(rest, line);
    EXPECT_EQ(line, "-1");
    std::getline(rest, line);
    EXPECT_EQ(line, "unchanged");
    for (const char* expected : {"[ 8 , 6 , -5 ]", "[ 1 , 2 , -2 ]", "[ 4 , 6 , -5 ]"}) {
        std::getline(rest, line);
        EXPECT_EQ(line, expected);
    }
    float bounds[6];
    std::copy(scene->cameraAnimation.bounds, scene->cameraAnimation.bounds + 6, bounds);
    EXPECT_EQ(std::vector<float>(bounds, bounds + 6), (std::vector<float>{-1, 1, -2, 2, -3, 3}));
}

// The first Return is emitted before any function; PROGRESS takes two parameters, L(-1) the first
// and L(-2) the second, as the printed order 0 then 50 shows.
TEST_F(CameraFunctions, TheSceneCallbackCallsTheNamedFunctionOnTheCallingThreadsMachine) {
    ProgramBuilder b;
    b.Return();
    b.Function("PROGRESS", 2);
    b.CallNative("OUTPUT", {VStr("progress "), L(-1), VStr(" "), L(-2), VStr("\n")}, None());
    b.Return();
    b.Function("MAIN", 0);
    b.Emit(OP_RESERVE, I(1));
    // The callback is registered as "Progress" while the function is built as "PROGRESS", and the
    // call still reaches it.
    b.CallNative("SCENESETCALLBACK", {VStr("Progress")}, None());
    // FAKELOAD runs the callback twice before answering its parameter 7 into local 1.
    b.CallNative("FAKELOAD", {VInt(7)}, L(1));
    b.CallNative("OUTPUT", {VStr("load answered "), L(1), VStr("\n")}, None());
    b.Return(L(1));
    std::ostringstream out;
    vm.SetOutputStream(&out, false);
    ASSERT_TRUE(vm.StartProgram(b.Build()));
    vm.CallFunctionByName("MAIN");
    EXPECT_FALSE(vm.HasError());
    // The loader's own parameter is still its own after the nested calls.
    EXPECT_EQ(out.str(), "progress 0 50\nprogress 0 100\nload answered 7\n");
    // Registering the callback installs the trampoline as the global SceneLoadCallback, which is
    // how a loader reaches the script.
    ASSERT_EQ(SceneLoadCallback, &CVmCameraFunctions::SceneCallbackTrampoline);

    // A loader thread has no machine: nothing is called.
    std::thread loader([] { SceneLoadCallback(0, 1); });
    loader.join();
    EXPECT_EQ(out.str(), "progress 0 50\nprogress 0 100\nload answered 7\n");
    // The global is cleared so later tests do not call into this fixture's machine.
    SceneLoadCallback = nullptr;
}

}  // namespace QEM_UNITY_ID
}  // namespace

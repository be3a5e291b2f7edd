// The module's hooks of the scene: the scene singleton made at the first
// frame and kept in the machine, its begin and end around OnInit, and the
// settings the module gives it; what the scene makes and ends with it (the
// mesh loader, the network manager), the queued mesh loads and the impostor
// capture of its frame starts; the frame's poll of the joysticks; and
// the sound library's settings.
#include <GL/gl.h>

#include "engine/EngineMachine.h"
#include "engine/ModuleHooks.h"
#include "media/CVmMM.h"
#include "media/JoystickTable.h"
#include "media/VRAlib.h"
#include "media/VRNetManager.h"
#include "meshes/MeshLoader.h"
#include "meshes/VRImpostorAtlas.h"
#include "meshes/VRMesh.h"
#include "scene/VRScene.h"

namespace {

constexpr int32_t kMsgCannotLoad = 2032;  // "Cannot load the '%s' file."

// The scene reads and sets GL state from its construction on: a module
// without a current context (one that draws nowhere) makes none, and the
// scene's users find no scene.
void CreateScene(CVRMachine& machine, float fov, float nearPlane, float farPlane) {
    if (machine.Scene().scene || !glGetString(GL_VERSION)) return;
    machine.Scene().scene = new VRScene(fov, nearPlane, farPlane);
}

void DestroyScene(CVRMachine& machine) {
    // The listener writes into the scene's stereo settings.
    machine.ConfigListener().Stop();
    delete machine.Scene().scene;
    machine.Scene().scene = nullptr;
}

void SceneBegin(CVRMachine& machine) {
    if (VRScene* scene = machine.Scene().scene) scene->SceneBegin(nullptr, 0);
}

void SceneEnd(CVRMachine& machine) {
    if (VRScene* scene = machine.Scene().scene) scene->SceneEnd();
}

void SetSceneParamInt(CVRMachine& machine, int32_t param, int32_t value) {
    if (VRScene* scene = machine.Scene().scene) scene->SetParamInt(param, value);
}

void SetClearColor(CVRMachine& machine, float r, float g, float b) {
    if (VRScene* scene = machine.Scene().scene) scene->SetClearColor(r, g, b);
}

// At load the window and the three modes; at the first frame the slot
// tables first (S, then N), then the window and the modes again.
void AudioSettings(const ModuleAudioSettings& settings, bool firstFrame) {
    if (firstFrame) {
        AudioSetStreamingCount(settings.streamingBuffers);
        AudioAllocSlots();
        AudioSetSourceCount(settings.buffers);
    }
    VRAlibSetWindow(settings.window);
    AudioSetModes(settings.mode, settings.eax, settings.openAL);
}

// The module's commands to the machine's multimedia worker.
void PostMultimedia(int32_t command, intptr_t a, intptr_t b, const std::string& text) {
    CVmMM* worker = g_engineState ? g_engineState->Media().worker : nullptr;
    if (!worker) return;
    CMMEvent& c = worker->Staging();
    c.type = command;
    c.text = text;
    if (command == kMultimediaStart) {
        c.a1 = 0;
        c.a2 = 0;
        c.a3 = a;
    } else {
        c.a1 = a;
        c.a2 = b;
    }
    worker->PostCommand();
}

// "Cannot load the '%s' file." with the file rules' reason, for each file
// the worker refused; outside any script line.
void WarnMediaRefusals(CVRMachine& machine) {
    CVmMM* worker = g_engineState ? g_engineState->Media().worker : nullptr;
    if (!worker) return;
    for (const auto& [name, reason] : worker->TakeRefusals())
        if (!machine.IsQuiet())
            machine.Warning(0) << VmMessageText(machine, kMsgCannotLoad, name.c_str()) << ' ' << reason << '.';
}

}  // namespace

void InstallSceneHooks(ModuleHooks& hooks) {
    hooks.createScene = CreateScene;
    hooks.destroyScene = DestroyScene;
    hooks.sceneBegin = SceneBegin;
    hooks.sceneEnd = SceneEnd;
    hooks.setSceneParamInt = SetSceneParamInt;
    hooks.setClearColor = SetClearColor;
    hooks.pollJoysticks = JoystickPollAll;
    hooks.audioSettings = AudioSettings;
    hooks.postMultimedia = PostMultimedia;
    hooks.warnMediaRefusals = WarnMediaRefusals;
    VRSceneHooks& scene = SceneHooks();
    scene.createMeshLoader = CreateMeshLoader;
    scene.deleteMeshLoader = DeleteMeshLoader;
    scene.loadPendingMesh = LoadPendingMesh;
    scene.captureImpostor = CaptureImpostor;
    scene.createNetManager = CreateNetManager;
    scene.deleteNetManager = DeleteNetManager;
}

// Tests of the COLLADA loaders over the stand-in plug-in: the scratch folder
// is the base folder, the stand-in (in QEM_STANDIN_DAE_DIR, which the test
// program defines) is the module the loaders use, and the engine's errors
// are collected. The stand-in's counters tell whether every model and material
// record went back to it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "meshes/formats/DaeLoader.h"
#include "scene/EngineServices.h"
#include "support/ScratchFolder.h"
#include "support/StandInDaeModel.h"

namespace qemtest {

// The stand-in variant's folder.
inline std::string StandInDaeFolder(const std::string& variant = "good") {
    return std::string(QEM_STANDIN_DAE_DIR) + variant + "/";
}

class StandInDaeTest : public ::testing::Test {
protected:
    StandInDaeTest() = default;
    // A fixture that loads no module itself (the loaders then look in the
    // test program's folder, which holds none).
    explicit StandInDaeTest(bool loadStandIn) : m_loadStandIn(loadStandIn) {}

    void SetUp() override {
        Errors().clear();
        SetEngineErrorHandler(Capture);
        SetEngineWarningHandler(Ignore);
        SetBaseDirectory(scratch.Path().c_str());
        if (m_loadStandIn) {
            ASSERT_NE(LoadDaePluginFrom(StandInDaeFolder()), nullptr) << Errors();
        }
    }
    void TearDown() override {
        // Whatever the test did, nothing stays with the plug-in.
        if (const auto live = Counter("standInDaeLive")) {
            EXPECT_EQ(live(), 0);
        }
        SetBaseDirectory("");
        SetEngineErrorHandler(nullptr);
        SetEngineWarningHandler(nullptr);
    }

    // Writes the model as `name` in the base folder; the name.
    std::string Write(const StandInDaeModel& model, const std::string& name = "model.dae") const {
        std::ofstream(scratch.Make(name), std::ios::binary) << EncodeStandInDaeModel(model);
        return name;
    }

    // A counter of the loaded stand-in, or null while it is not loaded.
    static int32_t (*Counter(const char* name))() {
        void* handle = dlopen((StandInDaeFolder() + "QemCollada.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return nullptr;
        auto counter = reinterpret_cast<int32_t (*)()>(dlsym(handle, name));
        dlclose(handle);  // NOLOAD counted a reference; the engine holds its own
        return counter;
    }

    static std::string& Errors() {
        static std::string errors;
        return errors;
    }

    ScratchFolder scratch;

private:
    bool m_loadStandIn = true;
    static int Capture(const char* text) {
        Errors() += text;
        Errors() += '\n';
        return 0;
    }
    static int Ignore(const char*) { return 0; }
};

}  // namespace qemtest

// Sound end to end: qem runs scripts whose OnInit makes CVmVRAWav objects
// from wave files the test writes into its temporary folder (the parent of
// the download cache that file names are relative to). OpenAL Soft's "wave"
// driver writes what they play to a file, which the test reads once the
// script's objects are gone (the last one closes the device).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/SoundFiles.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

const std::string kWarning = "\nVirtualMachine WARNING (line 0): ";
// 0.5 s of 440 Hz at half of full scale, mono, 22050 Hz.
const PcmFormat kToneFormat{1, 22050, 16};

class SoundScriptProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        SoundCapture::Process();
        WriteBytes(scratch.Make("tone.wav"), WaveBytes(kToneFormat, ToneData(kToneFormat, 0.5, 440, 0.5)));
    }

    // Runs the script until it prints DONE; the output after BEGIN.
    std::string Run(ScriptTranscript& t, const std::string& name) {
        t.s.Print("DONE\n");
        return AfterBegin(RunScript(QEM_PROGRAM, scratch, t.s, name, "DONE\n"), "DONE\n");
    }

    static Opnd Tone(MethodScript& s, bool is3D) { return s.New("CVMVRAWAV", {VStr("../tone.wav"), VBool(is3D)}); }

    ScratchFolder scratch;
};

TEST_F(SoundScriptProgram, ScriptsPlayAndSetASound) {
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Tone(s, false);
    t.Show("frequency", s.Call(a, "GETFREQUENCY", {}));
    for (float v : {0.25f, 1.5f, -1.0f}) {
        s.Call(a, "SETVOLUME", {VReal(v)});
        t.Show("volume", s.Call(a, "GETVOLUME", {}));
    }
    for (int32_t hz : {50, 0}) {
        s.Call(a, "SETFREQUENCY", {VInt(hz)});
        t.Show("frequency", s.Call(a, "GETFREQUENCY", {}));
    }
    s.Call(a, "SEEK", {VInt(50)});
    t.Show("seek", s.Call(a, "GETSEEKPOSITION", {}));
    s.Call(a, "PLAY", {VBool(false)});
    t.Show("playing", s.Call(a, "ISPLAYING", {}));
    s.Global("SLEEP", {VInt(1000)});
    t.Show("later", s.Call(a, "ISPLAYING", {}));
    s.Call(a, "PLAY", {VBool(true)});
    s.Global("SLEEP", {VInt(1000)});
    t.Show("looping", s.Call(a, "ISPLAYING", {}));
    s.Call(a, "PAUSE", {});
    t.Show("paused", s.Call(a, "ISPLAYING", {}));
    s.Call(a, "STOP", {});
    t.Show("stopped", s.Call(a, "GETSEEKPOSITION", {}));
    t.Show("factor", s.Global("SETAUDIO3DPARAM", {VStr("DS_DOPPLER_FACTOR"), VReal(1.5f)}));
    EXPECT_EQ(Run(t, "play"),
              "frequency 22050\nvolume 0.25\nvolume 1\nvolume 0\nfrequency 100\nfrequency 22050\nseek 0.5\n"
              "playing True\nlater False\nlooping True\npaused False\nstopped 0\nfactor 0\n");
}

TEST_F(SoundScriptProgram, WhatSourcesRefuseIsWarned) {
    const std::string tone = WaveBytes(kToneFormat, ToneData(kToneFormat, 0.1, 440, 0.5));
    WriteBytes(scratch.Make("truncated.wav"), tone.substr(0, tone.size() - 10));
    WriteBytes(scratch.Make("short.wav"),
               RiffBytes("WAVE", RiffChunkBytes("fmt ", PcmFormatData(kToneFormat).substr(0, 12)) +
                                     RiffChunkBytes("data", "abcd")));
    WriteBytes(scratch.Make("movie.wav"),
               RiffBytes("AVI ", RiffChunkBytes("fmt ", PcmFormatData(kToneFormat)) + RiffChunkBytes("data", "ab")));
    WriteBytes(scratch.Make("notes.wav"), "These are notes, not sounds.\n");
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd placed = Tone(s, true);
    s.Call(placed, "SETBALANCE", {VReal(0.5f)});
    const Opnd plain = Tone(s, false);
    s.Call(plain, "SETPOSITION", {VInt(1), VInt(2), VInt(3)});
    s.Print("streaming\n");
    const Opnd streaming = s.New("CVMVRAWAV", {VInt(-1)});
    for (const char* method : {"UPDATESTREAMINGSOURCE", "PLAYSTREAMINGSOURCE", "STOPSTREAMINGSOURCE"})
        s.Call(streaming, method, {});
    s.Call(streaming, "SETPOSITIONSTREAMINGSOURCE", {VInt(1), VInt(2), VInt(3)});
    for (const char* name : {"../missing.wav", "../truncated.wav", "../short.wav", "../movie.wav", "../notes.wav"}) {
        s.Print((std::string("\n") + name).c_str());
        s.Call(s.New("CVMVRAWAV", {VStr(name), VBool(false)}), "PLAY", {VBool(false)});
    }
    std::string expected = kWarning + "SETBALANCE: Could not set BALANCE.streaming\n" + kWarning +
                           "UPDATESTREAMINGSOURCE: Could not play the sound source." + kWarning +
                           "PLAYSTREAMINGSOURCE: Could not play the sound source." + kWarning +
                           "STOPSTREAMINGSOURCE: Could not play the sound source." + kWarning +
                           "SETPOSITIONSTREAMINGSOURCE: Cannot set acoustic parameters.";
    for (const char* name : {"../missing.wav", "../truncated.wav", "../short.wav", "../movie.wav", "../notes.wav"})
        expected += std::string("\n") + name + kWarning + "CVMVRAWAV: Cannot load the '" + name + "' file." +
                    kWarning + "PLAY: Could not play the sound source.";
    EXPECT_EQ(Run(t, "refusals"), expected);
}

// A FIFO, a device or a folder is refused, with a warning that says why.
TEST_F(SoundScriptProgram, RefusedFilesSayWhy) {
    ASSERT_EQ(mkfifo(scratch.Make("pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", scratch.Make("zero.wav").c_str()), 0);
    scratch.Make("folder.wav/");
    ScriptTranscript t;
    MethodScript& s = t.s;
    for (const char* name : {"../pipe.wav", "../zero.wav", "../folder.wav"}) {
        s.New("CVMVRAWAV", {VStr(name), VBool(false)});
        s.Print("\n");
    }
    const std::string out = Run(t, "refused");
    const struct {
        const char* name;
        const char* why;
    } rows[] = {{"../pipe.wav", "pipe.wav' is not a regular file."},
                {"../zero.wav", "zero.wav' is not a regular file."},
                {"../folder.wav", "folder.wav' is a folder, not a file."}};
    for (const auto& r : rows) {
        const size_t at = out.find("CVMVRAWAV: Cannot load the '" + std::string(r.name) + "' file. '");
        ASSERT_NE(at, std::string::npos) << r.name << " in\n" << out;
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find(r.why), std::string::npos) << line;
    }
}

// The settings file is read from the program's working folder when the
// first sound starts: a FIFO or a link to a device named so is refused with
// a warning, the settings keep their defaults, and the program goes on (and
// ends when asked).
TEST_F(SoundScriptProgram, ASettingsFileThatIsNoFileIsRefused) {
    for (const char* kind : {"fifo", "device"}) {
        SCOPED_TRACE(kind);
        const std::string folder = scratch.Make(std::string(kind) + "/");
        const std::string ini = folder + "VRAlib.ini";
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", ini.c_str()), 0);
        ScriptTranscript t;
        MethodScript& s = t.s;
        t.Show("frequency", s.Call(Tone(s, false), "GETFREQUENCY", {}));
        s.Print("DONE\n");
        const std::vector<uint8_t> bytes = s.File();
        const std::string path = scratch.Make(std::string(kind) + ".bin");
        WriteBytes(path, std::string(bytes.begin(), bytes.end()));
        QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out", {{"TMPDIR", scratch.Path()}},
                       folder);
        ASSERT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
        qem.Signal(SIGTERM);
        // The sanitizers' leak check at the exit takes long on a busy machine.
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0);
        const std::string out = AfterBegin(qem.Output(), "DONE\n");
        EXPECT_NE(out.find("VRAlib: Settings file refused: 'VRAlib.ini' is not a regular file"), std::string::npos)
            << out;
        EXPECT_NE(out.find("frequency 22050\n"), std::string::npos) << out;
    }
}

TEST_F(SoundScriptProgram, TheSourceCountLimitsTheObjects) {
    ScriptTranscript t;
    MethodScript& s = t.s;
    s.Builder().Named("AUDIO_BUFFERS", VInt(2).value);
    const Opnd a = Tone(s, false);
    Tone(s, true);
    s.Print("third\n");
    const Opnd c = Tone(s, false);
    s.Call(c, "SETVOLUME", {VReal(0.5f)});
    s.Print("\n");
    s.Builder().Emit(OP_SET_VOID, a);
    const Opnd d = s.Global("NEWAWAV");
    t.Show("new", d);
    s.Call(d, "LOAD", {VStr("../tone.wav"), VBool(false)});
    t.Show("loaded", s.Call(d, "GETFREQUENCY", {}));
    EXPECT_EQ(Run(t, "count"), "third\n" + kWarning + "Could not create a VRAWav object." + kWarning +
                                   "CVMVRAWAV: Cannot load the '../tone.wav' file." + kWarning +
                                   "SETVOLUME: Cannot set volume.\nnew (Obj:CVmVRAWav)\nloaded 22050\n");
}

TEST_F(SoundScriptProgram, WhatScriptsPlayIsHeard) {
    ScriptTranscript t;
    MethodScript& s = t.s;
    auto playAndWait = [&](const Opnd& sound) {
        s.Call(sound, "PLAY", {VBool(false)});
        s.Global("SLEEP", {VInt(1000)});
    };
    const Opnd plain = Tone(s, false);
    playAndWait(plain);
    s.Call(plain, "SETBALANCE", {VReal(-1)});
    playAndWait(plain);
    const Opnd placed = Tone(s, true);
    s.Call(placed, "SETPOSITION", {VInt(-3), VInt(0), VInt(0)});
    playAndWait(placed);
    s.Call(placed, "SETPOSITION", {VInt(3), VInt(0), VInt(0)});
    playAndWait(placed);
    s.Call(placed, "SETPOSITION", {VInt(0), VInt(0), VInt(0)});
    playAndWait(placed);
    s.Global("CAMERALINKTOLISTENER", {VBool(true)});
    s.Global("CAMERASETPOSITION", {VInt(100), VInt(0), VInt(0)});
    s.Global("SCENEBEGIN");
    s.Global("SCENEEND");
    playAndWait(placed);
    // The objects go when OnInit returns, and the device with them; the
    // first frame then says so.
    s.Then("ONFRAME");
    s.Print("DONE\n");
    RunScript(QEM_PROGRAM, scratch, s, "heard", "DONE\n");

    SoundMix mix;
    ASSERT_TRUE(ReadSoundMix(SoundCapture::Process().OutputPath(), mix));
    const std::vector<SoundStretch> heard = SoundStretches(mix);
    ASSERT_EQ(heard.size(), 6u);
    for (const SoundStretch& st : heard) EXPECT_NEAR(st.seconds, 0.5, 0.05) << st.start;
    // Plain: both channels whole (a sine of amplitude 0.5 has an RMS of 0.35).
    EXPECT_NEAR(heard[0].left, 0.354, 0.03);
    EXPECT_NEAR(heard[0].right, 0.354, 0.03);
    // Balance -1: the left channel only.
    EXPECT_NEAR(heard[1].left, 0.354, 0.03);
    EXPECT_LT(heard[1].right, 1e-4);
    // Placed left, then right.
    EXPECT_GT(heard[2].left, 2 * heard[2].right);
    EXPECT_GT(heard[3].right, 2 * heard[3].left);
    // The listener carried 100 units away by the camera: about 40 dB less.
    const double drop = 10 * std::log10(heard[4].Power() / heard[5].Power());
    EXPECT_NEAR(drop, 40, 5);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace

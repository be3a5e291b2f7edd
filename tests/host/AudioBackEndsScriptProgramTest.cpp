// The sound back ends end to end: qem runs scripts whose OnInit makes
// CVmVRAWav objects from wave files in the test's temporary folder; OpenAL
// Soft's "wave" driver writes what they play to a file, read once the
// script's objects are gone. The OpenAL back end (AUDIO_OPENAL 1); where
// sounds that follow the camera and scene nodes are heard, on both back
// ends; EAX environments (AUDIO_EAX 1) and the scene files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/SoundFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Exact text that comes before each warning in the captured output; every expected string below is
// built from it.
const std::string kWarning = "\nVirtualMachine WARNING (line 0): ";
// Format of the test tone; its 22050 is the rate the first test reads back from GETFREQUENCY.
const PcmFormat kToneFormat{1, 22050, 16};

// Each test gets a fresh scratch folder holding tone.wav and truncated.wav, builds a MethodScript
// in it and runs that script through qem with Run or Heard.
class AudioBackEndScripts : public ::testing::Test {
protected:
    void SetUp() override {
        // qem is run with a display, so without a DISPLAY variable the test is skipped instead of
        // failing.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        // Called before any script runs; Heard later reads the captured mix from this same
        // capture's OutputPath.
        SoundCapture::Process();
        // The tests expect one play of this tone to be heard for about 0.5 s.
        const std::string tone = WaveBytes(kToneFormat, ToneData(kToneFormat, 0.5, 440, 0.5));
        WriteBytes(scratch.Make("tone.wav"), tone);
        // Dropping the last 10 bytes leaves a file that CVMVRAWAV reports it cannot load, just as
        // it does for a missing file.
        WriteBytes(scratch.Make("truncated.wav"), tone.substr(0, tone.size() - 10));
    }

    // Runs the script until it prints DONE; the output after BEGIN.
    std::string Run(ScriptTranscript& t, const std::string& name) {
        // The DONE marker is what RunScript waits for, and AfterBegin trims the output with it, so
        // it must be the script's last print.
        t.s.Print("DONE\n");
        return AfterBegin(RunScript(QEM_PROGRAM, scratch, t.s, name, "DONE\n"), "DONE\n");
    }
    // Runs the script until its objects are gone and the device closed: the
    // stretches heard.
    std::vector<SoundStretch> Heard(MethodScript& s, const std::string& name, std::string* output = nullptr) {
        // DONE is printed from ONFRAME instead of with OnInit's prints, so everything the script
        // queued plays before the run stops and the mix is read.
        s.Then("ONFRAME");
        s.Print("DONE\n");
        const std::string out = RunScript(QEM_PROGRAM, scratch, s, name, "DONE\n");
        if (output) *output = AfterBegin(out, "DONE\n");
        SoundMix mix;
        // EXPECT instead of ASSERT because this helper returns a value; if the read fails, the
        // callers' size checks report the result.
        EXPECT_TRUE(ReadSoundMix(SoundCapture::Process().OutputPath(), mix));
        return SoundStretches(mix);
    }

    // Selects the OpenAL back end for the script being built; tests that skip this call run on the
    // default back end.
    static void UseOpenAl(MethodScript& s) { s.Builder().Named("AUDIO_OPENAL", VInt(1).value); }
    // The "../" prefix reaches the files SetUp wrote into the scratch folder from where the script
    // runs; is3D picks a positional source.
    static Opnd Tone(MethodScript& s, bool is3D, const char* file = "../tone.wav") {
        return s.New("CVMVRAWAV", {VStr(file), VBool(is3D)});
    }

    // A per-test folder that holds the wave, scene and config files and is where each script is
    // run.
    ScratchFolder scratch;
};

TEST_F(AudioBackEndScripts, ScriptsPlayAndAskASound) {
    ScriptTranscript t;
    MethodScript& s = t.s;
    UseOpenAl(s);
    // On OpenAL this parameter call returns 0, which is printed as "factor 0".
    t.Show("factor", s.Global("SETAUDIO3DPARAM", {VStr("OA_DOPPLER_FACTOR"), VReal(1.5f)}));
    const Opnd a = Tone(s, false);
    t.Show("frequency", s.Call(a, "GETFREQUENCY", {}));
    // Asking for 44100 leaves the reported frequency at 22050, as the second "frequency" line
    // shows.
    s.Call(a, "SETFREQUENCY", {VInt(44100)});
    t.Show("frequency", s.Call(a, "GETFREQUENCY", {}));
    s.Call(a, "SETFREQUENCY", {VInt(0)});
    // On OpenAL, GETVOLUME, SEEK, GETSEEKPOSITION and SETBALANCE each print a warning, which the
    // expected output lists between the labels printed here.
    s.Call(a, "SETVOLUME", {VReal(1)});
    s.Print("volume");
    s.Call(a, "GETVOLUME", {});
    s.Print("\nseek");
    s.Call(a, "SEEK", {VInt(50)});
    s.Call(a, "GETSEEKPOSITION", {});
    s.Print("\nbalance");
    s.Call(a, "SETBALANCE", {VReal(0)});
    s.Print("\n");
    s.Call(a, "PLAY", {VBool(false)});
    t.Show("playing", s.Call(a, "ISPLAYING", {}));
    // After 1000 ms the 0.5 s tone has ended, so ISPLAYING is False; looping then keeps it True
    // past 1200 ms.
    s.Global("SLEEP", {VInt(1000)});
    t.Show("ended", s.Call(a, "ISPLAYING", {}));
    s.Call(a, "PLAY", {VBool(true)});
    s.Global("SLEEP", {VInt(1200)});
    t.Show("looping", s.Call(a, "ISPLAYING", {}));
    s.Call(a, "PAUSE", {});
    // A paused sound still counts as playing; only STOP turns ISPLAYING to False.
    t.Show("paused", s.Call(a, "ISPLAYING", {}));
    s.Call(a, "STOP", {});
    t.Show("stopped", s.Call(a, "ISPLAYING", {}));
    t.Show("eax", s.Call(a, "EAXISACTIVE", {}));
    std::string output;
    const std::vector<SoundStretch> heard = Heard(s, "asked", &output);
    EXPECT_EQ(output, "factor 0\nfrequency 22050\nfrequency 22050\nvolume" + kWarning +
                                   "GETVOLUME: Cannot set volume.\nseek" + kWarning + "SEEK: " + kWarning +
                                   "GETSEEKPOSITION: \nbalance" + kWarning +
                                   "SETBALANCE: Could not set BALANCE.\nplaying True\nended False\n"
                                   "looping True\npaused True\nstopped False\neax False\nOK!");
    // Heard: the tone once, then looped for about 1.2 s.
    ASSERT_EQ(heard.size(), 2u);
    // The first stretch is one pass of the tone; the second runs from PLAY(true) to PAUSE, which
    // matches the 1200 ms sleep.
    EXPECT_NEAR(heard[0].seconds, 0.5, 0.05);
    EXPECT_NEAR(heard[1].seconds, 1.2, 0.1);
    // A plain sound at the listener: both channels alike.
    EXPECT_NEAR(heard[0].left / heard[0].right, 1.0, 0.05);
}

// Failed loads and streaming sources, with the same warnings on every method that follows a failed
// load.
TEST_F(AudioBackEndScripts, FilesThatDoNotLoadAndStreamingSources) {
    ScriptTranscript t;
    MethodScript& s = t.s;
    UseOpenAl(s);
    // Sets AUDIO_STREAMING_BUFFERS to 1 in the script before any streaming source is made.
    s.Builder().Named("AUDIO_STREAMING_BUFFERS", VInt(1).value);
    // Each bad file gives three warnings: the load in CVMVRAWAV, then PLAY and ISPLAYING on the
    // object that could not load.
    for (const char* file : {"../missing.wav", "../truncated.wav"}) {
        const Opnd a = Tone(s, true, file);
        s.Call(a, "PLAY", {VBool(false)});
        s.Call(a, "ISPLAYING", {});
        s.Print("\n");
    }
    s.Print("streaming");
    // Passing -1 instead of a file name makes a streaming source; creating it prints the capture
    // device list, with an empty default device.
    const Opnd streaming = s.New("CVMVRAWAV", {VInt(-1)});
    s.Call(streaming, "STOPSTREAMINGSOURCE", {});
    s.Call(streaming, "UPDATESTREAMINGSOURCE", {});
    s.Print("\nsilent");
    // After the "silent" label, play, stop and set-position print nothing, whereas the stop and
    // update before it each warned.
    s.Call(streaming, "PLAYSTREAMINGSOURCE", {});
    s.Call(streaming, "STOPSTREAMINGSOURCE", {});
    s.Call(streaming, "SETPOSITIONSTREAMINGSOURCE", {VInt(1), VInt(2), VInt(3)});
    s.Print("\nsecond");
    // A second streaming object cannot be created, and its warning carries no method name.
    s.New("CVMVRAWAV", {VInt(-1)});
    std::string expected;
    for (const char* file : {"../missing.wav", "../truncated.wav"})
        expected += kWarning + "CVMVRAWAV: Cannot load the '" + file + "' file." + kWarning +
                    "PLAY: Could not play the sound source." + kWarning +
                    "ISPLAYING: Could not LOOP the sound source.\n";
    expected += "streaming\nAvailable Capture Devices are:-\n\nDefault Capture Device is ''\n\n" + kWarning +
                "STOPSTREAMINGSOURCE: Could not play the sound source." + kWarning +
                "UPDATESTREAMINGSOURCE: Could not play the sound source.\nsilent\nsecond" + kWarning +
                "Could not create a VRAWav object.";
    // Uses Run, not Heard: only the printed text is checked here.
    EXPECT_EQ(Run(t, "streaming"), expected);
}

// With the listener linked to the camera, a scene node's sound on the
// picture's right is heard on the right: the camera's right (its x axis)
// and the sound agree on both back ends.
TEST_F(AudioBackEndScripts, LinkedSoundsAreHeardWhereThePictureShowsThem) {
    // Each view places the camera, gives a node 3 units to the picture's right and one to its
    // left, and gives the expected x axis. First view: camera at x 100 looking down -z, so x 103
    // is on the right. Second view: camera looking down +x, so z 3 is on the right.
    const struct View {
        float camera[3], direction[3];
        float right[3], left[3];  // nodes on the picture's right and left
        const char* axis;         // the camera's x axis
    } views[] = {
        {{100, 0, 0}, {0, 0, -1}, {103, 0, -3}, {97, 0, -3}, "[ 1 , 0 , 0 ]"},
        {{0, 0, 0}, {1, 0, 0}, {3, 0, 3}, {3, 0, -3}, "[ 0 , 0 , 1 ]"},
    };
    // The same script runs on the default back end (0) and on OpenAL (1).
    for (int openAl : {0, 1}) {
        SCOPED_TRACE(openAl ? "OpenAL" : "default");
        ScriptTranscript t;
        MethodScript& s = t.s;
        s.Builder().Named("AUDIO_OPENAL", VInt(openAl).value);
        const Opnd sound = Tone(s, true);
        const Opnd node = s.New("CVMOBJ");
        // Linking the sound to the node means the node's SETPOSITION below also places the sound.
        s.Call(node, "LINKTOWAV", {sound});
        s.Global("CAMERALINKTOLISTENER", {VBool(true)});
        for (const View& v : views) {
            s.Global("CAMERASETPOSITION", {VFloats({v.camera[0], v.camera[1], v.camera[2]})});
            s.Global("CAMERASETDIRECTION", {VFloats({v.direction[0], v.direction[1], v.direction[2]})});
            t.Show("axis", s.Global("CAMERAGETXAXIS"));
            // An empty scene is drawn after each camera move, before the node is placed and
            // played.
            s.Global("SCENEBEGIN");
            s.Global("SCENEEND");
            for (const float* at : {v.right, v.left}) {
                s.Call(node, "SETPOSITION", {VFloats({at[0], at[1], at[2]})});
                s.Call(sound, "PLAY", {VBool(false)});
                // 800 ms is longer than the 0.5 s tone, so each play is its own stretch: 2 views
                // times 2 nodes gives the 4 stretches checked below.
                s.Global("SLEEP", {VInt(800)});
            }
        }
        std::string output;
        const std::vector<SoundStretch> heard = Heard(s, openAl ? "linked-openal" : "linked-default", &output);
        // rfind at 0 checks that the output starts with both axis lines, in view order.
        EXPECT_EQ(output.rfind(std::string("axis ") + views[0].axis + "\naxis " + views[1].axis + "\n", 0), 0u)
            << output;
        ASSERT_EQ(heard.size(), 4u);
        for (size_t i = 0; i < heard.size(); ++i) {
            SCOPED_TRACE(i);
            // Even stretches come from the right-hand node; the near channel must be more than
            // twice as loud as the far one.
            const bool right = i % 2 == 0;
            EXPECT_GT(right ? heard[i].right : heard[i].left, 2 * (right ? heard[i].left : heard[i].right));
        }
    }
}

// ---------------------------------------------------------------------------
// EAX

// The scene files of the EAX tests, beside the tone.
void WriteEnvironmentFiles(const ScratchFolder& scratch) {
    // env.txt is a valid one-environment file. second.txt numbers its entry 2 against a count of
    // 1, unknown.txt uses a key the parser does not know, and empty.txt declares no environments.
    WriteBytes(scratch.Make("env.txt"), "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { name: hall room: -1000 decayTime: 2.5 }");
    WriteBytes(scratch.Make("second.txt"), "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 2 { name: hall }");
    WriteBytes(scratch.Make("unknown.txt"), "AUDIO_ENVIRONMENTS EnvCount: 1 Env# 1 { colour: red }");
    WriteBytes(scratch.Make("empty.txt"), "AUDIO_ENVIRONMENTS EnvCount: 0");
}

TEST_F(AudioBackEndScripts, EaxEnvironmentsAndSceneFiles) {
    WriteEnvironmentFiles(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    // Turns on EAX with the default back end.
    s.Builder().Named("AUDIO_EAX", VInt(1).value);
    const Opnd a = Tone(s, true);
    t.Show("eax", s.Call(a, "EAXISACTIVE", {}));
    // These calls with upper-case names print nothing; the same property names in lower case below
    // each warn.
    s.Call(a, "EAXSETENVIRONMENT", {VInt(30)});
    s.Call(a, "EAXSETENVIRONMENTPROPERTY", {VStr("DECAYTIME"), VReal(1.49f)});
    s.Call(a, "EAXSETSOURCEPROPERTY", {VStr("OCCLUSION"), VReal(-1500.7f)});
    s.Call(a, "EAXSETOCCLUSION", {VInt(-20000), VInt(2), VInt(20)});
    s.Call(a, "EAXSETOBSTRUCTION", {VInt(-500), VReal(0.5f)});
    s.Print("lower case");
    s.Call(a, "EAXSETENVIRONMENTPROPERTY", {VStr("decaytime"), VReal(1.49f)});
    s.Call(a, "EAXSETSOURCEPROPERTY", {VStr("occlusion"), VReal(-1500.7f)});
    s.Print("\nfile\n");
    // Loading env.txt prints the parser's trace lines with no warning. second.txt, unknown.txt and
    // missing.txt warn; empty.txt prints nothing.
    s.Call(a, "EAXINITENVIRONMENTFROMFILE", {VStr("../env.txt")});
    s.Call(a, "EAXSETENVIRONMENTFROMFILE", {VInt(-4)});
    for (const char* file : {"../second.txt", "../unknown.txt", "../missing.txt", "../empty.txt"}) {
        s.Print((std::string("\n") + file + "\n").c_str());
        s.Call(a, "EAXINITENVIRONMENTFROMFILE", {VStr(file)});
    }
    s.Print("\nplain");
    // A non-3D tone warns on EAXSETENVIRONMENT, even with EAX active.
    s.Call(Tone(s, false), "EAXSETENVIRONMENT", {VInt(1)});
    s.Print("\n");
    // Heard: the tone rings on in a cave.
    s.Call(a, "EAXSETOCCLUSION", {VInt(0), VInt(0), VInt(0)});
    s.Call(a, "EAXSETOBSTRUCTION", {VInt(0), VInt(0)});
    s.Call(a, "EAXSETSOURCEPROPERTY", {VStr("OCCLUSION"), VInt(0)});
    s.Call(a, "SETPOSITION", {VInt(0), VInt(0), VInt(1)});
    s.Call(a, "EAXSETENVIRONMENT", {VInt(8)});
    s.Call(a, "PLAY", {VBool(false)});
    s.Global("SLEEP", {VInt(1600)});
    std::string output;
    const std::vector<SoundStretch> heard = Heard(s, "eax", &output);
    EXPECT_EQ(output, "eax True\nlower case" + kWarning + "EAXSETENVIRONMENTPROPERTY: " + kWarning +
                          "EAXSETSOURCEPROPERTY: \nfile\nnumero ciclo: 1\nname: riconosciuto\nroom: riconosciuto\n"
                          "decayTime: riconosciuto\n\n../second.txt\nnumero ciclo: 2\n" + kWarning +
                          "EAXINITENVIRONMENTFROMFILE: \n../unknown.txt\nnumero ciclo: 1\n" + kWarning +
                          "EAXINITENVIRONMENTFROMFILE: \n../missing.txt\n" + kWarning +
                          "EAXINITENVIRONMENTFROMFILE: \n../empty.txt\n\nplain" + kWarning +
                          "EAXSETENVIRONMENT: \nOK!");
    ASSERT_EQ(heard.size(), 1u);
    // Longer than 1.2 s although the tone lasts 0.5 s: the environment's tail extends what is
    // heard.
    EXPECT_GT(heard[0].seconds, 1.2);
}

// No AUDIO_EAX here, so EAXISACTIVE is False and every EAX call warns.
TEST_F(AudioBackEndScripts, WithoutEaxEveryEaxMethodWarns) {
    WriteEnvironmentFiles(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd a = Tone(s, true);
    t.Show("eax", s.Call(a, "EAXISACTIVE", {}));
    // Most of these calls warn with an empty text; the file-based init calls and
    // EAXSETSOURCEFROMFILE add their own texts.
    const struct {
        const char* method;
        std::vector<Opnd> args;
        const char* text;
    } calls[] = {
        {"EAXSETENVIRONMENT", {VInt(8)}, ""},
        {"EAXSETOCCLUSION", {VInt(-100), VInt(0), VInt(0)}, ""},
        {"EAXSETOBSTRUCTION", {VInt(-100), VInt(0)}, ""},
        {"EAXINITENVIRONMENTFROMFILE", {VStr("../env.txt")}, ""},
        {"EAXSETENVIRONMENTFROMFILE", {VInt(0)}, ""},
        {"EAXSETSOURCEPROPERTY", {VStr("OCCLUSION"), VInt(-100)}, ""},
        {"EAXSETENVIRONMENTPROPERTY", {VStr("DECAYTIME"), VInt(1)}, ""},
        {"EAXINITMATERIALFROMFILE", {VStr("../env.txt")}, "Multimedia Overflow."},
        {"EAXINITSOURCEFROMFILE", {VStr("../env.txt")}, "Multimedia Overflow."},
        {"EAXINITLISTENERFROMFILE", {VStr("../env.txt")}, "Multimedia Overflow."},
        {"EAXINITEMSLFROMFILE", {VStr("../env.txt"), VStr("../env.txt"), VStr("../env.txt"), VStr("../env.txt")},
         "Multimedia Overflow."},
        {"EAXSETSOURCEFROMFILE", {VInt(0)}, "Could not create another source."},
    };
    std::string expected = "eax False\n";
    for (const auto& c : calls) {
        s.Call(a, c.method, c.args);
        // Expected warnings are built in the same order as the calls, so both lists must stay in
        // step.
        expected += kWarning + c.method + ": " + c.text;
    }
    s.Print("\n");
    // Heard without EAX: the tone's own length.
    s.Call(a, "PLAY", {VBool(false)});
    s.Global("SLEEP", {VInt(1000)});
    std::string output;
    const std::vector<SoundStretch> heard = Heard(s, "no-eax", &output);
    EXPECT_EQ(output, expected + "\nOK!");
    ASSERT_EQ(heard.size(), 1u);
    // Exactly the tone's length, with no environment tail.
    EXPECT_NEAR(heard[0].seconds, 0.5, 0.05);
}

TEST_F(AudioBackEndScripts, OpenAlSaysItHasEax) {
    ScriptTranscript t;
    MethodScript& s = t.s;
    UseOpenAl(s);
    s.Builder().Named("AUDIO_EAX", VInt(1).value);
    s.Print("first\n");
    const Opnd a = Tone(s, true);
    t.Show("eax", s.Call(a, "EAXISACTIVE", {}));
    s.Call(a, "EAXSETENVIRONMENT", {VInt(30)});
    s.Call(a, "EAXSETSOURCEPROPERTY", {VStr("OCCLUSION"), VReal(-1500.7f)});
    // Making a second object prints the EAX message again nowhere: the expected output has it only
    // once, after "first".
    Tone(s, true);
    EXPECT_EQ(Run(t, "openal-eax"), "first\nEAX 2.0 Extension available\neax True\n");
}

// A device whose sources have no effect send has no EAX: each back end says
// so, lets go of what its EAX start made and plays without it.
TEST_F(AudioBackEndScripts, WithoutEffectSendsEaxGivesWayToThePlainStart) {
    // This test reads its own mix file, not the shared capture's, because it runs OpenAL Soft with
    // a config that gives sources no effect sends.
    const std::string mix = scratch.Path() + "no-sends.wav";
    const std::string config = scratch.Make("no-sends.conf");
    // The config uses the wave driver with "sends = 0" and writes the mix to the file named above;
    // it reaches qem through ALSOFT_CONF.
    WriteBytes(config, "[general]\ndrivers = wave\nsends = 0\n[wave]\nfile = " + mix + "\n");
    for (int openAl : {0, 1}) {
        SCOPED_TRACE(openAl ? "OpenAL" : "default");
        ScriptTranscript t;
        MethodScript& s = t.s;
        s.Builder().Named("AUDIO_OPENAL", VInt(openAl).value);
        s.Builder().Named("AUDIO_EAX", VInt(1).value);
        const Opnd a = Tone(s, true);
        s.Print("\n");
        t.Show("eax", s.Call(a, "EAXISACTIVE", {}));
        s.Call(a, "EAXSETENVIRONMENT", {VInt(8)});
        s.Print("\n");
        s.Call(a, "SETPOSITION", {VInt(0), VInt(0), VInt(openAl ? 1 : -1)});
        s.Call(a, "PLAY", {VBool(false)});
        s.Global("SLEEP", {VInt(1000)});
        // This does what Heard does, inline, because RunScript needs the extra environment
        // variable here.
        s.Then("ONFRAME");
        s.Print("DONE\n");
        const std::string out = RunScript(QEM_PROGRAM, scratch, s, openAl ? "no-sends-openal" : "no-sends-default",
                                          "DONE\n", {{"ALSOFT_CONF", config}});
        EXPECT_EQ(AfterBegin(out, "DONE\n"),
                  kWarning + "Cannot start EAX.\neax False\n" + kWarning + "EAXSETENVIRONMENT: \nOK!");
        SoundMix heard;
        ASSERT_TRUE(ReadSoundMix(mix, heard));
        const std::vector<SoundStretch> stretches = SoundStretches(heard);
        ASSERT_EQ(stretches.size(), 1u);
        // One stretch of the tone's own 0.5 s: no EAX tail, so the plain start was used.
        EXPECT_NEAR(stretches[0].seconds, 0.5, 0.05);
    }
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace

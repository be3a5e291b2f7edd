// The multimedia script classes end to end: qem runs frame scripts that play
// a one-note MIDI song and a 1 s MP3 file from the test's temporary folder
// through the multimedia worker; OpenAL Soft's "wave" driver writes what
// they play to a file, read once the program has ended.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/FrameSteps.h"
#include "support/HostileMedia.h"
#include "support/MediaFiles.h"
#include "support/MethodScript.h"
#include "support/PeakMemory.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/SoundFiles.h"

// After the project's headers: the X headers' macros would take their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

using namespace qemtest;

namespace {

class MultimediaScripts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        SoundCapture::Process();
        WriteBytes(scratch.Make("song.mid"), OneNoteSongBytes(0.5));
        ASSERT_TRUE(WriteMp3Tone(scratch.Make("tone.mp3"), 1.0));
        WriteBytes(scratch.Make("text.mid"), "not a song\n");
        WriteBytes(scratch.Make("text.mp3"), "not a sound, only some words\n");
        ASSERT_TRUE(WriteVideo(scratch.Make("red.avi"), VideoSpec()));
        WriteBytes(scratch.Make("text.avi"), "not a video, only some words\n");
    }

    // Runs the steps until DONE, then ends the program as a signal does; the
    // output after BEGIN.
    std::string Run(FrameSteps& f, const std::string& name,
                    const std::function<void(QemProcess&, const std::string& script)>& watch = nullptr) {
        f.Do([&] { f.s.Print("DONE\n"); });
        const std::vector<uint8_t> bytes = f.s.File();
        const std::string path = scratch.Make(name + ".bin");
        WriteBytes(path, std::string(bytes.begin(), bytes.end()));
        const char* size = watch ? "640" : "160";
        const char* height = watch ? "480" : "120";
        QemProcess qem(QEM_PROGRAM, {path, "-w", size, "-h", height}, path + ".out", {{"TMPDIR", scratch.Path()}});
        if (watch) watch(qem, path);
        EXPECT_TRUE(qem.WaitFor("DONE\n", doneWithin)) << qem.Output() << qem.Errors();
        peak = PeakBytesOf(qem.Pid());
        qem.Signal(SIGTERM);
        // The sanitizers' leak check at the exit takes long on a busy machine.
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0) << qem.Errors().substr(0, 8192);
        written = qem.Output().size() + qem.Errors().size();
        return AfterBegin(qem.Output(), "DONE\n");
    }

    static std::vector<SoundStretch> Heard() {
        SoundMix mix;
        EXPECT_TRUE(ReadSoundMix(SoundCapture::Process().OutputPath(), mix));
        return SoundStretches(mix);
    }


    ScratchFolder scratch;
    std::chrono::seconds doneWithin{40};
    // The last run's peak memory when it printed DONE.
    int64_t peak = -1;
    // What the last run wrote, on standard output and error.
    size_t written = 0;
};

// What is heard is held to the clock: the song (whatever the machine's
// General MIDI SoundFont makes of it) once, then looping from the frame that
// asked for it to the frame that saw it stopped.
TEST_F(MultimediaScripts, ASongPlaysToItsEndAndLoops) {
    FrameSteps f;
    MethodScript& s = f.s;
    Opnd m, other;
    f.Do([&] {
        m = f.Keep(2, s.Global("NEWMMMIDI"));
        other = f.Keep(3, s.New("CVMMMMIDI"));
        s.Call(m, "LOAD", {VStr("../song.mid")});
        s.Call(m, "PLAY", {VBool(false)});
    });
    auto playing = [&] { return s.Call(m, "ISPLAYING", {}); };
    f.WaitFor("playing", playing, true);
    f.WaitFor("ended", playing, false);
    f.Do([&] {
        f.Keep(5, s.Global("GETTIME"));
        s.Call(m, "PLAY", {VBool(true)});
    });
    f.WaitFor("looping", playing, true);
    f.Hold(1500);
    f.Check("still", playing);
    // Any object stops the one song.
    f.Do([&] { s.Call(other, "STOP", {}); });
    f.WaitFor("stopped", playing, false);
    f.Do([&] {
        f.b.Emit(OP_SUB, s.Global("GETTIME"), G(5), G(6));
        s.Print("looped ");
        s.Record(G(6));
    });
    const std::string out = Run(f, "song");
    const size_t looped = out.find("looped ");
    ASSERT_NE(looped, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, looped), "playing True\nended False\nlooping True\nstill True\nstopped False\n");
    const double span = std::stod(out.substr(looped + 7)) / 1000;
    // The song once (half a second), then looping for more than 1.5 s and
    // no longer than the frames between the Play and the Stop, with the
    // output's queue.
    const std::vector<SoundStretch> heard = Heard();
    ASSERT_FALSE(heard.empty());
    double total = 0;
    for (const SoundStretch& st : heard) total += st.seconds;
    EXPECT_GT(total, 0.3 + 1.5);
    EXPECT_LT(total, 0.7 + span + 0.3);
    EXPECT_GT(heard[0].left, 0.005);
    EXPECT_GT(heard[0].right, 0.005);
}

// Songs written to flood the synthesizer (HostileSongs) play over and over
// for 4 s while the script goes on, and are heard; the program stays quiet
// (FluidSynth's complaints about its overrun queue once filled a disk) and a
// SIGTERM ends it as usual.
class HostileSongScripts : public MultimediaScripts, public ::testing::WithParamInterface<int> {};

TEST_P(HostileSongScripts, PlayQuietlyAndEndOnRequest) {
    const NamedSong song = HostileSongs()[size_t(GetParam())];
    SCOPED_TRACE(song.name);
    WriteBytes(scratch.Make("flood.mid"), song.bytes);
    FrameSteps f;
    MethodScript& s = f.s;
    Opnd m;
    f.Do([&] {
        m = f.Keep(2, s.Global("NEWMMMIDI"));
        s.Call(m, "LOAD", {VStr("../flood.mid")});
        s.Call(m, "PLAY", {VBool(true)});
    });
    auto playing = [&] { return s.Call(m, "ISPLAYING", {}); };
    // The synthesizer's player reads the 16 MiB song for seconds (far
    // longer on a busy machine) before it plays.
    f.WaitFor("playing", playing, true, 120000);
    doneWithin = std::chrono::seconds(180);
    f.Hold(4000);
    f.Check("still", playing);
    EXPECT_EQ(Run(f, "flood"), "playing True\nstill True\n");
    EXPECT_LT(written, 1000000u);
    double heard = 0;
    for (const SoundStretch& st : Heard()) heard += st.seconds;
    EXPECT_GT(heard, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Floods, HostileSongScripts, ::testing::Range(0, 4));

TEST_F(MultimediaScripts, AnMp3FilePlaysPausesSeeksAndRepeats) {
    FrameSteps f;
    MethodScript& s = f.s;
    Opnd m;
    f.Do([&] {
        m = f.Keep(2, s.Global("NEWMMMP3"));
        s.Call(m, "LOAD", {VStr("../tone.mp3")});
        s.Call(m, "PLAY", {VBool(false)});
    });
    auto playing = [&] { return s.Call(m, "ISPLAYING", {}); };
    f.WaitFor("playing", playing, true);
    f.Do([&] { s.Call(m, "PAUSE", {}); });
    f.WaitFor("paused", playing, false);
    f.Do([&] { s.Call(m, "PLAY", {VBool(false)}); });
    f.WaitFor("again", playing, true);
    f.Do([&] { s.Call(m, "SEEK", {VInt(50), VInt(0)}); });
    f.Hold(100);
    f.Check("sought", playing);
    f.WaitFor("ended", playing, false);
    f.Do([&] { s.Call(m, "PLAY", {VBool(true)}); });
    f.WaitFor("repeating", playing, true);
    f.Hold(2500);
    f.Check("still", playing);
    f.Do([&] { s.Call(m, "STOP", {}); });
    f.WaitFor("stopped", playing, false);
    EXPECT_EQ(Run(f, "mp3"),
              "playing True\npaused False\nagain True\nsought True\nended False\nrepeating True\nstill True\n"
              "stopped False\n");
    const std::vector<SoundStretch> heard = Heard();
    ASSERT_FALSE(heard.empty());
    double total = 0;
    for (const SoundStretch& st : heard) total += st.seconds;
    // Well under a second before the end (half skipped), then 2.5 s repeated.
    EXPECT_GT(total, 2.5);
    EXPECT_LT(total, 4.5);
    EXPECT_GT(heard[0].left, 0.1);
}

// Files that claim more than they hold, each played 4 s over and over: an
// MP3 file whose ID3 cover is a 16000 x 16000 16-bit picture (1.5 GB
// unpacked, never decoded) and a video whose sound claims 2 GHz (the video
// plays without it). The script goes on, and the program's peak stays within
// 200 MB of a plain tone's.
TEST_F(MultimediaScripts, FilesClaimingHugeCoversOrRatesPlayInProportion) {
    ASSERT_TRUE(WriteMp3Tone(scratch.Make("plain.mp3"), 4.0));
    ASSERT_TRUE(WriteMp3WithCover(scratch.Make("cover.mp3"), 1.0, BlackPngBytes(16000)));
    ASSERT_TRUE(WriteVideoClaimingSoundRate(scratch.Make("ghz.avi"), 2000000000u));
    const struct {
        const char* file;
        const char* maker;
    } cases[] = {{"plain.mp3", "NEWMMMP3"}, {"cover.mp3", "NEWMMMP3"}, {"ghz.avi", "NEWMMAVI"}};
    int64_t plain = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string("../") + c.file;
        FrameSteps f;
        MethodScript& s = f.s;
        Opnd m;
        f.Do([&] {
            m = f.Keep(2, s.Global(c.maker));
            s.Call(m, "LOAD", {VStr(path.c_str())});
            s.Call(m, "PLAY", {VBool(true)});
        });
        auto playing = [&] { return s.Call(m, "ISPLAYING", {}); };
        f.WaitFor("playing", playing, true);
        f.Hold(4000);
        f.Check("still", playing);
        EXPECT_EQ(Run(f, std::string("claims-") + c.file), "playing True\nstill True\n");
        ASSERT_GT(peak, 0);
        if (plain < 0) plain = peak;
        EXPECT_LT(peak - plain, int64_t{200} << 20) << "peak " << (peak >> 20) << " MB, plain " << (plain >> 20) << " MB";
    }
}

// A 5 KB video whose sound says 1 Hz (each of its thousand samples would
// be 44,100 at the output's rate) plays silent in the memory of the same
// video with its sound at 22,050 Hz: played 10 s over and over, the
// program's peak stays within 200 MB of the plain video's.
TEST_F(MultimediaScripts, AVideoWhoseSoundSaysOneHertzPlaysInTheMemoryOfAPlainOne) {
    WriteBytes(scratch.Make("plain.avi"), SmallAviBytes(22050, 1000));
    WriteBytes(scratch.Make("hertz.avi"), SmallAviBytes(1, 1000));
    int64_t plain = -1;
    for (const char* file : {"plain.avi", "hertz.avi"}) {
        SCOPED_TRACE(file);
        const std::string path = std::string("../") + file;
        FrameSteps f;
        MethodScript& s = f.s;
        Opnd m;
        f.Do([&] {
            m = f.Keep(2, s.Global("NEWMMAVI"));
            s.Call(m, "LOAD", {VStr(path.c_str())});
            s.Call(m, "PLAY", {VBool(true)});
        });
        auto playing = [&] { return s.Call(m, "ISPLAYING", {}); };
        f.WaitFor("playing", playing, true);
        f.Hold(10000);
        f.Check("still", playing);
        EXPECT_EQ(Run(f, std::string("rate-") + file), "playing True\nstill True\n");
        ASSERT_GT(peak, 0);
        if (plain < 0) plain = peak;
        EXPECT_LT(peak - plain, int64_t{200} << 20) << "peak " << (peak >> 20) << " MB, plain " << (plain >> 20) << " MB";
    }
}

TEST_F(MultimediaScripts, FilesThatDoNotPlayStopNothing) {
    FrameSteps f;
    MethodScript& s = f.s;
    Opnd midi, mp3;
    f.Do([&] {
        midi = f.Keep(2, s.Global("NEWMMMIDI"));
        mp3 = f.Keep(3, s.Global("NEWMMMP3"));
        for (const char* file : {"../missing.mid", "../text.mid"}) {
            s.Call(midi, "LOAD", {VStr(file)});
            s.Call(midi, "PLAY", {VBool(false)});
        }
        for (const char* file : {"../missing.mp3", "../text.mp3"}) {
            s.Call(mp3, "LOAD", {VStr(file)});
            s.Call(mp3, "PLAY", {VBool(false)});
        }
    });
    f.Hold(300);
    f.Do([&] {
        s.Print("midi ");
        s.Record(s.Call(midi, "ISPLAYING", {}));
        s.Print("mp3 ");
        s.Record(s.Call(mp3, "ISPLAYING", {}));
        s.Call(midi, "LOAD", {VStr("../song.mid")});
        s.Call(midi, "PLAY", {VBool(false)});
        s.Call(mp3, "LOAD", {VStr("../tone.mp3")});
        s.Call(mp3, "PLAY", {VBool(false)});
    });
    f.WaitFor("song", [&] { return s.Call(midi, "ISPLAYING", {}); }, true);
    f.WaitFor("tone", [&] { return s.Call(mp3, "ISPLAYING", {}); }, true);
    EXPECT_EQ(Run(f, "bad"), "midi False\nmp3 False\nsong True\ntone True\n");
}

// A FIFO, a device or a folder given to any of the three is refused with a
// warning that says why (the worker opens them; the warning follows), and
// nothing waits for them.
TEST_F(MultimediaScripts, RefusedFilesSayWhy) {
    ASSERT_EQ(mkfifo(scratch.Make("pipe.mid").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", scratch.Make("zero.mp3").c_str()), 0);
    scratch.Make("folder.avi/");
    FrameSteps f;
    MethodScript& s = f.s;
    const char* const classes[] = {"NEWMMMIDI", "NEWMMMP3", "NEWMMAVI"};
    const char* const files[] = {"../pipe.mid", "../zero.mp3", "../folder.avi"};
    Opnd midi;
    f.Do([&] {
        for (int k = 0; k < 3; ++k) {
            const Opnd m = f.Keep(2 + k, s.Global(classes[k]));
            for (const char* file : files) s.Call(m, "LOAD", {VStr(file)});
        }
        midi = G(2);
        // After the refused files, in the same worker's order.
        s.Call(midi, "LOAD", {VStr("../song.mid")});
        s.Call(midi, "PLAY", {VBool(true)});
    });
    f.WaitFor("song", [&] { return s.Call(midi, "ISPLAYING", {}); }, true);
    f.Hold(300);
    const std::string out = Run(f, "refused");
    EXPECT_NE(out.find("song True\n"), std::string::npos) << out;
    const struct {
        const char* file;
        const char* why;
    } reasons[] = {{"pipe.mid", "pipe.mid' is not a regular file."},
                   {"zero.mp3", "zero.mp3' is not a regular file."},
                   {"folder.avi", "folder.avi' is a folder, not a file."}};
    for (const auto& r : reasons) {
        const std::string warning = "WARNING : Cannot load the '../" + std::string(r.file) + "' file. '";
        size_t count = 0;
        for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1)) {
            ++count;
            const std::string line = out.substr(at, out.find('\n', at) - at);
            EXPECT_NE(line.find(r.why), std::string::npos) << line;
        }
        EXPECT_EQ(count, 3u) << r.file << " in\n" << out;
    }
}

TEST_F(MultimediaScripts, MisuseStopsTheScript) {
    ExpectEachStopsTheScript(QEM_PROGRAM, scratch,
                             {{[](MethodScript& s) { s.Call(s.Global("NEWMMMIDI"), "LOAD", {VInt(3)}); },
                               "LOAD: Cannot load the '' file."},
                              {[](MethodScript& s) { s.Call(s.Global("NEWMMMP3"), "LOAD", {}); },
                               "LOAD: Cannot load the '' file."}});
}

// The engine window of a running script (its title names the script), and
// whether its pixel at (x, y) from the top left is red, read from the screen
// (the video's window included).
class ScreenReader {
public:
    ScreenReader() : m_display(XOpenDisplay(nullptr)) {}
    ~ScreenReader() {
        if (m_display) XCloseDisplay(m_display);
    }
    // `row` 0 or 1: the two video tests may run at once on one display.
    bool Find(const std::string& script, int row) {
        const std::string id = Shell("timeout 10 xdotool search --sync --name '^qem <" + script + ">$' | head -1");
        if (id.empty() || !m_display) return false;
        m_window = std::stoul(id);
        // Whole on the screen, away from the corner where other programs'
        // windows open and from the other video test's, on top: its pixels
        // are its own.
        XMoveWindow(m_display, m_window, 600, row == 0 ? 10 : 520);
        XRaiseWindow(m_display, m_window);
        XSync(m_display, False);
        return true;
    }
    bool Red(int x, int y) {
        XImage* image = XGetImage(m_display, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel == 0xFF0000;
    }
    // Whether the pixel's redness becomes `red` within two seconds.
    bool Becomes(int x, int y, bool red) {
        for (int i = 0; i < 100; ++i) {
            if (Red(x, y) == red) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    ::Display* m_display;
    Window m_window = 0;
};

}  // namespace

TEST_F(MultimediaScripts, AVideoShowsOverTheSceneMovesAndHidesAtItsEnd) {
    if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
    FrameSteps f;
    MethodScript& s = f.s;
    Opnd v;
    f.Do([&] {
        v = f.Keep(2, s.Global("NEWMMAVI"));
        s.Call(v, "LOAD", {VStr("../red.avi")});
    });
    f.Hold(200);
    f.Do([&] { s.Print("LOADED\n"); });
    f.Hold(600);
    f.Do([&] { s.Call(v, "PLAY", {VBool(false)}); });
    auto playing = [&] { return s.Call(v, "ISPLAYING", {}); };
    f.WaitFor("playing", playing, true);
    f.Hold(400);
    f.Do([&] {
        s.Call(v, "MOVE", {VReal(0.5f), VReal(0.5f), VInt(0), VInt(0)});
        s.Print("MOVED\n");
    });
    f.Hold(600);
    f.WaitFor("ended", playing, false);
    f.Hold(600);
    bool hiddenAtLoad = false, shown = false, moved = false, left = false, hiddenAtEnd = false;
    const std::string out = Run(f, "video", [&](QemProcess& qem, const std::string& script) {
        ScreenReader screen;
        ASSERT_TRUE(qem.WaitFor("LOADED", std::chrono::seconds(30)));
        ASSERT_TRUE(screen.Find(script, 0));
        hiddenAtLoad = !screen.Red(32, 24);
        ASSERT_TRUE(qem.WaitFor("playing", std::chrono::seconds(10)));
        shown = screen.Becomes(32, 24, true);
        ASSERT_TRUE(qem.WaitFor("MOVED", std::chrono::seconds(10)));
        moved = screen.Becomes(320 + 32, 240 + 24, true);
        left = screen.Becomes(32, 24, false);
        ASSERT_TRUE(qem.WaitFor("ended", std::chrono::seconds(10)));
        hiddenAtEnd = screen.Becomes(320 + 32, 240 + 24, false);
    });
    EXPECT_EQ(out, "LOADED\nplaying True\nMOVED\nended False\n");
    EXPECT_TRUE(hiddenAtLoad);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(left);
    EXPECT_TRUE(hiddenAtEnd);
}

TEST_F(MultimediaScripts, AVideoPausesStopsAndRepeats) {
    if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
    FrameSteps f;
    MethodScript& s = f.s;
    Opnd v;
    f.Do([&] {
        v = f.Keep(2, s.Global("NEWMMAVI"));
        for (const char* file : {"../missing.avi", "../text.avi"}) {
            s.Call(v, "LOAD", {VStr(file)});
            s.Call(v, "PLAY", {VBool(false)});
        }
    });
    auto playing = [&] { return s.Call(v, "ISPLAYING", {}); };
    f.Hold(300);
    f.Check("bad", playing);
    f.Do([&] {
        s.Call(v, "LOAD", {VStr("../red.avi")});
        s.Call(v, "PLAY", {VBool(false)});
    });
    f.WaitFor("playing", playing, true);
    f.Do([&] { s.Call(v, "PLAY", {VBool(false)}); });
    f.Hold(100);
    f.Check("again", playing);
    f.Do([&] { s.Call(v, "PAUSE", {}); });
    f.WaitFor("paused", playing, false);
    f.Do([&] { s.Call(v, "PLAY", {VBool(false)}); });
    f.WaitFor("resumed", playing, true);
    f.Do([&] { s.Call(v, "STOP", {}); });
    f.WaitFor("stopped", playing, false);
    // Time for the test to see the video's window hidden.
    f.Hold(2500);
    f.Do([&] { s.Call(v, "PLAY", {VBool(true)}); });
    f.WaitFor("repeating", playing, true);
    f.Hold(3000);
    f.Check("still", playing);
    f.Do([&] {
        s.Call(v, "SETMCINOTBLOCKING", {});
        s.Call(v, "SEEK", {VInt(50), VInt(0)});
        s.Call(v, "SEEK", {VInt(30)});
    });
    f.Check("sought", playing);
    bool hidden = false;
    const std::string out = Run(f, "video-states", [&](QemProcess& qem, const std::string& script) {
        ScreenReader screen;
        ASSERT_TRUE(qem.WaitFor("playing", std::chrono::seconds(30)));
        ASSERT_TRUE(screen.Find(script, 1));
        ASSERT_TRUE(qem.WaitFor("stopped", std::chrono::seconds(30)));
        hidden = screen.Becomes(32, 24, false);
    });
    EXPECT_EQ(out,
              "bad False\nplaying True\nagain True\npaused False\nresumed True\nstopped False\nrepeating True\n"
              "still True\nsought True\n");
    EXPECT_TRUE(hidden);
}

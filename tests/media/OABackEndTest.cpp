// The OpenAL back end on OpenAL Soft (its "wave" driver: no sound card
// needed), values read back from AL; streaming slots fed by a fake capture
// device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <AL/al.h>
#include <AL/efx.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "media/OABackEnd.h"
#include "media/VRAlib.h"
#include "platform/OpenAlOutput.h"
#include "scene/EngineServices.h"
#include "support/FakeAudioCapture.h"
#include "support/ScratchFolder.h"
#include "support/SoundFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// Each test starts from a reset library with the real OpenAL back end handed over, a fresh scratch
// folder and a fake capture device. The destructor undoes the same globals, so no slot, factor or
// capture pointer carries over into the next test.
class OABackEnd : public ::testing::Test {
protected:
    // Runs once, before the suite's first test, so SoundCapture::Process() exists before any
    // fixture starts a back end.
    static void SetUpTestSuite() { SoundCapture::Process(); }

    // The order matters: the library is reset before the factors, capture and back-end table are
    // installed, so a start in the test body picks up all of them.
    OABackEnd() {
        VRAlibReset();
        OACurrentFactors() = OAFactors();
        OASetCapture(&capture);
        AudioSetOpenAlBackEnd(&OpenAlBackEnd());
        s_warnings = &warnings;
        // The writer lambda captures nothing. It reaches the current fixture's vector through the
        // static s_warnings, which this constructor points at `warnings`.
        VRAlibSetWarningWriter([](const char* text) { s_warnings->push_back(text); });
        // Modes (1, 0, 1): EAX off, and the third value 1 selects the OpenAL table handed over two
        // lines above, as the VRAlib tests show.
        AudioSetModes(1, 0, 1);
        // Half a second of mono 16-bit audio at 22050 Hz is 11025 frames, which is 22050 bytes of
        // data.
        tone = Wave("tone.wav", PcmFormat{1, 22050, 16}, 0.5);
    }
    // The library is reset while the OpenAL table and the capture are still installed, and only
    // then are they withdrawn. s_warnings is cleared so it no longer points at this fixture's
    // vector once the fixture is destroyed.
    ~OABackEnd() override {
        VRAlibReset();
        AudioSetOpenAlBackEnd(nullptr);
        OASetCapture(nullptr);
        OACurrentFactors() = OAFactors();
        s_warnings = nullptr;
    }

    // Path() already ends with a separator, since the name is appended directly. For example, 0.2
    // s of stereo 8-bit at 11025 Hz gives 2205 frames of 2 bytes, which is 4410 bytes.
    std::string Wave(const std::string& name, const PcmFormat& format, double seconds) {
        const std::string path = folder.Path() + name;
        WriteBytes(path, WaveBytes(format, ToneData(format, seconds, 440, 0.5)));
        return path;
    }

    // A held static slot with the file loaded.
    int32_t Loaded(const std::string& file) {
        // The first acquisition in a test starts the back end, so the AL context exists from here
        // on. EXPECT is used rather than ASSERT because the helper returns a value.
        const int32_t slot = AudioAcquireSource();
        EXPECT_GE(slot, 0);
        EXPECT_EQ(AudioSetSample(slot, "Sample", file.c_str()), 0);
        return slot;
    }

    // The value starts as NaN, so a failed AL query can never compare equal to an expected float.
    static float SourceFloat(int32_t slot, ALenum property) {
        ALfloat v = NAN;
        alGetSourcef(OASourceOf(slot), property, &v);
        return v;
    }
    // This takes an AL source name rather than a slot, so it also serves the streaming sources.
    // The value starts as -1, so a failed query shows up as a value no test expects.
    static ALint SourceInt(uint32_t source, ALenum property) {
        ALint v = -1;
        alGetSourcei(source, property, &v);
        return v;
    }

    ScratchFolder folder;
    FakeAudioCapture capture;
    // Every library warning raised during the test, in order.
    std::vector<std::string> warnings;
    std::string tone;

private:
    static inline std::vector<std::string>* s_warnings = nullptr;
};

// Sample files as the back end reads them: PCM of 8 or 16 bits, mono or
// stereo, and mu-law (made 16-bit PCM). Other formats, and a data chunk that
// claims more than the file holds, are refused and the slot keeps its sample.
TEST_F(OABackEnd, SamplesAreReadWithinTheirFiles) {
    // The first byte of the format data is the low byte of the WAV format tag. Writing 1 gives
    // PCM, 7 gives mu-law and 2 gives ADPCM, while channels, rate and bits come from
    // PcmFormatData.
    const auto wave = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
        std::string format = PcmFormatData(PcmFormat{channels, rate, bits});
        format[0] = static_cast<char>(tag);
        return RiffBytes("WAVE", RiffChunkBytes("fmt ", format) + data);
    };
    // 480 bytes of data: 480 frames at 8-bit mono, or 120 frames at 16-bit stereo.
    const std::string data = RiffChunkBytes("data", std::string(480, '\x10'));
    // A data chunk of 1 GiB in a file of a few bytes.
    const std::string claim = std::string("data\x00\x00\x00\x40", 8) + std::string(16, '\x10');
    // For mu-law, the 480 one-byte samples become 960 bytes of 16-bit PCM. The AL fields of the
    // refused rows are never read.
    const struct {
        const char* name;
        std::string bytes;
        int32_t code;
        ALint bits, channels, size, rate;
    } cases[] = {
        {"8-bit mono", wave(1, 1, 11025, 8, data), 0, 8, 1, 480, 11025},
        {"16-bit stereo", wave(1, 2, 44100, 16, data), 0, 16, 2, 480, 44100},
        {"mu-law", wave(7, 1, 8000, 8, data), 0, 16, 1, 960, 8000},
        {"24-bit", wave(1, 1, 22050, 24, data), kAudioOpenFile, 0, 0, 0, 0},
        {"3 channels", wave(1, 3, 22050, 16, data), kAudioOpenFile, 0, 0, 0, 0},
        {"ADPCM", wave(2, 1, 22050, 4, data), kAudioOpenFile, 0, 0, 0, 0},
        {"data past the end", wave(1, 1, 22050, 16, claim), kAudioOpenFile, 0, 0, 0, 0},
    };
    // The slot already holds the tone, so every refused case has an existing buffer that must
    // survive.
    const int32_t slot = Loaded(tone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is read again on each pass, because an accepted case replaces the buffer that the
        // next case must keep.
        const ALint before = SourceInt(OASourceOf(slot), AL_BUFFER);
        // All cases share one file name, and each WriteBytes overwrites the previous case.
        const std::string file = folder.Path() + "case.wav";
        WriteBytes(file, c.bytes);
        ASSERT_EQ(AudioSetSample(slot, "Sample", file.c_str()), c.code);
        const ALint buffer = SourceInt(OASourceOf(slot), AL_BUFFER);
        if (c.code != 0) {
            EXPECT_EQ(buffer, before);
            continue;
        }
        const auto property = [&](ALenum p) {
            ALint v = -1;
            alGetBufferi(static_cast<ALuint>(buffer), p, &v);
            return v;
        };
        EXPECT_EQ(property(AL_BITS), c.bits);
        EXPECT_EQ(property(AL_CHANNELS), c.channels);
        EXPECT_EQ(property(AL_SIZE), c.size);
        EXPECT_EQ(property(AL_FREQUENCY), c.rate);
    }
}

TEST_F(OABackEnd, ScalarsSetTheSourceAndReadTheSample) {
    const int32_t slot = Loaded(tone);
    // Volume maps linearly from 0..10000 to gain 0..1, so 5000 gives 0.5.
    EXPECT_EQ(AudioSetScalar(slot, "Volume", 5000), 0);
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_GAIN), 0.5f);
    int32_t value = 0;
    // Volume cannot be read back. The call answers kAudioBadProperty and still writes -1 into the
    // output.
    EXPECT_EQ(AudioGetScalar(slot, "Volume", &value), kAudioBadProperty);
    EXPECT_EQ(value, -1);
    // The pitch is the requested rate divided by the sample's rate: 44100 / 22050 = 2.
    EXPECT_EQ(AudioSetScalar(slot, "Frequency", 44100), 0);
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_PITCH), 2.0f);
    // The sample's own rate reads back, whatever the pitch.
    EXPECT_EQ(AudioGetScalar(slot, "Frequency", &value), 0);
    EXPECT_EQ(value, 22050);
    // Zero means the sample's own rate, so the pitch is 1.
    EXPECT_EQ(AudioSetScalar(slot, "Frequency", 0), 0);
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_PITCH), 1.0f);
    // The frequency factor multiplies the pitch: 44100 / 22050 × 0.5 = 1.
    EXPECT_EQ(AudioSet3DParam("OA_FREQ_FACTOR", 0.5f), 0);
    EXPECT_EQ(AudioSetScalar(slot, "Frequency", 44100), 0);
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_PITCH), 1.0f);
    // This reads 2 here although no test code set Type on this slot.
    EXPECT_EQ(AudioGetScalar(slot, "Type", &value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(AudioSetLoop(slot, "Loop", 1), 0);
    EXPECT_EQ(SourceInt(OASourceOf(slot), AL_LOOPING), AL_TRUE);

    // Volume is accepted only in 0..10000 and Frequency only in 100..100000. Property names are
    // matched with their case, so "volume" is unknown. Type, Rpm and Pan cannot be set on this
    // back end.
    const struct {
        const char* name;
        int32_t value;
        int32_t code;
    } refused[] = {
        {"Type", 2, kAudioNotSupported},     {"Rpm", 1000, kAudioNotSupported},
        {"Pan", 0, kAudioNotSupported},      {"Volume", 10001, kAudioOutOfRange},
        {"Volume", -1, kAudioOutOfRange},    {"Frequency", 99, kAudioOutOfRange},
        {"Frequency", 100001, kAudioOutOfRange}, {"volume", 5000, kAudioBadProperty},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioSetScalar(slot, c.name, c.value), c.code);
    }
    // None of the refused calls changed the gain set earlier.
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_GAIN), 0.5f);
    // Slots outside the table, and a slot without a sample.
    for (int32_t bad : {-1, 32, kAudioListener})
        EXPECT_EQ(AudioSetScalar(bad, "Volume", 10), kAudioOutOfRange) << bad;
    // A held slot with no sample answers kAudioNoBuffer to scalars, play and status. Status also
    // writes 0 into its output.
    const int32_t empty = AudioAcquireSource();
    EXPECT_EQ(AudioSetScalar(empty, "Volume", 10), kAudioNoBuffer);
    EXPECT_EQ(AudioSetScalar(empty, "Frequency", 0), kAudioNoBuffer);
    EXPECT_EQ(AudioPlay(empty), kAudioNoBuffer);
    uint8_t playing = 1;
    EXPECT_EQ(AudioGetStatus(empty, "Status", &playing), kAudioNoBuffer);
    EXPECT_EQ(playing, 0);
}

TEST_F(OABackEnd, VectorsPlaceSourcesAndTheListener) {
    const int32_t slot = Loaded(tone);
    // Cones are inner angle, outer angle and outside volume. The volume -2000 gives gain
    // 10^(-2000/2000) = 0.1.
    const float cones[3] = {30, 90, -2000};
    EXPECT_EQ(AudioSetVector(slot, "Cones", cones), 0);
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_CONE_INNER_ANGLE), 30);
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_CONE_OUTER_ANGLE), 90);
    EXPECT_NEAR(SourceFloat(slot, AL_CONE_OUTER_GAIN), 0.1f, 1e-6f);
    const float point[3] = {1, 2, -3};
    // Source vectors pass to AL unchanged, and a source's "Orientation" becomes AL_DIRECTION.
    for (const auto& [name, property] : {std::pair{"Position", AL_POSITION}, std::pair{"Velocity", AL_VELOCITY},
                                         std::pair{"Orientation", AL_DIRECTION}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AudioSetVector(slot, name, point), 0);
        ALfloat v[3] = {};
        alGetSourcefv(OASourceOf(slot), property, v);
        EXPECT_EQ(std::vector<float>(v, v + 3), std::vector<float>(point, point + 3));
    }
    // A cone AL refuses stops at the angle it refused.
    const float wide[3] = {30, 400, 0};
    // An outer angle of 400 makes the call fail with kAudioSourceProperty. The inner angle of 30
    // was accepted before the failure.
    EXPECT_EQ(AudioSetVector(slot, "Cones", wide), kAudioSourceProperty);
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_CONE_OUTER_ANGLE), 90);
    // Scale is not a vector property of a source.
    EXPECT_EQ(AudioSetVector(slot, "Scale", point), kAudioBadProperty);

    // The listener starts at the origin facing +z, and takes what it is given.
    ALfloat orientation[6] = {};
    // The six floats are the "at" vector followed by the "up" vector.
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(std::vector<float>(orientation, orientation + 6), (std::vector<float>{0, 0, 1, 0, 1, 0}));
    // Facing +x with +z up. The listener's orientation also passes to AL unchanged.
    const float facing[6] = {1, 0, 0, 0, 0, 1};
    EXPECT_EQ(AudioSetVector(kAudioListener, "Orientation", facing), 0);
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(std::vector<float>(orientation, orientation + 6), std::vector<float>(facing, facing + 6));
    EXPECT_EQ(AudioSetVector(kAudioListener, "Position", point), 0);
    ALfloat at[3] = {};
    alGetListenerfv(AL_POSITION, at);
    EXPECT_EQ(std::vector<float>(at, at + 3), std::vector<float>(point, point + 3));
    // Cones belong to sources only.
    EXPECT_EQ(AudioSetVector(kAudioListener, "Cones", point), kAudioBadProperty);
    // What AL refuses is written to the audio log.
    const float bad[6] = {NAN, 0, 0, 0, 1, 0};
    // The audio log goes to standard error. The line names the failing AL call and the code
    // alGetError reported, in hex.
    testing::internal::CaptureStderr();
    EXPECT_EQ(AudioSetVector(kAudioListener, "Orientation", bad), kAudioListenerProperty);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "alListenerfv(AL_ORIENTATION): AL error 0xA003\n");
}

TEST_F(OABackEnd, PausedCountsAsPlaying) {
    const int32_t slot = Loaded(tone);
    uint8_t playing = 0;
    EXPECT_EQ(AudioPlay(slot), 0);
    EXPECT_EQ(AudioGetStatus(slot, "Status", &playing), 0);
    EXPECT_EQ(playing, 1);
    // The second argument 1 pauses the source, and 0 stops it.
    EXPECT_EQ(AudioStop(slot, 1), 0);
    EXPECT_EQ(SourceInt(OASourceOf(slot), AL_SOURCE_STATE), AL_PAUSED);
    EXPECT_EQ(AudioGetStatus(slot, "Status", &playing), 0);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(AudioStop(slot, 0), 0);
    EXPECT_EQ(AudioGetStatus(slot, "Status", &playing), 0);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(AudioGetStatus(slot, "status", &playing), kAudioBadProperty);
    // This back end has no seeking.
    EXPECT_EQ(AudioSeek(slot, 0.5f), kAudioNotSupported);
}

TEST_F(OABackEnd, ASecondSampleReplacesTheBufferAndAFailedOneKeepsIt) {
    const int32_t slot = Loaded(tone);
    // 0.2 s of stereo 8-bit at 11025 Hz gives 2205 frames of 2 bytes each.
    const std::string slow = Wave("slow.wav", PcmFormat{2, 11025, 8}, 0.2);
    // The playing sample gives way (AL hands the freed name out again).
    EXPECT_EQ(AudioPlay(slot), 0);
    EXPECT_EQ(AudioSetSample(slot, "Sample", slow.c_str()), 0);
    const ALint second = SourceInt(OASourceOf(slot), AL_BUFFER);
    ALint size = 0, channels = 0;
    alGetBufferi(static_cast<ALuint>(second), AL_SIZE, &size);
    alGetBufferi(static_cast<ALuint>(second), AL_CHANNELS, &channels);
    EXPECT_EQ(size, 2 * 2205);
    EXPECT_EQ(channels, 2);
    int32_t rate = 0;
    EXPECT_EQ(AudioGetScalar(slot, "Frequency", &rate), 0);
    EXPECT_EQ(rate, 11025);

    // The last 10 bytes are cut off, so the data chunk claims more bytes than the file holds.
    const std::string bytes = WaveBytes(PcmFormat{1, 22050, 16}, ToneData(PcmFormat{1, 22050, 16}, 0.1, 440, 0.5));
    WriteBytes(folder.Path() + "truncated.wav", bytes.substr(0, bytes.size() - 10));
    WriteBytes(folder.Path() + "notes.wav", "not a sound\n");
    // Only regular files: a FIFO would hold the reader for ever. What the
    // file rules refused says why; what is missing or no sound does not.
    const std::string fifo = folder.Path() + "pipe.wav";
    // A named pipe in the scratch folder. The regular-file check refuses it before any read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // An empty refusal means AudioSampleRefusal() gives no reason for that case.
    const struct {
        std::string path;
        std::string refusal;
    } failures[] = {{folder.Path() + "missing.wav", ""},
                    {folder.Path() + "truncated.wav", ""},
                    {folder.Path() + "notes.wav", ""},
                    {fifo, "'" + fifo + "' is not a regular file"},
                    {"/dev/zero", "'/dev/zero' is not a regular file"},
                    {folder.Path(), "'" + folder.Path() + "' is a folder, not a file"}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(AudioSetSample(slot, "Sample", f.path.c_str()), kAudioOpenFile);
        EXPECT_EQ(AudioSampleRefusal(), f.refusal);
        // Every failure leaves the slot on the buffer from the second sample.
        EXPECT_EQ(SourceInt(OASourceOf(slot), AL_BUFFER), second);
    }
    // A null path is refused as an open failure, a lower-case property name as an unknown
    // property, and slot 40 lies outside the 32 slots.
    EXPECT_EQ(AudioSetSample(slot, "Sample", nullptr), kAudioOpenFile);
    EXPECT_EQ(AudioSetSample(slot, "sample", tone.c_str()), kAudioBadProperty);
    EXPECT_EQ(AudioSetSample(40, "Sample", tone.c_str()), kAudioOutOfRange);
    // Names are found the way scripts write them.
    const std::string upper = folder.Path() + "TONE.WAV";
    EXPECT_EQ(AudioSetSample(slot, "Sample", upper.c_str()), 0);
    EXPECT_EQ(AudioGetScalar(slot, "Frequency", &rate), 0);
    EXPECT_EQ(rate, 22050);
}

TEST_F(OABackEnd, TheStartSetsTheListenerAndTheStoredFactors) {
    // Before any sound the factors are kept for the start.
    EXPECT_EQ(AudioSet3DParam("OA_DOPPLER_FACTOR", 1.5f), 0);
    EXPECT_EQ(AudioSet3DParam("OA_ROLLOFF_FACTOR", 3.0f), 0);
    EXPECT_EQ(AudioSet3DParam("OA_DISTANCE_FACTOR", 4.0f), 0);
    EXPECT_EQ(AudioSet3DParam("Unknown", 4.0f), 0);
    EXPECT_EQ(AudioSet3DParam(nullptr, 4.0f), 0);
    EXPECT_FLOAT_EQ(OACurrentFactors().rolloffFactor, 3.0f);
    EXPECT_FLOAT_EQ(OACurrentFactors().distanceFactor, 4.0f);
    const int32_t slot = Loaded(tone);
    // The start applies the stored Doppler factor and the inverse-distance-clamped model.
    EXPECT_FLOAT_EQ(alGetFloat(AL_DOPPLER_FACTOR), 1.5f);
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    // Once started, a factor goes to AL at once.
    EXPECT_EQ(AudioSet3DParam("OA_DOPPLER_FACTOR", 0.5f), 0);
    EXPECT_FLOAT_EQ(alGetFloat(AL_DOPPLER_FACTOR), 0.5f);
    // The listener refuses the rolloff; that is no failure of what follows.
    EXPECT_EQ(AudioSet3DParam("OA_ROLLOFF_FACTOR", 2.0f), 0);
    EXPECT_EQ(AudioSetScalar(slot, "Volume", 100), 0);
    // The refused rolloff leaves no AL error pending for later calls to trip on.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(OABackEnd, TheLastReleaseDeletesTheNamesAndLetsGoOfTheOutput) {
    // The test's own hold on the output keeps the context current after the last slot is released,
    // so alIsSource and alIsBuffer can still be asked.
    ASSERT_TRUE(OpenAlOutput::Acquire());  // keeps the context to look at
    const int32_t a = Loaded(tone), b = AudioAcquireSource();
    const ALuint source = OASourceOf(a), buffer = static_cast<ALuint>(SourceInt(source, AL_BUFFER));
    EXPECT_EQ(AudioPlay(a), 0);
    // Slot b is still held, so the back end keeps running and a's source name stays valid.
    EXPECT_EQ(AudioReleaseSource(a), 0);
    EXPECT_TRUE(alIsSource(source));
    // Releasing the last held slot deletes every source and buffer name, even though b never had a
    // sample.
    EXPECT_EQ(AudioReleaseSource(b), 0);
    EXPECT_FALSE(alIsSource(source));
    EXPECT_FALSE(alIsBuffer(buffer));
    // After shutdown, slot 0 maps to no source and is not held, so a scalar on it is out of range.
    EXPECT_EQ(OASourceOf(0), 0u);
    EXPECT_EQ(AudioSetScalar(0, "Volume", 10), kAudioOutOfRange);
    // Dropping the test's own hold closes the device.
    OpenAlOutput::Release();
    EXPECT_EQ(OpenAlOutput::Device(), nullptr);
    // Started anew with the next sound.
    EXPECT_EQ(Loaded(tone), 0);
}

// EAX 2.0 is OpenAL Soft's effects extension: every source feeds the
// reverb, and takes the EAX values of its own.
TEST_F(OABackEnd, TheEaxStartUsesTheEffectsExtension) {
    // EAX mode 1 with the OpenAL table.
    AudioSetModes(1, 1, 1);
    testing::internal::CaptureStdout();
    const int32_t slot = Loaded(tone);
    // The EAX start announces the extension on standard output and raises no warning.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "EAX 2.0 Extension available\n");
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(AudioIsEAXActive(), 1);
    // 1.0 is the air absorption each source takes at the EAX start.
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_AIR_ABSORPTION_FACTOR), 1.0f);  // EAX's default
    // OUTSIDEVOLUMEHF uses the same scale as the cone volume: -2000 gives 0.1. An air absorption
    // of 20 is held to 10.
    const struct {
        const char* name;
        float value;
        ALenum property;
        float expected;
    } cases[] = {
        {"ROOMROLLOFFFACTOR", 2, AL_ROOM_ROLLOFF_FACTOR, 2},
        {"OUTSIDEVOLUMEHF", -2000, AL_CONE_OUTER_GAINHF, 0.1f},
        {"AIRABSORPTIONFACTOR", 20, AL_AIR_ABSORPTION_FACTOR, 10},  // held to EFX's range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioEAXSetSourceProperty(slot, c.name, c.value), 0);
        EXPECT_NEAR(SourceFloat(slot, c.property), c.expected, 1e-6f);
    }
    // NaN is refused, and the earlier value of 2 stays.
    EXPECT_EQ(AudioEAXSetSourceProperty(slot, "ROOMROLLOFFFACTOR", NAN), kAudioEaxSourceProperty);
    EXPECT_FLOAT_EQ(SourceFloat(slot, AL_ROOM_ROLLOFF_FACTOR), 2);
    // Presets 0 through 25 are accepted, and 26 is the first refused.
    EXPECT_EQ(AudioEAXSetEnvironment(slot, 26), kAudioEaxEnvironment);
    for (int32_t preset : {0, 8, 25}) EXPECT_EQ(AudioEAXSetEnvironment(slot, preset), 0) << preset;
    EXPECT_EQ(AudioEAXSetEnvironmentProperty(slot, "ENVIRONMENTSIZE", 1000), 0);
    EXPECT_EQ(AudioEAXSetEnvironmentProperty(slot, "DECAYTIME", 100), 0);  // held to 20 s
    EXPECT_EQ(AudioEAXApplyEnvironment(slot, 0), 0);
    EXPECT_EQ(AudioEAXApplySource(slot, 0), 0);
    // None of the EAX calls left an AL error behind.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // The plain start has none.
    VRAlibReset();
    AudioSetModes(1, 0, 1);
    Loaded(tone);
    EXPECT_EQ(AudioIsEAXActive(), 0);
    EXPECT_EQ(AudioEAXSetEnvironment(0, 1), kAudioEaxInactive);
}

// ---------------------------------------------------------------------------
// Streaming slots

class OAStreaming : public OABackEnd {
protected:
    // The streaming count is set before AllocSlots and the total after it. This leaves 2 streaming
    // and 2 static slots of 4. The fake lists two capture devices, with the second as the default.
    OAStreaming() {
        AudioSetStreamingCount(2);
        AudioAllocSlots();
        AudioSetSourceCount(4);
        capture.names = {"Line In", "Microphone"};
        capture.defaultName = "Microphone";
    }

    // Opens the slot's capture, the listing on standard output.
    std::string Open(int32_t slot, int32_t device, int32_t code = 0) {
        // AudioOpenCaptureSource prints its device listing, so standard output is captured around
        // the call and returned.
        testing::internal::CaptureStdout();
        EXPECT_EQ(AudioOpenCaptureSource(slot, device), code);
        return testing::internal::GetCapturedStdout();
    }
    // The number of buffers queued on the slot's own streaming source.
    static ALint Queued(int32_t slot) { return SourceInt(OAStreamingSourceOf(slot), AL_BUFFERS_QUEUED); }
};

TEST_F(OAStreaming, OpeningListsTheDevicesAndPicksOne) {
    // The first streaming slot is 0.
    ASSERT_EQ(AudioAcquireStreamingSource(), 0);
    EXPECT_EQ(Open(0, -1),
              "\nAvailable Capture Devices are:-\n0: Line In\n1: Microphone\n\nDefault Capture Device is "
              "'Microphone'\n\n");
    ASSERT_NE(capture.Last(), nullptr);
    // Device -1 opens the default by passing an empty name. The ring of 11025 frames is half a
    // second at 22050 Hz.
    EXPECT_EQ(capture.Last()->name, "");  // the default device
    EXPECT_EQ(capture.Last()->rate, 22050u);
    EXPECT_EQ(capture.Last()->ring, 11025);
    EXPECT_TRUE(capture.Last()->started);
    const struct {
        int32_t device;
        size_t opened;
        const char* name;
    } cases[] = {{1, 2, "Microphone"}, {-5, 3, "Line In"}, {0, 4, "Line In"}, {2, 4, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        Open(0, c.device);
        EXPECT_EQ(capture.opened.size(), c.opened);
        // Opening again closes the slot's device.
        EXPECT_FALSE(capture.opened[c.opened - 2]->open);
        if (c.name) {
            EXPECT_EQ(capture.Last()->name, c.name);
        }
    }
    // No device: the update has nothing to read.
    EXPECT_EQ(AudioUpdateStreamingSource(0), kAudioNoBuffer);
    // Only streaming slots 0 and 1 exist, so 2 and -1 are out of range for every streaming call.
    Open(2, -1, kAudioOutOfRange);
    Open(-1, -1, kAudioOutOfRange);
    EXPECT_EQ(AudioUpdateStreamingSource(2), kAudioOutOfRange);
    EXPECT_EQ(AudioPlayStreamingSource(2), kAudioOutOfRange);
    EXPECT_EQ(AudioStopStreamingSource(-1), kAudioOutOfRange);
    // Nothing listed, nothing opens: the default name prints empty.
    capture.names.clear();
    capture.defaultName.clear();
    // The fake now refuses to open. The open call still answers 0, but the slot has no device to
    // read from.
    capture.opens = false;
    EXPECT_EQ(Open(1, -1), "\nAvailable Capture Devices are:-\n\nDefault Capture Device is ''\n\n");
    EXPECT_EQ(AudioUpdateStreamingSource(1), kAudioNoBuffer);
}

TEST_F(OAStreaming, BlocksQueueWhenMoreThanOneWaitsAndABufferIsFree) {
    ASSERT_EQ(AudioAcquireStreamingSource(), 0);
    Open(0, 1);
    FakeAudioCapture::Device& device = *capture.Last();
    // 2048 frames available is not enough, because a block is taken only when more than 2048
    // frames wait.
    device.available = 2048;
    EXPECT_EQ(AudioUpdateStreamingSource(0), 0);
    EXPECT_EQ(Queued(0), 0);
    EXPECT_EQ(device.taken, 0);
    // 2049 frames: one block of 2048 is taken and queued, leaving 1, and the source starts
    // playing.
    device.available = 2049;
    EXPECT_EQ(AudioUpdateStreamingSource(0), 0);
    EXPECT_EQ(Queued(0), 1);
    EXPECT_EQ(device.taken, 2048);
    EXPECT_EQ(device.available, 1);
    const uint32_t source = OAStreamingSourceOf(0);
    EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
    // Both buffers queued: the next block is taken and dropped.
    device.available = 3 * 2048 + 1;
    EXPECT_EQ(AudioUpdateStreamingSource(0), 0);
    EXPECT_EQ(AudioUpdateStreamingSource(0), 0);
    EXPECT_EQ(Queued(0), 2);
    EXPECT_EQ(device.taken, 3 * 2048);
    // Played buffers come back: two blocks are 186 ms.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (SourceInt(source, AL_BUFFERS_PROCESSED) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 2);
    // 4098 frames feed two updates. Each unqueues a processed buffer and queues it again, so
    // nothing stays processed and playback goes on.
    device.available = 2 * 2048 + 2;
    EXPECT_EQ(AudioUpdateStreamingSource(0), 0);
    EXPECT_EQ(AudioUpdateStreamingSource(0), 0);
    EXPECT_EQ(Queued(0), 2);
    EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), 0);
    EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);

    // Opening again takes the queue back: each buffer is queued once more at
    // most.
    Open(0, 1);
    EXPECT_EQ(Queued(0), 0);
    // Ten thousand frames and four updates, yet only the slot's two buffers can ever be queued.
    capture.Last()->available = 5 * 2048;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(AudioUpdateStreamingSource(0), 0);
    EXPECT_EQ(Queued(0), 2);
}

TEST_F(OAStreaming, StopAnswersOnlyAfterAPlay) {
    ASSERT_EQ(AudioAcquireStreamingSource(), 0);
    ASSERT_EQ(AudioAcquireStreamingSource(), 1);
    Open(0, -1);
    // An open device is not enough: stop answers kAudioNoBuffer until the slot has been played.
    EXPECT_EQ(AudioStopStreamingSource(0), kAudioNoBuffer);
    EXPECT_EQ(AudioPlayStreamingSource(0), 0);
    EXPECT_EQ(AudioStopStreamingSource(0), 0);
    EXPECT_EQ(AudioStopStreamingSource(1), kAudioNoBuffer);
    const float point[3] = {1, 2, 3};
    // Streaming vectors also reach AL unchanged.
    EXPECT_EQ(AudioSetStreamingVector(1, "Position", point), 0);
    ALfloat v[3] = {};
    alGetSourcefv(OAStreamingSourceOf(1), AL_POSITION, v);
    EXPECT_EQ(std::vector<float>(v, v + 3), std::vector<float>(point, point + 3));
    EXPECT_EQ(AudioSetStreamingVector(1, "Volume", point), kAudioBadProperty);
    EXPECT_EQ(AudioSetStreamingVector(2, "Position", point), kAudioOutOfRange);
    // The streaming sources are the back end's own: the static ones stay
    // two (4 - 2).
    EXPECT_EQ(AudioAcquireSource(), 0);
    EXPECT_EQ(AudioAcquireSource(), 1);
    // The third static acquisition finds no free slot.
    EXPECT_EQ(AudioAcquireSource(), kAudioNoDevice);
    EXPECT_NE(OASourceOf(0), OAStreamingSourceOf(0));
}

TEST_F(OAStreaming, WithoutStreamingSlotsOpeningFails) {
    // This undoes the fixture's two streaming slots before anything starts.
    AudioSetStreamingCount(0);
    AudioAllocSlots();
    ASSERT_EQ(AudioAcquireSource(), 0);
    // With no streaming slots, a streaming acquisition still answers 0.
    EXPECT_EQ(AudioAcquireStreamingSource(), 0);
    Open(0, -1, kAudioNoDevice);
    EXPECT_EQ(AudioUpdateStreamingSource(0), kAudioOutOfRange);
    // The fake capture was never asked to open a device.
    EXPECT_TRUE(capture.opened.empty());
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace

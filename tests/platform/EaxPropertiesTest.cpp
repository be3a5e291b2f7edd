// EAX 2.0 property blocks on OpenAL Soft's effects extension ("wave"
// driver): what is taken, what is refused, and what a source is given.
#include <gtest/gtest.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/efx.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/EaxProperties.h"
#include "platform/OpenAlOutput.h"
#include "support/SoundFiles.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Each test gets an acquired OpenAL output, a property object made only after Supported() is true,
// and one source added to it. TearDown undoes these in reverse order and expects no OpenAL error
// left pending.
class EfxEax : public ::testing::Test {
protected:
    void SetUp() override {
        SoundCapture::Process();
        ASSERT_TRUE(OpenAlOutput::Acquire());
        ASSERT_TRUE(EfxEaxProperties::Supported());
        eax = EfxEaxProperties::Create();
        ASSERT_NE(eax, nullptr);
        alGenSources(1, &source);
        // Buffer properties are taken only for sources added here; the last test checks that
        // others are refused.
        eax->AddSource(source);
    }
    void TearDown() override {
        // eax is null when SetUp stopped at an assertion before Create, so nothing is removed
        // then.
        if (eax) eax->RemoveSource(source);
        alDeleteSources(1, &source);
        eax.reset();
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        OpenAlOutput::Release();
    }
    int32_t Listener(uint32_t id, const std::vector<int32_t>& words) {
        // Listener properties belong to no source, so 0 is passed. The size is 4 bytes for each
        // word.
        return eax->Set(kEaxListenerPropertySet, id, 0, words.data(), static_cast<uint32_t>(4 * words.size()));
    }
    int32_t Buffer(uint32_t id, float value, uint32_t on = 0) {
        // A nonzero `on` aims the property at another source; 0 means the fixture's own source.
        return eax->Set(kEaxBufferPropertySet, id, on ? on : source, &value, sizeof value);
    }
    // Gives a float's bit pattern as an int, so floats can sit among the int words of an
    // all-parameters block.
    static int32_t Bits(float v) {
        int32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    }
    float SourceFloat(ALenum property) const {
        // Starting from NaN makes a read that leaves v unset fail any comparison.
        ALfloat v = NAN;
        alGetSourcef(source, property, &v);
        return v;
    }

    std::unique_ptr<EfxEaxProperties> eax;
    ALuint source = 0;
};

// Set answers 0 when the value is taken and 1 when it is refused. Environment 8 is in range, while
// 26 and -1 are not. Property ids 0 and 16 are refused, and so is a block of no bytes.
TEST_F(EfxEax, TheListenerSetTakesItsPropertiesAndRefusesTheRest) {
    EXPECT_EQ(Listener(kEaxListenerEnvironment, {8}), 0);
    EXPECT_EQ(Listener(kEaxListenerEnvironment, {26}), 1);
    EXPECT_EQ(Listener(kEaxListenerEnvironment, {-1}), 1);
    EXPECT_EQ(Listener(kEaxListenerDecayTime, {Bits(1.49f)}), 0);
    EXPECT_EQ(Listener(kEaxListenerDecayTime, {Bits(NAN)}), 1);
    EXPECT_EQ(Listener(kEaxListenerRoom, {-100000}), 0);  // held to silence
    EXPECT_EQ(Listener(kEaxListenerEnvironmentSize, {Bits(0.0f)}), 0);  // held to 1
    EXPECT_EQ(Listener(kEaxListenerFlags, {0x3F}), 0);
    EXPECT_EQ(Listener(0, {0}), 1);
    EXPECT_EQ(Listener(16, {0}), 1);
    EXPECT_EQ(Listener(kEaxListenerRoom, {}), 1);  // no bytes
    // All parameters: 13 values (and the flags), the environment in range.
    std::vector<int32_t> all = {-1000, -100,      Bits(0.0f), Bits(2.9f), Bits(1.3f), -600, Bits(0.02f),
                                300,   Bits(0.03f), 8,         Bits(14.6f), Bits(1.0f), Bits(-5.0f), 0x7F};
    // 14 words, 13 values and the flags, are taken. Cut to 12 words the block is refused, and so
    // is an environment of 40 at index 9.
    EXPECT_EQ(Listener(kEaxListenerAllParameters, all), 0);
    all.resize(12);
    EXPECT_EQ(Listener(kEaxListenerAllParameters, all), 1);
    all.resize(14);
    all[9] = 40;
    EXPECT_EQ(Listener(kEaxListenerAllParameters, all), 1);
    const DsGuid other = {1, 2, 3, {4}};
    const int32_t v = 0;
    // A property set the object does not know is refused, and so is null data.
    EXPECT_EQ(eax->Set(other, kEaxListenerRoom, 0, &v, 4), 1);
    EXPECT_EQ(eax->Set(kEaxListenerPropertySet, kEaxListenerRoom, 0, nullptr, 4), 1);
}

// Read back from the effect and the filters: levels become gains, the size
// scales the decay and both delays, EFX's ranges hold what passes them.
TEST_F(EfxEax, ListenerPropertiesSetTheReverb) {
    const auto effect = [this](ALenum param) {
        ALfloat v = NAN;
        alGetEffectf(eax->Effect(), param, &v);
        return v;
    };
    // Before any property is set, the decay is 1.49 s.
    EXPECT_FLOAT_EQ(effect(AL_EAXREVERB_DECAY_TIME), 1.49f);  // generic
    ASSERT_EQ(Listener(kEaxListenerEnvironment, {8}), 0);  // cave, 14.6 m
    EXPECT_FLOAT_EQ(effect(AL_EAXREVERB_DECAY_TIME), 2.91f);
    ASSERT_EQ(Listener(kEaxListenerEnvironmentSize, {Bits(7.3f)}), 0);
    // Halving the size from 14.6 to 7.3 halves the decay, from 2.91 to 1.455. The delays are
    // scaled alike: 0.0075 and 0.011 are half of 0.015 and 0.022.
    EXPECT_FLOAT_EQ(effect(AL_EAXREVERB_DECAY_TIME), 1.455f);
    EXPECT_FLOAT_EQ(effect(AL_EAXREVERB_REFLECTIONS_DELAY), 0.0075f);
    EXPECT_FLOAT_EQ(effect(AL_EAXREVERB_LATE_REVERB_DELAY), 0.011f);
    ASSERT_EQ(Listener(kEaxListenerRoom, {-1000}), 0);
    // Levels are in hundredths of a decibel: -1000 gives 10^(-1000/2000) ≈ 0.316228, and +1000
    // gives 10^0.5 ≈ 3.162278.
    EXPECT_NEAR(effect(AL_EAXREVERB_GAIN), 0.316228f, 1e-5f);
    ASSERT_EQ(Listener(kEaxListenerReverb, {1000}), 0);
    EXPECT_NEAR(effect(AL_EAXREVERB_LATE_REVERB_GAIN), 3.162278f, 1e-5f);
    ASSERT_EQ(Listener(kEaxListenerDecayTime, {Bits(100.0f)}), 0);
    // A decay of 100 s is held to the EFX maximum.
    EXPECT_FLOAT_EQ(effect(AL_EAXREVERB_DECAY_TIME), AL_EAXREVERB_MAX_DECAY_TIME);
    // An environment brings its own values back.
    ASSERT_EQ(Listener(kEaxListenerEnvironment, {8}), 0);
    EXPECT_FLOAT_EQ(effect(AL_EAXREVERB_DECAY_TIME), 2.91f);
    EXPECT_NEAR(effect(AL_EAXREVERB_GAIN), 0.3162f, 1e-5f);
}

TEST_F(EfxEax, OcclusionAndObstructionFilterTheDirectPathAndTheSend) {
    const auto filter = [](ALuint name, ALenum param) {
        ALfloat v = NAN;
        alGetFilterf(name, param, &v);
        return v;
    };
    const ALuint direct = eax->DirectFilter(source), send = eax->SendFilter(source);
    ASSERT_NE(direct, 0u);
    ASSERT_NE(send, 0u);
    EXPECT_FLOAT_EQ(filter(direct, AL_LOWPASS_GAIN), 1);
    const int32_t occlusion = -1200;
    // Occlusion -1200 with LF ratio 0.25 puts -300 on the whole band and -900 on the highs. The
    // send gets -1200 × 0.5 = -600, split as -150 and -450.
    ASSERT_EQ(eax->Set(kEaxBufferPropertySet, kEaxBufferOcclusion, source, &occlusion, 4), 0);
    // The LF ratio (0.25) on the whole band, the rest on the highs; the room
    // gets the occlusion times its ratio (0.5).
    EXPECT_NEAR(filter(direct, AL_LOWPASS_GAIN), std::pow(10.0f, -300 / 2000.0f), 1e-5f);
    EXPECT_NEAR(filter(direct, AL_LOWPASS_GAINHF), std::pow(10.0f, -900 / 2000.0f), 1e-5f);
    EXPECT_NEAR(filter(send, AL_LOWPASS_GAIN), std::pow(10.0f, -150 / 2000.0f), 1e-5f);
    EXPECT_NEAR(filter(send, AL_LOWPASS_GAINHF), std::pow(10.0f, -450 / 2000.0f), 1e-5f);
    // Obstruction is on the direct path only.
    const int32_t obstruction = -1000;
    ASSERT_EQ(eax->Set(kEaxBufferPropertySet, kEaxBufferObstruction, source, &obstruction, 4), 0);
    ASSERT_EQ(Buffer(kEaxBufferObstructionLFRatio, 0.5f), 0);
    // Obstruction -1000 with LF ratio 0.5 adds -500 to both: -300 - 500 = -800 on the whole band,
    // and -900 - 500 = -1400 on the highs. The send stays at -150.
    EXPECT_NEAR(filter(direct, AL_LOWPASS_GAIN), std::pow(10.0f, -800 / 2000.0f), 1e-5f);
    EXPECT_NEAR(filter(direct, AL_LOWPASS_GAINHF), std::pow(10.0f, -1400 / 2000.0f), 1e-5f);
    EXPECT_NEAR(filter(send, AL_LOWPASS_GAIN), std::pow(10.0f, -150 / 2000.0f), 1e-5f);
    // Gains above 1 are held to it.
    const int32_t loud = 5000;
    ASSERT_EQ(eax->Set(kEaxBufferPropertySet, kEaxBufferRoom, source, &loud, 4), 0);
    EXPECT_FLOAT_EQ(filter(send, AL_LOWPASS_GAIN), 1);
}

TEST_F(EfxEax, ASourceTakesItsPropertiesWithinEfxRanges) {
    EXPECT_FLOAT_EQ(SourceFloat(AL_AIR_ABSORPTION_FACTOR), 1.0f);
    int32_t level = -2000;
    EXPECT_EQ(eax->Set(kEaxBufferPropertySet, kEaxBufferOutsideVolumeHF, source, &level, 4), 0);
    // An outside HF level of -2000 gives 10^(-2000/2000) = 0.1.
    EXPECT_NEAR(SourceFloat(AL_CONE_OUTER_GAINHF), 0.1f, 1e-6f);
    EXPECT_EQ(Buffer(kEaxBufferRoomRolloffFactor, 30), 0);
    // A room rolloff of 30 is held to 10.
    EXPECT_FLOAT_EQ(SourceFloat(AL_ROOM_ROLLOFF_FACTOR), 10);
    EXPECT_EQ(Buffer(kEaxBufferAirAbsorptionFactor, NAN), 1);
    EXPECT_FLOAT_EQ(SourceFloat(AL_AIR_ABSORPTION_FACTOR), 1.0f);
    // All parameters: a refused block changes nothing.
    std::vector<int32_t> all = {0, 0, 0, 0, Bits(2.0f), 0, Bits(0.0f), -1500, Bits(0.25f), Bits(0.5f), 0,
                                Bits(3.0f), 0x7F};
    // 52 bytes are 13 words. Index 4 sets the room rolloff to 2, and index 11 sets air absorption
    // to 3.
    EXPECT_EQ(eax->Set(kEaxBufferPropertySet, kEaxBufferAllParameters, source, all.data(), 52), 0);
    EXPECT_FLOAT_EQ(SourceFloat(AL_ROOM_ROLLOFF_FACTOR), 2);
    EXPECT_FLOAT_EQ(SourceFloat(AL_AIR_ABSORPTION_FACTOR), 3);
    all[4] = Bits(NAN);
    all[11] = Bits(5.0f);
    // With NaN at index 4 the whole block is refused, so index 11's 5 is never applied. A 44-byte
    // block, 11 words, is refused too.
    EXPECT_EQ(eax->Set(kEaxBufferPropertySet, kEaxBufferAllParameters, source, all.data(), 52), 1);
    EXPECT_EQ(eax->Set(kEaxBufferPropertySet, kEaxBufferAllParameters, source, all.data(), 44), 1);
    EXPECT_FLOAT_EQ(SourceFloat(AL_AIR_ABSORPTION_FACTOR), 3);
    // Only the sources it was given.
    EXPECT_EQ(Buffer(kEaxBufferDirect, 0, source + 100), 1);
    EXPECT_EQ(Buffer(15, 0), 1);
    // Given back, a source no longer feeds the reverb.
    eax->RemoveSource(source);
    // After RemoveSource the fixture's own source is refused as well.
    EXPECT_EQ(Buffer(kEaxBufferDirect, 0), 1);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace

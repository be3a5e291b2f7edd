/*
 * Reads the sound library's settings file one word at a time. ReadAudioWord skips white space and
 * returns the next word, cut to kAudioSettingsWordSize characters. ReadAudioSettings compares each
 * word with the float and integer key tables; on a match it reads the following word as that
 * setting's value through ParseFloat or ParseInt. ReadAudioSettingsFile opens the resolved path
 * under the file rules, takes the stream, reads it and closes it.
 */
#include "media/AudioSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"

namespace {

// "%f" and "%d" of the value word: no number leaves the setting as it was;
// an integer past the 32-bit range stops at its end.
void ParseFloat(const char* word, float& value) {
    // strtof sets end to word when no number starts the word, so "abc" keeps the old value, while
    // "2.5x" gives 2.5 because parsing stops at the x.
    char* end = nullptr;
    const float v = std::strtof(word, &end);
    if (end != word) value = v;
}

void ParseInt(const char* word, int32_t& value) {
    char* end = nullptr;
    // Base 10 only, so "0x10" reads as 0.
    const long long v = std::strtoll(word, &end, 10);
    // Out-of-range values are pinned to the 32-bit bounds: "5000000000" becomes 2147483647.
    if (end != word) value = static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

struct FloatKey {
    const char* name;
    float DSSettings::*field;
};
struct IntKey {
    const char* name;
    int32_t DSSettings::*field;
};

// Names are matched exactly with strcmp, so they are case-sensitive.
constexpr FloatKey kFloatKeys[] = {
    {"DS_FREQ_FACTOR", &DSSettings::freqFactor},
    {"DS_DOPPLER_FACTOR", &DSSettings::dopplerFactor},
    {"DS_ROLLOFF_FACTOR", &DSSettings::rolloffFactor},
    {"DS_DISTANCE_FACTOR", &DSSettings::distanceFactor},
};
constexpr IntKey kIntKeys[] = {
    {"MINRPM", &DSSettings::minRpm},
    {"SAMPLERPM", &DSSettings::sampleRpm},
    {"MAXRPM", &DSSettings::maxRpm},
    {"AllowRpmVolumeShift", &DSSettings::allowRpmVolumeShift},
    {"UseImmediateMode", &DSSettings::useImmediateMode},
};

}  // namespace

bool ReadAudioWord(FILE* stream, char (&word)[kAudioSettingsWordSize + 1]) {
    int c;
    do c = std::fgetc(stream);
    while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    int n = 0;
    // The loop keeps consuming characters after the limit, so the tail of a long word is thrown
    // away and not read as the next word: a 60-character word keeps its first 51 and drops 9.
    for (; c != EOF && !std::isspace(c); c = std::fgetc(stream))
        if (n < kAudioSettingsWordSize) word[n++] = static_cast<char>(c);
    word[n] = '\0';
    return true;
}

void ReadAudioSettings(FILE* stream, DSSettings& settings) {
    char word[kAudioSettingsWordSize + 1];
    while (ReadAudioWord(stream, word)) {
        // A key always takes the next word as its value, even when that word is another key.
        // "MINRPM MAXRPM 7000" leaves minRpm unchanged because "MAXRPM" is no number. "7000" is
        // then skipped as an unknown word, so maxRpm is unchanged too. A key at the very end
        // changes nothing.
        for (const FloatKey& key : kFloatKeys) {
            if (std::strcmp(word, key.name) != 0) continue;
            char value[kAudioSettingsWordSize + 1];
            if (ReadAudioWord(stream, value)) ParseFloat(value, settings.*key.field);
        }
        for (const IntKey& key : kIntKeys) {
            if (std::strcmp(word, key.name) != 0) continue;
            char value[kAudioSettingsWordSize + 1];
            if (ReadAudioWord(stream, value)) ParseInt(value, settings.*key.field);
        }
    }
}

int32_t ReadAudioSettingsFile(const char* path, DSSettings& settings, std::string* refusal) {
    ScriptFile file = ScriptFile::Open(PathResolver::Shared().Resolve(path), kMaxAudioSettingsBytes);
    // The refusal is copied before the stream is checked, so a refused file reports why and then
    // returns -1.
    if (refusal) *refusal = file.Refusal();
    FILE* stream = file.TakeStdio();
    if (!stream) return -1;
    ReadAudioSettings(stream, settings);
    // TakeStdio hands over the stream, so closing it is this function's job.
    std::fclose(stream);
    // Content never fails a read; unknown or bad words are just skipped.
    return 0;
}

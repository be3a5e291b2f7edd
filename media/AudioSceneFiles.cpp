/*
 * Reads the text files that describe an audio scene's environments, materials, sources and
 * listener into tables the caller owns. A counted file holds a header word, then a count key and
 * number, then that many blocks "recordKey n { key value ... }" numbered from 1; the listener file
 * holds a single block. ReadPairs looks each key up in a per-record table of names and setters, so
 * a new key needs only a new row there. The path overloads resolve and open the file through
 * ScriptFile with a size cap, then run the stream overloads on it. They answer -1 when the file
 * cannot be opened; the stream readers answer 1 for a whole file and 0 otherwise.
 */
#include "media/AudioSceneFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/AudioSettings.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"

namespace {

using Word = char[kAudioSettingsWordSize + 1];

// Decimal integers and floats as atoi and atof read them (no number: 0),
// with integers past the 32-bit range held at its ends.
int32_t AtoI(const char* word) {
    // strtoll saturates at its own range, and the clamp then holds the value to 32 bits:
    // "3000000000" gives 2147483647, and "x" gives 0.
    return static_cast<int32_t>(std::clamp<long long>(std::strtoll(word, nullptr, 10), INT32_MIN, INT32_MAX));
}
// Trailing text is ignored: "2.5s" gives 2.5.
float AtoF(const char* word) { return static_cast<float>(std::strtod(word, nullptr)); }

template <size_t N>
void CopyName(char (&field)[N], const char* word) {
    // Names longer than the field are cut to N-1 characters, and the last byte always ends the
    // string.
    std::strncpy(field, word, N - 1);
    field[N - 1] = '\0';
}

template <class R>
struct Key {
    const char* name;
    void (*set)(R& record, const char* value);
};

using E = AudioEnvironmentRecord;
// Keys are matched exactly and case-sensitively; a key that is not listed makes the whole read
// fail.
constexpr Key<E> kEnvironmentKeys[] = {
    {"name:", [](E& r, const char* w) { CopyName(r.name, w); }},
    {"room:", [](E& r, const char* w) { r.room = AtoI(w); }},
    {"roomHF:", [](E& r, const char* w) { r.roomHF = AtoI(w); }},
    {"roomRolloffFactor:", [](E& r, const char* w) { r.roomRolloffFactor = AtoF(w); }},
    {"decayTime:", [](E& r, const char* w) { r.decayTime = AtoF(w); }},
    {"decayHFRatio:", [](E& r, const char* w) { r.decayHFRatio = AtoF(w); }},
    {"reflections:", [](E& r, const char* w) { r.reflections = AtoI(w); }},
    {"reflectionsDelay:", [](E& r, const char* w) { r.reflectionsDelay = AtoF(w); }},
    {"reverb:", [](E& r, const char* w) { r.reverb = AtoI(w); }},
    {"reverbDelay:", [](E& r, const char* w) { r.reverbDelay = AtoF(w); }},
    {"environment:", [](E& r, const char* w) { r.environment = static_cast<uint32_t>(AtoI(w)); }},
    {"environmentSize:", [](E& r, const char* w) { r.environmentSize = AtoF(w); }},
    {"environmentDiffusion:", [](E& r, const char* w) { r.environmentDiffusion = AtoF(w); }},
    {"airAbsorptionHF:", [](E& r, const char* w) { r.airAbsorptionHF = AtoF(w); }},
};

using M = AudioMaterialRecord;
// The file keys valueLF: and valueRoomRatio: fill lfRatio and roomRatio.
constexpr Key<M> kMaterialKeys[] = {
    {"name:", [](M& r, const char* w) { CopyName(r.name, w); }},
    {"value:", [](M& r, const char* w) { r.value = AtoI(w); }},
    {"valueLF:", [](M& r, const char* w) { r.lfRatio = AtoF(w); }},
    {"valueRoomRatio:", [](M& r, const char* w) { r.roomRatio = AtoF(w); }},
};

using S = AudioSourceRecord;
constexpr Key<S> kSourceKeys[] = {
    {"nameObj:", [](S& r, const char* w) { CopyName(r.objectName, w); }},
    {"sourceFile:", [](S& r, const char* w) { CopyName(r.sourceFile, w); }},
    {"DS_ConeOrientationX:", [](S& r, const char* w) { r.coneOrientation[0] = AtoF(w); }},
    {"DS_ConeOrientationY:", [](S& r, const char* w) { r.coneOrientation[1] = AtoF(w); }},
    {"DS_ConeOrientationZ:", [](S& r, const char* w) { r.coneOrientation[2] = AtoF(w); }},
    {"DS_insideConeAngle:", [](S& r, const char* w) { r.insideConeAngle = AtoF(w); }},
    {"DS_outsideConeAngle:", [](S& r, const char* w) { r.outsideConeAngle = AtoF(w); }},
    {"DS_maxDistance:", [](S& r, const char* w) { r.maxDistance = AtoF(w); }},
    {"DS_minDistance:", [](S& r, const char* w) { r.minDistance = AtoF(w); }},
    {"DS_coneOutsideVolume:", [](S& r, const char* w) { r.coneOutsideVolume = AtoI(w); }},
    {"EAX_Direct:", [](S& r, const char* w) { r.eax.direct = AtoI(w); }},
    {"EAX_DirectHF:", [](S& r, const char* w) { r.eax.directHF = AtoI(w); }},
    {"EAX_Room:", [](S& r, const char* w) { r.eax.room = AtoI(w); }},
    {"EAX_RoomHF:", [](S& r, const char* w) { r.eax.roomHF = AtoI(w); }},
    {"EAX_RoomRolloffFactor:", [](S& r, const char* w) { r.eax.roomRolloffFactor = AtoF(w); }},
    {"EAX_Obstruction:", [](S& r, const char* w) { r.eax.obstruction = AtoI(w); }},
    {"EAX_ObstructionLF:", [](S& r, const char* w) { r.eax.obstructionLFRatio = AtoF(w); }},
    {"EAX_Occlusion:", [](S& r, const char* w) { r.eax.occlusion = AtoI(w); }},
    {"EAX_OcclusionLF:", [](S& r, const char* w) { r.eax.occlusionLFRatio = AtoF(w); }},
    {"EAX_OcclusionRoom:", [](S& r, const char* w) { r.eax.occlusionRoomRatio = AtoF(w); }},
    {"EAX_OutsideVolumeHF:", [](S& r, const char* w) { r.eax.outsideVolumeHF = AtoI(w); }},
    {"EAX_AirAbsorptionFactor:", [](S& r, const char* w) { r.eax.airAbsorptionFactor = AtoF(w); }},
};

using L = AudioListenerRecord;
constexpr Key<L> kListenerKeys[] = {
    {"distanceFactor:", [](L& r, const char* w) { r.distanceFactor = AtoF(w); }},
    {"rolloffFactor:", [](L& r, const char* w) { r.rolloffFactor = AtoF(w); }},
    {"dopplerFactor:", [](L& r, const char* w) { r.dopplerFactor = AtoF(w); }},
};

// The next word is `wanted`.
bool Expect(FILE* stream, const char* wanted) {
    Word word;
    return ReadAudioWord(stream, word) && std::strcmp(word, wanted) == 0;
}

// Key and value pairs up to "}"; false at an unknown key or the file's end.
template <class R, size_t K>
bool ReadPairs(FILE* stream, R& record, const Key<R> (&keys)[K]) {
    Word word, value;
    while (ReadAudioWord(stream, word)) {
        if (std::strcmp(word, "}") == 0) return true;
        const Key<R>* key =
            std::find_if(keys, keys + K, [&](const Key<R>& k) { return std::strcmp(k.name, word) == 0; });
        if (key == keys + K) return false;
        // Each matched key is echoed to standard output, which FromFile flushes after reading.
        std::printf("%s riconosciuto\n", word);
        // The value is the next word, whatever it is, so a "}" here is taken as the value (0) and
        // the block goes on.
        if (!ReadAudioWord(stream, value)) return false;
        // A repeated key overwrites its earlier value. Keys that are not given keep what the table
        // already held, because records are not cleared first.
        key->set(record, value);
    }
    return false;
}

struct CountedFile {
    const char* header;
    const char* countKey;
    const char* recordKey;
};

template <class R, size_t K>
int32_t ReadCounted(FILE* stream, const CountedFile& file, R* table, int32_t capacity, const Key<R> (&keys)[K]) {
    // A null stream or table gives 0, the same as a malformed file.
    if (!stream || !table) return 0;
    Word word;
    if (!Expect(stream, file.header) || !Expect(stream, file.countKey) || !ReadAudioWord(stream, word)) return 0;
    // A count of 0 or below reads no records and succeeds.
    const int32_t count = AtoI(word);
    for (int32_t i = 1; i <= count; ++i) {
        // A count above the table's capacity fails once the table is full, and the records already
        // read stay in it.
        if (i > capacity) return 0;
        if (!Expect(stream, file.recordKey) || !ReadAudioWord(stream, word)) return 0;
        // Each record number read is echoed as well.
        std::printf("numero ciclo: %s\n", word);
        // Records must come numbered 1, 2, 3 in order, so a file starting with "Env# 2" fails on
        // its first record. Records read before a failure stay in the table.
        if (AtoI(word) != i || !Expect(stream, "{") || !ReadPairs(stream, table[i - 1], keys)) return 0;
    }
    return 1;
}

// The largest scene file read (a full environment file is some 30 KiB).
constexpr uint64_t kMaxSceneFileBytes = 16u << 20;

// A reader of a stream run on the file; -1 when it cannot be opened (or is
// no regular file, or is too large, or lies where script files may not).
template <class T, class Read>
int32_t FromFile(const char* path, T& table, Read read) {
    // A null path, like a file that cannot be opened, gives -1, which callers can tell apart from
    // the readers' 0 for a malformed file.
    if (!path) return -1;
    FILE* stream = ScriptFile::Open(PathResolver::Shared().Resolve(path), kMaxSceneFileBytes).TakeStdio();
    if (!stream) return -1;
    // The stream is closed whatever the reader answers.
    const int32_t result = read(stream, table);
    std::fclose(stream);
    // Flushes the key and record lines that the readers printed.
    std::fflush(stdout);
    return result;
}

}  // namespace

int32_t ReadAudioEnvironments(FILE* stream, AudioEnvironmentRecord* table) {
    return ReadCounted(stream, {"AUDIO_ENVIRONMENTS", "EnvCount:", "Env#"}, table, kAudioEnvironmentRecords,
                       kEnvironmentKeys);
}

int32_t ReadAudioMaterials(FILE* stream, AudioMaterialRecord* table) {
    return ReadCounted(stream, {"AUDIO_MATERIALS", "MaterialsCount:", "Material#"}, table, kAudioMaterialRecords,
                       kMaterialKeys);
}

int32_t ReadAudioSources(FILE* stream, AudioSourceRecord* table) {
    return ReadCounted(stream, {"AUDIO_SOURCES", "SourceCount:", "Source#"}, table, kAudioSourceRecords,
                       kSourceKeys);
}

int32_t ReadAudioListener(FILE* stream, AudioListenerRecord& record) {
    // The listener has no count and no numbered record: only the header and one block.
    if (!stream || !Expect(stream, "AUDIO_LISTENER") || !Expect(stream, "{")) return 0;
    return ReadPairs(stream, record, kListenerKeys) ? 1 : 0;
}

int32_t ReadAudioEnvironments(AudioEnvironmentRecord* table, const char* path) {
    return FromFile(path, table, [](FILE* s, AudioEnvironmentRecord* t) { return ReadAudioEnvironments(s, t); });
}

int32_t ReadAudioMaterials(AudioMaterialRecord* table, const char* path) {
    return FromFile(path, table, [](FILE* s, AudioMaterialRecord* t) { return ReadAudioMaterials(s, t); });
}

int32_t ReadAudioSources(AudioSourceRecord* table, const char* path) {
    return FromFile(path, table, [](FILE* s, AudioSourceRecord* t) { return ReadAudioSources(s, t); });
}

int32_t ReadAudioListener(AudioListenerRecord& record, const char* path) {
    return FromFile(path, record, [](FILE* s, AudioListenerRecord& r) { return ReadAudioListener(s, r); });
}

// The character settings file: bone scales and skin bulges applied to a
// loaded skeleton character, with an echo of what was understood written
// to a fixed file in the base folder.
//
// Words are separated by blanks, tabs and line ends; keywords compare
// exactly. A lone ";" makes the rest of its line a comment. Each entry is a
// bone name and three numbers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "characters/EchoFile.h"
#include "characters/VRVarnCharacter.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ScannedNumber.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"

namespace {

// The largest settings file read.
constexpr uint64_t kMaxSettingsFileBytes = uint64_t{16} << 20;
// Longer words are cut (no bone name is longer).
constexpr size_t kMaxWordBytes = kBoneNameSize - 1;

constexpr const char* kHAnimTag = "SkelType:H-AnimLOA3";

bool IsBlank(int ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// The next word, the blank after it left in the stream; false at the end.
bool ReadWord(FILE* in, std::string& word) {
    word.clear();
    EndFileWhenStopped(in);
    int ch;
    do ch = std::fgetc(in);
    while (ch != EOF && IsBlank(ch));
    for (; ch != EOF && !IsBlank(ch); ch = std::fgetc(in))
        if (word.size() < kMaxWordBytes) word += char(ch);
    if (ch != EOF) std::ungetc(ch, in);
    return !word.empty();
}

// Words up to and including `keyword`; false when the stream ends first.
bool SkipTo(FILE* in, const char* keyword) {
    std::string word;
    while (ReadWord(in, word))
        if (word == keyword) return true;
    return false;
}

// The rest of the line (its line end consumed, not kept).
std::string RestOfLine(FILE* in) {
    std::string line;
    for (int ch = std::fgetc(in); ch != EOF && ch != '\n'; ch = std::fgetc(in))
        if (ch != '\r') line += char(ch);
    return line;
}

bool UsableScale(const float* v) {
    for (int k = 0; k < 3; ++k)
        if (v[k] == 0.0f || !std::isfinite(v[k])) return false;
    return true;
}

}  // namespace

void VRVarnCharacter::ReadSettingsFile(const char* name) {
    const std::string file = name ? name : "";
    ScriptFile opened =
        ScriptFile::Open(PathResolver::Shared().Resolve(std::string(BaseDirectory()) + file), kMaxSettingsFileBytes);
    if (!opened.IsOpen()) {
        const std::string refusal = opened.Refusal();
        ReportWarning(kCannotReadFileWarning, refusal.empty() ? file.c_str() : refusal.c_str());
        return;
    }
    const std::string echoPath = std::string(BaseDirectory()) + kSettingsEchoFile;
    EchoFile echo;
    // Made (or emptied) first: a settings file without its echo changes
    // nothing.
    if (!echo.Open(PathResolver::Shared().Resolve(echoPath))) {
        ReportWarning(kCannotWriteFileWarning, echoPath.c_str());
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> in(opened.TakeStdio(), &std::fclose);
    echo.Printf("Debug del Parsing del file %s\n", echoPath.c_str());
    ReadSettings(in.get(), echo);
}

void VRVarnCharacter::ReadSettings(FILE* in, EchoFile& echo) {
    if (!in) return;
    const uint8_t mapFlag = SkipTo(in, kHAnimTag) ? 0 : 1;
    if (!mapFlag) echo.Printf("SkelType:H-AnimLOA3 non necessita di mapping!\n");
    std::rewind(in);

    // The entries of a section up to its end marker (or the end of the
    // file); `apply` takes each bone found with its three numbers.
    auto section = [&](const char* tag, const char* end, const char* call, auto apply) {
        if (!SkipTo(in, tag)) {
            echo.Printf("il tag %s non \xE8 presente!\n", tag);
            return false;
        }
        echo.Printf("\n%s\n", tag);
        std::string word;
        while (ReadWord(in, word)) {
            if (word == end) {
                echo.Printf("%s\n", end);
                break;
            }
            if (word == ";") {
                // The blank that ended the ";" is no part of the comment; a
                // line end is, so that a lone ";" ends its own line only.
                const int separator = std::fgetc(in);
                if (separator != ' ' && separator != '\t' && separator != EOF) std::ungetc(separator, in);
                echo.Printf("Trovato un commento ;%s\n", RestOfLine(in).c_str());
                continue;
            }
            float v[3] = {0, 0, 0};
            for (float& x : v) ScanReal(in, x);
            // findByName may write the name it took into the word.
            const int32_t bone = findByName(&word[0], mapFlag);
            const char* shown = word.c_str();
            if (bone == kBoneIndexUnset) {
                echo.Printf("---la bone %s non \xE8 presente nel VRCharacter\n", shown);
                continue;
            }
            echo.Printf("bone:%s\t\t%s(%i,%.2f,%.2f,%.2f);\n", shown, call, int(bone), double(v[0]), double(v[1]),
                        double(v[2]));
            apply(bone, v);
        }
        return true;
    };

    const bool scaled = section("Scaling:", "End_Scaling:", "scaleBone",
                                [this](int32_t bone, const float* v) {
                                    VRBone& b = bones[size_t(bone)];
                                    if (UsableScale(v))
                                        b.SetScale(v[0], v[1], v[2]);
                                    else
                                        ReportWarning(kZeroScaleWarning, b.name);
                                });
    if (scaled) {
        SaveInitialPose();
        RebindSkin();
    }
    section("Spherify:", "End_Spherify:", "Spherify",
            [this](int32_t bone, const float* v) { InitialSpherifySetting(bone, v[0], v[1], v[2]); });
}

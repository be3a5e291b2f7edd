// Writes the seed corpus of every fuzz target: qem_fuzz_seeds <folder>
// creates <folder>/<target>/ with one file per seed.
#include <elf.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "functions/NetworkPacket.h"
#include "meshes/MeshFixtures.h"
#include "plugins/collada/ColladaModel.h"
#include "plugins/collada/ModelStream.h"
#include "scene/VRObj.h"
#include "characters/VRCharacter.h"
#include "support/AamWriter.h"
#include "support/CharacterDumps.h"
#include "support/SkeletonFiles.h"
#include "support/BvhFiles.h"
#include "support/ColladaDocuments.h"
#include "support/DebugInfoWriter.h"
#include "support/ImageFiles.h"
#include "support/HostileMedia.h"
#include "support/MediaFiles.h"
#include "support/PackageMaker.h"
#include "support/PictureFiles.h"
#include "support/SamplePrograms.h"
#include "support/SoundFiles.h"
#include "support/StandInDaeModel.h"
#include "support/TestObjects.h"
#include "support/VrpnStream.h"
#include "support/ZipWriter.h"
#include "vm/VirtualMachine.h"
#include "vm/VmDeclaredClass.h"
#include "vm/VmValue.h"

namespace fs = std::filesystem;

namespace {

// Creates the folder on every call, so callers never have to, and writes the bytes in binary mode
// to "seed<n>" inside it. An existing file of that name is replaced, so running the tool again
// over the same root refreshes the corpus in place.
void WriteSeed(const fs::path& dir, int n, const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / ("seed" + std::to_string(n)), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters one by one into bytes, using the string's own length, so zero bytes inside
// the text are kept. Seeds that need leading or embedded zeros therefore build their std::string
// with an explicit length or from std::string(1, '\0').
void WriteSeed(const fs::path& dir, int n, const std::string& text) {
    WriteSeed(dir, n, std::vector<uint8_t>(text.begin(), text.end()));
}

// Serializes a value the same way the value readers expect it. WriteTo fills out through the
// ByteWriter, and the bytes it wrote come back as the seed.
std::vector<uint8_t> Encode(const CVmValue& v) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    v.WriteTo(w);
    return out;
}

// A single CVmValue is reused, and each Set call replaces what it held. The corpus is therefore:
// seed0 a default-constructed value, then an integer (-5), a real (1.5), a bool, a string, a
// three-float vector, and last an array nested inside an array. main calls this for two targets,
// so both get identical files.
void ValueSeeds(const fs::path& dir) {
    int n = 0;
    CVmValue v;
    WriteSeed(dir, n++, Encode(v));
    v.SetInteger(-5);
    WriteSeed(dir, n++, Encode(v));
    v.SetReal(1.5f);
    WriteSeed(dir, n++, Encode(v));
    v.SetBool(true);
    WriteSeed(dir, n++, Encode(v));
    v.SetString("seed");
    WriteSeed(dir, n++, Encode(v));
    const float f[3] = {1, 2, 3};
    // The count 3 matches the three floats in f. The vector value is then both seed5 and the first
    // element of the array built below.
    v.SetVector(f, 3);
    WriteSeed(dir, n++, Encode(v));
    // a holds the vector, a string and an object, so one array carries three different element
    // types. outer then wraps a, so seed6 exercises an array element that is itself an array.
    CVmValue a;
    a.SetArray(new CVmArray());
    a.asArray->Append(v);
    CVmValue s;
    s.SetString("x");
    a.asArray->Append(s);
    CVmValue o;
    o.SetObject(new qemtest::CountingObject(9));
    a.asArray->Append(o);
    CVmValue outer;
    outer.SetArray(new CVmArray());
    outer.asArray->Append(a);
    WriteSeed(dir, n++, Encode(outer));
}

// Each helper returns a whole program file in one of the loader's formats, written as-is. The last
// one is built with the size argument 2048.
void LoaderSeeds(const fs::path& dir) {
    int n = 0;
    WriteSeed(dir, n++, qemtest::SampleProgramFile());
    WriteSeed(dir, n++, qemtest::SampleOldFormatFile());
    WriteSeed(dir, n++, qemtest::SampleModuleFile());
    WriteSeed(dir, n++, qemtest::WorkedExampleFile());
    WriteSeed(dir, n++, qemtest::LargeProgramFile(2048));
}

// WriteZip writes straight to a path instead of going through WriteSeed, so the folder is created
// here first. Entries are name/content pairs. "sub/" with empty content stands beside a file
// inside it. seed1 passes the extra true flag with a 300-byte body. seed2 puts a name that climbs
// with "../" next to a plain one. seed3 puts the same odd marker name in two letter cases, once
// under a file and once as a folder.
void ZipSeeds(const fs::path& dir) {
    fs::create_directories(dir);
    qemtest::WriteZip((dir / "seed0").string(), {{"a.txt", "alpha"}, {"sub/", ""}, {"sub/b.txt", "bravo bravo bravo"}});
    qemtest::WriteZip((dir / "seed1").string(), {{"stored.bin", std::string(300, 'x')}}, true);
    qemtest::WriteZip((dir / "seed2").string(), {{"../up.txt", "up"}, {"ok.txt", "ok"}});
    qemtest::WriteZip((dir / "seed3").string(),
                      {{"__Velmar__.dat.3.part/x", "x"}, {"sub/__VELMAR__.DAT.4.part/", ""}, {"kept.txt", "kept"}});
}

// One DebugInfoWriter document is built with two files and a class hierarchy, and then written
// whole, cut short and as two hand-written variants. File ids come from AddFile and class ids from
// AddClass, and both are passed back into later calls, so the order of these calls fixes every
// cross-reference.
void DebugInfoSeeds(const fs::path& dir) {
    int n = 0;
    qemtest::DebugInfoWriter w;
    const int32_t main = w.AddFile("main.qsx");
    const int32_t lib = w.AddFile("lib.qsx");
    w.AddRange(main, 0, 40);
    w.AddRange(lib, 41, 60);
    for (int32_t line = 1; line <= 8; ++line) w.AddLine(main, line, (line - 1) * 5);
    w.AddLine(lib, 1, 41);
    w.AddLine(lib, 3, 50);
    // Base has no parents and the member x. Box lists base, the id AddClass just returned, as its
    // parent, which gives the reader a one-level inheritance chain to resolve.
    const int32_t base = w.AddClass("Base", {}, {"x"});
    w.AddClass("Box", {base}, {"w", "h"});
    qemtest::DebugScopeWriter& global = w.FileScope(main).Lines(1, 8);
    global.Variable("Count", 1, 1, qemtest::kDebugGlobal);
    global.Function("f", 1, 2, 4).Variable("a", -1, 2).Variable("s", 2, 3, qemtest::kDebugStatic).Block(3, 3);
    global.Method("Box", "$$Init", 2, 5, 8).Variable("w", -2, 5).Variable("h", -1, 5).Variable("t", 1, 6,
                                                                                           qemtest::kDebugOpt);
    w.FileScope(lib).Lines(1, 3).Variable("g", 2, 1, qemtest::kDebugGlobal);
    WriteSeed(dir, n++, w.ToText());
    // The parents list of A includes index 9, which is beyond the three declarations in this text.
    // The name "A" is also declared twice, the second time without parents.
    WriteSeed(dir, n++, std::string(R"({"classdeclarations": [{"name": "A", "parents": [1, 0, 9]},
        {"name": "B", "parents": [0]}, {"name": "A"}]})"));
    // Every field here holds the wrong kind of value: a number where a file name is expected, a
    // string offset, a fractional line, a negative offset, and a bare number inside the scopes
    // list. The text also begins with a block comment.
    WriteSeed(dir, n++, std::string(R"(/* wrong kinds */ {"filenames": [1, "caf\u00e9"], "filetables": [3,
        {"offsets": [{"startoffset": "0"}], "code": [{"line": 1.5, "offset": -1}]}],
        "filescopes": [{"scopes": [{"type": "method", "methodname": "$$"}, 7]}]})"));
    // Truncates the valid document at 200 characters. substr simply returns the whole text if
    // ToText ever produces less.
    WriteSeed(dir, n++, w.ToText().substr(0, 200));
}

// Objects of the declared classes of qemtest::DeclaredClassProgram.
void DeclaredSeeds(const fs::path& dir) {
    // The program is started before any class is created, and output is switched off through
    // SetOutputStream. Each class name is then called as a native function. A null result, or one
    // that is not an Object, is skipped, so fewer than three seeds may be written, still numbered
    // without gaps.
    CVirtualMachine vm;
    vm.SetOutputStream(nullptr, true);
    vm.StartProgram(qemtest::DeclaredClassProgram());
    int n = 0;
    for (const char* cls : {"T", "S", "U"}) {
        CVmValue* made = vm.CallNativeFunction(cls);
        if (!made || made->type != VmValueType::Object) continue;
        // The static_cast assumes the object made by each of these classes is a CVmClassDeclared.
        // Members are set to 1, 2, 3 in order. If the object has a first part, that part's first
        // member becomes the string "part", so the encoding nests a declared part.
        CVmValue object = *made;
        auto* declared = static_cast<CVmClassDeclared*>(object.asObject);
        for (int32_t i = 0; i < declared->MemberCount(); ++i) declared->Member(i)->SetInteger(i + 1);
        if (CVmClassDeclared* part = declared->Part(0)) part->Member(0)->SetString("part");
        WriteSeed(dir, n++, Encode(object));
    }
}

}  // namespace

void HtmlSeeds(const fs::path& dir) {
    // One page with a comment, an OBJECT tag whose attributes mix double-quoted, unquoted and
    // percentage values, and two PARAM children.
    WriteSeed(dir, 0, std::string("<html><!-- x --> <OBJECT classid=\"CLSID:3A41C7E0-9B2D-4F6A-8C15-2E7D90B4A6F3\" "
                                  "width=640 height=\"100%\" ID=e><PARAM NAME=\"ScriptName\" VALUE=\"a.bin\">"
                                  "<PARAM NAME=BackgroundColor VALUE=\"#FF8000\"></OBJECT>"));
    // The PARAM tag carries VALUE twice, around NAME. The closing tag is in lowercase while the
    // opening tag is in uppercase.
    WriteSeed(dir, 1, std::string("<OBJECT classid=x><PARAM VALUE=1 NAME=UserParam VALUE=\"u\"></object>"));
}

void DebugCommandSeeds(const fs::path& dir) {
    int n = 0;
    // Each command is one seed and ends in "\r" as its line terminator. The list mixes print
    // expressions (operators, lists, indexing, calls), setting and deleting a breakpoint at a
    // file:line, stack commands, a member lookup on an unknown name, and the unknown word "stepx".
    for (const char* line : {"p b + z * 2", "print {1, \"a\", [1, 2.5]}[1]", "p arr[0] ? g : -g ^ 2",
                             "print sin(z)^2 and true", "b main.qsx:3", "d main.qsx:3", "frame 1", "bt",
                             "p far", "p bad.x", "stepx", "c"})
        WriteSeed(dir, n++, std::string(line) + "\r");
}

void VRConfigSeeds(const fs::path& dir) {
    int n = 0;
    // Comma-separated datagrams, one per seed. They include an uppercase key and a lowercase one,
    // a line with fewer numbers than its neighbours, a sensor line of 14 numbers, and one of 9
    // numbers ending in 1e10. All key spellings are used exactly as they stand.
    for (const char* datagram : {"VR_SCREEN_SIZE, 2.5, 1.8", "VR_EYE_SEPARATION, 0.1, 0, 0", "VR_FOCAL_LENGHT,3",
                                 "VR_TRACKER_POSITION, 1, 2, 3", "vr_tracker_orientation, 4, 5, 6",
                                 "VR_TRACKER_SENSOR_0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0, 0, 0, 14",
                                 "VR_TRACKER_SENSOR_7, 0, 0, 0, 0, 0, 0, 0, 0, 1e10"})
        WriteSeed(dir, n++, std::string(datagram));
}

void DdsSeeds(const fs::path& dir) {
    int n = 0;
    qemtest::DdsHeader h;
    h.width = h.height = 8;
    h.mipMapCount = 4;
    // An 8 x 8 header with 4 mip levels, followed by 4 * 8 + 8 + 8 + 8 = 56 payload bytes.
    WriteSeed(dir, n++, qemtest::DdsHeaderBytes(h) + std::string(4 * 8 + 8 + 8 + 8, '\x5A'));
    h.width = h.height = 4;
    h.mipMapCount = 3;
    h.caps2 = qemtest::kDdsCubemap;
    // Each format gets a cubemap of 4 x 4 with 3 mip levels. Each of those levels (4 x 4, 2 x 2
    // and 1 x 1) fits in a single 4 x 4 compressed block, so the payload is 6 faces * 3 levels *
    // block. That is 144 bytes for DXT1 with 8-byte blocks and 288 bytes for the 16-byte formats.
    for (const char* fourCC : {"DXT1", "DXT3", "DXT5"}) {
        h.fourCC = fourCC;
        const size_t block = h.fourCC == "DXT1" ? 8 : 16;
        WriteSeed(dir, n++, qemtest::DdsHeaderBytes(h) + std::string(6 * 3 * block, '\x33'));
    }
    qemtest::DdsHeader rgb;
    rgb.width = 5;
    rgb.height = 3;
    rgb.pixelFlags = qemtest::kDdsRgb;
    rgb.bitCount = 24;
    // An uncompressed 5 x 3 picture at 24 bits needs exactly 5 * 3 * 3 = 45 bytes, so this seed is
    // complete.
    WriteSeed(dir, n++, qemtest::DdsHeaderBytes(rgb) + std::string(45, '\x11'));
    rgb.width = rgb.height = 2;
    rgb.depth = 2;
    rgb.mipMapCount = 2;
    rgb.pixelFlags = qemtest::kDdsRgba;
    rgb.bitCount = 32;
    rgb.caps2 = qemtest::kDdsVolume;
    // A 2 x 2 x 2 volume at 32 bits with 2 mip levels. Level 0 takes 2 * 2 * 2 * 4 = 32 bytes and
    // level 1 (1 x 1 x 1) takes 4, which gives the 36 bytes written.
    WriteSeed(dir, n++, qemtest::DdsHeaderBytes(rgb) + std::string(36, '\x22'));
}

void WaveSeeds(const fs::path& dir) {
    using namespace qemtest;
    int n = 0;
    const PcmFormat mono{1, 22050, 16};
    // A complete file: a mono 22050 Hz 16-bit format with a short generated tone as its data.
    WriteSeed(dir, n++, WaveBytes(mono, ToneData(mono, 0.01, 440, 0.5)));
    const std::string fmt = RiffChunkBytes("fmt ", PcmFormatData(PcmFormat{2, 8000, 8}));
    // The data chunk, with an odd length of 5, comes before an INFO LIST chunk, and the stereo
    // 8-bit fmt chunk comes last. A reader that expects fmt first has to search forward for it.
    WriteSeed(dir, n++, RiffBytes("WAVE", RiffChunkBytes("data", "abcde") + RiffChunkBytes("LIST", "INFOx") + fmt));
    // The fmt chunk carries four bytes after the plain PCM format fields, followed by a 2-byte
    // data chunk.
    WriteSeed(dir, n++, RiffBytes("WAVE", RiffChunkBytes("fmt ", PcmFormatData(mono) + "\x02\x00xy") +
                                              RiffChunkBytes("data", "12")));
}

void AudioSettingsSeeds(const fs::path& dir) {
    // Key and value pairs separated by spaces and line ends, all with well-formed numbers.
    WriteSeed(dir, 0, "DS_FREQ_FACTOR 1.5 MINRPM 900\nMAXRPM 7000 SAMPLERPM 6000 UseImmediateMode 0\n");
    // The values here are a non-number, an exponent beyond float range, a negative zero, and an
    // integer above 2^32.
    WriteSeed(dir, 1, "AllowRpmVolumeShift x DS_DOPPLER_FACTOR 1e40 DS_ROLLOFF_FACTOR -0 MAXRPM 99999999999");
}

// The first byte picks the reader: environments, materials, sources, listener.
void AudioSceneSeeds(const fs::path& dir) {
    // Seeds 0 to 3 use selector bytes 0 to 3 in the order the comment above gives. Each selector
    // byte is prepended with std::string(1, c) so that a zero byte is really stored. Seed 4 reuses
    // selector 0 and claims 99 environments, but holds one entry with a 200-character name.
    WriteSeed(dir, 0,
              std::string(1, '\0') +
                  "AUDIO_ENVIRONMENTS EnvCount: 2\nEnv# 1 { name: hall room: -1000 decayTime: 2.5 }\n"
                  "Env# 2 { roomHF: -100 roomRolloffFactor: 0.5 decayHFRatio: 0.8 reflections: -200 "
                  "reflectionsDelay: 0.01 reverb: 300 reverbDelay: 0.02 environment: 8 environmentSize: 14.6 "
                  "environmentDiffusion: 1 airAbsorptionHF: -5 }\n");
    WriteSeed(dir, 1, std::string(1, '\1') +
                          "AUDIO_MATERIALS MaterialsCount: 1 Material# 1 { name: wood value: -1500 valueLF: 0.25 "
                          "valueRoomRatio: 1.5 }");
    WriteSeed(dir, 2, std::string(1, '\2') +
                          "AUDIO_SOURCES SourceCount: 1 Source# 1 { nameObj: door sourceFile: door.wav "
                          "DS_ConeOrientationX: 0 DS_ConeOrientationY: 0 DS_ConeOrientationZ: 1 DS_insideConeAngle: 30 "
                          "DS_outsideConeAngle: 90 DS_maxDistance: 100 DS_minDistance: 1 DS_coneOutsideVolume: -600 "
                          "EAX_Direct: 0 EAX_DirectHF: -100 EAX_Room: 0 EAX_RoomHF: -100 EAX_RoomRolloffFactor: 0 "
                          "EAX_Obstruction: 0 EAX_ObstructionLF: 0 EAX_Occlusion: -1500 EAX_OcclusionLF: 0.25 "
                          "EAX_OcclusionRoom: 0.5 EAX_OutsideVolumeHF: 0 EAX_AirAbsorptionFactor: 1 }");
    WriteSeed(dir, 3, std::string(1, '\3') +
                          "AUDIO_LISTENER { distanceFactor: 1 rolloffFactor: 2 dopplerFactor: 1.5 }");
    WriteSeed(dir, 4, std::string(1, '\0') + "AUDIO_ENVIRONMENTS EnvCount: 99 Env# 1 { name: " +
                          std::string(200, 'n') + " }");
}

void RgbeSeeds(const fs::path& dir) {
    int n = 0;
    // The header declares 2 rows of 3 pixels ("-Y 2 +X 3"), so six 4-byte pixels, 24 bytes in all,
    // follow as flat (not run-length) data.
    std::string flat = "#?RADIANCE\nGAMMA=2.2\nEXPOSURE=1.5\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n";
    for (int i = 0; i < 6; ++i) flat += std::string("\x80\x40\x20\x81", 4);
    WriteSeed(dir, n++, flat);
    std::vector<uint8_t> texels;
    // Builds 40 texels of 4 bytes, 160 bytes in all. The first byte counts up with i, and the
    // second byte switches from 7 to 9 at texel 20, so each row below holds one run of each.
    for (int i = 0; i < 40; ++i) texels.insert(texels.end(), {uint8_t(i), uint8_t(i < 20 ? 7 : 9), 1, 136});
    // The header declares 20 x 2, and each scanline is given 80 bytes, that is 20 texels of 4
    // bytes, so the two RgbeRleScanline calls cover texels 0 to 19 and 20 to 39.
    std::string rle = qemtest::RgbeHeaderBytes(20, 2);
    rle += qemtest::RgbeRleScanline({texels.begin(), texels.begin() + 80});
    rle += qemtest::RgbeRleScanline({texels.begin() + 80, texels.end()});
    WriteSeed(dir, n++, rle);
}

// Cookie files of the key "k": an Integer, a String, and a lying length.
void CookieSeeds(const fs::path& dir) {
    WriteSeed(dir, 0, std::string("\0\0\0\x01k\x02\0\0\0\x05", 9));
    WriteSeed(dir, 1, std::string("\0\0\0\x01k\x05\0\0\0\x03" "abc", 12));
    WriteSeed(dir, 2, std::string("\x7F\xFF\xFF\xFFk", 5));
}

// Names a confined script gives: plain, climbing, through its links, in
// another case, with backslashes.
void ScriptFileNameSeeds(const fs::path& dir) {
    const char* const names[] = {"in.txt", "Sub/../in.txt", "../outside/secret.txt", "up/outside/secret.txt",
                                 "out/secret.txt", "loop/x", "back/File.txt", "SUB\\FILE.TXT",
                                 "back/../../cache/in.txt"};
    int n = 0;
    // Each name becomes one seed as bare text, with no terminator.
    for (const char* name : names) WriteSeed(dir, n++, std::string(name));
}

void PpmSeeds(const fs::path& dir) {
    // A 3 x 2 binary picture. Its 18 bytes are exactly 3 * 2 pixels * 3 channels.
    WriteSeed(dir, 0, qemtest::PpmBytes(3, 2, std::vector<uint8_t>(18, 0x40)));
    // An ASCII picture with a comment line, 2 x 2 pixels, maximum 255, and four RGB triples spread
    // over two lines.
    WriteSeed(dir, 1, std::string("P3\n# made by hand\n2 2\n255\n255 0 0  0 255 0\n0 0 255  1 2 3\n"));
}

// Height grids: the ESRI header with corner keywords, negative and
// missing values, a bump and a hole for the mesh, and no NODATA_value.
void TerrainSeeds(const fs::path& dir) {
    // A 3 x 2 grid holds exactly six values, followed by one stray high byte after the last row.
    WriteSeed(dir, 0, std::string("ncols 3\nnrows 2\nxllcorner 0.0\nyllcorner 0.0\ncellsize 30\n"
                                  "NODATA_value -9999\n1 2 3\n4 5 6\n\xE0"));
    std::string bump = "ncols 9\nnrows 9\ncellsize 10\nNODATA_value -9999\n";
    // Writes 81 values for the 9 x 9 grid. Index 40 is the centre (row 4, column 4) and becomes
    // the 900 bump. Index 70 (row 7, column 7) is the -9999 hole, and index 12 (row 1, column 3)
    // is 0. Every other cell is 100.
    for (int i = 0; i < 81; ++i) bump += i == 40 ? "900 " : i == 70 ? "-9999 " : i == 12 ? "0 " : "100 ";
    WriteSeed(dir, 1, bump + "\xE5");
    // The whole header and data sit on one line. NODATA is 0, and the values include -1,
    // 4294967295 (2^32 - 1) and a fraction.
    WriteSeed(dir, 2, std::string("ncols 2 nrows 2 cellsize 5 NODATA_value 0 -1 4294967295 7.5 3"));
    // The header declares 4 x 4, but only one row of four values follows.
    WriteSeed(dir, 3, std::string("ncols 4 nrows 4 cellsize 30\n1 2 3 4\n"));
}

// Older-mesh RTG files: a material list with a texture name, objects with
// counters, polygon normals and texture coordinates, a pentagon.
void RtgSeeds(const fs::path& dir) {
    // The header turns on index counters, so every VERTEX and TEXCOORD line begins with its own
    // index (0 to 3). With polygon normals and texture coordinates also on, the polygon line
    // carries "v", "n" and "t" sections.
    WriteSeed(dir, 0, std::string(
        "SHOW_INDEX_COUNTERS on\nOUTPUT_VERT_NORMS off\nOUTPUT_POLY_NORMS on\nOUTPUT_TEX_COORDS on\n"
        "MATERIAL_LIST 1\nMATERIAL\nAMBIENT 0.1 0.2 0.3\nDIFFUSE 1 1 1\nSPECULAR 0 0 0\nEMMISION 0 0 0\n"
        "SHININESS 5\nTRANSPARENCY 0.5\nTEXTURE_NAME a b c t.png\n"
        "OBJECT_START quad v4 t4 p1\nUSES_MATERIAL 0\nVERTEX list\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n"
        "TEXCOORD\n0 0 0\n1 1 0\n2 1 1\n3 0.25 0.75\nPOLYGON 0\nv 0 1 2 3 n 0 0 1 t 0 1 2 3\n"));
    // No header switches are given, so the vertex lines have three numbers and no counter. The
    // object pent declares p2 and holds a pentagon and a triangle, and the object tri follows in
    // the same file.
    WriteSeed(dir, 1, std::string(
        "OBJECT_START pent v5 p2\nVERTEX list\n0 0 0\n2 0 0\n2 1 0\n1 2 0\n0 1 0\n"
        "POLYGON list\nv 0 1 2 3 4\nv 0 1 2\nOBJECT_START tri v3 p1\nVERTEX list\n0 0 1\n1 0 1\n0 1 1\n"
        "POLYGON list\nv 2 1 0\n"));
}

// VRML scenes for the older mesh: a 1.0 file, and 2.0 files with nested and
// sibling transforms, materials, an anchor, texture coordinates and a
// texture, interpolators and routes.
void VrmlSeeds(const fs::path& dir) {
    // A 1.0 file: a Separator with a transform (translation, rotation, scale), a material, three
    // points and one face closed by -1.
    WriteSeed(dir, 0, std::string(
        "#VRML V1.0 ascii\nSeparator {\n  Transform { translation 1 0 0 rotation 0 0 1 1.57 scaleFactor 2 2 2 }\n"
        "  Material { diffuseColor 1 0 0 }\n  Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
        "  IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n}\n"));
    // The first shape sits in an Anchor inside a Transform inside a Group. It has five points, a
    // pentagon face, a two-index face, and only one texCoordIndex run. The sibling shape uses "USE
    // M", a name that no DEF in this text defines, with a line set.
    WriteSeed(dir, 1, std::string(
        "#VRML V2.0 utf8\nGroup { children [\n"
        " Transform { translation 1 0 0 rotation 0 0 1 1.5707963 scale 2 1 1 children [\n"
        "  Anchor { url \"a.html\" description \"door\" children [\n"
        "   Shape { appearance Appearance { material Material { ambientIntensity 0.3 diffuseColor 1 0 0 "
        "specularColor 0 1 0 emissiveColor 0 0 1 shininess 0.5 transparency 0.25 }\n"
        "    texture ImageTexture { url \"t.png\" } }\n"
        "    geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 2 0 0, 2 1 0, 1 2 0, 0 1 0 ] }\n"
        "     texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0.5 2, 0 1 ] }\n"
        "     coordIndex [ 0 1 2 3 4 -1 0 1 -1 ] texCoordIndex [ 0 1 2 3 4 -1 ] } } ] } ] }\n"
        " Transform { translation 0 5 0 children [ Shape { appearance Appearance { material USE M } "
        "geometry IndexedLineSet { coord Coordinate { point [ 0 0 0 1 1 1 ] } coordIndex [ 0 1 -1 ] } } ] }\n"
        "] }\n"));
    // Nested DEF transforms with an interpolator, a time sensor and two ROUTEs. The last
    // coordIndex face has no closing -1, and three extra closing braces follow the final ROUTE.
    WriteSeed(dir, 2, std::string(
        "#VRML V2.0 utf8\nDEF Root Transform { translation 0 0 -2 children [\n"
        " DEF Arm Transform { translation 1 0 0 children [ Shape { geometry IndexedFaceSet {\n"
        "  coord Coordinate { point [ -1 -1 0 1 -1 0 1 1 0 -1 1 0 ] } coordIndex [ 0 1 2 -1 0 2 3 ] } } ] }\n"
        " DEF P PositionInterpolator { key [ 0 1 ] keyValue [ 0 0 0, 1 0 0 ] } ] }\n"
        "DEF T TimeSensor { loop TRUE }\nROUTE T.fraction_changed TO P.set_fraction\n"
        "ROUTE P.value_changed TO Arm.set_translation\n} } }\n"));
}

// CAD assemblies in VRML, the model and the files it names one after
// another, cut by zero bytes: a version-2 assembly of two parts, and a
// version-1 assembly with a member, LODs and a coarser "_pr" file.
void VrmlCharacterSeeds(const fs::path& dir) {
    const std::string zero(1, '\0');
    // Builds one assembly member: a Member_Info WorldInfo naming the file, and a Transform that
    // inlines the same file.
    auto member = [](const std::string& file, const std::string& transform) {
        return "WorldInfo { info [ \"Member_Info\" \"name " + file + "\" ] }\nTransform { " + transform +
               " children [ Inline { url \"" + file + "\" } ] }\n";
    };
    // Builds one part file: a red, half-transparent shape with the given points and faces, one
    // normal, and a normalIndex run for a single triangle.
    auto part = [](const std::string& points, const std::string& indexes) {
        return "#VRML V2.0 utf8\nWorldInfo { info [ \"Model_Info\" \"proe_type_s\" \"prt__P\" ] }\n"
               "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 transparency 0.5 } }\n"
               "geometry IndexedFaceSet { coord Coordinate { point [ " + points +
               " ] }\nnormal Normal { vector [ 0 0 1, ] }\ncoordIndex [ " + indexes +
               " ]\nnormalIndex [ 0, 0, 0, -1, ] } }\n";
    };
    // The assembly names a.wrl and b.wrl, and the two part files follow in that order after zero
    // bytes. The first is a quad as two triangles and the second a single triangle.
    WriteSeed(dir, 0,
              "#VRML V2.0 utf8\nWorldInfo { info [ \"Model_Info\" \"proe_type_s\" \"asm__A\" ] }\n" +
                  member("a.wrl", "translation 1 2 3 rotation 0 0 1 1.57") + member("b.wrl", "scale 2 2 2") + zero +
                  part("0 0 0, 1 0 0, 1 1 0, 0 1 0,", "0, 1, 2, -1, 0, 2, 3, -1,") + zero +
                  part("0 0 0, 1 0 0, 0 1 0,", "0, 1, 2, -1,"));
    const std::string header = "#VRML V1.0 ascii\nHeader_Info { }\n";
    const std::string geometry =
        "Coordinate3 { point [ 0 0 0, 2 0 0, 0 2 0, ] }\nMaterial { diffuseColor [ 1 0 0 ] }\n"
        "IndexedFaceSet { coordIndex [ 0, 1, 2, -1, ] }\n";
    // Three version-1 documents separated by zero bytes. The model has a Member with a 16-number
    // matrix, a stray "x" token, a material and an inline, then a LOD and geometry. The next
    // document is a "_pr" file reached through a WWWInline, and the last holds only a DEF and
    // geometry.
    WriteSeed(dir, 1,
              header + "Member { matrix 1 0 0 0 0 1 0 0 0 0 1 0 9 0 0 1 x Material { diffuseColor 0 1 0 } "
                       "WWWInline { name \"a.wrl\" } }\nLOD { a { } b { } c { } }\nDEF Poly_Geom_Data Separator {\n" +
                  geometry + zero + header + "LOD { a { } b { } c { } }\nWWWInline { name \"b_pr1.wrl\" }\n" +
                  "DEF Poly_Geom_Data Separator {\n" + geometry + zero + header + "DEF Poly_Geom_Data\n" + geometry);
    // The first document inlines a.wrl beside its own triangle. The second has a quad with two
    // diffuse colours, and a Normal and NormalBinding placed after its face set.
    WriteSeed(dir, 2,
              "#VRML V1.0 ascii\nWWWInline { name \"a.wrl\" }\nSeparator { Coordinate3 { point [ 0 0 0, 2 0 0, 0 2 0 ] }"
              " IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }\n" + zero +
                  "#VRML V1.0 ascii\nSeparator { Coordinate3 { point [ 0 0 0 1 0 0 1 1 0 0 1 0 ] }\n"
                  "Material { diffuseColor [ 1 0 0, 0 1 0 ] }\nIndexedFaceSet { coordIndex [ 0 1 2 -1 0 2 3 -1 ] }"
                  " Normal { vector [ 0 0 1 ] } NormalBinding { } }\n");
}

// ASF scenes and their mesh file, cut by a zero byte: a viewpoint with a
// path, nested objects, a FACE block, paths run forwards and backwards; the
// mesh file with a plain block and a strip.
void AsfSeeds(const fs::path& dir) {
    const std::string mesh =
        "MESH a b c d e f g h 1 1 1\n5\n0 0 0\n1 0 0\n2 0 0\n3 0 0\n4 1 0\n2\n0 0 1\n0 1 0\n"
        "TRIANGLES 1 0 0 6\n0 0 1 0 2 0 0 0 2 0 3 0\nTRIANGLE_STRIP 0 0 1 5\n0 0 1 0 2 1 3 0 4 0\n";
    const std::string scene =
        "SCENE\nVIEWPOINT = \"cam\" ; FOV = 45 ; 99 ;\nLOCATION = 0 -10 2 ;\nORIENTATION = 90 0 0 ;\nLIGHT\n"
        "OBJECT\nNAME = \"Body\" ;\nID = : 5 ;\nVISIBLE = 1 ;\nFILE = \"mesh.msh\" ;\nCOLOR = -1 0 0 ;\n"
        "OFFSET = 1 1 1 ;\nLOCATION = 1 2 3 ;\nORIENTATION = 0 0 90 ;\n"
        "FACE\nNAME = \"f1\" ; anything ; f1\n"
        "  GROUP\n  NAME = \"Arm\" ;\n  ID = : 6 ;\n  FILE = \"mesh.msh\" ;\n  COLOR = 0 1 0 ;\n"
        "  LOCATION = 4 5 6 ;\n  ; Arm\n; Body\n"
        "PATHDEF ( KEYFRAME PATH_ID = 7 ; PATH_STEPS = 2 10 ;\n"
        "  ( ( FRAME_POS = 0 -10 2 ; FRAME_ORIENT = 90 0 0 ; ) ( FRAME_POS = 5 -10 2 ; ) ) )\n"
        "PATHDEF ( KEYFRAME PATH_ID = 8 ; PATH_STEPS = 3 5 ;\n"
        "  ( ( FRAME_POS = 1 0 0 ; FRAME_TRANSP = 0.5 ; FRAME_COLOR = 1 0 0 ; ) ( FRAME_OBJVIS = 0 ; ) "
        "( FRAME_POS = 3 0 0 ; ) ) )\n"
        "ANIMATIONLIST ( ( 99 7 0 1 ) ( 6 8 0 -1 ) ( 5 8 20 1 ) )\n";
    // The scene and the mesh file it names travel in one seed, split by the zero byte.
    WriteSeed(dir, 0, scene + std::string(1, '\0') + mesh);
    // A minimal one-object scene that names the same mesh file.
    WriteSeed(dir, 1, "OBJECT NAME = \"A\" ; FILE = \"mesh.msh\" ; ; A\n" + std::string(1, '\0') + mesh);
}

// Mesh geometry in the target's byte order: counts V, K, T, the texture-
// index and normal selectors, G; then each array after its "short" byte
// (reals as (b - 100) / 8, indexes as bytes), the names, the smoothing
// selector and groups, and the transform steps.
void MeshGeometrySeeds(const fs::path& dir) {
    // Reals are stored as bytes b and decoded as (b - 100) / 8. So o = 100 gives 0 and l = 108
    // gives 1, o + 16 gives 2, o - 8 gives -1, o + 12 gives 1.5 and o - 16 gives -2. Each array is
    // preceded by a 0 byte as its "short" marker.
    const char o = 100, l = 108;  // 0 and 1
    // Counts V = 4, K = 4 and T = 2, the two selectors set to 1, and G = 1.
    std::string quad = {4, 4, 2, 1, 1, 1};
    // The four positions (0,0,0), (1,0,0), (1,1,0) and (0,1,0), followed by four texture
    // coordinates on the same corners.
    quad += std::string{0, o, o, o, l, o, o, l, l, o, o, l, o};  // positions
    quad += std::string{0, o, o, l, o, l, l, o, l};              // texture coordinates
    quad += std::string{0, 0, 1, 2, 0, 2, 3};                    // triangles
    quad += std::string{0, 0, 1, 2, 0, 2, 3};                    // texture indexes
    quad += std::string{0, o, o, l, o, o, l, o, o, l, o, o, l};  // normals
    quad += std::string{0, 0, 2};                                // group (0, 2)
    quad += std::string{0, 4} + "Quad";
    quad += std::string{0, 0};                                   // no smoothing groups
    // Rotate, Normalize, Mirror, Append, Finalize.
    quad += std::string{0, o + 16, o, l, o, 2, o + 16, 3, 2, 9, 0, 1, 6, 0x20};
    WriteSeed(dir, 0, quad);

    // Four triangles round vertex 0 with the smoothing groups 1, 2, 4, 6,
    // no normals.
    std::string fan = {5, 0, 4, 0, 0, 0, 0, 1};
    // The five positions are the centre (0,0,0) and the points at +x, +y, -x and -y (o - 8 decodes
    // to -1), so the four triangles below fan round vertex 0.
    fan += std::string{0, o, o, o, l, o, o, o, l, o, o - 8, o, o, o, o - 8, o};
    fan += std::string{0};
    fan += std::string{0, 0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    fan += std::string{0};
    fan += std::string{0};
    fan += std::string{0, 0, 4};
    fan += std::string{0, 3} + "Fan";
    fan += std::string{1, 0, 1, 2, 4, 6};
    fan += std::string{11, o + 12, 1, o - 16, o, o, 5, 1};  // crease smoothing, Scale, FlipNormals
    WriteSeed(dir, 1, fan);
}

// Script geometry (fuzz_mesh_geometry): a textured quad in one subset, and a
// fan with smoothing groups whose texture faces are fewer than its faces.
void ScriptGeometrySeeds(const fs::path& dir) {
    // Unlike the set-geometry seeds, values here are raw bytes rather than (b - 100) / 8 codes.
    // The quad's positions, texture coordinates and faces match the other quad seed.
    std::string quad = {4, 4, 2, 2, 0, 1};                           // counts
    quad += std::string{0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};        // positions
    quad += std::string{0, 0, 0, 1, 0, 1, 1, 0, 1};                    // texture coordinates
    quad += std::string{0, 0, 1, 2, 0, 2, 3};                          // faces
    quad += std::string{0, 0, 1, 2, 0, 2, 3};                          // texture faces
    quad += std::string{0};                                            // no normals
    quad += std::string{0, 0, 2, 0};                                   // subset (0, 2)
    quad += std::string{1, 0, 4} + "Quad";
    quad += std::string{0};                                            // no smoothing groups
    WriteSeed(dir, 0, quad);

    std::string fan = {5, 1, 4, 1, 0, 1};
    // 0xFC is cast because 252 does not fit a signed char, and brace initialization of a
    // std::string rejects such narrowing conversions.
    fan += std::string{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, static_cast<char>(0xFC), 0, 0, 0, static_cast<char>(0xFC), 0};
    fan += std::string{0, 0, 0};
    fan += std::string{0, 0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    fan += std::string{0, 0, 0, 0};
    fan += std::string{0};
    fan += std::string{0, 0, 4, 0};
    fan += std::string{1, 0, 3} + "Fan";
    fan += std::string{1, 4, 1, 2, 4, 6};
    WriteSeed(dir, 1, fan);
}

// Dumps of the test meshes (empty, one textured triangle, two subsets, the
// first with a forced material), with materials and without.
void MeshRestoreSeeds(const fs::path& dir) {
    // Three meshes (empty, one triangle, two subsets), each dumped with materials (1) and without
    // (0). That gives six seeds in the order empty/with, empty/without, triangle/with and so on.
    // The two-subset mesh's first subset is forced to material 1 before dumping.
    VRNewMesh empty, triangle, two;
    triangle.SetGeometry(meshtest::Triangle().View());
    two.SetGeometry(meshtest::TwoSubsets().View());
    two.subsets[0].forced = 1;
    two.subsets[0].forcedMaterial = two.Material(1);
    int n = 0;
    for (const VRNewMesh* m : {&empty, &triangle, &two}) {
        for (uint8_t withMaterials : {1, 0}) {
            std::ostringstream out(std::ios::binary);
            m->Dump(out, withMaterials);
            WriteSeed(dir, n++, out.str());
        }
    }
}

// The sample character, the empty one, and the sample with its components
// under the root.
void CharacterRestoreSeeds(const fs::path& dir) {
    int n = 0;
    WriteSeed(dir, n++, qemtest::CharacterDump(*qemtest::SampleCharacter()));
    WriteSeed(dir, n++, qemtest::CharacterDump(VRCharacter()));
    std::string flat = qemtest::CharacterDump(*qemtest::SampleCharacter());
    // Overwrites the three 4-byte words starting at ParentsOffset with -1. This sets the parents
    // of the first three components to -1 in the dump.
    for (size_t i = 0; i < 3; ++i) qemtest::SetWordAt(flat, qemtest::ParentsOffset(flat) + 4 * i, -1);
    WriteSeed(dir, n++, flat);
}

// Short MP3 tones, and a video with a sound track.
// The first byte chooses the reader: even MP3, odd AVI.
void MediaSoundSeeds(const fs::path& dir) {
    fs::create_directories(dir);
    int n = 0;
    // Each helper writes a temporary file into dir. The lambda reads that file back, prepends the
    // reader byte, writes it as the next seed and then deletes the file. Because n only advances
    // on success, seeds stay numbered without gaps even when a helper fails.
    auto seed = [&](const fs::path& file, char reader) {
        std::ifstream in(file, std::ios::binary);
        WriteSeed(dir, n++, reader + std::string(std::istreambuf_iterator<char>(in), {}));
        fs::remove(file);
    };
    // The temporary name uses n. If the first tone cannot be written, the second one reuses
    // "tone-0.tmp", which does no harm since each file is removed right after it is read.
    for (double seconds : {0.1, 0.3}) {
        const fs::path file = dir / ("tone-" + std::to_string(n) + ".tmp");
        if (qemtest::WriteMp3Tone(file.string(), seconds)) seed(file, '\0');
    }
    qemtest::VideoSpec spec;
    spec.width = 8;
    spec.height = 8;
    spec.seconds = 0.2;
    spec.sound = true;
    const fs::path file = dir / "video.tmp";
    if (qemtest::WriteVideo(file.string(), spec)) seed(file, '\1');
    // Files that claim more than they hold: a cover picture, a sound rate
    // beyond any.
    const fs::path cover = dir / "cover.tmp";
    if (qemtest::WriteMp3WithCover(cover.string(), 0.1, qemtest::BlackPngBytes(64))) seed(cover, '\0');
    const fs::path rate = dir / "rate.tmp";
    if (qemtest::WriteVideoClaimingSoundRate(rate.string(), 2000000000u)) seed(rate, '\1');
    // A sound of one chunk at 1 kHz (many pieces), and one that says 1 Hz.
    WriteSeed(dir, n++, '\1' + qemtest::SmallAviBytes(1000, 4000, 1));
    WriteSeed(dir, n++, '\1' + qemtest::SmallAviBytes(1, 1000));
}

// Songs as sequencers write them, and the flood of the tempo below any
// floor.
void SongSeeds(const fs::path& dir) {
    WriteSeed(dir, 0, qemtest::OneNoteSongBytes(0.1));
    WriteSeed(dir, 1, qemtest::SequencerSongBytes());
    WriteSeed(dir, 2, qemtest::HostileSongs()[0].bytes);
}

void AviSeeds(const fs::path& dir) {
    using qemtest::SolidFrame;
    // Three solid 8 x 8 frames built with the value 25, followed by two solid 5 x 3 frames built
    // with 10 and the extra false flag.
    WriteSeed(dir, 0, qemtest::AviBytes(8, 8, 25, {SolidFrame(8, 8, 255, 0, 0), SolidFrame(8, 8, 0, 255, 0),
                                                   SolidFrame(8, 8, 0, 0, 255)}));
    WriteSeed(dir, 1, qemtest::AviBytes(5, 3, 10, {SolidFrame(5, 3, 1, 2, 3), SolidFrame(5, 3, 4, 5, 6)}, false));
}

// The first byte chooses the kind: even EMF, odd placeable WMF.
void MetafileSeeds(const fs::path& dir) {
    // Both metafiles describe the same 400 x 100 picture holding two filled rectangles. The WMF
    // one also takes the extra argument 96.
    const std::string emf =
        qemtest::EmfBytes(0, 0, 400, 100, qemtest::EmfFilledRectangle(0xFF0000, 100, 25, 300, 75) +
                                              qemtest::EmfFilledRectangle(0x00FF00, 0, 0, 50, 50));
    const std::string wmf =
        qemtest::WmfBytes(0, 0, 400, 100, 96, qemtest::WmfFilledRectangle(0x0000FF, 100, 25, 300, 75) +
                                                  qemtest::WmfFilledRectangle(0x00FF00, 0, 0, 50, 50));
    WriteSeed(dir, 0, std::string(1, '\0') + emf);
    WriteSeed(dir, 1, std::string(1, '\1') + wmf);
}

// Image headers, the first byte choosing the type: a PNG, a JPEG, a TIFF
// of two pages.
// A library file as the loader sees it: the ELF header, two program headers
// and the two loadable segments they declare; the same cut in its second
// segment.
void ElfSeeds(const fs::path& dir) {
    // A 64-bit little-endian shared-object header for x86-64, built from the standard ELF
    // structures. It is value-initialized, so every field left unset (entry point, section table,
    // addresses) is zero.
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    // The program header table starts right after the 64-byte file header, and each entry is one
    // Elf64_Phdr of 56 bytes.
    header.e_phoff = sizeof header;
    header.e_ehsize = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 2;
    Elf64_Phdr segments[2] = {};
    segments[0].p_type = segments[1].p_type = PT_LOAD;
    // Segment 0 covers the file header and both program headers: 64 + 2 * 56 = 176 bytes from
    // offset 0. Segment 1 starts right after, at 176, and claims 256 bytes, which the 256 bytes of
    // 0x90 appended below supply.
    segments[0].p_filesz = sizeof header + sizeof segments;
    segments[1].p_offset = segments[0].p_filesz;
    segments[1].p_filesz = 256;
    std::string file(reinterpret_cast<const char*>(&header), sizeof header);
    file.append(reinterpret_cast<const char*>(segments), sizeof segments);
    file.append(256, '\x90');
    WriteSeed(dir, 0, file);
    // Drops the last 100 bytes, so the file is 332 bytes long and only 156 of segment 1's declared
    // 256 bytes are present.
    WriteSeed(dir, 1, file.substr(0, file.size() - 100));
}

// Picture files up to their decoder's report, the first byte choosing the
// kind: a PNG, the headers of a progressive JPEG and of a TIFF of two
// pages, then whole pictures.
void ImageHeaderSeeds(const fs::path& dir) {
    // A 3 x 2, three-channel PNG, whose 18 bytes are 3 * 2 * 3 samples.
    WriteSeed(dir, 0, std::string(1, '\0') + qemtest::PngBytes(3, 2, 3, std::vector<uint8_t>(18, 9)));
    std::string jpeg = "\x01\xFF\xD8\xFF\xE0";
    jpeg += std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
    jpeg += std::string("\xFF\xC2\x00\x11\x08\x01\xE0\x02\x80\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
    WriteSeed(dir, 1, jpeg);
    // Selector 2, then a big-endian TIFF header whose first directory is at offset 8.
    std::string tiff("\x02MM\x00\x2A\x00\x00\x00\x08", 9);
    // be16 and be32 append big-endian words to tiff, matching the "MM" byte order in the header.
    auto be16 = [&tiff](uint16_t v) {
        tiff += static_cast<char>(v >> 8);
        tiff += static_cast<char>(v);
    };
    auto be32 = [&tiff](uint32_t v) {
        for (int i = 3; i >= 0; --i) tiff += static_cast<char>(v >> (8 * i));
    };
    // Each page directory has 3 entries. The tags 256, 257 and 258 are the standard width, length
    // and bits-per-sample tags, each of type SHORT with count 1 and the value held in the entry.
    // Page 0 is 64 x 64 and page 1 is 128 x 128 (64 << page), both at 8 bits.
    for (int page = 0; page < 2; ++page) {
        be16(3);
        for (const uint16_t tag : {256, 257, 258}) {
            be16(tag);
            be16(3);  // SHORT
            be32(1);
            be16(static_cast<uint16_t>(tag == 258 ? 8 : 64 << page));
            be16(0);
        }
        // The next-directory offset is measured from the TIFF header, which starts one byte in,
        // after the selector; the +4 skips the offset field itself. For page 0 the size here is 1
        // + 8 + 2 + 36 = 47, so the offset written is 50, right where page 1's directory begins.
        // Page 1 writes 0 to end the chain.
        be32(page == 0 ? static_cast<uint32_t>(tiff.size() - 1 + 4) : 0);
    }
    WriteSeed(dir, 2, tiff);
    // Pictures whose decoders hold much besides, and directories that overlap.
    WriteSeed(dir, 3, std::string(1, '\1') + qemtest::JpegBytes(64, 48, 1, std::vector<uint8_t>(64 * 48, 50), 8));
    WriteSeed(dir, 4, std::string(1, '\2') + qemtest::PlanarTiff(40, 30));
    WriteSeed(dir, 5, std::string(1, '\2') + qemtest::OneStripTiff(20, 10, 50001, "not a picture"));
    WriteSeed(dir, 6, std::string(1, '\2') + qemtest::OverlappingDirectoriesBigTiff(4096, 16));
}

// Whole pictures, the first byte choosing the kind: PNG (RGB, grey with
// alpha, the one cut inside a chunk), JPEG (RGB, grey), TIFF (RGB, RGBA,
// the one whose strip lies past its end).
void ImageDecodeSeeds(const fs::path& dir) {
    // 192 bytes that step by 37 modulo 256. The RGB picture takes the first 144 (8 * 6 * 3) and
    // the grey one the first 48.
    std::vector<uint8_t> samples(8 * 6 * 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 37);
    const std::vector<uint8_t> rgb(samples.begin(), samples.begin() + 8 * 6 * 3);
    const std::vector<uint8_t> grey(samples.begin(), samples.begin() + 8 * 6);
    // The kind, the size asked for (0: the whole picture; eighths of the
    // width in the low four bits, of the height in the next three, the
    // nearest texels with the top bit), the file.
    const auto seed = [](char kind, uint8_t size, const std::string& file) {
        // Example size bytes: 0x77 asks for 7/8 of the width and 7/8 of the height. 0xF3 asks for
        // 3/8 of the width and 7/8 of the height with nearest texels. 0x9B asks for 11/8 of the
        // width and 1/8 of the height with nearest texels, that is, a width larger than the
        // picture.
        return std::string(1, kind) + static_cast<char>(size) + file;
    };
    const std::string seeds[] = {
        seed('\0', 0, qemtest::PngBytes(8, 6, 3, rgb)),
        seed('\0', 0x77, qemtest::PngBytes(8, 6, 2, std::vector<uint8_t>(samples.begin(), samples.begin() + 96))),
        seed('\0', 0xF3, qemtest::UniformPngBytes(300, 20, 1, 0)),
        seed('\0', 0, qemtest::PngCutInChunk()),
        seed('\1', 0x2F, qemtest::JpegBytes(8, 6, 3, rgb)),
        seed('\1', 0x01, qemtest::JpegBytes(8, 6, 1, grey)),
        seed('\1', 0x33, qemtest::CutProgressiveJpeg(64, 48, 300)),
        seed('\1', 0x77, qemtest::JpegWithoutScanData(40, 30)),
        seed('\2', 0, qemtest::TiffBytes(8, 6, 3, rgb)),
        seed('\2', 0x9B, qemtest::TiffBytes(8, 6, 4, samples)),
        seed('\2', 0x12, qemtest::DeflateTiffBytes(60, 50)),
        seed('\2', 0, qemtest::TiffStripPastEnd(2750000000u)),
        seed('\0', 0, qemtest::PngWithTextChunks(3, 2000)),
        seed('\1', 0x11, qemtest::ArithmeticProgressiveJpeg(64, 48, 6)),
        seed('\1', 0, qemtest::JpegBytes(16, 8, 1, std::vector<uint8_t>(16 * 8, 90), 12, true)),
        seed('\2', 0x44, qemtest::PlanarTiff(40, 30)),
        seed('\2', 0, qemtest::OneTileTiff(20, 10, 32)),
        seed('\2', 0x7F, qemtest::OneStripTiff(20, 10, 50001, "not a picture")),
    };
    int n = 0;
    for (const std::string& s : seeds) WriteSeed(dir, n++, s);
}

void PackageSeeds(const fs::path& dir) {
    int n = 0;
    std::vector<uint8_t> text;
    // 200 lines of "line k\n", where k = i % 17. Lines with k from 0 to 9 are 7 bytes and those
    // from 10 to 16 are 8, so 11 full cycles of 126 bytes plus 13 more lines (94 bytes) give 1480
    // bytes.
    for (int i = 0; i < 200; ++i) {
        const std::string line = "line " + std::to_string(i % 17) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    std::vector<uint8_t> runs(3000, 0);
    // 3000 zero bytes, with every 97th byte set to its index truncated to 8 bits. For example,
    // index 291 stores 35.
    for (size_t i = 0; i < runs.size(); i += 97) runs[i] = static_cast<uint8_t>(i);
    for (const std::vector<uint8_t>* data : {&text, &runs}) {
        const size_t capacity = data->size();
        // The decompressed size is given first, little-endian in two bytes. For the text that is
        // 1480 = 0x05C8, stored as C8 05; for the runs it is 3000 = 0x0BB8, stored as B8 0B. A
        // size over 65535 would lose its upper bits.
        std::vector<uint8_t> seed = {static_cast<uint8_t>(capacity), static_cast<uint8_t>(capacity >> 8)};
        const std::vector<uint8_t> stream = qemtest::PackageCompress(*data);
        seed.insert(seed.end(), stream.begin(), stream.end());
        WriteSeed(dir, n++, seed);
    }
    qemtest::PackageStreamWriter w;
    // A hand-built stream that runs through each step kind the writer offers, in one chain. It is
    // given a declared size of 64, stored as 64, 0.
    w.First('a').Literal('b').Match(3, 2, 3).Literal('x').Repeat(2).Short(5).Nibble(0).Nibble(3).End();
    std::vector<uint8_t> seed = {64, 0};
    seed.insert(seed.end(), w.Stream().begin(), w.Stream().end());
    WriteSeed(dir, n++, seed);
}

// Containers as the maker writes them; the target signs them again itself.
void ContainerSeeds(const fs::path& dir) {
    // The ZIP is written to a temporary file in dir, read back and deleted. That is why the folder
    // is created first. Its bytes then become one member of the second container.
    const qemtest::TestSigningKey key;
    const fs::path zip = dir / "made.zip";
    fs::create_directories(dir);
    qemtest::WriteZip(zip.string(), {{"inner.txt", "inner"}, {"sub/deep.txt", "deep"}});
    const qemtest::Bytes zipBytes = qemtest::ReadBytes(zip.string());
    fs::remove(zip);
    const qemtest::Bytes lib(300, 0x7F);
    int n = 0;
    WriteSeed(dir, n++, qemtest::MakeContainer({{"lib.dll", lib}}, key, key));
    WriteSeed(dir, n++, qemtest::MakeContainer({{"a.txt", {'a'}}, {"pack.zip", zipBytes}, {"lib.dll", lib}}, key, key));
    // Both containers use the same key in both key arguments. The third also passes the extra pair
    // {1085, 0}.
    WriteSeed(dir, n++, qemtest::MakeContainer({{"a.txt", {'a'}}, {"b.dll", {'b'}}}, key, key, {1084 + 1, 0}));
}

void XmlSeeds(const fs::path& dir) {
    int n = 0;
    // Seeds include a well-formed document with a declaration. Others have a DOCTYPE entity,
    // predefined, numeric and undeclared references, CDATA, a processing instruction and a second
    // root. The rest have unclosed elements, a mismatched end tag, an attribute with no value and
    // broken markup.
    for (const char* xml :
         {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\">t<b/>u</a>\n",
          "<!DOCTYPE r [<!ENTITY e \"x\">]><!-- c --><r a='&amp;&lt;&gt;&apos;&quot;&x;' b=\"&#65;\">"
          "<![CDATA[<raw>]]><c >1&lt;2</c><d/><?pi k='v'?></r><r2/>",
          "<a><b><c>unclosed", "<a>1</b>", "<a x y='1'/>", "<!-x><!y><?t?>< n>v</ n>"})
        WriteSeed(dir, n++, std::string(xml));
}

void PackSeeds(const fs::path& dir) {
    int n = 0;
    // Each seed is a length byte, the format text and the data, so a format must stay under 256
    // characters. The data lengths differ from one format to the next, from 5 to 90 bytes.
    auto seed = [&](const std::string& format, const std::string& data) {
        WriteSeed(dir, n++, std::string(1, static_cast<char>(format.size())) + format + data);
    };
    seed(">hxxs", std::string("\x00\x05\xAA\xBB\x41", 5));
    seed("<2h3sabc2Sab", std::string("\x66\x66\xF2\x3F\x66\x66\xF2\xBF", 8));
    seed("!bBchiIlLPqQfdx", std::string(64, '\x41'));
    seed("=4f2d", std::string(32, '\x3F'));
    seed("@10q5s", std::string(90, '\x7F'));
}

// Script formats (a length byte, the format) followed by a source text.
void ScriptFormatSeeds(const fs::path& dir) {
    int n = 0;
    // Same layout as the pack seeds: a length byte, then the format, then the source text that is
    // scanned with it.
    auto seed = [&](const std::string& format, const std::string& source) {
        WriteSeed(dir, n++, std::string(1, static_cast<char>(format.size())) + format + source);
    };
    seed("%d %s", "12 abcdefgh");
    // Covers a literal %%, a width with precision, a short conversion given 70000 (beyond a 16-bit
    // short), and the c and C conversions.
    seed("a%%b%5.2f|%hd%c%C", "a%b 1.5|70000xy");
    seed("%I64d,%lf,%Lf,%[a-z]%*d%S", "-9000000000,0.25,1e300,abc 7 word");
    seed("%*%%d %8c%[^,]", "%*%5 abcdefghij,k");
}

// Encoded buffers: alone, inside an array, and with lying lengths.
void ByteBufferSeeds(const fs::path& dir) {
    int n = 0;
    // A 4-byte big-endian length of 10, followed by the ten letters it counts.
    const std::string name = std::string("\x00\x00\x00\x0A", 4) + "BYTEBUFFER";
    const std::string hello = name + std::string("\x00\x00\x00\x05", 4) + "hello";
    WriteSeed(dir, n++, "\x09" + hello);
    // hello appears here as an element inside a container prefix rather than alone.
    WriteSeed(dir, n++, std::string("\x07\x00\x00\x00\x02\x02\x00\x00\x00\x05\x09", 11) + hello);
    // Same name, but the data length is 0x7FFFFFFF with only two bytes behind it.
    // "\x7F\xFF\xFF\xFF" and "ab" are separate literals so that the escape does not swallow the
    // following hex digit "a".
    WriteSeed(dir, n++, "\x09" + name + std::string("\x7F\xFF\xFF\xFF" "ab", 6));
    WriteSeed(dir, n++, std::string("\x00\x00\x00\x03" "abc", 7));
}

void SharedBlockSeeds(const fs::path& dir) {
    int n = 0;
    WriteSeed(dir, n++, std::string("\x00\x00\x00\x01\x02\x00\x00\x01\x02", 9));
    // The literal is split before "ab" for the same reason: a hex escape would otherwise absorb
    // it. The explicit lengths keep every zero byte.
    WriteSeed(dir, n++, std::string("\x00\x00\x00\x03\x02\x00\x00\x00\x01\x05\x00\x00\x00\x02" "ab\x04\x01", 18));
    WriteSeed(dir, n++, std::string("\x00\x00\x00\x01\x08\x00\x00\x00\x01\x00\x00\xC0\x3F", 13));
    WriteSeed(dir, n++, std::string("\x00\x00\x00\x02\x05\x7F\xFF\xFF\xFF" "a", 10));
}

void NodeRecordSeeds(const fs::path& dir) {
    // A single node with a position, two LODs and the hidden flag set, dumped with VRObj's own
    // Dump.
    VRObj node;
    node.SetPosition(1, 2, 3);
    node.lodCount = 2;
    node.hidden = 1;
    std::ostringstream out(std::ios::binary);
    node.Dump(out);
    WriteSeed(dir, 0, out.str());
}

void CameraFileSeeds(const fs::path& dir) {
    // One complete camera file with two cameras: a Free camera with sampled position and rotation
    // keys, and a Target camera with Bezier position keys, target rotation keys and FOV keys.
    WriteSeed(dir, 0, std::string("CAMERA\n{ 2 {\nType: Free PosCam: 1 2 3 RotCam: 1 0 0 0.5\nFOV: 1 45\n"
                                  "Animation: { 0 1 3\nAnimCam: { Anim_Ctrl: Y\nPsSam: 2\n0 1 2 3\n1 4 5 6\n"
                                  "RtSam: 1\n0 0 1 0 0.3\n}\n}\n"
                                  "Type: Target PosCam: 1 2 3 PosTarget: 4 5 6\nAnimation: { 0 1 9\n"
                                  "AnimCam: { Anim_Ctrl: Y\nPsBez: 2\n0 1 2 3 4 5 6 7 8 9 1\n"
                                  "10 1 2 3 4 5 6 7 8 9 1\n}\nAnimTarget: { Anim_Ctrl: Y\nRtIPA: 1\n0 10 20 30\n}\n"
                                  "AnimFOV: { 1 2 }\n}\nENDCAMERA\n"));
    // A second header form, followed by a Free camera that stops right after Anim_Ctrl with no
    // closing braces.
    WriteSeed(dir, 1, std::string("IDASF 1.0\nCAMERA { 1 {\nType: Free PosCam: 1 2 3 RotCam: 1 0 0\n"
                                  "Anim_Ctrl: N\n"));
}

void KeyBlockSeeds(const fs::path& dir) {
    // Each block is a tag with a key count, followed by that many key lines, and the set ends with
    // "}". This seed covers Bezier position, TCB rotation, Bezier scale and sampled visibility
    // keys.
    WriteSeed(dir, 0, std::string("PsBez: 2\n0 1 2 3 4 5 6 7 8 9 1\n10 1 2 3 4 5 6 7 8 9 1\n"
                                  "RtTcb: 2\n0 0 1 0 0 0 0 0 0 0\n10 0 1 0 1.57 0.1 0.2 0.3 0.4 0.5\n"
                                  "ScBez: 2\n0 1 1 1 0 0 0 0 0 0 0 0 0 0 0\n5 2 2 2 0 0 0 0 0 0 0 0 0 0 0\n"
                                  "VsSam: 2\n0 1\n10 0\n}\n"));
    WriteSeed(dir, 1, std::string("PsSam: 2\n0 1 2 3\n1 4 5 6\nRtBez: 2\n1.0 0 0 1 0 0 0 0 0 0  0\n"
                                  "1.5 0 0 2 0 0 0 0 0 0  0\nScSam: 1\n0 1 2 3 4 5 6 7\n}\n"));
    // The rotation keys give times in the order 0, 10, 5, so they are not sorted.
    WriteSeed(dir, 2, std::string("RtIPA: 3\n0 0 0 0\n10 0 90 0\n5 90 0 90\nRtSam: 1\n0 0 1 0 0.5\n}\n"));
}

// The first byte sets how the rest arrives on a stream (the piece size).
void NetworkPacketSeeds(const fs::path& dir) {
    // Packets are built with WriteNetworkPacket into one reused vector, and each result is copied
    // to a string before the next call. p is the integer 42 with the name "nm"; vector is a
    // three-float vector with no name.
    std::vector<uint8_t> packet;
    CVmValue v;
    v.SetInteger(42);
    const std::string name = "nm";
    WriteNetworkPacket(v, &name, packet);
    const std::string p(packet.begin(), packet.end());
    const float xyz[3] = {1, 2, 3};
    v.SetVector(xyz, 3);
    WriteNetworkPacket(v, nullptr, packet);
    const std::string vector(packet.begin(), packet.end());
    std::string huge = p;
    // Overwrites the 4 bytes at offset 8 of p with 0x7FFFFFFF. huge is then used as a seed with a
    // large field at that spot, with a normal p after it.
    huge.replace(8, 4, "\x7F\xFF\xFF\xFF");
    int n = 0;
    // Piece size 7, then one packet.
    WriteSeed(dir, n++, "\x07" + p);
    // Piece size 2, then five junk bytes before the two packets.
    WriteSeed(dir, n++, "\x02xxxxx" + p + vector);
    WriteSeed(dir, n++, "\x3F" + huge + p);
    WriteSeed(dir, n++, "\x00" + p.substr(0, 20));
}

void AamKindSeeds(const fs::path& dir) {
    // Three short headers: an avatar block with nothing inside, a MODEL with a quoted name and a
    // braced list, and a bare MODEL with a Frame line.
    WriteSeed(dir, 0, std::string("AAM_AVATAR\n{\n}\n"));
    WriteSeed(dir, 1, std::string("MODEL \"quoted name\" { 1, 2 }\nAnimation_mode: Keyframe\n"));
    WriteSeed(dir, 2, std::string("MODEL\nFrame: 3\n"));
}

// AAM models as text and as their binary twins: a quad with materials and
// user properties, a two-frame model with colours and attributes, a model
// of two objects with a multi-material block.
void AamMeshSeeds(const fs::path& dir) {
    qemtest::AamModel quad = qemtest::AamQuad();
    // Each model is written twice, first as text (false) and then in binary form (true), so even
    // seeds are text and odd seeds binary.
    WriteSeed(dir, 0, qemtest::AamFile(quad, false));
    WriteSeed(dir, 1, qemtest::AamFile(quad, true));
    qemtest::AamModel frames = qemtest::AamGrid(2);
    frames.frames = 2;
    // Sets the frame count to 2 and copies frame 0 as frame 1, so the object holds as many frames
    // as the model declares.
    frames.objects[0].frames.push_back(frames.objects[0].frames[0]);
    frames.objects[0].extra = "C_List: 2\n1 0 0 0 1 0\nVA_List: per_vertex 2 Desc: w 1 Desc: uv 2\n"
                              "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27\n";
    WriteSeed(dir, 2, qemtest::AamFile(frames, false));
    WriteSeed(dir, 3, qemtest::AamFile(frames, true));
    qemtest::AamModel two = qemtest::AamQuad();
    two.materials = "MatCount: 2\nName: A\nClass: Standard\nAm: 1 1 1\nDi: 1 1 1\nSp: 0 0 0\nTr: 0\nSh: 0\n"
                    "Tx: N\nTS: N\n}\nName: B\nClass: Multi\nNSubs: 2\nAm: 0 0 0\nDi: 0 1 0\nSp: 0 0 0\nTr: 0.5\n"
                    "Sh: 1\nSI: 1 1 1\nTx: N\nTS: N\nDifKeys: 1 0 1 1 1\nOpKeys: 1 0 1\n}\nAm: 0 0 0\nDi: 0 0 1\n"
                    "Sp: 0 0 0\nTr: 0\nSh: 0\nTx: N\nTS: N\n}\n";
    // The second object is a copy of the quad, pointed at material 1 (the Multi material with its
    // sub-materials) and given one more group.
    two.objects.push_back(two.objects[0]);
    two.objects[1].material = 1;
    two.objects[1].groups.push_back({1, {{{3, 2, 1, 2}, {{3, 2, 1}, {0, 1, 2}}}}});
    WriteSeed(dir, 4, qemtest::AamFile(two, false));
    WriteSeed(dir, 5, qemtest::AamFile(two, true));
    // Character mode (a first byte 0x01): two components with a transform
    // line, a mirror value, groups and a controller between them.
    const std::string character =
        "Animation_mode: Keyframe\nGEOMETRY\nNObj: 2\nNFrames: 3\n"
        "Obj: 0 Body\nPar: -1\nTM: 1 0 0 0 1 0 0 0 1 5 6 7 1 1 1\nMatID: -1\nV_List: 3\n1 2 3 4 5 6 7 8 9\n"
        "TV_List: 3\n0 0 1 0 1 1\nI_List: 1 1\nNEWGROUP: 0\nI: 0 1 2 1\nTI: 0 1 2\nENDGROUP\n"
        "Anim_Ctrl: Y\nPsSam: 2\n0 1 2 3\n1 4 5 6\n}\n}\n"
        "Obj: 1 Arm\nPar: 0\nMir: 1\nTM: 0 1 0 -1 0 0 0 0 1 1 2 3 2 2 2\nMatID: 0\nV_List: 3\n0 0 0 1 0 0 1 1 0\n"
        "TV_List: 0\nI_List: 1 1\nNEWGROUP: 0\nI: 0 1 2 1\nENDGROUP\n}\nENDGEOMETRY\n";
    // Numbered 50 so that it stays clear of the mesh seeds 0 to 8 in the same folder.
    WriteSeed(dir, 50, std::string(1, '\x01') + character);
    // Shader sections before the quad: two passes with uniforms and GL
    // commands, as text and binary; a section whose SHADEREND is missing.
    qemtest::AamModel shaded = qemtest::AamQuad();
    // Points the quad's first group at shader 1, the second section.
    shaded.objects[0].groups[0].shader = 1;
    const std::string section =
        "SHADERS num: 2\nSHADERBEGIN numPass: 1\nPASS name: a.glsl numP: 1 numGL: 2\n"
        "vec4f col 0 1 0 1\nglEnable 3042\nglBlendFunc 770 771\nENDPASS\nSHADEREND\n"
        "SHADERBEGIN numPass: 2\nPASS name: b.glsl mat4f m 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ENDPASS\n"
        "PASS name: c.glsl numP: 0 numT: 1 numGL: 0 ENDPASS\nSHADEREND\nENDSHADERS\n";
    WriteSeed(dir, 6, section + qemtest::AamFile(shaded, false));
    WriteSeed(dir, 7, section + qemtest::AamFile(shaded, true));
    // A section whose pass has no counts and which ends without SHADEREND, followed by the shaded
    // quad as text.
    WriteSeed(dir, 8, "SHADERS num: 1 SHADERBEGIN numPass: 1 PASS name: a.glsl ENDPASS ENDSHADERS\n" +
                          qemtest::AamFile(shaded, false));
}

// Text meshes: two textured groups with a material each; a group left
// open, indexes with base prefixes and out of range, a material cut short.
void TxtMeshSeeds(const fs::path& dir) {
    // Two textures, two materials and two groups. The first group is a full textured triangle; the
    // second has two faces and a single texture coordinate shared by all three corners.
    WriteSeed(dir, 0, std::string("TEXTURE 0 : a.png\nTEXTURE 1 : b.png\n"
                                  "MATERIAL AMBIENT: 0.5 DIFFUSE: 1 0.5 0 SPECULAR: 0 0 0 EMISSION: 0 0 0\n"
                                  "SHININESS: 10 TRANSPARENCY: 0.5 TEXTUREID: 0\n"
                                  "MATERIAL AMBIENT: 1 DIFFUSE: 0 0 1 SPECULAR: 1 1 1 EMISSION: 0 0 0\n"
                                  "SHININESS: 0 TRANSPARENCY: 0 TEXTUREID: -1\n"
                                  "GROUP MATERIALID: 0\nVERTEX: 0 0 0\nVERTEX: 1 0 0\nVERTEX: 0 1 0\n"
                                  "INDEXES: 0 1 2\nTEXCOORD: 0 0\nTEXCOORD: 1 0\nTEXCOORD: 0 1\n"
                                  "TEXINDEXES: 0 1 2\nENDGROUP\n"
                                  "GROUP MATERIALID: 1\nVERTEX: 0 0 1\nVERTEX: 1 0 1\nVERTEX: 0 1 1\n"
                                  "INDEXES: 0 1 2\nINDEXES: 2 1 0\nTEXCOORD: 0.25 0.75\nTEXINDEXES: 0 0 0\n"
                                  "ENDGROUP\n"));
    // Uses exponent and leading-dot reals, two vertices on one line, hexadecimal and octal-looking
    // indexes, an index of 7 where only three vertices exist, a nested GROUP with index -1, and a
    // material cut after DIFFUSE.
    WriteSeed(dir, 1, std::string("GROUP\nVERTEX: 1e2 -0.5 .25\nVERTEX: 0 0 0 VERTEX: 1 1 1\n"
                                  "INDEXES: 0x1 02 0\nINDEXES: 0 1 7\nGROUP\nINDEXES: -1 0 1\nENDGROUP\n"
                                  "ENDGROUP\nMATERIAL AMBIENT: 1 DIFFUSE: 1\n"));
}

void TextPageSeeds(const fs::path& dir) {
    // One line each for image, text and background blocks, each holding two entries or one. The
    // second line ends in CRLF.
    WriteSeed(dir, 0, std::string("BEGIN_IMAGE VR_IMAGEFFECT_3D a.png 1 2 4 6 b.png 0 0 2 2 END_IMAGE\n"
                                  "BEGIN_TEXT VR_TEXTEFFECT_KITCH lines.txt 1 2 more.txt 3 4 END_TEXT\r\n"
                                  "BEGIN_BACK VR_BACKGROUNDEFFECT_SWAP_DX back.png 0 0 10 6 END_BACK\n"));
    // Mixes CRLF, LF and CR line ends, with a 0xFF byte. "e" is a separate literal so that it is
    // not read as a third hex digit of the escape.
    WriteSeed(dir, 1, std::string("a\r\nb\nc\rd\r\n\xFF" "e"));
    // A 16 x 2 glyph picture of four channels, after its three size bytes.
    WriteSeed(dir, 2, std::string("\x10\x02\x03") + std::string(16 * 2 * 4, '\x7F'));
}

// A VRPN server's stream after a byte that sets the pieces' size.
void VrpnSeeds(const fs::path& dir) {
    qemtest::VrpnStream s;
    // Starts with piece size 7 and the cookie, then declares three senders (0 to 2) and three
    // message types (0 to 2), which the tracker, button and analog messages below refer to by
    // number.
    s.Raw("\x07").Cookie().Sender(0, "Tracker0").Sender(1, "Button0").Sender(2, "Analog0");
    s.Type(0, "vrpn_Tracker Pos_Quat").Type(1, "vrpn_Button Change").Type(2, "vrpn_Analog Channel");
    s.PosQuat(0, 0, 1, {1, 2, 3}, {0, 0, 0.5, 0.5}).Button(1, 1, 3, 1).Analog(2, 2, {0.5, 1, 2});
    WriteSeed(dir, 0, s.Take());
    WriteSeed(dir, 1, s.Raw("\x3F").Cookie("vrpn: ver. 06.00  0").Take());
    // Piece size 1. Here the sender is 3 and the type is 9, and after the tracker message come
    // four raw bytes holding 8.
    s.Raw("\x01").Cookie().Sender(3, "Tracker0").Type(9, "vrpn_Tracker Pos_Quat");
    WriteSeed(dir, 2, s.PosQuat(3, 9, -1, {0, 0, 0}, {0, 0, 0, 1}).Raw(std::string("\0\0\0\x08", 4)).Take());
}

void VrpnCallBackSeeds(const fs::path& dir) {
    // The length of 15 includes the terminating zero byte after the port.
    WriteSeed(dir, 0, std::string("127.0.0.1 3883\0", 15));
    // Uses the highest port number, 65535.
    WriteSeed(dir, 1, std::string("10.1.200.255 65535"));
    // The address has only three parts.
    WriteSeed(dir, 2, std::string("1.2.3 4"));
}

// Messages behind 16-bit lengths, after the queue-size byte.
void StreamMessageSeeds(const fs::path& dir) {
    auto message = [](const std::string& m) {
        // Prefixes each message with its length as two big-endian bytes. For example, data carries
        // 3 + 13 = 16 bytes, so its prefix is 00 10.
        return std::string(1, static_cast<char>(m.size() >> 8)) + static_cast<char>(m.size() & 0xFF) + m;
    };
    const std::string data = message(std::string("\x70\x00\x03", 3) + "chunk-of-data");
    const std::string pop = message(std::string("\xFF\x03", 2));
    WriteSeed(dir, 0, "\x04" + message(std::string("\x71\x01\x02", 3)) + message(std::string("\x72\x2A\0\0\0", 5)));
    // Queue size 8, with data messages interleaved with pop messages and a final single-byte
    // message.
    WriteSeed(dir, 1, "\x08" + data + data + pop + data + data + pop + data + message("\x16"));
    // Queue size 0, then a two-byte message, a one-byte message and a data message.
    WriteSeed(dir, 2, std::string(1, '\0') + message(std::string("\x70\x00", 2)) + message(std::string("\x71", 1)) + data);
}

void DaeSeeds(const fs::path& dir, const fs::path& streamDir) {
    int n = 0;
    // Each document is written as seed n for the plug-in target, then parsed, and its parsed model
    // is saved under the same n in the stream folder. Matching files in the two folders therefore
    // come from the same document. If no model is produced, only the first folder gets that
    // number.
    for (const std::string& text : qemtest::collada::AllDocuments()) {
        WriteSeed(dir, n, text);
        // Read as the plug-in reads it, in its reader process.
        const fs::path file = dir / ("document-" + std::to_string(n) + ".dae");
        // The temporary ofstream is destroyed at the end of this statement, so the file is closed
        // and complete before createDAEData opens it.
        std::ofstream(file, std::ios::binary) << text;
        DaeModel* model = createDAEData(file.c_str());
        // The file is removed before the result is checked, so no temporary file is left in the
        // seed folder whatever the parse returns.
        fs::remove(file);
        if (model) WriteSeed(streamDir, n, WriteModel(*static_cast<ColladaModel*>(model)));
        deleteDAEData(model);
        ++n;
    }
}

// Stand-in plug-in models (fuzz_dae_loader), each as a mesh (first byte 0)
// and as a character (1): two meshes on nested nodes with normal faces and
// materials, one with a texture; a parent cycle, a node outside the model
// and forged indexes and runs; no materials and a Z-up turn.
void DaeLoaderSeeds(const fs::path& dir) {
    using namespace qemtest;
    // Three models, each written with loader byte 0 (mesh) and then 1 (character). That gives
    // seeds 0 to 5 in the order nested, forged, plain.
    std::vector<StandInDaeModel> models(3);
    StandInDaeModel& nested = models[0];
    nested.nodes.resize(2);
    nested.nodes[0].name = "Base";
    // Only Base's matrix element 3 is set, to 10; Arm hangs under Base with rotation kind 12.
    nested.nodes[0].matrix[3] = 10;
    nested.nodes[1].name = "Arm";
    nested.nodes[1].parent = 0;
    nested.nodes[1].rotationKind = 12;
    nested.meshes = {StandInTriangles(3), StandInTriangles(2)};
    nested.meshes[1].node = 1;
    // Mesh 1 has two triangles, so 18 normal floats give one three-component normal per corner.
    // Its normal faces reuse the triangle indexes, and the ranges {0, 1, 1, 1} split it into two
    // one-triangle subsets named "a" and "b".
    nested.meshes[1].normals.assign(18, 0.5f);
    nested.meshes[1].normalFaces = nested.meshes[1].triangles;
    nested.meshes[1].triangleRanges = nested.meshes[1].texFaceRanges = {0, 1, 1, 1};
    nested.meshes[1].subsetNames = {"a", "b"};
    nested.meshes[1].subsetMaterials = {1, -1};
    nested.materials.resize(2);
    nested.materials[1].diffuse = {1, 0, 0};
    nested.materials[1].transparency = 0.25f;
    nested.materials[1].diffuseTexture = "wall.png";

    StandInDaeModel& forged = models[1];
    forged.nodes.resize(3);
    // Parents run 0 to 2, 2 to 1 and 1 to 0, forming a cycle with no root.
    forged.nodes[0].parent = 2;
    forged.nodes[1].parent = 0;
    forged.nodes[2].parent = 1;
    forged.meshes = {StandInTriangles(4)};
    // Node 7 lies outside the three nodes, and material 5 lies outside materialCount 3. Entries 4
    // of triangles and 8 of texFaces are overwritten with 40 and -2. The ranges {1, 9}, the
    // texture coordinate count of 5 and bit 13 of missingOperations are set by hand as well.
    forged.meshes[0].node = 7;
    forged.meshes[0].triangles[4] = 40;
    forged.meshes[0].texFaces[8] = -2;
    forged.meshes[0].triangleRanges = {1, 9};
    forged.meshes[0].subsetMaterials = {5};
    forged.meshes[0].counts[kStandInTexCoords] = 5;
    forged.materialCount = 3;
    forged.missingOperations = 1u << 13;

    StandInDaeModel& plain = models[2];
    // upAxis 2 is the Z-up case, on a model with a single node and a single triangle.
    plain.upAxis = 2;
    plain.nodes.resize(1);
    plain.meshes = {StandInTriangles(1)};
    int n = 0;
    for (const StandInDaeModel& model : models)
        for (const char loader : {'\0', '\1'}) WriteSeed(dir, n++, loader + EncodeStandInDaeModel(model));
}

// Procedural shapes (fuzz_procedural): a code, a segment count and eight
// parameters, as the target reads them: a capped cylinder, a cone, a tube, a
// wall slab, a rectangle, a sphere slice, a pyramid, an arch, a column, a
// cross vault and a hole plate.
void ProceduralSeeds(const fs::path& dir) {
    struct Shape {
        int32_t code, segments;
        float p[8];
    };
    const Shape shapes[] = {{2, 8, {1, 2, 1, -1, -1, -1, -1, -1}},
                            {4, 6, {1, 2, -1, -1, -1, -1, -1, -1}},
                            {12, 5, {1, 0.5f, 2, -1, -1, -1, -1, -1}},
                            {9, 2, {0, 0, 0, 2, 1, 0, 0.5f, -1}},
                            {10, 3, {0, 0, 0, 1, 0, -1, 1, 0}},
                            {11, 10, {1, 0.3f, -1, -1, -1, -1, -1, -1}},
                            {8, 0, {-2, -1, -1, -1, -1, -1, -1, -1}},
                            {0, 4, {1, 2, 1, -1, -1, -1, -1, -1}},
                            {3, 8, {1, 11, 1, -1, -1, -1, -1, -1}},
                            {6, 4, {1, 1.5f, -1, -1, -1, -1, -1, -1}},
                            {7, 8, {1, 0.5f, 1, -1, -1, -1, -1, -1}}};
    int i = 0;
    for (const Shape& shape : shapes) {
        // Each seed is 4 + 4 + 32 = 40 bytes: the code at offset 0, the segment count at 4 and the
        // eight floats at 8, copied in the machine's native byte order.
        std::vector<uint8_t> bytes(sizeof shape.code + sizeof shape.segments + sizeof shape.p);
        std::memcpy(&bytes[0], &shape.code, sizeof shape.code);
        std::memcpy(&bytes[4], &shape.segments, sizeof shape.segments);
        std::memcpy(&bytes[8], shape.p, sizeof shape.p);
        WriteSeed(dir, i++, bytes);
    }
}

// Skeleton characters: the test fixture (materials, a skin, controllers),
// the H-Anim one, and one whose material describes both texture layers.
void SkeletonSeeds(const fs::path& dir) {
    WriteSeed(dir, 0, qemtest::SkeletonFileText(qemtest::SkeletonFixture()));
    WriteSeed(dir, 1, qemtest::SkeletonFileText(qemtest::HAnimFixture()));
    qemtest::SkelFile textured = qemtest::SkeletonFixture();
    textured.materials = "MatCount: 1\nClass: Standard\nAm: 1 1 1\nDi: 1 1 1\nSp: 0 0 0\nTr: 0.5\nSh: 0.1\n"
                         "Tx: Y\nFN: MAPS\\Skin.png\n{ UA: 0.1 VA: 0.2 WA: 0.3 UO: 0.25 VO: 0.5 UT: 2 VT: 3 }\n"
                         "TS: Y\nFN: NOT-BITMAP\n}\nDifKeys: 1\n0 1 1 1\n}\nENDMATERIALS\n";
    // Assigns the two-layer material to object 3 of the fixture, so that object reads the
    // material's texture and TS entries.
    textured.objects[3].material = 0;
    WriteSeed(dir, 2, qemtest::SkeletonFileText(textured));
}

// Settings files (fuzz_character_settings): the first byte picks the
// character (0 the H-Anim arm, 1 the fixture with alternative names).
void CharacterSettingsSeeds(const fs::path& dir) {
    // Selector 0, LF line ends, ';' comment lines inside the Scaling section, and both sections
    // closed.
    WriteSeed(dir, 0, std::string(1, '\0') + "SkelType:H-AnimLOA3\nScaling:\n; longer\nl_elbow 1.2 1 1\n;x 1 1 1\n"
                                             "End_Scaling:\nSpherify:\nl_elbow 0.5 1.5 3\nEnd_Spherify:\n");
    // Selector 1, CRLF line ends, and a Spherify section with no End_Spherify.
    WriteSeed(dir, 1, std::string(1, '\1') + "Scaling:\r\nChest 1 2 1\r\nChest2 1 1 1\r\nEnd_Scaling:\r\nSpherify:\r\n"
                                             "Hips 0.25 5 2\r\nSpine 1 10 0\r\n");
}

// Motions on the limb skeleton: the one naming every bone but the collar,
// one with an unmatched joint and a single frame, and one cut short.
void BvhSeeds(const fs::path& dir) {
    const std::string motion = qemtest::BvhText(qemtest::LimbMotion());
    WriteSeed(dir, 0, motion);
    qemtest::BvhMotion m;
    // Hips is the root (parent -1), with Chest and Tail as its children. The single frame gives 12
    // numbers.
    m.joints = {{"Hips", -1, {0, 1, 0}, {}}, {"Chest", 0, {0, 1, 0}, {1, 0, 0}}, {"Tail", 0, {0, -1, 0}, {0, -1, 0}}};
    m.frames = {{1, 2, 3, 10, 20, 30, 40, 50, 60, 70, 80, 90}};
    WriteSeed(dir, 1, qemtest::BvhText(m));
    // Cuts the text at half its length, wherever that falls.
    WriteSeed(dir, 2, motion.substr(0, motion.size() / 2));
    // Cut inside the first frame line: the root's position and some joints'
    // angles are there, the rest of the frames are not.
    WriteSeed(dir, 3, motion.substr(0, motion.find("MOTION") + 60));
}

// Outlines (fuzz_ear_clipping): a mode byte (wall flip, count form), the
// height, then x, y pairs: a square, a star and a crossing outline.
void EarClippingSeeds(const fs::path& dir) {
    std::vector<float> star;
    // Ten points at 36° steps (pi / 5), alternating radius 1 and 0.4, which makes a five-pointed
    // star.
    for (int i = 0; i < 10; ++i) {
        const double a = i * 3.14159265358979 / 5, r = i % 2 ? 0.4 : 1.0;
        star.push_back(static_cast<float>(r * std::cos(a)));
        star.push_back(static_cast<float>(r * std::sin(a)));
    }
    // A unit square; the star; and the same four corners in the order (0,0), (1,1), (1,0), (0,1),
    // whose edges cross.
    const std::vector<float> outlines[] = {{0, 0, 1, 0, 1, 1, 0, 1}, star, {0, 0, 1, 1, 1, 0, 0, 1}};
    int i = 0;
    for (const std::vector<float>& outline : outlines) {
        const float height = i == 2 ? 0.0f : 2.0f;
        std::vector<uint8_t> bytes(5 + outline.size() * sizeof(float));
        // Holds (64 + point count) shifted left one bit, with bit 0 taken from i. For example, the
        // square gives (64 + 4) << 1 = 136, and the star gives (64 + 10) << 1 | 1 = 149. A seed is
        // 5 + 4 * floats bytes long, so 37 for the square.
        bytes[0] = static_cast<uint8_t>((64 + outline.size() / 2) << 1 | (i & 1));
        std::memcpy(&bytes[1], &height, sizeof height);
        std::memcpy(&bytes[5], outline.data(), outline.size() * sizeof(float));
        WriteSeed(dir, i++, bytes);
    }
}

int main(int argc, char** argv) {
    // Exactly one argument, the root folder, is required; anything else prints the usage line and
    // exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: qem_fuzz_seeds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    // Each call fills its own target folder under root. ValueSeeds serves two targets, and
    // DaeSeeds fills both the plug-in folder and the model stream folder.
    ValueSeeds(root / "fuzz_value_read");
    ValueSeeds(root / "fuzz_value_file");
    LoaderSeeds(root / "fuzz_load");
    ZipSeeds(root / "fuzz_zip_unpack");
    DebugInfoSeeds(root / "fuzz_debug_info");
    DeclaredSeeds(root / "fuzz_declared_read");
    HtmlSeeds(root / "fuzz_html_page");
    DebugCommandSeeds(root / "fuzz_debug_command");
    DdsSeeds(root / "fuzz_dds_image");
    RgbeSeeds(root / "fuzz_rgbe_read");
    WaveSeeds(root / "fuzz_wave_reader");
    AudioSettingsSeeds(root / "fuzz_audio_settings");
    AudioSceneSeeds(root / "fuzz_audio_scene_files");
    PpmSeeds(root / "fuzz_ppm_read");
    TerrainSeeds(root / "fuzz_terrain_grid");
    RtgSeeds(root / "fuzz_rtg_mesh");
    VrmlSeeds(root / "fuzz_vrml_mesh");
    AviSeeds(root / "fuzz_avi_decode");
    MediaSoundSeeds(root / "fuzz_media_sound");
    SongSeeds(root / "fuzz_song");
    CookieSeeds(root / "fuzz_cookie_file");
    ScriptFileNameSeeds(root / "fuzz_script_file_name");
    MetafileSeeds(root / "fuzz_metafile");
    ImageHeaderSeeds(root / "fuzz_image_header");
    ImageDecodeSeeds(root / "fuzz_image_decode");
    ElfSeeds(root / "fuzz_elf_header");
    PackageSeeds(root / "fuzz_package_decompress");
    ContainerSeeds(root / "fuzz_signed_container");
    XmlSeeds(root / "fuzz_xml_read");
    PackSeeds(root / "fuzz_pack_unpack");
    ByteBufferSeeds(root / "fuzz_byte_buffer_restore");
    SharedBlockSeeds(root / "fuzz_shared_block");
    VRConfigSeeds(root / "fuzz_vr_config");
    ScriptFormatSeeds(root / "fuzz_script_format");
    NodeRecordSeeds(root / "fuzz_node_record");
    CameraFileSeeds(root / "fuzz_camera_file");
    KeyBlockSeeds(root / "fuzz_key_block");
    NetworkPacketSeeds(root / "fuzz_network_packet");
    StreamMessageSeeds(root / "fuzz_stream_message");
    AamKindSeeds(root / "fuzz_aam_kind");
    AamMeshSeeds(root / "fuzz_aam_mesh");
    VrmlCharacterSeeds(root / "fuzz_vrml_character");
    AsfSeeds(root / "fuzz_asf");
    TxtMeshSeeds(root / "fuzz_txt_mesh");
    SkeletonSeeds(root / "fuzz_skeleton_file");
    CharacterSettingsSeeds(root / "fuzz_character_settings");
    BvhSeeds(root / "fuzz_bvh_motion");
    TextPageSeeds(root / "fuzz_text_page");
    MeshGeometrySeeds(root / "fuzz_mesh_set_geometry");
    MeshRestoreSeeds(root / "fuzz_mesh_restore");
    CharacterRestoreSeeds(root / "fuzz_character_restore");
    ScriptGeometrySeeds(root / "fuzz_mesh_geometry");
    ProceduralSeeds(root / "fuzz_procedural");
    EarClippingSeeds(root / "fuzz_ear_clipping");
    VrpnSeeds(root / "fuzz_vrpn_stream");
    VrpnCallBackSeeds(root / "fuzz_vrpn_call_back");
    DaeSeeds(root / "fuzz_dae_plugin", root / "fuzz_dae_model_stream");
    DaeLoaderSeeds(root / "fuzz_dae_loader");
    return 0;
}

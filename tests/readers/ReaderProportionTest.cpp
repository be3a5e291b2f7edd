// Every reader of model, motion and dump files stays in proportion to its
// input: fed inputs shaped to make it do more than it reads (huge counts
// over blanks, repeated bare keywords, deep nesting, many fields at one
// level) at three sizes, it takes no more heap than a fixed multiple of the
// input and a constant, and its time grows about as the input does. A row
// of the table is a reader, a shape and the file name it reads; add one for
// every new reader or shape.
//
// Heap is counted by this program's own operator new (CountingAllocator).
// Under AddressSanitizer, whose operator new stays in place, the readers
// only run: its allocator maps fresh memory for large blocks and holds
// freed ones back, so its times tell of the allocator, not the reader.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "characters/VRCharacter.h"
#include "characters/VRVarnCharacter.h"
#include "meshes/VRMesh.h"
#include "meshes/VRNewMesh.h"
#include "meshes/formats/AAMData.h"
#include "scene/EngineServices.h"
#include "support/BvhFiles.h"
#include "support/CharacterDumps.h"
#include "support/ScratchFolder.h"
#include "support/SkeletonFiles.h"

using namespace qemtest;

namespace {

constexpr size_t kSizes[] = {size_t{64} << 10, size_t{1} << 20, size_t{8} << 20};
// Heap taken while reading at most this multiple of the input, and this much.
constexpr int64_t kHeapPerInputByte = 64;
constexpr int64_t kHeapAnyway = int64_t{16} << 20;
// Times: a size n times larger may take at most this much longer than n
// times (a reader that goes over its input again for every item it reads
// takes n times longer than that); times below the floor count as the
// floor, which the clock and the machine's load blur.
constexpr double kTimeSlack = 4.0;
constexpr double kTimeFloorSeconds = 0.002;

int Quiet(const char*) { return 0; }

// The time this thread has run: a machine busy with other work slows the
// readings less than the clock on the wall shows.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// `head`, then `unit` until the text reaches `bytes`, then `tail`.
std::string Fill(const std::string& head, const std::string& unit, size_t bytes, const std::string& tail = "") {
    std::string text = head;
    text.reserve(bytes + unit.size() + tail.size());
    while (text.size() + tail.size() < bytes) text += unit;
    return text + tail;
}

// The same, `unit` numbered: every "#" in it becomes the running number,
// every "@" the number before it.
std::string FillNumbered(const std::string& head, const std::string& unit, size_t bytes,
                         const std::string& tail = "") {
    std::string text = head;
    for (int64_t k = 0; text.size() + tail.size() < bytes; ++k) {
        std::string u = unit;
        for (size_t at; (at = u.find_first_of("#@")) != std::string::npos;)
            u.replace(at, 1, std::to_string(u[at] == '#' ? k : k - 1));
        text += u;
    }
    return text + tail;
}

// A first half and a second half, each about half the size.
std::string Halves(const std::string& head, const std::string& first, const std::string& between,
                   const std::string& second, size_t bytes) {
    return Fill(Fill(head, first, bytes / 2) + between, second, bytes);
}

const char kAamCharacterHead[] = "Animation_mode: Keyframe\nNObj: 2000000000\nNFrames: 2\n";
const char kAamObject[] =
    "Obj: # part\nPar: -1\nTM: 1 0 0 0 1 0 0 0 1 0 0 0 1 1 1\nMatID: -1\nV_List: 0\nTV_List: 0\nI_List: 0 0\n";
const char kSkeletonHead[] = "NObj: 2000000000\nNFrames: 2\nAnimation_mode: Keyframe\nMatCount: 0\nENDMATERIALS\n";
const char kSkeletonObject[] =
    "Obj: # bone\nPar: -1\nTM: 1 0 0 0 1 0 0 0 1 0 0 0 1 1 1\nMatID: -1\nV_List: 0\nTV_List: 0\nI_List: 0 0\n"
    "Anim_Ctrl: N\n}\n";
const char kVrml2Part[] = "#VRML V2.0 utf8\nModel_Info { proe_type_s \"PART_P\" }\n";
const char kBvhHead[] = "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition "
                        "Zrotation Xrotation Yrotation\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\nMOTION\n";

// What reads the file: the fixture's base folder holds it.
enum class Reader {
    AamMesh, TextMesh, NewMeshDump,  // VRNewMesh
    VrmlMesh, RtgMesh,                // VRMesh
    Character, CharacterDump,         // VRCharacter (AAM, VRML, ASF by the name)
    Skeleton, Motion, Settings        // VRVarnCharacter
};

struct ReaderRow {
    const char* reader;
    const char* shape;
    const char* file;
    Reader kind;
    std::string (*make)(size_t bytes);
    // The heap a byte of this input may take, when it is not the table's.
    int64_t heapPerByte = kHeapPerInputByte;
};

void PrintTo(const ReaderRow& row, std::ostream* os) { *os << row.reader << ", " << row.shape; }

// A skeleton file of the objects, which its header counts.
std::string SkeletonOf(const std::string& objects) {
    size_t count = 0;
    for (size_t at = 0; (at = objects.find("Obj:", at)) != std::string::npos; ++at) ++count;
    std::string head = kSkeletonHead;
    head.replace(head.find("2000000000"), 10, std::to_string(count));
    return head + objects;
}

std::string MeshDumpOf(size_t bytes) {
    // A box of many subsets, then its dump cut where the size is reached:
    // the counts of a whole mesh over a part of it.
    VRNewMesh mesh;
    const float min[3] = {0, 0, 0}, max[3] = {1, 1, 1};
    MakeBoxMesh(mesh, min, max);
    std::ostringstream out;
    mesh.Dump(out, 1);
    std::string dump = out.str();
    // The vertex count (the block's first word) as large as the input.
    SetWordAt(dump, 0, int32_t(bytes / 24));
    dump.resize(bytes, '\0');
    return dump;
}

std::string CharacterDumpOf(size_t bytes) {
    std::string dump = CharacterDump(*SampleCharacter());
    dump.resize(std::max(bytes, dump.size()), '\0');
    return dump;
}

const ReaderRow kRows[] = {
    // AAM meshes.
    {"AAM mesh", "counts over blanks", "model.aam", Reader::AamMesh,
     [](size_t n) {
         return Fill("GEOMETRY NObj: 2000000000\nNFrames: 2000000000\nMatCount: 2000000000\nObj: 0 a\nMatID: 0\n"
                     "V_List: 2000000000\nTV_List: 2000000000\nI_List: 2000000000\n",
                     " ", n);
     }},
    {"AAM mesh", "bare texture faces and materials", "model.aam", Reader::AamMesh,
     [](size_t n) { return Halves("GEOMETRY NObj: 1\nNFrames: 1\nMatCount: 1\n", "TI: ", "\n", "Am: ", n); }},
    {"AAM mesh", "a large first frame repeated by short frames", "model.aam", Reader::AamMesh,
     [](size_t n) {
         return Halves("GEOMETRY NObj: 1\nNFrames: 2000000000\nObj: 0 a\nMatID: -1\nV_List: 3\n0 0 0\n1 0 0\n0 1 0\n"
                       "TV_List: 0\nI_List: 2000000000\nNEWGROUP: 0\n",
                       "I: 0 1 2 1\n", "ENDGROUP\n}\n", "Obj: 0 a\nMatID: -1\nV_List: 3 1 1 1 1 1 1 1 1 1\n", n);
     }},
    // AAM characters.
    {"AAM character", "object count over blanks", "figure.aam", Reader::Character,
     [](size_t n) { return Fill("Animation_mode: Keyframe\nNObj: 99999999\n", " ", n); }},
    {"AAM character", "bare object and texture-face keywords", "figure.aam", Reader::Character,
     [](size_t n) { return Halves(kAamCharacterHead, "Obj: ", "\n", "TI: ", n); }},
    {"AAM character", "the smallest objects", "figure.aam", Reader::Character,
     [](size_t n) { return FillNumbered(kAamCharacterHead, kAamObject, n); }},
    {"AAM character", "a long shader section and many objects", "figure.aam", Reader::Character,
     [](size_t n) {
         return Halves("SHADERS num: 1\nSHADERBEGIN numPass: 1\nPASS name: p.glsl\n", "float u 0\n",
                       "ENDPASS\nSHADEREND\nENDSHADERS\n" + std::string(kAamCharacterHead),
                       "Obj: 0 a\nV_List: 0\nI_List: 1 1\nNEWGROUP: 0 0\nENDGROUP\n", n);
     }},
    // Text meshes.
    {"text mesh", "bare group and material lines", "model.txt", Reader::TextMesh,
     [](size_t n) { return Halves("", "GROUP\n", "", "MATERIAL\n", n); }},
    {"text mesh", "groups ended at once", "model.txt", Reader::TextMesh,
     [](size_t n) { return Fill("", "GROUP\nENDGROUP\n", n); }},
    {"text mesh", "vertices and indexes", "model.txt", Reader::TextMesh,
     [](size_t n) { return Halves("GROUP\n", "VERTEX: 1 2 3\n", "", "INDEXES: 0 1 2\n", n); }},
    // VRML meshes.
    {"VRML mesh", "deep braces holding transforms", "model.wrl", Reader::VrmlMesh,
     [](size_t n) { return Halves("#VRML V2.0 utf8\n", "{ { { { translation 1 2 3 ", "", "} ", n); }},
    {"VRML mesh", "many transforms at one level", "model.wrl", Reader::VrmlMesh,
     [](size_t n) { return Fill("#VRML V2.0 utf8\nTransform { ", "translation 1 2 3 rotation 0 1 0 1 ", n, "}"); }},
    {"VRML mesh", "materials and points", "model.wrl", Reader::VrmlMesh,
     [](size_t n) {
         return Halves("#VRML V2.0 utf8\n", "material Material { } ", "Coordinate { point [ ", "1 2 3, ", n);
     }},
    // VRML characters.
    {"VRML character", "a part's points and index lists", "model.wrl", Reader::Character,
     [](size_t n) {
         return Halves(std::string(kVrml2Part) + "point [ ", "1 2 3, ", "]\n", "coordIndex [ 0, 1, 2, -1, ] ", n);
     }},
    {"VRML character", "a part's bare materials", "model.wrl", Reader::Character,
     [](size_t n) { return Fill(std::string(kVrml2Part) + "point [ 1 2 3, ] ", "Material ", n); }},
    {"VRML character", "deep braces", "model.wrl", Reader::Character,
     [](size_t n) { return Halves("#VRML V1.0 ascii\nSeparator ", "{ ", "", "} ", n); }},
    // ASF scenes.
    {"ASF", "bare objects", "scene.asf", Reader::Character,
     [](size_t n) { return Fill("", "OBJECT ", n); }},
    // A component (node, mesh, track, name: about 1.9 KiB) for every 20
    // bytes or so: the most a character's records take.
    {"ASF", "the smallest sibling objects", "scene.asf", Reader::Character,
     [](size_t n) { return FillNumbered("", "OBJECT NAME = o# ; ; o#\n", n); }, 128},
    {"ASF", "one long path named by a long list", "scene.asf", Reader::Character,
     [](size_t n) {
         return Halves("OBJECT ( ID = 1 ; ) ; a\nPATHDEF ( PATH_ID = 1 ; ( ",
                       "( FRAME_POS = 1 2 3 ; ) ", ") )\nANIMATIONLIST ( ", "( 1 1 0 1 ) ", n);
     }},
    // RTG meshes.
    {"RTG mesh", "counts over blanks", "model.rtg", Reader::RtgMesh,
     [](size_t n) {
         return Fill("MATERIAL_LIST 2000000000 MATERIAL OBJECT_START a v2000000000 p2000000000 VERTEX ", " ", n);
     }},
    {"RTG mesh", "bare objects", "model.rtg", Reader::RtgMesh,
     [](size_t n) { return Fill("", "OBJECT_START ", n); }},
    // Skeleton characters, motions and settings.
    {"skeleton character", "bare object keywords", "figure.skl", Reader::Skeleton,
     [](size_t n) { return Fill(kSkeletonHead, "Obj: ", n); }},
    {"skeleton character", "the smallest objects", "figure.skl", Reader::Skeleton,
     [](size_t n) { return SkeletonOf(FillNumbered("", kSkeletonObject, n)); }},
    {"skeleton character", "a chain of bones", "figure.skl", Reader::Skeleton,
     [](size_t n) {
         std::string chained = kSkeletonObject;
         chained.replace(chained.find("Par: -1"), 7, "Par: @");
         return SkeletonOf(FillNumbered("", chained, n));
     }},
    {"BVH motion", "frames of zeros", "motion.bvh", Reader::Motion,
     [](size_t n) {
         const std::string frame = "0 0 0 0 0 0\n";
         const std::string frames = std::to_string(n / frame.size());
         return Fill(std::string(kBvhHead) + "Frames: " + frames + "\nFrame Time: 0.03\n", frame, n);
     }},
    {"BVH motion", "deep joints", "motion.bvh", Reader::Motion,
     [](size_t n) {
         return Halves("HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition Zrotation "
                       "Xrotation Yrotation\n",
                       "JOINT Hips\n{\nOFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n", "", "}\n", n);
     }},
    {"settings file", "comments and unknown bones", "settings.txt", Reader::Settings,
     [](size_t n) { return Halves("Scaling:\n", "; a comment\n", "", "Nobody 1 1 1\n", n); }},
    // Dumps.
    {"mesh dump", "a vertex count over zeros", "mesh.dump", Reader::NewMeshDump, MeshDumpOf},
    {"character dump", "a dump and zeros", "figure.dump", Reader::CharacterDump, CharacterDumpOf},
};

class ReaderProportion : public ::testing::TestWithParam<ReaderRow> {
protected:
    void SetUp() override {
        SetEngineErrorHandler(Quiet);
        SetEngineWarningHandler(Quiet);
        SetBaseDirectory(scratch.Path().c_str());
        // Shader sections are read in full: shaders count as supported and
        // every pass gets a stand-in program (nothing is drawn with it).
        savedExtensions = GLExtensionFlags;
        GLExtensionFlags |= kGLExtVertexShader | kGLExtFragmentShader | kGLExtShaderObjects;
        AAMData::programFactory = [this](const std::string&) { return reinterpret_cast<VRShaderProgram*>(standIn); };
        // The skeleton the motions and settings are read onto.
        std::ofstream(scratch.Make("limbs.skl"), std::ios::binary) << SkeletonFileText(LimbSkeletonFixture());
    }
    void TearDown() override {
        AAMData::programFactory = nullptr;
        GLExtensionFlags = savedExtensions;
        SetBaseDirectory("");
        SetEngineErrorHandler(nullptr);
        SetEngineWarningHandler(nullptr);
    }

    // Reads the file as the row's reader does.
    void Read(const ReaderRow& row) {
        switch (row.kind) {
        case Reader::AamMesh:
        case Reader::TextMesh: {
            VRNewMesh mesh;
            mesh.Load(row.file, 0x1004, kDefaultCreaseAngle);
            break;
        }
        case Reader::NewMeshDump: {
            std::ifstream in(scratch.Path() + row.file, std::ios::binary);
            VRNewMesh mesh;
            mesh.Restore(in, 1);
            break;
        }
        case Reader::VrmlMesh:
        case Reader::RtgMesh: {
            VRMesh mesh;
            mesh.LoadFile(row.file, kVRMeshNoTextures);
            break;
        }
        case Reader::Character: {
            const VRCharacter character(row.file, 0x1004);
            break;
        }
        case Reader::CharacterDump: {
            std::ifstream in(scratch.Path() + row.file, std::ios::binary);
            VRCharacter character;
            character.Restore(in);
            break;
        }
        case Reader::Skeleton: {
            const VRVarnCharacter character(row.file, kVarnLoadNoTextures);
            break;
        }
        case Reader::Motion:
            skeleton->LoadAnimation(row.file);
            break;
        case Reader::Settings:
            skeleton->ReadSettingsFile(row.file);
            break;
        }
    }

    struct Run {
        int64_t heap = 0;
        double seconds = 0;
    };

    // The input of `bytes` written, then read `times` times: the most heap
    // one reading took, and its shortest time.
    Run Measure(const ReaderRow& row, size_t bytes, int times) {
        {
            const std::string input = row.make(bytes);
            std::ofstream(scratch.Make(row.file), std::ios::binary) << input;
        }
        if (row.kind == Reader::Motion || row.kind == Reader::Settings)
            skeleton = std::make_unique<VRVarnCharacter>("limbs.skl", kVarnLoadNoTextures);
        Run best{0, 1e9};
        for (int k = 0; k < times; ++k) {
            const int64_t before = AllocatedBytes();
            ResetAllocationPeak();
            const double start = ThreadSeconds();
            Read(row);
            const double took = ThreadSeconds() - start;
            best.heap = std::max(best.heap, AllocationPeak() - before);
            best.seconds = std::min(best.seconds, took);
        }
        skeleton.reset();
        return best;
    }

    ScratchFolder scratch;
    uint32_t savedExtensions = 0;
    alignas(16) char standIn[16] = {};
    std::unique_ptr<VRVarnCharacter> skeleton;
};

TEST_P(ReaderProportion, HeapAndTimeFollowTheInput) {
    const ReaderRow& row = GetParam();
    std::vector<Run> runs;
    // Under AddressSanitizer the readers run on the two smaller sizes only:
    // nothing is timed there, and the largest would take long.
    const size_t sizes = AllocationsCounted() ? std::size(kSizes) : 2;
    for (size_t i = 0; i < sizes; ++i) {
        const size_t bytes = kSizes[i];
        // Every size is read more than once and its best time kept: the
        // first reading of a larger size grows the heap, and the pages the
        // system maps for it can cost more than the reading itself. A size
        // whose time still seems out of line is read again below. Where
        // nothing is timed, one reading is enough.
        runs.push_back(Measure(row, bytes, !AllocationsCounted() ? 1 : i == 0 ? 3 : 2));
        std::printf("%s, %s: %zu bytes, %.1f MiB of heap, %.4f s\n", row.reader, row.shape, bytes,
                    double(runs.back().heap) / (1 << 20), runs.back().seconds);
        if (AllocationsCounted()) {
            EXPECT_LE(runs.back().heap, row.heapPerByte * int64_t(bytes) + kHeapAnyway)
                << bytes << " bytes read in " << runs.back().seconds << " s";
        }
    }
    if (!AllocationsCounted()) return;
    for (size_t i = 1; i < runs.size(); ++i) {
        const double ratio = double(kSizes[i]) / double(kSizes[i - 1]);
        auto within = [&]() {
            return std::max(runs[i].seconds, kTimeFloorSeconds) <=
                   kTimeSlack * ratio * std::max(runs[i - 1].seconds, kTimeFloorSeconds);
        };
        // A machine busy with other work may slow one reading: the two are
        // measured again before the reader is blamed.
        if (!within()) {
            runs[i - 1] = Measure(row, kSizes[i - 1], 2);
            runs[i] = Measure(row, kSizes[i], 2);
        }
        EXPECT_TRUE(within()) << kSizes[i - 1] << " bytes: " << runs[i - 1].seconds << " s, " << kSizes[i]
                              << " bytes: " << runs[i].seconds << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderProportion, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<ReaderRow>& info) {
                             std::string name = std::string(info.param.reader) + "_" + info.param.shape;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace

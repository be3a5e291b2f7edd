/*
 * Tests how the engine reads module packages: single signed libraries, which are unpacked beside
 * the package file, and signed containers, whose entries are written into the machine's working
 * folder. A fixture puts a test key in place of the program key, so packages made and signed with
 * that key verify. Each test writes package bytes into a scratch folder and calls
 * ReadModulePackage. It then checks the result code, the library path handed back and exactly
 * which files are left. The RC4, MD5 and RSA key-blob primitives are first checked against fixed
 * answers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "engine/EngineMachine.h"
#include "engine/ModulePackage.h"
#include "platform/Crypto.h"
#include "support/PackageMaker.h"
#include "support/PeakMemory.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
namespace fs = std::filesystem;

namespace {

// Takes two hex digits per byte; a trailing odd digit is dropped because the loop needs both p[0]
// and p[1], so "ABC" gives the single byte 0xAB.
Bytes Hex(const char* hex) {
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// Copies the characters only, with no terminating zero byte.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The names in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
    // Lists only the folder's own entries, not sub-folders, and sorts them so comparisons do not
    // depend on directory order.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A made-up library: enough bytes, text and noise, to compress in earnest.
Bytes SampleLibrary() {
    // The fixed seed makes the library identical in every run and every fixture. Each of the 400
    // lines draws from only 50 symbol names, so the text repeats and compresses, while the 8
    // random bytes per line keep it from collapsing to almost nothing.
    std::mt19937 random(3);
    Bytes out;
    for (int i = 0; i < 400; ++i) {
        const std::string line = "symbol_" + std::to_string(random() % 50) + "\n";
        out.insert(out.end(), line.begin(), line.end());
        for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(random()));
    }
    return out;
}

// Key pairs are slow to make: one program key and one certificate key for
// the whole program.
const TestSigningKey& ProgramKey() {
    // A function-local static, made once on first use and shared by every test; ProgramKey and
    // CertificateKey are two separate keys.
    static const TestSigningKey key;
    return key;
}
const TestSigningKey& CertificateKey() {
    static const TestSigningKey key;
    return key;
}

}  // namespace

TEST(PackageCrypto, KnownAnswers) {
    struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } const rc4[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
    };
    // Each vector uses a fresh cipher made from the key alone and encrypts the plain text in place
    // before comparing.
    for (const auto& v : rc4) {
        Bytes data = Text(v.plain);
        Rc4(reinterpret_cast<const uint8_t*>(v.key), std::strlen(v.key)).Apply(data.data(), data.size());
        EXPECT_EQ(data, Hex(v.cipher)) << v.key;
    }
    // A key derived from a digest: its first 5 bytes and 11 zeros.
    Bytes key = Hex("7340E6E274");
    key.resize(16, 0);
    Bytes counting(32);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
    // Only the first 8 bytes of keystream-applied output are compared.
    Rc4(key.data(), key.size()).Apply(counting.data(), counting.size());
    EXPECT_EQ(Bytes(counting.begin(), counting.begin() + 8), Hex("2659DE2444FA369C"));

    // The two digests cover input of no bytes and input shorter than one block.
    const Md5Value empty = Md5Of("", 0), abc = Md5Of("abc", 3);
    EXPECT_EQ(Bytes(empty.begin(), empty.end()), Hex("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(Bytes(abc.begin(), abc.end()), Hex("900150983CD24FB0D6963F7D28E17F72"));
}

TEST(PackageCrypto, KeyBlobsAndLittleEndianSignatures) {
    const TestSigningKey& key = ProgramKey();
    const Bytes data = Text("signed bytes");
    // Signs with the private key, then verifies through the public key parsed from the blob, so
    // the blob layout and the signature byte order must agree.
    const Bytes signature = key.Sign(data);
    const RsaPublicKey pub(key.Blob().data(), key.Blob().size());
    ASSERT_TRUE(pub.Valid());
    EXPECT_TRUE(pub.VerifyMd5(Md5Of(data.data(), data.size()), signature.data(), signature.size()));

    // The byte-reversed signature must fail, which shows verification reads signatures as
    // little-endian. A single flipped bit at index 60 must also fail.
    Bytes bigEndian(signature.rbegin(), signature.rend());
    Bytes flipped = signature;
    flipped[60] ^= 1;
    for (const Bytes* bad : {&bigEndian, &flipped})
        EXPECT_FALSE(pub.VerifyMd5(Md5Of(data.data(), data.size()), bad->data(), bad->size()));
    EXPECT_FALSE(pub.VerifyMd5(Md5Of("other", 5), signature.data(), signature.size()));
    // The right bytes with a length cut to 127 are refused.
    EXPECT_FALSE(pub.VerifyMd5(Md5Of(data.data(), data.size()), signature.data(), 127));

    const struct {
        const char* name;
        size_t at;
        uint8_t value;
    } malformed[] = {{"private-key blob type", 0, 7}, {"version", 1, 3},      {"magic RSA2", 11, '2'},
                     {"2048 bits", 13, 8},            {"even exponent", 16, 2}, {"modulus below 1024 bits", 147, 0}};
    // Each case patches one byte in a fresh copy of the valid blob, and the case name says which
    // field that offset holds.
    for (const auto& m : malformed) {
        Bytes blob = key.Blob();
        blob[m.at] = m.value;
        EXPECT_FALSE(RsaPublicKey(blob.data(), blob.size()).Valid()) << m.name;
    }
    // A blob cut off at 147 bytes is refused as a whole.
    EXPECT_FALSE(RsaPublicKey(key.Blob().data(), 147).Valid());

    // The program's own key is a well-formed blob, and its phrase is hashed
    // whole (no NUL inside).
    EXPECT_TRUE(RsaPublicKey(ProgramPublicKey(), kPackageKeyBlobSize).Valid());
    // The phrase must have exactly kPackagePassPhraseSize characters.
    const std::string phrase = BuildPackagePassPhrase();
    EXPECT_EQ(phrase.size(), kPackagePassPhraseSize);
    EXPECT_EQ(phrase.find('\0'), std::string::npos);
}

class ModulePackageTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so keyOverride and scratch exist before vm. They are
    // destroyed in reverse, so vm goes while the key override and output stream still exist.
    ModulePackageTest() : keyOverride(ProgramKey().Blob().data()), vm(-1, 0, nullptr, 0, false, -1) {
        vm.SetOutputStream(&out, false);
        vm.SetWorkingFolder(scratch.Path());
    }

    // The name is joined onto the scratch path. dllPath receives the path of the library that was
    // unpacked or chosen.
    int Read(const std::string& name, std::string& dllPath) {
        return ReadModulePackage(scratch.Path() + name, dllPath, vm);
    }

    ProgramKeyOverride keyOverride;
    ScratchFolder scratch;
    std::ostringstream out;
    CVRMachine vm;
    // A plain member, so every test gets its own copy of the same bytes.
    const Bytes library = SampleLibrary();
};

TEST_F(ModulePackageTest, PackagesUnpackBesideThemselves) {
    // Both kinds unpack into the same folder in turn. After each run the folder must hold exactly
    // the package and its library, with no temporary file left behind.
    for (PackageKind kind : {PackageKind::Compressed, PackageKind::Stored}) {
        const Bytes package = MakePackage(library, ProgramKey(), kind);
        WriteBytes(scratch.Path() + "lib.pak", package);
        std::string dll;
        ASSERT_EQ(Read("lib.pak", dll), kPackageAccepted);
        EXPECT_EQ(dll, scratch.Path() + "lib.pak.dll");
        EXPECT_EQ(ReadBytes(dll), library);
        EXPECT_EQ(FilesIn(scratch.Path()), (std::vector<std::string>{"lib.pak", "lib.pak.dll"}));
    }
    // A package made without a kind must be smaller than the library itself.
    EXPECT_LT(MakePackage(library, ProgramKey()).size(), library.size());
    // Accepted packages write nothing to the machine's output stream.
    EXPECT_EQ(out.str(), "");
}

TEST_F(ModulePackageTest, RejectedPackagesLeaveNoLibrary) {
    const Bytes good = MakePackage(library, ProgramKey());
    TestSigningKey stranger;
    const struct {
        const char* name;
        std::function<Bytes()> make;
    } cases[] = {
        {"expands to one byte short of its stated size", [&] { return MakePackage(library, ProgramKey(), PackageKind::Compressed, 1); }},
        {"expands past its stated size", [&] { return MakePackage(library, ProgramKey(), PackageKind::Compressed, -1); }},
        {"tampered payload", [&] { Bytes p = good; p[p.size() / 2] ^= 0x20; return p; }},
        {"tampered signature", [&] { Bytes p = good; p[40] ^= 0x01; return p; }},
        {"cut payload", [&] { return Bytes(good.begin(), good.end() - 10); }},
        {"signed with another key", [&] { return MakePackage(library, stranger); }},
        {"stored, tampered", [&] { Bytes p = MakePackage(library, ProgramKey(), PackageKind::Stored); p.back() ^= 1; return p; }},
        {"stated size beyond any library", [&] { Bytes p = good; p[155] = 0x7F; return p; }},
        {"signed, but expands more than any library", [&] { return MakePackage(Bytes(1 << 20, 0), ProgramKey()); }},
    };
    // Every case starts with a library already present, so the file check below proves rejection
    // deletes it.
    for (const auto& c : cases) {
        // A library left by an earlier unpack goes too.
        WriteBytes(scratch.Path() + "lib.pak.dll", library);
        WriteBytes(scratch.Path() + "lib.pak", c.make());
        std::string dll;
        EXPECT_EQ(Read("lib.pak", dll), kPackageRejected) << c.name;
        EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{"lib.pak"}) << c.name;
    }
}

// A forged package pays for the bytes its stream really holds, not for the
// size its header states: refused before it costs that memory, and with
// nothing written.
TEST_F(ModulePackageTest, ForgedPackagesAreRefusedBeforeTheyCostTheirStatedSize) {
    // 256 << 20 is 268,435,456 bytes.
    const uint32_t stated = 256u << 20;
    const struct {
        const char* name;
        Bytes package;
    } cases[] = {
        {"a stream that expands to the stated 256 MiB", RunawayPackage(stated)},
        {"a stream that breaks at its second byte", BrokenStreamPackage(stated)},
    };
    for (const auto& c : cases) {
        WriteBytes(scratch.Path() + "lib.pak", c.package);
        // PeakMemory starts just before the read, so its growth measures the read alone.
        const PeakMemory peak;
        std::string dll;
        EXPECT_EQ(Read("lib.pak", dll), kPackageRejected) << c.name;
        if (peak.Available()) {
            // The 16 MiB bound is one sixteenth of the stated size. Where peak memory cannot be
            // measured, only the result and the files are checked.
            EXPECT_LT(peak.Growth(), int64_t{16} << 20) << c.name;
        }
        EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{"lib.pak"}) << c.name;
    }
    // About 170 bytes of package claim 256 MiB.
    EXPECT_EQ(cases[0].package.size(), 175u);
    EXPECT_EQ(cases[1].package.size(), 166u);
}

TEST_F(ModulePackageTest, WhatIsNoPackage) {
    std::string dll;
    // A missing file gives kPackageCannotOpen, apart from kPackageUnrecognised for files that open
    // but are no package.
    EXPECT_EQ(Read("missing.pak", dll), kPackageCannotOpen);
    // A FIFO (no writer: opening it to read would wait) is no file to open.
    ASSERT_EQ(mkfifo((scratch.Path() + "pipe.pak").c_str(), 0600), 0);
    EXPECT_EQ(Read("pipe.pak", dll), kPackageCannotOpen);
    WriteBytes(scratch.Path() + "text.pak", Text("hello"));
    EXPECT_EQ(Read("text.pak", dll), kPackageUnrecognised);
    Bytes other = MakePackage(library, ProgramKey());
    // A valid package with a different 7-byte mark at offset 144 is called unrecognised, not
    // rejected.
    std::memcpy(other.data() + 144, "QEM_ZIP", 7);
    WriteBytes(scratch.Path() + "other.pak", other);
    EXPECT_EQ(Read("other.pak", dll), kPackageUnrecognised);
    // None of these reads creates a file.
    EXPECT_EQ(FilesIn(scratch.Path()), (std::vector<std::string>{"other.pak", "pipe.pak", "text.pak"}));
}

// ---------------------------------------------------------------------------
// Signed containers

TEST_F(ModulePackageTest, ContainerEntriesLandInTheWorkingFolder) {
    // The zip is written, read back and removed, so inner.txt can only come from unpacking the
    // bundle.ZIP entry.
    const std::string zip = scratch.Path() + "made.zip";
    ASSERT_TRUE(WriteZip(zip, {{"inner.txt", "from the zip"}}));
    const Bytes zipBytes = ReadBytes(zip);
    fs::remove(zip);
    const std::vector<ContainerEntry> entries = {
        {"readme.txt", Text("notes")}, {"bundle.ZIP", zipBytes}, {"Lib.DLL", library}, {"second.dll", Text("x")}};
    WriteBytes(scratch.Path() + "set.qmd", MakeContainer(entries, ProgramKey(), CertificateKey()));

    std::string dll;
    ASSERT_EQ(Read("set.qmd", dll), kPackageAccepted);
    // Lib.DLL, listed before second.dll, is the library reported. Both the .DLL and the .ZIP
    // endings are matched whatever their case, and second.dll is written as a plain file.
    EXPECT_EQ(dll, scratch.Path() + "Lib.DLL");
    EXPECT_EQ(ReadBytes(dll), library);
    EXPECT_EQ(ReadFile(scratch.Path() + "readme.txt"), "notes");
    EXPECT_EQ(ReadFile(scratch.Path() + "second.dll"), "x");
    EXPECT_EQ(ReadFile(scratch.Path() + "inner.txt"), "from the zip");
    // The zip entry stays on disk beside the member unpacked from it.
    EXPECT_EQ(FilesIn(scratch.Path()), (std::vector<std::string>{"Lib.DLL", "bundle.ZIP", "inner.txt", "readme.txt",
                                                                  "second.dll", "set.qmd"}));
}

// The working folder may be the shared temporary folder: an archive's
// member is never written into a folder of another user's there.
TEST_F(ModulePackageTest, ContainerEntriesNeverLandInAnotherUsersFolder) {
    // Only root can give a folder to another user.
    if (geteuid() != 0) GTEST_SKIP() << "another user's folder is made as root";
    const std::string theirs = scratch.Make("theirs/");
    // User and group 4242 need not exist. perms::all lets anyone write the folder, so only its
    // owner can keep the member out.
    ASSERT_EQ(chown(theirs.c_str(), 4242, 4242), 0);
    fs::permissions(theirs, fs::perms::all);
    const std::string zip = scratch.Path() + "made.zip";
    ASSERT_TRUE(WriteZip(zip, {{"theirs/inner.txt", "from the zip"}}));
    const Bytes zipBytes = ReadBytes(zip);
    fs::remove(zip);
    WriteBytes(scratch.Path() + "set.qmd",
               MakeContainer({{"bundle.zip", zipBytes}, {"Lib.DLL", library}}, ProgramKey(), CertificateKey()));

    std::string dll;
    // The member is not written into that folder, yet the read still reports the container
    // accepted.
    ASSERT_EQ(Read("set.qmd", dll), kPackageAccepted);
    EXPECT_TRUE(fs::is_empty(theirs));
}

TEST_F(ModulePackageTest, RefusedContainers) {
    const std::vector<ContainerEntry> two = {{"a.txt", Text("alpha")}, {"lib.dll", library}};
    // The offset of each entry's header in a container built from the same entries; at[1] locates
    // the second entry's fields for patching.
    const std::vector<size_t> at = ContainerHeaderOffsets(two);
    const Bytes good = MakeContainer(two, ProgramKey(), CertificateKey());
    TestSigningKey stranger;
    // A 64-character name fills its field, so the stored name is cut there and loses ".dll". The
    // entry lands as a plain file named name64, and the container holds no library.
    const std::string name64(64, 'n');
    const struct {
        const char* name;
        Bytes container;
        int result;
        std::vector<std::string> left;  // besides the container
    } cases[] = {
        {"certificate not signed with the program key", MakeContainer(two, stranger, CertificateKey()), kPackageRejected, {}},
        {"certificate altered", [&] { Bytes c = good; c[300] ^= 1; return c; }(), kPackageRejected, {}},
        {"second entry altered", [&] { Bytes c = good; c.back() ^= 1; return c; }(), kPackageRejected, {"a.txt"}},
        {"entry signed with another key",
         [&] { Bytes c = good; const Bytes s = stranger.Sign(library); std::copy(s.begin(), s.end(), c.begin() + at[1] + 16); return c; }(),
         kPackageRejected, {"a.txt"}},
        {"entry longer than the file", [&] { Bytes c = good; c[at[1] + 154] = 0x10; return c; }(), kPackageRejected, {"a.txt"}},
        {"magic of a later version", [&] { Bytes c = good; c[151] = '2'; return c; }(), kPackageUnrecognised, {}},
        {"next header pointing back", MakeContainer(two, ProgramKey(), CertificateKey(), {static_cast<uint32_t>(at[1]), static_cast<uint32_t>(at[1])}),
         kPackageUnrecognised, {"a.txt", "lib.dll"}},
        {"next header past the end", MakeContainer(two, ProgramKey(), CertificateKey(), {static_cast<uint32_t>(at[1]), 1 << 30}),
         kPackageUnrecognised, {"a.txt", "lib.dll"}},
        {"next header without its magic", [&] { Bytes c = good; c[at[1] + 144] = 'X'; return c; }(), kPackageUnrecognised, {"a.txt"}},
        {"no library inside", MakeContainer({{"a.txt", Text("alpha")}}, ProgramKey(), CertificateKey()), kPackageUnrecognised, {"a.txt"}},
        {"parent folder", MakeContainer({{"../lib.dll", library}}, ProgramKey(), CertificateKey()), kPackageUnrecognised, {}},
        {"sub-folder", MakeContainer({{"sub/lib.dll", library}}, ProgramKey(), CertificateKey()), kPackageUnrecognised, {}},
        {"backslash", MakeContainer({{"sub\\lib.dll", library}}, ProgramKey(), CertificateKey()), kPackageUnrecognised, {}},
        {"dots inside", MakeContainer({{"a..dll", library}}, ProgramKey(), CertificateKey()), kPackageUnrecognised, {}},
        {"empty name", MakeContainer({{"", library}}, ProgramKey(), CertificateKey()), kPackageUnrecognised, {}},
        {"a name that fills its field is cut there", MakeContainer({{name64 + ".dll", library}}, ProgramKey(), CertificateKey()),
         kPackageUnrecognised, {name64}},
        {"shorter than a first header", Bytes(good.begin(), good.begin() + 1000), kPackageUnrecognised, {}},
    };
    // Each case in its own working folder inside the scratch folder, which
    // must hold nothing else afterwards.
    const std::string folder = scratch.Path() + "work/";
    // The working folder is set once; the folder itself is made anew for each case inside the
    // loop.
    vm.SetWorkingFolder(folder);
    for (const auto& c : cases) {
        fs::create_directory(folder);
        WriteBytes(folder + "set.qmd", c.container);
        // dll starts non-empty, so the check below shows every failing read clears it. This holds
        // even where lib.dll was already written, as in the cases with a broken next-header chain.
        std::string dll = "unchanged";
        EXPECT_EQ(ReadModulePackage(folder + "set.qmd", dll, vm), c.result) << c.name;
        EXPECT_EQ(dll, "") << c.name;
        std::vector<std::string> left = c.left;
        // The left lists show the order of work. An altered certificate leaves nothing, while a
        // bad second entry leaves the first entry already written.
        left.push_back("set.qmd");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(FilesIn(folder), left) << c.name;
        // The scratch folder holding only "work" shows that no entry, such as "../lib.dll", was
        // written outside the working folder.
        EXPECT_EQ(FilesIn(scratch.Path()), std::vector<std::string>{"work"}) << c.name;
        // Removing the folder lets each case start empty.
        fs::remove_all(folder);
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace

#include "support/HostileMedia.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/MediaFiles.h"

namespace qemtest {

namespace {

std::string BigEndian32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Seven bits a byte, as ID3v2 sizes are written.
std::string SyncSafe32(uint32_t v) {
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

std::string PngChunk(const char* type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return BigEndian32(static_cast<uint32_t>(data.size())) + body + BigEndian32(static_cast<uint32_t>(crc));
}

std::string LittleEndian(uint32_t v, int bytes = 4) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A RIFF chunk (padded to an even size) and a list.
std::string Chunk(const char* id, const std::string& data) {
    return id + LittleEndian(static_cast<uint32_t>(data.size())) + data + std::string(data.size() % 2, '\0');
}
std::string List(const char* type, const std::string& data) { return Chunk("LIST", type + data); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

std::string BlackPngBytes(uint32_t side) {
    // Each row is its filter byte (0, none) and 6 bytes a texel, all zero: the
    // whole image is one run of zeros.
    z_stream z = {};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return {};
    const std::vector<Bytef> row(size_t{side} * 6 + 1, 0);
    std::string packed;
    std::vector<Bytef> out(1 << 16);
    for (uint32_t r = 0; r <= side; ++r) {
        const bool last = r == side;
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            packed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    // Width, height, 16 bits, RGB, deflate, adaptive filters, no interlace.
    const std::string header = BigEndian32(side) + BigEndian32(side) + std::string("\x10\x02\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", header);
    for (size_t at = 0; at < packed.size(); at += 1 << 20) png += PngChunk("IDAT", packed.substr(at, 1 << 20));
    return png + PngChunk("IEND", "");
}

bool WriteMp3WithCover(const std::string& path, double seconds, const std::string& png) {
    if (!WriteMp3Tone(path, seconds)) return false;
    std::string mp3 = ReadAll(path);
    // The writer's own tag goes: the cover's tag takes its place.
    if (mp3.size() >= 10 && mp3.compare(0, 3, "ID3") == 0) {
        const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(mp3[i])); };
        const uint32_t size = b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9);
        mp3.erase(0, 10 + size + ((b(5) & 0x10) ? 10 : 0));
    }
    // Latin-1 text, the MIME type, picture type 3 (front cover), no
    // description, the picture.
    const std::string picture = std::string("\0image/png\0\x03\0", 13) + png;
    const std::string frame = "APIC" + SyncSafe32(static_cast<uint32_t>(picture.size())) + std::string(2, '\0') + picture;
    const std::string tag = "ID3" + std::string("\x04\x00\x00", 3) + SyncSafe32(static_cast<uint32_t>(frame.size())) + frame;
    return WriteAll(path, tag + mp3);
}

bool WriteVideoClaimingSoundRate(const std::string& path, uint32_t rate) {
    VideoSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.seconds = 0.2;
    spec.sound = true;
    if (!WriteVideo(path, spec)) return false;
    std::string avi = ReadAll(path);
    // The sound stream's header ("strh" of type "auds"), then its format
    // record ("strf": format tag, channels, samples a second, ...).
    const size_t sound = avi.find("auds");
    const size_t format = sound == std::string::npos ? sound : avi.find("strf", sound);
    if (format == std::string::npos || format + 16 > avi.size()) return false;
    for (int i = 0; i < 4; ++i) avi[format + 12 + i] = static_cast<char>((rate >> (8 * i)) & 0xFF);
    return WriteAll(path, avi);
}

std::string SmallAviBytes(uint32_t rate, uint32_t samples, int pictures) {
    constexpr uint32_t kSide = 16, kPictureBytes = kSide * kSide * 3;
    const auto L = [](uint32_t v) { return LittleEndian(v); };
    const auto W = [](uint32_t v) { return LittleEndian(v, 2); };
    // Frame time, most bytes a second, padding, flags, pictures, initial
    // frames, streams, buffer size, width, height.
    const std::string avih = L(40000) + L(kPictureBytes * 25 + rate) + L(0) + L(0) + L(uint32_t(pictures)) + L(0) +
                             L(2) + L(std::max(kPictureBytes, samples)) + L(kSide) + L(kSide) + std::string(16, '\0');
    // Type, handler, flags, priority and language, initial frames, scale,
    // rate, start, length, buffer size, quality, sample size, rectangle.
    const std::string vids = std::string("vids") + "DIB " + L(0) + L(0) + L(0) + L(1) + L(25) + L(0) +
                             L(uint32_t(pictures)) + L(kPictureBytes) + L(0xFFFFFFFF) + L(0) + std::string(8, '\0');
    const std::string bitmap = L(40) + L(kSide) + L(kSide) + W(1) + W(24) + L(0) + L(kPictureBytes) + std::string(16, '\0');
    const std::string auds = std::string("auds") + std::string(4, '\0') + L(0) + L(0) + L(0) + L(1) + L(rate) + L(0) +
                             L(samples) + L(samples) + L(0xFFFFFFFF) + L(1) + std::string(8, '\0');
    // PCM, one channel, the rate, bytes a second, block, 8 bits.
    const std::string wave = W(1) + W(1) + L(rate) + L(rate) + W(1) + W(8) + W(0);
    const std::string header =
        List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", vids) + Chunk("strf", bitmap)) +
                         List("strl", Chunk("strh", auds) + Chunk("strf", wave)));
    std::string picture;
    for (uint32_t i = 0; i < kSide * kSide; ++i) picture += std::string("\0\0\xFF", 3);
    std::string sound;
    for (uint32_t i = 0; i < samples; ++i) sound += static_cast<char>(128 + (i / 64) % 64);
    // The pictures, the sound after the first. No index: the reader takes
    // the chunks as they come, each as one packet.
    std::string movi = "movi";
    for (int n = 0; n < pictures; ++n) {
        movi += Chunk("00db", picture);
        if (n == 0) movi += Chunk("01wb", sound);
    }
    return Chunk("RIFF", "AVI " + header + Chunk("LIST", movi));
}

}  // namespace qemtest

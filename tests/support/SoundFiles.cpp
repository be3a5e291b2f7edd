/*
 * Builds little-endian RIFF wave bytes for test inputs, sends OpenAL Soft's output to a temporary
 * wave file, and reads that mix back as float samples for measurement. WaveBytes nests a "fmt "
 * chunk from PcmFormatData and a "data" chunk, often filled by ToneData, inside RiffBytes.
 * SoundCapture::Process builds one capture per process on its first call, and that call sets
 * ALSOFT_CONF. ReadSoundMix turns the output file into equal-length left and right vectors, which
 * AudibleIn and SoundStretches scan against a threshold.
 */
#include "support/SoundFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "media/WaveFileReader.h"

namespace qemtest {

namespace {

// Low byte first, so Le16(0x1234) gives the bytes 0x34 0x12; bits above 16 are dropped.
std::string Le16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// Writes the low half, then the high half, so 0x00012345 becomes 45 23 01 00.
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// Format tags that ReadSoundMix accepts for 32-bit samples; the extensible tag is read as float
// without looking at its subformat.
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint16_t kFormatFloat = 3;

}  // namespace

std::string RiffChunkBytes(const std::string& id, const std::string& data) {
    // The size field counts only the data, not the pad byte, so 3 data bytes make a 12-byte chunk
    // (8 + 3 + 1).
    std::string chunk = id + Le32(static_cast<uint32_t>(data.size())) + data;
    if (data.size() & 1) chunk += '\0';
    return chunk;
}

std::string PcmFormatData(const PcmFormat& f) {
    // Bytes per frame: stereo 16-bit gives 2 * 2 = 4, and at 22050 Hz the byte rate is 88200.
    const uint32_t block = f.channels * (f.bits / 8u);
    // Format tag 1 is integer PCM.
    return Le16(1) + Le16(f.channels) + Le32(f.rate) + Le32(f.rate * block) + Le16(block) + Le16(f.bits);
}

std::string RiffBytes(const std::string& form, const std::string& chunks) {
    // The RIFF size counts the 4-byte form type and the chunks, but not the 8-byte RIFF header
    // itself.
    return "RIFF" + Le32(static_cast<uint32_t>(4 + chunks.size())) + form + chunks;
}

std::string WaveBytes(const PcmFormat& format, const std::string& data) {
    return RiffBytes("WAVE", RiffChunkBytes("fmt ", PcmFormatData(format)) + RiffChunkBytes("data", data));
}

std::string ToneData(const PcmFormat& format, double seconds, double hz, double amplitude) {
    // Truncates, so 0.5 s at 22050 Hz gives 11025 frames.
    const uint32_t frames = static_cast<uint32_t>(seconds * format.rate);
    std::string data;
    for (uint32_t i = 0; i < frames; ++i) {
        // One value per frame, written to every channel.
        const double v = amplitude * std::sin(2 * M_PI * hz * i / format.rate);
        for (uint16_t c = 0; c < format.channels; ++c) {
            // 8-bit samples are unsigned around 128 (v = 1 gives 255, v = -1 gives 1); any other
            // bits value produces signed 16-bit samples.
            if (format.bits == 8)
                data += static_cast<char>(static_cast<uint8_t>(std::lround(128 + 127 * v)));
            else
                data += Le16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767 * v))));
        }
    }
    return data;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SoundCapture& SoundCapture::Process() {
    // A function-local static: built on the first call, destroyed at process exit, which removes
    // its folder.
    static SoundCapture capture;
    return capture;
}

SoundCapture::SoundCapture() {
    // mkdtemp replaces the XXXXXX in place, so pattern then names the folder it made.
    char pattern[] = "/tmp/qem-sound-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a folder for the sound output");
    m_folder = pattern;
    m_output = m_folder + "/out.wav";
    const std::string config = m_folder + "/alsoft.conf";
    WriteBytes(config, "[general]\ndrivers = wave\n[wave]\nfile = " + m_output + "\n");
    // The final 1 overwrites any ALSOFT_CONF already in the environment.
    setenv("ALSOFT_CONF", config.c_str(), 1);
}

// The process's leftovers go when it ends.
SoundCapture::~SoundCapture() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(m_folder, ignored);
}

bool ReadSoundMix(const std::string& path, SoundMix& mix) {
    WaveFileReader reader;
    WaveFormat format;
    if (!reader.Open(path.c_str()) || !reader.GetFormat(&format) || format.channels != 2) return false;
    // 32-bit samples are read as float and 16-bit as signed integers; 8-bit and 24-bit files are
    // refused.
    const bool isFloat = format.bitsPerSample == 32 &&
                         (format.formatTag == kFormatFloat || format.formatTag == kFormatExtensible);
    const bool is16 = format.bitsPerSample == 16;
    if (!isFloat && !is16) return false;
    std::string data(reader.DataSize(), '\0');
    if (!reader.Read(data.data(), reader.DataSize())) return false;
    mix.rate = format.samplesPerSec;
    mix.left.clear();
    mix.right.clear();
    const size_t width = format.bitsPerSample / 8;
    // A frame is 2 * width bytes (4 for 16-bit, 8 for float); a trailing partial frame is dropped.
    for (size_t at = 0; at + 2 * width <= data.size(); at += 2 * width) {
        for (int c = 0; c < 2; ++c) {
            float v;
            if (isFloat) {
                // Copies the raw bytes in host order, which avoids misaligned reads.
                std::memcpy(&v, &data[at + c * width], 4);
            } else {
                int16_t s;
                std::memcpy(&s, &data[at + c * width], 2);
                // Dividing by 32768 maps -32768 to -1.0 and 32767 to just below 1.
                v = s / 32768.0f;
            }
            (c == 0 ? mix.left : mix.right).push_back(v);
        }
    }
    return true;
}

Audible AudibleIn(const std::vector<float>& channel, uint32_t rate, float threshold) {
    Audible a;
    // first == size marks "nothing above threshold yet".
    size_t first = channel.size(), last = 0;
    for (size_t i = 0; i < channel.size(); ++i) {
        const float m = std::fabs(channel[i]);
        if (m > a.peak) a.peak = m;
        if (m > threshold) {
            first = std::min(first, i);
            last = i;
        }
    }
    // With no loud sample or a zero rate, start and seconds stay 0 while peak is still reported.
    if (first < channel.size() && rate) {
        a.start = static_cast<double>(first) / rate;
        // The span is inclusive: samples 100 to 199 at 100 Hz give start 1 s and 1 s long.
        a.seconds = static_cast<double>(last - first + 1) / rate;
    }
    return a;
}

std::vector<SoundStretch> SoundStretches(const SoundMix& mix, float threshold) {
    std::vector<SoundStretch> out;
    // 0.1 s in samples: 4800 at 48000 Hz.
    const size_t gap = mix.rate / 10;
    bool open = false;
    size_t first = 0, last = 0;
    // Each channel's RMS is taken over every sample from first to last, including the quiet ones
    // inside the stretch.
    auto close = [&] {
        SoundStretch st;
        const double n = static_cast<double>(last - first + 1);
        st.start = static_cast<double>(first) / mix.rate;
        st.seconds = n / mix.rate;
        for (size_t i = first; i <= last; ++i) {
            st.left += mix.left[i] * mix.left[i];
            st.right += mix.right[i] * mix.right[i];
        }
        st.left = std::sqrt(st.left / n);
        st.right = std::sqrt(st.right / n);
        out.push_back(st);
    };
    // Indexes right by left's positions; ReadSoundMix fills both to the same length.
    for (size_t i = 0; i < mix.left.size(); ++i) {
        if (std::max(std::fabs(mix.left[i]), std::fabs(mix.right[i])) <= threshold) continue;
        // The gap is measured between loud samples: at 48000 Hz, loud samples 4800 apart stay in
        // one stretch and 4801 apart split.
        if (open && i - last > gap) {
            close();
            open = false;
        }
        if (!open) first = i, open = true;
        last = i;
    }
    // Closes the stretch still open at the end of the mix.
    if (open) close();
    return out;
}

}  // namespace qemtest

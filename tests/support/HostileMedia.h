// Media files that claim more than they hold, made at run time: an MP3 file
// whose ID3 cover is a huge picture of one colour, and videos whose sound
// track says it has an absurd sample rate.
#pragma once

#include <cstdint>
#include <string>

namespace qemtest {

// A PNG of side x side 16-bit RGB texels, all black: zlib packs it about a
// thousand to one (a 16000 x 16000 one, 1.5 GB unpacked, to about 1.5 MB).
std::string BlackPngBytes(uint32_t side);

// A 440 Hz tone of `seconds` as MP3 behind an ID3v2.4 tag whose only frame is
// the cover picture (APIC) `png`; false when the file could not be written.
bool WriteMp3WithCover(const std::string& path, double seconds, const std::string& png);

// A small video (16 x 16, 0.2 s, with a PCM sound track) whose sound track's
// format record says it has `rate` samples a second.
bool WriteVideoClaimingSoundRate(const std::string& path, uint32_t rate);

// An AVI written by hand: `pictures` uncompressed 16 x 16 pictures (24-bit,
// red) at 25 a second, and a sound track of 8-bit mono PCM at `rate` whose
// `samples` (a slow ramp) are one chunk, without an index: a reader takes
// the chunk as one packet.
// Five pictures and a thousand samples make about 5 KB.
std::string SmallAviBytes(uint32_t rate, uint32_t samples, int pictures = 5);

}  // namespace qemtest

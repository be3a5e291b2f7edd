// What a seek drops of the sound before its target: the frame it lands on
// has a time from the file, which may lie anywhere.
#include <gtest/gtest.h>

#include <cstdint>

#include "plugins/media/Sound.h"

TEST(MediaSoundSkip, DropsWhatLiesBeforeTheTargetWithinRange) {
    const int64_t most = INT64_MAX / 44100 * 44100 / 1000;
    const struct {
        int64_t target, at;
        int32_t rate;
        int64_t frames;
    } cases[] = {
        {1500, 1000, 44100, 22050},
        {1000, 1000, 44100, 0},
        {1000, 5000, 44100, 0},
        {1000, -1000, 48000, 96000},
        // libav answers a time it cannot rescale with INT64_MIN.
        {1000, INT64_MIN, 44100, most},
        {INT64_MAX, -1, 44100, most},
        {INT64_MAX, INT64_MIN, 44100, most},
        {1000, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QemMediaSound::SkipFrames(c.target, c.at, c.rate), c.frames) << c.target << " " << c.at;
}

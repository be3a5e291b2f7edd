// Reads animation-track key blocks from text, as the model readers do.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scene/EngineServices.h"
#include "scene/VRAnimTrack.h"

namespace scenetest {

// Reads key blocks from the text until the closing brace or the end.
inline void ReadBlocks(VRAnimTrack& track, const std::string& text) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    ASSERT_NE(nullptr, f);
    TokenizerReset();
    while (!track.ReadKeyBlock(f) && !std::feof(f)) {
    }
    std::fclose(f);
}

}  // namespace scenetest

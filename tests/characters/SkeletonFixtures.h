// Skeleton characters for the tests: loading a written file from memory,
// and a recorder of the warnings and errors reported meanwhile (the error
// handler returns, as the script machine's does once it has stopped the
// script).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "characters/VRVarnCharacter.h"
#include "scene/EngineServices.h"
#include "support/SkeletonFiles.h"

namespace qemtest {

class MessageRecorder {
public:
    MessageRecorder() {
        warnings().clear();
        errors().clear();
        SetEngineWarningHandler([](const char* text) {
            warnings().push_back(text);
            return 0;
        });
        SetEngineErrorHandler([](const char* text) {
            errors().push_back(text);
            return 0;
        });
    }
    ~MessageRecorder() {
        SetEngineWarningHandler(nullptr);
        SetEngineErrorHandler(nullptr);
    }
    static std::vector<std::string>& warnings() {
        static std::vector<std::string> w;
        return w;
    }
    static std::vector<std::string>& errors() {
        static std::vector<std::string> e;
        return e;
    }
};

// The character read from the bytes (as the file "fixture.txt").
inline std::unique_ptr<VRVarnCharacter> LoadSkeletonText(const std::string& bytes, int32_t flags = 0x1000) {
    auto c = std::make_unique<VRVarnCharacter>();
    std::string copy = bytes;
    FILE* file = fmemopen(copy.data(), copy.size(), "rb");
    if (file) c->Load(file, "fixture.txt", flags);
    return c;
}

inline std::unique_ptr<VRVarnCharacter> LoadSkeleton(const SkelFile& f, int32_t flags = 0x1000) {
    return LoadSkeletonText(SkeletonFileText(f), flags);
}

}  // namespace qemtest

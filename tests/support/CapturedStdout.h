// Holds the standard output while it lives, for tests of code that logs
// there. The failures a test reports meanwhile are written there too: when
// the test has failed, what was held is written to standard error, and an
// assertion that returns early ends the capture all the same (the next
// test's capture would otherwise abort the program).
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace qemtest {

class CapturedStdout {
public:
    CapturedStdout() { testing::internal::CaptureStdout(); }
    ~CapturedStdout() { Take(); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // What was written since, ending the capture ("" once ended).
    std::string Take() {
        if (m_taken) return std::string();
        m_taken = true;
        std::string text = testing::internal::GetCapturedStdout();
        if (testing::Test::HasFailure()) std::cerr << text << std::flush;
        return text;
    }

private:
    bool m_taken = false;
};

}  // namespace qemtest

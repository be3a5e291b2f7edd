// A screen of 1024 x 768 that also offers 800 x 600, as a client of the
// test adds the mode (XRandR) on an X server of the test's own; the mode
// lives as long as that client's connection.
#pragma once

#include <string>

namespace qemtest {

class ScreenModes {
public:
    explicit ScreenModes(const std::string& display);
    ~ScreenModes();
    ScreenModes(const ScreenModes&) = delete;
    ScreenModes& operator=(const ScreenModes&) = delete;

    bool Ready() const { return m_ready; }
    // The screen's size now, "<w>x<h>".
    std::string Size() const;

private:
    void* m_display;  // the client's connection
    bool m_ready = false;
};

}  // namespace qemtest

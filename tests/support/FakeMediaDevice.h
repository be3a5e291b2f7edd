// Media devices for tests of the multimedia worker and its player: every call
// is logged by kind ("Midi.Open song.mid", "Video.Show 1", "Mp3.Volume 0.5"),
// named calls fail on request, Open can be held until released (a worker
// busy with a slow command), and a device's end of play is played out by
// the test.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/MediaDevice.h"

namespace qemtest {

class FakeMediaDevices : public MediaDevices {
public:
    std::unique_ptr<MediaDevice> Make(MediaKind kind, std::function<void()> ended, uintptr_t parent) override;

    // Calls such as "Mp3.Open" fail from now on.
    void FailCalls(std::set<std::string> calls);
    // Open waits while held; Entered tells whether an Open waits now.
    void HoldOpen(bool hold);
    bool WaitUntilHeld(int milliseconds);
    // Runs the end callback of the last device of the kind.
    void End(MediaKind kind);

    std::vector<std::string> Log();
    void ClearLog();
    // The devices alive, and the parent window the last video got.
    int Alive();
    uintptr_t LastParent();

    int64_t lengthMs = 2000;
    int32_t videoWidth = 64, videoHeight = 48;

private:
    friend class FakeMediaDevice;
    void Note(const std::string& entry);
    bool Fails(const std::string& call);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
    std::set<std::string> m_failing;
    bool m_hold = false;
    bool m_held = false;
    int m_alive = 0;
    uintptr_t m_parent = 0;
    std::map<MediaKind, std::function<void()>> m_ended;
};

}  // namespace qemtest

/*
 * Fake media devices that all report to one FakeMediaDevices owner. The owner's mutex guards the
 * log, the failing set, the hold flags, the alive count, the parent and the end callbacks, so a
 * test thread can read them while a device is in use on another. Each device call goes through
 * Call, which logs "Kind.Name argument" and fails when "Kind.Name" is in the failing set. Open
 * blocks on the owner's condition variable while HoldOpen(true) is in force, and WaitUntilHeld
 * lets the test wait until an Open is blocked there.
 */
#include "support/FakeMediaDevice.h"

#include <chrono>
#include <sstream>

namespace qemtest {

class FakeMediaDevice : public MediaDevice {
public:
    FakeMediaDevice(FakeMediaDevices& owner, MediaKind kind) : m_owner(owner), m_kind(kind) {
        std::lock_guard<std::mutex> guard(owner.m_lock);
        ++owner.m_alive;
    }
    ~FakeMediaDevice() override {
        std::lock_guard<std::mutex> guard(m_owner.m_lock);
        --m_owner.m_alive;
    }

    bool Open(const std::string& path) override {
        {
            std::unique_lock<std::mutex> guard(m_owner.m_lock);
            // m_held records whether this Open must wait, and notify_all wakes WaitUntilHeld. The
            // wait lasts until HoldOpen(false), then m_held is cleared so a later WaitUntilHeld
            // does not see a stale hold.
            m_owner.m_held = m_owner.m_hold;
            m_owner.m_changed.notify_all();
            m_owner.m_changed.wait(guard, [this] { return !m_owner.m_hold; });
            m_owner.m_held = false;
        }
        return Call("Open", path);
    }
    bool Play(bool repeat) override { return Call("Play", repeat ? "1" : "0"); }
    bool Halt() override { return Call("Halt"); }
    bool Seek(int64_t milliseconds) override {
        m_position = milliseconds;
        return Call("Seek", std::to_string(milliseconds));
    }
    int64_t LengthMs() override { return m_owner.lengthMs; }
    int64_t PositionMs() override { return m_position; }
    bool SetVolume(float gain) override {
        std::ostringstream text;
        text << gain;
        return Call("Volume", text.str());
    }
    void Close() override { Call("Close"); }
    bool Show(bool shown) override { return Call("Show", shown ? "1" : "0"); }
    bool Place(int32_t x, int32_t y, int32_t width, int32_t height) override {
        return Call("Place", std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
                                 std::to_string(height));
    }
    bool VideoSize(int32_t& width, int32_t& height) override {
        if (m_kind != MediaKind::Video) return false;
        width = m_owner.videoWidth;
        height = m_owner.videoHeight;
        return true;
    }

private:
    bool Call(const std::string& name, const std::string& argument = std::string()) {
        // The kind's integer value picks the log prefix from this array, in the order Video, Midi,
        // Mp3.
        static const char* const kKinds[] = {"Video", "Midi", "Mp3"};
        const std::string call = std::string(kKinds[static_cast<int>(m_kind)]) + "." + name;
        m_owner.Note(argument.empty() ? call : call + " " + argument);
        // Failure is matched on the name without its argument, so "Mp3.Open" fails every MP3 Open
        // whatever the path. The failed call is still logged first.
        if (!m_owner.Fails(call)) return true;
        return Fail(call + " failed");
    }

    FakeMediaDevices& m_owner;
    MediaKind m_kind;
    int64_t m_position = 0;
};

std::unique_ptr<MediaDevice> FakeMediaDevices::Make(MediaKind kind, std::function<void()> ended, uintptr_t parent) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Each Make replaces the callback for its kind, so End runs the callback of the latest
        // device of that kind.
        m_ended[kind] = std::move(ended);
        if (kind == MediaKind::Video) m_parent = parent;
    }
    return std::make_unique<FakeMediaDevice>(*this, kind);
}

void FakeMediaDevices::FailCalls(std::set<std::string> calls) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failing = std::move(calls);
}

void FakeMediaDevices::HoldOpen(bool hold) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hold = hold;
    m_changed.notify_all();
}

bool FakeMediaDevices::WaitUntilHeld(int milliseconds) {
    std::unique_lock<std::mutex> guard(m_lock);
    // Returns false when no Open has blocked within the time given.
    return m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_held; });
}

void FakeMediaDevices::End(MediaKind kind) {
    std::function<void()> ended;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The callback is copied under the lock and run after the lock is released, so it may call
        // back into the owner (Log, or a device's calls) without deadlocking.
        ended = m_ended[kind];
    }
    if (ended) ended();
}

std::vector<std::string> FakeMediaDevices::Log() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}

void FakeMediaDevices::ClearLog() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.clear();
}

int FakeMediaDevices::Alive() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_alive;
}

uintptr_t FakeMediaDevices::LastParent() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_parent;
}

void FakeMediaDevices::Note(const std::string& entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back(entry);
}

bool FakeMediaDevices::Fails(const std::string& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failing.count(call) > 0;
}

}  // namespace qemtest

// The multimedia worker: a thread of its own runs the media player's commands
// (MciPlayer.h) one after another, in the order they were posted, so that no
// slow device call holds the script or the window. Posters fill the staging
// command and post it into a ring of 1001 records (1000 commands wait at
// most); the worker keeps running after a failed command, records its status
// and ends only with command 41.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/CMMEvent.h"
#include "media/MciPlayer.h"

class CVmMM {
public:
    static constexpr int32_t kCapacity = 1001;
    static constexpr int32_t kWaitMs = 1000;

    // The platform's devices; end-of-media messages go to the engine window.
    CVmMM();
    // The given devices and poster (tests).
    CVmMM(MediaDevices& devices, MciPlayer::Poster poster);
    // Drops the waiting commands, closes every device (command 41) and gives
    // the worker 1000 ms to end; a worker still busy then is left running on
    // the state it shares, and ends when its command returns.
    virtual ~CVmMM();
    CVmMM(const CVmMM&) = delete;
    CVmMM& operator=(const CVmMM&) = delete;

    // The command the next PostCommand queues; arguments not set keep the
    // previous command's values.
    CMMEvent& Staging() { return m_staging; }
    // Queues a copy of the staging command: 0, or -1 when the ring is full.
    int32_t PostCommand();
    // Fills the staging command and posts it.
    int32_t Post(int32_t type, intptr_t a1 = 0, intptr_t a2 = 0, const std::string& text = std::string());
    // The video rectangle: 0, or -1 when the ring is full, the worker has
    // ended or gives no answer within 1000 ms.
    int32_t Query(int32_t& x, int32_t& y, int32_t& width, int32_t& height);

    // The worker's status: 0 after a success, 1 or 2 after a failure of a
    // command's file or play, -1 after a setting failure, -3 once it ended.
    int32_t Status() const;
    bool WorkerEnded() const;
    // The player (its playing states are read from any thread).
    const MciPlayer& Player() const;
    // The files whose opening the file rules refused since the last call
    // (name, reason), in order; the worker posts kMciRefusedMessage to the
    // engine window after each.
    std::vector<std::pair<std::string, std::string>> TakeRefusals();

    // The status after a command's result.
    static int32_t StatusAfter(int32_t status, int32_t result);

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    CMMEvent m_staging;
};

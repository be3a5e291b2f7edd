// The video device: a video file in a window of its own inside a parent
// window (MediaDevice.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/MediaDevice.h"

std::unique_ptr<MediaDevice> MakeVideoDevice(std::function<void()> ended, uintptr_t parent);

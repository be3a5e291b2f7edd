#include "platform/VideoDevice.h"

std::unique_ptr<MediaDevice> MakeVideoDevice(std::function<void()>, uintptr_t) { return nullptr; }

// The messages between a plug-in and its helper process: whole messages on
// a SOCK_SEQPACKET socket, each a few bytes and at most one descriptor
// (SCM_RIGHTS). Large data travel in the files the descriptors name.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Sends `bytes` bytes (at least 1) and, when `fd` >= 0, the descriptor.
// False when the other end has gone.
bool SendHelperMessage(int channel, const void* data, size_t bytes, int fd);

// Receives one message into data[0..capacity): its length (0 when the other
// end has gone, -1 on a failure), the descriptor it carried in `fd` (-1 when
// none; close-on-exec). A message longer than `capacity`, one whose
// descriptors did not fit, and one of more than one descriptor (in one part
// of the message or in several) answer -1 and close every descriptor they
// carried; so does a message of no bytes, which answers 0. `flags` go to
// recvmsg (MSG_DONTWAIT).
ssize_t ReceiveHelperMessage(int channel, void* data, size_t capacity, int& fd, int flags = 0);

#include "bench/reference_work.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace qz::bench {

namespace {

double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The socket pair, closed when it goes out of scope.
struct SocketPair {
    int fds[2] = {-1, -1};
    ~SocketPair() {
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
};

bool SetTimeouts(int fd) {
    timeval timeout{};
    timeout.tv_sec = kReferenceReceiveTimeoutMs / 1000;
    timeout.tv_usec = static_cast<suseconds_t>((kReferenceReceiveTimeoutMs % 1000) * 1000);
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

using Message = std::array<uint8_t, kReferenceMessageBytes>;

// One message each way; false on a failed call, a time-out or a short message.
bool Send(int fd, const Message& message) {
    return send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}
bool Receive(int fd, Message& message) {
    return recv(fd, message.data(), message.size(), 0) == static_cast<ssize_t>(message.size());
}

// The far side: echoes `count` messages back, stopping early at the first failure (the near
// side closing its end, or a time-out).
void Echo(int fd, uint32_t count) {
    Message message{};
    for (uint32_t i = 0; i < count; ++i) {
        if (!Receive(fd, message) || !Send(fd, message)) {
            return;
        }
    }
}

}  // namespace

std::optional<double> MeasureReferenceMsPerRoundTrip(std::string& error, uint32_t roundTrips) {
    SocketPair pair;
    // Message boundaries as the virtual USB client has them.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair.fds) != 0 || !SetTimeouts(pair.fds[0]) ||
        !SetTimeouts(pair.fds[1])) {
        error = std::string("reference socket pair: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (roundTrips == 0) {
        error = "reference: no round trips";
        return std::nullopt;
    }
    // One round trip more than timed: the first wakes the far thread after its start.
    std::thread echo(Echo, pair.fds[1], roundTrips + 1);
    Message message{};
    errno = 0;
    bool good = Send(pair.fds[0], message) && Receive(pair.fds[0], message);
    // The round trips in slices, each timed alone: the median slice leaves out the odd slice a
    // burst of other work on the machine fell into, as the least of passes does for an operation.
    std::vector<double> sliceMs;
    const uint32_t perSlice = std::max<uint32_t>(1, roundTrips / kReferenceSlices);
    double sliceStartMs = ProcessCpuMs();
    for (uint32_t i = 0; good && i < roundTrips; ++i) {
        message[0] = static_cast<uint8_t>(i);
        good = Send(pair.fds[0], message) && Receive(pair.fds[0], message) &&
               message[0] == static_cast<uint8_t>(i);
        if ((i + 1) % perSlice == 0) {
            const double nowMs = ProcessCpuMs();
            sliceMs.push_back((nowMs - sliceStartMs) / perSlice);
            sliceStartMs = nowMs;
        }
    }
    const int lastErrno = errno;
    // Wakes the far side at once if it still waits.
    shutdown(pair.fds[0], SHUT_RDWR);
    echo.join();
    if (!good) {
        error = lastErrno != 0 ? std::string("reference round trip failed: ") + std::strerror(lastErrno)
                               : std::string("reference round trip failed: a short or different reply");
        return std::nullopt;
    }
    std::sort(sliceMs.begin(), sliceMs.end());
    return sliceMs[sliceMs.size() / 2];
}

std::optional<double> ReferenceUnits(double cpuMsPerMb, double referenceMsPerRoundTrip) {
    if (!(referenceMsPerRoundTrip > 0)) {
        return std::nullopt;
    }
    return cpuMsPerMb / referenceMsPerRoundTrip;
}

}  // namespace qz::bench

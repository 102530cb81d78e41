#include "platform/probe_share.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qz::platform {

namespace {

constexpr int kReceiveAttempts = 5;
constexpr int kPollSliceMs = 50;  // how often a quiet socket looks at the stop flag

void CloseIfOpen(std::atomic<int>& socket) {
    const int fd = socket.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

ProbeShareLink::ProbeShareLink() {
    // Both programs run on one machine: the handshake stays on the loopback interface, so no
    // other host can reach or impersonate either program.
    LocalAddress = htonl(INADDR_LOOPBACK);
}

ProbeShareLink::~ProbeShareLink() {
    CloseIfOpen(ListenSocket);
    CloseIfOpen(PeerSocket);
    CloseIfOpen(ClientSocket);
    Connected = 0;
}

bool ReceiveShareMessage(const std::atomic<int>& socket, uint8_t* buffer, size_t& size,
                         const std::atomic<bool>& stop) {
    int failures = 0;
    while (failures < kReceiveAttempts && !stop) {
        const int fd = socket.load();
        if (fd < 0)
            break;
        pollfd fds{fd, POLLIN, 0};
        const int ready = ::poll(&fds, 1, kPollSliceMs);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;  // nothing yet: not an attempt
        std::memset(buffer, 0, size);
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n > 0) {
            size = static_cast<size_t>(n);
            return true;
        }
        ++failures;  // socket error or connection closed
    }
    return false;
}

}  // namespace qz::platform

#include "platform/probe_share.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Bounds the reading of the socket table, which a busy machine can make long.
constexpr int kMaxTableLines = 1 << 20;

bool AddressOf(int fd, bool peer, sockaddr_in& address) {
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return result == 0 && address.sin_family == AF_INET;
}

}  // namespace

bool PeerIsThisUser(int fd) {
    sockaddr_in ours{};
    sockaddr_in theirs{};
    if (!AddressOf(fd, false, ours) || !AddressOf(fd, true, theirs))
        return false;
    std::FILE* table = std::fopen("/proc/net/tcp", "re");
    if (table == nullptr)
        return false;
    // Each line: "sl: local rem st ..." with addresses as the raw 32-bit value and the port in
    // hexadecimal; the peer's end is the line whose local end is their address and whose remote
    // end is ours. Its owner is the eighth field.
    char line[512];
    bool same = false;
    for (int n = 0; n < kMaxTableLines && std::fgets(line, sizeof line, table) != nullptr; ++n) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0;
        unsigned long uid = 0;
        if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %lu", &localAddress, &localPort,
                        &remoteAddress, &remotePort, &uid) != 5)
            continue;
        if (localAddress == theirs.sin_addr.s_addr && localPort == ntohs(theirs.sin_port) &&
            remoteAddress == ours.sin_addr.s_addr && remotePort == ntohs(ours.sin_port)) {
            same = uid == static_cast<unsigned long>(::getuid());
            break;
        }
    }
    std::fclose(table);
    return same;
}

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

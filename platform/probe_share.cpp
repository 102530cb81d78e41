#include "platform/probe_share.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

namespace qz::platform {

namespace {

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

}  // namespace qz::platform

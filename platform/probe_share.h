// The probe-sharing handshake's record and messages, the same in the window program (the server)
// and the console programmer (the client): one-byte messages over a loopback TCP connection by
// which one program asks the other for the probe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qz::platform {

enum ProbeShareMessage : uint8_t {
    ServerRequest = 0x01,         // the window program asks for the probe
    ClientRequest = 0x02,         // the console programmer asks for the probe
    Granted = 0x03,               // the probe is free: released, or it was not held
    GrantedReleaseFailed = 0x04,  // granted, but the holder's release of its connection failed
    Busy = 0x05,                  // refused: the holder is running a command
};

// The link record. The server uses ListenSocket and PeerSocket, the client ClientSocket.
struct ProbeShareLink {
    ProbeShareLink();   // LocalAddress 127.0.0.1, Port 5600, SecondPort 5601, Connected 0
    ~ProbeShareLink();  // closes every socket

    ProbeShareLink(const ProbeShareLink&) = delete;
    ProbeShareLink& operator=(const ProbeShareLink&) = delete;

    std::atomic<int> ListenSocket{-1};
    std::atomic<int> PeerSocket{-1};
    std::atomic<int> ClientSocket{-1};
    uint32_t LocalAddress = 0;  // network order
    int Port = 5600;
    int SecondPort = 5601;
    std::atomic<int> Connected{0};
};

// Receives one handshake message from `socket` into `buffer` (zeroed first; `size` in: its size,
// out: the bytes received). A quiet socket is polled in short slices, checking `stop`, and does
// not count as a failure; after five receive errors or closed-connection reads, false.
bool ReceiveShareMessage(const std::atomic<int>& socket, uint8_t* buffer, size_t& size,
                         const std::atomic<bool>& stop);

// True when the program at the other end of the connected loopback TCP socket `fd` runs as this
// process's user: the kernel's socket table names the owner of the peer's end. False when it
// cannot be told.
bool PeerIsThisUser(int fd);

}  // namespace qz::platform

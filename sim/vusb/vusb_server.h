// The simulator's side of the virtual bus: a Unix-domain SOCK_SEQPACKET server with one
// connection per host process, served on one thread. Each request message is answered at once
// by the handler; nothing waits on the simulated time-outs.
#pragma once

#include "sim/vusb/vusb_protocol.h"

#include <sys/types.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace qz::vusb {

class VusbServer {
public:
    using RequestHandler = std::function<Message(uint32_t connection, const Message& request)>;
    using DropHandler = std::function<void(uint32_t connection)>;

    VusbServer(RequestHandler onRequest, DropHandler onDrop);
    ~VusbServer();
    VusbServer(const VusbServer&) = delete;
    VusbServer& operator=(const VusbServer&) = delete;

    // Binds `path` (a stale socket there is replaced; a socket another server listens on, and
    // any other file, are refused), makes it accessible to this user only and starts serving.
    // Connections from other users are refused. Stop removes the socket only while it is the
    // one bound here.
    bool Start(const std::string& path, std::string* error);
    void Stop();

private:
    void Run();

    RequestHandler onRequest_;
    DropHandler onDrop_;
    std::string path_;
    dev_t boundDevice_ = 0;
    ino_t boundInode_ = 0;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace qz::vusb

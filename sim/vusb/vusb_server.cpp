/*
 * Runs a seqpacket socket server on one background thread. Start claims the path, binds and
 * listens, then launches Run, which polls a wake pipe, the listening socket and the client
 * sockets, and passes decoded requests to the request handler and its replies back to the client.
 * Both handlers run on that thread, so a slow one delays all clients. Stop wakes and joins the
 * thread before closing the descriptors it uses; a failed Start ends in Stop too, so Stop must
 * cope with a half-started server.
 */
#include "sim/vusb/vusb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace qz::vusb {
namespace {

// A socket file nobody listens on refuses a connection; any other outcome (accepted, or a
// full backlog) means a server is there.
bool SomeoneListens(const sockaddr_un& addr) {
    // Non-blocking, so that a full backlog fails at once with EAGAIN instead of hanging Start.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool refused =
        connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 && errno == ECONNREFUSED;
    close(fd);
    return !refused;
}

}  // namespace

VusbServer::VusbServer(RequestHandler onRequest, DropHandler onDrop)
    : onRequest_(std::move(onRequest)), onDrop_(std::move(onDrop)) {}

VusbServer::~VusbServer() {
    Stop();
}

bool VusbServer::Start(const std::string& path, std::string* error) {
    // The message is built before Stop runs, because the calls in Stop may change errno. Checks
    // that fail without a system error set errno themselves first.
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        Stop();
        return false;
    };
    sockaddr_un addr{};
    // The path must leave room for its terminating zero: with the 108-byte sun_path of Linux, 107
    // characters is the longest accepted.
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return fail("socket path \"" + path + "\"");
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    struct stat st {};
    // lstat judges a symbolic link as itself, so a link is refused as a non-socket rather than
    // followed.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return fail(path + " exists and is not a socket");
        }
        // Only a socket that nobody answers is left over; a live one belongs to another server.
        if (SomeoneListens(addr)) {
            errno = EADDRINUSE;
            return fail(path + " is served by another running simulator");
        }
        unlink(path.c_str());
    }
    listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return fail("socket");
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        return fail("bind " + path);
    // Set only once bind has succeeded; a failure before this leaves Stop no path to remove.
    path_ = path;
    if (lstat(path.c_str(), &st) == 0) {
        boundDevice_ = st.st_dev;
        boundInode_ = st.st_ino;
    }
    // Done before listen: until then connections are refused, so nobody gets in under the wider
    // mode bind may have left.
    if (chmod(path.c_str(), 0600) != 0)
        return fail("chmod " + path);
    if (listen(listenFd_, 16) != 0)
        return fail("listen");
    if (pipe2(wakeFds_, O_CLOEXEC) != 0)
        return fail("pipe");
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Can be repeated, as the steps test and reset their fields. It must not be called from a handler:
// the thread would join itself.
void VusbServer::Stop() {
    if (thread_.joinable()) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(wakeFds_[1], &b, 1);
        thread_.join();
    }
    for (int& fd : wakeFds_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    if (listenFd_ >= 0)
        close(listenFd_);
    listenFd_ = -1;
    // The path may have been taken over since (by hand): only our own socket is removed.
    struct stat st {};
    if (!path_.empty() && lstat(path_.c_str(), &st) == 0 && st.st_dev == boundDevice_ &&
        st.st_ino == boundInode_)
        unlink(path_.c_str());
    path_.clear();
}

void VusbServer::Run() {
    std::map<int, uint32_t> connections;  // fd -> connection number
    uint32_t nextConnection = 1;
    // With MSG_TRUNC recv returns the packet's full length even when it was cut, so an oversized
    // packet shows as more than kMaxMessage.
    std::vector<uint8_t> buffer(kMaxMessage + 1);
    auto drop = [&](int fd) {
        onDrop_(connections[fd]);
        connections.erase(fd);
        close(fd);
    };
    for (;;) {
        // Rebuilt each round: entries 0 and 1 are fixed, clients start at 2. A client accepted
        // below is first polled in the next round.
        std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto& [fd, id] : connections)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ucred cred{};
                socklen_t len = sizeof(cred);
                // A refused peer gets no connection number, so the drop handler does not hear of
                // it.
                if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid()) {
                    connections[fd] = nextConnection++;
                } else {
                    close(fd);
                }
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            const int fd = fds[i].fd;
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
            if (n <= 0 || static_cast<size_t>(n) > kMaxMessage) {
                drop(fd);  // closed, failed, or a message too long to be ours
                continue;
            }
            const auto request =
                DecodeMessage(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
            if (!request) {
                drop(fd);
                continue;
            }
            const std::vector<uint8_t> reply = EncodeMessage(onRequest_(connections[fd], *request));
            // MSG_NOSIGNAL makes a vanished client an error here instead of a SIGPIPE that could
            // end the process.
            if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
                drop(fd);
        }
    }
    // Clients still connected are reported as dropped too. The drop lambda would erase from the
    // map being iterated.
    for (const auto& [fd, id] : connections) {
        onDrop_(id);
        close(fd);
    }
}

}  // namespace qz::vusb

#include "probe/usb/vusb_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qz::probe {

namespace {
// The simulator answers at once; this only bounds the wait when it hangs or is stopped.
constexpr int kReplyTimeoutSeconds = 10;
}  // namespace

VusbClient& VusbClient::Instance() {
    // Never destroyed: handles may still be closed from other static destructors at exit.
    static VusbClient* client = new VusbClient;
    return *client;
}

uint64_t VusbClient::Generation() {
    std::lock_guard lock(mutex_);
    EnsureConnected();
    return generation_;
}

void VusbClient::Disconnect() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool VusbClient::EnsureConnected() {
    const char* env = std::getenv(vusb::kSocketEnv);
    // Compared in place: this runs twice an exchange, and a socket path outgrows a short string.
    if (fd_ >= 0 && path_ == (env ? env : ""))
        return true;
    const std::string path = env ? env : "";
    Disconnect();
    path_ = path;
    ++generation_;
    const auto fail = [&](const char* cause) {
        connectFailure_ = "the simulator socket " + path + " cannot be reached: " + cause;
        return false;
    };
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return fail(path.empty() ? "no path is set" : "the path is too long");
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::strerror(errno));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    timeval tv{kReplyTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int error = errno;
        close(fd);
        return fail(std::strerror(error));
    }
    fd_ = fd;
    connectFailure_.clear();
    return true;
}

std::string VusbClient::ConnectFailure() {
    std::lock_guard lock(mutex_);
    return connectFailure_;
}

std::optional<vusb::Message> VusbClient::Call(const vusb::Message& request) {
    vusb::Message reply;
    if (!Call(request.header, request.payload, reply))
        return std::nullopt;
    return reply;
}

bool VusbClient::Call(const vusb::Header& header, std::span<const uint8_t> payload, vusb::Message& reply) {
    std::lock_guard lock(mutex_);
    if (!EnsureConnected())
        return false;
    vusb::EncodeMessageInto(header, payload, sent_);
    if (send(fd_, sent_.data(), sent_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent_.size())) {
        Disconnect();
        return false;
    }
    // One buffer for every reply: a fresh zero-filled 64 KB a call cost more than the exchange.
    if (received_.empty())
        received_.resize(vusb::kMaxMessage + 1);
    ssize_t n;
    do {
        n = recv(fd_, received_.data(), received_.size(), MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || static_cast<size_t>(n) > vusb::kMaxMessage) {
        Disconnect();
        return false;
    }
    if (!vusb::DecodeMessageInto(std::span<const uint8_t>(received_.data(), static_cast<size_t>(n)), reply) ||
        reply.header.op != header.op) {
        Disconnect();
        return false;
    }
    return true;
}

}  // namespace qz::probe

// The probe library's connection to the simulator's virtual bus: one SOCK_SEQPACKET
// connection per process, made on first use and made again when QZDAP_VUSB names another
// socket. Handles of an earlier connection are stale and fail.
#pragma once

#include "vusb/vusb_protocol.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qz::probe {

class VusbClient {
public:
    static VusbClient& Instance();

    // One request and its reply; nullopt when the simulator cannot be reached or answers
    // something that is not a reply to this request.
    std::optional<vusb::Message> Call(const vusb::Message& request);
    // The same for the data path: nothing is allocated once the buffers have grown, and the
    // reply is decoded into `reply` (its payload's storage reused). False where Call gives
    // nullopt.
    bool Call(const vusb::Header& header, std::span<const uint8_t> payload, vusb::Message& reply);

    // Changes whenever the connection is made again.
    uint64_t Generation();

    // Why the last attempt to reach the simulator failed ("the simulator socket <path> cannot
    // be reached: <cause>"); empty while connected or before any attempt.
    std::string ConnectFailure();

private:
    bool EnsureConnected();
    void Disconnect();

    std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    uint64_t generation_ = 0;
    std::string connectFailure_;
    std::vector<uint8_t> sent_;      // the request being written
    std::vector<uint8_t> received_;  // the reply being read; sized once for the largest message
};

}  // namespace qz::probe

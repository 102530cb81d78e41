/*
 * Sends the probe's vendor commands, each as a single exchange through a replaceable function
 * pointer, and reduces the answer to one int32_t. Zero is success, kProbeRefused means the reply
 * was short or reported failure, and a transport error is the exchange's word with a flag bit
 * added. Simple serves commands that need only this verdict, WithReplyData those that return
 * bytes; begin-file-update, reset and get-state judge their replies by their own rules. Output
 * arguments are written only on success. The pointer is plain shared state, so swap it while no
 * command is running.
 */
#include "probe/vendor/vendor_commands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "QZDap.h"
#include "probe/vendor/vendor_packet.h"

namespace qz::probe {
namespace {

// QZDAP_Commands copies up to QZDAP_MAX_REPLY bytes of a reply; 1024 also covers the bulk
// probe's reset and upgrade-mode replies.
constexpr size_t kReplyBufferSize = 1024;
// Raising QZDAP_MAX_REPLY above the buffer size stops the build here instead of letting the copy
// run past the buffer.
static_assert(kReplyBufferSize >= QZDAP_MAX_REPLY);

constexpr uint32_t kTransportFlag = 0x20000000;
constexpr uint32_t kNoReply = 0x300;
constexpr int32_t kSuccess = 0;
constexpr int32_t kProbeRefused = 1;
constexpr size_t kUidBytes = 16;

ProbeVendorExchange g_exchange = &QZDAP_Commands;

struct Exchanged {
    uint32_t word = 0;
    std::array<uint8_t, kReplyBufferSize> buffer{};  // zeroed before the exchange
    size_t received = 0;

    // Hands over only the bytes that arrived, so the zeros behind them are not taken for part of
    // the reply.
    ProbeVendorReply Reply() const { return DecodeProbeVendorReply(std::span(buffer).first(received)); }
};

// One request, one reply. The received length bounds every later read of the reply.
Exchanged Exchange(ProbeVendorBytes request) {
    Exchanged e;
    uint8_t* requests[] = {request.data()};
    int32_t requestLengths[] = {static_cast<int32_t>(request.size())};
    uint8_t* replies[] = {e.buffer.data()};
    int32_t replyLengths[] = {0};
    e.word = g_exchange(1, requests, requestLengths, replies, replyLengths);
    // A negative length becomes 0 and 5000 becomes 1024, which keeps first() in Reply within the
    // buffer.
    e.received = static_cast<size_t>(std::clamp<int32_t>(replyLengths[0], 0, int32_t{kReplyBufferSize}));
    return e;
}

// Keeps transport errors apart from kProbeRefused: a word of 0x300 is returned as 0x20000300.
int32_t Transported(uint32_t word) {
    return static_cast<int32_t>(word | kTransportFlag);
}

// The family rule for a command whose reply is read: a reply without its echo and status byte (as
// a bulk probe's one-byte answer) is no success.
int32_t FamilyResult(const Exchanged& e) {
    if (e.word != 0)
        return Transported(e.word);
    // Must come before the status test: the buffer starts zeroed, so a missing status byte could
    // otherwise read as success.
    if (e.received < kProbeReplyDataAt)
        return kProbeRefused;
    return e.Reply().status != 0 ? kProbeRefused : kSuccess;
}

int32_t Simple(uint8_t command, uint32_t value = 0) {
    return FamilyResult(Exchange(ProbeVendorPacket{command, value, 0}.Encode()));
}

// A command whose reply carries `needed` data bytes: on success hands them to `take`.
template <class Take>
int32_t WithReplyData(uint8_t command, uint32_t address, uint16_t length, size_t needed, Take take) {
    const Exchanged e = Exchange(ProbeVendorPacket{command, address, length}.Encode());
    const int32_t result = FamilyResult(e);
    if (result != kSuccess)
        return result;
    const ProbeVendorReply reply = e.Reply();
    // Bytes the probe did not send are not data.
    if (reply.data.size() < needed)
        return kProbeRefused;
    // The span has exactly `needed` bytes, so `take` may index up to that without checking again.
    take(reply.data.first(needed));
    return kSuccess;
}

uint32_t Le32(std::span<const uint8_t> b) {
    // Least significant byte first: 78 56 34 12 gives 0x12345678. Widening to uint32_t before the
    // shift keeps a high top byte out of the sign bit of an int. The span must hold at least four
    // bytes.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

}  // namespace

ProbeVendorExchange SetProbeVendorExchange(ProbeVendorExchange exchange) {
    const ProbeVendorExchange previous = g_exchange;
    // Null puts the default back. The returned previous pointer lets a caller restore what was set
    // before.
    g_exchange = exchange ? exchange : &QZDAP_Commands;
    return previous;
}

int32_t ProbeCmdBeginFileUpdate() {
    const Exchanged e = Exchange(ProbeVendorPacket{PROBE_CMD_BEGIN_FILE_UPDATE}.Encode());
    // Only the transport's word counts here; the reply's status byte is not looked at.
    return e.word != 0 ? Transported(e.word) : kSuccess;
}

int32_t ProbeCmdEraseStorage(uint32_t address) {
    return Simple(PROBE_CMD_ERASE_STORAGE, address);
}

int32_t ProbeCmdWriteStorage(uint32_t address, uint16_t length, const uint8_t* data) {
    // A null pointer is accepted only together with length 0.
    if (length > kProbeStorageWriteMax || (length > 0 && data == nullptr))
        return kProbeCmdBadArgument;
    const auto request = EncodeStorageWrite(address, std::span(data, length));
    if (!request)
        return kProbeCmdBadArgument;
    return FamilyResult(Exchange(*request));
}

int32_t ProbeCmdReadMemory(uint32_t address, uint16_t length, uint8_t* out) {
    if (length > kProbeMemoryReadMax || (length > 0 && out == nullptr))
        return kProbeCmdBadArgument;
    // The length is both the request field and the number of bytes required back: 60 bytes in
    // answer to a request for 64 give kProbeRefused and leave `out` untouched.
    return WithReplyData(PROBE_CMD_READ_MEMORY, address, length, length, [&](std::span<const uint8_t> d) {
        // With length 0 `out` may be null, and memcpy must not be given a null pointer even for no
        // bytes.
        if (!d.empty())
            std::memcpy(out, d.data(), d.size());
    });
}

int32_t ProbeCmdReset() {
    const Exchanged e = Exchange(ProbeVendorPacket{PROBE_CMD_RESET}.Encode());
    // The probe restarts before it can answer.
    if (e.word == kNoReply || e.word == 0)
        return kSuccess;
    return Transported(e.word);
}

int32_t ProbeCmdSetDownloadLimit(uint32_t count) {
    return Simple(PROBE_CMD_SET_DOWNLOAD_LIMIT, count);
}

int32_t ProbeCmdSetKey() {
    return Simple(PROBE_CMD_SET_KEY);
}

int32_t ProbeCmdSetUpgradeMode() {
    return Simple(PROBE_CMD_SET_UPGRADE_MODE);
}

int32_t ProbeCmdSetUpgradeModeBulk() {
    return Simple(PROBE_CMD_SET_UPGRADE_MODE);
}

int32_t ProbeCmdGetState(int32_t& state) {
    const Exchanged e = Exchange(ProbeVendorPacket{PROBE_CMD_GET_STATE}.Encode());
    if (e.word != 0)
        return Transported(e.word);
    const ProbeVendorReply reply = e.Reply();
    // Stricter than FamilyResult: the echo must match as well, so an answer to another command is
    // not taken for the state.
    if (reply.echo != PROBE_CMD_GET_STATE || reply.status != 0 || reply.data.empty())
        return kProbeRefused;
    state = reply.data[0];
    return kSuccess;
}

int32_t ProbeGetState(int32_t& state) {
    return ProbeCmdGetState(state);
}

int32_t ProbeCmdGetFirmwareVersion(uint32_t& version) {
    return WithReplyData(PROBE_CMD_GET_FIRMWARE_VERSION, 0, 0, 4,
                         [&](std::span<const uint8_t> d) { version = Le32(d); });
}

int32_t ProbeCmdGetUid(uint32_t (&uid)[4]) {
    // The 16 bytes form four little-endian words in order, so uid[1] comes from bytes 4 to 7.
    // kUidBytes has to stay four times the word count.
    return WithReplyData(PROBE_CMD_GET_UID, 0, 0, kUidBytes, [&](std::span<const uint8_t> d) {
        for (size_t i = 0; i < 4; ++i)
            uid[i] = Le32(d.subspan(4 * i));
    });
}

}  // namespace qz::probe

// DeviceOper: the connection to the opened probe. Owns the packet buffers, opens and closes
// the probe with the CMSIS-DAP greeting and farewell, and performs the one exchange every
// command rests on: write a request, then read until the reply arrives (at most 50 reads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qz::probe {

// The wait for one reply: at most kReplyReads reads of kReplyReadMs each, kReplyWaitMs in all on
// both transports. The stop request (platform::StopFlag) is seen between two reads.
inline constexpr int kReplyReads = 50;
inline constexpr int kReplyReadMs = 100;
inline constexpr int kReplyWaitMs = kReplyReads * kReplyReadMs;
// Replies dropped at most while the probe is brought back in step with the host.
inline constexpr int kMaxResyncReplies = 64;
// Replies already waiting before a request (late replies to timed-out reads) that are dropped.
inline constexpr int kMaxStaleReplies = 16;
// HID report byte lengths (report id included) a probe may declare: a 64-byte report is the
// least every command fits in, and no reply may exceed the 512 bytes callers provide.
inline constexpr int kMinHidReportLength = 65;
inline constexpr int kMaxHidReportLength = 513;
// The largest reply any transport delivers (from the echo byte): reply buffers hold this.
inline constexpr size_t kMaxReplyLength = 512;

// CMSIS-DAP command ids of the greeting and farewell.
inline constexpr uint8_t kDapInfo = 0x00;
inline constexpr uint8_t kDapHostStatus = 0x01;
inline constexpr uint8_t kDapDisconnect = 0x03;
inline constexpr uint8_t kDapTransferAbort = 0x07;
inline constexpr uint8_t kDapExecuteCommands = 0x7F;
inline constexpr uint8_t kInfoVendor = 0x01;
inline constexpr uint8_t kInfoProduct = 0x02;
inline constexpr uint8_t kInfoPacketCount = 0xFE;
inline constexpr uint8_t kInfoPacketSize = 0xFF;

class DeviceOper {
public:
    DeviceOper() = default;
    ~DeviceOper();
    DeviceOper(const DeviceOper&) = delete;
    DeviceOper& operator=(const DeviceOper&) = delete;

    // Sizes and zero-fills the three buffers from the current device; clears the link records.
    void UserSetBuf(int index);
    // Closes a HID device and frees the buffers.
    void ReleaseResources();

    // Open sequence: open, buffers, DAP_Info 0x01/0x02/0xFF/0xFE, connect indicator on.
    // 0; 0x600 when the device cannot be opened or declares unusable report lengths; else the
    // word of the first failing DAP_Info.
    uint32_t HID_Dev_Open(int index);
    // HID: DAP_Disconnect, indicator off, then the handle is released. Bulk: the handle is
    // released, nothing is sent. 0, 0x300 or 0x400.
    uint32_t HID_Dev_Close();
    // The raw exchange of QZDAP_Commands (see QZDap.h).
    uint32_t HID_Dev_Commands(int32_t count, uint8_t** requests, const int32_t* requestLengths,
                              uint8_t** replies, int32_t* replyLengths);
    // DAP_Info of one id: the reply as read (byte 0 of the read on) into `buffer`, at most
    // `capacity` bytes; `count` the bytes copied.
    uint32_t Read_HIDDev_Info(uint8_t id, uint8_t* buffer, size_t capacity, size_t& count);
    uint32_t Get_DAP_HostStatus(uint8_t type, uint8_t status);
    // Makes a new device manager and scans; the number of probes.
    int HID_Dev_Detect();
    // Product id (kind 2) low byte first, at most `length` bytes. 0; 1 otherwise.
    uint32_t QZ_DAP_Identify(int kind, uint8_t* out, int32_t length);

    // One request and its reply. HID: `request` goes behind report id 0 in a zero-padded
    // output report; bulk: exactly its bytes are written. A request longer than the packet is
    // refused (0x400, nothing sent). 0, 0x300 or 0x400; the reply is then in Reply().
    uint32_t Transfer(std::span<const uint8_t> request);
    // The exchange on a request already built in the out buffer (bulk: its first
    // `bulkLength` bytes are written). A reply that came but is not the request's (see Receive)
    // is handed over for the caller to judge; the next request still resynchronises first.
    uint32_t Exchange(size_t bulkLength);
    // The exchange split in two, so that several requests may be in flight: Send frames and
    // writes a request without waiting (0 or 0x400; 0x300 when the probe could not be brought
    // back in step, see below); Receive waits for the oldest reply still due and leaves it in
    // Reply(): 0; 0x300 when none came within kReplyWaitMs, or what came is not that request's
    // (another command's echo, another transfer count); kResultStopped when the stop request
    // ended the wait. After any of these, none of the other replies due is waited for, and the
    // next request first brings the probe back in step: DAP_TransferAbort, then DAP_Info
    // (packet count), every reply before that one's dropped (at most kMaxResyncReplies, each
    // wait as above). A probe that answers nothing then is silent: every request fails at once
    // with 0x300 until the device is opened again.
    uint32_t Send(std::span<const uint8_t> request);
    uint32_t Receive();
    // The last reply from its echo byte on, as many bytes as were received.
    std::span<const uint8_t> Reply() const;

private:
    // A probe that left the bus and came back, or a bus connection made again, leaves the
    // listed device stale: lists the probes afresh and opens the one with `serial`.
    bool OpenAfterRescan(const std::string& serial);

    // Drops replies already waiting (at most kMaxStaleReplies), so a late reply is never taken
    // for the next request's.
    void DrainStaleReplies();
    // Writes the out buffer's request (bulk: its first `bulkLength` bytes).
    uint32_t SendBuffer(size_t bulkLength);
    // Receive; `strict` false hands over a reply that is not the request's (Exchange).
    uint32_t ReceiveReply(bool strict);
    // One reply within the bounded wait into the in buffer: 0, 0x300 or kResultStopped.
    uint32_t ReadReply();
    // Every reply due is stale: none is waited for, and the next request resynchronises first.
    void GiveUpReplies();
    // Brings replies back in step with requests (see Send): 0, 0x300, 0x400 or kResultStopped.
    uint32_t Resync();
    // Frames and writes a request of our own, leaving the out buffer (a caller's request) alone.
    bool WriteOwnRequest(std::span<const uint8_t> request);
    // Reads and drops the replies still due, so the next request's reply is its own.
    void ReceiveDue();
    bool ReportLengthsUsable() const;
};

}  // namespace qz::probe

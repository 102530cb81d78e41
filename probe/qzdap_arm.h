// The Arm back end: Cortex-M memory through a MEM-AP (8/16/32-bit accesses, word blocks and
// byte-exact memory) and the debug power-up and power-down of the debug port.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "probe/arm_block_stream.h"
#include "probe/qzdap_core.h"

namespace qz::probe {

struct AccessPlan;
class DapQueue;

// A packet of a block write sent ahead of the replies of those before it; `sendWord` is the
// write's own failure (then no reply is due for it).
struct QueuedPacket {
    std::vector<StreamCommand> commands;
    uint32_t sendWord = 0;
};

class QZDap_ARM : public QZDap_Core {
public:
    using QZDap_Core::QZDap_Core;

    uint32_t ReadD32(uint32_t address, uint32_t& value) override;
    uint32_t ReadD16(uint32_t address, uint16_t& value) override;
    uint32_t ReadD8(uint32_t address, uint8_t& value) override;
    uint32_t WriteD32(uint32_t address, uint32_t value) override;
    uint32_t WriteD16(uint32_t address, uint16_t value) override;
    uint32_t WriteD8(uint32_t address, uint8_t value) override;
    // Word blocks: length a nonzero multiple of 4 up to 3 MB; TAR is written again at every
    // 1 KB boundary, where its auto-increment ends.
    uint32_t ReadBlock(uint32_t address, std::span<uint8_t> buffer) override;
    uint32_t WriteBlock(uint32_t address, std::span<const uint8_t> buffer) override;
    uint32_t ReadMem(uint32_t& address, std::span<uint8_t> buffer) override;
    uint32_t WriteMem(uint32_t& address, std::span<const uint8_t> buffer) override;
    uint32_t DebugInit() override;
    uint32_t DebugDeInit() override;

    // The accesses of the list in order, as their single calls; on SWD neighbouring ones share
    // packets (arm_queued_access.cpp).
    size_t RunAccesses(std::span<MemoryAccess> accesses) override;

    // Bytes a ReadMem from `address` (word-aligned) reads as one block at most.
    static size_t ReadChunkAt(uint32_t address);
    // What ReadMem answers for a word-aligned chunk of one block whose block read answered
    // `blockWord`: after an error that is now cleared, the chunk is read again word by word.
    uint32_t FinishReadChunk(uint32_t address, std::span<uint8_t> chunk, uint32_t blockWord);
    // The same for a chunk WriteMem wrote as one block.
    uint32_t FinishWriteChunk(uint32_t address, std::span<const uint8_t> chunk, uint32_t blockWord);

    static constexpr uint32_t kMaxBlockBytes = 0x300000;
    static constexpr uint32_t kPowerAckTimeoutMs = 1000;

private:
    // One access of CSW size `cswSize`: CSW set up, then TAR and DRW; `drw` holds the byte lanes.
    uint32_t ReadSized(uint32_t address, uint32_t cswSize, uint32_t& drw);
    uint32_t WriteSized(uint32_t address, uint32_t cswSize, uint32_t drw);
    // A word block written in as few packets as the probe takes: the CSW change and TAR
    // (written again at every 1 KB boundary) ride in front of the data, the CTRL/STAT check
    // behind the last. Into SRAM over SWD the packets go ahead of their replies, up to the
    // probe's packet count in flight.
    uint32_t StreamBlock(uint32_t address, std::span<uint32_t> words);
    // Whether a block write of `bytes` at `address` may keep packets in flight.
    bool WritesAhead(uint32_t address, size_t bytes) const;
    // Sends a write packet into the queue (after a yield) and keeps it in `flight`.
    void SendQueued(std::vector<StreamCommand> commands, std::span<const uint32_t> words, DapQueue& queue,
                    std::deque<QueuedPacket>& flight);
    // Takes the oldest packet's reply. A failure drains the queue and answers as the block
    // would; the packet with the CTRL/STAT check answers the block (`ended`).
    uint32_t TakeOldest(std::deque<QueuedPacket>& flight, std::span<uint32_t> words, DapQueue& queue,
                        bool& ended);
    // Takes every reply still due: 0 when all were acknowledged OK, else the block's answer.
    uint32_t SettleQueued(std::deque<QueuedPacket>& flight, std::span<uint32_t> words, DapQueue& queue);
    // The commands of the next packet, from word `next` on (advanced past the blocks planned).
    // Reads as DAP_Transfer packets of DRW reads filling the reply, TAR writes at 1 KB
    // boundaries costing no reply room; the CSW change in front, the CTRL/STAT check behind;
    // up to the probe's packet count of them in flight.
    uint32_t StreamRead(uint32_t address, std::span<uint32_t> words);
    // `lead` (the CSW change) goes in front of the first block.
    std::vector<StreamCommand> PlanPacket(uint32_t address, bool read, size_t& next, size_t total,
                                          std::vector<TransferItem>& lead);
    // One packet of a block stream sent (after a yield for writes), its reply decoded and the CSW
    // read-back noted; the result's word is the exchange's own when nothing came back.
    StreamPacketResult SendStreamPacket(std::span<StreamCommand> commands, bool read,
                                        std::span<uint32_t> words);
    void NoteCswReadBack(std::span<const StreamCommand> commands, const StreamPacketResult& result);
    // Polls CTRL/STAT until the power-up acknowledges are all set (`set`) or all clear;
    // `firstPoll` is the first poll's value, already read.
    uint32_t WaitPowerAcks(bool set, uint32_t firstPoll);
    // Writes `request` to CTRL/STAT, then waits as WaitPowerAcks; the write and the first poll
    // share a packet, behind an ABORT of `abortMask` unless it is 0. A failed ABORT answers 1.
    uint32_t RequestPowerAndWait(uint32_t request, bool set, uint32_t abortMask);
    // A run of accesses that all pack (RunAccesses); the index of the first failure or the size.
    size_t RunPacked(std::span<MemoryAccess> accesses);
    // Appends the access's transfers, as its single call makes them, and says where they lie.
    AccessPlan PlanAccess(const MemoryAccess& access, std::vector<TransferItem>& items);
    // A WriteMem block in the packets StreamBlock makes, `lead` (its CSW change) in front. For its
    // last packet `planRiders` plans the accesses behind it into `riders`, and the first that fit
    // ride behind the CTRL/STAT check. Answers the block's word as StreamBlock would; `sent` and
    // `ack` tell how the riders fared.
    uint32_t WriteBlockAhead(const MemoryAccess& block, std::vector<TransferItem>& lead,
                             const std::function<void()>& planRiders, std::vector<TransferItem>& riders,
                             size_t& sent, uint32_t& ack);
    // The access's answer once the transfers up to `sent` were acknowledged and the next one (if
    // any of its own) answered `ack`.
    uint32_t FinishAccess(MemoryAccess& access, const AccessPlan& plan, std::span<const TransferItem> items,
                          size_t sent, uint32_t ack);
};

}  // namespace qz::probe

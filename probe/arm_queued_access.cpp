// A list of word accesses and word-aligned reads run as their single calls would run them, with
// the transfers of neighbouring accesses sharing DAP_Transfer packets. Each access keeps its own
// transfers in their order (CSW change, TAR, DRW, RDBUFF, the CTRL/STAT check), so the chip sees
// what the single calls make it see. On SW-DP a failed access cannot leak into the next one: its
// sticky flag makes the debug port refuse every later AP access of the packet, and the accesses
// are judged in order, so the first that failed is answered as its single call would answer.
#include <bit>
#include <cstddef>
#include <limits>
#include <vector>

#include "probe/arm_registers.h"
#include "probe/dap_result.h"
#include "probe/qzdap_arm.h"

namespace qz::probe {

using namespace arm;

namespace {

constexpr size_t kNoItem = std::numeric_limits<size_t>::max();
constexpr size_t kMaxTransfers = 255;       // the count byte of DAP_Transfer
constexpr size_t kTransferHeaderBytes = 3;  // command, DAP index, count (reply: command, count, ack)

bool Packs(const MemoryAccess& access) {
    if (access.kind != MemoryAccess::Kind::ReadMem) {
        return true;
    }
    return access.length != 0 && access.address % 4 == 0 && access.length % 4 == 0 &&
           access.length <= QZDap_ARM::ReadChunkAt(access.address);
}

// How many items from `from` fit one DAP_Transfer packet.
size_t PacketItems(std::span<const TransferItem> items, size_t from, size_t requestRoom, size_t replyRoom) {
    size_t request = kTransferHeaderBytes;
    size_t reply = kTransferHeaderBytes;
    size_t count = 0;
    for (size_t i = from; i < items.size() && count < kMaxTransfers; ++i, ++count) {
        const bool read = (items[i].request & kItemRead) != 0;
        request += read ? 1 : 5;
        reply += read ? 4 : 0;
        if (request > requestRoom || reply > replyRoom) {
            break;
        }
    }
    return count;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

// Where an access's transfers lie in the run's item list.
struct AccessPlan {
    size_t first = 0;
    size_t end = 0;              // one past its CTRL/STAT read
    size_t cswReadAt = kNoItem;  // the read-back of its CSW change
    size_t tarAt = 0;            // its first TAR write: the access proper starts here
    size_t dataEnd = 0;          // one past its data transfers
    std::vector<size_t> drwAt;   // READMEM: the item of each word
};

size_t QZDap_ARM::RunAccesses(std::span<MemoryAccess> accesses) {
    if (session_.wireKind != kWireKindSwd || session_.exchange == nullptr) {
        return QZDap_Core::RunAccesses(accesses);  // JTAG-DP gives no such guarantee: one by one
    }
    size_t at = 0;
    while (at < accesses.size()) {
        size_t end = at;
        while (end < accesses.size() && Packs(accesses[end])) {
            ++end;
        }
        if (end == at) {
            accesses[at].result = RunAccess(accesses[at]);
            if (accesses[at].result != kResultOk) {
                return at;
            }
            ++at;
            continue;
        }
        const size_t stop = RunPacked(accesses.subspan(at, end - at));
        if (stop < end - at) {
            return at + stop;
        }
        at = end;
    }
    return accesses.size();
}

size_t QZDap_ARM::RunPacked(std::span<MemoryAccess> accesses) {
    size_t base = 0;
    while (base < accesses.size()) {
        // Every run starts as the first single call would: CSW read unless it is known.
        if (uint32_t w = KnowCsw()) {
            accesses[base].result = w;
            return base;
        }
        const std::span<MemoryAccess> run = accesses.subspan(base);
        std::vector<TransferItem> items;
        std::vector<AccessPlan> plans;
        plans.reserve(run.size());
        for (const MemoryAccess& access : run) {
            plans.push_back(PlanAccess(access, items));
        }
        const size_t requestRoom = session_.exchange->BlockRequestBytes();
        const size_t replyRoom = session_.exchange->BlockReplyBytes();
        DapCommands dap(*session_.exchange);
        size_t sent = 0;    // items acknowledged OK
        size_t judged = 0;  // accesses answered
        bool restart = false;
        while (judged < run.size() && !restart) {
            const size_t count = PacketItems(items, sent, requestRoom, replyRoom);
            uint32_t ack = kResultWriteFailed;  // a packet too small for any transfer
            size_t done = 0;
            if (count > 0) {
                ack = dap.TransferPacket(std::span<TransferItem>(items).subspan(sent, count), done);
            }
            sent += done;
            // The accesses whose transfers are all done, in order; then the one that failed.
            while (judged < run.size() && (plans[judged].end <= sent || ack != kResultOk)) {
                const bool complete = plans[judged].end <= sent;
                const uint32_t w =
                    FinishAccess(run[judged], plans[judged], items, sent, complete ? kResultOk : ack);
                run[judged].result = w;
                if (w != kResultOk) {
                    return base + judged;
                }
                ++judged;
                if (!complete) {
                    restart = true;  // its failure was cleared: the rest runs afresh
                    break;
                }
            }
        }
        base += judged;
    }
    return accesses.size();
}

AccessPlan QZDap_ARM::PlanAccess(const MemoryAccess& access, std::vector<TransferItem>& items) {
    AccessPlan plan;
    plan.first = items.size();
    const bool block = access.kind == MemoryAccess::Kind::ReadMem;
    const size_t csw = AddCswChange(block ? (kCswSize32 | kCswAddrIncSingle) : kCswSize32, items);
    if (csw < items.size()) {
        plan.cswReadAt = csw;
    }
    plan.tarAt = items.size();
    if (block) {
        for (uint32_t offset = 0; offset < access.length; offset += 4) {
            const uint32_t at = access.address + offset;
            if (offset == 0 || (at & (kTarAutoIncBlock - 1)) == 0) {
                items.push_back({kReqApTar, at});
            }
            plan.drwAt.push_back(items.size());
            items.push_back({kReqApDrw | kItemRead, 0});
        }
    } else {
        const bool read = access.kind == MemoryAccess::Kind::Read32;
        items.push_back({kReqApTar, access.address});
        items.push_back({read ? (kReqApDrw | kItemRead) : kReqApDrw, read ? 0 : access.value});
        if (!read) {
            items.push_back({kReqDpRdbuff | kItemRead, 0});  // takes the posted write's acknowledge
        }
    }
    plan.dataEnd = items.size();
    items.push_back({kReqDpCtrlStat | kItemRead, 0});
    plan.end = items.size();
    return plan;
}

uint32_t QZDap_ARM::FinishAccess(MemoryAccess& access, const AccessPlan& plan,
                                 std::span<const TransferItem> items, size_t sent, uint32_t ack) {
    if (plan.cswReadAt != kNoItem && sent > plan.cswReadAt) {
        NoteCswRead(items[plan.cswReadAt].data);
    }
    if (access.kind == MemoryAccess::Kind::ReadMem) {
        for (size_t i = 0; i < plan.drwAt.size(); ++i) {
            StoreLe32(access.buffer + 4 * i, plan.drwAt[i] < sent ? items[plan.drwAt[i]].data : 0);
        }
        uint32_t w = kResultOk;
        if (sent >= plan.end) {
            w = ClearStickyFlags(items[plan.end - 1].data);
        } else if (sent == plan.end - 1) {
            w = StickyCheckAfterFailedRead(ack);
        } else {
            w = CheckStatus(ack);
        }
        return FinishReadChunk(access.address, std::span<uint8_t>(access.buffer, access.length), w);
    }
    const bool read = access.kind == MemoryAccess::Kind::Read32;
    if (sent < plan.tarAt) {
        return CheckStatus(ack);  // the CSW change failed: no access was made
    }
    if (read) {
        const uint32_t drw = sent >= plan.dataEnd ? items[plan.tarAt + 1].data : 0;
        access.value = std::rotr(drw, static_cast<int>(8 * (access.address & 3)));
    }
    if (sent < plan.dataEnd) {
        return CheckStatus(ack);
    }
    if (sent < plan.end) {
        return StickyCheckAfterFailedRead(ack);
    }
    return ClearStickyFlags(items[plan.end - 1].data);
}

}  // namespace qz::probe

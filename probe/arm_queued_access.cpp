// A list of word accesses and word-aligned block reads and writes run as their single calls would
// run them, with the transfers of neighbouring accesses sharing DAP_Transfer packets. Each access
// keeps its own transfers in their order (CSW change, TAR, DRW, RDBUFF, the CTRL/STAT check), so
// the chip sees what the single calls make it see. A block write keeps the packets of its single
// call; the transfers of the accesses behind it start in its last packet, behind its CTRL/STAT
// check. On SW-DP a failed access cannot leak into the next one: its sticky flag makes the debug
// port refuse every later AP access of the packet, and the accesses are judged in order, so the
// first that failed is answered as its single call would answer.
#include <bit>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include "probe/arm_block_stream.h"
#include "probe/arm_registers.h"
#include "probe/dap_queue.h"
#include "probe/dap_result.h"
#include "probe/le_bytes.h"
#include "probe/qzdap_arm.h"
#include "probe/transfer_budget.h"

namespace qz::probe {

using namespace arm;

namespace {

constexpr size_t kNoItem = std::numeric_limits<size_t>::max();

bool IsBlock(const MemoryAccess& access) {
    return access.kind == MemoryAccess::Kind::ReadBlock || access.kind == MemoryAccess::Kind::WriteBlock;
}

// On SWD a block read or write of this length moves as one block (its single call's chunk).
bool Packs(const MemoryAccess& access) {
    if (!IsBlock(access)) {
        return true;
    }
    return access.length != 0 && access.address % 4 == 0 && access.length % 4 == 0 &&
           access.length <= QZDap_ARM::ReadChunkAt(access.address);
}

bool IsPackedBlockWrite(const MemoryAccess& access) {
    return access.kind == MemoryAccess::Kind::WriteBlock && Packs(access);
}

// Whether access `i` of a list may go while replies before it are still due: a failure ahead
// must not keep it from the chip. Reads change nothing; a word write right behind a block read
// (the watchdog feed between the chunks of a read) needs no reply. Every other write (a flash
// controller command, a ring's pointer) waits until every earlier reply was read and checked.
bool MayGoAhead(std::span<const MemoryAccess> run, size_t i) {
    switch (run[i].kind) {
        case MemoryAccess::Kind::ReadWord:
        case MemoryAccess::Kind::ReadBlock:
            return true;
        case MemoryAccess::Kind::WriteWord:
            return i > 0 && run[i - 1].kind == MemoryAccess::Kind::ReadBlock;
        case MemoryAccess::Kind::WriteBlock:
            return false;
    }
    return false;
}

// CTRL/STAT flags a sticky error that clearing answers (SW-DP: STICKYERR, WDATAERR).
bool StickyFlagged(uint32_t ctrlStat) {
    return (ctrlStat & (kStickyErr | kWDataErr)) != 0;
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
    return RunInPackedRuns(
        accesses,
        [&](size_t at) {
            // A packed run: a block write, if any, only at its front (the others ride behind it).
            size_t end = at;
            if (end < accesses.size() && IsPackedBlockWrite(accesses[end])) {
                ++end;
            }
            while (end < accesses.size() && Packs(accesses[end]) && !IsPackedBlockWrite(accesses[end])) {
                ++end;
            }
            return end;
        },
        [&](std::span<MemoryAccess> run) { return RunPacked(run); });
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
        const bool blockWrite = run[0].kind == MemoryAccess::Kind::WriteBlock;
        std::vector<TransferItem> lead;  // the block write's CSW change
        if (blockWrite) {
            AddCswChange(kCswSize32 | kCswAddrIncSingle, lead);
        }
        std::vector<TransferItem> items;
        std::vector<AccessPlan> plans;
        plans.reserve(run.size());
        const auto planRest = [&] {
            for (size_t i = plans.size(); i < run.size(); ++i) {
                plans.push_back(PlanAccess(run[i], items));
            }
        };
        size_t sent = 0;  // items acknowledged OK
        uint32_t ack = kResultOk;
        size_t judged = 0;  // accesses answered
        if (!blockWrite) {
            planRest();
        } else {
            plans.emplace_back();  // the block's transfers are not items
            const uint32_t blockWord = WriteBlockAhead(run[0], lead, planRest, items, sent, ack);
            const uint32_t w = FinishWriteChunk(
                run[0].address, std::span<const uint8_t>(run[0].buffer, run[0].length), blockWord);
            run[0].result = w;
            if (w != kResultOk) {
                return base;
            }
            judged = 1;
            if (blockWord != kResultOk || (sent == 0 && ack == kResultOk)) {
                // Taken again word by word (the riders were refused), or no rider went: the rest
                // runs afresh from what the block left known.
                base += 1;
                continue;
            }
        }
        // Packets go ahead of the replies of those before them while every access they carry
        // is one no failure before it must hold back (MayGoAhead).
        std::vector<bool> ahead(run.size());
        for (size_t i = blockWrite ? 1 : 0; i < run.size(); ++i) {
            ahead[i] = MayGoAhead(run, i);
        }
        const auto packetMayGoAhead = [&](size_t from, size_t to) {
            for (size_t i = judged; i < plans.size() && plans[i].first < to; ++i) {
                if (plans[i].end > from && !ahead[i]) {
                    return false;
                }
            }
            return true;
        };
        struct InFlight {
            size_t first;
            size_t count;
            uint32_t sendWord;
        };
        std::deque<InFlight> flight;
        DapCommands dap(*session_.exchange);
        DapQueue queue(*session_.exchange);
        size_t planned = sent;       // items sent or answered
        bool answered = blockWrite;  // the block's last packet has answered for the first items
        bool restart = false;
        while (judged < run.size() && !restart) {
            if (!answered) {
                while (planned < items.size() && queue.HasRoom()) {
                    const size_t count =
                        dap.PacketTransfers(std::span<const TransferItem>(items).subspan(planned));
                    if (count == 0 || (!flight.empty() && !packetMayGoAhead(planned, planned + count))) {
                        break;
                    }
                    const uint32_t w = queue.Send(EncodeTransfer(std::span(items).subspan(planned, count)));
                    flight.push_back({planned, count, w});
                    planned += count;
                    if (w != kResultOk) {
                        break;
                    }
                }
                ack = kResultWriteFailed;  // a packet too small for any transfer
                if (!flight.empty()) {
                    const InFlight packet = flight.front();
                    flight.pop_front();
                    size_t done = 0;
                    ack = packet.sendWord;
                    if (ack == kResultOk) {
                        std::span<const uint8_t> reply;
                        ack = queue.Receive(reply);
                        if (ack == kResultOk) {
                            ack = CountedTransferRequest{std::span(items).subspan(packet.first, packet.count),
                                                         &done}
                                      .Decode(reply);
                        }
                    }
                    sent += done;
                }
                if (ack != kResultOk) {
                    queue.Drain();  // before the answers below start exchanges of their own
                    flight.clear();
                }
            }
            answered = false;
            // The accesses whose transfers are all done, in order; then the one that failed.
            while (judged < run.size() && (plans[judged].end <= sent || ack != kResultOk)) {
                const bool complete = plans[judged].end <= sent;
                if (complete && !flight.empty() && StickyFlagged(items[plans[judged].end - 1].data)) {
                    // Clearing the flags is an exchange of its own: the packets in flight are
                    // taken back first, and the accesses behind run afresh.
                    queue.Drain();
                    flight.clear();
                    restart = true;
                }
                const uint32_t w =
                    FinishAccess(run[judged], plans[judged], items, sent, complete ? kResultOk : ack);
                run[judged].result = w;
                if (w != kResultOk) {
                    return base + judged;
                }
                ++judged;
                if (!complete || restart) {
                    restart = true;  // its failure was cleared: the rest runs afresh
                    break;
                }
            }
        }
        base += judged;
    }
    return accesses.size();
}

uint32_t QZDap_ARM::WriteBlockAhead(const MemoryAccess& block, std::vector<TransferItem>& lead,
                                    const std::function<void()>& planRiders,
                                    std::vector<TransferItem>& riders, size_t& sent, uint32_t& ack) {
    sent = 0;
    ack = kResultOk;
    std::vector<uint32_t> words(block.length / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = GetU32(std::span<const uint8_t>(block.buffer, block.length), 4 * i);
    }
    // The block's packets but the last go ahead of their replies (into SRAM over SWD); the
    // last, which carries the riders (a ring's write pointer), goes only once every earlier
    // reply was read and found OK.
    const bool ahead = WritesAhead(block.address, block.length);
    DapQueue queue(*session_.exchange);
    std::deque<QueuedPacket> flight;
    size_t next = 0;
    while (next < words.size()) {
        std::vector<StreamCommand> commands = PlanPacket(block.address, false, next, words.size(), lead);
        if (commands.empty()) {
            if (uint32_t w = SettleQueued(flight, words, queue)) {
                return w;
            }
            return CheckStatus(kResultWriteFailed);  // a packet too small for any block
        }
        const bool last = commands.back().kind == StreamCommand::Kind::CtrlStat;
        if (!last) {
            if (!flight.empty() && !(ahead && queue.HasRoom())) {
                bool ended = false;
                if (uint32_t w = TakeOldest(flight, words, queue, ended)) {
                    return w;
                }
            }
            SendQueued(std::move(commands), words, queue, flight);
            if (flight.back().sendWord != kResultOk) {
                return SettleQueued(flight, words, queue);  // the failed packet answers in its turn
            }
            continue;
        }
        if (uint32_t w = SettleQueued(flight, words, queue)) {
            return w;
        }
        {
            // Riders travel only inside one DAP_Transfer with the packet's own transfers: the
            // probe stops a DAP_Transfer at the first transfer that fails, whereas
            // DAP_ExecuteCommands runs its next command even after a block that ran out of WAIT
            // retries, and a rider (a ring's write pointer) would reach the chip behind words
            // that were never written.
            const uint32_t csw = session_.cachedCsw;
            const ApRegisterCache cache = session_.apCache;
            std::vector<TransferItem> flat;
            for (const StreamCommand& command : commands) {
                if (command.kind == StreamCommand::Kind::Block) {
                    for (size_t i = 0; i < command.words; ++i) {
                        flat.push_back({kReqApDrw, words[command.firstWord + i]});
                    }
                    continue;
                }
                if (command.kind == StreamCommand::Kind::CtrlStat) {
                    flat.push_back({kReqDpRdbuff | kItemRead, 0});  // takes the last write's acknowledge
                }
                flat.insert(flat.end(), command.items.begin(), command.items.end());
            }
            const size_t checkAt = flat.size() - 1;  // the CTRL/STAT read
            planRiders();
            TransferBudget budget(RoomOf(*session_.exchange));
            const size_t riding = budget.Take(flat) ? budget.TakeWhileFits(riders) : 0;
            flat.insert(flat.end(), riders.begin(), riders.begin() + static_cast<std::ptrdiff_t>(riding));
            if (riding > 0) {
                std::vector<StreamCommand> one{{StreamCommand::Kind::Setup, std::move(flat)}};
                const StreamPacketResult result = SendStreamPacket(one, false, words);
                const std::vector<TransferItem>& done = one[0].items;
                const size_t through = result.word == kResultOk ? done.size() : result.transfersDone;
                if (through < checkAt) {
                    return CheckStatus(result.word);  // the block's own transfers failed: no rider ran
                }
                if (through == checkAt) {
                    return StickyCheckAfterFailedRead(result.word);
                }
                sent = through - checkAt - 1;
                for (size_t i = 0; i < sent; ++i) {
                    riders[i].data = done[checkAt + 1 + i].data;
                }
                ack = result.word;
                return ClearStickyFlags(done[checkAt].data);
            }
            // No rider fits: the block's last packet goes as planned, and so does the cache.
            session_.cachedCsw = csw;
            session_.apCache = cache;
        }
        const StreamPacketResult result = SendStreamPacket(commands, false, words);
        const uint32_t w = result.word;
        if (w != kResultOk) {
            const bool inCheck = result.completed == commands.size() - 1;
            return inCheck ? StickyCheckAfterFailedRead(w) : CheckStatus(w);
        }
        return ClearStickyFlags(commands.back().items[0].data);
    }
    if (uint32_t w = SettleQueued(flight, words, queue)) {
        return w;
    }
    return CheckStickyErrors();
}

AccessPlan QZDap_ARM::PlanAccess(const MemoryAccess& access, std::vector<TransferItem>& items) {
    AccessPlan plan;
    plan.first = items.size();
    const bool block = access.kind == MemoryAccess::Kind::ReadBlock;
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
        const bool read = access.kind == MemoryAccess::Kind::ReadWord;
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
    if (access.kind == MemoryAccess::Kind::ReadBlock) {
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
    const bool read = access.kind == MemoryAccess::Kind::ReadWord;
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

/*
 * Moves target memory through the debug port in single 8, 16 and 32-bit accesses, in streamed word
 * blocks, and in byte-exact ranges that MoveMemory splits into the other two. The streams first
 * learn the current CSW, put any change to it in front of the first data, and take replies oldest
 * first while further packets may be in flight. A stream ends with a CTRL/STAT check, inside its
 * last packet when that fits and as a separate call otherwise. A block that reports an error since
 * cleared is repeated word by word. Debug power-up and power-down write request bits to CTRL/STAT
 * and poll for the acknowledges.
 */
#include "probe/qzdap_arm.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/sleep.h"
#include "probe/arm_block_stream.h"
#include "probe/arm_registers.h"
#include "probe/dap_queue.h"
#include "probe/dap_result.h"

namespace qz::probe {

using namespace arm;

namespace {

// Bytes from `address` to the end of its 1 KB auto-increment block (whole words).
uint32_t BytesToTarBoundary(uint32_t address) {
    // The mask also drops the two lowest address bits. 0x3F8 gives 8 and 0x400 gives a full 1024,
    // so the result is never 0.
    return kTarAutoIncBlock - (address & (kTarAutoIncBlock - 4));
}

// Built from single bytes, so neither the alignment of `p` nor the byte order of the host matters.
uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Larger than any item index, so the test `cswReadAt < items.size()` fails and no read-back is
// noted.
constexpr size_t kNoCswRead = SIZE_MAX;

bool BadBlockLength(size_t length) {
    return length == 0 || length % 4 != 0 || length > QZDap_ARM::kMaxBlockBytes;
}

}  // namespace

// The value is stored on `reached`, not on a zero answer, and stays untouched otherwise. An
// unaligned address rotates its own byte to the bottom: 0x44332211 read at an address ending in 1
// becomes 0x11443322.
uint32_t QZDap_ARM::ReadD32(uint32_t address, uint32_t& value) {
    uint32_t drw = 0;
    bool reached = false;
    const uint32_t w = AccessData(kCswSize32, address, true, drw, reached);
    if (reached) {
        value = std::rotr(drw, static_cast<int>(8 * (address & 3)));
    }
    return w;
}

uint32_t QZDap_ARM::ReadD16(uint32_t address, uint16_t& value) {
    uint32_t drw = 0;
    if (uint32_t w = ReadSized(address, kCswSize16, drw)) {
        return w;
    }
    // A half-word arrives in the byte lanes of its address: with bit 1 set it sits in the upper
    // half, so 0xBBBBAAAA gives 0xBBBB. Bit 0 does not affect the shift.
    value = static_cast<uint16_t>(drw >> (8 * (address & 2)));
    return kResultOk;
}

uint32_t QZDap_ARM::ReadD8(uint32_t address, uint8_t& value) {
    uint32_t drw = 0;
    if (uint32_t w = ReadSized(address, kCswSize8, drw)) {
        return w;
    }
    // The byte's lane follows the two low address bits: an address ending in 3 takes bits 24 to
    // 31.
    value = static_cast<uint8_t>(drw >> (8 * (address & 3)));
    return kResultOk;
}

uint32_t QZDap_ARM::WriteD32(uint32_t address, uint32_t value) {
    return WriteSized(address, kCswSize32, value);
}

uint32_t QZDap_ARM::WriteD16(uint32_t address, uint16_t value) {
    // The value is moved to the lanes its address selects: 0x1234 for an address ending in 2 goes
    // out as 0x12340000.
    return WriteSized(address, kCswSize16, static_cast<uint32_t>(value) << (8 * (address & 2)));
}

uint32_t QZDap_ARM::WriteD8(uint32_t address, uint8_t value) {
    return WriteSized(address, kCswSize8, static_cast<uint32_t>(value) << (8 * (address & 3)));
}

// `reached` is dropped here, so callers use `drw` only when the answer is 0.
uint32_t QZDap_ARM::ReadSized(uint32_t address, uint32_t cswSize, uint32_t& drw) {
    bool reached = false;
    return AccessData(cswSize, address, true, drw, reached);
}

uint32_t QZDap_ARM::WriteSized(uint32_t address, uint32_t cswSize, uint32_t drw) {
    bool reached = false;
    return AccessData(cswSize, address, false, drw, reached);
}

uint32_t QZDap_ARM::ReadBlock(uint32_t address, std::span<uint8_t> buffer) {
    if (BadBlockLength(buffer.size())) {
        return kResultBadArgument;
    }
    std::vector<uint32_t> words(buffer.size() / 4);
    uint32_t w = StreamRead(address, words);
    // Copied out even after a failure. The vector starts zeroed and StreamRead fills in
    // acknowledged words, so words that never arrived overwrite the caller's buffer with 0.
    for (size_t i = 0; i < words.size(); ++i) {
        StoreLe32(&buffer[4 * i], words[i]);
    }
    return w;
}

uint32_t QZDap_ARM::WriteBlock(uint32_t address, std::span<const uint8_t> buffer) {
    if (BadBlockLength(buffer.size())) {
        return kResultBadArgument;
    }
    std::vector<uint32_t> words(buffer.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = LoadLe32(&buffer[4 * i]);
    }
    return StreamBlock(address, words);
}

// Fills one packet with blocks, adding a TAR write where one is needed, and moves `next` past the
// words planned. An empty answer means not even one word fitted, and `next` is then unchanged.
std::vector<StreamCommand> QZDap_ARM::PlanPacket(uint32_t address, bool read, size_t& next, size_t total,
                                                 std::vector<TransferItem>& lead) {
    const PacketRoom room = RoomOf(*session_.exchange);
    // On SWD a write packet may carry blocks of several 1 KB pieces: after a failed write the
    // sticky flag makes the debug port refuse every further access of the packet. On JTAG a
    // packet carries one block, so that nothing is written behind a block that failed.
    const bool manyBlocks = read || session_.wireKind == kWireKindSwd;
    std::vector<StreamCommand> commands;
    size_t request = kCommandListHeaderBytes;
    size_t reply = kCommandListHeaderBytes;
    while (next < total) {
        const uint32_t at = address + static_cast<uint32_t>(4 * next);
        const bool first = next == 0 && commands.empty();
        StreamCommand setup{StreamCommand::Kind::Setup, first ? lead : std::vector<TransferItem>{}};
        // Elsewhere the block goes on from where TAR's auto-increment stands, even across packets,
        // and needs no setup.
        if (first || (at & (kTarAutoIncBlock - 1)) == 0) {
            setup.items.push_back({kReqApTar, at});
        }
        StreamCommand block{StreamCommand::Kind::Block, {}, next, 0};
        // An empty setup is not sent, so it must not be charged against the room.
        const size_t setupRequest = setup.items.empty() ? 0 : RequestBytes(setup, read);
        const size_t setupReply = setup.items.empty() ? 0 : ReplyBytes(setup, read);
        // The block still holds 0 words here, so this is the cost before any data, and what
        // remains of the room is for words.
        const size_t usedRequest = request + setupRequest + RequestBytes(block, read);
        const size_t usedReply = reply + setupReply + ReplyBytes(block, read);
        if (usedRequest >= room.request || usedReply >= room.reply) {
            break;
        }
        // Read data fills the reply and write data fills the request, so just one side limits the
        // word count.
        const size_t fit = read ? (room.reply - usedReply) / 4 : (room.request - usedRequest) / 4;
        const size_t toBoundary = BytesToTarBoundary(at) / 4;
        // With room for 100 words at 0x20000FF0, the block stops after 4 words at 0x20001000. The
        // next round opens a new block there with its own TAR write.
        block.words = std::min({fit, toBoundary, total - next});
        if (block.words == 0) {
            break;
        }
        if (!setup.items.empty()) {
            commands.push_back(std::move(setup));
        }
        // Charged again now that the block knows its word count, so the next round and the check
        // below see the true room left.
        request += setupRequest + RequestBytes(block, read);
        reply += setupReply + ReplyBytes(block, read);
        commands.push_back(block);
        next += block.words;
        if (!manyBlocks || block.words < toBoundary) {
            break;  // the packet is full, or the block ended
        }
    }
    // The check joins the packet with the last word if both directions have room. If it is left
    // out, the caller has to run the sticky-error check itself.
    if (next == total) {
        StreamCommand check{StreamCommand::Kind::CtrlStat, {{kReqDpCtrlStat | kItemRead, 0}}};
        if (request + RequestBytes(check, read) <= room.request &&
            reply + ReplyBytes(check, read) <= room.reply) {
            commands.push_back(std::move(check));
        }
    }
    return commands;
}

bool QZDap_ARM::WritesAhead(uint32_t address, size_t bytes) const {
    // Only into the SRAM region: a failure stops nothing already in flight, and words landing
    // behind a failed one must not program flash or touch a peripheral. On JTAG each packet
    // carries one block so that nothing is written behind a block that failed.
    constexpr uint64_t kSramStart = 0x20000000;
    constexpr uint64_t kSramEnd = 0x40000000;
    // The sum is made in 64 bits so that it cannot wrap: 0xFFFFFFF0 plus 0x20 would come out as
    // 0x10 in 32 bits and pass as below the end.
    return session_.wireKind == kWireKindSwd && address >= kSramStart &&
           address + uint64_t{bytes} <= kSramEnd;
}

void QZDap_ARM::SendQueued(std::vector<StreamCommand> commands, std::span<const uint32_t> words,
                           DapQueue& queue, std::deque<QueuedPacket>& flight) {
    platform::SleepMs(0);
    const std::vector<uint8_t> request = EncodeStreamPacket(commands, kReqApDrw, false, words);
    const uint32_t w = queue.Send(request);
    // A packet whose send failed is queued as well, so its error comes up after the replies of the
    // packets before it were taken.
    flight.push_back({std::move(commands), w});
}

uint32_t QZDap_ARM::TakeOldest(std::deque<QueuedPacket>& flight, std::span<uint32_t> words, DapQueue& queue,
                               bool& ended) {
    QueuedPacket packet = std::move(flight.front());
    flight.pop_front();
    StreamPacketResult result;
    result.word = packet.sendWord;
    // No reply is due for a packet that was not sent. Waiting for one here would take a reply out
    // of step.
    if (result.word == kResultOk) {
        std::span<const uint8_t> reply;
        result.word = queue.Receive(reply);
        if (result.word == kResultOk) {
            result = DecodeStreamPacket(packet.commands, false, reply, words);
        }
    }
    // Done before the failure is handled: the setup in front may have been carried out although a
    // later command failed, and the cached CSW must follow it.
    NoteCswReadBack(packet.commands, result);
    const std::vector<StreamCommand>& commands = packet.commands;
    if (result.word != kResultOk) {
        // Nothing more goes, and the replies of what went behind it are read before anything
        // else is sent: the answer below starts new exchanges.
        queue.Drain();
        flight.clear();
        ended = true;
        // `completed` is the index of the command that failed. With setup, block and check in the
        // packet, 2 means that all data went through and the check itself failed.
        const bool inCheck = result.completed < commands.size() &&
                             commands[result.completed].kind == StreamCommand::Kind::CtrlStat;
        return inCheck ? StickyCheckAfterFailedRead(result.word) : CheckStatus(result.word);
    }
    // PlanPacket puts the check in the packet with the last word, so this reply settles the whole
    // block.
    ended = commands.back().kind == StreamCommand::Kind::CtrlStat;
    return ended ? ClearStickyFlags(commands.back().items[0].data) : kResultOk;
}

uint32_t QZDap_ARM::SettleQueued(std::deque<QueuedPacket>& flight, std::span<uint32_t> words,
                                 DapQueue& queue) {
    // Stops at the first failure, for which TakeOldest has already emptied `flight`, or at the
    // packet that carried the check.
    while (!flight.empty()) {
        bool ended = false;
        const uint32_t w = TakeOldest(flight, words, queue, ended);
        if (w != kResultOk || ended) {
            return w;
        }
    }
    return kResultOk;
}

uint32_t QZDap_ARM::StreamBlock(uint32_t address, std::span<uint32_t> words) {
    // AddCswChange compares against the known CSW, so the value has to be learned before the lead
    // is built.
    if (uint32_t w = KnowCsw()) {
        return w;
    }
    if (session_.exchange == nullptr) {
        return CheckStatus(kResultWriteFailed);
    }
    std::vector<TransferItem> lead;  // the CSW change, in front of the first block
    AddCswChange(kCswSize32 | kCswAddrIncSingle, lead);
    const bool ahead = WritesAhead(address, 4 * words.size());
    DapQueue queue(*session_.exchange);
    std::deque<QueuedPacket> flight;
    size_t next = 0;
    bool sendFailed = false;
    while (next < words.size() || !flight.empty()) {
        // Without permission to write ahead, a packet goes out only when none is in flight, so
        // each reply is seen before the next data leaves.
        const bool mayGo = flight.empty() || (ahead && queue.HasRoom());
        if (next < words.size() && mayGo && !sendFailed) {
            std::vector<StreamCommand> commands = PlanPacket(address, false, next, words.size(), lead);
            if (commands.empty()) {
                // Earlier packets may still fail, and such a failure is the block's answer. Their
                // replies are taken before the lack of room is reported.
                if (uint32_t w = SettleQueued(flight, words, queue)) {
                    return w;
                }
                return CheckStatus(kResultWriteFailed);  // a packet too small for any block
            }
            SendQueued(std::move(commands), words, queue, flight);
            // Stops further sends, while the loop goes on taking replies until the failed packet
            // is the oldest and gives its own error.
            sendFailed = flight.back().sendWord != kResultOk;
            // Back to the top to send more while there is room. Replies are taken once nothing
            // more may go.
            continue;
        }
        bool ended = false;
        const uint32_t w = TakeOldest(flight, words, queue, ended);
        if (w != kResultOk || ended) {
            return w;
        }
        if (sendFailed && flight.empty()) {
            break;  // unreachable: the failed packet answers for itself
        }
    }
    // Reached when every packet was acknowledged but the last had no room for the check.
    return CheckStickyErrors();
}

uint32_t QZDap_ARM::StreamRead(uint32_t address, std::span<uint32_t> words) {
    if (uint32_t w = KnowCsw()) {
        return w;
    }
    if (session_.exchange == nullptr) {
        return CheckStatus(kResultWriteFailed);
    }
    // One DAP_Transfer packet in flight: its transfers and where its words lie.
    struct ReadPacket {
        std::vector<TransferItem> items;
        size_t firstWord = 0;
        // Positions of the data reads within `items`, in word order: entry i belongs to word
        // `firstWord + i`. They are not consecutive where a TAR write lies between them.
        std::vector<size_t> drwAt;
        bool check = false;
        size_t cswReadAt = kNoCswRead;
        uint32_t sendWord = kResultOk;
    };
    std::vector<TransferItem> lead;
    // AddCswChange answers lead.size() when CSW is already right: then nothing is read back.
    const size_t cswAt = AddCswChange(kCswSize32 | kCswAddrIncSingle, lead);
    const size_t leadCswReadAt = cswAt < lead.size() ? cswAt : kNoCswRead;
    DapQueue queue(*session_.exchange);
    std::deque<ReadPacket> flight;
    size_t next = 0;
    bool sendFailed = false;
    while (next < words.size() || !flight.empty()) {
        // Reads go ahead on either wire and at any address, up to the queue's room; WritesAhead is
        // not asked.
        if (next < words.size() && queue.HasRoom() && !sendFailed) {
            ReadPacket packet;
            packet.firstWord = next;
            if (next == 0) {
                packet.items = lead;  // the CSW change in front of the first word
                packet.cswReadAt = leadCswReadAt;
            }
            // The CSW change is charged before any word, so the first packet may hold fewer words
            // than later ones.
            TransferBudget budget(RoomOf(*session_.exchange));
            budget.Spend(packet.items);
            while (next < words.size()) {
                const uint32_t at = address + static_cast<uint32_t>(4 * next);
                // Four words from 0x200003F8 become TAR, DRW, DRW, TAR, DRW, DRW: one TAR write
                // for the start and one at 0x20000400. Without a CSW change in front, `drwAt` is
                // then 1, 2, 4, 5.
                const bool tar = next == 0 || (at & (kTarAutoIncBlock - 1)) == 0;
                const TransferItem word[] = {{kReqApTar, at}, {kReqApDrw | kItemRead, 0}};
                const std::span<const TransferItem> transfers =
                    tar ? std::span(word) : std::span(word).last(1);
                // A TAR write and its data read are budgeted together, so a packet never ends on a
                // TAR write whose read did not fit.
                if (!budget.Take(transfers)) {
                    break;
                }
                packet.items.insert(packet.items.end(), transfers.begin(), transfers.end());
                packet.drwAt.push_back(packet.items.size() - 1);
                ++next;
            }
            // The CTRL/STAT check rides behind the last word when it fits.
            const TransferItem ctrlStat{kReqDpCtrlStat | kItemRead, 0};
            // The budget is asked for the check only after the last word is planned, so the check
            // cannot take the room of data.
            packet.check = next == words.size() && budget.Take(ctrlStat);
            if (packet.check) {
                packet.items.push_back(ctrlStat);
            }
            if (packet.drwAt.empty()) {
                // Packets sent earlier may still owe replies, which must be read before
                // CheckStatus starts exchanges of its own.
                queue.Drain();
                return CheckStatus(kResultWriteFailed);  // a packet too small for any word
            }
            packet.sendWord = queue.Send(EncodeTransfer(packet.items));
            sendFailed = packet.sendWord != kResultOk;
            flight.push_back(std::move(packet));
            continue;
        }
        ReadPacket packet = std::move(flight.front());
        flight.pop_front();
        size_t done = 0;
        uint32_t ack = packet.sendWord;
        if (ack == kResultOk) {
            std::span<const uint8_t> reply;
            ack = queue.Receive(reply);
            if (ack == kResultOk) {
                // `done` receives the number of transfers acknowledged, also when the packet
                // failed part way. The steps below rely on it to tell which results are valid.
                ack = CountedTransferRequest{packet.items, &done}.Decode(reply);
            }
        }
        if (packet.cswReadAt < packet.items.size() && done > packet.cswReadAt) {
            NoteCswRead(packet.items[packet.cswReadAt].data);
        }
        // Stores the words read before any failure as well. `drwAt` ascends, so the first position
        // not done ends the loop.
        for (size_t i = 0; i < packet.drwAt.size() && packet.drwAt[i] < done; ++i) {
            words[packet.firstWord + i] = packet.items[packet.drwAt[i]].data;
        }
        if (ack != kResultOk) {
            queue.Drain();  // the replies of the packets behind it, before the checks below
            // The check is the last item, so when all but one transfer is done, the data is
            // complete and the check is what failed.
            const bool inCheck = packet.check && done == packet.items.size() - 1;
            return inCheck ? StickyCheckAfterFailedRead(ack) : CheckStatus(ack);
        }
        if (packet.check) {
            return ClearStickyFlags(packet.items.back().data);
        }
    }
    // The last packet had no room for the check, so it is made as a separate call.
    return CheckStickyErrors();
}

// Unlike SendQueued, this waits for the packet's reply before it returns, so nothing stays in
// flight.
StreamPacketResult QZDap_ARM::SendStreamPacket(std::span<StreamCommand> commands, bool read,
                                               std::span<uint32_t> words) {
    if (!read) {
        platform::SleepMs(0);
    }
    std::span<const uint8_t> reply;
    const std::vector<uint8_t> request = EncodeStreamPacket(commands, kReqApDrw, read, words);
    StreamPacketResult result;
    result.word = session_.exchange->Exchange(request, reply);
    if (result.word == kResultOk) {
        result = DecodeStreamPacket(commands, read, reply, words);
    }
    NoteCswReadBack(commands, result);
    return result;
}

void QZDap_ARM::NoteCswReadBack(std::span<const StreamCommand> commands, const StreamPacketResult& result) {
    if (commands.empty() || commands[0].kind != StreamCommand::Kind::Setup) {
        return;
    }
    const std::vector<TransferItem>& items = commands[0].items;
    for (size_t i = 0; i < items.size(); ++i) {
        // A completed first command means that all its items ran. Otherwise only the items below
        // `transfersDone` did: if a setup of CSW write, CSW read and TAR write fails at TAR, the
        // count is 2 and the read at index 1 still counts.
        const bool done = result.completed > 0 || i < result.transfersDone;
        if (items[i].request == (kReqApCsw | kItemRead) && done) {
            NoteCswRead(items[i].data);
        }
    }
}

namespace {

// After a block that hit an error now cleared: the chunk once more, word by word, then the
// sticky-error check. `address` and `pos` follow each word that succeeded.
template <typename Access>
uint32_t WordByWord(QZDap_Core& core, uint32_t& address, size_t& pos, size_t chunk, Access& access) {
    // Leaves at the first word that fails, with `address` and `pos` still on that word.
    for (size_t i = 0; i < chunk; i += 4) {
        if (uint32_t w = access.Word(address, pos)) {
            return w;
        }
        pos += 4;
        address += 4;
    }
    return core.CheckStickyErrors();
}

// Moves [address, address + length) with the accesses `access` offers, in the order the bus
// wants them: a byte and a half-word up to word alignment, word blocks that end at TAR
// boundaries, then a half-word and a byte. `address` follows each access that succeeded.
template <typename Access>
uint32_t MoveMemory(QZDap_Core& core, uint32_t& address, size_t length, Access& access) {
    // Eight bytes from 0x20000001 go as a byte at 1, a half-word at 2, a one-word block at 4 and a
    // byte at 8.
    size_t pos = 0;
    auto left = [&] { return length - pos; };
    auto advance = [&](size_t n) {
        pos += n;
        address += static_cast<uint32_t>(n);
    };
    if ((address & 1) && left() > 0) {
        if (uint32_t w = access.Byte(address, pos)) {
            return w;
        }
        advance(1);
    }
    // With a single byte left the half-word is skipped, and the byte access at the end moves it.
    if ((address & 2) && left() > 1) {
        if (uint32_t w = access.Half(address, pos)) {
            return w;
        }
        advance(2);
    }
    // When four or more bytes remain, the steps above have made `address` word-aligned, as the
    // blocks need.
    while (left() > 3) {
        size_t chunk = access.ChunkAt(address);
        if (left() < chunk) {
            // Rounded down to whole words: 10 bytes left give a block of 8, and the half-word step
            // moves the other 2.
            chunk = left() & ~size_t{3};
        }
        const uint32_t w = access.Block(address, pos, chunk);
        // Only an error already cleared is worth repeating. For any other failure `address` stays
        // at the start of the block, although part of it may have been moved.
        if (ResultClass(w) == kResultErrorCleared) {
            if (uint32_t ww = WordByWord(core, address, pos, chunk, access)) {
                return ww;
            }
            // WordByWord has already moved `address` and `pos` past the chunk, so advancing again
            // would skip data.
            continue;
        }
        if (w != kResultOk) {
            return w;
        }
        advance(chunk);
    }
    if (left() > 1) {
        if (uint32_t w = access.Half(address, pos)) {
            return w;
        }
        advance(2);
    }
    if (left() == 1) {
        if (uint32_t w = access.Byte(address, pos)) {
            return w;
        }
        advance(1);
    }
    return kResultOk;
}

// The accesses of ReadMem, each into the buffer at `pos`.
struct MemoryReader {
    QZDap_ARM& arm;
    std::span<uint8_t> buffer;

    // Reads run from one call up to 3 MB: the block itself writes TAR at each 1 KB boundary.
    static size_t ChunkAt(uint32_t address) { return QZDap_ARM::ReadChunkAt(address); }
    uint32_t Byte(uint32_t address, size_t pos) { return arm.ReadD8(address, buffer[pos]); }
    uint32_t Half(uint32_t address, size_t pos) {
        uint16_t half = 0;
        if (uint32_t w = arm.ReadD16(address, half)) {
            return w;
        }
        // The low byte goes first, as the target's little-endian order has it.
        buffer[pos] = static_cast<uint8_t>(half);
        buffer[pos + 1] = static_cast<uint8_t>(half >> 8);
        return kResultOk;
    }
    uint32_t Word(uint32_t address, size_t pos) {
        uint32_t word = 0;
        if (uint32_t w = arm.ReadD32(address, word)) {
            return w;
        }
        StoreLe32(&buffer[pos], word);
        return kResultOk;
    }
    uint32_t Block(uint32_t address, size_t pos, size_t bytes) {
        return arm.ReadBlock(address, buffer.subspan(pos, bytes));
    }
};

// The accesses of WriteMem, each from the buffer at `pos`.
struct MemoryWriter {
    QZDap_ARM& arm;
    std::span<const uint8_t> buffer;

    // On SWD writes run from one call up to 3 MB as reads do (the block writes TAR at each 1 KB
    // boundary, and a failed piece stops the packet); on JTAG they stop at each 1 KB boundary.
    size_t ChunkAt(uint32_t address) const {
        return arm.Session().wireKind == kWireKindSwd ? MemoryReader::ChunkAt(address)
                                                      : BytesToTarBoundary(address);
    }
    uint32_t Byte(uint32_t address, size_t pos) { return arm.WriteD8(address, buffer[pos]); }
    uint32_t Half(uint32_t address, size_t pos) {
        return arm.WriteD16(address, static_cast<uint16_t>(buffer[pos] | buffer[pos + 1] << 8));
    }
    uint32_t Word(uint32_t address, size_t pos) { return arm.WriteD32(address, LoadLe32(&buffer[pos])); }
    uint32_t Block(uint32_t address, size_t pos, size_t bytes) {
        return arm.WriteBlock(address, buffer.subspan(pos, bytes));
    }
};

}  // namespace

size_t QZDap_ARM::ReadChunkAt(uint32_t address) {
    constexpr uint32_t kReadChunkAddressBits = 0x2FFFFF;
    // 0x20000100 leaves 0x2FFF00 bytes. For a word-aligned address the result is a multiple of 4
    // between 4 and kMaxBlockBytes, so ReadBlock accepts it as a length.
    return kMaxBlockBytes - (address & kReadChunkAddressBits);
}

uint32_t QZDap_ARM::FinishReadChunk(uint32_t address, std::span<uint8_t> chunk, uint32_t blockWord) {
    // Success and every failure that was not cleared pass through unchanged.
    if (ResultClass(blockWord) != kResultErrorCleared) {
        return blockWord;
    }
    MemoryReader reader{*this, chunk};
    size_t pos = 0;
    // The whole chunk is repeated from its start. `address` is a copy here, so the caller's own
    // address does not move.
    return WordByWord(*this, address, pos, chunk.size(), reader);
}

uint32_t QZDap_ARM::FinishWriteChunk(uint32_t address, std::span<const uint8_t> chunk, uint32_t blockWord) {
    if (ResultClass(blockWord) != kResultErrorCleared) {
        return blockWord;
    }
    MemoryWriter writer{*this, chunk};
    size_t pos = 0;
    // Words that the failed block had already written are written a second time with the same
    // data.
    return WordByWord(*this, address, pos, chunk.size(), writer);
}

uint32_t QZDap_ARM::ReadMem(uint32_t& address, std::span<uint8_t> buffer) {
    MemoryReader reader{*this, buffer};
    // `address` is the caller's and ends behind the last access that succeeded. An empty buffer
    // answers kResultOk without any access.
    return MoveMemory(*this, address, buffer.size(), reader);
}

uint32_t QZDap_ARM::WriteMem(uint32_t& address, std::span<const uint8_t> buffer) {
    MemoryWriter writer{*this, buffer};
    return MoveMemory(*this, address, buffer.size(), writer);
}

uint32_t QZDap_ARM::WaitPowerAcks(bool set, uint32_t firstPoll) {
    const uint32_t start = platform::TickCountMs();
    uint32_t ctrlStat = firstPoll;
    // Bounded by time and by count, so that tests with scaled-down sleeps also end.
    for (uint32_t poll = 0;; ++poll) {
        // The first round judges the value the caller already read, so a target that acknowledged
        // at once costs no further exchange.
        if (poll > 0) {
            if (uint32_t w = ReadDP(kDpCtrlStat, ctrlStat)) {
                return w;
            }
        }
        const uint32_t acks = ctrlStat & kPowerUpAcks;
        // A mix of set and clear acknowledges satisfies neither direction, and the polling goes
        // on.
        if (set ? acks == kPowerUpAcks : acks == 0) {
            return kResultOk;
        }
        // Tested after the acknowledges, so a poll that succeeds at the limit still counts as
        // success.
        if (platform::TickCountMs() - start >= kPowerAckTimeoutMs || poll >= kPowerAckTimeoutMs) {
            return kResultPowerUpTimeout;
        }
        platform::SleepMs(1);
    }
}

uint32_t QZDap_ARM::RequestPowerAndWait(uint32_t request, bool set, uint32_t abortMask) {
    std::array<TransferItem, 2> items{{{kReqDpCtrlStat, request}, {kReqDpCtrlStat | kItemRead, 0}}};
    uint32_t abortWord = kResultOk;
    const uint32_t w = DpAccessesBehindAbort(abortMask, items, abortWord);
    // Tested before `w`, so a failed ABORT decides the answer whatever the accesses behind it
    // report.
    if (abortWord != kResultOk) {
        return kResultMissing;
    }
    // The second item read CTRL/STAT back in the same packet as the request, and that value serves
    // as the first poll.
    return w != kResultOk ? w : WaitPowerAcks(set, items[1].data);
}

uint32_t QZDap_ARM::DebugInit() {
    const bool swd = session_.wireKind == kWireKindSwd;
    // SWD clears old errors with an ABORT in front. JTAG sends none, and its flags are cleared by
    // the CTRL/STAT write below.
    const uint32_t abortMask = swd ? kAbortAll : 0;
    if (uint32_t w = RequestPowerAndWait(kPowerUpReqs, true, abortMask)) {
        return w;
    }
    // The debug reset request, then the power-up requests alone; on JTAG-DP that write also
    // clears the sticky flags, by writing ones to them.
    const uint32_t clear = swd ? 0 : (kStickyErr | kStickyCmp | kStickyOrun);
    // Power-up must be acknowledged before this. Both writes keep the power-up requests set, so
    // the second one withdraws just the reset request.
    std::array<TransferItem, 2> items{
        {{kReqDpCtrlStat, kPowerUpReqs | kCdbgRstReq}, {kReqDpCtrlStat, kPowerUpReqs | clear}}};
    uint32_t abortWord = kResultOk;
    const uint32_t w = DpAccessesBehindAbort(abortMask, items, abortWord);
    // A failed ABORT answers with its own word here, whereas RequestPowerAndWait answers
    // kResultMissing.
    return abortWord != kResultOk ? abortWord : w;
}

uint32_t QZDap_ARM::DebugDeInit() {
    const uint32_t abortMask = session_.wireKind == kWireKindSwd ? kAbortAll : 0;
    // CTRL/STAT is read first so that the write below changes only the power-up requests and puts
    // the other bits back as read.
    std::array<TransferItem, 1> read{{{kReqDpCtrlStat | kItemRead, 0}}};
    uint32_t abortWord = kResultOk;
    const uint32_t w = DpAccessesBehindAbort(abortMask, read, abortWord);
    if (abortWord != kResultOk) {
        return kResultMissing;
    }
    // The abort mask is 0 because the ABORT, where the wire needs one, already went in front of
    // the read. The wait then ends when all acknowledges are clear.
    return w != kResultOk ? w : RequestPowerAndWait(read[0].data & ~kPowerUpReqs, false, 0);
}

}  // namespace qz::probe

/*
 * Keeps a running count of request bytes, reply bytes and transfers, and admits items only while
 * all three stay within their limits.
 */
#include "probe/transfer_budget.h"

namespace qz::probe {

bool TransferBudget::Fits(std::span<const TransferItem> items) const {
    // Sums on copies, so a refusal changes nothing. A plain read and a write on a fresh budget
    // need 3+1+5 = 9 request and 3+4 = 7 reply bytes.
    size_t request = request_;
    size_t reply = reply_;
    for (const TransferItem& item : items) {
        request += RequestBytes(item);
        reply += ReplyBytes(item);
    }
    return count_ + items.size() <= kMaxTransfers && request <= room_.request && reply <= room_.reply;
}

bool TransferBudget::Take(std::span<const TransferItem> items) {
    if (!Fits(items)) {
        return false;
    }
    Spend(items);
    return true;
}

void TransferBudget::Spend(std::span<const TransferItem> items) {
    for (const TransferItem& item : items) {
        request_ += RequestBytes(item);
        reply_ += ReplyBytes(item);
    }
    count_ += items.size();
}

size_t TransferBudget::TakeWhileFits(std::span<const TransferItem> items) {
    size_t taken = 0;
    // Stops at the first refusal even if a later, smaller item would fit, which keeps the
    // transfers in order.
    while (taken < items.size() && Take(items[taken])) {
        ++taken;
    }
    return taken;
}

}  // namespace qz::probe

/*
 * Counts, for each rule, the transfers it matches and returns the fault due for the current one.
 */
#include "sim/dp/fault_plan.h"

namespace qz::sim {

std::optional<FaultKind> FaultPlan::Next(bool ap, std::optional<bool> read, std::optional<uint8_t> address) {
    std::optional<FaultKind> hit;
    for (FaultRule& rule : rules_) {
        if ((rule.ap && *rule.ap != ap) || (rule.read && read && *rule.read != *read) ||
            (rule.address && address && *rule.address != *address)) {
            continue;
        }
        ++rule.seen;
        // With nth 3 and times 2, matches 3 and 4 hit; at match 5, 5 - 3 is no longer below 2.
        const bool inRange = rule.seen >= rule.nth && (rule.times == 0 || rule.seen - rule.nth < rule.times);
        // No early exit here: the later rules must go on counting.
        if (inRange && !hit) {
            hit = rule.kind;
        }
    }
    return hit;
}

void FaultPlan::DapAbort() {
    std::erase_if(rules_, [](const FaultRule& r) { return r.kind == FaultKind::Wait && r.times == 0; });
}

}  // namespace qz::sim

#include "probe/open_refusal.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace qz::probe {
namespace {

std::string& Line() {
    static std::string line;
    return line;
}

}  // namespace

void NotePermissionRefused(const std::string& node) {
    Line() = "Permission denied on the probe's device node " + node +
             ": install the udev rule 70-zorvek-probe.rules (see the README), then plug the probe in again.";
    // Every scan and open tries the node again: the console hears of each node once (a probe
    // plugged in again gets a new node).
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard guard(lock);
    if (!said.insert(node).second)
        return;
    std::fputs((Line() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void ClearPermissionRefused() {
    Line().clear();
}

const std::string& PermissionRefusedLine() {
    return Line();
}

}  // namespace qz::probe

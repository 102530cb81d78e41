#include "probe/open_refusal.h"

#include <cstdio>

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

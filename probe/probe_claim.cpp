#include "probe/probe_claim.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qz::probe {
namespace {

constexpr size_t kMaxSerialInName = 64;
// Opening the file races with a holder removing it; a few tries settle it.
constexpr int kTakeAttempts = 8;

// FNV-1a: the same in every process and build, unlike std::hash.
uint64_t StableHash(const std::string& text, uint64_t hash = 0xcbf29ce484222325ull) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

std::string ProbeClaim::LockName(const std::string& serial, const std::string& bus) {
    std::string name = "Bezafg-probe-";
    for (size_t i = 0; i < serial.size() && i < kMaxSerialInName; ++i) {
        const unsigned char c = static_cast<unsigned char>(serial[i]);
        name += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    }
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016llx",
                  static_cast<unsigned long long>(StableHash(serial, StableHash(bus + '\n'))));
    return name + hash;
}

bool ProbeClaim::Take(const std::string& serial, const std::string& bus) {
    Release();
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        if (!lock_.Open(LockName(serial, bus))) {
            problem_ = "The probe " + serial + " cannot be claimed: " + lock_.Error() + ".";
            return false;
        }
        if (!lock_.TryLock()) {
            const int error = errno;
            lock_.Close();
            problem_ = error == EWOULDBLOCK
                           ? "The probe " + serial + " is in use by another program."
                           : "The probe " + serial + " cannot be claimed: " + std::strerror(error) + ".";
            return false;
        }
        if (lock_.StillAtPath())
            return true;
        lock_.Close();  // the holder before removed the file as it let go: lock the new one
    }
    problem_ =
        "The probe " + serial + " cannot be claimed: its lock file " + lock_.Path() + " keeps changing.";
    return false;
}

void ProbeClaim::Release() {
    if (lock_.IsOpen())
        lock_.RemoveAndClose();  // closing drops the lock
    problem_.clear();
}

}  // namespace qz::probe

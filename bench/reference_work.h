// A fixed reference workload of the kind of work that makes up most of the host's CPU time in an
// operation: 64-byte round trips between two threads over a Unix socket pair, the sockets and
// thread wake-ups of the virtual USB client and the simulator. Its process CPU per round trip
// moves with the machine's state as the operations' CPU does, so CPU per MB divided by it (the
// "reference units") compares across a quiet and a loaded machine where milliseconds do not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qz::bench {

// About 50 to 100 ms of CPU on the project's build machine.
inline constexpr uint32_t kReferenceRoundTrips = 5000;
inline constexpr uint32_t kReferenceMessageBytes = 64;
// Timed in this many slices of equal round trips; the median slice's figure is the reference.
inline constexpr uint32_t kReferenceSlices = 9;
// Each receive gives up after this long: a hang guard, not a measure.
inline constexpr uint32_t kReferenceReceiveTimeoutMs = 5000;

// Process CPU milliseconds per round trip, the median of the slices of `roundTrips` round
// trips (at least one slice; one round trip a slice when fewer than the slices); empty with `error` set
// when a socket call failed or a receive timed out.
std::optional<double> MeasureReferenceMsPerRoundTrip(std::string& error,
                                                     uint32_t roundTrips = kReferenceRoundTrips);

// Host CPU per MB in reference units: the number of reference round trips that cost the same CPU.
// Empty when the reference is not a positive figure.
std::optional<double> ReferenceUnits(double cpuMsPerMb, double referenceMsPerRoundTrip);

}  // namespace qz::bench

// The window program's view of the attached probe: the serials on the bus, the one the user chose,
// and the probe's kind. Detection and the Properties pane write them; the probe-maintenance object
// reads and fills them.
#pragma once

#include <cstdint>
#include <map>

#include "targets/simple_str.h"

namespace qz::maintenance {

// The serial the next AttachProbe selects (empty: the probe library's first probe); kept across
// refreshes of the list.
extern SimpleStr g_probeSerial;
// Probe index -> serial text, as the last listing found them.
extern std::map<int32_t, SimpleStr> g_probeSerialMap;

// Probe kinds by USB product id (3 until a detection has run). Kinds 6 and 8 keep the offline
// file data enciphered in external storage; kind 6 erases its flash in 8 KB units.
inline constexpr int32_t kProbeKindUndetected = 3;
inline constexpr int32_t kProbeKindLargeStorage = 6;
extern int32_t g_probeKind;

}  // namespace qz::maintenance

/*
 * Defines the shared probe selection, with the kind undetected at start.
 */
#include "gui/maintenance/probe_globals.h"

namespace qz::maintenance {

SimpleStr g_probeSerial;
std::map<int32_t, SimpleStr> g_probeSerialMap;
int32_t g_probeKind = kProbeKindUndetected;

}  // namespace qz::maintenance

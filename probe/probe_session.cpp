#include "probe/probe_session.h"

#include "probe/device_oper.h"

namespace qz::probe {

ProbeSession::ProbeSession() = default;
ProbeSession::~ProbeSession() = default;

ProbeSession& Session() {
    static ProbeSession session;
    return session;
}

}  // namespace qz::probe

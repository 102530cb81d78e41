#include "gui/probesession/probe_loss.h"

#include <cstdint>

#include <algorithm>
#include <iterator>

#include "QZDap.h"
#include "gui/core/probe_share_server.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

// Result words of a raw exchange that mean the probe did not take the request or never replied.
constexpr uint32_t kNoReply = 0x300;
constexpr uint32_t kWriteFailed = 0x400;

// DAP_HostStatus: the connect indicator on, as it already is while a target is connected.
constexpr uint8_t kHostStatusConnectOn[] = {0x01, 0x00, 0x01};

}  // namespace

std::string ProbeGoneLine(const std::string& serial) {
    return "The probe " + serial +
           " no longer answers: it was unplugged or lost power. The target is disconnected; "
           "connect again once the probe is back.";
}

bool OpenProbeAnswers() {
    uint8_t request[sizeof kHostStatusConnectOn];
    std::copy(std::begin(kHostStatusConnectOn), std::end(kHostStatusConnectOn), request);
    uint8_t reply[QZDAP_MAX_REPLY] = {};
    uint8_t* requests[] = {request};
    int32_t requestLengths[] = {static_cast<int32_t>(sizeof request)};
    uint8_t* replies[] = {reply};
    int32_t replyLengths[] = {0};
    const uint32_t result = QZDAP_Commands(1, requests, requestLengths, replies, replyLengths);
    return result != kNoReply && result != kWriteFailed;
}

std::string ProbeGoneText() {
    if (TargetConnectState.load() == 0 || OpenProbeAnswers())
        return {};
    const char* serial = HIDDev_GetCurDeviceSN();
    return ProbeGoneLine(serial != nullptr ? serial : "");
}

std::string ProbeLossMessages::BoxText(const std::string& text) {
    if (said_)
        return {};
    std::string gone = ProbeGoneText();
    if (gone.empty())
        return text;
    said_ = true;
    return gone;
}

bool DisconnectIfProbeGone(TargetView& view) {
    if (TargetConnectState.load() == 0 || OpenProbeAnswers())
        return false;
    const char* serial = HIDDev_GetCurDeviceSN();
    const std::string name = serial != nullptr ? serial : "";
    // Nothing reaches a probe that left; the close releases the handle and the claim, so the
    // next Connect opens it afresh.
    if (CurrentTarget)
        CurrentTarget->DisconnectProbe();
    TargetConnectState = 0;
    g_probeShareState = 0;
    view.Output(ProbeGoneLine(name));
    return true;
}

}  // namespace qz::gui

/*
 * Holds the process-wide target state and the two replaceable callbacks that reach the user. A
 * failure text goes from Fail through ShowMessageText to the sink, or to the current target's
 * OperationState when no sink is set. One mutex guards both callbacks, which are copied under it
 * and called after its release, so a callback may itself set a new one.
 */
#include "targets/target_globals.h"

#include <mutex>
#include <utility>

#include "platform/stop_request.h"

std::unique_ptr<QZ32MCU> CurrentTarget;
std::atomic<int32_t> TargetConnectState{0};
int32_t TargetInterface = 1;
std::atomic<bool> NothingAnsweredOnWire{false};
uint32_t TargetClockHz = kWindowProgramClockHz;
int32_t ProbeUSBType = 0;
int32_t SelectedAP = -1;
int32_t InDebugFlag = 0;
int32_t ResetBeforeConnectFlag = 0;
AccessPortScan AccessPortTable;
SimpleStr SelectedPartNo;
SimpleStr MCUIDText;
// An alias of the platform's flag, not a second one.
std::atomic<bool>& StopRequested = qz::platform::StopFlag();

namespace {

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

// Built on first use, so it is ready even for a caller that runs during static initialisation.
MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}

QuestionAsker& Asker() {
    static QuestionAsker asker;
    return asker;
}

}  // namespace

void SetMessageSink(MessageSink sink) {
    std::lock_guard<std::mutex> guard(SinkLock());
    Sink() = std::move(sink);
}

void StoreAsOperationState(const SimpleStr& text) {
    // Without a current target the text is dropped.
    if (CurrentTarget) {
        CurrentTarget->ProgressState->OperationState.Set(text.View());
    }
}

void ShowMessageText(SimpleStr text) {
    MessageSink sink;
    {
        std::lock_guard<std::mutex> guard(SinkLock());
        sink = Sink();
    }
    // Called outside the lock: a message box may wait for the user.
    if (sink) {
        sink(text);
    } else {
        StoreAsOperationState(text);
    }
}

bool Fail(SimpleStr text) {
    ShowMessageText(std::move(text));
    return false;
}

void SetQuestionAsker(QuestionAsker asker) {
    std::lock_guard<std::mutex> guard(SinkLock());
    Asker() = std::move(asker);
}

bool QuestionAskerSet() {
    std::lock_guard<std::mutex> guard(SinkLock());
    return static_cast<bool>(Asker());
}

bool AskYesNo(const SimpleStr& text, const SimpleStr& caption) {
    QuestionAsker asker;
    {
        std::lock_guard<std::mutex> guard(SinkLock());
        asker = Asker();
    }
    return asker ? asker(text, caption) : false;  // outside the lock: the user may take a while
}

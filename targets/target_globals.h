// Process globals of the target families (one set in the window program, one in the programming
// library) and the failure-text channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "targets/qz32mcu.h"
#include "targets/simple_str.h"
#include "targets/target_records.h"

// The one current target object; its owner is the connecting code of the process (window program
// or programming library), which alone replaces or releases it. Nothing else frees it.
extern std::unique_ptr<QZ32MCU> CurrentTarget;
// 0 nothing connected; -1 the last connection attempt failed; otherwise bit 0 probe connected,
// bit 1 target recognised.
extern std::atomic<int32_t> TargetConnectState;
extern int32_t TargetInterface;  // 0 JTAG, 1 SWD, 2 cJTAG
// Set by a connect that opened the probe but found no device answering on the wire; cleared when
// a connect starts.
extern std::atomic<bool> NothingAnsweredOnWire;
// Debug clock in Hz: 10000000 (window program); the programming library sets 500000.
extern uint32_t TargetClockHz;
extern int32_t ProbeUSBType;  // 0 HID probe, 1 bulk probe
extern int32_t SelectedAP;    // -1 = not chosen yet
extern int32_t InDebugFlag;   // when set, ReadRange leaves the watchdogs alone
extern int32_t ResetBeforeConnectFlag;
extern AccessPortScan AccessPortTable;
extern SimpleStr SelectedPartNo;
extern SimpleStr MCUIDText;
// Set by a program that is closing (or a window program's stop request): every wait for a target
// routine ends at its next poll with its failure text. Lock-free, so a signal handler may set it.
// The process's stop flag (platform/stop_request.h): RequestStop also wakes sleeps under way.
extern std::atomic<bool>& StopRequested;

inline constexpr uint32_t kWindowProgramClockHz = 10000000;
inline constexpr uint32_t kProgrammingLibraryClockHz = 500000;

// The failure-text channel. The window program sets a sink that shows a modal message box, the
// programming library one that stores the text as the current target's OperationState. Without a
// sink set, the text is stored that way (StoreAsOperationState).
using MessageSink = std::function<void(const SimpleStr& text)>;
void SetMessageSink(MessageSink sink);  // an empty sink restores the default
void ShowMessageText(SimpleStr text);
// Shows `text` through the channel and answers false (0): the end of every failed step.
bool Fail(SimpleStr text);
void StoreAsOperationState(const SimpleStr& text);

// Questions to the user (Yes or No) with their caption. The window program sets an asker that
// shows a message box; the programming library sets none, and without one every question is
// answered No (nothing the question offers is done).
using QuestionAsker = std::function<bool(const SimpleStr& text, const SimpleStr& caption)>;
void SetQuestionAsker(QuestionAsker asker);  // an empty asker restores "no questions"
bool AskYesNo(const SimpleStr& text, const SimpleStr& caption);
// Whether a program set an asker: confirmations only the window program asks are skipped without.
bool QuestionAskerSet();

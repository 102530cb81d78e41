// Swapping the current target object while someone polls its progress. A new object takes over the
// progress block in use, so a progress display keeps one block for a whole run, whatever objects
// the run makes (a connect replacing the plain object by its series class, continuous programming
// making one per cycle): counters, texts, ContinuousMode and MorePhases carry across the swap.
#pragma once

#include <memory>

#include "targets/progress_state.h"
#include "targets/qz32mcu.h"

// Replaces CurrentTarget (none when `target` is empty). The new object takes over the block of the
// object it replaces, or, with no object current, the block a ProgressBlockHold keeps; otherwise it
// keeps its own. Every replacement of the target object in a program goes through here.
void ReplaceCurrentTarget(std::unique_ptr<QZ32MCU> target);

// The block the current object reports on (the held one while no object is current); empty with
// neither. Safe from any thread: the block outlives its objects for as long as it is held.
std::shared_ptr<ProgressBlock> ProgressBlockInUse();

// Keeps a run's block in use across a swap through no object at all (a disconnect and a connect
// inside one run). One hold at a time; the worker makes it for its run.
class ProgressBlockHold {
public:
    explicit ProgressBlockHold(std::shared_ptr<ProgressBlock> block);
    ~ProgressBlockHold();
    ProgressBlockHold(const ProgressBlockHold&) = delete;
    ProgressBlockHold& operator=(const ProgressBlockHold&) = delete;
};

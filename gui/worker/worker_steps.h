// The bodies of worker commands 0 to 4, each over the worker's inputs, its host and the current
// target object.
#pragma once

#include "gui/worker/base_thread.h"

namespace qz::gui {

void RunMassErase(base_thread& worker);
void RunErasePages(base_thread& worker);
void RunProgram(base_thread& worker);
void RunReadFullChip(base_thread& worker);
void RunReadRange(base_thread& worker);
void RunContinuousProgram(base_thread& worker);

}  // namespace qz::gui

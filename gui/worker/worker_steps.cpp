/*
 * Gives five worker commands bodies that return at once, leaving the worker untouched.
 */
#include "gui/worker/worker_steps.h"

namespace qz::gui {

void RunMassErase(base_thread&) {}
void RunErasePages(base_thread&) {}
void RunProgram(base_thread&) {}
void RunReadFullChip(base_thread&) {}
void RunReadRange(base_thread&) {}

}  // namespace qz::gui

/*
 * Publishes operation names and state texts to the current target's progress block, and shows each
 * one to the observer if there is one. OperationScope ties them to a scope: its constructor drops
 * the previous failure cause and sets both texts, while its destructor empties only the name, so
 * the result text stays readable afterwards.
 */
#include "proglib/operation_scope.h"

#include <utility>

#include "targets/failure_cause.h"
#include "targets/target_globals.h"

namespace zorlib {

namespace {

TextObserver& Observer() {
    // A function-local static is constructed on first use, whatever the order of static
    // initialisation.
    static TextObserver observer;
    return observer;
}

}  // namespace

void ObserveOperationTexts(TextObserver observer) {
    Observer() = std::move(observer);
}

void SetOperationName(const char* name) {
    if (CurrentTarget) {
        CurrentTarget->ProgressState->OperationName.Set(name);
        if (Observer()) {
            Observer()(true, name);
        }
    }
}

void SetOperationState(const char* text) {
    if (CurrentTarget) {
        CurrentTarget->ProgressState->OperationState.Set(text);
        if (Observer()) {
            Observer()(false, text);
        }
    }
}

OperationScope::OperationScope(const char* name, const char* startText) {
    qz::targets::ClearFailureCause();
    SetOperationName(name);
    SetOperationState(startText);
}

OperationScope::~OperationScope() {
    SetOperationName("");
}

void OperationScope::Step(const char* name, const char* stateText) {
    SetOperationName(name);
    SetOperationState(stateText);
}

int32_t OperationScope::Finish(int32_t result, const char* stateText) {
    SetOperationState(stateText);
    return result;
}

}  // namespace zorlib

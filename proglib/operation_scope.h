// The operation texts of the current target object, as every operation export sets them: the name
// and the start text on entry, state texts between steps, the result text at the end, and the
// name emptied on every way out.
#pragma once

#include <cstdint>
#include <functional>

namespace zorlib {

// Sees every name and state text this library sets, in order (tests follow the texts of an
// operation with it); an empty function removes it. Not for use while an export runs.
using TextObserver = std::function<void(bool isName, const char* text)>;
void ObserveOperationTexts(TextObserver observer);

// Texts go to the target object current at the call (an export may replace it midway); without
// one they go nowhere.
void SetOperationName(const char* name);
void SetOperationState(const char* text);

class OperationScope {
public:
    // name and start text; for the CPU exports both are the same text.
    OperationScope(const char* name, const char* startText);
    ~OperationScope();  // empties the name
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    // A further step of a multi-step operation.
    void Step(const char* name, const char* stateText);
    // The state text, then `result`.
    int32_t Finish(int32_t result, const char* stateText);
};

}  // namespace zorlib

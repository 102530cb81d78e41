/*
 * Carries lines, calls and boxes from any thread to the user-interface thread through one queue in
 * a shared State, guarded by one mutex. A worker's item makes PostDrainLocked schedule a drain on
 * the target, while the main thread drains the queue itself. Drain takes items from the front and
 * runs each with the mutex released, so sinks and calls may use the bridge again. A worker in Box
 * sleeps on the condition variable until Drain answers, RequestStop sets `stopped` or Detach nulls
 * `target`.
 */
#include "gui/frame/window/ui_bridge.h"

#include <wx/event.h>
#include <wx/thread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

namespace qz::gui {

namespace {

struct BoxRequest {
    std::string text;
    long style = 0;
    int answer = 0;
    bool done = false;       // answered, or given up by its asker
    bool abandoned = false;  // the asker stopped waiting: not shown
};

using Call = std::function<void()>;
using Item = std::variant<std::string, std::shared_ptr<BoxRequest>, Call>;

}  // namespace

struct UiBridge::State {
    std::mutex mutex;
    std::condition_variable answered;
    std::deque<Item> queue;
    wxEvtHandler* target = nullptr;
    // Set from posting until a drain starts, so a burst of worker lines costs one posted event.
    bool drainPosted = false;
    // Stays true while a sink or call runs unlocked; Box reads it to recognise a question asked
    // from inside a running item.
    bool draining = false;
    bool stopped = false;
    LineSink lines;
    BoxSink boxes;

    // Under the lock: asks the user-interface thread to run the queue once.
    void PostDrainLocked(const std::shared_ptr<State>& self) {
        if (drainPosted || target == nullptr)
            return;
        drainPosted = true;
        // A weak reference, so a posted call that arrives after the State is gone does nothing.
        std::weak_ptr<State> weak = self;
        target->CallAfter([weak] {
            if (auto s = weak.lock())
                s->Drain();
        });
    }

    // Any thread: a worker's item waits for the user-interface thread's next drain; the
    // user-interface thread's own runs now, after everything queued before it.
    static void Enqueue(const std::shared_ptr<State>& self, Item item) {
        {
            std::lock_guard lock(self->mutex);
            if (self->target == nullptr)
                return;
            self->queue.push_back(std::move(item));
            if (!wxIsMainThread()) {
                self->PostDrainLocked(self);
                return;
            }
        }
        // The block above has released the mutex; Drain locks it again, and a std::mutex cannot be
        // locked twice by one thread.
        self->Drain();
    }

    void Drain() {
        std::unique_lock lock(mutex);
        drainPosted = false;
        // A box's modal loop runs queued calls again: the outer run keeps the order.
        if (draining || target == nullptr)
            return;
        draining = true;
        // Both conditions are tested again for each item, because while the lock was released
        // others may have queued more or detached the bridge.
        while (!queue.empty() && target != nullptr) {
            Item item = std::move(queue.front());
            queue.pop_front();
            if (auto* line = std::get_if<std::string>(&item)) {
                lock.unlock();
                lines(*line);
                lock.lock();
                continue;
            }
            if (auto* call = std::get_if<Call>(&item)) {
                lock.unlock();
                (*call)();
                lock.lock();
                continue;
            }
            auto box = std::get<std::shared_ptr<BoxRequest>>(item);
            if (box->abandoned)
                continue;
            lock.unlock();
            const int answer = boxes(box->text, box->style);
            lock.lock();
            // The worker may have given up while the box was open; its answer is then dropped.
            if (!box->abandoned) {
                box->answer = answer;
                box->done = true;
                // All waiters share this condition variable, so all wake and each checks its own
                // box.
                answered.notify_all();
            }
        }
        draining = false;
    }
};

UiBridge::UiBridge(wxEvtHandler* target, LineSink lines, BoxSink boxes) : state_(std::make_shared<State>()) {
    state_->target = target;
    state_->lines = std::move(lines);
    state_->boxes = std::move(boxes);
}

UiBridge::~UiBridge() {
    Detach();
}

void UiBridge::SetBeforeEachItem(std::function<void()> hook) {
    beforeEach_ = std::move(hook);
}

void UiBridge::Line(std::string text) {
    if (beforeEach_)
        beforeEach_();
    State::Enqueue(state_, std::move(text));
}

void UiBridge::Post(std::function<void()> call) {
    if (beforeEach_)
        beforeEach_();
    State::Enqueue(state_, Call(std::move(call)));
}

int UiBridge::Box(std::string text, long style, int stopAnswer) {
    if (beforeEach_)
        beforeEach_();
    auto box = std::make_shared<BoxRequest>();
    box->text = std::move(text);
    box->style = style;
    std::unique_lock lock(state_->mutex);
    if (state_->target == nullptr)
        return stopAnswer;
    if (wxIsMainThread()) {
        // Asked while another box is open (the queue is being run): shown at once.
        if (state_->draining) {
            lock.unlock();
            return state_->boxes(box->text, box->style);
        }
        // The main thread cannot sleep until a posted drain, since it is the one that would run
        // it. It drains here instead, and the items queued earlier come before this box.
        state_->queue.emplace_back(box);
        lock.unlock();
        state_->Drain();
        return box->answer;
    }
    state_->queue.emplace_back(box);
    if (state_->stopped) {
        box->abandoned = true;
        return stopAnswer;
    }
    state_->PostDrainLocked(state_);
    // Waiting releases the mutex, which lets Drain proceed. The condition also filters out
    // wake-ups meant for another worker's box.
    state_->answered.wait(lock, [&] { return box->done || state_->stopped || state_->target == nullptr; });
    if (box->done)
        return box->answer;
    // The request may still be queued or on screen: the mark makes Drain skip it or ignore its
    // answer, and the shared pointer keeps it valid after this return.
    box->abandoned = true;
    return stopAnswer;
}

void UiBridge::RequestStop() {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->answered.notify_all();
}

void UiBridge::ClearStop() {
    std::lock_guard lock(state_->mutex);
    state_->stopped = false;
}

void UiBridge::Detach() {
    std::lock_guard lock(state_->mutex);
    state_->target = nullptr;
    state_->queue.clear();
    state_->answered.notify_all();
}

void UiBridge::Drain() {
    state_->Drain();
}

}  // namespace qz::gui

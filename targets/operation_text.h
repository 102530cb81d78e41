// A text that one thread sets while another reads it. Every text set is kept in a process-wide
// pool that is never freed (equal texts share one copy), so a pointer a reader took stays valid
// whatever the writer does next, also after the target object is gone.
#pragma once

#include <atomic>
#include <string_view>

// The pooled copy of a text; valid for the life of the process.
const char* PooledText(std::string_view text);

class OperationText {
public:
    void Set(std::string_view text) { text_.store(PooledText(text), std::memory_order_release); }
    void Set(const char* text) { Set(std::string_view(text ? text : "")); }
    void Clear() { text_.store("", std::memory_order_release); }

    OperationText& operator=(std::string_view text) {
        Set(text);
        return *this;
    }
    OperationText& operator=(const char* text) {
        Set(text);
        return *this;
    }

    // Never null.
    const char* Text() const { return text_.load(std::memory_order_acquire); }
    bool IsEmpty() const { return *Text() == '\0'; }

private:
    std::atomic<const char*> text_{""};
};

#include "targets/operation_text.h"

#include <mutex>
#include <string>
#include <unordered_set>

const char* PooledText(std::string_view text) {
    if (text.empty()) {
        return "";
    }
    // Deliberately never destroyed: readers may hold pointers until the process ends.
    static std::mutex* const lock = new std::mutex;
    static std::unordered_set<std::string>* const pool = new std::unordered_set<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    // Elements of an unordered_set never move, so the pointer survives later insertions.
    return pool->emplace(text).first->c_str();
}

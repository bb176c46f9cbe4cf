#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace ranging_ui::ui {

// Runs work(s) for every share s below `shares`, each on a thread of its
// own but the last, which runs on this thread, as do the shares of threads
// that cannot be started. Returns once every share is done.
template <class Work>
void run_in_shares(std::size_t shares, const Work& work) {
    std::vector<std::jthread> threads;
    std::size_t s = 0;
    try {
        threads.reserve(shares);
        for (; s + 1 < shares; ++s) {
            threads.emplace_back([&work, s] { work(s); });
        }
    } catch (const std::system_error&) {
    }
    for (; s < shares; ++s) {
        work(s);
    }
}

}  // namespace ranging_ui::ui

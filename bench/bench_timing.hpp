#pragma once

// The timing the C++ benchmarks share.

#include <chrono>
#include <functional>

// The mean wall time of one call of body over `reps` calls, in microseconds.
inline double micros_per_call(int reps, const std::function<void()>& body) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) body();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / reps;
}

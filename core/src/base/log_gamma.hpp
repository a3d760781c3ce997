#pragma once

// log|Γ(x)| without the sign that std::lgamma stores in a process-wide
// variable: estimates run on several threads at once.

#include <math.h>

namespace quenlith {

inline double log_gamma(double x) {
    int sign = 0;
    return ::lgamma_r(x, &sign);
}

}  // namespace quenlith

#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>

namespace quenlith {

// The one owner of an MPFR number in the system. Copying keeps the
// precision of the source and the exact value.
class MpFloat {
public:
    explicit MpFloat(mpfr_prec_t prec) { mpfr_init2(v_, prec); mpfr_set_zero(v_, 1); }
    MpFloat(double x, mpfr_prec_t prec) { mpfr_init2(v_, prec); mpfr_set_d(v_, x, MPFR_RNDN); }
    MpFloat(const MpFloat& o) { mpfr_init2(v_, mpfr_get_prec(o.v_)); mpfr_set(v_, o.v_, MPFR_RNDN); }
    MpFloat(MpFloat&& o) noexcept {
        // Leave the source a valid 2-bit zero so its destructor stays sound.
        v_[0] = o.v_[0];
        mpfr_init2(o.v_, 2);
        mpfr_set_zero(o.v_, 1);
    }
    MpFloat& operator=(const MpFloat& o) {
        if (this != &o) {
            mpfr_set_prec(v_, mpfr_get_prec(o.v_));
            mpfr_set(v_, o.v_, MPFR_RNDN);
        }
        return *this;
    }
    MpFloat& operator=(MpFloat&& o) noexcept {
        if (this != &o) mpfr_swap(v_, o.v_);
        return *this;
    }
    ~MpFloat() { mpfr_clear(v_); }

    mpfr_ptr get() noexcept { return v_; }
    mpfr_srcptr get() const noexcept { return v_; }
    mpfr_prec_t prec() const noexcept { return mpfr_get_prec(v_); }
    bool is_nan() const noexcept { return mpfr_nan_p(v_) != 0; }
    double to_double() const noexcept { return mpfr_get_d(v_, MPFR_RNDN); }

private:
    mpfr_t v_;
};

}  // namespace quenlith

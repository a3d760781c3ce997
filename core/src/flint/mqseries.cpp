/*
 * Computes truncated power series in one variable whose coefficients are multivariate polynomials
 * over the rationals, on top of FLINT's fmpq_mpoly. A polynomial lives in two forms, a sorted term
 * list and a FLINT polynomial; the list is turned into the FLINT form on first need, and a caller
 * that asks for the writable FLINT form makes the list go. Series products and recurrences pass
 * each coefficient product through the budget before FLINT runs it, then hand the finished
 * coefficients in ascending order to a builder that checks their size and gives them back to later
 * steps. A refused budget or bound comes back as an empty optional, while a broken precondition
 * panics.
 */
#include "flint/mqseries.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include "base/cancel.hpp"
#include "base/panic.hpp"

namespace quenlith::flint {

namespace {

// For preconditions of the caller. Running out of budget is an ordinary outcome and goes back as
// false or an empty optional instead.
void require(bool ok, const char* what) {
    if (!ok) panic(std::string("MQSeries: ") + what);
}

// The result is at least 1, even for 0 and 1. For n = 4 it is bit_width(3) = 2, for n = 5 it is
// bit_width(4) = 3.
std::uint64_t log2_ceil(std::uint64_t n) { return n <= 1 ? 1 : static_cast<std::uint64_t>(std::bit_width(n - 1)); }

std::uint64_t fmpz_bits_abs(const fmpz_t z) { return fmpz_bits(z); }

// What the bounds look at, measured once per coefficient.
struct Size {
    std::uint64_t terms = 0;
    // The largest exponent of any single variable, not the total degree.
    std::uint64_t degree = 0;
    // Bits of the largest integer coefficient plus those of the content's numerator and
    // denominator, as MQPoly::bits() adds them.
    std::uint64_t bits = 0;
};

// Measuring a nonzero listed polynomial also makes its FLINT form, because bits() reads that form.
Size size_of(const MQPoly& p) { return {p.terms(), p.degree(), p.bits()}; }

// Entry i belongs to coefficient i. The convolutions use one coefficient in many products, so
// measuring up front keeps FLINT from scanning it again each time.
std::vector<Size> sizes_of(const MQSeries& s) {
    std::vector<Size> out(static_cast<std::size_t>(s.length()));
    for (std::int64_t i = 0; i < s.length(); ++i) out[static_cast<std::size_t>(i)] = size_of(s.coefficient(i));
    return out;
}

// Checks a product before FLINT allocates it: its terms against the work,
// and its degree and bits against the bounds of one coefficient.
bool admit_product(const Size& a, const Size& b, MQBudget& budget) {
    const MQBounds& bd = budget.bounds();
    // Exponents add in a product, so no variable can pass the sum of the two largest exponents.
    if (a.degree + b.degree > bd.degree) return false;
    // One coefficient of the product sums at most min(terms) products, and the logarithm covers
    // the carries of that sum. With 3 and 10 terms it adds log2_ceil(4) = 2 bits.
    if (a.bits + b.bits + log2_ceil(std::min(a.terms, b.terms) + 1) > bd.bits) return false;
    // Charged last, so that a product refused for its degree or bits takes nothing from the work.
    return budget.charge(a.terms, b.terms, a.bits + b.bits);
}

// The coefficients of a series under construction, each checked against
// the bounds as it comes, and the whole against the bound of a series.
class Builder {
public:
    // The budget is held by reference and must outlive the builder. Only its bounds are read here;
    // the work is charged where the products are made.
    Builder(const MQContext& ctx, MQBudget& budget) : out_(ctx), budget_(budget) {}
    // Coefficients must come in order from index 0, zeros included, since the position is the
    // power. After false the caller has to give up the series: the running size may already count
    // the refused coefficient.
    bool push(MQPoly p) {
        const Size s = size_of(p);
        const MQBounds& bd = budget_.bounds();
        if (s.terms > bd.terms || s.degree > bd.degree || s.bits > bd.bits) return false;
        // The size of a series is the sum of terms times bits, so a coefficient of 10 terms and 64
        // bits adds 640 and a zero adds nothing.
        size_ += s.terms * s.bits;
        if (size_ > bd.series_size) return false;
        sizes_.push_back(s);
        c_.push_back(std::move(p));
        return true;
    }
    // Lets a recurrence read the coefficients it has already pushed. The reference lasts only
    // until the next push, which may move the vector's storage.
    const MQPoly& operator[](std::size_t i) const { return c_[i]; }
    const Size& size(std::size_t i) const { return sizes_[i]; }
    // Uses the builder up, hence the rvalue qualifier. set_coefficient ignores a zero past the end
    // and fills the gap when a later nonzero one arrives, so trailing zeros never reach the
    // result.
    MQSeries finish() && {
        for (std::size_t i = 0; i < c_.size(); ++i) out_.set_coefficient(static_cast<std::int64_t>(i), std::move(c_[i]));
        return std::move(out_);
    }

private:
    MQSeries out_;
    MQBudget& budget_;
    std::vector<MQPoly> c_;
    // Parallel to c_, so that a recurrence finds the size of an earlier coefficient without
    // measuring it again.
    std::vector<Size> sizes_;
    std::uint64_t size_ = 0;
};

// acc += a · b · scale (scale 1 when absent).
bool addmul(MQPoly& acc, const MQPoly& a, const Size& sa, const MQPoly& b, const Size& sb, MQPoly& tmp,
            MQBudget& budget, const mpq_class* scale = nullptr) {
    // A zero factor costs no work, and acc stays as it is.
    if (a.is_zero() || b.is_zero()) return true;
    if (!admit_product(sa, sb, budget)) return false;
    const auto* ctx = acc.context().raw();
    // tmp is scratch space that the caller keeps across calls; its old value is overwritten. It
    // must be of the same context as acc and a different object from it.
    fmpq_mpoly_mul(tmp.raw(), a.raw(), b.raw(), ctx);
    // The product is scaled rather than a factor, because a and b are shared with other steps of
    // the recurrence.
    if (scale) tmp.scale(*scale);
    fmpq_mpoly_add(acc.raw(), acc.raw(), tmp.raw(), ctx);
    return true;
}

// May return the reference it was given as zero, so that polynomial has to live as long as the
// result is used.
const MQPoly& coefficient_or(const MQSeries& s, std::int64_t i, const MQPoly& zero) {
    return i < s.length() ? s.coefficient(i) : zero;
}

// The coefficients k·a_k (k < n).
std::vector<MQPoly> weighted(const MQSeries& a, std::int64_t n) {
    // Entry 0 is kept although its weight makes it zero, so that the index stays equal to the
    // power.
    std::vector<MQPoly> out;
    const std::int64_t len = std::min(a.length(), n);
    out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(len, 0)));
    for (std::int64_t k = 0; k < len; ++k) {
        MQPoly p = a.coefficient(k).clone();
        p.scale(mpq_class(k));
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<Size> sizes_of(const std::vector<MQPoly>& v) {
    std::vector<Size> out;
    out.reserve(v.size());
    for (const MQPoly& p : v) out.push_back(size_of(p));
    return out;
}

}  // namespace

// The cost is the number of term pairs times the words of a coefficient: 10 by 20 terms at 200
// bits cost 200 · (1 + 3) = 800. A refusal leaves the work done so far unchanged.
bool MQBudget::charge(std::uint64_t terms_a, std::uint64_t terms_b, std::uint64_t bits) {
    // The minimum keeps the unsigned subtraction from wrapping once the work has reached its
    // bound.
    const std::uint64_t left = bounds_.work - std::min(work_, bounds_.work);
    const std::uint64_t words = 1 + bits / 64;
    // Dividing what is left, rather than multiplying the counts, makes both tests free of
    // overflow. Once they pass, the products below fit in what is left.
    if (terms_a != 0 && terms_b > left / terms_a) return false;
    const std::uint64_t products = terms_a * terms_b;
    if (products != 0 && words > left / products) return false;
    work_ += products * words;
    // Every product of the recurrences is charged here first, so this is
    // where a long expansion answers Ctrl-C.
    poll_cancel();
    return true;
}

// With nvars 0 the FLINT context still gets one variable. Exponent lists are therefore width()
// long inside, and the methods that hand exponents out as vectors cut them to nvars(). The
// lexicographic order is the one from_sorted_terms() checks for.
MQContext::MQContext(std::size_t nvars) : nvars_(nvars) {
    // FLINT's contexts want at least one variable.
    fmpq_mpoly_ctx_init(ctx_, static_cast<slong>(std::max<std::size_t>(nvars, 1)), ORD_LEX);
}

MQContext::~MQContext() { fmpq_mpoly_ctx_clear(ctx_); }

// Keeps a pointer to the context, which must stay at its address and outlive the polynomial: the
// destructor still needs it.
MQPoly::MQPoly(const MQContext& ctx) : ctx_(&ctx) { fmpq_mpoly_init(p_, ctx_->raw()); }

MQPoly::~MQPoly() { fmpq_mpoly_clear(p_, ctx_->raw()); }

// Leaves the source as a zero polynomial in FLINT form. Its flags have to be reset because its
// lists have been moved away, while p_ now holds the fresh zero it was swapped with.
MQPoly::MQPoly(MQPoly&& o) noexcept
    : ctx_(o.ctx_), listed_(o.listed_), made_(o.made_), list_c_(std::move(o.list_c_)), list_e_(std::move(o.list_e_)),
      list_content_(std::move(o.list_content_)) {
    fmpq_mpoly_init(p_, ctx_->raw());
    fmpq_mpoly_swap(p_, o.p_, ctx_->raw());
    o.listed_ = false;
    o.made_ = true;
}

// Swaps everything but the context, so the old value ends up in the source and is freed with it.
// The two contexts must be the same object, since p_ is laid out for its own one.
MQPoly& MQPoly::operator=(MQPoly&& o) noexcept {
    if (this != &o) {
        if (ctx_ != o.ctx_) panic("MQPoly: polynomials of two contexts");
        fmpq_mpoly_swap(p_, o.p_, ctx_->raw());
        std::swap(listed_, o.listed_);
        std::swap(made_, o.made_);
        list_c_.swap(o.list_c_);
        list_e_.swap(o.list_e_);
        list_content_.swap(o.list_content_);
    }
    return *this;
}

// Const to the caller, yet it fills p_ on the first call. The list stays valid beside it, so later
// reads can still use either form.
const fmpq_mpoly_struct* MQPoly::flint_form() const {
    if (!made_) {
        const std::size_t w = ctx_->width();
        // From nothing: a making that an allocation stopped leaves no terms
        // behind for the next one to add to.
        fmpq_mpoly_zero(p_, ctx_->raw());
        fmpq_t q;
        fmpq_init(q);
        for (std::size_t i = 0; i < list_c_.size(); ++i) {
            fmpq_set_mpq(q, list_c_[i].get_mpq_t());
            fmpq_mpoly_push_term_fmpq_ui(p_, q, list_e_.data() + i * w, ctx_->raw());
        }
        fmpq_clear(q);
        // In FLINT's order already: combining makes the form canonical.
        fmpq_mpoly_combine_like_terms(p_, ctx_->raw());
        made_ = true;
    }
    return p_;
}

fmpq_mpoly_struct* MQPoly::raw() {
    // The list may be the only form so far, so the FLINT form has to be made before the list is
    // dropped.
    flint_form();
    // The caller may write through the pointer, and such a change would not reach the list or its
    // cached content.
    listed_ = false;
    list_c_.clear();
    list_e_.clear();
    list_content_.reset();
    return p_;
}

MQPoly MQPoly::constant(const MQContext& ctx, const mpq_class& c) {
    MQPoly r(ctx);
    fmpq_t q;
    fmpq_init(q);
    fmpq_set_mpq(q, c.get_mpq_t());
    fmpq_mpoly_set_fmpq(r.p_, q, ctx.raw());
    fmpq_clear(q);
    return r;
}

MQPoly MQPoly::generator(const MQContext& ctx, std::size_t var) {
    // Tested against nvars() and not the width, so the extra variable of a context without
    // variables cannot be asked for.
    require(var < ctx.nvars(), "generator out of range");
    MQPoly r(ctx);
    fmpq_mpoly_gen(r.p_, static_cast<slong>(var), ctx.raw());
    return r;
}

// Accepts terms in any order, with repeated exponents or zero coefficients. An exponent list
// shorter than the context's variables counts as zero in the rest.
MQPoly MQPoly::from_terms(const MQContext& ctx, const std::vector<Term>& terms) {
    MQPoly r(ctx);
    std::vector<flint_ulong> e(ctx.width());
    fmpq_t q;
    fmpq_init(q);
    for (const auto& [c, exps] : terms) {
        require(exps.size() <= ctx.nvars(), "term with more variables than its context");
        // The buffer is shared by all terms, so a short list would otherwise keep the tail of the
        // term before it.
        std::fill(e.begin(), e.end(), 0);
        std::copy(exps.begin(), exps.end(), e.begin());
        fmpq_set_mpq(q, c.get_mpq_t());
        fmpq_mpoly_push_term_fmpq_ui(r.p_, q, e.data(), ctx.raw());
    }
    fmpq_clear(q);
    // Combining merges only neighbouring terms, so sorting must come first. Given x, y and 2x,
    // sorting brings the two x terms together and combining makes them 3x.
    fmpq_mpoly_sort_terms(r.p_, ctx.raw());
    fmpq_mpoly_combine_like_terms(r.p_, ctx.raw());
    return r;
}

// Takes over the lists as they are and leaves the FLINT form to flint_form(). Each term owns
// width() consecutive exponents.
MQPoly MQPoly::from_sorted_terms(const MQContext& ctx, std::vector<mpq_class> coefficients,
                                 std::vector<flint_ulong> exponents) {
    const std::size_t w = ctx.width();
    require(exponents.size() == coefficients.size() * w, "exponent lists of another length");
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        // is_zero() and terms() go by the number of listed terms, so a zero term would give wrong
        // answers.
        require(sgn(coefficients[i]) != 0, "a zero term");
        if (i > 0) {
            const flint_ulong* prev = exponents.data() + (i - 1) * w;
            const flint_ulong* cur = exponents.data() + i * w;
            // Strictly decreasing, so equal neighbours are refused too: with two variables the
            // exponents (2, 0) must come before (1, 5), and a second (2, 0) panics.
            require(std::lexicographical_compare(cur, cur + w, prev, prev + w), "terms out of order");
        }
    }
    MQPoly r(ctx);
    r.listed_ = true;
    // p_ is still the zero polynomial from the constructor, and this flag keeps it from being
    // taken for the value.
    r.made_ = false;
    r.list_c_ = std::move(coefficients);
    r.list_e_ = std::move(exponents);
    return r;
}

// The index means the same term in both forms, because the list is held to the lexicographic order
// FLINT uses. The coefficient is the full rational one, content included.
mpq_class MQPoly::term_coefficient(std::size_t i) const {
    require(i < terms(), "term out of range");
    if (listed_) return list_c_[i];
    fmpq_t q;
    fmpq_init(q);
    fmpq_mpoly_get_term_coeff_fmpq(q, p_, static_cast<slong>(i), ctx_->raw());
    mpq_class r;
    fmpq_get_mpq(r.get_mpq_t(), q);
    fmpq_clear(q);
    return r;
}

// The buffer must have width() entries, which is one more than nvars() when the context has no
// variables.
void MQPoly::term_exponents(std::size_t i, std::span<flint_ulong> e) const {
    require(i < terms() && e.size() == ctx_->width(), "term out of range");
    if (listed_) {
        std::copy(listed_exponents(i), listed_exponents(i) + e.size(), e.begin());
        return;
    }
    fmpq_mpoly_get_term_exp_ui(e.data(), p_, static_cast<slong>(i), ctx_->raw());
}

std::vector<MQPoly::Term> MQPoly::rational_terms() const {
    std::vector<Term> out;
    const std::size_t n = terms();
    out.reserve(n);
    std::vector<flint_ulong> e(ctx_->width());
    for (std::size_t i = 0; i < n; ++i) {
        term_exponents(i, e);
        out.push_back({term_coefficient(i),
                       std::vector<std::uint64_t>(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(ctx_->nvars()))});
    }
    return out;
}

// Reads the polynomial as one in var: entry k is the coefficient of var^k, with var itself
// removed. For 3x²y + x² + 5 in x this gives 5, 0 and 3y + 1. The zero polynomial gives an empty
// vector.
std::vector<MQPoly> MQPoly::coefficients_in(std::size_t var) const {
    require(var < ctx_->nvars(), "variable out of range");
    std::vector<std::vector<Term>> parts;
    for (Term& t : rational_terms()) {
        const std::uint64_t k = t.second[var];
        t.second[var] = 0;
        // Grows to the exponent found, so powers that do not occur become empty parts and then
        // zero polynomials.
        if (parts.size() <= k) parts.resize(k + 1);
        parts[k].push_back(std::move(t));
    }
    std::vector<MQPoly> out;
    out.reserve(parts.size());
    for (const auto& part : parts) out.push_back(from_terms(*ctx_, part));
    return out;
}

// Copies whichever forms exist. When the FLINT form is not made, the copy's p_ stays zero and the
// copied flag says so.
MQPoly MQPoly::clone() const {
    MQPoly r(*ctx_);
    if (made_) fmpq_mpoly_set(r.p_, p_, ctx_->raw());
    r.listed_ = listed_;
    r.made_ = made_;
    r.list_c_ = list_c_;
    r.list_e_ = list_e_;
    r.list_content_ = list_content_;
    return r;
}

bool MQPoly::is_zero() const { return listed_ ? list_c_.empty() : fmpq_mpoly_is_zero(p_, ctx_->raw()); }

bool MQPoly::is_one() const {
    if (!listed_) return fmpq_mpoly_is_one(p_, ctx_->raw());
    const flint_ulong* e = listed_exponents(0);
    // The count is tested first because an empty list has no exponents to look at.
    return list_c_.size() == 1 && list_c_[0] == 1 &&
           std::all_of(e, e + ctx_->width(), [](flint_ulong v) { return v == 0; });
}

// The value when the polynomial is constant, with 0 for the zero polynomial, and none when a
// variable occurs. scale() and inverse() use it to replace a polynomial product by a scaling.
std::optional<mpq_class> MQPoly::rational() const {
    if (listed_) {
        if (list_c_.empty()) return mpq_class(0);
        const flint_ulong* e = listed_exponents(0);
        if (list_c_.size() == 1 && std::all_of(e, e + ctx_->width(), [](flint_ulong v) { return v == 0; }))
            return list_c_[0];
        return std::nullopt;
    }
    if (!fmpq_mpoly_is_fmpq(p_, ctx_->raw())) return std::nullopt;
    fmpq_t q;
    fmpq_init(q);
    fmpq_mpoly_get_fmpq(q, p_, ctx_->raw());
    mpq_class r;
    fmpq_get_mpq(r.get_mpq_t(), q);
    fmpq_clear(q);
    return r;
}

std::uint64_t MQPoly::terms() const {
    return listed_ ? list_c_.size() : static_cast<std::uint64_t>(fmpq_mpoly_length(p_, ctx_->raw()));
}

std::uint64_t MQPoly::bits() const {
    if (is_zero()) return 0;
    const fmpq_mpoly_struct* f = flint_form();
    // FLINT returns the bit count negated when some coefficient is negative, hence the absolute
    // value below. For (6/5)x − 4/5 the content is 2/5 and the integer part 3x − 2, which gives 2
    // + 2 + 3 = 7 bits.
    const slong m = fmpz_mpoly_max_bits(f->zpoly);
    return static_cast<std::uint64_t>(m < 0 ? -m : m) + fmpz_bits_abs(fmpq_numref(f->content)) +
           fmpz_bits_abs(fmpq_denref(f->content));
}

// x²y³ has degree 3 here, the largest single exponent, and not 5. Zero has degree 0.
std::uint64_t MQPoly::degree() const {
    if (is_zero()) return 0;
    if (listed_) return *std::max_element(list_e_.begin(), list_e_.end());
    std::vector<slong> degs(ctx_->width());
    fmpq_mpoly_degrees_si(degs.data(), p_, ctx_->raw());
    slong d = 0;
    for (slong v : degs) d = std::max(d, v);
    return static_cast<std::uint64_t>(d);
}

// Indices in ascending order. Both branches stop at nvars(), so the extra variable of a context
// without variables is never reported.
std::vector<std::size_t> MQPoly::used_variables() const {
    std::vector<std::size_t> out;
    const std::size_t w = ctx_->width();
    if (listed_) {
        std::vector<char> used(ctx_->nvars(), 0);
        for (std::size_t i = 0; i < list_c_.size(); ++i) {
            const flint_ulong* e = listed_exponents(i);
            for (std::size_t v = 0; v < used.size(); ++v) used[v] |= static_cast<char>(e[v] != 0);
        }
        for (std::size_t v = 0; v < used.size(); ++v)
            if (used[v] != 0) out.push_back(v);
        return out;
    }
    std::vector<int> used(w, 0);
    fmpq_mpoly_used_vars(used.data(), p_, ctx_->raw());
    for (std::size_t v = 0; v < ctx_->nvars(); ++v)
        if (used[v] != 0) out.push_back(v);
    return out;
}

const mpq_class& MQPoly::list_content() const {
    // FLINT's: the primitive part's leading coefficient is positive.
    if (!list_content_) {
        // The gcd of the numerators over the lcm of the denominators: for 4/3 and 6/5 it is 2/15,
        // which leaves the integers 10 and 9. The list must not be empty, since the sign is read
        // from its first term.
        mpz_class g = 0, l = 1;
        for (const mpq_class& c : list_c_) {
            mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), c.get_num_mpz_t());
            mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
        }
        mpq_class r(g, l);
        r.canonicalize();
        if (sgn(list_c_[0]) < 0) r = -r;
        // Kept until negate(), scale() or raw() resets it, so a loop over integer_coefficient()
        // works the gcd out once.
        list_content_ = std::move(r);
    }
    return *list_content_;
}

mpq_class MQPoly::content() const {
    if (listed_) {
        if (list_c_.empty()) return 0;
        // For a single term the content is the coefficient itself, sign included, and
        // integer_coefficient() answers 1 to match.
        if (list_c_.size() == 1) return list_c_[0];
        return list_content();
    }
    mpq_class r;
    fmpq_get_mpq(r.get_mpq_t(), p_->content);
    return r;
}

// content() times this value is the coefficient of term i. With the coefficients 4/3 and 6/5 the
// content 2/15 gives 10 for the first term and 9 for the second.
mpz_class MQPoly::integer_coefficient(std::size_t i) const {
    require(i < terms(), "term out of range");
    if (listed_) {
        if (list_c_.size() == 1) return 1;
        mpq_class q;
        mpq_div(q.get_mpq_t(), list_c_[i].get_mpq_t(), list_content().get_mpq_t());
        require(mpz_cmp_ui(q.get_den_mpz_t(), 1) == 0, "content does not divide a coefficient");
        mpz_class r;
        // Takes the numerator out of the local quotient without copying its digits.
        mpz_swap(r.get_mpz_t(), mpq_numref(q.get_mpq_t()));
        return r;
    }
    mpz_class r;
    fmpz_get_mpz(r.get_mpz_t(), p_->zpoly->coeffs + i);
    return r;
}

std::vector<std::uint64_t> MQPoly::exponents(std::size_t i) const {
    std::vector<flint_ulong> e(ctx_->width());
    term_exponents(i, e);
    return std::vector<std::uint64_t>(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(ctx_->nvars()));
}

// When both forms exist both must change, or they would stand for different polynomials. The
// content carries the leading sign, so its cache goes as well.
void MQPoly::negate() {
    if (made_) fmpq_mpoly_neg(p_, p_, ctx_->raw());
    for (mpq_class& c : list_c_) c = -c;
    list_content_.reset();
}

void MQPoly::scale(const mpq_class& c) {
    // Multiplying by zero would leave zero terms in the list, which the listed form must not hold,
    // so the list is emptied instead.
    if (listed_ && sgn(c) == 0) {
        list_c_.clear();
        list_e_.clear();
    }
    for (mpq_class& v : list_c_) v *= c;
    list_content_.reset();
    // A FLINT form not made yet needs nothing, because it will be built from the list already
    // scaled.
    if (made_) {
        fmpq_t q;
        fmpq_init(q);
        fmpq_set_mpq(q, c.get_mpq_t());
        fmpq_mpoly_scalar_mul_fmpq(p_, p_, q, ctx_->raw());
        fmpq_clear(q);
    }
}

// Both operands must belong to the context of a. No budget is asked; MQSeries::add checks the sum
// when it pushes it.
MQPoly MQPoly::add(const MQPoly& a, const MQPoly& b) {
    MQPoly r(*a.ctx_);
    fmpq_mpoly_add(r.p_, a.flint_form(), b.flint_form(), a.ctx_->raw());
    return r;
}

MQPoly MQPoly::sub(const MQPoly& a, const MQPoly& b) {
    MQPoly r(*a.ctx_);
    fmpq_mpoly_sub(r.p_, a.flint_form(), b.flint_form(), a.ctx_->raw());
    return r;
}

// An empty optional means that the budget refused the product. A zero factor gives the zero
// polynomial and costs nothing.
std::optional<MQPoly> MQPoly::mul(const MQPoly& a, const MQPoly& b, MQBudget& budget) {
    MQPoly r(*a.ctx_);
    if (a.is_zero() || b.is_zero()) return r;
    if (!admit_product(size_of(a), size_of(b), budget)) return std::nullopt;
    fmpq_mpoly_mul(r.p_, a.flint_form(), b.flint_form(), a.ctx_->raw());
    return r;
}

// exact_quotient() takes no budget, so the cost of a division has to be charged apart from it.
bool MQPoly::charge_division(const MQPoly& a, const MQPoly& b, MQBudget& budget) {
    // Division costs about what the product of the quotient and b does.
    return budget.charge(a.terms(), b.terms(), a.bits() + b.bits());
}

// None when b is zero or does not divide a exactly: x² − 1 by x − 1 gives x + 1, but x by x + 1
// gives none.
std::optional<MQPoly> MQPoly::exact_quotient(const MQPoly& a, const MQPoly& b) {
    if (b.is_zero()) return std::nullopt;
    MQPoly r(*a.ctx_);
    if (!fmpq_mpoly_divides(r.p_, a.flint_form(), b.flint_form(), a.ctx_->raw())) return std::nullopt;
    return r;
}

MQSeries MQSeries::lift(const MQContext& ctx, const QSeries& q) {
    MQSeries r(ctx);
    const std::int64_t n = q.length();
    r.c_.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) r.c_.push_back(MQPoly::constant(ctx, q.coefficient(i)));
    r.trim();
    return r;
}

// A zero polynomial gives the empty series, because trim() removes it again.
MQSeries MQSeries::constant(MQPoly c) {
    MQSeries r(c.context());
    r.c_.push_back(std::move(c));
    r.trim();
    return r;
}

MQSeries MQSeries::clone() const {
    MQSeries r(*ctx_);
    r.c_.reserve(c_.size());
    for (const MQPoly& p : c_) r.c_.push_back(p.clone());
    return r;
}

// Keeps the rule that the last stored coefficient is nonzero, so the zero series is the empty one
// and the length is the degree plus 1. Zeros further down stay.
void MQSeries::trim() {
    while (!c_.empty() && c_.back().is_zero()) c_.pop_back();
}

// The zero series has no such index and gives its length, which is 0.
std::int64_t MQSeries::lowest_index() const {
    for (std::size_t i = 0; i < c_.size(); ++i)
        if (!c_[i].is_zero()) return static_cast<std::int64_t>(i);
    return length();
}

// Writing index 4 of a series of length 2 fills 2 and 3 with zeros. A zero past the end changes
// nothing, and a zero written at the top shortens the series. Contexts are compared by address.
void MQSeries::set_coefficient(std::int64_t i, MQPoly c) {
    require(i >= 0 && &c.context() == ctx_, "coefficient of another context");
    const auto at = static_cast<std::size_t>(i);
    if (at >= c_.size()) {
        if (c.is_zero()) return;
        while (c_.size() <= at) c_.emplace_back(*ctx_);
    }
    c_[at] = std::move(c);
    trim();
}

std::uint64_t MQSeries::bits() const {
    std::uint64_t b = 0;
    for (const MQPoly& p : c_) b = std::max(b, p.bits());
    return b;
}

// Divides by the k-th power of the variable by dropping the first k coefficients, whatever their
// values. The top coefficient stays last, so no trim is needed; a k past the length empties the
// series.
void MQSeries::shift_down(std::int64_t k) {
    if (k <= 0) return;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(k, length()));
    c_.erase(c_.begin(), c_.begin() + static_cast<std::ptrdiff_t>(n));
}

void MQSeries::shift_up(std::int64_t k) {
    // A zero series must stay empty, since padding it would store nothing but zeros.
    if (k <= 0 || c_.empty()) return;
    std::vector<MQPoly> r;
    r.reserve(c_.size() + static_cast<std::size_t>(k));
    for (std::int64_t i = 0; i < k; ++i) r.emplace_back(*ctx_);
    for (MQPoly& p : c_) r.push_back(std::move(p));
    c_ = std::move(r);
}

// Keeps the powers below n, and none for a negative n. The cut can leave a zero on top, hence the
// trim.
void MQSeries::truncate(std::int64_t n) {
    const auto m = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    if (m < c_.size()) c_.erase(c_.begin() + static_cast<std::ptrdiff_t>(m), c_.end());
    trim();
}

// Replaces the variable by its k-th power. With k = 2, three coefficients a, b, c become a, 0, b,
// 0, c, which is (3 − 1) · 2 + 1 = 5 entries ending in the same nonzero one.
void MQSeries::inflate(std::int64_t k) {
    if (k <= 1 || c_.empty()) return;
    std::vector<MQPoly> r;
    const auto len = (c_.size() - 1) * static_cast<std::size_t>(k) + 1;
    r.reserve(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (i % static_cast<std::size_t>(k) == 0) r.push_back(std::move(c_[i / static_cast<std::size_t>(k)]));
        else r.emplace_back(*ctx_);
    }
    c_ = std::move(r);
}

// Undoes inflate(): with k = 2 a length of 5 becomes 4 / 2 + 1 = 3. A nonzero coefficient at an
// index that k does not divide panics, as it would have no place in the result.
void MQSeries::deflate(std::int64_t k) {
    if (k <= 1 || c_.empty()) return;
    const auto uk = static_cast<std::size_t>(k);
    std::vector<MQPoly> r;
    r.reserve((c_.size() - 1) / uk + 1);
    for (std::size_t i = 0; i < c_.size(); ++i) {
        if (i % uk == 0) r.push_back(std::move(c_[i]));
        else require(c_[i].is_zero(), "deflation of a coefficient off the grid");
    }
    c_ = std::move(r);
    trim();
}

void MQSeries::negate() {
    for (MQPoly& p : c_) p.negate();
}

void MQSeries::scale(const mpq_class& c) {
    // Cleared rather than scaled, since the series would otherwise end in zero coefficients. A
    // nonzero factor cannot make one vanish.
    if (sgn(c) == 0) {
        c_.clear();
        return;
    }
    for (MQPoly& p : c_) p.scale(c);
}

std::optional<MQSeries> MQSeries::add(const MQSeries& a, const MQSeries& b, MQBudget& budget) {
    Builder out(*a.ctx_, budget);
    const std::int64_t n = std::max(a.length(), b.length());
    // Stands in for the coefficients past the end of the shorter series.
    const MQPoly zero(*a.ctx_);
    for (std::int64_t i = 0; i < n; ++i)
        if (!out.push(MQPoly::add(coefficient_or(a, i, zero), coefficient_or(b, i, zero)))) return std::nullopt;
    return std::move(out).finish();
}

// The product modulo the n-th power of the variable, found one coefficient at a time so that a
// bound can stop it early.
std::optional<MQSeries> MQSeries::mul(const MQSeries& a, const MQSeries& b, std::int64_t n, MQBudget& budget) {
    Builder out(*a.ctx_, budget);
    if (a.is_zero() || b.is_zero() || n <= 0) return std::move(out).finish();
    const std::int64_t la = a.length(), lb = b.length();
    const std::int64_t m = std::min(n, la + lb - 1);
    const std::vector<Size> sa = sizes_of(a), sb = sizes_of(b);
    MQPoly tmp(*a.ctx_);
    for (std::int64_t k = 0; k < m; ++k) {
        MQPoly acc(*a.ctx_);
        // Both i and k − i must lie inside their series. With lengths 3 and 2 and k = 3 the range
        // shrinks to i = 2 alone.
        for (std::int64_t i = std::max<std::int64_t>(0, k - lb + 1); i <= std::min(k, la - 1); ++i) {
            const auto ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(k - i);
            if (!addmul(acc, a.coefficient(i), sa[ui], b.coefficient(k - i), sb[uj], tmp, budget))
                return std::nullopt;
        }
        if (!out.push(std::move(acc))) return std::nullopt;
    }
    return std::move(out).finish();
}

std::optional<MQSeries> MQSeries::scale(const MQSeries& a, const MQPoly& c, MQBudget& budget) {
    Builder out(*a.ctx_, budget);
    // A constant factor needs no polynomial product and charges no work, but the results still
    // have to pass the builder's bounds.
    if (auto q = c.rational()) {
        MQSeries r = a.clone();
        r.scale(*q);
        for (std::int64_t i = 0; i < r.length(); ++i)
            if (!out.push(r.coefficient(i).clone())) return std::nullopt;
        return std::move(out).finish();
    }
    for (std::int64_t i = 0; i < a.length(); ++i) {
        auto p = MQPoly::mul(a.coefficient(i), c, budget);
        if (!p || !out.push(std::move(*p))) return std::nullopt;
    }
    return std::move(out).finish();
}

// Solves a · b = 1 one power at a time: b_m = −inv0 · sum of a_k · b_(m−k) over k from 1. The
// caller must pass as inv0 the inverse of a's constant term. For 1 − x with inv0 = 1 each b_m
// comes out as 1.
std::optional<MQSeries> MQSeries::inverse(const MQSeries& a, const MQPoly& inv0, std::int64_t n, MQBudget& budget) {
    require(!a.is_zero() && !a.coefficient(0).is_zero(), "inverse of a series without constant term");
    Builder out(*a.ctx_, budget);
    if (n <= 0) return std::move(out).finish();
    const std::vector<Size> sa = sizes_of(a);
    const Size s_inv = size_of(inv0);
    const std::optional<mpq_class> q_inv = inv0.rational();
    if (!out.push(inv0.clone())) return std::nullopt;
    MQPoly tmp(*a.ctx_);
    for (std::int64_t m = 1; m < n; ++m) {
        MQPoly acc(*a.ctx_);
        for (std::int64_t k = 1; k <= std::min(m, a.length() - 1); ++k) {
            const auto uj = static_cast<std::size_t>(m - k);
            if (!addmul(acc, a.coefficient(k), sa[static_cast<std::size_t>(k)], out[uj], out.size(uj), tmp, budget))
                return std::nullopt;
        }
        // With a rational inverse the last factor is a plain scaling, with no work charged.
        // Otherwise it is one more product that the budget may refuse.
        if (q_inv) {
            acc.scale(-*q_inv);
        } else {
            auto p = MQPoly::mul(acc, inv0, budget);
            if (!p) return std::nullopt;
            acc = std::move(*p);
            acc.negate();
        }
        (void)s_inv;
        if (!out.push(std::move(acc))) return std::nullopt;
    }
    return std::move(out).finish();
}

std::optional<MQSeries> MQSeries::pow(const MQSeries& a, std::uint64_t e, std::int64_t n, MQBudget& budget) {
    MQSeries one = MQSeries::constant(MQPoly::constant(*a.ctx_, mpq_class(1)));
    // For n ≤ 0 this empties the unit too, in line with mul(), which gives the empty series there.
    one.truncate(n);
    return power_by_squaring(std::move(one), a.clone(), e,
                             [&](const MQSeries& x, const MQSeries& y) { return mul(x, y, n, budget); });
}

std::optional<MQSeries> MQSeries::exp(const MQSeries& a, std::int64_t n, MQBudget& budget) {
    // The exponential of a nonzero constant term would not be a polynomial with rational
    // coefficients, and the recurrence starts from f_0 = 1.
    require(a.is_zero() || a.coefficient(0).is_zero(), "exp of a series with a constant term");
    Builder out(*a.ctx_, budget);
    if (n <= 0) return std::move(out).finish();
    // f' = a' f: m f_m = sum_k k a_k f_(m-k).
    const std::vector<MQPoly> ka = weighted(a, n);
    const std::vector<Size> ska = sizes_of(ka);
    if (!out.push(MQPoly::constant(*a.ctx_, mpq_class(1)))) return std::nullopt;
    MQPoly tmp(*a.ctx_);
    for (std::int64_t m = 1; m < n; ++m) {
        MQPoly acc(*a.ctx_);
        // The size is made signed before 1 is taken off, so an empty series gives −1 and the loop
        // does not run; the result is then 1.
        for (std::int64_t k = 1; k <= std::min<std::int64_t>(m, static_cast<std::int64_t>(ka.size()) - 1); ++k) {
            const auto uk = static_cast<std::size_t>(k), uj = static_cast<std::size_t>(m - k);
            if (!addmul(acc, ka[uk], ska[uk], out[uj], out.size(uj), tmp, budget)) return std::nullopt;
        }
        // For a = x this gives f_1 = 1, f_2 = 1/2 and f_3 = (1/2)/3 = 1/6.
        acc.scale(mpq_class(1, m));
        if (!out.push(std::move(acc))) return std::nullopt;
    }
    return std::move(out).finish();
}

// Returns the sine first and the cosine second. The two are built in step, because coefficient m
// of each needs the earlier coefficients of the other.
std::optional<std::pair<MQSeries, MQSeries>> MQSeries::sin_cos(const MQSeries& a, std::int64_t n, bool hyperbolic,
                                                               MQBudget& budget) {
    require(a.is_zero() || a.coefficient(0).is_zero(), "sine of a series with a constant term");
    Builder s(*a.ctx_, budget), c(*a.ctx_, budget);
    if (n <= 0) return std::pair{std::move(s).finish(), std::move(c).finish()};
    // s' = c a', c' = -s a' (+s a' for the hyperbolic pair).
    const std::vector<MQPoly> ka = weighted(a, n);
    const std::vector<Size> ska = sizes_of(ka);
    if (!s.push(MQPoly(*a.ctx_)) || !c.push(MQPoly::constant(*a.ctx_, mpq_class(1)))) return std::nullopt;
    MQPoly tmp(*a.ctx_);
    for (std::int64_t m = 1; m < n; ++m) {
        MQPoly sm(*a.ctx_), cm(*a.ctx_);
        for (std::int64_t k = 1; k <= std::min<std::int64_t>(m, static_cast<std::int64_t>(ka.size()) - 1); ++k) {
            const auto uk = static_cast<std::size_t>(k), uj = static_cast<std::size_t>(m - k);
            if (!addmul(sm, ka[uk], ska[uk], c[uj], c.size(uj), tmp, budget) ||
                !addmul(cm, ka[uk], ska[uk], s[uj], s.size(uj), tmp, budget))
                return std::nullopt;
        }
        sm.scale(mpq_class(1, m));
        // For a = x the circular pair runs s_1 = 1, c_2 = −1/2, s_3 = −1/6; the hyperbolic pair
        // has the same values without the signs.
        cm.scale(mpq_class(hyperbolic ? 1 : -1, m));
        if (!s.push(std::move(sm)) || !c.push(std::move(cm))) return std::nullopt;
    }
    return std::pair{std::move(s).finish(), std::move(c).finish()};
}

std::optional<MQSeries> MQSeries::log(const MQSeries& a, std::int64_t n, MQBudget& budget) {
    // A constant term of 1 makes the logarithm start at 0 and spares the recurrence a division by
    // a_0.
    require(!a.is_zero() && a.coefficient(0).is_one(), "log of a series whose constant term is not 1");
    Builder out(*a.ctx_, budget);
    if (n <= 0) return std::move(out).finish();
    // a l' = a': with T_j = j l_j, T_m = m a_m - sum_(k=1)^(m-1) a_k T_(m-k).
    const std::vector<Size> sa = sizes_of(a);
    // Holds T_j at index j. Keeping it beside l_j saves multiplying by j again in each later step.
    std::vector<MQPoly> t;
    std::vector<Size> st;
    // T_0 is zero and only fills index 0; the sum below stops at k = m − 1 and never reads it.
    t.emplace_back(*a.ctx_);
    st.push_back({});
    if (!out.push(MQPoly(*a.ctx_))) return std::nullopt;
    const MQPoly zero(*a.ctx_);
    MQPoly tmp(*a.ctx_);
    for (std::int64_t m = 1; m < n; ++m) {
        MQPoly acc = coefficient_or(a, m, zero).clone();
        acc.scale(mpq_class(m));
        // addmul() can only add, so the sum is gathered onto −m · a_m and the sign is turned back
        // after the loop. For 1 + x this gives T_1 = 1, T_2 = −1 and T_3 = 1, hence the
        // coefficients 1, −1/2 and 1/3.
        acc.negate();
        for (std::int64_t k = 1; k <= std::min(m - 1, a.length() - 1); ++k) {
            const auto uk = static_cast<std::size_t>(k), uj = static_cast<std::size_t>(m - k);
            if (!addmul(acc, a.coefficient(k), sa[uk], t[uj], st[uj], tmp, budget)) return std::nullopt;
        }
        acc.negate();
        MQPoly l = acc.clone();
        l.scale(mpq_class(1, m));
        st.push_back(size_of(acc));
        t.push_back(std::move(acc));
        if (!out.push(std::move(l))) return std::nullopt;
    }
    return std::move(out).finish();
}

// Works for any rational exponent, negative ones included, since a constant term of 1 makes p_0 =
// 1.
std::optional<MQSeries> MQSeries::power(const MQSeries& a, const mpq_class& alpha, std::int64_t n, MQBudget& budget) {
    require(!a.is_zero() && a.coefficient(0).is_one(), "power of a series whose constant term is not 1");
    Builder out(*a.ctx_, budget);
    if (n <= 0) return std::move(out).finish();
    // a p' = alpha a' p: m p_m = sum_k ((alpha + 1) k - m) a_k p_(m-k).
    const std::vector<Size> sa = sizes_of(a);
    if (!out.push(MQPoly::constant(*a.ctx_, mpq_class(1)))) return std::nullopt;
    MQPoly tmp(*a.ctx_);
    const mpq_class a1 = alpha + 1;
    for (std::int64_t m = 1; m < n; ++m) {
        MQPoly acc(*a.ctx_);
        for (std::int64_t k = 1; k <= std::min(m, a.length() - 1); ++k) {
            const auto uk = static_cast<std::size_t>(k), uj = static_cast<std::size_t>(m - k);
            // The division by m is already in the weight, so acc needs no scaling afterwards. For
            // 1 + x and alpha = 1/2, p_1 = 1/2 and p_2 = ((3/2 − 2)/2) · 1/2 = −1/8.
            const mpq_class w = (a1 * k - m) / m;
            // Skipping spares the charge for a product that adds nothing. For 1 + x and alpha = 2
            // the weight at m = 3 is (3 − 3)/3 = 0, which ends the square after x².
            if (sgn(w) == 0) continue;
            if (!addmul(acc, a.coefficient(k), sa[uk], out[uj], out.size(uj), tmp, budget, &w)) return std::nullopt;
        }
        if (!out.push(std::move(acc))) return std::nullopt;
    }
    return std::move(out).finish();
}

MQSeries MQSeries::derivative() const {
    MQSeries r(*ctx_);
    // Starts at 1 because the constant term vanishes; coefficient i lands at index i − 1.
    for (std::size_t i = 1; i < c_.size(); ++i) {
        MQPoly p = c_[i].clone();
        p.scale(mpq_class(static_cast<unsigned long>(i)));
        r.c_.push_back(std::move(p));
    }
    r.trim();
    return r;
}

MQSeries MQSeries::integral() const {
    MQSeries r(*ctx_);
    if (c_.empty()) return r;
    // The constant of integration is zero and takes index 0, so that coefficient i lands at i + 1,
    // divided by i + 1: 3x² becomes x³.
    r.c_.emplace_back(*ctx_);
    for (std::size_t i = 0; i < c_.size(); ++i) {
        MQPoly p = c_[i].clone();
        p.scale(mpq_class(1, static_cast<unsigned long>(i + 1)));
        r.c_.push_back(std::move(p));
    }
    r.trim();
    return r;
}

}  // namespace quenlith::flint

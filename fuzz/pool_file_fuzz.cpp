// Robustness of the pool file reader against damaged and hostile files.
//
// Property: loading any byte string either fails with a typed error, or
// gives a pool whose saved file loads back to equal nodes and saves to the
// same bytes again (save after load is a fixed point; a mutant itself need
// not re-save to its own bytes, since reserved fields, old versions and
// unreduced numbers normalise).
//
// Built as a libFuzzer target when the compiler has libFuzzer; otherwise
//   pool_file_fuzz [seconds=60] [seed=1]
// mutates valid files (bit flips, byte sets, truncation, splices, insertions,
// deletions, duplicated runs) for that long and reports the count of cases.

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/pool_file.hpp"

using namespace quenlith::kernel;

namespace {

// Re-saving a float of 2^31 bits writes hundreds of megabytes of exact
// digits; loading such a record is what matters, so the fixed-point step is
// skipped past this precision.
constexpr std::uint32_t kResavePrecisionCap = 1u << 20;

// Empty until work_dir first runs, then the one scratch directory that the whole process shares.
std::string g_dir;

// Makes the directory on the first call and returns the same path afterwards, so a libFuzzer run,
// which has no main of ours, needs no setup step. mkdtemp overwrites the X's in place, hence a
// writable array and not a string literal.
const std::string& work_dir() {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/qnlp-fuzz-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_dir = tmpl;
    }
    return g_dir;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& path, const void* data, std::size_t n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

// Compares id by id, so two pools with the same nodes in another order count as different. Equal
// lengths are checked first because the loop indexes both pools with a's ids.
bool same_nodes(const ExprPool& a, const ExprPool& b) {
    if (a.len() != b.len()) return false;
    for (ExprId i = 0; i < a.len(); ++i) {
        if (!node_eq(a.node(i), b.node(i))) return false;
    }
    return true;
}

// Each finished case adds to either loaded or one slot of errors, so cases equals loaded plus the
// sum of errors. skipped_resave counts a part of loaded, not a third outcome.
struct Counts {
    std::uint64_t cases = 0, loaded = 0, skipped_resave = 0;
    std::array<std::uint64_t, kPoolFileErrorKindCount> errors{};
};
Counts g_counts;

// Runs one input through load, save, load, save. A typed load error is a good outcome and ends the
// case early; any broken property aborts through fail.
void check_one(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = work_dir();
    std::string in = dir + "/in", out1 = dir + "/out1", out2 = dir + "/out2";
    write_bytes(in, data, size);
    ++g_counts.cases;
    // The result has three layers: the outer one is empty for a missing file, the next holds an
    // error or a pool handle, and the handle leads to the pool. That is why the pool is reached as
    // ***r.
    auto r = pool_load_from(in);
    if (!r) fail("an existing file reported as not found");
    if (!r->has_value()) {
        auto k = static_cast<std::size_t>(r->error().kind);
        // Checked before the kind is used as an index, so a stray value is reported and does not
        // write past the array.
        if (k >= g_counts.errors.size()) fail("error kind out of range");
        ++g_counts.errors[k];
        if (r->error().display().empty()) fail("empty error text");
        return;
    }
    ++g_counts.loaded;
    const ExprPool& pool = ***r;
    // The scan must come before the first checkpoint, since one such float anywhere in the pool
    // would make that save huge.
    for (ExprId id = 0; id < pool.len(); ++id) {
        const auto* f = std::get_if<Float>(&pool.node(id));
        if (f != nullptr && f->prec > kResavePrecisionCap) {
            ++g_counts.skipped_resave;
            return;
        }
    }
    if (!pool.checkpoint(out1)) fail("saving a loaded pool failed");
    auto again = pool_load_from(out1);
    if (!again || !again->has_value()) fail("a saved pool does not load");
    if (!same_nodes(pool, ***again)) fail("saved and loaded pools differ");
    if (!(**again)->checkpoint(out2)) fail("second save failed");
    // Compares the two saves with each other and not with the input, which may differ for the
    // reasons given at the top.
    if (read_bytes(out1) != read_bytes(out2)) fail("save after load is not a fixed point");
}

}  // namespace

// A violation aborts the process, which libFuzzer records as a crash, so the return value carries
// no verdict.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_one(data, size);
    return 0;
}

#ifndef QUENLITH_LIBFUZZER

namespace {

// Valid files to start from: every node kind, old versions, odd floats.
std::vector<std::string> seed_files() {
    std::vector<std::string> seeds;
    std::string path = work_dir() + "/seed";
    // Each seed overwrites the same file, so its bytes are read back at once, before the next
    // save.
    auto save = [&](const ExprPool& p) {
        if (!p.checkpoint(path)) fail("seed save failed");
        seeds.push_back(read_bytes(path));
    };
    {
        ExprPool p;
        // The non-ASCII name gives mutations a multi-byte UTF-8 sequence to break.
        ExprId x = p.symbol("x", Domain::Real), y = p.intern(Symbol{"\u03b8", Domain::Complex, false});
        // Sixty nines need 200 bits, so this integer cannot fit a machine word.
        ExprId one = p.integer(1), big = p.integer_big(mpz_class(std::string(60, '9')));
        ExprId q = p.rational(-22, 7);
        ExprId f = p.float_(0.1, 53), g = p.float_(-2.5, 7), h = p.float_(1e-300, 200);
        ExprId s = p.add({x, one, big}), m = p.mul({y, x, q});
        ExprId pw = p.pow(s, f);
        ExprId fn = p.func("sin", {pw, g, h});
        ExprId lt = p.lt(x, one), nt = p.pred_not(lt), an = p.pred_and({lt, nt, p.pred_true()});
        ExprId pc = p.piecewise({{lt, m}, {an, fn}}, p.pred_false());
        p.forall(x, lt);
        p.exists(y, pc);
        p.big_o(pw);
        p.root_sum(s, x, m);
        // NaN differs from itself and -0.0 equals 0.0 under plain double comparison, so these
        // values test that node equality and saving treat them consistently.
        p.float_(std::numeric_limits<double>::quiet_NaN(), 53);
        p.float_(-std::numeric_limits<double>::infinity(), 11);
        p.float_(-0.0, 53);
        save(p);
    }
    {
        ExprPool p;
        ExprId x = p.symbol("x", Domain::Positive);
        p.pow(p.add({x, p.integer(2)}), p.rational(1, 2));
        save(p);
    }
    // A version 1 file: no commutative byte, no quantifiers.
    std::string v1("QNLP\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00", 20);
    // The explicit lengths keep the embedded zero bytes, at which a plain C string would end. Here
    // 01 00 00 00 is the little-endian length of the name "z".
    v1 += std::string("\x00\x02\x01\x00\x00\x00z", 7);
    // The unreduced fraction -6/4, each part preceded by its length. The literal is split before
    // "4" because \x004 would be read as a single hex escape.
    v1 += std::string("\x02\x02\x00\x00\x00-6\x01\x00\x00\x00" "4", 12);
    // A count of two, then the references 1 and 0, which point back to the two records above.
    v1 += std::string("\x05\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 13);
    seeds.push_back(v1);
    return seeds;
}

// Applies one to three random edits to its own copy of m; the seeds stay unchanged. An edit that
// needs a byte does nothing once an earlier one has emptied m.
std::string mutate(std::string m, const std::vector<std::string>& seeds, std::mt19937_64& rng) {
    // Gives an index from 0 to n-1, or 0 when n is 0, which avoids a modulo by zero. Callers pass
    // size()+1 where the end position is also valid.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % (n == 0 ? 1 : n)); };
    int rounds = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; r < rounds; ++r) {
        switch (rng() % 7) {
            case 0:
                if (!m.empty()) m[pick(m.size())] ^= static_cast<char>(1u << (rng() % 8));
                break;
            case 1:
                if (!m.empty()) m[pick(m.size())] = static_cast<char>(rng());
                break;
            // The new size is between 0 and the old one, so this only truncates or leaves m as it
            // is.
            case 2: m.resize(pick(m.size() + 1)); break;
            case 3: {
                // The two cut points are independent, so the tail can start in the middle of a
                // record and the length can change.
                const std::string& o = seeds[pick(seeds.size())];
                m = m.substr(0, pick(m.size() + 1)) + o.substr(pick(o.size() + 1));
                break;
            }
            case 4: m.insert(pick(m.size() + 1), 1, static_cast<char>(rng())); break;
            case 5:
                if (!m.empty()) m.erase(pick(m.size()), 1 + pick(8));
                break;
            default: {
                if (m.empty()) break;
                std::size_t at = pick(m.size()), len = 1 + pick(16);
                // substr stops at the end of m and returns a copy, so inserting into m is sound.
                // With "abcd", at 1 and len 2, the result is "abcbcd".
                m.insert(at, m.substr(at, len));
                break;
            }
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    // The same seed gives the same sequence of mutants; how far the run gets along it depends on
    // the clock.
    std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    std::mt19937_64 rng(seed);
    std::vector<std::string> seeds = seed_files();
    // The unmodified seeds go first, so they are checked even when the time given is zero.
    for (const auto& s : seeds) check_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 256 cases, so a run can pass its end time by up to one batch.
        for (int i = 0; i < 256; ++i) {
            std::string m = mutate(seeds[rng() % seeds.size()], seeds, rng);
            check_one(reinterpret_cast<const std::uint8_t*>(m.data()), m.size());
        }
    }
    // Indexed by the numeric error kind, so the order must follow the enum and the list must grow
    // with kPoolFileErrorKindCount.
    static constexpr const char* kNames[] = {"Io",      "BadMagic",        "UnsupportedVersion", "Truncated",
                                             "InvalidUtf8", "UnknownDomainTag", "UnknownNodeTag",
                                             "UnknownPredicateKind", "InvalidNumeric", "InvalidReference"};
    std::printf("cases tried: %llu\nloaded and round-tripped: %llu\nloaded with a float too large to re-save: %llu\n",
                static_cast<unsigned long long>(g_counts.cases),
                static_cast<unsigned long long>(g_counts.loaded - g_counts.skipped_resave),
                static_cast<unsigned long long>(g_counts.skipped_resave));
    for (std::size_t k = 0; k < g_counts.errors.size(); ++k) {
        std::printf("  %-22s %llu\n", kNames[k], static_cast<unsigned long long>(g_counts.errors[k]));
    }
    std::string cleanup = work_dir();
    // rmdir removes only an empty directory, so the files go first. After an abort this code is
    // not reached, and the failing input stays in "in" for replay.
    for (const char* f : {"/in", "/out1", "/out2", "/seed"}) ::unlink((cleanup + f).c_str());
    ::rmdir(cleanup.c_str());
    return 0;
}

#endif

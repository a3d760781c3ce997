#include "flint/factor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/out_of_memory.hpp"
#include "flint/compat.hpp"
#include "flint/integer.hpp"
#include "flint/stoppable.hpp"

namespace quenlith::flint {

namespace {

std::size_t bits(const mpz_class& n) { return mpz_sizeinbase(n.get_mpz_t(), 2); }

// FLINT's factorisation grows with the bits by its own subexponential law;
// a cube of them took seconds at 200 bits for a call of milliseconds, which
// a caller may run on its own thread.
double factor_work(std::size_t b) {
    const double x = static_cast<double>(b);
    return x * x * x * std::exp2(x / 16);
}

// What FLINT holds at the peak of a factorisation, a table of primes and a
// sieve among it, with single requests of 8 MB, more than the reserve
// covers: 12 MB for a word, 21 MB at 160 bits. Asked of the memory budget
// before the call (base/out_of_memory.hpp).
double factor_peak_bytes(std::size_t b) { return (16.0 + static_cast<double>(b) / 16.0) * (1 << 20); }

// The sieve's file held 3.7 MB in FLINT 2.9 (text) and 10 MB in 3.1
// (binary) for a product of two 100-bit primes, a quarter of that 40 bits
// lower; four times as much must be free, for a sieve that needs more
// relations and for other writers of the same disk.
double sieve_file_room(std::size_t b) {
    return std::max(8.0, 40.0 * std::exp2((static_cast<double>(b) - 200.0) / 20.0)) * (1 << 20);
}

SieveUnavailable failed(const std::string& dir, int err) {
    return {fmt::format("{}: {}", dir, std::error_code(err, std::generic_category()).message())};
}

std::optional<SieveUnavailable> no_room(const std::string& dir, const std::string& name, double need) {
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) != 0) return failed(name, errno);
    if (static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize) >= need) return std::nullopt;
    return SieveUnavailable{fmt::format("{}: less than {} MB free", name, std::ceil(need / (1 << 20)))};
}

// Whether `dir` (named `name` in messages) takes a new file and has `need`
// bytes free: FLINT's sieve trusts both.
std::optional<SieveUnavailable> cannot_write(const std::string& dir, const std::string& name, double need) {
    std::string probe = dir + "/quenlith-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return failed(name, errno);
    close(fd);
    unlink(probe.c_str());
    return no_room(dir, name, need);
}

IntegerFactors factor_here(const mpz_class& n) {
    const FlintInteger f = FlintInteger::from_integer(n);
    FlintIntegerFactor fac;
    fmpz_factor(fac.raw(), f.raw());
    IntegerFactors out;
    for (std::int64_t i = 0; i < fac.count(); ++i) out.emplace_back(fac.prime(i).to_integer(), fac.exponent(i));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

#if __FLINT_RELEASE < 30000
// FLINT 2.9's sieve keeps its relations in a file of a fixed name
// ("<number>siqs.dat", the number drawn from the process id) in the working
// directory, and reads it back unchecked: a read-only directory crashes the
// process, two sieves of one process write into one file and crash or
// corrupt each other, and the user's directory gets the file, left there
// when the process ends mid-sieve. So the sieve runs on a thread of its own
// whose working directory, unshared from the process's, is a fresh private
// one in the temporary directory, removed after. (With FLINT's own threads
// the sieve would write from threads that share the process's; the core
// never gives it more than one.)
class SieveDirectory {
public:
    // On a thread whose working directory is its own.
    explicit SieveDirectory(double need) {
        // A relative TMPDIR would name a place in the user's directory.
        const char* tmp = std::getenv("TMPDIR");
        path_ = fmt::format("{}/quenlith-sieve-XXXXXX", tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
        if (mkdtemp(path_.data()) == nullptr) {
            error_ = failed(path_.substr(0, path_.rfind('/')), errno);
            path_.clear();
            return;
        }
        error_ = no_room(path_, path_, need);
        if (!error_ && chdir(path_.c_str()) != 0) error_ = failed(path_, errno);
    }
    ~SieveDirectory() {
        if (path_.empty()) return;
        // The thread ends soon after; it must not hold the directory.
        static_cast<void>(chdir("/"));
        // FLINT removes its file as it ends; what an earlier failure left
        // goes too. Without memory for the listing only the directory stays.
        if (DIR* d = opendir(path_.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    unlinkat(dirfd(d), e->d_name, 0);
            closedir(d);
        }
        rmdir(path_.c_str());
    }
    SieveDirectory(const SieveDirectory&) = delete;
    SieveDirectory& operator=(const SieveDirectory&) = delete;

    const std::optional<SieveUnavailable>& error() const { return error_; }

private:
    std::string path_;
    std::optional<SieveUnavailable> error_;
};

// Where a thread cannot have a working directory of its own (a sandbox
// that forbids unshare), the sieve writes into the process's, one sieve of
// the process at a time.
std::mutex g_shared_directory;

std::expected<IntegerFactors, SieveUnavailable> factor_with_sieve(const mpz_class& n, double work, double need) {
    return run_alone(work, [n, need]() -> std::expected<IntegerFactors, SieveUnavailable> {
        if (unshare(CLONE_FS) != 0) {
            const std::lock_guard<std::mutex> one(g_shared_directory);
            if (auto no = cannot_write(".", "the working directory", need)) return std::unexpected(std::move(*no));
            return factor_here(n);
        }
        const SieveDirectory dir(need);
        if (dir.error()) return std::unexpected(*dir.error());
        return factor_here(n);
    });
}
#else
// FLINT 3 makes the sieve's file by mkstemp in /tmp, whatever TMPDIR says,
// so that sieves never share one, in one process or in several; but it ends
// the process when the file cannot be made or written. So /tmp must take a
// file and have room before the call.
std::expected<IntegerFactors, SieveUnavailable> factor_with_sieve(const mpz_class& n, double work, double need) {
    if (auto no = cannot_write("/tmp", "/tmp", need)) return std::unexpected(std::move(*no));
    return run_stoppable(work, [n] { return factor_here(n); });
}
#endif

}  // namespace

std::expected<IntegerFactors, SieveUnavailable> factor_integer(const mpz_class& n) {
    const std::size_t b = bits(n);
    const double work = factor_work(b);
    require_memory(factor_peak_bytes(b));
    // Within a word FLINT factors by n_factor, and it never sieves a prime
    // (its sieve takes composites only): neither writes a file.
    const FlintInteger f = FlintInteger::from_integer(n);
    if (b <= 64 || fmpz_is_probabprime(f.raw()))
        return run_stoppable(work, [n]() -> std::expected<IntegerFactors, SieveUnavailable> { return factor_here(n); });
    return factor_with_sieve(n, work, sieve_file_room(b));
}

}  // namespace quenlith::flint

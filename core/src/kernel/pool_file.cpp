/*
 * Saves an expression pool as one binary file and rebuilds a pool from such a file. A header
 * (magic, version, a reserved word, record count) is followed by one record per node in id order,
 * so a record's position is its id and children are named by the positions of earlier records.
 * Saving checks the total float precision, writes a temporary file through a buffer, syncs it and
 * renames it over the target. Loading reads the records in order, checks each field before using
 * it, and interns each node into a fresh pool, which must give back the record's own position as
 * the id.
 */
#include "kernel/pool_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "base/cancel.hpp"
#include "kernel/display.hpp"

namespace quenlith::kernel {

namespace {

constexpr std::array<char, 4> kMagic{'Q', 'N', 'L', 'P'};
// Highest tag that tag_known_in accepts. A new node type needs this raised, a version rule in
// tag_known_in, and a case in both write_record and read_payload.
constexpr std::uint8_t kLastTag = 13;
// Strings are read in pieces of this size, so a length field larger than
// the file never makes the reader allocate more than the data it has seen.
constexpr std::size_t kReadChunk = 1 << 16;
constexpr int kTempNameAttempts = 100;

// Memory order Lt, Le, Gt, Ge, Eq, Ne, And, Or, Not, True, False to the
// file's numbering, and back.
constexpr std::array<std::uint8_t, 11> kKindToFile{2, 3, 4, 5, 0, 1, 6, 7, 8, 9, 10};
constexpr std::array<std::uint8_t, 11> kKindFromFile{4, 5, 0, 1, 2, 3, 6, 7, 8, 9, 10};

// Reads errno, so it has to be called before any other system call or library function that could
// overwrite it.
std::error_code last_error() { return {errno, std::system_category()}; }

// Adds a Float record's precision to the running total of its file, or the
// error of a file past the budget; the same text on saving and on loading.
std::expected<void, PoolFileError> spend_float_bits(std::uint64_t& used, std::uint32_t prec) {
    // The subtraction cannot wrap, because `used` grows only by amounts that passed this test and
    // so stays at or below the limit. With 300 bits left, a precision of 300 is accepted and 301
    // is refused, leaving `used` unchanged.
    if (prec > kMaxPoolFileFloatBits - used) {
        return std::unexpected(PoolFileError::invalid_numeric(
            fmt::format("precision: {} takes the floats of the file past {} bits in total", prec,
                        kMaxPoolFileFloatBits)));
    }
    used += prec;
    return {};
}

// ---- writing ----

class FdWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) {}

    // Small pieces collect in the buffer. A piece that does not fit first forces out what is
    // buffered, which keeps the bytes in order; if it is at least as large as the whole buffer it
    // then goes straight to the descriptor instead of being copied. A true result therefore does
    // not mean the data has reached the file: that takes a final flush().
    bool bytes(const void* data, std::size_t n) {
        const char* p = static_cast<const char*>(data);
        if (n > buf_.size() - used_) {
            if (!flush()) return false;
            if (n >= buf_.size()) return write_all(p, n);
        }
        std::memcpy(buf_.data() + used_, p, n);
        used_ += n;
        return true;
    }
    bool u8(std::uint8_t v) { return bytes(&v, 1); }
    bool u32(std::uint32_t v) {
        std::array<unsigned char, 4> b{};
        // Lowest byte first whatever the host's byte order, so 0x01020304 is stored as 04 03 02
        // 01. RecordReader::u32 rebuilds it starting from the last byte.
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        return bytes(b.data(), b.size());
    }
    bool u64(std::uint64_t v) {
        std::array<unsigned char, 8> b{};
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        return bytes(b.data(), b.size());
    }
    // Lengths and counts take 32 bits in the file. A larger size is refused with an error set
    // here, since no system call has failed to supply one and a silent cast would store a wrong
    // length.
    bool count(std::size_t n) {
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            error_ = std::make_error_code(std::errc::value_too_large);
            return false;
        }
        return u32(static_cast<std::uint32_t>(n));
    }
    bool string(std::string_view s) { return count(s.size()) && bytes(s.data(), s.size()); }
    bool ids(std::span<const ExprId> ids) {
        if (!count(ids.size())) return false;
        for (ExprId id : ids) {
            if (!u32(id)) return false;
        }
        return true;
    }
    // The destructor does not do this, so the caller must flush after the last record or lose the
    // tail of the file. The buffer counts as empty afterwards even on failure; the failure is kept
    // in error_.
    bool flush() {
        if (used_ == 0) return true;
        bool ok = write_all(buf_.data(), used_);
        used_ = 0;
        return ok;
    }
    std::error_code error() const { return error_; }

private:
    // write() may accept fewer bytes than asked, so the loop advances by what was taken until
    // nothing is left. An interruption by a signal is retried and not reported as an error.
    bool write_all(const char* p, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                error_ = last_error();
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    int fd_;
    std::array<char, kPoolFileBufferSize> buf_{};
    std::size_t used_ = 0;
    std::error_code error_{};
};

// The float text of the plain display, in base 16 with "@" before the
// exponent, so that it reads back exactly at the node's precision.
std::string pool_float_text(const MpFloat& x) {
    mpfr_srcptr v = x.get();
    // The sign is taken before the special cases because NaN, infinity and zero can each carry
    // one, and the text has to preserve it: negative zero becomes "-0", not "0".
    bool neg = mpfr_signbit(v) != 0;
    if (mpfr_nan_p(v)) return neg ? "-@NaN@" : "@NaN@";
    if (mpfr_inf_p(v)) return neg ? "-@inf@" : "@inf@";
    if (mpfr_zero_p(v)) return neg ? "-0" : "0";
    return fmt_float_digits(v, 16, "@");
}

// Writes the tag byte and then the fields in exactly the order read_payload takes them; there are
// no field names or record lengths, so a mismatch would shift the meaning of everything after it.
// The && chains stop at the first failed write, whose cause stays in the writer.
bool write_record(FdWriter& w, const ExprData& d) {
    // The variant's index is the tag stored in the file, and the reader casts that byte back to
    // Tag. Reordering the alternatives of ExprData would therefore change the file format.
    if (!w.u8(static_cast<std::uint8_t>(d.index()))) return false;
    switch (tag_of(d)) {
        case Tag::Symbol: {
            const auto& s = std::get<Symbol>(d);
            return w.u8(static_cast<std::uint8_t>(s.domain)) && w.u8(s.commutative ? 1 : 0) && w.string(s.name);
        }
        case Tag::Integer: return w.string(fmt_integer(std::get<Integer>(d).value));
        case Tag::Rational: {
            const mpq_class& q = std::get<Rational>(d).value;
            return w.string(fmt_integer(q.get_num())) && w.string(fmt_integer(q.get_den()));
        }
        case Tag::Float: {
            const auto& f = std::get<Float>(d);
            // Precision goes before the digits so that the reader can check it and create a value
            // of the right size before parsing the text into it.
            return w.u32(f.prec) && w.string(pool_float_text(f.value));
        }
        case Tag::Add: return w.ids(std::get<Add>(d).terms);
        case Tag::Mul: return w.ids(std::get<Mul>(d).factors);
        case Tag::Pow: return w.u32(std::get<Pow>(d).base) && w.u32(std::get<Pow>(d).exp);
        case Tag::Func: return w.string(std::get<Func>(d).name) && w.ids(std::get<Func>(d).args);
        case Tag::Piecewise: {
            const auto& p = std::get<Piecewise>(d);
            // The branch count covers pairs, not ids: two branches are stored as 2, then four ids,
            // then the default's id.
            if (!w.count(p.branches.size())) return false;
            for (auto [c, v] : p.branches) {
                if (!w.u32(c) || !w.u32(v)) return false;
            }
            return w.u32(p.default_value);
        }
        case Tag::Predicate: {
            const auto& p = std::get<Predicate>(d);
            return w.u8(kKindToFile[static_cast<std::size_t>(p.kind)]) && w.ids(p.args);
        }
        case Tag::Forall: return w.u32(std::get<Forall>(d).var) && w.u32(std::get<Forall>(d).body);
        case Tag::Exists: return w.u32(std::get<Exists>(d).var) && w.u32(std::get<Exists>(d).body);
        case Tag::BigO: return w.u32(std::get<BigO>(d).arg);
        case Tag::RootSum: {
            const auto& r = std::get<RootSum>(d);
            return w.u32(r.poly) && w.u32(r.var) && w.u32(r.summand);
        }
    }
    return false;
}

// Where the temporary file goes: the target's directory and the name it
// starts from. A path without a final name component (a root, or one ending
// in "..") keeps the temporary file under the path itself.
struct TempPlace {
    std::string dir;
    std::string stem;
};

TempPlace temp_place(const std::string& path) {
    std::string p = path;
    // "a/b/" and "a/b/." name the same final component as "a/b".
    for (;;) {
        // The size checks keep a lone "/" from being stripped to nothing. The loop repeats because
        // endings can be stacked: "a/b/./" becomes "a/b/.", then "a/b".
        if (p.size() > 1 && p.back() == '/') p.pop_back();
        else if (p.size() >= 2 && p.ends_with("/.")) p.resize(p.size() - 2);
        else break;
    }
    std::size_t slash = p.rfind('/');
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    if (last.empty() || last == ".." || last == "." || p == "/") {
        return {path.empty() ? "." : path, "pool"};
    }
    // "b" gives directory ".", "/b" gives "/", and "a/b" gives "a". The temporary file must share
    // the target's directory because rename() does not work across file systems.
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    return {dir, last};
}

std::string join_path(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Creates a temporary file that did not exist before, never following a
// link; returns its descriptor and path.
std::expected<std::pair<int, std::string>, std::error_code> create_temp(const TempPlace& place) {
    // Shared by all calls in the process and atomic, so that concurrent saves mix different values
    // into their names.
    static std::atomic<std::uint64_t> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // The name only has to be unlikely to clash, since O_EXCL below detects an existing file.
        // Random bits, a per-process counter and the process id are combined so that the result
        // does not rest on one source alone.
        std::uint64_t tag = (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                            (counter.fetch_add(1, std::memory_order_relaxed) * 0x9e3779b97f4a7c15ULL) ^
                            static_cast<std::uint64_t>(::getpid());
        std::string path = join_path(place.dir, fmt::format("{}.tmp.{:016x}", place.stem, tag));
        // O_EXCL makes creation fail if the name exists, so an existing file is never opened or
        // truncated here. The 0666 mode is narrowed by the process's umask.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{fd, path};
        // Only a name clash is worth another attempt with a new tag; a missing directory or denied
        // permission would fail the same way each time.
        if (errno != EEXIST) return std::unexpected(last_error());
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// Makes the rename itself durable: syncing the file covers its contents, not the directory entry
// that names it. The fsync error is captured before close(), which could overwrite errno.
std::error_code sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code ec;
    // Some file systems cannot sync a directory; the rename stands all the same.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) ec = last_error();
    ::close(fd);
    return ec;
}

// ---- reading ----

class FdReader {
public:
    explicit FdReader(int fd) : fd_(fd) {}

    // Fills `out` completely or returns false, refilling the buffer as often as needed, so a value
    // may straddle two reads. On false, part of `out` may already have been written and must not
    // be used.
    bool bytes(void* out, std::size_t n) {
        char* p = static_cast<char*>(out);
        while (n > 0) {
            if (pos_ == end_ && !fill()) return false;
            std::size_t take = std::min(n, end_ - pos_);
            std::memcpy(p, buf_.data() + pos_, take);
            pos_ += take;
            p += take;
            n -= take;
        }
        return true;
    }

    // The operating system's error when a read failed rather than ended.
    std::error_code error() const { return error_; }

private:
    // Called only when the buffer is used up, since it overwrites the contents from the start. End
    // of file and a read error both return false; only the error sets error_, and pool_load_from
    // relies on that to tell them apart.
    bool fill() {
        for (;;) {
            ssize_t r = ::read(fd_, buf_.data(), buf_.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error_ = last_error();
            if (r <= 0) return false;
            pos_ = 0;
            end_ = static_cast<std::size_t>(r);
            return true;
        }
    }

    int fd_;
    std::array<char, kPoolFileBufferSize> buf_{};
    std::size_t pos_ = 0, end_ = 0;
    std::error_code error_{};
};

// Owns the descriptor and closes it on every way out of the scope. Copying is disabled because two
// owners would close the same number twice, and by then it might belong to another file.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { ::close(fd_); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

// Decodes each sequence to its code point, because correct bit patterns alone are not enough. C3
// A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is accepted; E0 80 80 has the right shape
// but decodes to 0, below 0x800, and is refused as overlong.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // string is rejected without reading past it.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        i += len;
    }
    return true;
}

using Err = std::unexpected<PoolFileError>;

// Decodes the primitive fields of one record from the shared FdReader. Each instance carries the
// position of its record, which is the exclusive upper bound for the ids it accepts; the stream
// position lives in the FdReader, so creating a new instance per record loses nothing.
class RecordReader {
public:
    RecordReader(FdReader& r, std::uint64_t record) : r_(r), record_(record) {}

    std::expected<std::uint8_t, PoolFileError> u8() {
        std::uint8_t v;
        if (!r_.bytes(&v, 1)) return Err(PoolFileError::truncated());
        return v;
    }
    std::expected<std::uint32_t, PoolFileError> u32() {
        std::array<unsigned char, 4> b{};
        if (!r_.bytes(b.data(), b.size())) return Err(PoolFileError::truncated());
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
        return v;
    }
    std::expected<std::uint64_t, PoolFileError> u64() {
        std::array<unsigned char, 8> b{};
        if (!r_.bytes(b.data(), b.size())) return Err(PoolFileError::truncated());
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
        return v;
    }
    std::expected<std::string, PoolFileError> string() {
        auto len = u32();
        if (!len) return Err(len.error());
        std::string s;
        std::size_t left = *len;
        // Grows the string only as data arrives. A length of 150000 is read as 65536 + 65536 +
        // 18928 bytes, while a length near 4 GiB in a tiny file costs one 64 KiB piece before the
        // reader reports truncation.
        while (left > 0) {
            std::size_t take = std::min(left, kReadChunk);
            std::size_t old = s.size();
            s.resize(old + take);
            if (!r_.bytes(s.data() + old, take)) return Err(PoolFileError::truncated());
            left -= take;
        }
        if (!valid_utf8(s)) return Err(PoolFileError::invalid_utf8());
        return s;
    }
    // An id of an earlier record.
    std::expected<ExprId, PoolFileError> id() {
        auto v = u32();
        if (!v) return v;
        // Record 5 may refer to 0 through 4, and record 0 to nothing. This rules out
        // self-references and cycles and means that each child is already in the pool when its
        // parent is interned.
        if (*v >= record_) return Err(PoolFileError::invalid_reference(record_));
        return *v;
    }
    std::expected<std::vector<ExprId>, PoolFileError> id_list() {
        auto n = u32();
        if (!n) return Err(n.error());
        std::vector<ExprId> out;
        // The count comes from the file, so the reservation is capped; a longer list grows as its
        // ids are actually read.
        out.reserve(std::min<std::size_t>(*n, kReadChunk));
        for (std::uint32_t i = 0; i < *n; ++i) {
            auto v = id();
            if (!v) return Err(v.error());
            out.push_back(*v);
        }
        return out;
    }

private:
    FdReader& r_;
    std::uint64_t record_;
};

// A decimal integer: an optional "-" and at least one digit, nothing else.
std::optional<mpz_class> parse_decimal(const std::string& s) {
    std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    // Catches both the empty string and a lone "-".
    if (i == s.size()) return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    }
    mpz_class z;
    // The digits were checked above because mpz_set_str would also accept white space. The sign is
    // skipped here and applied afterwards; leading zeros are allowed, so "-007" gives -7.
    if (mpz_set_str(z.get_mpz_t(), s.c_str() + i, 10) != 0) return std::nullopt;
    if (i == 1) z = -z;
    return z;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The writer's base-16 float text: an optional "-", then "@NaN@", "@inf@",
// or hexadecimal digits with at most one "." and an optional "@" with a
// signed decimal exponent. Sets `out` (already at the record's precision)
// rounded to nearest.
bool parse_float_text(const std::string& s, MpFloat& out) {
    bool neg = !s.empty() && s[0] == '-';
    std::string_view body = std::string_view(s).substr(neg ? 1 : 0);
    if (body == "@NaN@") {
        mpfr_set_nan(out.get());
        // mpfr_set_nan leaves the sign unspecified, so it is set explicitly to keep "-@NaN@" and
        // "@NaN@" apart.
        mpfr_setsign(out.get(), out.get(), neg ? 1 : 0, MPFR_RNDN);
        return true;
    }
    if (body == "@inf@") {
        mpfr_set_inf(out.get(), neg ? -1 : 1);
        return true;
    }
    std::size_t i = 0, digits = 0;
    bool dot = false;
    for (; i < body.size() && body[i] != '@'; ++i) {
        if (body[i] == '.') {
            if (dot) return false;
            dot = true;
        } else if (is_hex_digit(body[i])) {
            ++digits;
        } else {
            return false;
        }
    }
    // At least one digit is required, so "", "-", "." and "@3" are all refused.
    if (digits == 0) return false;
    if (i < body.size()) {
        std::size_t k = i + 1;
        if (k < body.size() && (body[k] == '-' || body[k] == '+')) ++k;
        if (k == body.size()) return false;
        for (; k < body.size(); ++k) {
            if (body[k] < '0' || body[k] > '9') return false;
        }
    }
    char* end = nullptr;
    // The text is checked by hand first because mpfr_strtofr also takes forms that the writer does
    // not use, such as leading space or a "0x" prefix. The exponent after "@" is a power of 16:
    // "1.8@1" is 1.5 * 16 = 24. The end pointer confirms that the whole text was consumed.
    mpfr_strtofr(out.get(), s.c_str(), &end, 16, MPFR_RNDN);
    return end == s.c_str() + s.size();
}

std::expected<ExprData, PoolFileError> read_payload(RecordReader& rr, std::uint8_t tag, std::uint32_t version,
                                                   std::uint64_t& float_bits) {
    switch (static_cast<Tag>(tag)) {
        case Tag::Symbol: {
            auto dom = rr.u8();
            if (!dom) return Err(dom.error());
            if (*dom >= kDomainCount) return Err(PoolFileError::unknown_domain_tag(*dom));
            bool commutative = true;
            // Files before version 4 have no such byte, and their symbols load as commutative.
            // Reading it regardless of version would take the first byte of the name's length
            // instead.
            if (version >= 4) {
                auto c = rr.u8();
                if (!c) return Err(c.error());
                commutative = *c != 0;
            }
            auto name = rr.string();
            if (!name) return Err(name.error());
            return Symbol{std::move(*name), static_cast<Domain>(*dom), commutative};
        }
        case Tag::Integer: {
            auto text = rr.string();
            if (!text) return Err(text.error());
            auto z = parse_decimal(*text);
            if (!z) return Err(PoolFileError::invalid_numeric("integer: " + *text));
            return Integer{std::move(*z)};
        }
        case Tag::Rational: {
            auto num = rr.string();
            if (!num) return Err(num.error());
            auto den = rr.string();
            if (!den) return Err(den.error());
            auto n = parse_decimal(*num);
            if (!n) return Err(PoolFileError::invalid_numeric("numer: " + *num));
            auto d = parse_decimal(*den);
            // A zero denominator has to be stopped here, because canonicalize() below would divide
            // by zero.
            if (!d || *d == 0) return Err(PoolFileError::invalid_numeric("denom: " + *den));
            mpq_class q;
            mpz_swap(mpq_numref(q.get_mpq_t()), n->get_mpz_t());
            mpz_swap(mpq_denref(q.get_mpq_t()), d->get_mpz_t());
            // Brings the fraction to lowest terms with a positive denominator, which GMP expects
            // of its rationals: "6" over "-4" becomes -3/2. The swaps before it hand over the
            // parsed numbers without copying their digits.
            q.canonicalize();
            return Rational{std::move(q)};
        }
        case Tag::Float: {
            auto prec = rr.u32();
            if (!prec) return Err(prec.error());
            // The precision decides the allocation, so it is checked before
            // anything is built from it.
            if (*prec == 0 || *prec > kMaxFloatPrecision) {
                return Err(PoolFileError::invalid_numeric(fmt::format("precision: {}", *prec)));
            }
            // The total runs across all records of the file, so many floats that are each within
            // the single limit still cannot add up past the budget.
            if (auto spent = spend_float_bits(float_bits, *prec); !spent) return Err(spent.error());
            auto text = rr.string();
            if (!text) return Err(text.error());
            MpFloat v(static_cast<mpfr_prec_t>(*prec));
            if (!parse_float_text(*text, v)) return Err(PoolFileError::invalid_numeric("float: " + *text));
            return Float{*prec, std::move(v)};
        }
        case Tag::Add: {
            auto ids = rr.id_list();
            if (!ids) return Err(ids.error());
            return Add{std::move(*ids)};
        }
        case Tag::Mul: {
            auto ids = rr.id_list();
            if (!ids) return Err(ids.error());
            return Mul{std::move(*ids)};
        }
        case Tag::Pow: {
            auto b = rr.id();
            if (!b) return Err(b.error());
            auto e = rr.id();
            if (!e) return Err(e.error());
            return Pow{*b, *e};
        }
        case Tag::Func: {
            auto name = rr.string();
            if (!name) return Err(name.error());
            auto ids = rr.id_list();
            if (!ids) return Err(ids.error());
            return Func{std::move(*name), std::move(*ids)};
        }
        case Tag::Piecewise: {
            auto n = rr.u32();
            if (!n) return Err(n.error());
            std::vector<std::pair<ExprId, ExprId>> branches;
            branches.reserve(std::min<std::size_t>(*n, kReadChunk));
            for (std::uint32_t i = 0; i < *n; ++i) {
                auto c = rr.id();
                if (!c) return Err(c.error());
                auto v = rr.id();
                if (!v) return Err(v.error());
                branches.emplace_back(*c, *v);
            }
            auto def = rr.id();
            if (!def) return Err(def.error());
            return Piecewise{std::move(branches), *def};
        }
        case Tag::Predicate: {
            auto kind = rr.u8();
            if (!kind) return Err(kind.error());
            // Must come before the table lookup below, which uses the byte from the file as an
            // index.
            if (*kind >= kPredicateKindCount) return Err(PoolFileError::unknown_predicate_kind(*kind));
            auto ids = rr.id_list();
            if (!ids) return Err(ids.error());
            return Predicate{static_cast<PredicateKind>(kKindFromFile[*kind]), std::move(*ids)};
        }
        case Tag::Forall:
        case Tag::Exists: {
            auto var = rr.id();
            if (!var) return Err(var.error());
            auto body = rr.id();
            if (!body) return Err(body.error());
            // Both quantifiers have the same two fields, so they share the reading code and differ
            // only in the type built from them.
            if (tag == static_cast<std::uint8_t>(Tag::Forall)) return Forall{*var, *body};
            return Exists{*var, *body};
        }
        case Tag::BigO: {
            auto a = rr.id();
            if (!a) return Err(a.error());
            return BigO{*a};
        }
        case Tag::RootSum: {
            auto poly = rr.id();
            if (!poly) return Err(poly.error());
            auto var = rr.id();
            if (!var) return Err(var.error());
            auto summand = rr.id();
            if (!summand) return Err(summand.error());
            return RootSum{*poly, *var, *summand};
        }
    }
    return Err(PoolFileError::unknown_node_tag(tag));
}

// Tags 0 to 9 belong to every version, 10 and 11 start with version 2, 12 with version 3 and 13
// with version 5. Tag 12 in a version 2 file is thus reported as unknown even though read_payload
// could decode it.
bool tag_known_in(std::uint8_t tag, std::uint32_t version) {
    if (tag > kLastTag) return false;
    if ((tag == 10 || tag == 11) && version < 2) return false;
    if (tag == 12 && version < 3) return false;
    if (tag == 13 && version < 5) return false;
    return true;
}

PoolLoadResult read_pool(FdReader& in) {
    // Used only for the header's plain integers; with position 0 it would refuse any id.
    RecordReader header(in, 0);
    std::array<char, 4> magic{};
    if (!in.bytes(magic.data(), magic.size())) return Err(PoolFileError::truncated());
    if (magic != kMagic) return Err(PoolFileError::bad_magic());
    auto version = header.u32();
    if (!version) return Err(version.error());
    if (*version < 1 || *version > kPoolFileVersion) return Err(PoolFileError::unsupported_version(*version));
    // Read to move past the word; its value is ignored, whereas a file that ends here is still
    // reported as truncated.
    if (auto reserved = header.u32(); !reserved) return Err(reserved.error());
    auto pool = std::make_unique<ExprPool>();
    auto count = header.u64();
    if (!count) return Err(count.error());
    std::uint64_t float_bits = 0;
    // The count is used only as a loop bound and nothing is allocated from it, so an inflated
    // count ends in a truncation error at the first record that is not there. Bytes after the last
    // counted record are not looked at.
    for (std::uint64_t index = 0; index < *count; ++index) {
        poll_cancel();
        RecordReader rr(in, index);
        auto tag = rr.u8();
        if (!tag) return Err(tag.error());
        if (!tag_known_in(*tag, *version)) return Err(PoolFileError::unknown_node_tag(*tag));
        auto node = read_payload(rr, *tag, *version, float_bits);
        if (!node) return Err(node.error());
        // A record equal to an earlier one interns to that one's id; the
        // file then does not describe a pool.
        if (pool->intern(std::move(*node)) != index) return Err(PoolFileError::invalid_reference(index));
    }
    return pool;
}

}  // namespace

std::expected<void, PoolFileError> pool_checkpoint(const ExprPool& pool, const std::string& path) {
    // c_str() would end at the embedded null, so the system calls would act on a shorter,
    // different path.
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(PoolFileError::io_error(std::make_error_code(std::errc::invalid_argument)));
    }
    std::uint64_t n = pool.len();
    std::uint64_t float_bits = 0;
    // The budget is checked in a pass of its own before any file is created, so a pool that the
    // loader would refuse for its floats leaves the disk and an existing target untouched.
    for (std::uint64_t id = 0; id < n; ++id) {
        if (const auto* f = std::get_if<Float>(&pool.node(static_cast<ExprId>(id)))) {
            if (auto spent = spend_float_bits(float_bits, f->prec); !spent) return spent;
        }
    }
    TempPlace place = temp_place(path);
    auto temp = create_temp(place);
    if (!temp) return std::unexpected(PoolFileError::io_error(temp.error()));
    auto [fd, temp_path] = *temp;
    // Common exit for failures after the temporary file exists: it removes that file and leaves
    // the target as it was. The error code is an argument, so it is captured before close() and
    // unlink() can change errno.
    auto fail = [&](std::error_code ec, bool close_fd) {
        if (close_fd) ::close(fd);
        ::unlink(temp_path.c_str());
        return std::unexpected(PoolFileError::io_error(ec));
    };

    // The writer holds its whole buffer as a member, so it is placed on the heap to spare the
    // stack.
    auto writer = std::make_unique<FdWriter>(fd);
    FdWriter& w = *writer;
    bool ok = w.bytes(kMagic.data(), kMagic.size()) && w.u32(kPoolFileVersion) && w.u32(0) && w.u64(n);
    for (std::uint64_t id = 0; ok && id < n; ++id) ok = write_record(w, pool.node(static_cast<ExprId>(id)));
    ok = ok && w.flush();
    if (!ok) return fail(w.error(), true);
    // The order matters. The data is synced before the rename so that the target name does not
    // come to refer to contents that are not yet on disk, and rename() swaps the name in one step,
    // so other processes see the old file or the new one.
    if (::fsync(fd) != 0) return fail(last_error(), true);
    // close() can report a delayed write error, so its result counts. The descriptor is not closed
    // again after a failure, since its number may already have been reused.
    if (::close(fd) != 0) return fail(last_error(), false);
    if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail(last_error(), false);
    // By now the new file is in place under the target name. An error here means only that the
    // rename may not survive a crash; there is no temporary file left to remove.
    if (std::error_code ec = sync_directory(place.dir)) return std::unexpected(PoolFileError::io_error(ec));
    return {};
}

// Has three outcomes: nullopt when the path cannot be looked up, an error when the file exists but
// cannot be opened, read or decoded, and otherwise the loaded pool. Callers need to test the
// optional before the expected inside it.
std::optional<PoolLoadResult> pool_load_from(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Non-blocking, so that a FIFO without a writer reads as empty instead
    // of hanging the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return PoolLoadResult(std::unexpected(PoolFileError::io_error(last_error())));
    FdCloser closer(fd);
    auto reader = std::make_unique<FdReader>(fd);
    PoolLoadResult r = read_pool(*reader);
    // Data that stopped because reading failed (a directory, a device
    // error) is an I/O error, not a short file.
    if (!r && r.error().kind == PoolFileErrorKind::Truncated && reader->error()) {
        return PoolLoadResult(std::unexpected(PoolFileError::io_error(reader->error())));
    }
    return r;
}

std::expected<void, PoolFileError> ExprPool::checkpoint(const std::string& path) const {
    return pool_checkpoint(*this, path);
}

std::optional<std::expected<std::unique_ptr<ExprPool>, PoolFileError>> ExprPool::load_from(const std::string& path) {
    return pool_load_from(path);
}

}  // namespace quenlith::kernel

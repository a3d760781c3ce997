/*
 * Drives the pool file writer and reader against real files in a throwaway directory per test.
 * Pools built in memory are saved, loaded and compared node by node, while Bytes assembles files
 * by hand, both to pin the exact layout and to feed the loader input the writer would not produce.
 * Loading has three outcomes: no file, a typed error, or a pool; load_ok folds the first two into
 * a test failure and a null pointer. The last test mutates valid files at random and checks that
 * whatever still loads reaches a stable saved form.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <fmt/format.h>

#include "kernel/display.hpp"
#include "kernel/pool_file.hpp"

using namespace quenlith::kernel;
namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for one test and deletes it with its contents on scope exit, so tests can
// count directory entries without seeing each other's files.
class TempDir {
public:
    TempDir() {
        // mkdtemp needs the six trailing X characters and overwrites them in place, which is why
        // the template is a mutable string and is copied to path_ only after the call.
        std::string tmpl = (fs::temp_directory_path() / "qnlp-test-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Only joins the path and creates nothing; the name may hold slashes, as "missing/dir/p" does
    // further down.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, so callers compare against expected
// content instead of relying on an error.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates first, so a path reused for a shorter file keeps no tail of the longer one before it.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian file pieces for crafted files.
struct Bytes {
    std::string s;
    // Keeps the low byte of v only.
    Bytes& u8(unsigned v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        // Shifts the lowest byte out first whatever the host's byte order: 5 becomes 05 00 00 00.
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    Bytes& u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    // The prefix counts bytes, not characters, so a two-byte UTF-8 letter adds 2 to it.
    Bytes& str(const std::string& t) {
        u32(static_cast<std::uint32_t>(t.size()));
        s += t;
        return *this;
    }
    // Appends without a length prefix, for the magic and for deliberately cut or stray bytes.
    Bytes& raw(const std::string& t) {
        s += t;
        return *this;
    }
    // Magic, version, a zero word and a 64-bit record count: 4 + 4 + 4 + 8 = 20 bytes. The count
    // is taken as given and not checked against the records appended later, which lets a test make
    // the two disagree.
    static Bytes header(std::uint32_t version, std::uint64_t count) {
        Bytes b;
        b.raw("QNLP").u32(version).u32(0).u64(count);
        return b;
    }
};

// A v5 Symbol record.
Bytes sym(Bytes b, const std::string& name) { return b.u8(0).u8(0).u8(1).str(name); }

// The outer optional is empty when there is no file, and the inner result holds either the pool or
// the error. ADD_FAILURE does not stop the test, so callers must assert on the returned pointer
// before using it.
std::unique_ptr<ExprPool> load_ok(const std::string& path) {
    auto r = pool_load_from(path);
    if (!r) {
        ADD_FAILURE() << "not found: " << path;
        return nullptr;
    }
    if (!r->has_value()) {
        ADD_FAILURE() << r->error().display();
        return nullptr;
    }
    return std::move(**r);
}

// Compares by id, so two pools with the same nodes in another order count as different. The length
// check comes first because the loop indexes b with ids of a.
bool same_nodes(const ExprPool& a, const ExprPool& b) {
    if (a.len() != b.len()) return false;
    for (ExprId i = 0; i < a.len(); ++i) {
        if (!node_eq(a.node(i), b.node(i))) return false;
        if (const auto* f = std::get_if<Float>(&a.node(i))) {
            // Equality treats every NaN alike and +0 like -0; the bits must survive too.
            const auto& g = std::get<Float>(b.node(i));
            if (mpfr_signbit(f->value.get()) != mpfr_signbit(g.value.get())) return false;
            if (f->value.prec() != g.value.prec()) return false;
        }
    }
    return true;
}

// A pool holding every node kind, every domain and predicate kind, floats at
// odd precisions and special values, huge numbers and non-ASCII names.
void fill_pool(ExprPool& p) {
    ExprId x = p.symbol("x", Domain::Real);
    for (int d = 0; d < kDomainCount; ++d) p.symbol("s" + std::to_string(d), static_cast<Domain>(d));
    ExprId nc = p.intern(Symbol{"A", Domain::Complex, false});
    ExprId greek = p.symbol("\u03b8\u2081 \u65e5\u672c", Domain::Real);
    // 300 digits, far past any machine integer, so the value has to travel as text.
    ExprId big = p.integer_big(mpz_class("-" + std::string(300, '7')));
    ExprId q = p.rational_big(mpz_class(std::string(80, '9')), mpz_class("123456789012345678901234567890"));
    p.rational(-3, 4);
    p.rational(0, 5);
    // 0.1 has no finite binary form and is rounded at each of these precisions; 3.0 needs two
    // bits, so precision 1 rounds it too. Widths such as 54 and 67 do not end on a hex digit
    // boundary.
    for (std::uint32_t prec : {1u, 2u, 3u, 24u, 53u, 54u, 67u, 113u, 1000u}) {
        p.float_(0.1, prec);
        p.float_(-1.5e300, prec);
        p.float_(3.0, prec);
    }
    quenlith::MpFloat tiny(200);
    // 2^-100000 is far below the smallest double, about 2^-1074, so it is set through MPFR and not
    // through float_.
    mpfr_set_ui_2exp(tiny.get(), 1, -100000, MPFR_RNDN);
    p.float_mp(tiny, 200);
    p.float_(std::numeric_limits<double>::quiet_NaN(), 53);
    p.float_(std::numeric_limits<double>::infinity(), 53);
    p.float_(-std::numeric_limits<double>::infinity(), 53);
    p.float_(-0.0, 53);
    p.float_(0.0, 64);
    // intern stores the list as given, whereas add would sort it. The order x, big, x is not
    // ascending, so a loader that re-sorted children would be caught by same_nodes.
    ExprId s = p.intern(Add{{x, big, x}});
    ExprId m = p.intern(Mul{{nc, x, nc}});
    ExprId pw = p.pow(s, q);
    ExprId f = p.func("f\u00e9", {x, m, pw});
    p.func("g", {});
    std::vector<ExprId> preds;
    for (int k = 0; k < kPredicateKindCount; ++k) {
        auto kind = static_cast<PredicateKind>(k);
        std::vector<ExprId> args;
        // The first six kinds take two arguments, Not takes one, And and Or get three with a
        // repeat, and the remaining kinds keep an empty list.
        if (k <= 5) args = {x, f};
        else if (kind == PredicateKind::Not) args = {x};
        else if (kind == PredicateKind::And || kind == PredicateKind::Or) args = {x, greek, x};
        preds.push_back(p.predicate(kind, std::move(args)));
    }
    ExprId pc = p.piecewise({{preds[0], x}, {preds[1], f}}, big);
    // No branches at all, only the default: the list count in the file is then zero.
    p.piecewise({}, x);
    p.forall(x, preds[0]);
    p.exists(x, pc);
    p.big_o(pw);
    p.root_sum(s, x, f);
}

}  // namespace

TEST(PoolFile, RoundTripKeepsEveryNodeAndIsAFixedPoint) {
    TempDir dir;
    ExprPool p;
    fill_pool(p);
    std::string a = dir.file("a.qnlp"), b = dir.file("b.qnlp");
    ASSERT_TRUE(pool_checkpoint(p, a).has_value());
    auto loaded = load_ok(a);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(same_nodes(p, *loaded));
    // The last node is the root sum over s, x and f, so its text also depends on the nodes beneath
    // it.
    EXPECT_EQ(display(p, p.len() - 1), display(*loaded, loaded->len() - 1));
    // Saving the loaded pool writes the same bytes.
    ASSERT_TRUE(loaded->checkpoint(b).has_value());
    EXPECT_EQ(read_bytes(a), read_bytes(b));
    // The loaded pool interns new nodes after the loaded ones and finds the
    // loaded ones by value.
    EXPECT_EQ(loaded->symbol("x", Domain::Real), 0u);
    // Ids are dense, so the next new node gets the old length as its id.
    EXPECT_EQ(loaded->symbol("fresh", Domain::Real), p.len());
    // No temporary file is left beside the target.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(PoolFile, LayoutOfHeaderRecordsAndFloatTexts) {
    TempDir dir;
    std::string path = dir.file("p");
    ExprPool empty;
    ASSERT_TRUE(empty.checkpoint(path).has_value());
    // An empty pool is the 20-byte header and nothing more.
    EXPECT_EQ(read_bytes(path), Bytes::header(5, 0).s);
    auto e = load_ok(path);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->len(), 0u);

    ExprPool p;
    ExprId x = p.symbol("x", Domain::Positive);
    p.lt(x, x);
    p.pred_eq(x, x);
    p.float_(1.5, 53);
    p.float_(0.1, 53);
    p.float_(-0.0, 53);
    p.float_(std::numeric_limits<double>::quiet_NaN(), 53);
    p.float_(-std::numeric_limits<double>::infinity(), 53);
    p.float_(256.0, 53);
    p.rational(-6, 4);
    ASSERT_TRUE(p.checkpoint(path).has_value());
    Bytes want = Bytes::header(5, 10);
    // Symbol record: tag 0, domain, commutative byte, then the name with its length.
    want.u8(0).u8(3).u8(1).str("x");
    // Predicate record: tag 9, kind, argument count, then the ids; both arguments are x, id 0.
    want.u8(9).u8(2).u32(2).u32(0).u32(0);  // Lt is kind 2 in the file
    want.u8(9).u8(0).u32(2).u32(0).u32(0);  // Eq is kind 0
    // Float text is hexadecimal: 1.8 is 1 + 8/16 = 1.5. One leading bit plus 13 digits of 4 bits
    // makes the 53 bits of the precision.
    want.u8(3).u32(53).str("1.8000000000000");
    // The number after @ is a power of 16: hex 1.999999999999a is about 1.6, and 1.6 / 16 = 0.1.
    want.u8(3).u32(53).str("1.999999999999a@-1");
    want.u8(3).u32(53).str("-0");
    want.u8(3).u32(53).str("@NaN@");
    want.u8(3).u32(53).str("-@inf@");
    // 256 is hex 100; the digit count stays 14, now split 3 before the point and 11 after.
    want.u8(3).u32(53).str("100.00000000000");
    // -6/4 was reduced when the pool made the node, so the file holds -3 and 2.
    want.u8(2).str("-3").str("2");
    EXPECT_EQ(read_bytes(path), want.s);
}

TEST(PoolFile, OlderVersionsLoad) {
    TempDir dir;
    std::string path = dir.file("old");
    // Version 1: no commutative byte, every symbol commutative.
    Bytes v1 = Bytes::header(1, 3);
    // Three records: symbol z with domain 1 and no commutative byte, the integer "007", and a
    // product listing ids 1 and 0 in that order.
    v1.u8(0).u8(1).str("z").u8(1).str("007").u8(5).u32(2).u32(1).u32(0);
    write_bytes(path, v1.s);
    auto p = load_ok(path);
    ASSERT_TRUE(p);
    const auto& z = std::get<Symbol>(p->node(0));
    EXPECT_TRUE(z.commutative);
    EXPECT_EQ(z.domain, Domain::Complex);
    EXPECT_EQ(std::get<Integer>(p->node(1)).value, 7);
    // Stored order is kept, not re-sorted.
    EXPECT_EQ(std::get<Mul>(p->node(2)).factors, (std::vector<ExprId>{1, 0}));

    // Unreduced rationals are reduced; a version 4 file has the commutative byte.
    Bytes v4 = Bytes::header(4, 2);
    // 10/-4 loads as -5/2: the common factor 2 goes and the sign moves to the numerator.
    v4.u8(0).u8(0).u8(0).str("N").u8(2).str("10").str("-4");
    write_bytes(path, v4.s);
    p = load_ok(path);
    ASSERT_TRUE(p);
    EXPECT_FALSE(std::get<Symbol>(p->node(0)).commutative);
    EXPECT_EQ(std::get<Rational>(p->node(1)).value, mpq_class(-5, 2));
}

// Each case holds one defect, and the whole error text is compared, so the wording and the
// reported tag, text or record index are pinned as well.
TEST(PoolFile, EveryErrorFromACraftedFile) {
    TempDir dir;
    std::string path = dir.file("bad");
    auto v5 = [](std::uint64_t n) { return Bytes::header(5, n); };
    struct Case {
        std::string name;
        std::string bytes;
        std::string text;
    };
    std::vector<Case> cases;
    auto add = [&](std::string name, Bytes b, std::string text) {
        cases.push_back({std::move(name), std::move(b.s), std::move(text)});
    };
    // A correct but incomplete magic counts as truncation; a wrong one of full length is reported
    // as bad magic.
    add("short magic", Bytes{}.raw("QN"), "pool file truncated or incomplete");
    add("bad magic", Bytes{}.raw("QNLX").u32(5), "not an quenlith pool file (bad magic)");
    add("version 0", Bytes::header(0, 0), "unsupported pool file version 0");
    add("version 6", Bytes::header(6, 0), "unsupported pool file version 6");
    add("cut header", Bytes{}.raw("QNLP").u32(5).u32(0).u32(0), "pool file truncated or incomplete");
    add("missing record", v5(1), "pool file truncated or incomplete");
    // One good record follows a count of 2^64 - 1. The loader has to run out of data at the second
    // record, not reserve room for the claimed count.
    add("count past the data", v5(0xffffffffffffffffULL).u8(1).str("1"), "pool file truncated or incomplete");
    add("length past the data", v5(1).u8(1).u32(0xffffffffu).raw("12"), "pool file truncated or incomplete");
    add("list past the data", v5(1).u8(4).u32(0xffffffffu), "pool file truncated or incomplete");
    add("bad name", v5(1).u8(0).u8(0).u8(1).str("a\xff"), "pool file contains invalid UTF-8");
    // C0 AF is a two-byte spelling of "/", which UTF-8 allows in one byte only; ED A0 80 in the
    // next case encodes the surrogate U+D800.
    add("overlong", v5(1).u8(0).u8(0).u8(1).str("\xc0\xaf"), "pool file contains invalid UTF-8");
    add("surrogate", v5(1).u8(0).u8(0).u8(1).str("\xed\xa0\x80"), "pool file contains invalid UTF-8");
    // E2 opens a three-byte sequence that never continues. The UTF-8 error shows that the encoding
    // is checked before the number is parsed.
    add("bad numeric text", v5(1).u8(1).str("1\xe2"), "pool file contains invalid UTF-8");
    add("domain 6", v5(1).u8(0).u8(6).u8(1).str("x"), "pool file has unknown domain tag 6");
    add("tag 14", v5(1).u8(14), "pool file has unknown node tag 14");
    // The accepted tags depend on the version in the header, so a tag known to a later version is
    // still unknown in an older file.
    add("tag 13 in v4", Bytes::header(4, 1).u8(13), "pool file has unknown node tag 13");
    add("tag 12 in v2", Bytes::header(2, 1).u8(12), "pool file has unknown node tag 12");
    add("tag 10 in v1", Bytes::header(1, 1).u8(10), "pool file has unknown node tag 10");
    add("kind 11", v5(1).u8(9).u8(11).u32(0), "pool file has unknown predicate kind 11");
    add("integer", v5(1).u8(1).str("12x"), "pool file has invalid numeric: integer: 12x");
    add("integer spaces", v5(1).u8(1).str("1 2"), "pool file has invalid numeric: integer: 1 2");
    add("empty integer", v5(1).u8(1).str(""), "pool file has invalid numeric: integer: ");
    add("numer", v5(1).u8(2).str("-").str("2"), "pool file has invalid numeric: numer: -");
    add("denom", v5(1).u8(2).str("1").str("2/3"), "pool file has invalid numeric: denom: 2/3");
    // "-00" is a well-formed integer, so zero has to be caught by value, not by comparing text
    // with "0".
    add("zero denom", v5(1).u8(2).str("1").str("-00"), "pool file has invalid numeric: denom: -00");
    add("float", v5(1).u8(3).u32(53).str("1.8g"), "pool file has invalid numeric: float: 1.8g");
    add("float hex prefix", v5(1).u8(3).u32(53).str("0x1"), "pool file has invalid numeric: float: 0x1");
    add("float empty exponent", v5(1).u8(3).u32(53).str("1@"), "pool file has invalid numeric: float: 1@");
    add("precision 0", v5(1).u8(3).u32(0).str("1"), "pool file has invalid numeric: precision: 0");
    add("huge precision", v5(1).u8(3).u32(kMaxFloatPrecision + 1).str("1"),
        "pool file has invalid numeric: precision: 2147483392");
    // Record 1 is a sum of ids 0 and 1, the second being itself. A record may refer only to
    // records before it, which also rules out cycles.
    add("self reference", sym(v5(2), "x").u8(4).u32(2).u32(0).u32(1),
        "pool file has invalid node reference in record 1");
    // Record 2 does exist in this file, but it comes after the power that names it.
    add("later reference", sym(v5(3), "x").u8(6).u32(0).u32(2).u8(1).str("1"),
        "pool file has invalid node reference in record 1");
    add("first record refers", v5(1).u8(12).u32(0), "pool file has invalid node reference in record 0");
    // The single branch uses valid ids 0 and 0; only the default, 7, is out of range, so the
    // default needs its own check.
    add("bad piecewise default", sym(v5(2), "x").u8(8).u32(1).u32(0).u32(0).u32(7),
        "pool file has invalid node reference in record 1");
    // Record 2 repeats record 0. A pool stores equal nodes once, so the repeat would get id 0
    // instead of 2 and later ids would no longer match their record numbers.
    add("duplicate", sym(sym(v5(3), "x").u8(1).str("5"), "x"), "pool file has invalid node reference in record 2");
    for (const auto& c : cases) {
        write_bytes(path, c.bytes);
        auto r = pool_load_from(path);
        ASSERT_TRUE(r.has_value()) << c.name;
        ASSERT_FALSE(r->has_value()) << c.name;
        EXPECT_EQ(r->error().display(), c.text) << c.name;
    }
    // Bytes after the last record are not read.
    write_bytes(path, sym(v5(1), "x").raw("trailing junk").s);
    EXPECT_TRUE(load_ok(path));
}

TEST(PoolFile, FloatPrecisionIsBudgetedPerFile) {
    TempDir dir;
    std::string path = dir.file("floats");
    // Formatted twice: this pass fills in the budget and turns the doubled braces into a plain
    // placeholder, which each check below fills with the precision it expects. fmt::runtime is
    // needed there because the string is not a compile-time constant.
    const std::string over = fmt::format(
        "pool file has invalid numeric: precision: {{}} takes the floats of the file past {} bits in total",
        kMaxPoolFileFloatBits);
    // Twelve records at the largest precision: 140 bytes asking for 3 GB. The
    // first record alone is past the budget and is refused before allocating.
    Bytes huge = Bytes::header(5, 12);
    for (int i = 0; i < 12; ++i) huge.u8(3).u32(kMaxFloatPrecision).str(std::string(1, "0123456789ab"[i]));
    // 20 header bytes plus 12 records of 1 + 4 + 4 + 1 = 10 bytes.
    ASSERT_EQ(huge.s.size(), 140u);
    write_bytes(path, huge.s);
    auto r = pool_load_from(path);
    ASSERT_TRUE(r && !r->has_value());
    EXPECT_EQ(r->error().display(), fmt::format(fmt::runtime(over), kMaxFloatPrecision));
    // The budget is a total: two halves fill it exactly, one more bit is past it.
    auto half = static_cast<std::uint32_t>(kMaxPoolFileFloatBits / 2);
    Bytes two = Bytes::header(5, 2);
    // The values differ because equal floats of equal precision would be one node and fail as a
    // duplicate.
    two.u8(3).u32(half).str("1").u8(3).u32(half).str("2");
    write_bytes(path, two.s);
    auto loaded = load_ok(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::get<Float>(loaded->node(1)).prec, half);
    Bytes three = Bytes::header(5, 3);
    // The third record repeats the value 1 but at precision 1, which makes it a separate node
    // costing a single bit.
    three.u8(3).u32(half).str("1").u8(3).u32(half).str("2").u8(3).u32(1).str("1");
    write_bytes(path, three.s);
    r = pool_load_from(path);
    ASSERT_TRUE(r && !r->has_value());
    EXPECT_EQ(r->error().display(), fmt::format(fmt::runtime(over), 1));

    // The writer refuses the same pools, before it creates any file.
    for (std::vector<std::uint32_t> precs : {std::vector<std::uint32_t>{kMaxFloatPrecision},
                                             std::vector<std::uint32_t>{half, half, 1}}) {
        ExprPool p;
        // Distinct values keep the two half-budget floats from being interned as one node, which
        // would leave the total within the budget.
        for (std::size_t i = 0; i < precs.size(); ++i) p.float_(static_cast<double>(i + 1), precs[i]);
        auto w = p.checkpoint(dir.file("out"));
        ASSERT_FALSE(w.has_value());
        EXPECT_EQ(w.error().kind, PoolFileErrorKind::InvalidNumeric);
        EXPECT_EQ(w.error().display(), fmt::format(fmt::runtime(over), precs.back()));
        // The one entry is the hand-written "floats" file, so neither the target nor a temporary
        // file was made.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
    }
}

TEST(PoolFile, IoErrorsAndNotFound) {
    TempDir dir;
    ExprPool p;
    p.symbol("x", Domain::Real);
    auto r = p.checkpoint(dir.file("missing/dir/p"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, PoolFileErrorKind::Io);
    EXPECT_EQ(r.error().display(), "io error: No such file or directory");
    // A missing file is no error here: the outer optional is simply empty.
    EXPECT_FALSE(ExprPool::load_from(dir.file("absent")).has_value());
    // A path without a final name component cannot be replaced by a file;
    // the temporary file made under it is removed again.
    fs::create_directory(dir.path() / "sub");
    auto up = p.checkpoint(dir.file("sub/.."));
    ASSERT_FALSE(up.has_value());
    EXPECT_EQ(up.error().kind, PoolFileErrorKind::Io);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
    // A directory exists and opens, but its read fails: an I/O error.
    auto d = pool_load_from(dir.path().string());
    // The outer value is present because the path exists; only the inner result carries the
    // failure.
    ASSERT_TRUE(d.has_value());
    ASSERT_FALSE(d->has_value());
    EXPECT_EQ(d->error().kind, PoolFileErrorKind::Io);
    EXPECT_EQ(d->error().display(), "io error: Is a directory");
    // A FIFO without a writer reads as empty instead of blocking the caller.
    std::string fifo = dir.file("fifo");
    // A plain blocking open of a FIFO for reading waits until a writer appears, so a loader
    // opening it that way would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto ff = pool_load_from(fifo);
    ASSERT_TRUE(ff.has_value());
    ASSERT_FALSE(ff->has_value());
    EXPECT_EQ(ff->error().kind, PoolFileErrorKind::Truncated);
}

TEST(PoolFile, SaveNeverFollowsOrClobbersTheOldTemporaryName) {
    TempDir dir;
    std::string target = dir.file("p.qnlp"), victim = dir.file("victim");
    write_bytes(victim, "keep me");
    // A save that wrote through the fixed name target + ".tmp" would follow this link and
    // overwrite victim.
    fs::create_symlink(victim, target + ".tmp");
    write_bytes(target, "old content");
    ExprPool p;
    p.symbol("x", Domain::Real);
    ASSERT_TRUE(p.checkpoint(target).has_value());
    EXPECT_EQ(read_bytes(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(target + ".tmp"));
    auto q = load_ok(target);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->len(), 1u);
    // Two saves to one target in a row both succeed.
    ASSERT_TRUE(p.checkpoint(target).has_value());
    // The umask applies to the new file as to any plain create.
    mode_t old = ::umask(027);
    ASSERT_TRUE(p.checkpoint(target).has_value());
    ::umask(old);
    // 0666 with the bits of 027 removed is 0640: read and write for the owner, read for the group.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Flips, truncations and splices of valid files: every load either fails
// with a typed error or gives a pool that saves and loads back to the same
// bytes (save after load is a fixed point).
TEST(PoolFile, MutatedFilesFailCleanlyOrRoundTrip) {
    TempDir dir;
    ExprPool p;
    fill_pool(p);
    // seed_path serves both seeds in turn, so the first file's bytes are read before the second
    // save replaces them.
    std::string seed_path = dir.file("seed"), path = dir.file("m"), out1 = dir.file("o1"), out2 = dir.file("o2");
    ASSERT_TRUE(p.checkpoint(seed_path).has_value());
    const std::string seed = read_bytes(seed_path);
    ExprPool small;
    ExprId x = small.symbol("x", Domain::Real);
    // A file of only five nodes, where a random change is far likelier to hit tags, counts and ids
    // than in the large seed with its long numbers.
    small.pow(small.add({x, small.integer(2)}), small.float_(0.5, 20));
    ASSERT_TRUE(small.checkpoint(seed_path).has_value());
    const std::string seed2 = read_bytes(seed_path);

    constexpr std::uint32_t kMutationPrecisionCap = 1u << 16;
    // The fixed seed makes the sequence repeat on each run, so the case number in a failure
    // message leads back to the same mutation.
    std::mt19937_64 rng(12345);
    int loaded = 0, failed = 0;
    constexpr int kCases = 4000;
    for (int i = 0; i < kCases; ++i) {
        std::string m = (i % 2 == 0) ? seed : seed2;
        // An index from 0 to n - 1; n = 0 is treated as 1 to avoid a division by zero and gives 0.
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % (n == 0 ? 1 : n)); };
        switch (rng() % 4) {
            case 0:
                // Flips one to four single bits.
                for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
                    m[pick(m.size())] ^= static_cast<char>(1u << (rng() % 8));
                }
                break;
            // The new length is below the old one, so at least one byte is lost; it can also be
            // zero.
            case 1: m.resize(pick(m.size())); break;
            case 2: {
                const std::string& other = (rng() % 2) ? seed : seed2;
                std::size_t at = pick(m.size()), from = pick(other.size());
                // Joins a head of one file to a tail cut at an unrelated offset, so the tail's
                // records usually no longer line up with the header's count or with the ids they
                // refer to.
                m = m.substr(0, at) + other.substr(from);
                break;
            }
            default: m[pick(m.size())] = static_cast<char>(rng()); break;
        }
        write_bytes(path, m);
        auto r = pool_load_from(path);
        ASSERT_TRUE(r.has_value());
        if (!r->has_value()) {
            ++failed;
            ASSERT_LE(static_cast<int>(r->error().kind), kPoolFileErrorKindCount);
            continue;
        }
        ++loaded;
        // A flipped precision byte can ask for a float of up to 2^31 bits,
        // whose exact text runs to hundreds of megabytes: loading it is the
        // point, re-saving it only slows the test.
        bool huge = false;
        for (ExprId id = 0; id < (**r)->len(); ++id) {
            const auto* f = std::get_if<Float>(&(**r)->node(id));
            huge = huge || (f != nullptr && f->prec > kMutationPrecisionCap);
        }
        // Such a pool still counts as loaded; only the save and reload are skipped.
        if (huge) continue;
        ASSERT_TRUE((**r)->checkpoint(out1).has_value());
        auto again = load_ok(out1);
        ASSERT_TRUE(again) << "case " << i;
        ASSERT_TRUE(same_nodes(***r, *again)) << "case " << i;
        ASSERT_TRUE(again->checkpoint(out2).has_value());
        // The two saves are compared with each other and not with the mutated input, because a
        // file may load while spelling a value in another way than the writer does, as "007" for
        // 7.
        ASSERT_EQ(read_bytes(out1), read_bytes(out2)) << "case " << i;
    }
    // Both outcomes occur, so the mutations reach past the header.
    EXPECT_GT(loaded, 50);
    EXPECT_GT(failed, 50);
}

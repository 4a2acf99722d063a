// Hostile input: cut files, deep nesting, flipped bytes. The reader may refuse them, but
// only with an exception; a crash, hang or sanitizer report here is a fault.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "e2e_support.h"
#include "skpforge/records.h"

using namespace velmora;
namespace f = velmora::forge;

namespace {

// Parses and reports whether it succeeded; any exception other than std::exception fails.
bool parses(const f::Bytes& bytes) {
    try {
        (void)SkpFile::from_buffer(bytes).parse({});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Peak resident memory, in MiB, of a child process that parses the bytes; -1 when the parse
// failed there.
long parse_peak_mib(const f::Bytes& bytes) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(parses(bytes) ? 0 : 1);
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss / 1024;
}

// The sanitizer build keeps freed blocks in quarantine and adds shadow memory, so its peak is not
// the program's; its bound still catches a claimed 1.8 GB being held.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakLimitMib = 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kPeakLimitMib = 1024;
#else
constexpr long kPeakLimitMib = 256;
#endif
#else
constexpr long kPeakLimitMib = 256;
#endif

}  // namespace

// What a header claims is not what is held: the memory follows the data. Before, the first
// file held its image's declared 1.8 GB, the second its 100 MB image once per material.
TEST(Hostile, InflatedEntriesHoldWhatTheDataHoldsNotWhatHeadersClaim) {
    const f::Bytes lying = f::fixture("lying_image_size").bytes;
    const SkpModel m = e2e::parse(lying);
    bool checker = false;
    for (const Material& mat : m.materials) {
        if (mat.name != "Checker") continue;
        checker = true;
        ASSERT_TRUE(mat.texture);
        EXPECT_FALSE(mat.texture->image) << "an entry shorter than declared reads as absent";
    }
    EXPECT_TRUE(checker);
    const long lying_peak = parse_peak_mib(lying);
    EXPECT_GT(lying_peak, 0);
    EXPECT_LT(lying_peak, kPeakLimitMib);

    const f::Bytes shared = f::fixture("shared_image").bytes;
    const SkpModel s = e2e::parse(shared);
    const std::uint8_t* data = nullptr;
    int naming = 0;
    for (const Material& mat : s.materials) {
        if (mat.name.rfind("Shared ", 0) != 0) continue;
        ++naming;
        ASSERT_TRUE(mat.texture && mat.texture->image) << mat.name;
        EXPECT_EQ(mat.texture->image->size(), 100000000u);
        if (!data) data = mat.texture->image->data();
        EXPECT_EQ(mat.texture->image->data(), data) << "one copy for every material naming it";
    }
    EXPECT_EQ(naming, 8);
    const long shared_peak = parse_peak_mib(shared);
    EXPECT_GT(shared_peak, 0);
    EXPECT_LT(shared_peak, kPeakLimitMib);
}

TEST(Hostile, EveryPrefixOfAValidFileFailsCleanlyOrParses) {
    const auto bytes = f::fixture("every_kind_stored").bytes;
    std::size_t ok = 0;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        ok += parses(f::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    EXPECT_TRUE(parses(bytes));
    // Without its end record no prefix is a readable container.
    EXPECT_EQ(ok, 0u);
}

TEST(Hostile, EveryPrefixOfModelDatFailsCleanlyOrParses) {
    f::WriteOptions bare;
    bare.f401_wrapper = false;
    const auto md = f::write_model_dat(f::every_kind_model(), bare);
    std::size_t ok = 0;
    for (std::size_t n = 0; n <= md.size(); ++n) {
        ok += parses(
            f::with_model_dat(f::Bytes(md.begin(), md.begin() + static_cast<std::ptrdiff_t>(n)),
                              f::ZipMethod::stored));
    }
    // A cut record is dropped silently, so every prefix still parses.
    EXPECT_EQ(ok, md.size() + 1);
}

// Nesting the file controls is walked without recursion: where the depth matters to the
// model it is refused with the stage, else the records are read whatever the depth.
TEST(Hostile, DefinitionsNestedTooDeepAreRefusedWithTheStage) {
    const std::string what = e2e::parse_error(f::fixture("deep_nesting").bytes);
    EXPECT_EQ(what.rfind("Failed while processing top-level record | stage=tlv_walk | "
                         "record=0/1 | tag=7C15 | offset=0x0",
                         0),
              0u)
        << what;
}

TEST(Hostile, DeeplyNestedPropertiesAndUnitsAreStillRead) {
    const SkpModel props = e2e::parse_fixture("deep_properties");
    ASSERT_EQ(props.root().instances.size(), 1u);
    const std::map<std::string, std::string> want{{"k", "v"}};
    EXPECT_EQ(props.root().instances[0].properties, want);

    e2e::Reports r;
    const SkpModel meta = e2e::parse_fixture("deep_meta", &r);
    ASSERT_TRUE(meta.units);
    EXPECT_EQ(*meta.units, "Inches");
    EXPECT_FALSE(r.logged(LogLevel::warning, "Failed to read units from meta/meta.dat"));
}

// Every flipped file is read or refused as a SkpParseError that names its stage; the seeded
// rounds reach both outcomes.
TEST(Hostile, FlippedBytesInModelDatAreReadOrRefusedWithTheStage) {
    f::WriteOptions bare;
    const auto md = f::write_model_dat(f::every_kind_model(), bare);
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int read = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        f::Bytes m = md;
        for (int k = 0; k < 3; ++k)
            m[next() % m.size()] ^= static_cast<std::uint8_t>(1u << (next() % 8));
        try {
            (void)SkpFile::from_buffer(f::with_model_dat(m, f::ZipMethod::stored)).parse({});
            ++read;
        } catch (const SkpParseError& e) {
            ++refused;
            EXPECT_TRUE(e.stage.has_value()) << "round " << round << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": not a SkpParseError: " << e.what();
        }
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

TEST(Hostile, HugeCountsInLengthsAreBoundedByTheBuffer) {
    // A record claiming 4 GiB inside a tiny file must neither allocate it nor read past the end.
    const auto md = f::concat({f::record_declaring("F601", 0xFFFFFFFFu, f::Bytes(10, 0)),
                               f::record_declaring("7C15", 0xFFFFFFF0u, f::id_record(3))});
    EXPECT_TRUE(parses(f::with_model_dat(md)));
}

TEST(Hostile, HundredLevelsOfGroupsAreStillRead) {
    // Real files nest groups a few dozen levels deep; a depth cap must stay well above that.
    f::Bytes inner = f::container("C409", {f::id_record(9), f::record("C509", f::f64s({1, 2, 3}))});
    for (int i = 0; i < 100; ++i) inner = f::container("F701", {inner});
    const auto md =
        f::container("7C15", {f::id_record(8), f::record("7E15", f::text("Deep")), inner});
    const SkpModel m = e2e::parse(f::with_model_dat(md));
    ASSERT_EQ(m.definitions.count(8), 1u);
    ASSERT_EQ(m.definitions.at(8).vertices.count(9), 1u);
    EXPECT_EQ(m.definitions.at(8).vertices.at(9).z, 3);
}

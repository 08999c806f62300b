// Ready / not-ready transitions and buffer-size queries through the shipped
// library, with the exact log line of every failure.
#include <ostream>
#include <string>
#include <vector>

#include "api/api_support.h"

namespace ivsqr::test {
namespace {

// These lines are compared whole, so the routine name, site number, error code and punctuation all
// count. The korvel_ entry points expect the same text, ivs_ name included.
const std::string kInitExists =
    "[Func]:ivs_qr_init [Line]:118 [Info]:Error(0xa03e8004),QR context is already initialized!\n";
const std::string kDeinitNotReady =
    "[Func]:ivs_qr_deinit [Line]:268 [Info]:Error(0xa03e8010),QR context is not ready!\n";
const std::string kSizeNotReady =
    "[Func]:ivs_qr_get_buf_size [Line]:158 [Info]:Error(0xa03e8010),QR context is not ready!\n";

// Readiness belongs to the library, not to a handle the test owns, so it carries over from one
// test to the next. Clearing it on both sides gives each test a known start and undoes a test that
// ends ready, as the transition table does.
class Lifecycle : public testing::Test {
protected:
    void SetUp() override { make_not_ready(); }
    void TearDown() override { make_not_ready(); }
};

// Whether the library answers as ready: a size query succeeds only then.
bool answers_ready() {
    // Starting from 0 means a query that returned success without storing anything still counts as
    // not ready. The expected value is 128 x 128 + 724136 = 740520. The refusal line of a library
    // that is not ready is captured and dropped.
    uint32_t size = 0;
    int32_t rc = 0;
    (void)stderr_of([&] { rc = ivs_qr_get_buf_size(128, 128, &size); });
    return rc == 0 && size == 740520u;
}

// One call and the state it must leave behind. The calls take no arguments, so init, deinit and
// their aliases all fit the same function pointer.
struct Step {
    const char *what;
    int32_t (*call)();
    int32_t rc;
    const std::string *log;  // null: nothing printed
    // Kept apart from rc because a failing call may leave the library ready: a second init returns
    // kExist and the context stays usable.
    bool ready_after;
};

TEST_F(Lifecycle, TransitionsAndRepeatedCycles) {
    // The rows form one sequence: each starts in the state the row above left, with no reset
    // between them. Reordering or removing a row changes what the later ones should return. The
    // aliases take a turn in the middle to show that they drive the same state.
    const std::vector<Step> steps = {
        {"deinit before any init", ivs_qr_deinit, kNotReady, &kDeinitNotReady, false},
        {"init", ivs_qr_init, 0, nullptr, true},
        {"init again", ivs_qr_init, kExist, &kInitExists, true},
        {"deinit", ivs_qr_deinit, 0, nullptr, false},
        {"deinit again", ivs_qr_deinit, kNotReady, &kDeinitNotReady, false},
        {"second cycle: init", ivs_qr_init, 0, nullptr, true},
        {"second cycle: deinit", ivs_qr_deinit, 0, nullptr, false},
        {"aliases: korvel init", korvel_ivs_qr_init, 0, nullptr, true},
        {"aliases: korvel init again", korvel_ivs_qr_init, kExist, &kInitExists, true},
        {"aliases: korvel deinit", korvel_ivs_qr_deinit, 0, nullptr, false},
        {"aliases: korvel deinit again", korvel_ivs_qr_deinit, kNotReady, &kDeinitNotReady, false},
        {"third cycle: init", ivs_qr_init, 0, nullptr, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        int32_t rc = 0;
        // Only the step itself runs inside the capture; the readiness probe comes later, so its
        // own refusal line cannot end up in this log.
        const std::string log = stderr_of([&] { rc = s.call(); });
        EXPECT_EQ(rc, s.rc);
        EXPECT_EQ(log, s.log != nullptr ? *s.log : std::string());
        EXPECT_EQ(answers_ready(), s.ready_after);
    }
}

TEST_F(Lifecycle, SizeQueryBeforeInitFailsWhateverTheArguments) {
    struct Args {
        uint32_t w, h;
        bool null_size;
    };
    // Apart from the two valid sizes, these would fail different checks on a ready library: 1921
    // is odd, 0 and 4294967294 are out of range, and two rows also pass a null pointer. Here all
    // must give the one readiness line, which shows that readiness is tested first.
    const Args cases[] = {
        {1920, 1080, false}, {1921, 1081, false}, {0, 0, true}, {4294967294u, 4294967294u, true}, {128, 128, false}};
    for (const Args &a : cases) {
        SCOPED_TRACE(std::to_string(a.w) + " x " + std::to_string(a.h));
        for (auto *query : {ivs_qr_get_buf_size, korvel_ivs_qr_get_buf_size}) {
            // A marker no accepted query can produce, since the smallest valid size is 740520. If
            // it survives, nothing was stored.
            uint32_t size = 12345;
            int32_t rc = 0;
            const std::string log = stderr_of([&] { rc = query(a.w, a.h, a.null_size ? nullptr : &size); });
            EXPECT_EQ(rc, kNotReady);
            EXPECT_EQ(log, kSizeNotReady);
            EXPECT_EQ(size, 12345u);
        }
    }
}

// ---------------------------------------------------------------------------
// Buffer-size queries once ready.

struct SizeCase {
    const char *name;
    uint32_t w, h;
    bool null_size;
    int32_t rc;
    uint32_t size;    // stored on success
    int site;         // logged on failure
    const char *msg;  // message after the prefix
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class SizeQuery : public ReadyLibraryWithParam<SizeCase> {};

// Both names of the query run on the same row and must agree, down to the ivs_ name in the log
// line.
TEST_P(SizeQuery, StoresTheSizeOrLogsTheFirstFailingCheck) {
    const SizeCase &c = GetParam();
    for (auto *query : {ivs_qr_get_buf_size, korvel_ivs_qr_get_buf_size}) {
        uint32_t size = 12345;
        int32_t rc = 0;
        const std::string log = stderr_of([&] { rc = query(c.w, c.h, c.null_size ? nullptr : &size); });
        EXPECT_EQ(rc, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(size, 12345u) << "a failing query must not store a size";
            // The table writes a null pointer as <nil>; with_nil is applied to the expected line
            // before the comparison.
            EXPECT_EQ(log, with_nil(log_line("ivs_qr_get_buf_size", c.site, c.msg)));
        }
    }
    EXPECT_TRUE(answers_ready()) << "a failing query must leave the library ready";
}

// Rows with several faults fix the order of the checks: odd width (162), odd height (165), width
// range (169), height range (173), then the null pointer (176). For example, 1922 x 1081 is too
// wide and has an odd height, and must report the height. Values from 2^31 up print as negative,
// so 4294967295 appears as -1.
const SizeCase kSizeCases[] = {
    {"Largest", 1920, 1080, false, 0, 2797736u, 0, ""},
    {"Smallest", 128, 128, false, 0, 740520u, 0, ""},
    {"Mixed", 1000, 130, false, 0, 1000u * 130u + 724136u, 0, ""},
    {"OddWidthBeforeRange", 1921, 1080, false, kIllegal, 0, 162,
     "Error(0xa03e8003),max_img_width(1921) can't be odd num!\n"},
    {"OddWidthBeforeOddHeight", 1921, 1081, true, kIllegal, 0, 162,
     "Error(0xa03e8003),max_img_width(1921) can't be odd num!\n"},
    {"OddHugeWidthPrintsSigned", 4294967295u, 128, false, kIllegal, 0, 162,
     "Error(0xa03e8003),max_img_width(-1) can't be odd num!\n"},
    {"OddHeight", 1920, 1081, false, kIllegal, 0, 165, "Error(0xa03e8003),max_img_height(1081) can't be odd num!\n"},
    {"OddHeightBeforeWidthRange", 1922, 1081, false, kIllegal, 0, 165,
     "Error(0xa03e8003),max_img_height(1081) can't be odd num!\n"},
    {"WidthAboveRange", 1922, 1080, false, kIllegal, 0, 169,
     "Error(0xa03e8003),max_img_width(1922) should be in [128,1920]!\n"},
    {"WidthBelowRange", 126, 128, false, kIllegal, 0, 169,
     "Error(0xa03e8003),max_img_width(126) should be in [128,1920]!\n"},
    {"WidthZero", 0, 0, true, kIllegal, 0, 169, "Error(0xa03e8003),max_img_width(0) should be in [128,1920]!\n"},
    {"HugeWidthIsUnsignedAndPrintsSigned", 4294967294u, 128, false, kIllegal, 0, 169,
     "Error(0xa03e8003),max_img_width(-2) should be in [128,1920]!\n"},
    {"HeightAboveRange", 128, 1082, false, kIllegal, 0, 173,
     "Error(0xa03e8003),max_img_height(1082) should be in [128,1080]!\n"},
    {"HeightBelowRange", 1920, 126, true, kIllegal, 0, 173,
     "Error(0xa03e8003),max_img_height(126) should be in [128,1080]!\n"},
    {"HugeHeightIsUnsigned", 128, 4294967294u, false, kIllegal, 0, 173,
     "Error(0xa03e8003),max_img_height(-2) should be in [128,1080]!\n"},
    {"NullSize", 1920, 1080, true, kNullPtr, 0, 176, "Error(0xa03e8006), size(<nil>) can't be NULL!\n"},
};

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SizeQuery, testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase> &i) { return std::string(i.param.name); });

// The lower-level size routine needs no ready library and wraps like any
// unsigned 32-bit product.
TEST(DetectBufSize, IsTheFrameAreaPlusTheFixedOverhead) {
    // Puts the library in the not-ready state on purpose, since this routine must answer without
    // an init.
    make_not_ready();
    EXPECT_EQ(ivs_qr_detect_buf_size(1920, 1080), 2797736u);
    EXPECT_EQ(ivs_qr_detect_buf_size(128, 128), 740520u);
    // No range check applies here: an empty frame yields the overhead alone. In the next case
    // 65536 x 65536 is 2^32, which wraps to 0 and gives the same result.
    EXPECT_EQ(ivs_qr_detect_buf_size(0, 0), 724136u);
    EXPECT_EQ(ivs_qr_detect_buf_size(65536, 65536), 724136u);
}

}  // namespace
}  // namespace ivsqr::test

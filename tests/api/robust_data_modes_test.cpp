// The full data modes through the shipped library: symbols holding FNC1 in
// first or second position, a structured-append header or GB 2312 Hanzi,
// rendered into frames.  ivs_qr_proc stops at those indicators; the robust
// mode gives the same record with the fuller data, without running its
// passes when the exact detection decoded the symbol, through a pass when
// only a pass finds it, and from the grey fit's cells when only the grey
// fit reads it.
// support/render.h first: libqrencode's mode names clash with the public
// header's macros.
#include "support/render.h"

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "support/bit_fields.h"
#include "support/full_data_symbols.h"
#include "support/robust_scenes.h"

namespace ivsqr::test {
namespace {

using Outcome = ProcOutcome;

Outcome run(const Frame &frame, int64_t flags) { return proc_outcome(frame, flags); }

std::string payload_of(const qr_info_t &info) {
    if (info.payload_len <= 0) return "";
    return std::string(reinterpret_cast<const char *>(info.payload), static_cast<size_t>(info.payload_len));
}

const std::string GS = "\x1D";
constexpr int kVersion = 3;

// The builder itself, on data the exact decoder reads in full.
std::optional<Symbol> hand_built_bytes() {
    const std::vector<BitField> fields = {{4, 4}, {5, 8}, {'p', 8}, {'l', 8}, {'a', 8}, {'i', 8}, {'n', 8}};
    return encode_codewords(data_codewords(fields, kVersion, level_bits(QR_ECLEVEL_M)), kVersion, QR_ECLEVEL_M);
}

struct ModeCase {
    const char *name;
    std::optional<Symbol> (*make)();
    std::string exact_payload;  // where ivs_qr_proc stops
    std::string full_payload;
    int32_t data_type;  // of the full data
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

const ModeCase kCases[] = {
    {"gs1_fnc1_first", [] { return gs1_symbol(kVersion); }, "",
     "0104012345678901"
     "10AB-12%" +
         GS + "2115",
     QR_MODE_ALNUM},
    {"fnc1_second_digits",
     [] {
         return encode_fnc1_second({{QR_MODE_8, "hello"}}, kVersion, QR_ECLEVEL_M, 37);
     },
     "", "37hello", QR_MODE_BYTE},
    {"fnc1_second_letter",
     [] {
         return encode_fnc1_second({{QR_MODE_AN, "AB%C"}}, kVersion, QR_ECLEVEL_M, 'z' + 100);
     },
     "", "zAB" + GS + "C", QR_MODE_ALNUM},
    {"structured_append_second_of_three",
     [] {
         return encode_structured({"one ", "two and ", "three"}, 1, kVersion, QR_ECLEVEL_M);
     },
     "", "two and ", QR_MODE_BYTE},
    {"hanzi_after_bytes", [] { return hanzi_symbol(kVersion); }, "GB:", "GB:" + raw({0xB5, 0xC2, 0xCA, 0xD4}) + "42",
     QR_MODE_HANZI},
    // No indicator the exact decoder stops at: both modes give one record.
    {"plain_hand_built", hand_built_bytes, "plain", "plain", QR_MODE_BYTE},
};

class RobustDataModes : public ReadyLibraryWithParam<ModeCase> {};

TEST_P(RobustDataModes, TheExactRecordWithTheFullData) {
    const ModeCase &c = GetParam();
    const std::optional<Symbol> sym = c.make();
    ASSERT_TRUE(sym.has_value());
    Frame frame = make_frame(640, 480);
    RenderOptions opt;
    opt.module_px = 5;
    opt.angle_deg = 7;
    render_symbol(frame, *sym, opt);

    const Outcome exact = run(frame, -1);
    ASSERT_EQ(exact.rc, 0);
    ASSERT_EQ(exact.info.status, 0);
    EXPECT_EQ(payload_of(exact.info), c.exact_payload);

    const Outcome robust = run(frame, IVS_QR_FLAG_ROBUST);
    EXPECT_EQ(robust.rc, 0);
    EXPECT_EQ(robust.log, "");
    EXPECT_EQ(robust.info.status, 0);
    EXPECT_EQ(payload_of(robust.info), c.full_payload);
    EXPECT_EQ(robust.info.payload[robust.info.payload_len], 0);
    EXPECT_EQ(robust.info.data_type, c.data_type);
    // Only the data differs, and no pass ran over the frame.
    EXPECT_EQ(robust.info.version, exact.info.version);
    EXPECT_EQ(robust.info.ecc_level, exact.info.ecc_level);
    EXPECT_EQ(robust.info.mask, exact.info.mask);
    EXPECT_EQ(robust.info.eci, exact.info.eci);
    EXPECT_TRUE(robust.work == exact.work);
    if (c.exact_payload == c.full_payload) {
        EXPECT_TRUE(same_bytes(robust.info, exact.info));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RobustDataModes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ModeCase> &i) { return std::string(i.param.name); });

// A frame the exact detection does not decode: the robust mode reads the
// symbol with its full data.
void expect_full_robust_read(const Frame &frame, const ModeCase &c) {
    const Outcome exact = run(frame, -1);
    ASSERT_EQ(exact.rc, 0);
    ASSERT_NE(exact.info.status, 0) << "the exact detection decodes this frame";

    const Outcome robust = run(frame, IVS_QR_FLAG_ROBUST);
    EXPECT_EQ(robust.rc, 0);
    EXPECT_EQ(robust.log, "");
    EXPECT_EQ(robust.info.status, 0);
    EXPECT_EQ(payload_of(robust.info), c.full_payload);
    EXPECT_EQ(robust.info.payload[robust.info.payload_len], 0);
    EXPECT_EQ(robust.info.data_type, c.data_type);
    EXPECT_EQ(robust.info.version, kVersion);
    EXPECT_EQ(robust.info.ecc_level, 0);  // M
}

// Symbols on a noisy grey background that the exact detection does not
// decode: the pass that finds one decodes its full data as well.
TEST_P(RobustDataModes, ThroughARobustPass) {
    const ModeCase &c = GetParam();
    const std::optional<Symbol> sym = c.make();
    ASSERT_TRUE(sym.has_value());
    Frame frame = make_frame(640, 480);
    RenderOptions opt;
    opt.module_px = 4;
    opt.background = 128;
    opt.light = 190;
    opt.dark = 60;
    opt.noise_sigma = 20;
    opt.seed = 2;
    render_symbol(frame, *sym, opt);
    expect_full_robust_read(frame, c);
}

// Mirrored symbols, which no binary grid reads (their format bits read as
// noise): the grey fit reads the cells transposed, from the grey frame
// rather than the pixel map, and decodes its full data as well.
TEST_P(RobustDataModes, MirroredThroughTheGreyFit) {
    const ModeCase &c = GetParam();
    const std::optional<Symbol> sym = c.make();
    ASSERT_TRUE(sym.has_value());
    Frame frame = make_frame(640, 480);
    render_symbol(frame, transposed(*sym), turned(5.0, 12, 2));
    expect_full_robust_read(frame, c);
}

}  // namespace
}  // namespace ivsqr::test

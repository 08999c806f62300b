// Which robust passes run on a frame: the gates as a table of rules, each
// row one rule at its edge, on pass rows made for the test (no rule looks
// at where a row stands in the pass table).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "robust/gates.h"

namespace ivsqr::robust {
namespace {

// Carries a look but no local settings. The look rules need it next to a local-mean pass with a
// look, because the two kinds get opposite answers from the same state.
constexpr RobustPass kOtsuLook{.kind = Binarisation::kOtsu, .evidence_look = true};
constexpr RobustPass kLocalLook{
    .kind = Binarisation::kLocalMean, .local = {.block_radius = 3, .offset = 8}, .evidence_look = true};
// Neither a look, smoothing nor after_evidence, so its gate turns on the state alone: left out
// with no finder seen, run once one is.
constexpr RobustPass kLocal{.kind = Binarisation::kLocalMean, .local = {.block_radius = 6, .offset = 4}};
// Smoothing ties this pass to a faint frame: a finder seen is not enough to run it, as two rows
// differing only in faint show.
constexpr RobustPass kSmoothed{.kind = Binarisation::kLocalMean,
                               .local = {.block_radius = 6, .offset = 4, .smoothed = true, .contrast_floor = 0}};
// Both smoothed and after_evidence, so the row that runs it has to set faint as well as evidence.
// With faint alone it is left out.
constexpr RobustPass kAfterEvidence{.kind = Binarisation::kLocalMean,
                                    .local = {.block_radius = 12, .offset = 8, .smoothed = true, .contrast_floor = 0},
                                    .after_evidence = true};
// The same flag without smoothing, which separates the evidence rule from the faint rule: this one
// runs on evidence although the frame is not faint.
constexpr RobustPass kPlainAfterEvidence{
    .kind = Binarisation::kLocalMean, .local = {.block_radius = 6, .offset = 4}, .after_evidence = true};

// The start of every state below. A row that passes it unchanged tests the defaults, under which
// no finder counts as seen.
constexpr GateState kNothingYet{};
// Each helper takes its state by value, sets one field and yields the changed copy through the
// comma operator. Calls therefore nest, and kNothingYet stays as it is:
// faint(with_finder(kNothingYet)) has both flags set.
constexpr GateState with_finder(GateState s) { return (s.finder_seen = true, s); }
constexpr GateState with_evidence(GateState s) { return (s.evidence_seen = true, s); }
constexpr GateState faint(GateState s) { return (s.faint = true, s); }
constexpr GateState spent(GateState s) { return (s.spent = true, s); }
// Takes a count where the others set a flag, so that rows can stand on both sides of the limit: 3
// still runs kLocal, 4 leaves it out.
constexpr GateState empty_passes(GateState s, int32_t n) { return (s.empty_passes = n, s); }

// The rule text also becomes the test's name, so it may hold only letters, digits and underscores
// and must be unique within its table.
struct GateCase {
    const char *rule;
    RobustPass pass;
    GateState state;
    // Kept apart from the state because it belongs to one pass: evidence in the state does not
    // stand in for it, and kLocalLook still has to look first.
    bool looked;  // the pass's own look found finders
    PassGate gate;
};

// GoogleTest finds this by argument-dependent lookup and prints the rule on a failure instead of
// the struct's raw bytes.
void PrintTo(const GateCase &c, std::ostream *os) { *os << c.rule; }

class PassGateRules : public testing::TestWithParam<GateCase> {};

// No look is carried out here. Its outcome is handed in as a plain value, so both answers can be
// tested without an image.
TEST_P(PassGateRules, DecideWhetherAPassRuns) {
    const GateCase &c = GetParam();
    EXPECT_EQ(pass_gate(c.pass, c.state, c.looked), c.gate);
}

// Rows that combine conditions fix which one wins. A spent budget gives kEnd only where the pass
// would otherwise run: kLocal with a finder ends the passes, without one it is merely left out,
// and kOtsuLook is first sent to its look. Likewise four empty passes outweigh a successful look,
// but not a smoothed pass on a faint frame.
INSTANTIATE_TEST_SUITE_P(
    Rules, PassGateRules,
    testing::Values(
        GateCase{"any_pass_runs_on_a_finder_seen", kLocal, with_finder(kNothingYet), false, PassGate::kRuns},
        GateCase{"a_look_is_not_needed_on_a_finder_seen", kOtsuLook, with_finder(kNothingYet), false, PassGate::kRuns},
        GateCase{"without_a_finder_a_pass_with_a_look_looks_first", kOtsuLook, kNothingYet, false,
                 PassGate::kLookFirst},
        GateCase{"and_runs_when_its_look_found_finders", kLocalLook, kNothingYet, true, PassGate::kRuns},
        GateCase{"without_a_finder_a_pass_without_a_look_is_left_out", kLocal, kNothingYet, false, PassGate::kLeftOut},
        GateCase{"another_pass_s_evidence_does_not_run_a_pass_without_after_evidence", kLocal,
                 with_evidence(kNothingYet), false, PassGate::kLeftOut},
        GateCase{"nor_does_it_spare_a_pass_its_own_look", kLocalLook, with_evidence(kNothingYet), false,
                 PassGate::kLookFirst},
        GateCase{"the_after_evidence_pass_runs_on_evidence_alone", kAfterEvidence, faint(with_evidence(kNothingYet)),
                 false, PassGate::kRuns},
        GateCase{"after_evidence_on_a_frame_not_faint_when_not_smoothed", kPlainAfterEvidence,
                 with_evidence(kNothingYet), false, PassGate::kRuns},
        GateCase{"the_after_evidence_pass_without_evidence_is_left_out", kAfterEvidence, faint(kNothingYet), false,
                 PassGate::kLeftOut},
        GateCase{"a_smoothed_pass_is_left_out_on_a_frame_not_faint", kSmoothed, with_finder(kNothingYet), false,
                 PassGate::kLeftOut},
        GateCase{"a_smoothed_pass_runs_on_a_faint_frame", kSmoothed, faint(with_finder(kNothingYet)), false,
                 PassGate::kRuns},
        GateCase{"a_spent_scan_budget_ends_the_passes", kLocal, spent(with_finder(kNothingYet)), false, PassGate::kEnd},
        GateCase{"but_not_before_a_pass_s_look", kOtsuLook, spent(kNothingYet), false, PassGate::kLookFirst},
        GateCase{"after_a_look_that_found_finders_a_spent_budget_ends_them", kOtsuLook, spent(kNothingYet), true,
                 PassGate::kEnd},
        GateCase{"a_left_out_pass_does_not_end_them", kLocal, spent(kNothingYet), false, PassGate::kLeftOut},
        GateCase{"a_pass_runs_after_three_passes_in_a_row_recorded_no_finder", kLocal,
                 empty_passes(with_finder(kNothingYet), 3), false, PassGate::kRuns},
        GateCase{"after_four_a_pass_not_smoothed_is_left_out", kLocal, empty_passes(with_finder(kNothingYet), 4), false,
                 PassGate::kLeftOut},
        GateCase{"even_one_whose_look_found_finders", kLocalLook, empty_passes(with_finder(kNothingYet), 4), true,
                 PassGate::kLeftOut},
        GateCase{"but_not_a_smoothed_one_on_a_faint_frame", kSmoothed, empty_passes(faint(with_finder(kNothingYet)), 4),
                 false, PassGate::kRuns}),
    [](const testing::TestParamInfo<GateCase> &i) { return std::string(i.param.rule); });

// Has no outcome of a look, since this question is settled before the look is made.
struct LookCase {
    const char *rule;
    RobustPass pass;
    GateState state;
    bool look;
};

void PrintTo(const LookCase &c, std::ostream *os) { *os << c.rule; }

class LookRules : public testing::TestWithParam<LookCase> {};

// A separate question from the gate's kLookFirst: for kOtsuLook on kNothingYet the gate answers
// kLookFirst, while look_runs answers false because Otsu's classes do not lie apart.
TEST_P(LookRules, DecideWhetherAnEvidenceLookRuns) {
    const LookCase &c = GetParam();
    EXPECT_EQ(look_runs(c.pass, c.state), c.look);
}

constexpr GateState separating(GateState s) { return (s.otsu_separates = true, s); }
// Does not stop a local-mean look by itself. Only together with otsu_looked does the expected
// answer turn false.
constexpr GateState two_level(GateState s) { return (s.two_level = true, s); }
constexpr GateState otsu_looked(GateState s) { return (s.otsu_looked = true, s); }
// Serves two tables: it stops looks of both kinds here and the quarter-scale pass further down,
// but not the passes themselves.
constexpr GateState speckle(GateState s) { return (s.speckle = true, s); }

// The three local-mean rows on a separating state take two_level and otsu_looked singly and then
// together, so a rule that tested just one of them would fail a row. The Otsu speckle row also
// sets separating, without which the look would be refused anyway.
INSTANTIATE_TEST_SUITE_P(
    Rules, LookRules,
    testing::Values(LookCase{"otsu_s_look_where_its_classes_lie_apart", kOtsuLook, separating(kNothingYet), true},
                    LookCase{"no_otsu_look_where_they_do_not", kOtsuLook, kNothingYet, false},
                    LookCase{"a_local_mean_look_where_otsu_s_classes_do_not_lie_apart", kLocalLook, kNothingYet, true},
                    LookCase{"a_local_mean_look_after_otsu_s_over_more_than_two_levels", kLocalLook,
                             otsu_looked(separating(kNothingYet)), true},
                    LookCase{"a_local_mean_look_over_two_levels_when_otsu_s_did_not_run", kLocalLook,
                             two_level(separating(kNothingYet)), true},
                    LookCase{"no_local_mean_look_after_otsu_s_over_two_levels", kLocalLook,
                             otsu_looked(two_level(separating(kNothingYet))), false},
                    LookCase{"no_look_after_one_met_speckle", kLocalLook, speckle(kNothingYet), false},
                    LookCase{"no_otsu_look_after_one_met_speckle", kOtsuLook, speckle(separating(kNothingYet)), false}),
    [](const testing::TestParamInfo<LookCase> &i) { return std::string(i.param.rule); });

// Holds no pass, because both answers concern the frame as a whole.
struct FrameCase {
    const char *rule;
    GateState state;
    bool passes;
    bool quarter_scale;
};

void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.rule; }

class FrameRules : public testing::TestWithParam<FrameCase> {};

// Both answers are checked on every row, so a flag meant to stop just the quarter-scale pass is
// also shown to leave the others running.
TEST_P(FrameRules, DecideThePassesAndTheQuarterScalePass) {
    const FrameCase &c = GetParam();
    EXPECT_EQ(passes_run(c.state), c.passes);
    EXPECT_EQ(quarter_scale_runs(c.state), c.quarter_scale);
}

constexpr GateState long_runs(GateState s) { return (s.long_dark_runs = true, s); }
constexpr GateState field(GateState s) { return (s.finder_field = true, s); }
constexpr GateState flat(GateState s) { return (s.flat = true, s); }
constexpr GateState too_long(GateState s) { return (s.too_long = true, s); }

// The last three rows start from long_runs, which alone gives true for the quarter scale. Their
// false therefore comes from the one flag added on top.
INSTANTIATE_TEST_SUITE_P(
    Rules, FrameRules,
    testing::Values(FrameCase{"the_passes_run_and_no_long_runs_call_for_the_quarter_scale", kNothingYet, true, false},
                    FrameCase{"long_dark_runs_call_for_the_quarter_scale", long_runs(kNothingYet), true, true},
                    FrameCase{"a_finder_field_stops_the_passes", field(kNothingYet), false, false},
                    FrameCase{"no_quarter_scale_on_a_flat_window", flat(long_runs(kNothingYet)), true, false},
                    FrameCase{"nor_in_speckle", speckle(long_runs(kNothingYet)), true, false},
                    FrameCase{"nor_after_data_too_long", too_long(long_runs(kNothingYet)), true, false}),
    [](const testing::TestParamInfo<FrameCase> &i) { return std::string(i.param.rule); });

}  // namespace
}  // namespace ivsqr::robust

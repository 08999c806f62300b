// The multi-symbol decoder's tables and function map against libqrencode's
// symbols: every version's function modules as the encoder marks them, and
// the data modules that are left holding exactly the codewords.
#include <gtest/gtest.h>

#include "multi/codeword_reader.h"
#include "multi/function_map.h"
#include "multi/symbol_tables.h"
#include "support/multi_symbols.h"

namespace ivsqr::multi {
namespace {

TEST(MultiTables, FunctionMapIsTheEncodersForEveryVersion) {
    for (int v = kMinVersion; v <= kMaxVersion; ++v) {
        const auto sym = test::encode_text("function map", v, QR_ECLEVEL_L);
        ASSERT_TRUE(sym) << "version " << v;
        ASSERT_EQ(sym->size, qr_size(v));
        int data_modules = 0;
        for (int r = 0; r < sym->size; ++r) {
            for (int c = 0; c < sym->size; ++c) {
                const bool function = sym->function[static_cast<size_t>(r) * sym->size + c] != 0;
                ASSERT_EQ(qr_is_function(v, r, c), function) << "version " << v << " row " << r << " col " << c;
                data_modules += function ? 0 : 1;
            }
        }
        const VersionLayout &layout = qr_version(v);
        EXPECT_EQ(data_modules, 8 * layout.total_codewords + layout.remainder_bits) << "version " << v;
    }
}

TEST(MultiTables, MicroFunctionMapIsTheEncodersForEveryMNumber) {
    for (int m = 1; m <= kMicroCount; ++m) {
        const auto sym = test::encode_micro("1", m, QR_ECLEVEL_L);
        ASSERT_TRUE(sym) << "M" << m;
        ASSERT_EQ(sym->size, micro_size(m));
        for (int r = 0; r < sym->size; ++r) {
            for (int c = 0; c < sym->size; ++c) {
                const bool function = sym->function[static_cast<size_t>(r) * sym->size + c] != 0;
                ASSERT_EQ(micro_is_function(m, r, c), function) << "M" << m << " row " << r << " col " << c;
            }
        }
    }
}

// The column sets the codeword walk uses are the module test, column by
// column.
TEST(MultiTables, FunctionRowsAreTheModuleTest) {
    for (int v = kMinVersion; v <= kMaxVersion; ++v) {
        for (int c = 0; c < qr_size(v); ++c) {
            const RowSet rows = qr_function_rows(v, c);
            for (int r = 0; r < 192; ++r) ASSERT_EQ(rows.has(r), qr_is_function(v, r, c)) << v << " " << r << " " << c;
        }
    }
}

TEST(MultiTables, OutsideTheSymbolNothingIsAFunctionModule) {
    EXPECT_FALSE(qr_is_function(0, 0, 0));
    EXPECT_FALSE(qr_is_function(41, 0, 0));
    EXPECT_FALSE(qr_is_function(1, 21, 0));
    EXPECT_FALSE(qr_is_function(1, -1, 3));
    EXPECT_FALSE(micro_is_function(5, 0, 0));
    EXPECT_FALSE(micro_is_function(1, 11, 0));
}

// Micro QR masks are four of the QR patterns; the encoder's rule agrees.
TEST(MultiTables, MicroMasksAreTheirQrPatterns) {
    for (int mask = 0; mask < kMicroMasks; ++mask) {
        for (int r = 0; r < 17; ++r) {
            for (int c = 0; c < 17; ++c) {
                ASSERT_EQ(qr_mask_inverts(kMicroMaskPattern[static_cast<size_t>(mask)], r, c),
                          test::micro_mask_bit(mask, r, c));
            }
        }
    }
    for (int mask = 0; mask < kQrMasks; ++mask) {
        for (int r = 0; r < kMaxQrSize; ++r) {
            for (int c = 0; c < kMaxQrSize; ++c) ASSERT_EQ(qr_mask_inverts(mask, r, c), test::mask_bit(mask, r, c));
        }
    }
}

}  // namespace
}  // namespace ivsqr::multi

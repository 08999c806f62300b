// Time of one qr_decode on a clean and on a damaged symbol of versions 1, 7
// and 17 (level M, longest byte payload that fits).  Damaged symbols carry
// floor(E/2) wrong codewords in every block: the most the correction takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "decode/codewords.h"
#include "decode/galois.h"
#include "support/qr_symbols.h"

namespace {

using namespace ivsqr;

// Builds a payload sized to the version, encodes it at level M and, if asked, damages each block.
// Returns empty when the encoding fails, which the caller must check.
std::optional<test::Symbol> make_symbol(int version, bool damaged) {
    const qr_version_info &v = g_qr_version_db[version];
    const qr_block_params &p = v.ecc[0];  // level M
    // Long blocks hold one more data codeword than short ones, so the codewords left after the
    // short blocks, divided by the long block size, give their number.
    const int longs = (v.total_codewords - p.short_blocks * p.block_codewords) / (p.block_codewords + 1);
    const int data = p.short_blocks * p.data_codewords + longs * (p.data_codewords + 1);
    // Takes off the 4-bit mode and the 8- or 16-bit length field: version 1 has 16 data codewords,
    // so (128 - 4 - 8) / 8 = 14 bytes. Version 17 reaches the cap of 255.
    const int len = std::min(255, (data * 8 - 4 - (version < 10 ? 8 : 16)) / 8);
    std::string payload;
    for (int i = 0; i < len; ++i) payload.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    auto s = test::encode_bytes(payload, version, QR_ECLEVEL_M);
    if (!s || !damaged) return s;
    const int t = test::check_codewords(version, s->level_bits) / 2;
    for (int b = 0; b < test::block_count(version, s->level_bits); ++b) {
        const auto pos = test::block_codeword_positions(version, s->level_bits, b);
        // Every second position, so the t flips hit distinct codewords and none undoes another.
        for (int i = 0; i < t; ++i) test::flip_codeword(*s, pos[static_cast<size_t>(2 * i)]);
    }
    return s;
}

void BM_Decode(benchmark::State &state) {
    const int version = static_cast<int>(state.range(0));
    const bool damaged = state.range(1) != 0;
    const auto symbol = make_symbol(version, damaged);
    if (!symbol) {
        state.SkipWithError("libqrencode could not make the symbol");
        return;
    }
    const qr_code code = test::to_code(*symbol);
    decode::gf_tables_build();
    qr_info_t info;
    // One decode before timing rejects a failing symbol and fills info for the payload counter.
    if (decode::qr_decode(code, info) != decode::QR_DEC_OK) {
        state.SkipWithError("the symbol does not decode");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode::qr_decode(code, info));
        benchmark::ClobberMemory();
    }
    state.counters["payload_bytes"] = info.payload_len;
}

// Six runs: each version clean (0), then damaged (1), in the order state.range reads them.
BENCHMARK(BM_Decode)->ArgsProduct({{1, 7, 17}, {0, 1}})->ArgNames({"version", "damaged"});

}  // namespace

BENCHMARK_MAIN();

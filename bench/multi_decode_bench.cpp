// The multi-symbol reader's decoder on its largest symbols: one
// decode_matrix of a version 40-H matrix (full byte payload, 1273 bytes)
// and of an M4-L matrix, clean and with every block carrying as many wrong
// codewords as it corrects.  Nothing to compare with yet: the figures are
// for later changes to measure against.
//
//   build/bench/multi_decode_bench
//   valgrind --tool=callgrind build/bench/multi_decode_bench
//     --benchmark_filter=symbol:40/damaged:0 --benchmark_min_time=0.01
//   (instructions per decode: decode_matrix's inclusive count / iterations)
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "multi/decode_matrix.h"
#include "support/multi_symbols.h"

namespace {

using namespace ivsqr;

// range(0): 40 for version 40-H, 4 for M4-L; range(1): 1 damaged.
std::optional<multi::ModuleMatrix> make_matrix(int which, bool damaged) {
    std::optional<test::Symbol> sym;
    if (which == 40) {
        std::string payload;
        const int len = test::byte_capacity(40, multi::Level::H);
        for (int i = 0; i < len; ++i) payload.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
        sym = test::encode_data(payload, 40, QR_ECLEVEL_H);
    } else {
        sym = test::encode_micro("Micro QR M4-L 0123", 4, QR_ECLEVEL_L);
    }
    if (!sym) return std::nullopt;
    if (damaged) {
        std::mt19937 rng(40);
        const int t = which == 40 ? multi::qr_correctable(40, multi::Level::H)
                                  : multi::kMicroSymbols[static_cast<size_t>(sym->level_bits)].correctable;
        test::damage_blocks(*sym, t, rng);
    }
    return test::to_matrix(*sym);
}

void BM_MultiDecode(benchmark::State &state) {
    const auto m = make_matrix(static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!m) {
        state.SkipWithError("libqrencode could not make the symbol");
        return;
    }
    std::vector<uint8_t> buf(4096);
    for (auto _ : state) {
        multi::ByteBuffer out{buf.data(), static_cast<int32_t>(buf.size()), 0};
        multi::SymbolResult r;
        const multi::Status s = multi::decode_matrix(*m, out, r);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(buf.data());
        if (s != multi::Status::Ok) {
            state.SkipWithError("the matrix did not decode");
            return;
        }
    }
}
BENCHMARK(BM_MultiDecode)->ArgNames({"symbol", "damaged"})->Args({40, 0})->Args({40, 1})->Args({4, 0})->Args({4, 1});

}  // namespace

BENCHMARK_MAIN();

// decode_matrix from many threads at once, each with its own buffers: the
// results are the single-threaded ones.  Under ThreadSanitizer
// (scripts/test-sanitizers tsan) any state the decoder shared between calls
// would show as a race.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "multi/decode_matrix.h"
#include "support/multi_symbols.h"

namespace ivsqr::multi {
namespace {

// Decodes a fixed set of symbols on one thread, keeps each matrix with its status, result and
// bytes, then has four threads decode the same matrices and compares. The kept records are
// complete before a thread starts and are only read from then on, while each worker writes to its
// own buffer, result and mismatch counter.
struct Expected {
    ModuleMatrix matrix;
    Status status;
    SymbolResult result;
    std::vector<uint8_t> bytes;
};

// The order matters to the test below: entries 0 to 3 are the QR symbols, 4 and 5 the Micro ones,
// 6 the mirrored one and 7 the one with inverted modules.
std::vector<Expected> workload() {
    std::mt19937 rng(3);
    std::vector<test::Symbol> symbols;
    for (const int v : {1, 7, 22, 40}) {
        auto s = test::encode_data(std::string(static_cast<size_t>(test::byte_capacity(v, Level::Q)), 'q'), v,
                                   QR_ECLEVEL_Q);
        test::damage_blocks(*s, qr_correctable(v, Level::Q), rng);
        symbols.push_back(*s);
    }
    symbols.push_back(*test::encode_micro("MICRO 4", 4, QR_ECLEVEL_M));
    symbols.push_back(*test::encode_micro("123", 1, QR_ECLEVEL_L));
    std::vector<Expected> out;
    for (const auto &s : symbols) {
        Expected e;
        e.matrix = test::to_matrix(s);
        e.bytes.resize(4096);
        ByteBuffer buf{e.bytes.data(), 4096, 0};
        e.status = decode_matrix(e.matrix, buf, e.result);
        // Cut to the bytes used, so the length kept here is also how much the threads compare.
        e.bytes.resize(static_cast<size_t>(buf.used));
        out.push_back(e);
    }
    // A mirrored one and an unreadable one too.
    Expected mirrored = out[2];
    mirrored.matrix = test::transposed(out[2].matrix);
    out.push_back(mirrored);
    Expected broken = out[1];
    for (int r = 0; r < 9; ++r) broken.matrix.set(r, 8, !broken.matrix.dark(r, 8));
    out.push_back(broken);
    // Both entries still hold the outcome of the symbol they were copied from, so they are decoded
    // again. The pointers are taken after the last push_back, which could have moved the elements.
    for (auto *e : {&out[out.size() - 2], &out[out.size() - 1]}) {
        e->bytes.assign(4096, 0);
        ByteBuffer buf{e->bytes.data(), 4096, 0};
        e->status = decode_matrix(e->matrix, buf, e->result);
        e->bytes.resize(static_cast<size_t>(buf.used));
    }
    return out;
}

TEST(MultiThreads, ParallelCallersGetTheSingleThreadedResults) {
    const std::vector<Expected> work = workload();
    ASSERT_EQ(work[0].status, Status::Ok);
    ASSERT_EQ(work[work.size() - 2].result.mirrored, 1);
    constexpr int kThreads = 4;
    constexpr int kRounds = 8;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> bytes(4096);
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < work.size(); ++k) {
                    // Each thread starts at another entry, so different symbols are decoded side
                    // by side: of eight entries, thread 3 takes entry 3 first and entry 0 at k =
                    // 5.
                    const Expected &e = work[(k + static_cast<size_t>(t)) % work.size()];
                    ByteBuffer buf{bytes.data(), 4096, 0};
                    SymbolResult r;
                    const Status s = decode_matrix(e.matrix, buf, r);
                    if (s != e.status || std::memcmp(&r, &e.result, sizeof r) != 0 ||
                        std::memcmp(bytes.data(), e.bytes.data(), e.bytes.size()) != 0) {
                        ++mismatches[static_cast<size_t>(t)];
                    }
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace ivsqr::multi

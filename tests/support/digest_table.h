// A committed table of digests, one line per frame: the frame's digest, the
// digest of what a call left (result record, the work area's fixed zones
// with the references as offsets, the pixel map), status and payload_len.
// The exact and the robust digest tests check their frames against their
// own table with it, and write the table again when IVS_QR_DIGEST_WRITE
// names a file.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ivs_qr.h"
#include "support/frames.h"
#include "support/work_snapshot.h"

namespace ivsqr::test {

struct DigestCase {
    std::string name;
    Frame frame;
};

inline uint64_t frame_digest(const Frame &f) {
    uint64_t h = fuzz::fnv1a(nullptr, 0);
    for (uint32_t y = 0; y < f.height; ++y) h = fuzz::fnv1a(f.plane + static_cast<size_t>(y) * f.stride, f.width, h);
    return h;
}

struct DigestLine {
    uint64_t frame = 0;
    uint64_t result = 0;
    int32_t status = 0;
    int32_t payload_len = 0;
};

// The frame through ivs_qr_proc_ex with `flags` (ivs_qr_proc when 0) in a
// scratch buffer of its size, the record prefilled with 0x77.
inline DigestLine digest_run(const DigestCase &c, int64_t flags) {
    const Scratch s = make_scratch(c.frame.width, c.frame.height);
    qr_info_t info;
    std::memset(&info, 0x77, sizeof info);
    const video_frame_t record = c.frame.record();
    const qr_mem_buf_t buf = s.buf();
    const int rc = flags == 0 ? ivs_qr_proc(&record, &buf, &info) : ivs_qr_proc_ex(&record, &buf, &info, flags);
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(fuzz::reference_fault(s.data, c.frame.width, c.frame.height), "") << c.name;
    const fuzz::WorkSnapshot snap = fuzz::snapshot(s.data, c.frame.width, c.frame.height, info);
    return DigestLine{frame_digest(c.frame), fuzz::digest(snap), info.status, info.payload_len};
}

inline std::string format_digest(const std::string &name, const DigestLine &l) {
    char text[200];
    std::snprintf(text, sizeof text, "%s %016" PRIx64 " %016" PRIx64 " %d %d", name.c_str(), l.frame, l.result,
                  l.status, l.payload_len);
    return text;
}

#if defined(__x86_64__)
inline constexpr const char *kDigestTarget = "x86-64";
#elif defined(__arm__)
inline constexpr const char *kDigestTarget = "32-bit Arm";
#else
inline constexpr const char *kDigestTarget = "other";
#endif

// How a table names itself and the behaviour it pins.
struct DigestTable {
    const char *path;       // the committed table
    const char *heading;    // first header line, after "# "
    const char *writer;     // "Written by <writer>, ..."
    const char *build;      // what else the second header line says of the build (may be empty)
    const char *rewrite;    // the command that writes it again
    const char *behaviour;  // "the <behaviour> left other bytes"
};

// Every case through `run`, then either the table written (when
// IVS_QR_DIGEST_WRITE names a file: the test is skipped) or each line
// checked against the committed one.  `check` sees each line as it is made.
template <class Run, class Check>
void check_digest_table(const DigestTable &table, const std::vector<DigestCase> &cases, Run run, Check check) {
    std::map<std::string, DigestLine> got;
    for (const DigestCase &c : cases) {
        ASSERT_EQ(got.count(c.name), 0u) << "two cases named " << c.name;
        got[c.name] = run(c);
        check(c, got[c.name]);
    }

    if (const char *out_path = std::getenv("IVS_QR_DIGEST_WRITE"); out_path != nullptr) {
        std::ofstream out(out_path);
        out << "# " << table.heading << "\n"
            << "# Written by " << table.writer << ", " << kDigestTarget << " build, compiler " << __VERSION__
            << table.build << "; to write again: " << table.rewrite << "\n";
        for (const DigestCase &c : cases) out << format_digest(c.name, got[c.name]) << '\n';
        ASSERT_TRUE(out.good()) << out_path;
        GTEST_SKIP() << "table written to " << out_path;
    }

    std::ifstream in(table.path);
    ASSERT_TRUE(in.good()) << table.path;
    std::map<std::string, DigestLine> want;
    std::string row;
    while (std::getline(in, row)) {
        if (row.empty() || row[0] == '#') continue;
        char name[128];
        DigestLine l;
        ASSERT_EQ(std::sscanf(row.c_str(), "%127s %" SCNx64 " %" SCNx64 " %d %d", name, &l.frame, &l.result, &l.status,
                              &l.payload_len),
                  5)
            << row;
        want[name] = l;
    }
    EXPECT_EQ(want.size(), got.size()) << "cases added or removed: write the table again";
    int changed = 0;
    for (const auto &[name, l] : got) {
        const auto it = want.find(name);
        if (it == want.end()) {
            ADD_FAILURE() << name << ": not in the table";
            continue;
        }
        if (it->second.frame != l.frame) {
            ADD_FAILURE() << name << ": the frame itself differs (a renderer change, not the library's)";
            continue;
        }
        if (it->second.result != l.result || it->second.status != l.status || it->second.payload_len != l.payload_len) {
            ++changed;
            ADD_FAILURE() << name << ": the " << table.behaviour << " left other bytes: " << format_digest(name, l)
                          << ", table: " << format_digest(name, it->second);
        }
    }
    EXPECT_EQ(changed, 0) << "frames whose result changed";
}

}  // namespace ivsqr::test

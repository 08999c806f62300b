// Fuzz target: the multi-symbol reader's decoder on arbitrary module
// matrices.
//
// Input: byte 0 chooses the size: 0..3 Micro QR M1..M4, 4..43 QR versions
// 1..40, otherwise v - 60 (-16..195, mostly sizes no symbol has).  Byte 1
// times 16 is the byte buffer's room (0..4080).  The rest is the module
// bitmap, least significant bit first, cut or zero-padded.
// Checks: the decode is the same twice over records holding different
// garbage; nothing is written past the room; the record is sound (ranges,
// ECI marks inside the bytes and in order, Micro QR only with its modes).
// The same bytes, taken as a QR symbol's data codewords (version from the
// size byte), go through the segment decoder under both rules: what the
// strict rules read, the exact decoder's rules read the same way.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "multi/decode_matrix.h"
#include "multi/segment_decoder.h"
#include "support/record_check.h"

namespace {

// Aborts with what is wrong with the multi decoder's result.
[[noreturn]] void fail(const char *detail) { ivsqr::fuzz::fail("multi decode", detail); }
using namespace ivsqr::multi;

constexpr int32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0x5C;

void check_record(const SymbolResult &r, Status s, int32_t room) {
    if (s != r.status) fail("returned status differs from the record's");
    if (static_cast<int32_t>(s) < 0 || s > Status::BufferTooSmall) fail("unknown status");
    if (s != Status::Ok && s != Status::BufferTooSmall) {
        if (r.bytes_length != 0) fail("a failed decode reports bytes");
        return;
    }
    if (r.kind == SymbolKind::Qr && (r.number < kMinVersion || r.number > kMaxVersion)) fail("version out of range");
    if (r.kind == SymbolKind::Micro && (r.number < 1 || r.number > kMicroCount)) fail("M-number out of range");
    if (r.bytes_length < 0 || r.bytes_offset != 0) fail("bytes out of place");
    if (s == Status::Ok && r.bytes_length > room) fail("more bytes than room reported as read");
    if (s == Status::BufferTooSmall && r.bytes_length <= room) fail("too small although they fit");
    if (r.symbology_modifier < 1 || r.symbology_modifier > 6) fail("symbology modifier out of range");
    if (r.eci_count > kMaxEciMarks || r.eci_count > r.eci_total) fail("ECI marks out of range");
    for (int32_t k = 0; k < r.eci_count; ++k) {
        const EciMark &e = r.eci[static_cast<size_t>(k)];
        if (e.designator > 999999u || e.offset < 0 || e.offset > r.bytes_length) fail("ECI mark out of range");
        if (k > 0 && e.offset < r.eci[static_cast<size_t>(k - 1)].offset) fail("ECI marks out of order");
    }
    if (r.kind == SymbolKind::Micro) {
        const uint16_t allowed = static_cast<uint16_t>(mode_bit(kIndicatorNumeric) | mode_bit(kIndicatorAlphanumeric) |
                                                       mode_bit(kIndicatorByte) | mode_bit(kIndicatorKanji));
        if ((r.modes & ~allowed) != 0 || r.symbology_modifier != 1) fail("Micro QR with a mode it lacks");
    }
    if (r.structured != 0 && (r.sa_count < 1 || r.sa_count > 16 || r.sa_index > 15)) fail("structured append range");
}

// Strict Ok implies ExactCompatible Ok with the same bytes and record (the
// ECI values aside, which the exact rules report with their prefix bits).
void check_rules_agree(const uint8_t *data, size_t size, int32_t version, int32_t room) {
    const std::span<const uint8_t> codewords(data, size);
    const auto bits = static_cast<int32_t>(8 * size);
    std::vector<uint8_t> strict_out(static_cast<size_t>(room) + 1);
    std::vector<uint8_t> exact_out(static_cast<size_t>(room) + 1);
    SymbolResult strict;
    SymbolResult exact;
    const SegmentSource source{SymbolKind::Qr, version};
    const Status s = decode_segments(codewords, bits, source,
                                     std::span<uint8_t>(strict_out).first(static_cast<size_t>(room)), strict,
                                     SegmentRules::Strict);
    const Status e = decode_segments(codewords, bits, source,
                                     std::span<uint8_t>(exact_out).first(static_cast<size_t>(room)), exact,
                                     SegmentRules::ExactCompatible);
    if (strict_out[static_cast<size_t>(room)] != 0 || exact_out[static_cast<size_t>(room)] != 0) {
        fail("the segment decoder wrote past its room");
    }
    if (s != Status::Ok) return;
    if (e != Status::Ok) fail("strict rules read data the exact rules refuse");
    if (strict.bytes_length != exact.bytes_length ||
        std::memcmp(strict_out.data(), exact_out.data(), static_cast<size_t>(strict.bytes_length)) != 0) {
        fail("the two rules read different bytes");
    }
    if (strict.modes != exact.modes || strict.fnc1 != exact.fnc1 || strict.eci_count != exact.eci_count ||
        strict.symbology_modifier != exact.symbology_modifier || strict.sa_parity != exact.sa_parity) {
        fail("the two rules read different records");
    }
    for (int32_t k = 0; k < strict.eci_count; ++k) {
        if (strict.eci[static_cast<size_t>(k)].offset != exact.eci[static_cast<size_t>(k)].offset) {
            fail("the two rules place an ECI differently");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    ModuleMatrix m;
    const int32_t sel = data[0];
    m.size = sel < 4 ? micro_size(sel + 1) : (sel < 44 ? qr_size(sel - 3) : sel - 60);
    const int32_t room = 16 * data[1];
    const size_t bytes = size - 2 < m.bits.size() ? size - 2 : m.bits.size();
    std::memcpy(m.bits.data(), data + 2, bytes);

    std::vector<uint8_t> buf_a(static_cast<size_t>(room + kGuard), kGuardByte);
    std::vector<uint8_t> buf_b(static_cast<size_t>(room + kGuard), kGuardByte);
    ByteBuffer out_a{buf_a.data(), room, 0};
    ByteBuffer out_b{buf_b.data(), room, 0};
    SymbolResult a;
    SymbolResult b;
    std::memset(static_cast<void *>(&a), 0x00, sizeof a);
    std::memset(static_cast<void *>(&b), 0xA5, sizeof b);
    const Status sa = decode_matrix(m, out_a, a);
    const Status sb = decode_matrix(m, out_b, b);
    if (sa != sb || std::memcmp(&a, &b, sizeof a) != 0) fail("two decodes of one matrix differ");
    for (int32_t i = room; i < room + kGuard; ++i) {
        if (buf_a[static_cast<size_t>(i)] != kGuardByte) fail("written past the room");
    }
    if (sa == Status::Ok && std::memcmp(buf_a.data(), buf_b.data(), static_cast<size_t>(a.bytes_length)) != 0) {
        fail("two decodes wrote different bytes");
    }
    if (out_a.used != (sa == Status::Ok ? a.bytes_length : 0)) fail("used does not follow the bytes");
    check_record(a, sa, room);
    check_rules_agree(data + 2, size - 2 < 3706 ? size - 2 : 3706, sel >= 4 && sel < 44 ? sel - 3 : 1 + sel % 40, room);
    return 0;
}

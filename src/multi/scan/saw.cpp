// What a scan saw of the triples it read no symbol from.
#include "multi/scan/saw.h"

namespace ivsqr::multi {

namespace {

constexpr uint32_t kVersionBits = 0x3fu << QR_SCAN_SAW_VERSION_SHIFT;

// Format read with the alignment pattern where Model 2 has it (at a size
// that Model 1 shares; other sizes tell nothing of the model).
bool model2_format(uint32_t saw) { return (saw & kSawModel2) != 0; }

}  // namespace

bool qr_has_alignment(const ModuleMatrix &m) {
    const int32_t c = m.size - 7;
    int32_t mismatches = 0;
    for (int32_t dy = -2; dy <= 2; ++dy) {
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const int32_t ring = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
            const bool want_dark = ring != 1;
            mismatches += m.dark(c + dy, c + dx) != want_dark ? 1 : 0;
        }
    }
    return mismatches <= kMaxAlignMismatches;
}

uint32_t qr_decode_saw(Status st, const SymbolResult &r, const ModuleMatrix &m) {
    uint32_t saw = QR_SCAN_SAW_GRID;
    if (st == Status::BadSize || st == Status::FormatUnreadable) {
        return saw;
    }
    saw |= QR_SCAN_SAW_FORMAT;
    if (r.kind == SymbolKind::Qr && m.size >= kMinModel1Size && m.size <= kMaxModel1Size) {
        saw |= qr_has_alignment(m) ? kSawModel2 : QR_SCAN_SAW_MODEL1;
    }
    if (r.version_info >= 7 && r.version_info <= kMaxVersion) {
        saw |= static_cast<uint32_t>(r.version_info) << QR_SCAN_SAW_VERSION_SHIFT;
    }
    return saw;
}

uint32_t qr_merge_saw(uint32_t a, uint32_t b) {
    uint32_t out = (a | b) & ~kVersionBits;
    if (model2_format(a) || model2_format(b)) {
        out &= ~static_cast<uint32_t>(QR_SCAN_SAW_MODEL1);
    }
    return out | ((a & kVersionBits) != 0 ? a & kVersionBits : b & kVersionBits);
}

}  // namespace ivsqr::multi

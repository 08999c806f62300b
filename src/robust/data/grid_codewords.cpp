#include "robust/data/grid_codewords.h"

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "detect/cell_extract.h"

namespace ivsqr::robust {

namespace {

constexpr int32_t kFirstVersionAreas = 7;

}  // namespace

DataModules::DataModules(int32_t version) {
    if (version < 1 || version > decode::kMaxVersion) return;
    size_ = decode::qr_version_size(version);
    version_areas_ = version >= kFirstVersionAreas;
    const int32_t *pos = g_qr_version_db[version].align_pos;
    while (count_ < decode::kAlignSlots && pos[count_] != 0) {
        align_pos_[static_cast<size_t>(count_)] = pos[count_];
        ++count_;
    }
}

namespace {

// Clears rows from..to (inclusive, clipped to 0..127).
void clear_rows(DataRows &rows, int32_t from, int32_t to) {
    for (int32_t r = from < 0 ? 0 : from; r <= to && r < 128; ++r) {
        rows.bits[static_cast<size_t>(r >> 6)] &= ~(uint64_t{1} << (r & 63));
    }
}

}  // namespace

DataRows DataModules::column(int32_t col) const {
    DataRows rows;
    const int32_t n = size_;
    if (n == 0 || col < 0 || col >= n) return rows;
    // Every row of the symbol, then the function patterns taken out.
    rows.bits[0] = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    rows.bits[1] = n > 64 ? (uint64_t{1} << (n - 64)) - 1 : 0;
    if (col == 6) return DataRows{};  // the vertical timing line
    clear_rows(rows, 6, 6);           // the horizontal one
    // Finders, separators, format cells and the dark module.
    if (col <= 8) {
        clear_rows(rows, 0, 8);
        clear_rows(rows, n - 8, n - 1);
    } else if (col >= n - 8) {
        clear_rows(rows, 0, 8);
    }
    // The two 6 x 3 version-information blocks.
    if (version_areas_) {
        if (col >= n - 11) clear_rows(rows, 0, 5);
        if (col <= 5) clear_rows(rows, n - 11, n - 1);
    }
    // Alignment patterns: every combination of centres except the three
    // that fall on finders.
    const int32_t last = count_ - 1;
    int32_t ib = -1;
    for (int32_t k = 0; k < count_; ++k) {
        const int32_t p = align_pos_[static_cast<size_t>(k)];
        if (p - col <= 2 && col - p <= 2) ib = k;
    }
    if (ib < 0) return rows;
    for (int32_t ia = 0; ia < count_; ++ia) {
        if ((ia > 0 && ia < last) || (ib > 0 && ib < last) || (ia == last && ib == last)) {
            const int32_t p = align_pos_[static_cast<size_t>(ia)];
            clear_rows(rows, p - 2, p + 2);
        }
    }
    return rows;
}

BlockLayout::BlockLayout(int32_t version, int32_t level) {
    if (version < 1 || version > decode::kMaxVersion || level < 0 || level >= decode::kLevelCount) return;
    const qr_version_info &ver = g_qr_version_db[version];
    const qr_block_params &p = ver.ecc[level];
    d_ = p.data_codewords;
    s_ = p.short_blocks;
    l_ = (ver.total_codewords - s_ * p.block_codewords) / (p.block_codewords + 1);
}

int32_t BlockLayout::message_index(int32_t i) const {
    const int32_t n = s_ + l_;
    if (i < 0 || n == 0) return -1;
    if (i < d_ * n) {
        const int32_t t = i / n;
        const int32_t k = i % n;
        return k < s_ ? k * d_ + t : s_ * d_ + (k - s_) * (d_ + 1) + t;
    }
    // The long blocks' last data codewords follow all the others.
    if (i < d_ * n + l_) return s_ * d_ + (i - d_ * n) * (d_ + 1) + d_;
    return -1;
}

int32_t qr_read_grid_codewords(const detect::WorkArea &work, const qr_info_t &info, decode::qr_bitstream &stream,
                               int32_t prefix) {
    const DataModules modules(info.version);
    const int32_t size = modules.size();
    if (size == 0 || work.grid_size() != size || info.mask < 0 || info.mask > 7 || info.ecc_level < 0 ||
        info.ecc_level >= decode::kLevelCount) {
        return decode::QR_DEC_BAD_VERSION;
    }
    const BlockLayout layout(info.version, info.ecc_level);
    const bool all = prefix < 0;
    int32_t missing = all ? 0 : (prefix < layout.data_codewords() ? prefix : layout.data_codewords());
    bool sampled = all;  // the codeword the walk is in is read
    const detect::GridSampler sampler(work);
    const detect::PixelMap map = work.map();
    const int32_t mask = info.mask;
    int32_t x = size - 1;
    int32_t y = size - 1;
    int32_t dir = -1;
    int32_t pair = -1;  // right column of the pair whose data rows are at hand
    std::array<DataRows, 2> pair_rows{};
    while (x > 0) {
        // Column 6 is the vertical timing line; the pair becomes 5/4.
        if (x == 6) x = 5;
        if (x != pair) {
            pair = x;
            pair_rows[0] = modules.column(x);
            pair_rows[1] = modules.column(x - 1);
        }
        const detect::GridSampler::Terms row = sampler.row(y + 0.5);
        for (int32_t col = x; col >= x - 1; --col) {
            if (!pair_rows[static_cast<size_t>(x - col)].has(y)) continue;
            if (stream.bit_count < 0 || stream.bit_count / 8 >= decode::kCodewordBytes) {
                return decode::QR_DEC_CAPACITY_EXCEEDED;
            }
            if (!all && stream.bit_count % 8 == 0) {
                if (missing == 0) return decode::QR_DEC_OK;
                const int32_t m = layout.message_index(stream.bit_count / 8);
                sampled = m >= 0 && m < prefix;
                missing -= sampled ? 1 : 0;
            }
            if (sampled) {
                // The module centre's pixel, as cell extraction samples it.
                const qr_point p = sampler.pixel(sampler.column(col + 0.5), row);
                const bool dark = map.inside(p.x, p.y) && map.at(p.x, p.y) != 0;
                if (dark != decode::qr_mask_applies(mask, y, col)) {
                    uint8_t &byte = stream.raw[static_cast<size_t>(stream.bit_count / 8)];
                    byte = static_cast<uint8_t>(byte | (0x80u >> (stream.bit_count % 8)));
                }
            }
            ++stream.bit_count;
        }
        if (y + dir >= 0 && y + dir < size) {
            y += dir;
        } else {
            dir = -dir;
            x -= 2;
        }
    }
    return decode::QR_DEC_OK;
}

}  // namespace ivsqr::robust

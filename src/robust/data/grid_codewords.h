// The codewords of the grid a detection left in the work area, read
// straight from the pixel map: the same bits as cell extraction followed by
// the decoder's codeword reading, without the cell bitmap between them.
#pragma once

#include <array>
#include <cstdint>

#include "decode/codewords.h"
#include "decode/version_table.h"
#include "detect/work_area.h"
#include "ivs_qr.h"

namespace ivsqr::robust {

// The rows of one column that carry data, bit r for row r.
struct DataRows {
    std::array<uint64_t, 2> bits{};  // rows 0..63, 64..127

    bool has(int32_t row) const {
        return row >= 0 && row < 128 && ((bits[static_cast<size_t>(row >> 6)] >> (row & 63)) & 1u) != 0;
    }
};

// Which modules of a version's symbol carry data: decode::qr_reserved_module
// column by column, each column built from the few row ranges its function
// patterns cover, so that a walk over the symbol tests one bit per module.
class DataModules {
public:
    explicit DataModules(int32_t version);

    // The data rows of column col; none for a version outside 1..17 or a
    // column outside the symbol.
    DataRows column(int32_t col) const;

    int32_t size() const { return size_; }

private:
    int32_t size_ = 0;   // 0 for a version outside 1..17
    int32_t count_ = 0;  // alignment centres per side
    bool version_areas_ = false;
    std::array<int32_t, decode::kAlignSlots> align_pos_{};
};

// Where the data codewords of a version and level sit in the symbol's
// final (interleaved) codeword sequence.
class BlockLayout {
public:
    BlockLayout(int32_t version, int32_t level);

    int32_t data_codewords() const { return s_ * d_ + l_ * (d_ + 1); }
    // Index in message order (blocks one after the other) of codeword i of
    // the final sequence, or -1 for a check codeword.
    int32_t message_index(int32_t i) const;

private:
    int32_t d_ = 0;  // data codewords of a short block
    int32_t s_ = 0;  // short blocks
    int32_t l_ = 0;  // long blocks
};

// Walks the data modules of the work area's grid in the decoder's zig-zag
// order, samples module centres through the grid perspective as cell
// extraction does, undoes info's mask and sets the bits in stream.raw, so
// that raw holds codeword i of the final sequence at raw[i] (bit_count
// counts the bits walked).  With `prefix` < 0 every module is read, as the
// decoder reads the cell bitmap; otherwise only the codewords that hold the
// first `prefix` data codewords in message order are sampled (the others
// are walked over, raw keeps zero there) and the walk ends after the last
// of them.  The grid's size must be info's version's size.  Returns
// QR_DEC_OK, QR_DEC_BAD_VERSION (size, version, level or mask unusable) or
// QR_DEC_CAPACITY_EXCEEDED.
int32_t qr_read_grid_codewords(const detect::WorkArea &work, const qr_info_t &info, decode::qr_bitstream &stream,
                               int32_t prefix = -1);

}  // namespace ivsqr::robust

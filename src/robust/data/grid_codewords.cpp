/*
 * Turns the pixel map under a fitted grid into codeword bits in one walk over the data modules.
 * The stream's bit_count is both the walk's position and the output index: its multiple of eight
 * picks the byte and its remainder the bit. Bits are only ever set, so the caller must hand in a
 * stream with raw and bit_count zeroed.
 */
#include "robust/data/grid_codewords.h"

#include "decode/codewords.h"
#include "decode/decode_result.h"
#include "decode/version_table.h"
#include "detect/cell_extract.h"
#include "multi/codeword_reader.h"
#include "multi/format_info.h"
#include "multi/symbol_tables.h"

namespace ivsqr::robust {

int32_t qr_read_grid_codewords(const detect::WorkArea &work, const qr_info_t &info, decode::qr_bitstream &stream,
                               int32_t prefix) {
    if (info.version < 1 || info.version > decode::kMaxVersion || work.grid_size() != multi::qr_size(info.version) ||
        info.mask < 0 || info.mask > 7 || info.ecc_level < 0 || info.ecc_level >= decode::kLevelCount) {
        return decode::QR_DEC_BAD_VERSION;
    }
    const multi::LevelBlocks &blocks =
        multi::qr_version(info.version)
            .blocks[static_cast<size_t>(multi::qr_level_of_bits(static_cast<uint32_t>(info.ecc_level)))];
    const bool all = prefix < 0;
    // Data codewords still to be sampled. The cap lets the count reach zero when prefix exceeds
    // the symbol's capacity: prefix 40 with 28 data codewords starts at 28.
    int32_t missing = all ? 0 : (prefix < blocks.data_codewords() ? prefix : blocks.data_codewords());
    bool sampled = all;  // the codeword the walk is in is read
    const detect::GridSampler sampler(work);
    const detect::PixelMap map = work.map();
    int32_t terms_row = -1;  // the row whose sampling terms are at hand
    detect::GridSampler::Terms terms = sampler.row(0.5);
    int32_t result = decode::QR_DEC_OK;
    multi::qr_walk_data_modules(info.version, info.mask, [&](int32_t row, int32_t col, bool inverted) {
        if (stream.bit_count < 0 || stream.bit_count / 8 >= decode::kCodewordBytes) {
            result = decode::QR_DEC_CAPACITY_EXCEEDED;
            return false;
        }
        // Decided once per codeword, at its first bit, and kept for the other seven. Stopping
        // here, before that bit is counted, leaves bit_count a multiple of eight.
        if (!all && stream.bit_count % 8 == 0) {
            if (missing == 0) return false;
            const int32_t m = multi::qr_message_index(blocks, stream.bit_count / 8);
            sampled = m >= 0 && m < prefix;
            missing -= sampled ? 1 : 0;
        }
        if (sampled) {
            // Neighbouring modules of the zig-zag often share a row, so its terms are worked out
            // only when the row changes.
            if (row != terms_row) {
                terms_row = row;
                terms = sampler.row(row + 0.5);
            }
            // The module centre's pixel, as cell extraction samples it.
            const qr_point p = sampler.pixel(sampler.column(col + 0.5), terms);
            // A centre that falls outside the map reads as light.
            const bool dark = map.inside(p.x, p.y) && map.at(p.x, p.y) != 0;
            // Differing from the mask means a one bit. At bit_count 10 it is 0x80 >> 2 = 0x20 in
            // raw[1].
            if (dark != inverted) {
                uint8_t &byte = stream.raw[static_cast<size_t>(stream.bit_count / 8)];
                byte = static_cast<uint8_t>(byte | (0x80u >> (stream.bit_count % 8)));
            }
        }
        ++stream.bit_count;
        return true;
    });
    return result;
}

}  // namespace ivsqr::robust

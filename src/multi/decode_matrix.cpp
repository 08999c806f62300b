/*
 * Runs one module matrix through format, version, codeword, correction and segment stages and
 * reports how far it got. The matrix size picks the QR or Micro QR path, and each stage fills its
 * part of the result before the next may fail. A reading that fails after the size check is tried
 * again transposed, and the better of the two is kept. Both readings share the scratch and the
 * same free output bytes; the buffer's used count moves once, after the choice is made.
 */
#include "decode_matrix.h"

#include <span>

#include "multi/codeword_reader.h"
#include "multi/format_info.h"
#include "multi/segment_decoder.h"

namespace ivsqr::multi {
namespace {

// The caller's free bytes, empty when the buffer record is unusable.
std::span<uint8_t> free_bytes(const ByteBuffer &out) {
    // A full buffer gives the same empty span as an unusable one. With capacity 100 and used 40,
    // the span is the 60 bytes from data + 40.
    if (out.data == nullptr || out.capacity <= 0 || out.used < 0 || out.used >= out.capacity) return {};
    return {out.data + out.used, static_cast<size_t>(out.capacity - out.used)};
}

// Fields of r are set as soon as they are known, so an early return still reports what was read up
// to that point.
Status decode_qr(const MatrixView &m, std::span<uint8_t> bytes, SymbolResult &r, DecodeScratch &s) {
    const int32_t size_version = qr_version_of_size(m.size());
    r.kind = SymbolKind::Qr;
    r.number = static_cast<uint8_t>(size_version);
    const QrFormat format = read_qr_format(m);
    r.format_errors = format.errors;
    if (!format.ok) return Status::FormatUnreadable;
    r.level = format.level;
    r.mask = static_cast<uint8_t>(format.mask);
    if (size_version >= kMinVersionInfo) {
        const VersionInfo info = read_version_info(m);
        r.version_info = info.version;
        // Version 0 means the two copies contradict each other with nothing to decide between
        // them. A version that was settled but differs from the one the size gives is a mismatch;
        // the size is not overruled.
        if (info.version == 0) return Status::VersionUnreadable;
        if (!info.agrees) return Status::VersionMismatch;
    }
    if (read_qr_codewords(m, size_version, format.mask, s.placed) < 0) return Status::BlocksUncorrectable;
    const BlockCorrection fix = correct_qr_blocks(s.placed, size_version, format.level, s.data);
    r.corrected = fix.corrected;
    r.worst_block = fix.worst_block;
    if (!fix.ok) return Status::BlocksUncorrectable;
    const int32_t data_codewords = qr_version(size_version).blocks[static_cast<size_t>(format.level)].data_codewords();
    // The scratch is sized for the largest symbol and may hold bytes of an earlier reading, so the
    // span is cut to this level's data codewords.
    return decode_segments(std::span<const uint8_t>(s.data.data(), static_cast<size_t>(data_codewords)),
                           8 * data_codewords, SegmentSource{SymbolKind::Qr, size_version}, bytes, r);
}

Status decode_micro(const MatrixView &m, std::span<uint8_t> bytes, SymbolResult &r, DecodeScratch &s) {
    const int32_t number = micro_of_size(m.size());
    r.kind = SymbolKind::Micro;
    r.number = static_cast<uint8_t>(number);
    const MicroFormat format = read_micro_format(m);
    r.format_errors = format.errors;
    if (!format.ok) return Status::FormatUnreadable;
    // The layout comes from the format word, not from the size. An ok format guarantees that both
    // name the same M-number, so the layout fits this matrix.
    const MicroSymbol &layout = kMicroSymbols[static_cast<size_t>(format.symbol_number)];
    r.level = layout.level;
    r.mask = static_cast<uint8_t>(format.mask);
    if (read_micro_codewords(m, layout, format.mask, s.placed) < 0) return Status::BlocksUncorrectable;
    const BlockCorrection fix = correct_micro_block(s.placed, layout);
    r.corrected = fix.corrected;
    r.worst_block = fix.worst_block;
    if (!fix.ok) return Status::BlocksUncorrectable;
    // Data is taken from placed because the block was corrected in place. The bit count comes from
    // micro_data_bits, since a layout may end in a 4-bit codeword.
    return decode_segments(std::span<const uint8_t>(s.placed.data(), layout.data), micro_data_bits(layout),
                           SegmentSource{SymbolKind::Micro, number}, bytes, r);
}

Status decode_view(const MatrixView &m, std::span<uint8_t> bytes, SymbolResult &r, DecodeScratch &s) {
    r = SymbolResult{};
    r.mirrored = m.transposed() ? 1 : 0;
    Status status = Status::BadSize;
    if (qr_version_of_size(m.size()) != 0) {
        status = decode_qr(m, bytes, r, s);
    } else if (micro_of_size(m.size()) != 0) {
        status = decode_micro(m, bytes, r, s);
    }
    r.status = status;
    return status;
}

}  // namespace

Status decode_matrix(const ModuleMatrix &m, ByteBuffer &out, SymbolResult &r, DecodeScratch &scratch) {
    const std::span<uint8_t> bytes = free_bytes(out);
    Status status = decode_view(MatrixView(m, false), bytes, r, scratch);
    // A transposed matrix has the same size, so BadSize is not retried. BufferTooSmall means the
    // symbol was decoded, so another reading has nothing to add.
    if (status != Status::Ok && status != Status::BufferTooSmall && status != Status::BadSize) {
        SymbolResult mirrored;
        const Status second = decode_view(MatrixView(m, true), bytes, mirrored, scratch);
        // The > relies on Status values growing with the stage reached; reordering the enumerators
        // would change which failure is reported. On a tie the unmirrored reading stays.
        if (second == Status::Ok || second == Status::BufferTooSmall || second > status) {
            r = mirrored;
            status = second;
        }
    }
    r.bytes_offset = out.used;
    // BufferTooSmall keeps bytes_length so the caller can see how much room is needed, while other
    // failures clear it.
    if (status == Status::Ok) {
        out.used += r.bytes_length;
    } else if (status != Status::BufferTooSmall) {
        r.bytes_length = 0;
    }
    return status;
}

Status decode_matrix(const ModuleMatrix &m, ByteBuffer &out, SymbolResult &r) {
    DecodeScratch scratch;
    return decode_matrix(m, out, r, scratch);
}

}  // namespace ivsqr::multi

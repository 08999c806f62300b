/*
 * Walks a corrected symbol's bit stream segment by segment and writes the decoded bytes to the
 * caller's buffer. Both decode_segments overloads clear the result's data fields, build a Decoder
 * over a bit reader and a byte sink, and hand it to run, which picks the QR or the Micro QR loop.
 * The segment methods share the read position, the sink and the FNC1 flag, so segments have to be
 * decoded in stream order. The strict flag decides whether odd data fails or is folded, cut short
 * or taken as the end of the data.
 */
#include "segment_decoder.h"

#include <cstddef>

#include "decode/payload.h"

namespace ivsqr::multi {
namespace {

constexpr int32_t kAlnumCount = 45;
constexpr int32_t kLettersFrom = 100;  // application indicator of a letter: its ASCII code + 100
constexpr int32_t kTwoDigitLimit = 100;
constexpr int32_t kDoubleByteBits = 13;

// Under the exact decoder's rules the segment loop stops here as at the
// terminator.
constexpr auto kEndOfData = static_cast<Status>(-1);

// The data bits, read most significant bit first.
class BitReader {
public:
    // Clamps the bit count to 0 .. 8 * data.size(), so read, which stops at bits_, cannot index
    // past the span whatever count the caller passes.
    BitReader(std::span<const uint8_t> data, int32_t bits)
        : data_(data),
          bits_(bits < 0
                    ? 0
                    : (bits > 8 * static_cast<int32_t>(data.size()) ? 8 * static_cast<int32_t>(data.size()) : bits)) {}

    int32_t left() const { return bits_ - pos_; }
    int32_t position() const { return pos_; }

    // n (at most 24) bits; call only with left() >= n.
    uint32_t read(int32_t n) {
        uint32_t v = 0;
        // Stops at the end of the data, and the bits there are come back unpadded: with only 101
        // left, a read of 10 bits gives 5. The compatible rules rely on this for a segment count
        // that is cut off.
        for (int32_t k = 0; k < n && pos_ < bits_; ++k, ++pos_) {
            v = (v << 1) | ((data_[static_cast<size_t>(pos_ >> 3)] >> (7 - (pos_ & 7))) & 1u);
        }
        return v;
    }

private:
    std::span<const uint8_t> data_;
    int32_t bits_;
    int32_t pos_ = 0;
};

// The bytes as decoded: written while they fit, counted on after that.
class ByteSink {
public:
    explicit ByteSink(std::span<uint8_t> out) : out_(out) {}

    // len_ grows even when the byte is dropped, so after an overflow length() is the size the
    // whole data needs and fits() turns false.
    void put(uint32_t byte) {
        if (static_cast<size_t>(len_) < out_.size()) out_[static_cast<size_t>(len_)] = static_cast<uint8_t>(byte);
        ++len_;
    }
    int32_t length() const { return len_; }
    bool fits() const { return static_cast<size_t>(len_) <= out_.size(); }
    bool room_for(int32_t bytes) const {
        return bytes >= 0 && static_cast<size_t>(len_) + static_cast<size_t>(bytes) <= out_.size();
    }

private:
    std::span<uint8_t> out_;
    int32_t len_ = 0;
};

// Both decode_segments overloads fill this by position (in, sink, source, r, strict), so the order
// of the first five fields must stay. The result is held by reference: what a segment stores in r
// remains there when a later segment fails.
struct Decoder {
    BitReader in;
    ByteSink sink;
    SegmentSource source;
    SymbolResult &r;
    bool strict;
    // Once set it stays set for the rest of the symbol, so it changes how every later alphanumeric
    // segment reads "%".
    bool fnc1 = false;
    bool cut = false;  // ExactCompatible: stopped before a segment that does not fit
    ExactTrail trail{};

    // ExactCompatible: a segment announcing more bytes than fit stops the
    // decode before it.
    bool stops_for_room(int32_t bytes) {
        // Strict decoding carries on regardless, because the sink counts past its end and run
        // reports the overflow afterwards. The announced size is an upper bound: under FNC1 an
        // alphanumeric "%%" takes two characters but yields one byte.
        if (strict || sink.room_for(bytes)) return false;
        cut = true;
        return true;
    }

    // A width of 0 is taken by the callers as a mode this symbol cannot hold, and they answer
    // DataInvalid.
    int32_t count_bits(Mode mode) const {
        return source.kind == SymbolKind::Qr ? qr_count_bits(mode, source.number)
                                             : micro_count_bits(mode, source.number);
    }

    // Bits are checked group by group, so digits of earlier groups are already in the sink when a
    // later one is cut off. A count of 7 reads 10 + 10 + 4 bits.
    Status numeric(int32_t count) {
        for (; count > 0; count -= 3) {
            const int32_t digits = count >= 3 ? 3 : count;
            const int32_t nbits = digits == 3 ? 10 : (digits == 2 ? 7 : 4);
            if (in.left() < nbits) return Status::DataInvalid;
            uint32_t v = in.read(nbits);
            const uint32_t limit = digits == 3 ? 1000 : (digits == 2 ? 100 : 10);
            if (strict && v >= limit) return Status::DataInvalid;
            char text[3];
            // Fills from the last digit back, which keeps leading zeros: 7 in a group of three
            // gives "007". Without strict, a value past the range loses its high digit: 1005 gives
            // "005".
            for (int32_t k = digits - 1; k >= 0; --k, v /= 10) text[k] = static_cast<char>('0' + v % 10);
            for (int32_t k = 0; k < digits; ++k) sink.put(static_cast<uint8_t>(text[k]));
        }
        return Status::Ok;
    }

    // Under FNC1 a "%" is held until the next character says whether it is
    // the first of "%%" (a literal "%") or a GS.
    void alnum_char(uint32_t v, bool &held_percent) {
        // The callers reduce v modulo 45 first, which keeps this index inside the character set.
        const auto c = static_cast<uint8_t>(decode::qr_alnum_charset[v]);
        if (!fnc1) {
            sink.put(c);
        } else if (held_percent) {
            sink.put(c == '%' ? '%' : kGroupSeparator);
            if (c != '%') sink.put(c);
            held_percent = false;
        } else if (c == '%') {
            held_percent = true;
        } else {
            sink.put(c);
        }
    }

    Status alphanumeric(int32_t count) {
        // Lives across the pairs of one segment, since the two halves of "%%" may fall in
        // different pairs. Under FNC1 "A%%B%C" comes out as A, %, B, GS, C.
        bool held_percent = false;
        for (; count >= 2; count -= 2) {
            if (in.left() < 11) return Status::DataInvalid;
            const uint32_t v = in.read(11);
            if (strict && v >= kAlnumCount * kAlnumCount) return Status::DataInvalid;
            // Eleven bits reach 2047 but 45 * 45 is 2025, so the quotient can be 45 when not
            // strict, and the modulo folds it to 0. For example 2030 gives characters 0 and 5.
            alnum_char((v / kAlnumCount) % kAlnumCount, held_percent);
            alnum_char(v % kAlnumCount, held_percent);
        }
        if (count == 1) {
            if (in.left() < 6) return Status::DataInvalid;
            const uint32_t v = in.read(6);
            if (strict && v >= kAlnumCount) return Status::DataInvalid;
            alnum_char(v % kAlnumCount, held_percent);
        }
        // A "%" still held at the end of the segment has no partner, so it is a GS; without this
        // line it would be lost.
        if (held_percent) sink.put(kGroupSeparator);
        return Status::Ok;
    }

    Status bytes(int32_t count) {
        // The whole segment is checked before the first byte is written, so one that is cut short
        // adds nothing to the sink, unlike the numeric and alphanumeric ones.
        if (in.left() < 8 * count) return Status::DataInvalid;
        for (int32_t k = 0; k < count; ++k) sink.put(in.read(8));
        return Status::Ok;
    }

    // Kanji: value v is (row v / 0xC0, cell v mod 0xC0) from 0x8140, the
    // rows past 0x9F continuing at 0xE0 (Shift JIS).  Hanzi: (v / 0x60,
    // v mod 0x60) from 0xA1A1, the rows past 0xAA continuing at 0xB0.
    Status double_bytes(int32_t count, bool hanzi) {
        if (in.left() < kDoubleByteBits * count) return Status::DataInvalid;
        for (int32_t k = 0; k < count; ++k) {
            const auto v = static_cast<int32_t>(in.read(kDoubleByteBits));
            int32_t code = 0;
            if (hanzi) {
                // Example: v = 100 is row 1, cell 4, so w = 0x0104 and the code is 0xA2A5. v =
                // 1000 is row 10, cell 0x28, so w = 0x0A28; 0xABC9 lies past 0xAAFE, and the
                // second offset gives 0xB0C9.
                const int32_t w = (v / 0x60) * 256 + v % 0x60;
                code = w + 0xA1A1 <= 0xAAFE ? w + 0xA1A1 : w + 0xA6A1;
            } else {
                // Example: v = 1000 is row 5, cell 0x28, so w = 0x0528 and the code is 0x8668. v =
                // 6000 is row 31, cell 0x30, so w = 0x1F30; 0xA070 lies past 0x9FFC, and the
                // second offset gives 0xE070.
                const int32_t w = (v / 0xC0) * 256 + v % 0xC0;
                code = w + 0x8140 <= 0x9FFC ? w + 0x8140 : w + 0xC140;
            }
            sink.put(static_cast<uint32_t>(code >> 8));
            sink.put(static_cast<uint32_t>(code & 0xFF));
        }
        return Status::Ok;
    }

    // Reads the count, checks the room, then decodes the body. The room check comes before r.modes
    // is touched, so a segment refused for room leaves no mark there. The mode bit is set before
    // the body is read, so a segment with a damaged body does show in r.modes, while
    // trail.data_type moves only once the body was read whole.
    Status data_segment(Mode mode) {
        const int32_t nbits = count_bits(mode);
        if (nbits == 0 || (strict && in.left() < nbits)) return Status::DataInvalid;
        const auto count = static_cast<int32_t>(in.read(nbits));
        const bool two_bytes = mode == Mode::Kanji || mode == Mode::Hanzi;
        if (stops_for_room(two_bytes ? 2 * count : count)) return Status::BufferTooSmall;
        const int32_t indicator = kModeIndicator[static_cast<size_t>(mode)];
        r.modes |= mode_bit(indicator);
        Status s = Status::DataInvalid;
        switch (mode) {
            case Mode::Numeric: s = numeric(count); break;
            case Mode::Alphanumeric: s = alphanumeric(count); break;
            case Mode::Byte: s = bytes(count); break;
            case Mode::Kanji: s = double_bytes(count, false); break;
            case Mode::Hanzi: s = double_bytes(count, true); break;
        }
        if (s == Status::Ok && indicator > trail.data_type) trail.data_type = indicator;
        return s;
    }

    Status eci() {
        if (in.left() < 8) return Status::DataInvalid;
        const uint32_t first = in.read(8);
        // Stored before the remaining bytes are read, so a designator cut short still leaves its
        // first byte in the trail.
        trail.eci = static_cast<int32_t>(first);
        uint32_t v = first;
        // Example: bytes 0x83 0xE8 give v = (3 << 8) | 232 = 1000, but as_exact = 131 * 256 + 232
        // = 33768.
        uint32_t as_exact = first;  // the exact decoder's value: prefix bits kept
        if ((first & 0x80u) == 0) {
            // one byte: 0..127
        } else if ((first & 0xC0u) == 0x80u) {
            if (in.left() < 8) return Status::DataInvalid;
            const uint32_t next = in.read(8);
            v = ((first & 0x3Fu) << 8) | next;
            as_exact = first * 256 + next;
        } else if ((first & 0xE0u) == 0xC0u) {
            if (in.left() < 16) return Status::DataInvalid;
            const uint32_t next = in.read(16);
            v = ((first & 0x1Fu) << 16) | next;
            as_exact = first * 65536 + next;
            // The three-byte form carries 21 bits, up to 2097151, so values above six decimal
            // digits can occur and have to be refused here.
            if (strict && v > 999999u) return Status::DataInvalid;
        } else if (strict) {
            return Status::DataInvalid;
        }
        r.modes |= mode_bit(kIndicatorEci);
        trail.eci = static_cast<int32_t>(as_exact);
        // Marks beyond kMaxEciMarks are not stored, but eci_total still counts them, and run takes
        // the symbology modifier from that total.
        if (r.eci_count < kMaxEciMarks) r.eci[r.eci_count++] = EciMark{strict ? v : as_exact, sink.length()};
        ++r.eci_total;
        return Status::Ok;
    }

    Status structured_append() {
        if (in.left() < kStructuredAppendBits) return Status::DataInvalid;
        r.modes |= mode_bit(kIndicatorStructuredAppend);
        r.structured = 1;
        r.sa_index = static_cast<uint8_t>(in.read(4));
        // The four bits hold the count less one, so 0..15 becomes 1..16.
        r.sa_count = static_cast<uint8_t>(in.read(4) + 1);
        r.sa_parity = static_cast<uint8_t>(in.read(8));
        return Status::Ok;
    }

    Status fnc1_second() {
        if (in.left() < kApplicationIndicatorBits) return Status::DataInvalid;
        const auto v = static_cast<int32_t>(in.read(kApplicationIndicatorBits));
        const int32_t letter = v - kLettersFrom;
        const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
        // Leaves before any state changes: an undefined indicator neither switches FNC1 on nor
        // sets a mode bit. For v below 100 letter is negative, so the two ranges cannot overlap.
        if (v >= kTwoDigitLimit && !is_letter) return strict ? Status::DataInvalid : kEndOfData;
        if (stops_for_room(v < kTwoDigitLimit ? 2 : 1)) return Status::BufferTooSmall;
        r.modes |= mode_bit(kIndicatorFnc1Second);
        r.fnc1 = Fnc1::Second;
        r.application_indicator = static_cast<int16_t>(v);
        fnc1 = true;
        if (v < kTwoDigitLimit) {
            sink.put(static_cast<uint32_t>('0' + v / 10));
            sink.put(static_cast<uint32_t>('0' + v % 10));
        } else {
            sink.put(static_cast<uint32_t>(letter));
        }
        return Status::Ok;
    }

    Status qr_segment(uint32_t indicator) {
        const bool was_extended = trail.extended;
        switch (indicator) {
            case kIndicatorNumeric: return data_segment(Mode::Numeric);
            case kIndicatorAlphanumeric: return data_segment(Mode::Alphanumeric);
            case kIndicatorByte: return data_segment(Mode::Byte);
            case kIndicatorKanji: return data_segment(Mode::Kanji);
            case kIndicatorHanzi: {
                // Set before the subset is read, so data ending inside the subset bits still
                // counts as extended. Another subset puts the earlier value back, which may
                // already be true from a previous segment.
                trail.extended = true;
                if (in.left() < kHanziSubsetBits) return Status::DataInvalid;
                if (in.read(kHanziSubsetBits) != kHanziSubsetGb2312) {
                    trail.extended = was_extended;
                    return strict ? Status::DataInvalid : kEndOfData;
                }
                return data_segment(Mode::Hanzi);
            }
            case kIndicatorEci: return eci();
            case kIndicatorStructuredAppend: trail.extended = true; return structured_append();
            case kIndicatorFnc1First:
                trail.extended = true;
                r.modes |= mode_bit(kIndicatorFnc1First);
                r.fnc1 = Fnc1::First;
                fnc1 = true;
                return Status::Ok;
            case kIndicatorFnc1Second: {
                const Status s = fnc1_second();
                // Only an indicator that ends the data leaves the flag as it was; a cut-off
                // indicator or one refused for room counts as begun.
                trail.extended = was_extended || s != kEndOfData;
                return s;
            }
            default: return strict ? Status::DataInvalid : kEndOfData;
        }
    }

    Status run_qr() {
        while (in.left() >= 4) {
            const uint32_t indicator = in.read(4);
            if (indicator == kIndicatorTerminator) break;
            const Status s = qr_segment(indicator);
            // Turns the internal end marker into a normal finish, so kEndOfData does not reach the
            // callers of decode_segments.
            if (s == kEndOfData) break;
            if (s != Status::Ok) return s;
        }
        return Status::Ok;
    }

    // Micro QR: mode indicators of m - 1 bits name numeric, alphanumeric,
    // byte and Kanji in that order; the terminator is a numeric segment of
    // count 0 (2m + 1 zero bits), and no segment is shorter than it.
    Status run_micro() {
        const int32_t m = source.number;
        const int32_t mode_bits = micro_mode_bits(m);
        while (in.left() >= micro_terminator_bits(m)) {
            const uint32_t indicator = in.read(mode_bits);
            // Guards the cast below: Mode is taken straight from the indicator, and only 0..3 name
            // Micro QR modes.
            if (indicator >= 4) return Status::DataInvalid;
            const auto mode = static_cast<Mode>(indicator);
            if (count_bits(mode) == 0) return Status::DataInvalid;
            // Numeric is read here and not through data_segment because a count of 0 has to be
            // recognised as the terminator before the numeric mode bit is set.
            if (mode == Mode::Numeric) {
                const int32_t nbits = count_bits(mode);
                if (in.left() < nbits) return Status::DataInvalid;
                const auto count = static_cast<int32_t>(in.read(nbits));
                if (count == 0) break;
                r.modes |= mode_bit(kIndicatorNumeric);
                const Status s = numeric(count);
                if (s != Status::Ok) return s;
                continue;
            }
            const Status s = data_segment(mode);
            if (s != Status::Ok) return s;
        }
        return Status::Ok;
    }
};

}  // namespace

namespace {

// Length, modifier and bits read are filled in before the status is looked at, so they describe
// the decoded part after a failure too. A decoding error takes precedence over an overflow.
// Example of the modifier: FNC1 first with an ECI gives 1 + 2 + 1 = 4.
Status run(Decoder &d) {
    const Status s = d.source.kind == SymbolKind::Qr ? d.run_qr() : d.run_micro();
    SymbolResult &r = d.r;
    r.bytes_length = d.sink.length();
    const int32_t fnc1_step = r.fnc1 == Fnc1::First ? 2 : (r.fnc1 == Fnc1::Second ? 4 : 0);
    r.symbology_modifier = static_cast<uint8_t>(1 + fnc1_step + (r.eci_total > 0 ? 1 : 0));
    d.trail.bits_read = d.in.position();
    if (s != Status::Ok) return s;
    return d.sink.fits() ? Status::Ok : Status::BufferTooSmall;
}

// The application indicator resets to -1 because 0 is a real value, written as "00". Length and
// modifier are left out as run always overwrites them.
void clear_data_fields(SymbolResult &r) {
    r.modes = 0;
    r.fnc1 = Fnc1::None;
    r.application_indicator = -1;
    r.structured = 0;
    r.sa_index = r.sa_count = r.sa_parity = 0;
    r.eci_count = 0;
    r.eci_total = 0;
    r.eci = {};
}

}  // namespace

Status decode_segments(std::span<const uint8_t> data, int32_t bits, SegmentSource source, std::span<uint8_t> out,
                       SymbolResult &r, SegmentRules rules) {
    clear_data_fields(r);
    Decoder d{BitReader(data, bits), ByteSink(out), source, r, rules == SegmentRules::Strict};
    return run(d);
}

Status decode_segments(std::span<const uint8_t> data, int32_t bits, SegmentSource source, std::span<uint8_t> out,
                       SymbolResult &r, ExactTrail &trail) {
    clear_data_fields(r);
    Decoder d{BitReader(data, bits), ByteSink(out), source, r, false};
    const Status s = run(d);
    // Copied whatever the status, so the caller can see how far a failed decode got.
    trail = d.trail;
    return s;
}

}  // namespace ivsqr::multi

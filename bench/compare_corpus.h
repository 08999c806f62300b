// The comparison corpus: realistic camera frames made with libqrencode and
// the test renderer, deterministic for a seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"

namespace ivsqr::compare {

// One symbol drawn in a frame of several.
struct ExpectedSymbol {
    std::string bytes;  // the payload as encoded
    std::string text;   // the same as UTF-8
};

struct CorpusFrame {
    std::string category;
    std::string name;  // unique, usable as a file name stem
    tools::Gray image;
    bool has_symbol = false;
    bool judged = true;        // false: a user's file without an expected payload
    std::string expect_bytes;  // the payload as encoded
    std::string expect_text;   // the same as UTF-8 (differs for Kanji)
    // Frames scored per symbol (several symbols, a symbol inside another):
    // every symbol drawn, each payload once; expect_bytes and expect_text
    // are the first one's.  Empty in frames of one symbol.
    std::vector<ExpectedSymbol> symbols;
};

// Categories in table order; with `whole_frame`, also the categories of
// symbols that only a reader of the whole frame, of every version, of Micro
// QR and of several symbols per frame reads (see make_corpus).
std::vector<std::string> corpus_categories(bool whole_frame = false);

// `per_category` frames of each category; the same seed gives the same
// frames.  With `whole_frame`, the whole-frame categories follow, from a
// random sequence of their own (the frames before them stay as they were):
// versions 18-25 and 26-40, payloads of 256 to 2900 bytes, Micro QR M1-M4,
// 2 to 30 symbols of mixed sizes and rotations per frame, and a small
// symbol drawn in the data area of a larger one.  Their frames are as
// large as the content needs (up to 4096 x 4096; with `small_frames` up to
// 1920 x 1080) and their symbols lie anywhere in the frame; the last two are
// scored per symbol (CorpusFrame::symbols).
std::vector<CorpusFrame> make_corpus(uint32_t seed, int per_category, bool small_frames, bool whole_frame = false);

}  // namespace ivsqr::compare

// The comparison corpus: realistic camera frames made with libqrencode and
// the test renderer, deterministic for a seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"

namespace ivsqr::compare {

struct CorpusFrame {
    std::string category;
    std::string name;          // unique, usable as a file name stem
    tools::Gray image;
    bool has_symbol = false;
    bool judged = true;        // false: a user's file without an expected payload
    std::string expect_bytes;  // the payload as encoded
    std::string expect_text;   // the same as UTF-8 (differs for Kanji)
};

// Categories in table order.
std::vector<std::string> corpus_categories();

// `per_category` frames of each category; the same seed gives the same
// frames.
std::vector<CorpusFrame> make_corpus(uint32_t seed, int per_category, bool small_frames);

}  // namespace ivsqr::compare

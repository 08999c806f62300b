// The readers that the comparison runs side by side.  Each takes a packed
// 8-bit luma frame and gives the first QR payload it read, if any, or every
// symbol it read (read_all, for the frames scored per symbol).  Add a
// reader (e.g. another mode of this library) by adding it to make_readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_io.h"

namespace ivsqr::compare {

struct Reading {
    bool found = false;
    // The payload in every form the reader gives it (raw bytes, its text
    // conversion); a reading is correct when any form is the expected one.
    std::vector<std::string> forms;
    // From read_all: every symbol read, in the reader's order, each in its
    // forms (the first is `forms`).
    std::vector<std::vector<std::string>> symbols;
};

class Reader {
public:
    virtual ~Reader() = default;
    virtual std::string name() const = 0;
    virtual Reading read(const tools::Gray &frame) = 0;
    // Every symbol in the frame; a reader of one symbol per frame gives
    // what read gives.
    virtual Reading read_all(const tools::Gray &frame) {
        Reading r = read(frame);
        if (r.found) r.symbols.push_back(r.forms);
        return r;
    }
};

std::vector<std::unique_ptr<Reader>> make_readers();

// The peers, each in its own file.
std::unique_ptr<Reader> make_zbar_reader();
std::unique_ptr<Reader> make_zxing_reader();

}  // namespace ivsqr::compare

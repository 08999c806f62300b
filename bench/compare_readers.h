// The readers that the comparison runs side by side.  Each takes a packed
// 8-bit luma frame and gives the first QR payload it read, if any.  Add a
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
};

class Reader {
public:
    virtual ~Reader() = default;
    virtual std::string name() const = 0;
    virtual Reading read(const tools::Gray &frame) = 0;
};

std::vector<std::unique_ptr<Reader>> make_readers();

// The peers, each in its own file.
std::unique_ptr<Reader> make_zbar_reader();
std::unique_ptr<Reader> make_zxing_reader();

}  // namespace ivsqr::compare

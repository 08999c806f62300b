// Diagnostic picture of one detection: the binarised search window as the
// detector left it in the scratch buffer, region labels in colour, with the
// finder patterns, the last grid and its sampled module centres drawn over
// it.  Everything is read from the buffer's documented layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"

namespace ivsqr::tools {

// Renders the picture from a scratch buffer of `size` bytes after a
// detection of a frame of width x height; false (with `error`) when the
// buffer's counters make no sense.
bool render_dump(const uint8_t *scratch, uint32_t size, uint32_t width, uint32_t height, Rgb &out, std::string &error);

// The name stems of the inputs' diagnostic pictures: each file's name
// without folder and extension ("stdin" for "-"), followed by a digest of
// its whole path when another input of the run has the same name, so that
// no two inputs share a picture.
std::vector<std::string> dump_stems(const std::vector<std::string> &inputs);

// DIR/<stem>[_f<frame>]_status<status>.png
std::string dump_path(const std::string &dir, const std::string &stem, int64_t frame, int32_t status);

}  // namespace ivsqr::tools

// The inputs named on qrscan's command line and found in folders: what
// each path is, told before anything is opened, so that a FIFO, a device or
// a broken link is refused with a message instead of being waited on or
// skipped without a word.
#pragma once

#include <string>
#include <vector>

namespace ivsqr::tools {

enum class InputKind {
    file,  // a regular file (or a link to one)
    folder,
    standard_input,  // "-", or a name of the standard input (/dev/stdin, /proc/self/fd/0)
    special,         // a FIFO, device or socket that is not the standard input
    broken_link,     // a symbolic link to nothing
    missing,         // no such file, or not reachable (`why` says)
};

struct InputCheck {
    InputKind kind = InputKind::missing;
    std::string why;   // for special, broken_link and missing: the message
    std::string what;  // for special: "a FIFO (named pipe)", "a character device", ...
};

// What `path` is, from stat and lstat alone.  A FIFO or character device
// that is the process's standard input counts as standard_input only when
// `named` (given on the command line), so that "qrscan /dev/stdin" reads
// it as "-" would.
InputCheck check_input(const std::string &path, bool named);

// One file of the list to read: a path, or a file of a folder that is
// skipped, with the reason told to the user.
struct InputEntry {
    std::string path;
    std::string skipped;  // empty: read it
};

struct FolderOptions {
    bool raw = false;      // every regular file is taken (raw frames or pictures)
    std::string dump_dir;  // never searched ("" none)
};

// The entries of a folder, searched recursively, sorted by path: regular
// files that are pictures (by content, or by a picture extension, so that a
// damaged picture is reported as one), every regular file with `raw`,
// broken links (to be reported as unreadable inputs); everything else
// (files of other kinds, FIFOs, devices, sockets, links to folders) as
// skipped entries.  False with `error` set when the folder cannot be read.
bool folder_entries(const std::string &folder, const FolderOptions &opt, std::vector<InputEntry> &out,
                    std::string &error);

}  // namespace ivsqr::tools

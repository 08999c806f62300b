/*
 * Classifies an input path by its stat data and turns a folder tree into a sorted list of entries
 * to read or skip. The folder walk handles directories itself and passes other entries through the
 * same classification as a path given by name, then tests regular files by extension and, failing
 * that, by their first bytes. A walk collects into its own list and hands it over only when it
 * ends without an error.
 */
#include "inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "image_io.h"

namespace fs = std::filesystem;

namespace ivsqr::tools {

namespace {

// Compares file identity, not spelling, so "./dump" and "/work/dump" match when they are one
// folder. An error, such as a folder that does not exist yet, counts as no match.
bool same_folder(const fs::path &a, const std::string &b) {
    std::error_code ec;
    return !b.empty() && fs::equivalent(a, b, ec);
}

// True when the file's first bytes are those of a picture kind.
bool picture_content(const std::string &path) {
    std::string err;
    FILE *f = open_regular(path, err);
    if (f == nullptr) return false;
    uint8_t head[kSniffBytes] = {};
    // A file shorter than the buffer gives a smaller n, and sniff() is told that count, not the
    // buffer size.
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return sniff(head, n) != FileKind::unknown;
}

}  // namespace

InputCheck check_input(const std::string &path, bool named) {
    InputCheck c;
    if (path == "-") {
        c.kind = InputKind::standard_input;
        return c;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Saved at once, because the lstat call below may overwrite errno.
        const int err = errno;
        struct stat link {};
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            c.kind = InputKind::broken_link;
            c.why = "broken link";
            // readlink writes no terminating zero, so the string is built from the returned
            // length.
            if (n > 0) c.why += " to " + std::string(target, static_cast<size_t>(n));
            // ENOENT is the plain dangling link; another cause, such as a loop of links, is named
            // as well.
            if (err != ENOENT) c.why += std::string(" (") + std::strerror(err) + ")";
            return c;
        }
        c.why = std::strerror(err);
        return c;
    }
    if (S_ISREG(st.st_mode)) {
        c.kind = InputKind::file;
        return c;
    }
    if (S_ISDIR(st.st_mode)) {
        c.kind = InputKind::folder;
        return c;
    }
    struct stat in {};
    // The same device and inode mean the path leads to the very object open as standard input,
    // whatever the path is called.
    if (named && fstat(STDIN_FILENO, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
        c.kind = InputKind::standard_input;
        return c;
    }
    c.kind = InputKind::special;
    c.what = special_file_kind(st.st_mode);
    c.why = c.what + ": not read";
    if (S_ISFIFO(st.st_mode)) c.why += " (qrscan - < " + path + " reads it)";
    return c;
}

bool folder_entries(const std::string &folder, const FolderOptions &opt, std::vector<InputEntry> &out,
                    std::string &error) {
    std::vector<InputEntry> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string p = it->path().string();
        std::error_code sec;
        // is_symlink looks at the entry itself while is_directory follows it, so both are true for
        // a link to a folder. Their errors go to sec, since an error in ec would end the walk.
        const bool link = it->is_symlink(sec);
        if (it->is_directory(sec)) {
            // Links to folders are not followed: a link to a parent would
            // make the search endless.
            if (link) {
                found.push_back({p, "a link to a folder, not followed"});
            } else if (same_folder(it->path(), opt.dump_dir)) {
                it.disable_recursion_pending();
            }
            continue;
        }
        const InputCheck c = check_input(p, false);
        switch (c.kind) {
            case InputKind::file:
                if (opt.raw || picture_extension(p) || picture_content(p)) {
                    found.push_back({p, ""});
                } else {
                    found.push_back({p, kNotAPicture});
                }
                break;
            case InputKind::broken_link:
            case InputKind::missing: found.push_back({p, ""}); break;  // reported when read
            case InputKind::special: found.push_back({p, c.what}); break;
            case InputKind::folder:
            case InputKind::standard_input: break;  // not met: folders are handled above
        }
    }
    // Covers a folder that could not be opened and a walk that broke off midway; out is still
    // untouched here.
    if (ec) {
        error = ec.message();
        return false;
    }
    std::sort(found.begin(), found.end(), [](const InputEntry &a, const InputEntry &b) { return a.path < b.path; });
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

}  // namespace ivsqr::tools

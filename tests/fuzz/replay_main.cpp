// Plain main for a fuzz target, without libFuzzer: runs the target once on
// every file named on the command line, and on every regular file in every
// directory named there.  Fails when a directory holds no file, so that an
// empty corpus does not pass unnoticed.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> &out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool is_dir(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!is_dir(arg)) {
            files.push_back(arg);
            continue;
        }
        DIR *d = opendir(arg.c_str());
        if (d == nullptr) {
            std::fprintf(stderr, "cannot open %s\n", arg.c_str());
            return 2;
        }
        size_t found = 0;
        while (const dirent *e = readdir(d)) {
            const std::string path = arg + "/" + e->d_name;
            if (e->d_name[0] == '.' || is_dir(path)) continue;
            files.push_back(path);
            ++found;
        }
        closedir(d);
        if (found == 0) {
            std::fprintf(stderr, "no inputs in %s\n", arg.c_str());
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FILE|DIR...\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> data;
    for (const std::string &path : files) {
        if (!read_file(path, data)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}

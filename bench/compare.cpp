// compare: the same frames through this library (ivs_qr_proc), zbar and
// zxing-cpp, with a table of correct, wrong and missed reads and the median
// and 95th-percentile time per frame, per reader and category.
//
//   compare [--seed N] [--small] [--per-category N] [--write-corpus DIR] [FILE...]
//
// FILEs (PNG, JPEG, PGM) join the run in the category "files"; FILE.txt
// beside one holds its expected payload (empty: no symbol expected).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compare_corpus.h"
#include "compare_readers.h"

namespace fs = std::filesystem;
using namespace ivsqr;

namespace {

struct Tally {
    int frames = 0, correct = 0, wrong = 0, missed = 0, found = 0;
    std::vector<double> ms;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double pos = p * (v.size() - 1);
    const auto lo = static_cast<size_t>(pos);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - lo);
}

int usage(const char *msg) {
    std::fprintf(stderr,
                 "compare: %s\nusage: compare [--seed N] [--small] [--per-category N] [--write-corpus DIR] [--verbose] [FILE...]\n",
                 msg);
    return 2;
}

bool read_text(const fs::path &p, std::string &out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t seed = 1;
    bool small = false;
    bool verbose = false;  // every wrong or missed read on stderr
    int per_category = -1;
    std::string corpus_dir;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--small") {
            small = true;
        } else if (a == "--per-category" && i + 1 < argc) {
            per_category = std::atoi(argv[++i]);
            if (per_category < 0) return usage("--per-category needs a count");
        } else if (a == "--write-corpus" && i + 1 < argc) {
            corpus_dir = argv[++i];
        } else if (a == "-h" || a == "--help") {
            return usage("runs the comparison") == 2 ? 0 : 0;
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else {
            files.push_back(a);
        }
    }
    if (per_category < 0) per_category = small ? 4 : 40;

    std::vector<compare::CorpusFrame> frames = compare::make_corpus(seed, per_category, small);
    std::vector<std::string> cats = compare::corpus_categories();
    for (const std::string &file : files) {
        compare::CorpusFrame cf;
        tools::Gray img;
        const tools::LoadResult res = tools::load_picture(file, img);
        if (!res.ok) {
            std::fprintf(stderr, "compare: %s: %s\n", file.c_str(), res.error.c_str());
            return 2;
        }
        tools::FitReport fit;
        cf.image = tools::fit_to_frame(img, fit);
        cf.category = "files";
        cf.name = file;
        std::string expect;
        cf.judged = read_text(file + ".txt", expect);
        cf.has_symbol = !cf.judged || !expect.empty();
        cf.expect_bytes = cf.expect_text = expect;
        frames.push_back(std::move(cf));
    }
    if (!files.empty()) cats.push_back("files");

    if (!corpus_dir.empty()) {
        std::error_code ec;
        fs::create_directories(corpus_dir, ec);
        for (const compare::CorpusFrame &f : frames) {
            if (f.category == "files") continue;
            std::string err;
            const std::string p = corpus_dir + "/" + f.name + ".pgm";
            std::ofstream side(p + ".txt", std::ios::binary);
            side << f.expect_bytes;
            if (!tools::write_pgm(p, f.image, err) || !side) {
                std::fprintf(stderr, "compare: %s: %s\n", p.c_str(), err.c_str());
                return 2;
            }
        }
    }

    auto readers = compare::make_readers();
    // tallies[reader][category]
    std::vector<std::map<std::string, Tally>> tallies(readers.size());
    for (const compare::CorpusFrame &f : frames) {
        for (size_t r = 0; r < readers.size(); ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            const compare::Reading got = readers[r]->read(f.image);
            const auto t1 = std::chrono::steady_clock::now();
            Tally &t = tallies[r][f.category];
            ++t.frames;
            t.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (got.found) ++t.found;
            if (!f.judged) {
                (got.found ? t.correct : t.missed)++;
                continue;
            }
            if (!f.has_symbol) {
                (got.found ? t.wrong : t.correct)++;  // a read from a frame without a symbol is wrong
                continue;
            }
            if (!got.found) {
                ++t.missed;
                if (verbose) std::fprintf(stderr, "%s: %s missed\n", f.name.c_str(), readers[r]->name().c_str());
                continue;
            }
            const bool ok = std::any_of(got.forms.begin(), got.forms.end(), [&](const std::string &s) {
                return s == f.expect_bytes || s == f.expect_text;
            });
            (ok ? t.correct : t.wrong)++;
            if (!ok && verbose) {
                std::fprintf(stderr, "%s: %s read \"%s\", expected \"%s\"\n", f.name.c_str(),
                             readers[r]->name().c_str(), got.forms.front().c_str(), f.expect_text.c_str());
            }
        }
    }

    std::printf("Corpus seed %u, %zu frames (%d per category%s).\n\n", seed, frames.size(), per_category,
                small ? ", small frames" : "");
    std::printf("| category | reader | frames | correct | wrong | missed | median ms | p95 ms |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
    std::vector<Tally> totals(readers.size());
    for (const std::string &cat : cats) {
        for (size_t r = 0; r < readers.size(); ++r) {
            auto it = tallies[r].find(cat);
            if (it == tallies[r].end()) continue;
            const Tally &t = it->second;
            std::printf("| %s | %s | %d | %d | %d | %d | %.2f | %.2f |\n", cat.c_str(), readers[r]->name().c_str(),
                        t.frames, t.correct, t.wrong, t.missed, percentile(t.ms, 0.5), percentile(t.ms, 0.95));
            Tally &all = totals[r];
            all.frames += t.frames;
            all.correct += t.correct;
            all.wrong += t.wrong;
            all.missed += t.missed;
            all.found += t.found;
            all.ms.insert(all.ms.end(), t.ms.begin(), t.ms.end());
        }
    }
    for (size_t r = 0; r < readers.size(); ++r) {
        const Tally &t = totals[r];
        std::printf("| **all** | %s | %d | %d | %d | %d | %.2f | %.2f |\n", readers[r]->name().c_str(), t.frames,
                    t.correct, t.wrong, t.missed, percentile(t.ms, 0.5), percentile(t.ms, 0.95));
    }
    std::printf("\n");
    // One line per reader with the number of frames it read a payload from
    // (right or wrong), for scripts.
    for (size_t r = 0; r < readers.size(); ++r) {
        std::printf("decoded %s %d of %d\n", readers[r]->name().c_str(), totals[r].found, totals[r].frames);
    }
    return 0;
}

// compare: the same frames through this library (ivs_qr_proc), zbar and
// zxing-cpp, with a table of correct, wrong and missed reads and the median
// and 95th-percentile time per frame, per reader and category.
//
//   compare [--seed N] [--small] [--per-category N] [--write-corpus DIR] [--timing N] [FILE...]
//
// --timing N times every 1920 x 1080 frame with a symbol N more times
// through the exact and the robust mode of this library and zxing-cpp, one
// after the other, and compares the medians per frame: the robust mode's
// cost on frames the exact mode reads, and the robust passes' cost (robust
// minus exact) against zxing-cpp on the frames it does not.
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
#include <memory>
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
                 "compare: %s\nusage: compare [--seed N] [--small] [--per-category N] [--write-corpus DIR] [--verbose] [--timing N] [FILE...]\n",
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

size_t reader_index(const std::vector<std::unique_ptr<compare::Reader>> &readers, const std::string &name) {
    for (size_t r = 0; r < readers.size(); ++r) {
        if (readers[r]->name() == name) return r;
    }
    return readers.size();
}

// The --timing section: medians of `runs` timings per 1920 x 1080 frame.
void time_full_hd(const std::vector<compare::CorpusFrame> &frames,
                  const std::vector<std::unique_ptr<compare::Reader>> &readers, int runs) {
    const size_t exact = reader_index(readers, "luma");
    const size_t robust = reader_index(readers, "luma-robust");
    const size_t zxing = reader_index(readers, "zxing-cpp");
    if (exact == readers.size() || robust == readers.size() || zxing == readers.size()) return;
    auto median_ms = [&](size_t r, const compare::CorpusFrame &f, bool &found) {
        std::vector<double> ms;
        for (int k = 0; k < runs; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            found = readers[r]->read(f.image).found;
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        return percentile(ms, 0.5);
    };
    std::vector<double> same_cost;  // robust / exact where the exact mode reads
    int missed = 0, within = 0;
    double worst = 0;
    std::string worst_name;
    std::printf("\nTime per 1920 x 1080 frame with a symbol, median of %d runs per reader:\n\n", runs);
    std::printf("| frame | exact ms | robust ms | robust passes ms | zxing-cpp ms | robust read |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    for (const compare::CorpusFrame &f : frames) {
        if (f.image.width != 1920 || f.image.height != 1080 || !f.has_symbol) continue;
        bool exact_found = false, robust_found = false, zxing_found = false;
        const double te = median_ms(exact, f, exact_found);
        const double tr = median_ms(robust, f, robust_found);
        const double tz = median_ms(zxing, f, zxing_found);
        if (exact_found) {
            same_cost.push_back(tr / te);
            continue;
        }
        ++missed;
        const double passes = tr - te;
        within += passes <= tz ? 1 : 0;
        if (passes / tz > worst) {
            worst = passes / tz;
            worst_name = f.name;
        }
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %s |\n", f.name.c_str(), te, tr, passes, tz,
                    robust_found ? "yes" : "no");
    }
    std::printf("\nFrames the exact mode reads: %zu; robust / exact time, median %.3f, largest %.3f.\n",
                same_cost.size(), percentile(same_cost, 0.5), percentile(same_cost, 1.0));
    std::printf("Frames the exact mode misses: %d; robust passes within zxing-cpp's time on %d of them",
                missed, within);
    if (missed > 0) std::printf(" (largest ratio %.2f, %s)", worst, worst_name.c_str());
    std::printf(".\n");
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t seed = 1;
    bool small = false;
    bool verbose = false;  // every wrong or missed read on stderr
    int per_category = -1;
    int timing_runs = 0;
    std::string corpus_dir;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--timing" && i + 1 < argc) {
            timing_runs = std::atoi(argv[++i]);
            if (timing_runs < 1) return usage("--timing needs a count of runs");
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
    if (timing_runs > 0) time_full_hd(frames, readers, timing_runs);
    return 0;
}

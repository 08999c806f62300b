// compare: the same frames through this library (ivs_qr_proc), zbar and
// zxing-cpp, with a table of correct, wrong and missed reads and the median
// and 95th-percentile time per frame, per reader and category.
//
//   compare [--seed N] [--small] [--per-category N] [--readers NAME,...] [--require FILE]
//           [--write-corpus DIR] [--timing N] [FILE...]
//
// --readers runs only the readers named (luma, luma-robust, luma-all when
// the library has that entry point, zbar, zxing-cpp).
//
// Frames of several symbols ("several symbols", "symbol in symbol") are
// scored per symbol: each reader's read_all, and in those categories the
// table's correct, wrong and missed count symbols (a symbol read twice, or
// a payload that is none of the frame's, is a wrong read); elsewhere they
// count frames.
//
// --require FILE checks the run against a table of minimum correct reads
// per reader and category (bench/min_reads.txt is the one the tests use;
// its header describes the format).  The file also fixes the corpus (seed,
// frames per category, small frames or not), so the options that choose
// the corpus may not be given with it.  Every reader the file names must
// reach its minimum in every category and read nothing wrong anywhere (in
// the frames without a symbol, any read is wrong); otherwise compare names
// each shortfall and exits with status 1.  In the categories scored per
// symbol a minimum counts symbols.  Lines of a reader that this build has
// but the run leaves out (--readers) are skipped, as are lines of the
// robust mode or of luma-all when the library is built without them.
//
// --timing N times every 1920 x 1080 frame with a symbol (but those of the
// whole-frame categories) N more times
// through the exact and the robust mode of this library and zxing-cpp, one
// after the other, and compares the medians per frame: the robust mode's
// cost on frames the exact mode reads, and the robust passes' cost (robust
// minus exact) against zxing-cpp on the frames it does not.
//
// --write-corpus DIR writes every frame as PGM with its expected payload
// beside it (NAME.pgm.txt; in a frame of several symbols, the first one's).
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compare_corpus.h"
#include "compare_readers.h"

namespace fs = std::filesystem;
using namespace ivsqr;

namespace {

struct Tally {
    int frames = 0, symbols = 0, correct = 0, wrong = 0, missed = 0, found = 0;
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
                 "compare: %s\nusage: compare [--seed N] [--small] [--per-category N] [--readers NAME,...] "
                 "[--require FILE] [--write-corpus DIR] [--verbose] [--timing N] [FILE...]\n",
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
    const std::vector<std::string> whole = compare::corpus_categories(true);
    const std::vector<std::string> specified = compare::corpus_categories(false);
    for (const compare::CorpusFrame &f : frames) {
        if (f.image.width != 1920 || f.image.height != 1080 || !f.has_symbol) continue;
        // Not the whole-frame categories, which the specified entry points
        // do not read by design.
        const bool whole_frame = std::find(whole.begin(), whole.end(), f.category) != whole.end() &&
                                 std::find(specified.begin(), specified.end(), f.category) == specified.end();
        if (whole_frame) continue;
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
    std::printf("Frames the exact mode misses: %d; robust passes within zxing-cpp's time on %d of them", missed,
                within);
    if (missed > 0) std::printf(" (largest ratio %.2f, %s)", worst, worst_name.c_str());
    std::printf(".\n");
}

// Readers of this library that a build may lack: the robust mode, and the
// reader of every symbol in a frame.
bool reader_may_be_absent(const std::string &name) { return name == "luma-robust" || name == "luma-all"; }

// --require FILE: the corpus and the minimum correct reads per reader and
// category.
struct Requirements {
    struct Minimum {
        std::string reader, category;
        int correct = 0;
        int line = 0;
    };
    bool has_seed = false;
    uint32_t seed = 0;
    int per_category = -1;
    bool small = false;
    std::vector<Minimum> minimums;
};

std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool parse_count(const std::string &s, int &out) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::atoi(s.c_str());
    return true;
}

// false with a message naming the line when the file does not parse.
bool load_requirements(const std::string &path, Requirements &req, std::string &err) {
    std::ifstream in(path);
    if (!in) {
        err = path + ": cannot read";
        return false;
    }
    std::set<std::pair<std::string, std::string>> seen;
    std::string text;
    for (int no = 1; std::getline(in, text); ++no) {
        const std::string where = path + ":" + std::to_string(no) + ": ";
        const std::vector<std::string> w = split_words(text.substr(0, text.find('#')));
        if (w.empty()) continue;
        int n = 0;
        if (w[0] == "seed" || w[0] == "per-category" || w[0] == "frames") {
            if (w.size() != 2) {
                err = where + w[0] + " takes one value";
                return false;
            }
            if (w[0] == "frames") {
                if (w[1] != "small" && w[1] != "all") {
                    err = where + "frames is small or all";
                    return false;
                }
                req.small = w[1] == "small";
            } else if (!parse_count(w[1], n)) {
                err = where + w[0] + " needs a number";
                return false;
            } else if (w[0] == "seed") {
                req.has_seed = true;
                req.seed = static_cast<uint32_t>(n);
            } else {
                req.per_category = n;
            }
            continue;
        }
        // READER CATEGORY... MINIMUM; category names may hold spaces.
        if (w.size() < 3 || !parse_count(w.back(), n)) {
            err = where + "expected READER CATEGORY MINIMUM";
            return false;
        }
        Requirements::Minimum m;
        m.reader = w[0];
        for (size_t i = 1; i + 1 < w.size(); ++i) m.category += (i > 1 ? " " : "") + w[i];
        m.correct = n;
        m.line = no;
        if (!seen.insert({m.reader, m.category}).second) {
            err = where + "a second minimum for " + m.reader + " / " + m.category;
            return false;
        }
        req.minimums.push_back(m);
    }
    if (!req.has_seed || req.per_category < 1) {
        err = path + ": needs a seed and a per-category count";
        return false;
    }
    if (req.minimums.empty()) {
        err = path + ": no minimums";
        return false;
    }
    return true;
}

// 0 when every reader the file names met all its minimums and read nothing
// wrong, 1 otherwise, 2 when the file names what this run does not have.
int check_requirements(const std::string &path, const Requirements &req,
                       const std::vector<std::unique_ptr<compare::Reader>> &readers, const std::set<std::string> &built,
                       const std::vector<std::map<std::string, Tally>> &tallies, const std::vector<std::string> &cats) {
    int shortfalls = 0, errors = 0, met = 0, skipped = 0, left_out = 0;
    std::vector<std::string> raise;
    std::set<size_t> checked;      // readers with at least one line
    std::set<std::string> absent;  // named in the file, not run
    for (const Requirements::Minimum &m : req.minimums) {
        const std::string where = path + ":" + std::to_string(m.line) + ": ";
        if (reader_may_be_absent(m.reader) && built.count(m.reader) == 0) {
            ++skipped;
            continue;
        }
        const size_t r = reader_index(readers, m.reader);
        if (r == readers.size() && built.count(m.reader) != 0) {
            ++left_out;
            continue;
        }
        if (r == readers.size()) {
            if (absent.insert(m.reader).second) {
                std::fprintf(stderr, "compare: %sno reader %s in this build\n", where.c_str(), m.reader.c_str());
            }
            ++errors;
            continue;
        }
        if (std::find(cats.begin(), cats.end(), m.category) == cats.end()) {
            std::fprintf(stderr, "compare: %sno category \"%s\" in the corpus\n", where.c_str(), m.category.c_str());
            ++errors;
            continue;
        }
        checked.insert(r);
        const auto it = tallies[r].find(m.category);
        const int correct = it == tallies[r].end() ? 0 : it->second.correct;
        if (correct < m.correct) {
            std::fprintf(stderr, "compare: FAIL %s / %s: %d correct reads, minimum %d (%s)\n", m.reader.c_str(),
                         m.category.c_str(), correct, m.correct, where.substr(0, where.size() - 2).c_str());
            ++shortfalls;
        } else {
            ++met;
            if (correct > m.correct) {
                raise.push_back(m.reader + " " + m.category + " " + std::to_string(correct) + "   (was " +
                                std::to_string(m.correct) + ")");
            }
        }
    }
    // No wrong read and no read in a frame without a symbol, anywhere; and
    // every category has its minimum, so that none goes unchecked.
    for (const size_t r : checked) {
        const std::string &name = readers[r]->name();
        for (const std::string &cat : cats) {
            const auto it = tallies[r].find(cat);
            if (it == tallies[r].end()) continue;
            if (it->second.wrong > 0) {
                std::fprintf(stderr, "compare: FAIL %s / %s: %d %s, none allowed\n", name.c_str(), cat.c_str(),
                             it->second.wrong, cat == "no symbol" ? "false positives" : "wrong reads");
                ++shortfalls;
            }
            const bool listed = std::any_of(req.minimums.begin(), req.minimums.end(),
                                            [&](const auto &m) { return m.reader == name && m.category == cat; });
            if (!listed) {
                std::fprintf(stderr, "compare: %s: no minimum for %s / %s\n", path.c_str(), name.c_str(), cat.c_str());
                ++errors;
            }
        }
    }
    std::printf("\nMinimum reads (%s): %d met, %d short", path.c_str(), met, shortfalls);
    if (left_out > 0) std::printf(", %d lines of readers left out of this run skipped", left_out);
    if (skipped > 0) std::printf(", %d lines of readers the library is built without skipped", skipped);
    std::printf("\n");
    if (!raise.empty() && shortfalls == 0 && errors == 0) {
        std::printf("Above the minimum (raise these lines in %s):\n", path.c_str());
        for (const std::string &line : raise) std::printf("  %s\n", line.c_str());
    }
    if (errors > 0) return 2;
    return shortfalls > 0 ? 1 : 0;
}

bool is_one_of(const std::vector<std::string> &forms, const std::string &bytes, const std::string &text) {
    return std::any_of(forms.begin(), forms.end(), [&](const std::string &s) { return s == bytes || s == text; });
}

// A frame of several symbols, scored per symbol: each symbol read (its
// payload in one of the reading's forms) is correct once; a reading that
// matches none of the symbols not yet read is wrong.
void score_symbols(const compare::CorpusFrame &f, const compare::Reading &got, const std::string &reader, bool verbose,
                   Tally &t) {
    std::vector<bool> read(f.symbols.size(), false);
    t.symbols += static_cast<int>(f.symbols.size());
    for (const std::vector<std::string> &forms : got.symbols) {
        bool matched = false;
        for (size_t k = 0; k < f.symbols.size() && !matched; ++k) {
            if (read[k] || !is_one_of(forms, f.symbols[k].bytes, f.symbols[k].text)) continue;
            read[k] = matched = true;
        }
        (matched ? t.correct : t.wrong)++;
        if (!matched && verbose) {
            std::fprintf(stderr, "%s: %s read \"%s\", none of the frame's symbols or one read already\n",
                         f.name.c_str(), reader.c_str(), forms.empty() ? "" : forms.front().c_str());
        }
    }
    const int missed = static_cast<int>(std::count(read.begin(), read.end(), false));
    t.missed += missed;
    if (missed > 0 && verbose) {
        std::fprintf(stderr, "%s: %s missed %d of %zu symbols\n", f.name.c_str(), reader.c_str(), missed,
                     f.symbols.size());
    }
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t seed = 1;
    bool small = false;
    bool verbose = false;  // every wrong or missed read on stderr
    int per_category = -1;
    int timing_runs = 0;
    bool corpus_chosen = false;  // --seed, --small or --per-category given
    std::string corpus_dir;
    std::string require_path;
    std::vector<std::string> reader_names;  // empty: all
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            corpus_chosen = true;
        } else if (a == "--timing" && i + 1 < argc) {
            timing_runs = std::atoi(argv[++i]);
            if (timing_runs < 1) return usage("--timing needs a count of runs");
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--small") {
            small = true;
            corpus_chosen = true;
        } else if (a == "--per-category" && i + 1 < argc) {
            per_category = std::atoi(argv[++i]);
            if (per_category < 0) return usage("--per-category needs a count");
            corpus_chosen = true;
        } else if (a == "--require" && i + 1 < argc) {
            require_path = argv[++i];
        } else if (a == "--readers" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) {
                if (!name.empty()) reader_names.push_back(name);
            }
            if (reader_names.empty()) return usage("--readers needs reader names");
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
    Requirements req;
    if (!require_path.empty()) {
        if (corpus_chosen) return usage("--require fixes the corpus: no --seed, --small or --per-category with it");
        std::string err;
        if (!load_requirements(require_path, req, err)) {
            std::fprintf(stderr, "compare: %s\n", err.c_str());
            return 2;
        }
        seed = req.seed;
        per_category = req.per_category;
        small = req.small;
    }
    if (per_category < 0) per_category = small ? 4 : 40;

    auto readers = compare::make_readers();
    std::set<std::string> built;
    for (const auto &r : readers) built.insert(r->name());
    if (!reader_names.empty()) {
        std::vector<std::unique_ptr<compare::Reader>> chosen;
        for (const std::string &name : reader_names) {
            const size_t r = reader_index(readers, name);
            if (r == readers.size()) return usage(("no reader " + name + " in this build").c_str());
            chosen.push_back(std::move(readers[r]));
            readers.erase(readers.begin() + static_cast<std::ptrdiff_t>(r));
        }
        readers = std::move(chosen);
    }

    std::vector<compare::CorpusFrame> frames = compare::make_corpus(seed, per_category, small, true);
    std::vector<std::string> cats = compare::corpus_categories(true);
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

    // tallies[reader][category]
    std::vector<std::map<std::string, Tally>> tallies(readers.size());
    for (const compare::CorpusFrame &f : frames) {
        const bool per_symbol = !f.symbols.empty();
        for (size_t r = 0; r < readers.size(); ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            const compare::Reading got = per_symbol ? readers[r]->read_all(f.image) : readers[r]->read(f.image);
            const auto t1 = std::chrono::steady_clock::now();
            Tally &t = tallies[r][f.category];
            ++t.frames;
            t.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (got.found) ++t.found;
            if (per_symbol) {
                score_symbols(f, got, readers[r]->name(), verbose, t);
                continue;
            }
            t.symbols += f.has_symbol ? 1 : 0;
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
            const bool ok = is_one_of(got.forms, f.expect_bytes, f.expect_text);
            (ok ? t.correct : t.wrong)++;
            if (!ok && verbose) {
                std::fprintf(stderr, "%s: %s read \"%s\", expected \"%s\"\n", f.name.c_str(),
                             readers[r]->name().c_str(), got.forms.front().c_str(), f.expect_text.c_str());
            }
        }
    }

    std::printf("Corpus seed %u, %zu frames (%d per category%s).\n\n", seed, frames.size(), per_category,
                small ? ", small frames" : "");
    std::printf("| category | reader | frames | symbols | correct | wrong | missed | median ms | p95 ms |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<Tally> totals(readers.size());
    for (const std::string &cat : cats) {
        for (size_t r = 0; r < readers.size(); ++r) {
            auto it = tallies[r].find(cat);
            if (it == tallies[r].end()) continue;
            const Tally &t = it->second;
            std::printf("| %s | %s | %d | %d | %d | %d | %d | %.2f | %.2f |\n", cat.c_str(), readers[r]->name().c_str(),
                        t.frames, t.symbols, t.correct, t.wrong, t.missed, percentile(t.ms, 0.5),
                        percentile(t.ms, 0.95));
            Tally &all = totals[r];
            all.frames += t.frames;
            all.symbols += t.symbols;
            all.correct += t.correct;
            all.wrong += t.wrong;
            all.missed += t.missed;
            all.found += t.found;
            all.ms.insert(all.ms.end(), t.ms.begin(), t.ms.end());
        }
    }
    for (size_t r = 0; r < readers.size(); ++r) {
        const Tally &t = totals[r];
        std::printf("| **all** | %s | %d | %d | %d | %d | %d | %.2f | %.2f |\n", readers[r]->name().c_str(), t.frames,
                    t.symbols, t.correct, t.wrong, t.missed, percentile(t.ms, 0.5), percentile(t.ms, 0.95));
    }
    std::printf("\n");
    // One line per reader with the number of frames it read a payload from
    // (right or wrong), for scripts.
    for (size_t r = 0; r < readers.size(); ++r) {
        std::printf("decoded %s %d of %d\n", readers[r]->name().c_str(), totals[r].found, totals[r].frames);
    }
    if (timing_runs > 0) time_full_hd(frames, readers, timing_runs);
    if (!require_path.empty()) return check_requirements(require_path, req, readers, built, tallies, cats);
    return 0;
}

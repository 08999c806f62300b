// Evidence of light finder patterns on dark, and the inverted window.
#include "robust/light_on_dark.h"

#include <cstdint>

#include "detect/robust_scan.h"

namespace ivsqr::robust {

using detect::PixelMap;

namespace {

bool dark_at(const PixelMap &map, int32_t x, int32_t y) { return map.at(x, y) != 0; }

// Pixels of one colour from (x, y) on down or up the column, at most
// `limit`; -1 when the walk leaves the map.
int32_t column_run(const PixelMap &map, int32_t x, int32_t y, int32_t dy, bool dark, int32_t limit) {
    int32_t n = 0;
    while (n < limit) {
        if (y < 0 || y >= map.h) {
            return -1;
        }
        if (dark_at(map, x, y) != dark) {
            return n;
        }
        ++n;
        y += dy;
    }
    return n;
}

// The light 1:1:3:1:1 pattern down the column through (x, y), a light
// pixel, each run shorter than `limit`.
bool column_shows_pattern(const PixelMap &map, int32_t x, int32_t y, int32_t limit) {
    const int32_t up_mid = column_run(map, x, y, -1, false, limit);
    const int32_t down_mid = column_run(map, x, y + 1, 1, false, limit);
    if (up_mid <= 0 || down_mid < 0) {
        return false;
    }
    const int32_t up_dark = column_run(map, x, y - up_mid, -1, true, limit);
    const int32_t down_dark = column_run(map, x, y + 1 + down_mid, 1, true, limit);
    if (up_dark <= 0 || down_dark <= 0 || up_dark >= limit || down_dark >= limit) {
        return false;
    }
    const int32_t up_light = column_run(map, x, y - up_mid - up_dark, -1, false, limit);
    const int32_t down_light = column_run(map, x, y + 1 + down_mid + down_dark, 1, false, limit);
    if (up_light <= 0 || down_light <= 0 || up_light >= limit || down_light >= limit) {
        return false;
    }
    const int32_t runs[5] = {up_light, up_dark, up_mid + down_mid, down_dark, down_light};
    return detect::qr_robust_runs_match(runs);
}

}  // namespace

int32_t qr_count_light_finders(const PixelMap &map, int32_t enough) {
    int32_t found = 0;
    for (int32_t y = 0; y < map.h; y += kLightFinderRowStep) {
        const uint8_t *row = map.row(y);
        // The last five completed runs, oldest first, and the current one.
        int32_t runs[5] = {0, 0, 0, 0, 0};
        int32_t completed = 0;
        int32_t start = 0;
        bool dark = row[0] != 0;
        for (int32_t x = 1; x <= map.w; ++x) {
            const bool now = x < map.w ? row[x] != 0 : !dark;
            if (now == dark) {
                continue;
            }
            runs[0] = runs[1];
            runs[1] = runs[2];
            runs[2] = runs[3];
            runs[3] = runs[4];
            runs[4] = x - start;
            start = x;
            ++completed;
            // A light run just ended: light, dark, light, dark, light.
            if (!dark && completed >= 5 && detect::qr_robust_runs_match(runs)) {
                const int32_t total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
                const int32_t middle = x - runs[4] - runs[3] - runs[2] / 2 - 1;
                if (column_shows_pattern(map, middle, y, total)) {
                    if (++found >= enough) {
                        return found;
                    }
                }
            }
            dark = now;
        }
    }
    return found;
}

void qr_invert_map(const PixelMap &map) {
    for (int32_t y = 0; y < map.h; ++y) {
        uint8_t *row = map.row(y);
        for (int32_t x = 0; x < map.w; ++x) {
            row[x] = static_cast<uint8_t>(255 - row[x]);
        }
    }
}

}  // namespace ivsqr::robust

/*
 * Simulates the camera's picture of the LED wall. The constructor fixes what depends only on the
 * settings: the wall-to-camera homography and its inverse, the spot size in pixels, per-pixel
 * vignetting and dark offsets, and a table of normal samples. render clears or fills the signal
 * buffer, adds a Gaussian spot for each lit LED of each module in view, then turns signal, dark
 * offset and noise into bytes. Its signal and module-light buffers are members reused by every
 * render.
 */
#include "camera_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tarvo::sim {
namespace {

constexpr int kPixels = kCameraWidth * kCameraHeight;
constexpr std::size_t kGaussSamples = 1 << 16;
constexpr int kLedsPerColour = kModuleLedColumns * kModuleLedRows;
constexpr int kScanLines = 15;  // a board multiplexes its 15 lines; a frame catches each at its own phase

// Hashes z so that nearby inputs, such as consecutive seeds or frame numbers, give unrelated
// outputs; fed its own output it also serves as a sequence.
std::uint64_t mix(std::uint64_t z)
{
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double unit(std::uint64_t h)
{
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// The projective map that takes the four `from` points to the four `to` points (h33 = 1).
std::array<double, 9> homography(const std::array<CameraPoint, 4>& from, const std::array<CameraPoint, 4>& to)
{
    // Each point pair gives two linear equations in h0..h7, from u = (h0 x + h1 y + h2) / (h6 x +
    // h7 y + 1) and likewise for v.
    double a[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const double x = from[static_cast<std::size_t>(i)].x, y = from[static_cast<std::size_t>(i)].y;
        const double u = to[static_cast<std::size_t>(i)].x, v = to[static_cast<std::size_t>(i)].y;
        const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        std::copy(r0, r0 + 9, a[2 * i]);
        std::copy(r1, r1 + 9, a[2 * i + 1]);
    }
    // Gauss-Jordan elimination with partial pivoting clears every other row's entry in each
    // column, leaving the matrix diagonal, so each unknown is its row's right side over its
    // diagonal.
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 8; ++r) {
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) {
                pivot = r;
            }
        }
        std::swap(a[col], a[pivot]);
        for (int r = 0; r < 8; ++r) {
            if (r == col || a[col][col] == 0.0) {
                continue;
            }
            const double f = a[r][col] / a[col][col];
            for (int k = col; k < 9; ++k) {
                a[r][k] -= f * a[col][k];
            }
        }
    }
    std::array<double, 9> h{};
    for (int i = 0; i < 8; ++i) {
        h[static_cast<std::size_t>(i)] = a[i][8] / a[i][i];
    }
    h[8] = 1.0;
    return h;
}

std::array<double, 9> inverse(const std::array<double, 9>& m)
{
    // The inverse by cofactors over the determinant; apply divides by w, so the scale of the
    // result does not matter.
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

CameraPoint apply(const std::array<double, 9>& m, double x, double y)
{
    const double w = m[6] * x + m[7] * y + m[8];
    return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

}  // namespace

CameraModel::CameraModel(const CameraSettings& settings) : settings_(settings)
{
    const CameraSettings& s = settings_;
    // The region's corners land on the picture's corners, the top edge drawn in by the tilt,
    // the whole turned about the centre.
    const double left = -0.5, right = kCameraWidth - 0.5, top = -0.5, bottom = kCameraHeight - 0.5;
    // The tilt pulls both top corners inward by tilt × width: tilt 0.05 moves them 36 pixels in,
    // to x = 35.5 and 683.5.
    const double inset = s.tilt * kCameraWidth;
    std::array<CameraPoint, 4> quad{{{left + inset, top}, {right - inset, top}, {left, bottom}, {right, bottom}}};
    const double cx = (kCameraWidth - 1) / 2.0, cy = (kCameraHeight - 1) / 2.0;
    const double angle = s.rotation_deg * std::numbers::pi / 180.0;
    for (CameraPoint& p : quad) {
        const double dx = p.x - cx, dy = p.y - cy;
        p = {cx + dx * std::cos(angle) - dy * std::sin(angle), cy + dx * std::sin(angle) + dy * std::cos(angle)};
    }
    const double x0 = s.region_x, y0 = s.region_y, x1 = s.region_x + s.region_width, y1 = s.region_y + s.region_height;
    // The wall corners must be in quad's order: top-left, top-right, bottom-left, bottom-right.
    wall_to_camera_ = homography({{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}}, quad);
    camera_to_wall_ = inverse(wall_to_camera_);
    // The spot's size in LED pitches converted to pixels with the horizontal scale: spot 0.5 over
    // a region 160 pitches wide gives 2.25 pixels.
    spot_px_ = s.spot * kCameraWidth / s.region_width;

    vignette_.resize(kPixels);
    dark_.resize(kPixels);
    const double corner2 = cx * cx + cy * cy;
    std::uint64_t state = mix(s.seed ^ 0xDA4CULL);
    for (int y = 0; y < kCameraHeight; ++y) {
        for (int x = 0; x < kCameraWidth; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * kCameraWidth + static_cast<std::size_t>(x);
            // r2 is the squared distance from the centre as a fraction of the corner pixel's, so
            // the corner pixels get 1 - vignetting and the centre 1.
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / corner2;
            vignette_[p] = static_cast<float>(1.0 - s.vignetting * r2);
            state = mix(state);
            // Each pixel's dark offset is fixed by the seed, uniform within dark ± dark_spread,
            // and is the same in every frame.
            dark_[p] = static_cast<float>(s.dark + s.dark_spread * (2.0 * unit(state) - 1.0));
        }
    }
    std::mt19937_64 random(mix(s.seed ^ 0x6A055ULL));
    std::normal_distribution<float> normal(0.0F, 1.0F);
    gauss_.resize(kGaussSamples);
    for (float& g : gauss_) {
        g = normal(random);
    }
    signal_.resize(kPixels);
    module_light_.resize(3 * kLedsPerColour);
}

CameraPoint CameraModel::to_camera(double wall_x, double wall_y) const
{
    return apply(wall_to_camera_, wall_x, wall_y);
}

CameraPoint CameraModel::led_centre(int grid_x, int grid_y, int column, int row) const
{
    return to_camera(grid_x * kModuleLedColumns + column + 0.5, grid_y * kModuleLedRows + row + 0.5);
}

void CameraModel::add_module(int grid_x, int grid_y, std::span<const float> light, std::uint64_t frame)
{
    const CameraSettings& s = settings_;
    std::array<float, kModuleLedRows> flicker{};
    for (int row = 0; row < kModuleLedRows; ++row) {
        // Rows 15 apart share a hash and so a flicker factor, like lines in the same multiplex
        // slot; the factor lies in (1 - flicker, 1] and changes with frame and module.
        const std::uint64_t h = mix(mix(mix(s.seed ^ frame) + static_cast<std::uint64_t>(grid_x)) +
                                    static_cast<std::uint64_t>(grid_y * kScanLines + row % kScanLines));
        flicker[static_cast<std::size_t>(row)] = static_cast<float>(1.0 - s.flicker * unit(h));
    }
    const double sigma = spot_px_;
    // The spot is cut off three sigma from its centre: sigma 2.25 gives reach 7 and 15 weights per
    // axis.
    const int reach = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<float> wx(static_cast<std::size_t>(2 * reach + 1)), wy(wx.size());
    const double k = -1.0 / (2.0 * sigma * sigma);
    for (int row = 0; row < kModuleLedRows; ++row) {
        for (int column = 0; column < kModuleLedColumns; ++column) {
            const std::size_t led = static_cast<std::size_t>(row * kModuleLedColumns + column);
            double amount = 0.0;
            for (std::size_t c = 0; c < 3; ++c) {
                // light is colour-major, so colour c of this LED sits at c × 4800 + led.
                amount += s.sensitivity[c] * static_cast<double>(light[c * kLedsPerColour + led]);
            }
            if (amount <= 0.0) {
                continue;
            }
            amount *= s.exposure * static_cast<double>(flicker[static_cast<std::size_t>(row)]);
            const CameraPoint centre = led_centre(grid_x, grid_y, column, row);
            const int px = static_cast<int>(std::lround(centre.x)), py = static_cast<int>(std::lround(centre.y));
            if (px + reach < 0 || px - reach >= kCameraWidth || py + reach < 0 || py - reach >= kCameraHeight) {
                continue;
            }
            for (int d = -reach; d <= reach; ++d) {
                const double dx = px + d - centre.x, dy = py + d - centre.y;
                wx[static_cast<std::size_t>(d + reach)] = static_cast<float>(std::exp(k * dx * dx));
                // The Gaussian is separable, so each pixel's weight is wx × wy; folding amount
                // into wy leaves one multiply-add per pixel.
                wy[static_cast<std::size_t>(d + reach)] = static_cast<float>(amount * std::exp(k * dy * dy));
            }
            const int x0 = std::max(0, px - reach), x1 = std::min(kCameraWidth - 1, px + reach);
            const int y0 = std::max(0, py - reach), y1 = std::min(kCameraHeight - 1, py + reach);
            for (int y = y0; y <= y1; ++y) {
                float* line = signal_.data() + static_cast<std::size_t>(y) * kCameraWidth;
                const float fy = wy[static_cast<std::size_t>(y - py + reach)];
                for (int x = x0; x <= x1; ++x) {
                    line[x] += fy * wx[static_cast<std::size_t>(x - px + reach)];
                }
            }
        }
    }
}

void CameraModel::render(const ModuleLightFn& light, std::uint64_t frame, std::uint8_t* picture)
{
    const CameraSettings& s = settings_;
    if (s.cover) {
        std::fill(signal_.begin(), signal_.end(), 0.0F);
    } else if (s.flat) {
        std::fill(signal_.begin(), signal_.end(), static_cast<float>(*s.flat * s.exposure));
    } else {
        std::fill(signal_.begin(), signal_.end(), 0.0F);
        // The modules whose LEDs can reach the picture.
        double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
        // Maps points just outside the picture's corners back to the wall to bound the area in
        // view, then widens it by two pitches and turns it into module grid indices.
        for (const auto& [u, v] : {std::pair{-1.0, -1.0}, {720.0, -1.0}, {-1.0, 577.0}, {720.0, 577.0}}) {
            const CameraPoint w = apply(camera_to_wall_, u, v);
            min_x = std::min(min_x, w.x), max_x = std::max(max_x, w.x);
            min_y = std::min(min_y, w.y), max_y = std::max(max_y, w.y);
        }
        const int gx0 = std::max(0, static_cast<int>(std::floor((min_x - 2) / kModuleLedColumns)));
        const int gx1 = std::min(40, static_cast<int>(std::floor((max_x + 2) / kModuleLedColumns)));
        const int gy0 = std::max(0, static_cast<int>(std::floor((min_y - 2) / kModuleLedRows)));
        const int gy1 = std::min(30, static_cast<int>(std::floor((max_y + 2) / kModuleLedRows)));
        for (int gy = gy0; gy <= gy1; ++gy) {
            for (int gx = gx0; gx <= gx1; ++gx) {
                // A module is added only when the light function fills it; with no function
                // nothing is added.
                if (light && light(gx, gy, module_light_)) {
                    add_module(gx, gy, module_light_, frame);
                }
            }
        }
    }
    const double read = s.read_noise * s.noise;
    const double read2 = read * read;
    // The noise's standard deviation is noise × sqrt(read_noise² + shot_noise × signal):
    // read_noise 2, shot_noise 1, noise 1 and signal 100 give about 10.2.
    const double shot = s.shot_noise * s.noise * s.noise;
    // Seeded per frame, so each frame's noise differs while the same seed and frame give the same
    // noise.
    std::uint64_t state = mix(s.seed * 0x51ED27ULL + frame);
    for (int y = 0; y < kCameraHeight; ++y) {
        std::uint8_t* out = picture + static_cast<std::size_t>(kCameraHeight - 1 - y) * kCameraWidth;
        const std::size_t base = static_cast<std::size_t>(y) * kCameraWidth;
        for (int x = 0; x < kCameraWidth; ++x) {
            const std::size_t p = base + static_cast<std::size_t>(x);
            const float signal = signal_[p] * vignette_[p];
            float value = dark_[p] + signal;
            if (s.noise > 0.0) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const double variance = read2 + shot * static_cast<double>(signal);
                value += static_cast<float>(std::sqrt(variance)) * gauss_[state & (kGaussSamples - 1)];
            }
            out[x] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
}

}  // namespace tarvo::sim

#include "ranging_ui/widgets/plot.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "ranging_ui/widgets/plot_decimate.hpp"

namespace ranging_ui::widgets {

struct PlotState {
    PlotBounds bounds;
    bool auto_x = true;
    bool auto_y = true;
    float left_margin = 0.0f;  // from the widest y tick label of the last frame

    bool dragging = false;
    double press_time = 0.0;
    ImVec2 pan_anchor{0.0f, 0.0f};

    PlotResponse response;
    struct ItemRef {
        PlotItemKind kind;
        std::size_t index;
    };
    std::vector<ItemRef> order;
    std::vector<Line> lines;
    std::vector<VLine> vlines;
    std::vector<HLine> hlines;
    std::vector<PlotImage> images;

    PlotFrameInfo info;
    std::vector<ImVec2> dash;        // scratch: one dash
    std::vector<LinePoints> orders;  // per line of this frame

    void clear_items() {
        order.clear();
        lines.clear();
        vlines.clear();
        hlines.clear();
        images.clear();
    }
};

namespace {

// Plot state lives as long as the ImGui context it belongs to.
using PlotMap = std::unordered_map<ImGuiID, std::unique_ptr<PlotState>>;

std::unordered_map<ImGuiContext*, PlotMap>& registries() {
    static std::unordered_map<ImGuiContext*, PlotMap> all;
    return all;
}

PlotState& state_for(ImGuiID id) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    auto& all = registries();
    auto it = all.find(ctx);
    if (it == all.end()) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { registries().erase(c); };
        ImGui::AddContextHook(ctx, &hook);
        it = all.emplace(ctx, PlotMap{}).first;
    }
    auto& slot = it->second[id];
    if (!slot) {
        slot = std::make_unique<PlotState>();
    }
    return *slot;
}

// Plot values are held within ±value_limit, so that the span of any two stays finite.
constexpr double value_limit = std::numeric_limits<double>::max() / 4.0;

// Automatic range: the values with a margin of 5 % on each side; a single value gets a span of 1.
void fit(const ValueRange& r, double& lo, double& hi) {
    if (r.empty()) {
        lo = 0.0;
        hi = 1.0;
        return;
    }
    const double span = r.max - r.min;
    if (span <= 0.0) {
        lo = r.min - 0.5;
        hi = r.max + 0.5;
        return;
    }
    if (!std::isfinite(span)) {
        lo = r.min;  // beyond the limit anyway
        hi = r.max;
        return;
    }
    lo = r.min - span * 0.05;
    hi = r.max + span * 0.05;
}

// Bounds from outside (the caller, a zoom, a pan) may be empty, reversed or huge; the transform
// needs a finite span that the pixel columns can resolve.
void sanitize(double& lo, double& hi) {
    if (std::isnan(lo) || std::isnan(hi)) {
        lo = 0.0;
        hi = 1.0;
    }
    lo = std::clamp(lo, -value_limit, value_limit);
    hi = std::clamp(hi, -value_limit, value_limit);
    if (lo > hi) {
        std::swap(lo, hi);
    }
    if (!(hi - lo > std::abs(lo) * 1e-12) || hi - lo < 1e-300) {
        const double mid = lo * 0.5 + hi * 0.5;
        // Far from zero a span of 1 rounds away.
        const double half = std::max(0.5, std::abs(mid) * 1e-12);
        lo = mid - half;
        hi = mid + half;
    }
}

ImU32 with_alpha(ImU32 straight, float factor) {
    const auto a = static_cast<float>((straight >> IM_COL32_A_SHIFT) & 0xFF);
    const auto na = static_cast<ImU32>(std::clamp(a * factor + 0.5f, 0.0f, 255.0f));
    return (straight & ~IM_COL32_A_MASK) | (na << IM_COL32_A_SHIFT);
}

struct Ticks {
    double step = 0.0;
    int decimals = 0;  // digits after the point; in exponent form, of the mantissa
    bool exponent = false;
    double first = 0.0;
    int count = 0;
};

double nice_step_at_least(double raw) {
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / mag;
    const double nice = norm <= 1.0 ? 1.0 : norm <= 2.0 ? 2.0 : norm <= 5.0 ? 5.0 : 10.0;
    return nice * mag;
}

Ticks make_ticks(double lo, double hi, float pixels, float min_px) {
    Ticks t;
    const double span = hi - lo;
    if (!(span > 0.0) || pixels < 1.0f) {
        return t;
    }
    t.step = nice_step_at_least(span * min_px / pixels);
    if (!std::isfinite(t.step) || t.step <= 0.0) {
        return {};
    }
    t.first = std::ceil(lo / t.step) * t.step;
    const double n = std::floor((hi - t.first) / t.step) + 1.0;
    t.count = static_cast<int>(std::clamp(n, 0.0, 200.0));
    const double step_digit = std::floor(std::log10(t.step) + 1e-9);
    t.decimals = std::max(0, static_cast<int>(-step_digit));
    // Fixed notation would need hundreds of digits at the ends of the range of doubles.
    const double largest = std::max(std::abs(lo), std::abs(hi));
    if (t.decimals > 15 || largest >= 1e15) {
        t.exponent = true;
        t.decimals = static_cast<int>(std::clamp(std::floor(std::log10(largest)) - step_digit, 0.0, 16.0));
    }
    return t;
}

std::string tick_label(const Ticks& t, int i) {
    double v = t.first + t.step * i;
    if (std::abs(v) < t.step * 1e-6) {
        v = 0.0;  // no "-0"
    }
    return t.exponent ? fmt::format("{:.{}e}", v, t.decimals) : fmt::format("{:.{}f}", v, t.decimals);
}

// Text running upwards, for the y-axis label.
void add_vertical_text(ImDrawList* dl, ImVec2 center, ImU32 col, const char* text) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    // The text is laid out horizontally first; keep the font from clipping it there.
    dl->PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f), false);
    const int v0 = dl->VtxBuffer.Size;
    dl->AddText(ImVec2(center.x - size.x * 0.5f, center.y - size.y * 0.5f), col, text);
    for (int i = v0; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& p = dl->VtxBuffer[i].pos;
        const ImVec2 d(p.x - center.x, p.y - center.y);
        p = ImVec2(center.x + d.y, center.y - d.x);
    }
    dl->PopClipRect();
}

// The frame in plot units, widened on every side by a guard band of screen points, so that the
// cut ends of thick lines lie outside the frame.
struct PlotRect {
    double x_lo = 0.0;
    double x_hi = 0.0;
    double y_lo = 0.0;
    double y_hi = 0.0;
};

PlotRect guarded_frame(const PlotTransform& tr, float guard_px) {
    const PlotBounds& b = tr.bounds();
    const float w = tr.frame_max().x - tr.frame_min().x;
    const float h = tr.frame_max().y - tr.frame_min().y;
    // At most a frame's width or height, so the band stays within the limits of a double.
    const double gx = std::min(guard_px, w) * ((b.x_max - b.x_min) / w);
    const double gy = std::min(guard_px, h) * ((b.y_max - b.y_min) / h);
    return {b.x_min - gx, b.x_max + gx, b.y_min - gy, b.y_max + gy};
}

// Room for half a line of `width` beyond the frame, and for the anti-aliased fringe.
float guard_for(float width, const PlotTransform& tr) {
    const ImVec2 size(tr.frame_max().x - tr.frame_min().x, tr.frame_max().y - tr.frame_min().y);
    const float half = width > 0.0f ? std::min(width, size.x + size.y) * 0.5f : 0.0f;
    return half + 2.0f;
}

// A place on the segment a-b: the share t from a and the share 1 - t from b, each computed
// on its own, so that a place near either end keeps its precision however long the segment.
struct SegmentPlace {
    double t = 0.0;
    double rest = 1.0;
};

bool before(SegmentPlace u, SegmentPlace v) {
    return u.t <= 0.5 && v.t <= 0.5 ? u.t < v.t : u.rest > v.rest;
}

// Points come from anywhere in the range of doubles: differences are taken of halved values,
// which cannot overflow.
PlotPoint point_at(PlotPoint a, PlotPoint b, SegmentPlace u) {
    if (u.t <= u.rest) {
        return {(a.x * 0.5 + u.t * (b.x * 0.5 - a.x * 0.5)) * 2.0,
                (a.y * 0.5 + u.t * (b.y * 0.5 - a.y * 0.5)) * 2.0};
    }
    return {(b.x * 0.5 + u.rest * (a.x * 0.5 - b.x * 0.5)) * 2.0,
            (b.y * 0.5 + u.rest * (a.y * 0.5 - b.y * 0.5)) * 2.0};
}

// Where the coordinate going from va to vb crosses e.
SegmentPlace crossing(double va, double vb, double e) {
    const double d = vb * 0.5 - va * 0.5;
    return {(e * 0.5 - va * 0.5) / d, (vb * 0.5 - e * 0.5) / d};
}

// Where a segment between two points far outside on opposite sides crosses a small frame is
// known only to the precision of their values: such a place is held inside the frame.
PlotPoint inside(PlotPoint p, const PlotRect& r) {
    return {std::clamp(p.x, r.x_lo, r.x_hi), std::clamp(p.y, r.y_lo, r.y_hi)};
}

// The part [from, to] of the segment a-b inside r; `y_too` false clips on x only.
bool clip_segment(PlotPoint a, PlotPoint b, const PlotRect& r, bool y_too, SegmentPlace& from,
                  SegmentPlace& to) {
    from = {0.0, 1.0};
    to = {1.0, 0.0};
    // Keeps the side v >= e (lower) or v <= e of one edge.
    const auto edge = [&](double va, double vb, double e, bool lower) {
        const bool a_in = lower ? va >= e : va <= e;
        const bool b_in = lower ? vb >= e : vb <= e;
        if (a_in == b_in) {
            return a_in;
        }
        const SegmentPlace c = crossing(va, vb, e);
        if (!a_in && before(from, c)) {
            from = c;
        }
        if (a_in && before(c, to)) {
            to = c;
        }
        return true;
    };
    return edge(a.x, b.x, r.x_lo, true) && edge(a.x, b.x, r.x_hi, false) &&
           (!y_too || (edge(a.y, b.y, r.y_lo, true) && edge(a.y, b.y, r.y_hi, false))) && !before(to, from);
}

// Length of a screen segment in double precision; screen points are held within +-1e30.
double screen_length(ImVec2 a, ImVec2 b) {
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

ImVec2 screen_lerp(ImVec2 a, ImVec2 b, double t) {
    return ImVec2(static_cast<float>(a.x + (static_cast<double>(b.x) - a.x) * t),
                  static_cast<float>(a.y + (static_cast<double>(b.y) - a.y) * t));
}

// Segment by segment rather than as one polyline: the miter joins of a thick polyline
// overshoot at the sharp turns of noisy or decimated data and show values that are not there.
void add_segments(ImDrawList* dl, std::span<const ImVec2> pts, ImU32 col, float width) {
    for (std::size_t i = 1; i < pts.size(); ++i) {
        dl->AddLine(pts[i - 1], pts[i], col, width);
    }
}

// Calls piece(start, end, cut_before, cut_after) with the visible part of each segment of the
// path in screen points, and the lengths cut away before and after it; skipped(length) for a
// segment wholly outside. Segments inside the frame, the common case, need no clipping.
template <class Piece, class Skipped>
void for_each_piece(const PlotTransform& tr, const PlotRect& r, std::span<const PlotPoint> pts, Piece&& piece,
                    Skipped&& skipped) {
    const auto within = [&](PlotPoint p) {
        return p.x >= r.x_lo && p.x <= r.x_hi && p.y >= r.y_lo && p.y <= r.y_hi;
    };
    ImVec2 last{};
    bool last_within = false;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const ImVec2 here = tr.to_screen(pts[i]);
        const bool here_within = within(pts[i]);
        if (i > 0 && last_within && here_within) {
            piece(last, here, 0.0, 0.0);
        } else if (i > 0) {
            SegmentPlace from;
            SegmentPlace to;
            if (clip_segment(pts[i - 1], pts[i], r, true, from, to)) {
                const ImVec2 start = tr.to_screen(inside(point_at(pts[i - 1], pts[i], from), r));
                const ImVec2 end = tr.to_screen(inside(point_at(pts[i - 1], pts[i], to), r));
                piece(start, end, screen_length(last, start), screen_length(end, here));
            } else {
                skipped(screen_length(last, here));
            }
        }
        last = here;
        last_within = here_within;
    }
}

void add_solid(ImDrawList* dl, const PlotTransform& tr, std::span<const PlotPoint> pts, ImU32 col,
               float width) {
    for_each_piece(
        tr, guarded_frame(tr, guard_for(width, tr)), pts,
        [&](ImVec2 start, ImVec2 end, double, double) { dl->AddLine(start, end, col, width); },
        [](double) {});
}

// Dashes of `on` points and gaps of half of that along a path, the pattern running on through
// the parts of the path cut away outside the frame.
class Dasher {
  public:
    Dasher(ImDrawList* dl, ImU32 col, float width, float dash_length, std::vector<ImVec2>& dash)
        : dl_(dl),
          col_(col),
          width_(width),
          on_(dash_length >= 1.0f ? dash_length : 1.0f),
          period_(on_ * 1.5),
          dash_(dash) {
        dash_.clear();
    }
    ~Dasher() { end_dash(); }
    Dasher(const Dasher&) = delete;
    Dasher& operator=(const Dasher&) = delete;

    // A part of the path that is not drawn.
    void skip(double length) {
        end_dash();
        s_ = std::isfinite(length) ? std::fmod(s_ + length, period_) : 0.0;
    }

    // A drawn part; an open dash continues from a.
    void walk(ImVec2 a, ImVec2 b) {
        const double len = screen_length(a, b);
        if (!(len > 0.0)) {
            return;
        }
        // Each pass ends the part or reaches the next switch exactly, so the loop ends after
        // at most two passes per gap length.
        double pos = 0.0;
        while (pos < len) {
            const bool drawing = s_ < on_;
            const double to_switch = (drawing ? on_ : period_) - s_;
            const bool switches = to_switch <= len - pos;
            const double next = switches ? pos + to_switch : len;
            if (drawing) {
                if (dash_.empty()) {
                    dash_.push_back(screen_lerp(a, b, pos / len));
                }
                dash_.push_back(screen_lerp(a, b, next / len));
            }
            if (switches) {
                if (drawing) {
                    end_dash();
                }
                s_ = drawing ? on_ : 0.0;
            } else {
                s_ += len - pos;
            }
            pos = next;
        }
    }

  private:
    void end_dash() {
        if (dash_.size() >= 2) {
            add_segments(dl_, dash_, col_, width_);
        }
        dash_.clear();
    }

    ImDrawList* dl_;
    ImU32 col_;
    float width_;
    double on_;
    double period_;
    double s_ = 0.0;  // position in the pattern, [0, period)
    std::vector<ImVec2>& dash_;
};

void add_dashed(ImDrawList* dl, const PlotTransform& tr, std::span<const PlotPoint> pts, ImU32 col,
                float width, float dash_length, std::vector<ImVec2>& dash) {
    Dasher dasher(dl, col, width, dash_length, dash);
    for_each_piece(
        tr, guarded_frame(tr, guard_for(width, tr)), pts,
        [&](ImVec2 start, ImVec2 end, double cut_before, double cut_after) {
            if (cut_before > 0.0) {
                dasher.skip(cut_before);
            }
            dasher.walk(start, end);
            if (cut_after > 0.0) {
                dasher.skip(cut_after);
            }
        },
        [&](double length) { dasher.skip(length); });
}

// The area between a line and the horizontal line y = ref. Cut at the frame's sides, then at
// its top and bottom and where it crosses ref: each piece lies on one side of each, so that
// pieces beyond the top or bottom can be flattened onto it without changing what shows.
void add_fill(ImDrawList* dl, const PlotTransform& tr, std::span<const PlotPoint> pts, double ref,
              ImU32 col) {
    if (std::isnan(ref)) {
        return;
    }
    const PlotRect r = guarded_frame(tr, 2.0f);
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    const float ref_y = tr.to_screen({r.x_lo, std::clamp(ref, r.y_lo, r.y_hi)}).y;
    const auto quad = [&](PlotPoint a, PlotPoint b) {
        const ImVec2 sa = tr.to_screen(inside(a, r));
        const ImVec2 sb = tr.to_screen(inside(b, r));
        dl->PrimReserve(6, 4);
        const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        dl->PrimWriteVtx(sa, uv, col);
        dl->PrimWriteVtx(sb, uv, col);
        dl->PrimWriteVtx(ImVec2(sb.x, ref_y), uv, col);
        dl->PrimWriteVtx(ImVec2(sa.x, ref_y), uv, col);
        for (int k : {0, 1, 2, 0, 2, 3}) {
            dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
        }
    };
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const PlotPoint a = pts[i - 1];
        const PlotPoint b = pts[i];
        SegmentPlace from;
        SegmentPlace to;
        if (!clip_segment(a, b, r, false, from, to)) {
            continue;
        }
        // Unused cuts stay at `to` and make empty pieces.
        std::array<SegmentPlace, 5> cuts{from, to, to, to, to};
        std::size_t n = 2;
        if (a.y != b.y) {
            for (double y : {r.y_lo, r.y_hi, ref}) {
                const SegmentPlace c = crossing(a.y, b.y, y);
                if (before(from, c) && before(c, to)) {
                    cuts[n++] = c;
                }
            }
        }
        std::sort(cuts.begin(), cuts.end(), before);
        for (std::size_t k = 1; k < cuts.size(); ++k) {
            if (before(cuts[k - 1], cuts[k])) {
                quad(point_at(a, b, cuts[k - 1]), point_at(a, b, cuts[k]));
            }
        }
    }
}

// Only the visible part of the image, with the texture coordinates of that part: corners far
// outside the frame would lose the precision of the mapping.
void add_image(ImDrawList* dl, const PlotTransform& tr, const PlotImage& im) {
    const double hx = static_cast<double>(im.size.x) * 0.5;
    const double hy = static_cast<double>(im.size.y) * 0.5;
    // Left, right, top and bottom edges in plot units; a negative size mirrors the image.
    const double x0 = im.center.x - hx;
    const double x1 = im.center.x + hx;
    const double y0 = im.center.y + hy;
    const double y1 = im.center.y - hy;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1) || x0 == x1 ||
        y0 == y1) {
        return;
    }
    const PlotRect r = guarded_frame(tr, 2.0f);
    const double cx0 = std::clamp(x0, r.x_lo, r.x_hi);
    const double cx1 = std::clamp(x1, r.x_lo, r.x_hi);
    const double cy0 = std::clamp(y0, r.y_lo, r.y_hi);
    const double cy1 = std::clamp(y1, r.y_lo, r.y_hi);
    if (cx0 == cx1 || cy0 == cy1) {
        return;
    }
    // Fractions of the halved spans, which cannot overflow.
    const auto part = [](double v, double from, double to) {
        return (v * 0.5 - from * 0.5) / (to * 0.5 - from * 0.5);
    };
    const ImVec2 uv0(static_cast<float>(part(cx0, x0, x1)), static_cast<float>(part(cy0, y0, y1)));
    const ImVec2 uv1(static_cast<float>(part(cx1, x0, x1)), static_cast<float>(part(cy1, y0, y1)));
    dl->AddImage(im.texture, tr.to_screen({cx0, cy0}), tr.to_screen({cx1, cy1}), uv0, uv1);
}

bool named(const std::string& name) {
    return !name.empty();
}

}  // namespace

ImU32 to_imgui_color(Color c) {
    if (c.a == 0) {
        return IM_COL32(0, 0, 0, 0);
    }
    auto un = [&](std::uint8_t v) { return static_cast<ImU32>(std::min(255, (v * 255 + c.a / 2) / c.a)); };
    return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

double PlotTransform::x_from_screen(float screen_x) const {
    const double v =
        (static_cast<double>(screen_x) - frame_min_.x) / (static_cast<double>(frame_max_.x) - frame_min_.x);
    return (1.0 - v) * bounds_.x_min + v * bounds_.x_max;
}

double PlotTransform::y_from_screen(float screen_y) const {
    // Screen y grows downwards, plot y upwards.
    const double v =
        (static_cast<double>(frame_max_.y) - screen_y) / (static_cast<double>(frame_max_.y) - frame_min_.y);
    return (1.0 - v) * bounds_.y_min + v * bounds_.y_max;
}

PlotPoint PlotTransform::to_plot(ImVec2 screen) const {
    return {x_from_screen(screen.x), y_from_screen(screen.y)};
}

ImVec2 PlotTransform::to_screen(PlotPoint value) const {
    const double vx = (value.x - bounds_.x_min) / (bounds_.x_max - bounds_.x_min);
    const double vy = (value.y - bounds_.y_min) / (bounds_.y_max - bounds_.y_min);
    // Far points stay within the range of a float.
    const auto screen = [](double v) { return static_cast<float>(std::clamp(v, -1e30, 1e30)); };
    return ImVec2(screen(frame_min_.x + vx * (static_cast<double>(frame_max_.x) - frame_min_.x)),
                  screen(frame_max_.y - vy * (static_cast<double>(frame_max_.y) - frame_min_.y)));
}

void PlotUi::line(Line line) {
    state_.order.push_back({PlotItemKind::Line, state_.lines.size()});
    state_.lines.push_back(std::move(line));
}

void PlotUi::vline(VLine line) {
    state_.order.push_back({PlotItemKind::VLine, state_.vlines.size()});
    state_.vlines.push_back(std::move(line));
}

void PlotUi::hline(HLine line) {
    state_.order.push_back({PlotItemKind::HLine, state_.hlines.size()});
    state_.hlines.push_back(std::move(line));
}

void PlotUi::image(PlotImage image) {
    state_.order.push_back({PlotItemKind::Image, state_.images.size()});
    state_.images.push_back(std::move(image));
}

const PlotResponse& PlotUi::response() const {
    return state_.response;
}

PlotBounds PlotUi::plot_bounds() const {
    return state_.bounds;
}

void PlotUi::set_plot_bounds(PlotBounds bounds) {
    state_.bounds = bounds;
    state_.auto_x = false;
    state_.auto_y = false;
}

void PlotUi::set_auto_bounds(bool x, bool y) {
    state_.auto_x = x;
    state_.auto_y = y;
}

PlotOutput Plot::show(ImVec2 size, const std::function<void(PlotUi&)>& content) const {
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = g.IO;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID gid = window->GetID(id.c_str());
    PlotState& st = state_for(gid);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (size.x <= 0.0f) {
        size.x = avail.x;
    }
    if (size.y <= 0.0f) {
        size.y = avail.y;
    }
    size = ImVec2(std::max(size.x, 64.0f), std::max(size.y, 48.0f));

    const ImVec2 pos = window->DC.CursorPos;
    const ImRect outer(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(outer);
    ImGui::ItemAdd(outer, gid);

    const float line_h = ImGui::GetTextLineHeight();
    const float pad = 4.0f;
    if (st.left_margin <= 0.0f) {
        st.left_margin =
            ImGui::CalcTextSize("-0.00").x + 2.0f * pad + (y_label.empty() ? 0.0f : line_h + pad);
    }
    const float bottom = line_h + 2.0f * pad + (x_label.empty() ? 0.0f : line_h + pad);
    ImRect frame(ImVec2(outer.Min.x + st.left_margin, outer.Min.y + pad),
                 ImVec2(outer.Max.x - pad, outer.Max.y - bottom));
    frame.Max.x = std::max(frame.Max.x, frame.Min.x + 1.0f);
    frame.Max.y = std::max(frame.Max.y, frame.Min.y + 1.0f);
    const float frame_w = frame.GetWidth();
    const float frame_h = frame.GetHeight();

    // Interaction, on the bounds of the last frame.
    PlotResponse r;
    const bool hovered = ImGui::ItemHoverable(frame, gid);
    if (hovered) {
        r.hovered = true;
        r.hover_pos = io.MousePos;
        ImGui::SetItemUsingMouseWheel();
    }
    if (hovered && io.MouseClicked[0]) {
        ImGui::SetActiveID(gid, window);
        ImGui::FocusWindow(window);
        st.dragging = false;
        st.press_time = ImGui::GetTime();
        st.pan_anchor = io.MousePos;
    }
    if (hovered && io.MouseDoubleClicked[0]) {
        r.double_clicked = true;
        st.auto_x = true;
        st.auto_y = true;
    }
    if (g.ActiveId == gid) {
        ImGui::KeepAliveID(gid);
        if (io.MouseDown[0]) {
            if (!st.dragging && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
                st.dragging = true;
                r.drag_started = true;
            }
            if (st.dragging) {
                const ImVec2 d(io.MousePos.x - st.pan_anchor.x, io.MousePos.y - st.pan_anchor.y);
                st.pan_anchor = io.MousePos;
                const double dx = d.x * (st.bounds.x_max - st.bounds.x_min) / frame_w;
                const double dy = d.y * (st.bounds.y_max - st.bounds.y_min) / frame_h;
                const PlotBounds panned{st.bounds.x_min - dx, st.bounds.x_max - dx, st.bounds.y_min + dy,
                                        st.bounds.y_max + dy};
                // Stop at the limits rather than jump back to a default range there.
                const auto inside = [](double v) { return std::abs(v) <= value_limit; };
                if (inside(panned.x_min) && inside(panned.x_max) && inside(panned.y_min) &&
                    inside(panned.y_max)) {
                    st.bounds = panned;
                }
                st.auto_x = false;
                st.auto_y = false;
            }
        } else {
            // ImGui 1.86 cannot tell a finger from a mouse: a long touch is a long still press,
            // reported on release so that holding before a drag still pans.
            if (!st.dragging && frame.Contains(io.MousePos)) {
                if (ImGui::GetTime() - st.press_time >= long_touch_seconds) {
                    r.long_touched = true;
                } else {
                    r.clicked = true;
                }
            }
            st.dragging = false;
            ImGui::ClearActiveID();
        }
    }
    // A press and release without a drag.
    if (hovered && io.MouseReleased[1] && frame.Contains(io.MouseClickedPos[1]) &&
        !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Right)) {
        r.secondary_clicked = true;
    }
    if (hovered && io.MouseWheel != 0.0f) {
        const PlotPoint p = PlotTransform(frame.Min, frame.Max, st.bounds).to_plot(io.MousePos);
        const double f = std::pow(1.2, -static_cast<double>(io.MouseWheel));
        const PlotBounds zoomed{p.x + (st.bounds.x_min - p.x) * f, p.x + (st.bounds.x_max - p.x) * f,
                                p.y + (st.bounds.y_min - p.y) * f, p.y + (st.bounds.y_max - p.y) * f};
        // Stop where the span would lose its precision or overflow.
        const auto usable = [](double lo, double hi) {
            const double span = hi - lo;
            return std::isfinite(span) && span > 1e-9 * std::max(std::abs(lo), std::abs(hi)) && span < 1e300;
        };
        if (usable(zoomed.x_min, zoomed.x_max) && usable(zoomed.y_min, zoomed.y_max)) {
            st.bounds = zoomed;
            st.auto_x = false;
            st.auto_y = false;
        }
    }

    st.response = r;
    st.clear_items();
    PlotUi ui(st);
    if (content) {
        content(ui);
    }

    // The x range first: the visible part of each line and the y range depend on it.
    PlotFrameInfo& info = st.info;
    st.orders.clear();
    for (const Line& l : st.lines) {
        st.orders.emplace_back(l.points);
    }
    if (st.auto_x) {
        ValueRange xr;
        for (const LinePoints& line : st.orders) {
            xr.add(x_extent(line));
        }
        for (const VLine& v : st.vlines) {
            xr.add(v.x);
        }
        for (const PlotImage& im : st.images) {
            xr.add(im.center.x - im.size.x * 0.5);
            xr.add(im.center.x + im.size.x * 0.5);
        }
        fit(xr, st.bounds.x_min, st.bounds.x_max);
    }
    sanitize(st.bounds.x_min, st.bounds.x_max);

    // Pick the points to draw, in plot coordinates.
    const int columns = std::max(1, static_cast<int>(frame_w));
    const double x_min = st.bounds.x_min;
    const double x_max = st.bounds.x_max;
    info.items.resize(st.order.size());
    info.drawn_points.clear();
    ValueRange yr;
    for (std::size_t k = 0; k < st.order.size(); ++k) {
        PlotItemInfo& it = info.items[k];
        it.kind = st.order[k].kind;
        it.drawn_begin = info.drawn_points.size();
        it.drawn_count = 0;
        it.point_count = 0;
        if (it.kind != PlotItemKind::Line) {
            continue;
        }
        const std::size_t line = st.order[k].index;
        it.point_count = st.lines[line].points.size();
        yr.add(decimate(st.orders[line], x_min, x_max, columns, info.drawn_points));
        it.drawn_count = info.drawn_points.size() - it.drawn_begin;
    }

    if (st.auto_y) {
        for (const HLine& h : st.hlines) {
            yr.add(h.y);
        }
        for (const PlotImage& im : st.images) {
            yr.add(im.center.y - im.size.y * 0.5);
            yr.add(im.center.y + im.size.y * 0.5);
        }
        for (double v : include_y) {
            yr.add(v);
        }
        fit(yr, st.bounds.y_min, st.bounds.y_max);
    }
    sanitize(st.bounds.y_min, st.bounds.y_max);

    const PlotTransform transform(frame.Min, frame.Max, st.bounds);
    ImDrawList* dl = window->DrawList;
    const int vtx_start = dl->VtxBuffer.Size;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid_col = ImGui::GetColorU32(ImGuiCol_TextDisabled, 0.25f);

    if (show_background) {
        dl->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg));
    }

    // Ticks: at least 80 points apart on x and 32 on y, further apart when labels would touch.
    Ticks xt = make_ticks(x_min, x_max, frame_w, 80.0f);
    for (int tries = 0; tries < 4 && xt.count > 1; ++tries) {
        float widest = 0.0f;
        for (int i = 0; i < xt.count; ++i) {
            widest = std::max(widest, ImGui::CalcTextSize(tick_label(xt, i).c_str()).x);
        }
        const float step_px = static_cast<float>(xt.step / (x_max - x_min)) * frame_w;
        if (widest + 16.0f <= step_px) {
            break;
        }
        xt = make_ticks(x_min, x_max, frame_w, (widest + 16.0f) * 1.01f);
    }
    const Ticks yt = make_ticks(st.bounds.y_min, st.bounds.y_max, frame_h, 32.0f);

    dl->PushClipRect(outer.Min, outer.Max, true);
    for (int i = 0; i < xt.count; ++i) {
        const float sx = transform.to_screen({xt.first + xt.step * i, st.bounds.y_min}).x;
        dl->AddLine(ImVec2(sx, frame.Min.y), ImVec2(sx, frame.Max.y), grid_col);
        const std::string label = tick_label(xt, i);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        // Labels at the ends stay inside the plot's region.
        const float lx = std::clamp(sx - w * 0.5f, outer.Min.x, std::max(outer.Min.x, outer.Max.x - w));
        dl->AddText(ImVec2(lx, frame.Max.y + pad), text_col, label.c_str());
    }
    float widest_y = 0.0f;
    for (int i = 0; i < yt.count; ++i) {
        const float sy = transform.to_screen({x_min, yt.first + yt.step * i}).y;
        dl->AddLine(ImVec2(frame.Min.x, sy), ImVec2(frame.Max.x, sy), grid_col);
        const std::string label = tick_label(yt, i);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        widest_y = std::max(widest_y, w);
        const float ly =
            std::clamp(sy - line_h * 0.5f, outer.Min.y, std::max(outer.Min.y, outer.Max.y - line_h));
        dl->AddText(ImVec2(frame.Min.x - pad - w, ly), text_col, label.c_str());
    }
    if (!x_label.empty()) {
        const float w = ImGui::CalcTextSize(x_label.c_str()).x;
        dl->AddText(ImVec2(frame.GetCenter().x - w * 0.5f, frame.Max.y + pad + line_h + pad), text_col,
                    x_label.c_str());
    }
    if (!y_label.empty()) {
        add_vertical_text(dl, ImVec2(outer.Min.x + pad + line_h * 0.5f, frame.GetCenter().y), text_col,
                          y_label.c_str());
    }
    dl->PopClipRect();
    st.left_margin = widest_y + 2.0f * pad + (y_label.empty() ? 0.0f : line_h + pad);

    dl->PushClipRect(frame.Min, frame.Max, true);
    for (std::size_t k = 0; k < st.order.size(); ++k) {
        const PlotItemInfo& it = info.items[k];
        const std::size_t index = st.order[k].index;
        switch (it.kind) {
            case PlotItemKind::Line: {
                const Line& l = st.lines[index];
                const ImU32 col = to_imgui_color(l.color);
                const std::span<const PlotPoint> pts = info.drawn(it);
                if (l.fill_reference) {
                    add_fill(dl, transform, pts, *l.fill_reference, with_alpha(col, default_fill_alpha));
                }
                if (l.dash_length) {
                    add_dashed(dl, transform, pts, col, l.width, *l.dash_length, st.dash);
                } else {
                    add_solid(dl, transform, pts, col, l.width);
                }
                break;
            }
            case PlotItemKind::VLine: {
                const VLine& v = st.vlines[index];
                const PlotRect g = guarded_frame(transform, guard_for(v.width, transform));
                if (v.x >= g.x_lo && v.x <= g.x_hi) {
                    const float sx = transform.to_screen({v.x, st.bounds.y_min}).x;
                    dl->AddLine(ImVec2(sx, frame.Min.y), ImVec2(sx, frame.Max.y), to_imgui_color(v.color),
                                v.width);
                }
                break;
            }
            case PlotItemKind::HLine: {
                const HLine& h = st.hlines[index];
                const PlotRect g = guarded_frame(transform, guard_for(h.width, transform));
                if (h.y >= g.y_lo && h.y <= g.y_hi) {
                    const float sy = transform.to_screen({st.bounds.x_min, h.y}).y;
                    dl->AddLine(ImVec2(frame.Min.x, sy), ImVec2(frame.Max.x, sy), to_imgui_color(h.color),
                                h.width);
                }
                break;
            }
            case PlotItemKind::Image:
                add_image(dl, transform, st.images[index]);
                break;
        }
    }

    // Legend: named items, each name once, in the order of adding, as many as the frame's height
    // can show.
    info.legend_entries.clear();
    std::vector<std::pair<std::size_t, ImU32>> legend_items;
    if (legend) {
        const auto rows = static_cast<std::size_t>(frame_h / line_h) + 1;
        for (std::size_t k = 0; k < st.order.size() && info.legend_entries.size() < rows; ++k) {
            const std::size_t index = st.order[k].index;
            const auto [name, color] = [&]() -> std::pair<const std::string*, Color> {
                switch (st.order[k].kind) {
                    case PlotItemKind::Line:
                        return {&st.lines[index].name, st.lines[index].color};
                    case PlotItemKind::VLine:
                        return {&st.vlines[index].name, st.vlines[index].color};
                    case PlotItemKind::HLine:
                        return {&st.hlines[index].name, st.hlines[index].color};
                    case PlotItemKind::Image:
                        return {&st.images[index].name, Color{255, 255, 255, 255}};
                }
                return {nullptr, Color{}};
            }();
            if (!named(*name) || std::find(info.legend_entries.begin(), info.legend_entries.end(), *name) !=
                                     info.legend_entries.end()) {
                continue;
            }
            info.legend_entries.push_back(*name);
            legend_items.emplace_back(info.legend_entries.size() - 1, to_imgui_color(color));
        }
    }
    if (!legend_items.empty()) {
        const float swatch = 16.0f;
        float text_w = 0.0f;
        for (const std::string& name : info.legend_entries) {
            text_w = std::max(text_w, ImGui::CalcTextSize(name.c_str()).x);
        }
        const ImVec2 box(pad * 3.0f + swatch + text_w,
                         pad * 2.0f + line_h * static_cast<float>(info.legend_entries.size()));
        const float m = 6.0f;
        const bool left = legend->corner == Corner::LeftTop || legend->corner == Corner::LeftBottom;
        const bool top = legend->corner == Corner::LeftTop || legend->corner == Corner::RightTop;
        const ImVec2 min(left ? frame.Min.x + m : frame.Max.x - m - box.x,
                         top ? frame.Min.y + m : frame.Max.y - m - box.y);
        if (legend->background_alpha > 0.0f) {
            dl->AddRectFilled(min, ImVec2(min.x + box.x, min.y + box.y),
                              ImGui::GetColorU32(ImGuiCol_WindowBg, legend->background_alpha),
                              style.FrameRounding);
        }
        for (const auto& [entry, col] : legend_items) {
            const float y = min.y + pad + line_h * static_cast<float>(entry);
            dl->AddLine(ImVec2(min.x + pad, y + line_h * 0.5f),
                        ImVec2(min.x + pad + swatch, y + line_h * 0.5f), col, 3.0f);
            dl->AddText(ImVec2(min.x + pad * 2.0f + swatch, y), text_col, info.legend_entries[entry].c_str());
        }
    }
    dl->PopClipRect();

    if (show_background) {
        dl->AddRect(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_Border));
    }

    for (std::size_t k = 0; k < st.order.size(); ++k) {
        const std::size_t index = st.order[k].index;
        switch (st.order[k].kind) {
            case PlotItemKind::Line:
                info.items[k].name = st.lines[index].name;
                break;
            case PlotItemKind::VLine:
                info.items[k].name = st.vlines[index].name;
                break;
            case PlotItemKind::HLine:
                info.items[k].name = st.hlines[index].name;
                break;
            case PlotItemKind::Image:
                info.items[k].name = st.images[index].name;
                break;
        }
    }
    info.bounds = st.bounds;
    info.auto_x = st.auto_x;
    info.auto_y = st.auto_y;
    info.columns = columns;
    info.vertices = static_cast<std::size_t>(dl->VtxBuffer.Size - vtx_start);
    st.clear_items();  // the points were moved in for this frame only

    return PlotOutput{r, transform, &info};
}

}  // namespace ranging_ui::widgets

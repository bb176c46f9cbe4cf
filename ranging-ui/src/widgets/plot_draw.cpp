#include "plot_draw.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace ranging_ui::widgets {

namespace {

ImU32 with_alpha(ImU32 straight, float factor) {
    const auto a = static_cast<float>((straight >> IM_COL32_A_SHIFT) & 0xFF);
    const auto na = static_cast<ImU32>(std::clamp(a * factor + 0.5f, 0.0f, 255.0f));
    return (straight & ~IM_COL32_A_MASK) | (na << IM_COL32_A_SHIFT);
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
    // At most the frame's own span: the bounds' limits leave room for that.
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

}  // namespace

void draw_line(ImDrawList* dl, const PlotTransform& transform, std::span<const PlotPoint> points,
               const Line& line, std::vector<ImVec2>& dash) {
    const ImU32 col = to_imgui_color(line.color);
    if (line.fill_reference) {
        add_fill(dl, transform, points, *line.fill_reference, with_alpha(col, default_fill_alpha));
    }
    if (line.dash_length) {
        add_dashed(dl, transform, points, col, line.width, *line.dash_length, dash);
    } else {
        add_solid(dl, transform, points, col, line.width);
    }
}

void draw_vline(ImDrawList* dl, const PlotTransform& transform, const VLine& line) {
    const PlotRect g = guarded_frame(transform, guard_for(line.width, transform));
    if (line.x >= g.x_lo && line.x <= g.x_hi) {
        const float sx = transform.to_screen({line.x, transform.bounds().y_min}).x;
        dl->AddLine(ImVec2(sx, transform.frame_min().y), ImVec2(sx, transform.frame_max().y),
                    to_imgui_color(line.color), line.width);
    }
}

void draw_hline(ImDrawList* dl, const PlotTransform& transform, const HLine& line) {
    const PlotRect g = guarded_frame(transform, guard_for(line.width, transform));
    if (line.y >= g.y_lo && line.y <= g.y_hi) {
        const float sy = transform.to_screen({transform.bounds().x_min, line.y}).y;
        dl->AddLine(ImVec2(transform.frame_min().x, sy), ImVec2(transform.frame_max().x, sy),
                    to_imgui_color(line.color), line.width);
    }
}

// Only the visible part of the image, with the texture coordinates of that part: corners far
// outside the frame would lose the precision of the mapping.
void draw_image(ImDrawList* dl, const PlotTransform& tr, const PlotImage& im) {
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

}  // namespace ranging_ui::widgets

#include "ranging_ui/widgets/plot.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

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
    std::vector<ImVec2> screen;  // scratch: screen points of one line
    std::vector<ImVec2> dash;    // scratch: one dash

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

bool finite(const PlotPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

struct Range {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (std::isfinite(v)) {
            min = std::min(min, v);
            max = std::max(max, v);
        }
    }
    bool empty() const { return !(min <= max); }
};

// Automatic range: the values with a margin of 5 % on each side; a single value gets a span of 1.
void fit(Range r, double& lo, double& hi) {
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
    lo = r.min - span * 0.05;
    hi = r.max + span * 0.05;
}

// Bounds from outside (the caller, a zoom) may be empty or reversed; the transform needs a span.
void sanitize(double& lo, double& hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hi - lo)) {
        lo = 0.0;
        hi = 1.0;
    }
    if (lo > hi) {
        std::swap(lo, hi);
    }
    if (!(hi - lo > std::abs(lo) * 1e-12) || hi - lo < 1e-300) {
        const double mid = lo * 0.5 + hi * 0.5;
        lo = mid - 0.5;
        hi = mid + 0.5;
    }
}

ImU32 with_alpha(ImU32 straight, float factor) {
    const auto a = static_cast<float>((straight >> IM_COL32_A_SHIFT) & 0xFF);
    const auto na = static_cast<ImU32>(std::clamp(a * factor + 0.5f, 0.0f, 255.0f));
    return (straight & ~IM_COL32_A_MASK) | (na << IM_COL32_A_SHIFT);
}

struct Ticks {
    double step = 0.0;
    int decimals = 0;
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
    t.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(t.step) + 1e-9)));
    return t;
}

std::string tick_label(const Ticks& t, int i) {
    double v = t.first + t.step * i;
    if (std::abs(v) < t.step * 1e-6) {
        v = 0.0;  // no "-0"
    }
    return fmt::format("{:.{}f}", v, t.decimals);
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

// Segment by segment rather than as one polyline: the miter joins of a thick polyline
// overshoot at the sharp turns of noisy or decimated data and show values that are not there.
void add_segments(ImDrawList* dl, std::span<const ImVec2> pts, ImU32 col, float width) {
    for (std::size_t i = 1; i < pts.size(); ++i) {
        dl->AddLine(pts[i - 1], pts[i], col, width);
    }
}

void add_dashed(ImDrawList* dl, std::span<const ImVec2> pts, ImU32 col, float width, float dash_length,
                std::vector<ImVec2>& dash) {
    const float on = std::max(dash_length, 1.0f);
    const float off = on * 0.5f;
    bool drawing = true;
    float phase = 0.0f;
    dash.clear();
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const ImVec2 a = pts[i - 1];
        const ImVec2 b = pts[i];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0.0f)) {
            continue;
        }
        float pos = 0.0f;
        while (pos < len) {
            const float step = std::min((drawing ? on : off) - phase, len - pos);
            if (drawing) {
                if (dash.empty()) {
                    dash.push_back(ImLerp(a, b, pos / len));
                }
                dash.push_back(ImLerp(a, b, (pos + step) / len));
            }
            pos += step;
            phase += step;
            if (phase >= (drawing ? on : off)) {
                if (drawing && dash.size() >= 2) {
                    add_segments(dl, dash, col, width);
                }
                dash.clear();
                drawing = !drawing;
                phase = 0.0f;
            }
        }
    }
    if (drawing && dash.size() >= 2) {
        add_segments(dl, dash, col, width);
    }
}

void add_fill(ImDrawList* dl, std::span<const ImVec2> pts, float ref, ImU32 col) {
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    auto tri = [&](ImVec2 a, ImVec2 b, ImVec2 c) {
        dl->PrimReserve(3, 3);
        const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        dl->PrimWriteVtx(a, uv, col);
        dl->PrimWriteVtx(b, uv, col);
        dl->PrimWriteVtx(c, uv, col);
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    };
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const ImVec2 a = pts[i - 1];
        const ImVec2 b = pts[i];
        const float da = a.y - ref;
        const float db = b.y - ref;
        if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f)) {
            // The segment crosses the reference: one triangle on each side.
            const float xc = a.x + (b.x - a.x) * (da / (da - db));
            tri(a, ImVec2(xc, ref), ImVec2(a.x, ref));
            tri(b, ImVec2(b.x, ref), ImVec2(xc, ref));
        } else {
            tri(a, b, ImVec2(b.x, ref));
            tri(a, ImVec2(b.x, ref), ImVec2(a.x, ref));
        }
    }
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
    return ImVec2(static_cast<float>(frame_min_.x + vx * (static_cast<double>(frame_max_.x) - frame_min_.x)),
                  static_cast<float>(frame_max_.y - vy * (static_cast<double>(frame_max_.y) - frame_min_.y)));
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
                st.bounds.x_min -= dx;
                st.bounds.x_max -= dx;
                st.bounds.y_min += dy;
                st.bounds.y_max += dy;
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
    if (hovered && io.MouseReleased[1] && frame.Contains(io.MouseClickedPos[1])) {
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
    if (st.auto_x) {
        Range xr;
        for (const Line& l : st.lines) {
            auto first = std::find_if(l.points.begin(), l.points.end(), finite);
            auto last = std::find_if(l.points.rbegin(), l.points.rend(), finite);
            if (first != l.points.end()) {
                xr.add(first->x);
                xr.add(last->x);
            }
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

    // Pick the points to draw, in plot coordinates: lines with more visible points than pixel
    // columns keep the minimum and the maximum of each column, in their order.
    const int columns = std::max(1, static_cast<int>(frame_w));
    const double x_min = st.bounds.x_min;
    const double x_max = st.bounds.x_max;
    const double col_scale = columns / (x_max - x_min);
    info.items.resize(st.order.size());
    info.drawn_points.clear();
    Range yr;
    for (std::size_t k = 0; k < st.order.size(); ++k) {
        PlotItemInfo& it = info.items[k];
        it.kind = st.order[k].kind;
        it.drawn_begin = info.drawn_points.size();
        it.drawn_count = 0;
        it.point_count = 0;
        if (it.kind != PlotItemKind::Line) {
            continue;
        }
        const Line& l = st.lines[st.order[k].index];
        const auto& pts = l.points;
        it.point_count = pts.size();
        const auto by_x_lower = [](const PlotPoint& p, double x) { return p.x < x; };
        const auto by_x_upper = [](double x, const PlotPoint& p) { return x < p.x; };
        const std::size_t a = std::lower_bound(pts.begin(), pts.end(), x_min, by_x_lower) - pts.begin();
        const std::size_t b = std::upper_bound(pts.begin() + a, pts.end(), x_max, by_x_upper) - pts.begin();
        // One point beyond each edge, so the line runs into the frame's border.
        const std::size_t d0 = a > 0 ? a - 1 : 0;
        const std::size_t d1 = b < pts.size() ? b + 1 : b;
        auto& out = info.drawn_points;
        if (d1 - d0 <= static_cast<std::size_t>(columns)) {
            for (std::size_t i = d0; i < d1; ++i) {
                if (finite(pts[i])) {
                    out.push_back(pts[i]);
                    if (i >= a && i < b) {
                        yr.add(pts[i].y);
                    }
                }
            }
        } else {
            if (d0 < a && finite(pts[d0])) {
                out.push_back(pts[d0]);
            }
            // The hot loop of long recordings: a point left of `boundary` belongs to the current
            // column for sure, so the column is computed only near a column's edge.
            constexpr double big = std::numeric_limits<double>::max();
            const double eps = (x_max - x_min) * 1e-9;
            double boundary = -std::numeric_limits<double>::infinity();
            int col = -1;
            std::size_t lo = 0;
            std::size_t hi = 0;
            double lo_y = 0.0;
            double hi_y = 0.0;
            const auto flush = [&] {
                if (col < 0) {
                    return;
                }
                out.push_back(pts[std::min(lo, hi)]);
                if (lo != hi) {
                    out.push_back(pts[std::max(lo, hi)]);
                }
                yr.add(lo_y);
                yr.add(hi_y);
            };
            for (std::size_t i = a; i < b; ++i) {
                const PlotPoint& p = pts[i];
                if (p.x < boundary) {
                    // Comparisons with NaN fail; the bounds keep infinities out.
                    if (p.y < lo_y && p.y >= -big) {
                        lo = i;
                        lo_y = p.y;
                    }
                    if (p.y > hi_y && p.y <= big) {
                        hi = i;
                        hi_y = p.y;
                    }
                    continue;
                }
                if (!finite(p)) {
                    continue;
                }
                const int c =
                    std::clamp(static_cast<int>(std::floor((p.x - x_min) * col_scale)), 0, columns - 1);
                if (c != col) {
                    flush();
                    col = c;
                    lo = i;
                    hi = i;
                    lo_y = p.y;
                    hi_y = p.y;
                } else {
                    if (p.y < lo_y) {
                        lo = i;
                        lo_y = p.y;
                    }
                    if (p.y > hi_y) {
                        hi = i;
                        hi_y = p.y;
                    }
                }
                boundary = x_min + (c + 1) / col_scale - eps;
            }
            flush();
            if (b < d1 && finite(pts[b])) {
                out.push_back(pts[b]);
            }
        }
        it.drawn_count = out.size() - it.drawn_begin;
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
        const float sx = transform.to_screen({xt.first + xt.step * i, 0.0}).x;
        dl->AddLine(ImVec2(sx, frame.Min.y), ImVec2(sx, frame.Max.y), grid_col);
        const std::string label = tick_label(xt, i);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        // Labels at the ends stay inside the plot's region.
        const float lx = std::clamp(sx - w * 0.5f, outer.Min.x, std::max(outer.Min.x, outer.Max.x - w));
        dl->AddText(ImVec2(lx, frame.Max.y + pad), text_col, label.c_str());
    }
    float widest_y = 0.0f;
    for (int i = 0; i < yt.count; ++i) {
        const float sy = transform.to_screen({0.0, yt.first + yt.step * i}).y;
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
                st.screen.clear();
                for (const PlotPoint& p : info.drawn(it)) {
                    st.screen.push_back(transform.to_screen(p));
                }
                if (l.fill_reference) {
                    const float ref = transform.to_screen({0.0, *l.fill_reference}).y;
                    add_fill(dl, st.screen, ref, with_alpha(col, default_fill_alpha));
                }
                if (st.screen.size() >= 2) {
                    if (l.dash_length) {
                        add_dashed(dl, st.screen, col, l.width, *l.dash_length, st.dash);
                    } else {
                        add_segments(dl, st.screen, col, l.width);
                    }
                }
                break;
            }
            case PlotItemKind::VLine: {
                const VLine& v = st.vlines[index];
                const float sx = transform.to_screen({v.x, 0.0}).x;
                dl->AddLine(ImVec2(sx, frame.Min.y), ImVec2(sx, frame.Max.y), to_imgui_color(v.color),
                            v.width);
                break;
            }
            case PlotItemKind::HLine: {
                const HLine& h = st.hlines[index];
                const float sy = transform.to_screen({0.0, h.y}).y;
                dl->AddLine(ImVec2(frame.Min.x, sy), ImVec2(frame.Max.x, sy), to_imgui_color(h.color),
                            h.width);
                break;
            }
            case PlotItemKind::Image: {
                const PlotImage& im = st.images[index];
                const ImVec2 top_left =
                    transform.to_screen({im.center.x - im.size.x * 0.5, im.center.y + im.size.y * 0.5});
                const ImVec2 bottom_right =
                    transform.to_screen({im.center.x + im.size.x * 0.5, im.center.y - im.size.y * 0.5});
                dl->AddImage(im.texture, top_left, bottom_right);
                break;
            }
        }
    }

    // Legend: named items, each name once, in the order of adding.
    info.legend_entries.clear();
    std::vector<std::pair<std::size_t, ImU32>> legend_items;
    if (legend) {
        for (std::size_t k = 0; k < st.order.size(); ++k) {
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
    info.left_margin = st.left_margin;
    info.vertices = static_cast<std::size_t>(dl->VtxBuffer.Size - vtx_start);
    st.clear_items();  // the points were moved in for this frame only

    return PlotOutput{r, transform, &info};
}

}  // namespace ranging_ui::widgets

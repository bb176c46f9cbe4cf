// The plot widget: one call of Plot::show lays a plot out, takes the user's input, collects the
// items of the content function, picks the points to draw and draws.
//
// [SECTION] State: per plot id, as long as its ImGui context
// [SECTION] Ranges: automatic range and the limits of bounds
// [SECTION] Colour, transform and drawing handle
// [SECTION] Layout
// [SECTION] Input: hover, clicks, pan and wheel zoom
// [SECTION] Items: ranges, points to draw, drawing
// [SECTION] Legend
// [SECTION] Plot::show
//
// Elsewhere: the decimation in plot_decimate.cpp, the axes in plot_ticks.cpp, the drawing of
// each item in plot_draw.cpp.

#include "ranging_ui/widgets/plot.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "plot_draw.hpp"
#include "plot_ticks.hpp"
#include "ranging_ui/widgets/plot_decimate.hpp"

namespace ranging_ui::widgets {

//-------------------------------------------------------------------------------------------------
// [SECTION] State: per plot id, as long as its ImGui context
//-------------------------------------------------------------------------------------------------

// In the order of PlotItemKind.
using PlotItem = std::variant<Line, VLine, HLine, PlotImage>;
static_assert(
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(PlotItemKind::Image), PlotItem>,
                   PlotImage>);

// What a plot found of a keyed line's points and picked from them in one frame.
struct PickedLine {
    std::uint64_t key = 0;
    std::string name;
    bool ascending = true;
    double x_min = 0.0;
    double x_max = 0.0;
    int columns = 0;
    ValueRange y;
    std::vector<PlotPoint> drawn;
};

struct PlotState {
    PlotBounds bounds;
    bool auto_x = true;
    bool auto_y = true;
    float left_margin = 0.0f;  // from the widest y tick label of the last frame

    bool dragging = false;
    double press_time = 0.0;
    ImVec2 pan_anchor{0.0f, 0.0f};

    PlotResponse response;
    std::vector<PlotItem> items;     // of this frame only: the points were moved in or borrowed
    std::vector<LinePoints> lines;   // per item; empty for other kinds
    std::vector<PickedLine> picked;  // of the keyed lines of the last frame

    PlotFrameInfo info;
    std::vector<ImVec2> dash;  // scratch: one dash
};

namespace {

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

//-------------------------------------------------------------------------------------------------
// [SECTION] Ranges: automatic range and the limits of bounds
//-------------------------------------------------------------------------------------------------

// Bounds are held within ±value_limit: a place in the frame widened by up to its own span on
// each side (the guard band of the drawing) then lies within a quarter of the largest double of
// either edge, and maps to a finite screen position.
constexpr double value_limit = std::numeric_limits<double>::max() / 8.0;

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

}  // namespace

//-------------------------------------------------------------------------------------------------
// [SECTION] Colour, transform and drawing handle
//-------------------------------------------------------------------------------------------------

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
    state_.items.emplace_back(std::move(line));
}

void PlotUi::vline(VLine line) {
    state_.items.emplace_back(std::move(line));
}

void PlotUi::hline(HLine line) {
    state_.items.emplace_back(std::move(line));
}

void PlotUi::image(PlotImage image) {
    state_.items.emplace_back(std::move(image));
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

namespace {

//-------------------------------------------------------------------------------------------------
// [SECTION] Layout
//-------------------------------------------------------------------------------------------------

constexpr float pad = 4.0f;

struct Layout {
    ImRect outer;  // the plot's region
    ImRect frame;  // the data area
};

// Takes the region at the cursor (a size component <= 0 takes the available space) and places
// the frame in it, with room for the axes.
Layout lay_out(const Plot& plot, ImVec2 size, ImGuiID gid, PlotState& st) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (size.x <= 0.0f) {
        size.x = avail.x;
    }
    if (size.y <= 0.0f) {
        size.y = avail.y;
    }
    size = ImVec2(std::max(size.x, 64.0f), std::max(size.y, 48.0f));

    const ImVec2 pos = ImGui::GetCurrentWindow()->DC.CursorPos;
    const ImRect outer(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(outer);
    ImGui::ItemAdd(outer, gid);

    const float line_h = ImGui::GetTextLineHeight();
    if (st.left_margin <= 0.0f) {
        st.left_margin =
            ImGui::CalcTextSize("-0.00").x + 2.0f * pad + (plot.y_label.empty() ? 0.0f : line_h + pad);
    }
    const float bottom = line_h + 2.0f * pad + (plot.x_label.empty() ? 0.0f : line_h + pad);
    ImRect frame(ImVec2(outer.Min.x + st.left_margin, outer.Min.y + pad),
                 ImVec2(outer.Max.x - pad, outer.Max.y - bottom));
    frame.Max.x = std::max(frame.Max.x, frame.Min.x + 1.0f);
    frame.Max.y = std::max(frame.Max.y, frame.Min.y + 1.0f);
    return {outer, frame};
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Input: hover, clicks, pan and wheel zoom
//-------------------------------------------------------------------------------------------------

// A primary press: taken as the start of a click, a long touch or a pan.
void press(PlotState& st, ImGuiID gid) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::SetActiveID(gid, window);
    ImGui::FocusWindow(window);
    st.dragging = false;
    st.press_time = ImGui::GetTime();
    st.pan_anchor = ImGui::GetIO().MousePos;
}

// The primary button held after a press on the frame: a drag past the threshold pans.
void hold(PlotState& st, const ImRect& frame, PlotResponse& r) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!st.dragging && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
        st.dragging = true;
        r.drag_started = true;
    }
    if (!st.dragging) {
        return;
    }
    const ImVec2 d(io.MousePos.x - st.pan_anchor.x, io.MousePos.y - st.pan_anchor.y);
    st.pan_anchor = io.MousePos;
    const double dx = d.x * (st.bounds.x_max - st.bounds.x_min) / frame.GetWidth();
    const double dy = d.y * (st.bounds.y_max - st.bounds.y_min) / frame.GetHeight();
    const PlotBounds panned{st.bounds.x_min - dx, st.bounds.x_max - dx, st.bounds.y_min + dy,
                            st.bounds.y_max + dy};
    // Stop at the limits rather than jump back to a default range there.
    const auto inside = [](double v) { return std::abs(v) <= value_limit; };
    if (inside(panned.x_min) && inside(panned.x_max) && inside(panned.y_min) && inside(panned.y_max)) {
        st.bounds = panned;
    }
    st.auto_x = false;
    st.auto_y = false;
}

// The primary button released after a press on the frame.
void release(PlotState& st, const ImRect& frame, PlotResponse& r) {
    // ImGui 1.86 cannot tell a finger from a mouse: a long touch is a long still press,
    // reported on release so that holding before a drag still pans.
    if (!st.dragging && frame.Contains(ImGui::GetIO().MousePos)) {
        if (ImGui::GetTime() - st.press_time >= long_touch_seconds) {
            r.long_touched = true;
        } else {
            r.clicked = true;
        }
    }
    st.dragging = false;
    ImGui::ClearActiveID();
}

// The wheel zooms around the pointer, on both axes.
void zoom(PlotState& st, const ImRect& frame) {
    const ImGuiIO& io = ImGui::GetIO();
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

// The user's input on the frame, on the bounds of the last frame.
PlotResponse interact(PlotState& st, const ImRect& frame, ImGuiID gid) {
    const ImGuiIO& io = ImGui::GetIO();
    PlotResponse r;
    const bool hovered = ImGui::ItemHoverable(frame, gid);
    if (hovered) {
        r.hovered = true;
        r.hover_pos = io.MousePos;
        ImGui::SetItemUsingMouseWheel();
    }
    if (hovered && io.MouseClicked[0]) {
        press(st, gid);
    }
    if (hovered && io.MouseDoubleClicked[0]) {
        r.double_clicked = true;
        st.auto_x = true;
        st.auto_y = true;
    }
    if (GImGui->ActiveId == gid) {
        ImGui::KeepAliveID(gid);
        if (io.MouseDown[0]) {
            hold(st, frame, r);
        } else {
            release(st, frame, r);
        }
    }
    // A press and release without a drag.
    if (hovered && io.MouseReleased[1] && frame.Contains(io.MouseClickedPos[1]) &&
        !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Right)) {
        r.secondary_clicked = true;
    }
    if (hovered && io.MouseWheel != 0.0f) {
        zoom(st, frame);
    }
    return r;
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Items: ranges, points to draw, drawing
//-------------------------------------------------------------------------------------------------

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

const std::string& name_of(const PlotItem& item) {
    return std::visit([](const auto& i) -> const std::string& { return i.name; }, item);
}

// What the last frame found of these points, if they were keyed then too.
const PickedLine* picked_before(const PlotState& st, const Line& line) {
    if (line.points_key == 0) {
        return nullptr;
    }
    const auto same = [&](const PickedLine& p) { return p.key == line.points_key && p.name == line.name; };
    const auto it = std::find_if(st.picked.begin(), st.picked.end(), same);
    return it != st.picked.end() ? &*it : nullptr;
}

// The order of each line's points: as the caller says, kept from the last frame, or looked at.
void order_lines(PlotState& st) {
    st.lines.clear();
    for (const PlotItem& item : st.items) {
        const Line* line = std::get_if<Line>(&item);
        if (line == nullptr) {
            st.lines.emplace_back(std::span<const PlotPoint>());
        } else if (line->x_ascending) {
            st.lines.emplace_back(line->points.view(), *line->x_ascending);
        } else if (const PickedLine* before = picked_before(st, *line)) {
            st.lines.emplace_back(line->points.view(), before->ascending);
        } else {
            st.lines.emplace_back(line->points.view());
        }
    }
}

// The x range first: the visible part of each line and the y range depend on it.
void fit_x(PlotState& st) {
    if (st.auto_x) {
        ValueRange xr;
        for (std::size_t k = 0; k < st.items.size(); ++k) {
            std::visit(Overloaded{[&](const Line&) { xr.add(x_extent(st.lines[k])); },
                                  [&](const VLine& v) { xr.add(v.x); }, [](const HLine&) {},
                                  [&](const PlotImage& im) {
                                      xr.add(im.center.x - im.size.x * 0.5);
                                      xr.add(im.center.x + im.size.x * 0.5);
                                  }},
                       st.items[k]);
        }
        fit(xr, st.bounds.x_min, st.bounds.x_max);
    }
    sanitize(st.bounds.x_min, st.bounds.x_max);
}

// The points to draw of each line, in plot coordinates; returns the y range of the visible ones.
// A keyed line seen in the last frame over the same range and columns draws what was picked then.
ValueRange pick_points(PlotState& st, int columns) {
    PlotFrameInfo& info = st.info;
    info.items.resize(st.items.size());
    info.drawn_points.clear();
    std::vector<PickedLine> picked;
    ValueRange yr;
    for (std::size_t k = 0; k < st.items.size(); ++k) {
        PlotItemInfo& it = info.items[k];
        it.kind = static_cast<PlotItemKind>(st.items[k].index());
        it.name = name_of(st.items[k]);
        it.drawn_begin = info.drawn_points.size();
        it.point_count = st.lines[k].points.size();
        const Line* line = std::get_if<Line>(&st.items[k]);
        const PickedLine* before = line != nullptr ? picked_before(st, *line) : nullptr;
        it.drawn_kept = before != nullptr && before->x_min == st.bounds.x_min &&
                        before->x_max == st.bounds.x_max && before->columns == columns;
        if (it.drawn_kept) {
            info.drawn_points.insert(info.drawn_points.end(), before->drawn.begin(), before->drawn.end());
            yr.add(before->y);
            picked.push_back(*before);  // a copy: the same points may be drawn twice
        } else {
            const ValueRange line_y =
                decimate(st.lines[k], st.bounds.x_min, st.bounds.x_max, columns, info.drawn_points);
            yr.add(line_y);
            if (line != nullptr && line->points_key != 0) {
                picked.push_back({line->points_key, line->name, st.lines[k].ascending, st.bounds.x_min,
                                  st.bounds.x_max, columns, line_y,
                                  std::vector<PlotPoint>(info.drawn_points.begin() + it.drawn_begin,
                                                         info.drawn_points.end())});
            }
        }
        it.drawn_count = info.drawn_points.size() - it.drawn_begin;
    }
    st.picked = std::move(picked);
    return yr;
}

// The y range of the visible points, the other items and the values always included.
void fit_y(PlotState& st, ValueRange yr, const std::vector<double>& include_y) {
    if (st.auto_y) {
        for (const PlotItem& item : st.items) {
            std::visit(
                Overloaded{[](const Line&) {}, [](const VLine&) {}, [&](const HLine& h) { yr.add(h.y); },
                           [&](const PlotImage& im) {
                               yr.add(im.center.y - im.size.y * 0.5);
                               yr.add(im.center.y + im.size.y * 0.5);
                           }},
                item);
        }
        for (double v : include_y) {
            yr.add(v);
        }
        fit(yr, st.bounds.y_min, st.bounds.y_max);
    }
    sanitize(st.bounds.y_min, st.bounds.y_max);
}

void draw_items(ImDrawList* dl, const PlotTransform& transform, PlotState& st) {
    for (std::size_t k = 0; k < st.items.size(); ++k) {
        std::visit(Overloaded{[&](const Line& l) {
                                  draw_line(dl, transform, st.info.drawn(st.info.items[k]), l, st.dash);
                              },
                              [&](const VLine& v) { draw_vline(dl, transform, v); },
                              [&](const HLine& h) { draw_hline(dl, transform, h); },
                              [&](const PlotImage& im) { draw_image(dl, transform, im); }},
                   st.items[k]);
    }
}

//-------------------------------------------------------------------------------------------------
// [SECTION] Legend
//-------------------------------------------------------------------------------------------------

// Named items, each name once, in the order of adding, as many as the frame's height can show.
void draw_legend(ImDrawList* dl, const Legend& legend, const ImRect& frame, PlotState& st) {
    const float line_h = ImGui::GetTextLineHeight();
    std::vector<std::string>& entries = st.info.legend_entries;
    std::vector<ImU32> colors;
    const auto rows = static_cast<std::size_t>(frame.GetHeight() / line_h) + 1;
    for (std::size_t k = 0; k < st.items.size() && entries.size() < rows; ++k) {
        const std::string& name = name_of(st.items[k]);
        if (name.empty() || std::find(entries.begin(), entries.end(), name) != entries.end()) {
            continue;
        }
        entries.push_back(name);
        colors.push_back(to_imgui_color(std::visit(Overloaded{[](const PlotImage&) {
                                                                  return Color{255, 255, 255, 255};
                                                              },
                                                              [](const auto& i) { return i.color; }},
                                                   st.items[k])));
    }
    if (entries.empty()) {
        return;
    }
    const float swatch = 16.0f;
    float text_w = 0.0f;
    for (const std::string& name : entries) {
        text_w = std::max(text_w, ImGui::CalcTextSize(name.c_str()).x);
    }
    const ImVec2 box(pad * 3.0f + swatch + text_w, pad * 2.0f + line_h * static_cast<float>(entries.size()));
    const float m = 6.0f;
    const bool left = legend.corner == Corner::LeftTop || legend.corner == Corner::LeftBottom;
    const bool top = legend.corner == Corner::LeftTop || legend.corner == Corner::RightTop;
    const ImVec2 min(left ? frame.Min.x + m : frame.Max.x - m - box.x,
                     top ? frame.Min.y + m : frame.Max.y - m - box.y);
    if (legend.background_alpha > 0.0f) {
        dl->AddRectFilled(min, ImVec2(min.x + box.x, min.y + box.y),
                          ImGui::GetColorU32(ImGuiCol_WindowBg, legend.background_alpha),
                          ImGui::GetStyle().FrameRounding);
    }
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const float y = min.y + pad + line_h * static_cast<float>(e);
        dl->AddLine(ImVec2(min.x + pad, y + line_h * 0.5f), ImVec2(min.x + pad + swatch, y + line_h * 0.5f),
                    colors[e], 3.0f);
        dl->AddText(ImVec2(min.x + pad * 2.0f + swatch, y), text_col, entries[e].c_str());
    }
}

}  // namespace

//-------------------------------------------------------------------------------------------------
// [SECTION] Plot::show
//-------------------------------------------------------------------------------------------------

PlotOutput Plot::show(ImVec2 size, const std::function<void(PlotUi&)>& content) const {
    const ImGuiID gid = ImGui::GetCurrentWindow()->GetID(id.c_str());
    PlotState& st = state_for(gid);
    const Layout layout = lay_out(*this, size, gid, st);
    const ImRect& frame = layout.frame;

    st.response = interact(st, frame, gid);
    st.items.clear();
    PlotUi ui(st);
    if (content) {
        content(ui);
    }
    order_lines(st);
    fit_x(st);
    const int columns = std::max(1, static_cast<int>(frame.GetWidth()));
    fit_y(st, pick_points(st, columns), include_y);
    const PlotTransform transform(frame.Min, frame.Max, st.bounds);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int vtx_start = dl->VtxBuffer.Size;
    if (show_background) {
        dl->AddRectFilled(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg));
    }
    const float widest_y = draw_axes(dl, transform, layout.outer, AxesText{x_label, y_label, pad});
    st.left_margin = widest_y + 2.0f * pad + (y_label.empty() ? 0.0f : ImGui::GetTextLineHeight() + pad);
    dl->PushClipRect(frame.Min, frame.Max, true);
    draw_items(dl, transform, st);
    st.info.legend_entries.clear();
    if (legend) {
        draw_legend(dl, *legend, frame, st);
    }
    dl->PopClipRect();
    if (show_background) {
        dl->AddRect(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_Border));
    }

    PlotFrameInfo& info = st.info;
    info.bounds = st.bounds;
    info.auto_x = st.auto_x;
    info.auto_y = st.auto_y;
    info.columns = columns;
    info.left_margin = st.left_margin;
    info.vertices = static_cast<std::size_t>(dl->VtxBuffer.Size - vtx_start);
    st.items.clear();  // the points were moved in or borrowed for this frame only
    st.lines.clear();
    return PlotOutput{st.response, transform, &info};
}

}  // namespace ranging_ui::widgets

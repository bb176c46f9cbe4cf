#pragma once

// A small plot widget for Dear ImGui: line plots with a legend, axis labels,
// vertical and horizontal lines and images, with panning, wheel zoom and a
// double-click reset. Bounds and automatic-range switches are kept per plot id.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ranging_ui/common/color.hpp"
#include "ranging_ui/common/plot_point.hpp"

namespace ranging_ui::widgets {

// The colour as ImGui draws it (straight alpha).
ImU32 to_imgui_color(Color c);

struct PlotBounds {
    double x_min = 0.0;
    double x_max = 1.0;
    double y_min = 0.0;
    double y_max = 1.0;
    friend bool operator==(const PlotBounds&, const PlotBounds&) = default;
};

// Share of the line colour used for the area between a line and its fill reference.
inline constexpr float default_fill_alpha = 0.05f;

// The points of a line: moved in with it, or borrowed from the caller, who keeps them unchanged
// until Plot::show returns, so that points kept from frame to frame are drawn without a copy.
class PlotPoints {
  public:
    PlotPoints() = default;
    // Implicit, so that a line is given its points as a vector.
    PlotPoints(std::vector<PlotPoint> points) : owned_(std::move(points)) {}
    static PlotPoints borrowed(std::span<const PlotPoint> points) {
        PlotPoints p;
        p.borrowed_ = points;
        return p;
    }

    std::span<const PlotPoint> view() const {
        return borrowed_ ? *borrowed_ : std::span<const PlotPoint>(owned_);
    }

  private:
    std::vector<PlotPoint> owned_;
    std::optional<std::span<const PlotPoint>> borrowed_;
};

// A point series. Points whose x is not ascending are drawn in x order; non-finite points are
// skipped.
struct Line {
    std::string name{};
    PlotPoints points{};
    Color color{200, 200, 200, 255};
    float width = 1.5f;
    std::optional<float> dash_length{};     // dashed when set: dashes of this length, gaps of half of it
    std::optional<float> fill_reference{};  // fills down (or up) to the horizontal line y = reference
    // Not 0: the caller's promise that a line of this name and key has these points, in every
    // frame. A plot given the same line in its last frame keeps what it found of the points
    // then, and what it picked to draw while the visible x range and the frame's width stay.
    std::uint64_t points_key = 0;
    // When set, the caller's word on whether x never decreases (NaN is out of order), so that the
    // plot need not look at every point to know.
    std::optional<bool> x_ascending{};
};

struct VLine {
    double x = 0.0;
    std::string name{};
    Color color{200, 200, 200, 255};
    float width = 1.0f;
};

struct HLine {
    double y = 0.0;
    std::string name{};
    Color color{200, 200, 200, 255};
    float width = 1.0f;
};

// A whole texture (uv 0,0 to 1,1, white tint, no background) placed in plot coordinates;
// texture row 0 is at the top.
struct PlotImage {
    ImTextureID texture = nullptr;
    PlotPoint center{};
    ImVec2 size{0.0f, 0.0f};  // in plot units
    std::string name{};
};

enum class Corner { LeftTop, RightTop, LeftBottom, RightBottom };

struct Legend {
    Corner corner = Corner::RightTop;
    float background_alpha = 0.75f;
};

// How the user dealt with the plot's frame (the data area) in this frame.
struct PlotResponse {
    bool hovered = false;
    std::optional<ImVec2> hover_pos{};  // pointer position while hovered
    bool clicked = false;               // primary press and release without a drag
    bool double_clicked = false;        // primary double click
    bool drag_started = false;          // a primary drag passed the drag threshold
    bool secondary_clicked = false;     // secondary press and release on the frame
    bool long_touched = false;          // a still primary press of long_touch_seconds or more, on release
};

inline constexpr float long_touch_seconds = 0.5f;

// The mapping between screen points and plot values of one frame.
class PlotTransform {
  public:
    PlotTransform() = default;
    PlotTransform(ImVec2 frame_min, ImVec2 frame_max, PlotBounds bounds)
        : frame_min_(frame_min), frame_max_(frame_max), bounds_(bounds) {}

    ImVec2 frame_min() const { return frame_min_; }
    ImVec2 frame_max() const { return frame_max_; }
    const PlotBounds& bounds() const { return bounds_; }

    PlotPoint to_plot(ImVec2 screen) const;
    ImVec2 to_screen(PlotPoint value) const;
    double x_from_screen(float screen_x) const;
    double y_from_screen(float screen_y) const;

  private:
    ImVec2 frame_min_{0.0f, 0.0f};
    ImVec2 frame_max_{1.0f, 1.0f};
    PlotBounds bounds_;
};

enum class PlotItemKind { Line, VLine, HLine, Image };

// What one plot did in its last frame, for tests and diagnostics.
struct PlotItemInfo {
    PlotItemKind kind = PlotItemKind::Line;
    std::string name{};
    std::size_t point_count = 0;  // points handed in
    std::size_t drawn_begin = 0;  // range in PlotFrameInfo::drawn_points
    std::size_t drawn_count = 0;  // points that reached the renderer, after decimation
    bool drawn_kept = false;      // those points were kept from the last frame, not picked anew
};

struct PlotFrameInfo {
    PlotBounds bounds;
    bool auto_x = true;
    bool auto_y = true;
    int columns = 0;  // pixel columns of the frame, the decimation grid
    // The left margin that the next frame lays the plot out with, from this
    // frame's y tick labels.
    float left_margin = 0.0f;
    std::vector<PlotItemInfo> items;
    std::vector<PlotPoint> drawn_points;
    std::vector<std::string> legend_entries;
    std::size_t vertices = 0;  // vertices added to the draw list by the plot

    std::span<const PlotPoint> drawn(const PlotItemInfo& item) const {
        return std::span<const PlotPoint>(drawn_points).subspan(item.drawn_begin, item.drawn_count);
    }
};

struct PlotState;

// The handle the content function draws with.
class PlotUi {
  public:
    void line(Line line);
    void vline(VLine line);
    void hline(HLine line);
    void image(PlotImage image);

    const PlotResponse& response() const;
    // Bounds at the start of this frame, after the user's pan, zoom or reset.
    PlotBounds plot_bounds() const;
    // Sets the visible range and switches the automatic range off on both axes.
    void set_plot_bounds(PlotBounds bounds);
    void set_auto_bounds(bool x, bool y);

  private:
    friend struct Plot;
    explicit PlotUi(PlotState& state) : state_(state) {}
    PlotState& state_;
};

struct PlotOutput {
    PlotResponse response;
    PlotTransform transform;
    const PlotFrameInfo* frame = nullptr;  // valid until this plot is shown again
};

struct Plot {
    std::string id{};
    std::string x_label{};
    std::string y_label{};
    std::optional<Legend> legend{};
    bool show_background = true;
    std::vector<double> include_y{};  // values the automatic y range always includes

    // Lays the plot out at the cursor; a size component <= 0 takes the available space.
    PlotOutput show(ImVec2 size, const std::function<void(PlotUi&)>& content) const;
};

}  // namespace ranging_ui::widgets

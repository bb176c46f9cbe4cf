/*
 * Works out tick steps, positions and labels for a plot's axes and draws the grid, the tick labels
 * and both axis labels with Dear ImGui. `make_ticks` picks a step of 1, 2 or 5 times a power of
 * ten, and chooses fixed or exponent notation and a digit count for it. `tick_label` formats one
 * tick from those `Ticks`. `draw_axes` keeps widening the x spacing until the measured labels fit.
 * It then draws everything clipped to the plot's outer region.
 */
#include "plot_ticks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace ranging_ui::widgets {

namespace {

// Rounds `raw` up to 1, 2, 5 or 10 times its power of ten. For example, 0.37 has magnitude 0.1 and
// normalised value 3.7, so it gives 0.5. A `raw` of 0 or infinity makes `norm` NaN, which falls
// through to 10 and yields 0 or infinity; `make_ticks` rejects both.
double nice_step_at_least(double raw) {
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / mag;
    const double nice = norm <= 1.0 ? 1.0 : norm <= 2.0 ? 2.0 : norm <= 5.0 ? 5.0 : 10.0;
    return nice * mag;
}

// Text running upwards, for the y-axis label.
void add_vertical_text(ImDrawList* dl, ImVec2 center, ImU32 col, const char* text) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    // The text is laid out horizontally first; keep the font from clipping it there.
    dl->PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f), false);
    // Only the vertices that `AddText` appends after this index are rotated.
    const int v0 = dl->VtxBuffer.Size;
    dl->AddText(ImVec2(center.x - size.x * 0.5f, center.y - size.y * 0.5f), col, text);
    for (int i = v0; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& p = dl->VtxBuffer[i].pos;
        const ImVec2 d(p.x - center.x, p.y - center.y);
        // Turns each offset (dx, dy) into (dy, -dx) around the centre, a quarter turn with y
        // pointing down. A vertex right of centre ends up above it, so the text reads bottom to
        // top.
        p = ImVec2(center.x + d.y, center.y - d.x);
    }
    dl->PopClipRect();
}

}  // namespace

Ticks make_ticks(double lo, double hi, float pixels, float min_px) {
    Ticks t;
    const double span = hi - lo;
    // An empty, reversed or NaN range, or a frame under one pixel wide, gives no ticks.
    if (!(span > 0.0) || pixels < 1.0f) {
        return t;
    }
    // Ticks must be at least `min_px` apart, so the step in data units is at least span * min_px /
    // pixels. For example, 0..10 over 400 px with 80 px spacing asks for 2, which is already nice.
    t.step = nice_step_at_least(span * min_px / pixels);
    // Catches the NaN, zero or infinite step that comes from a zero `min_px` or an overflowing
    // span.
    if (!std::isfinite(t.step) || t.step <= 0.0) {
        return {};
    }
    // The first multiple of the step at or above `lo`. In the 0..10 example that is 0, and the
    // count below is floor(10 / 2) + 1 = 6 ticks.
    t.first = std::ceil(lo / t.step) * t.step;
    const double n = std::floor((hi - t.first) / t.step) + 1.0;
    // A negative count, when no multiple of the step lies in range, becomes 0. The 200 cap bounds
    // the label work per frame.
    t.count = static_cast<int>(std::clamp(n, 0.0, 200.0));
    // The epsilon nudges a logarithm that lands just below an integer up to it, so a power-of-ten
    // step keeps its own digit. A step of 0.05 gives digit -2 and therefore 2 decimals.
    const double step_digit = std::floor(std::log10(t.step) + 1e-9);
    t.decimals = std::max(0, static_cast<int>(-step_digit));
    // Fixed notation would need hundreds of digits at the ends of the range of doubles.
    const double largest = std::max(std::abs(lo), std::abs(hi));
    if (t.decimals > 15 || largest >= 1e15) {
        t.exponent = true;
        // In exponent form the mantissa needs as many decimals as there are decades between the
        // largest value and the step. For 0..1e16 with a step of 2e15 that is 16 - 15 = 1, so
        // labels look like 2.0e+15.
        t.decimals = static_cast<int>(std::clamp(std::floor(std::log10(largest)) - step_digit, 0.0, 16.0));
    }
    return t;
}

std::string tick_label(const Ticks& t, int i) {
    double v = t.first + t.step * i;
    // Accumulating first + step * i can leave a rounding residue at zero. Anything below a
    // millionth of a step counts as zero.
    if (std::abs(v) < t.step * 1e-6) {
        v = 0.0;  // no "-0"
    }
    return t.exponent ? fmt::format("{:.{}e}", v, t.decimals) : fmt::format("{:.{}f}", v, t.decimals);
}

float draw_axes(ImDrawList* dl, const PlotTransform& transform, const ImRect& outer, const AxesText& text) {
    const ImRect frame(transform.frame_min(), transform.frame_max());
    const PlotBounds& b = transform.bounds();
    const float frame_w = frame.GetWidth();
    const float frame_h = frame.GetHeight();
    const float line_h = ImGui::GetTextLineHeight();
    const float pad = text.pad;
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid_col = ImGui::GetColorU32(ImGuiCol_TextDisabled, 0.25f);

    // At least 80 points apart on x and 32 on y, further apart when labels would touch.
    Ticks xt = make_ticks(b.x_min, b.x_max, frame_w, 80.0f);
    // Up to four retries, skipped when there is at most one tick. Each retry measures the widest
    // label at the current step. It stops once the labels plus a 16 px gap fit within the step's
    // pixel width.
    for (int tries = 0; tries < 4 && xt.count > 1; ++tries) {
        float widest = 0.0f;
        for (int i = 0; i < xt.count; ++i) {
            widest = std::max(widest, ImGui::CalcTextSize(tick_label(xt, i).c_str()).x);
        }
        const float step_px = static_cast<float>(xt.step / (b.x_max - b.x_min)) * frame_w;
        if (widest + 16.0f <= step_px) {
            break;
        }
        // The 1% extra makes the next nice step strictly wider than the labels that failed. For
        // example, with 0..10 over 400 px and 70 px labels, the 80 px step becomes a 5-unit step
        // of 200 px.
        xt = make_ticks(b.x_min, b.x_max, frame_w, (widest + 16.0f) * 1.01f);
    }
    const Ticks yt = make_ticks(b.y_min, b.y_max, frame_h, 32.0f);

    dl->PushClipRect(outer.Min, outer.Max, true);
    for (int i = 0; i < xt.count; ++i) {
        // Only the x coordinate is used, so any y value would do.
        const float sx = transform.to_screen({xt.first + xt.step * i, b.y_min}).x;
        dl->AddLine(ImVec2(sx, frame.Min.y), ImVec2(sx, frame.Max.y), grid_col);
        const std::string label = tick_label(xt, i);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        // Labels at the ends stay inside the plot's region.
        const float lx = std::clamp(sx - w * 0.5f, outer.Min.x, std::max(outer.Min.x, outer.Max.x - w));
        dl->AddText(ImVec2(lx, frame.Max.y + pad), text_col, label.c_str());
    }
    float widest_y = 0.0f;
    for (int i = 0; i < yt.count; ++i) {
        const float sy = transform.to_screen({b.x_min, yt.first + yt.step * i}).y;
        dl->AddLine(ImVec2(frame.Min.x, sy), ImVec2(frame.Max.x, sy), grid_col);
        const std::string label = tick_label(yt, i);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        widest_y = std::max(widest_y, w);
        // Centres the label on its grid line but keeps it inside `outer` vertically. The `max`
        // keeps the clamp's bounds ordered when the region is shorter than a line.
        const float ly =
            std::clamp(sy - line_h * 0.5f, outer.Min.y, std::max(outer.Min.y, outer.Max.y - line_h));
        // Right-aligned against the frame's left edge, one pad away.
        dl->AddText(ImVec2(frame.Min.x - pad - w, ly), text_col, label.c_str());
    }
    if (!text.x_label.empty()) {
        const float w = ImGui::CalcTextSize(text.x_label.c_str()).x;
        // Centred under the frame, one line and two pads below its bottom edge, that is below the
        // tick labels.
        dl->AddText(ImVec2(frame.GetCenter().x - w * 0.5f, frame.Max.y + pad + line_h + pad), text_col,
                    text.x_label.c_str());
    }
    if (!text.y_label.empty()) {
        // After rotation the label is one line high across, so its centre sits half a line in from
        // the region's left edge.
        add_vertical_text(dl, ImVec2(outer.Min.x + pad + line_h * 0.5f, frame.GetCenter().y), text_col,
                          text.y_label.c_str());
    }
    dl->PopClipRect();
    return widest_y;
}

}  // namespace ranging_ui::widgets

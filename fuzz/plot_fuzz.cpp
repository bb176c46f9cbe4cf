// The plot layer with arbitrary points, bounds, zoom, pan and items, in a headless Dear ImGui
// context. Whatever the values, every frame's drawing stays within a budget proportional to the
// frame's area, every vertex lies at a finite place near the frame, and no line keeps more than
// two points per pixel column and one beyond each edge.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plot_fuzz_input.hpp"
#include "plot_vertex_budget.hpp"
#include "ranging_ui/widgets/plot.hpp"
#include "widgets_headless.hpp"

namespace {

using namespace ranging_ui::widgets;
using plot_fuzz::ItemKind;
using plot_fuzz::Reader;
using ranging_ui::PlotPoint;

// These caps bound each input's work: at most 8 items, and at most 2048 points per line whatever
// its 16-bit count says, so a count of 65535 becomes 2048.
constexpr std::size_t max_items = 8;
constexpr std::size_t max_points = 2048;

using Item = std::variant<Line, VLine, HLine, PlotImage>;

// Width codes are eighths of a pixel: 0 gives 0, 16 gives 2, 255 gives 31.875.
float width_of(std::uint8_t code) {
    return static_cast<float>(code) / 8.0f;
}

std::vector<PlotPoint> read_points(Reader& in, std::uint8_t style) {
    const std::size_t count = std::min<std::size_t>(in.read<std::uint16_t>(), max_points);
    std::vector<PlotPoint> pts;
    // An even mode byte means explicit pairs. Reading stops early when fewer than 16 bytes remain,
    // so a short input yields fewer points than its count. An odd mode byte generates exactly
    // `count` points from four doubles, which may be NaN or infinite.
    if (in.read<std::uint8_t>() % 2 == 0) {
        while (pts.size() < count && in.left() >= 2 * sizeof(double)) {
            const double x = in.read<double>();
            pts.push_back({x, in.read<double>()});
        }
    } else {
        const double x0 = in.read<double>();
        const double dx = in.read<double>();
        const double y0 = in.read<double>();
        const double dy = in.read<double>();
        for (std::size_t i = 0; i < count; ++i) {
            pts.push_back({x0 + static_cast<double>(i) * dx, i % 2 != 0 ? y0 + dy : y0});
        }
    }
    if (style & plot_fuzz::Reversed) {
        std::reverse(pts.begin(), pts.end());
    }
    if (style & plot_fuzz::Shuffled) {
        // A fixed-seed linear congruential step drives a Fisher–Yates shuffle, so the same input
        // always gives the same order.
        std::uint32_t s = 1;
        for (std::size_t i = pts.size(); i > 1; --i) {
            s = s * 1664525u + 1013904223u;
            std::swap(pts[i - 1], pts[s % i]);
        }
    }
    return pts;
}

Item read_item(Reader& in, std::size_t index) {
    // Some names repeat, for the legend's once-per-name rule.
    const std::string name = index % 3 == 2 ? "" : std::string(1, static_cast<char>('a' + index % 4));
    // The kind is the byte modulo 4, so every byte value picks a kind.
    switch (static_cast<ItemKind>(in.read<std::uint8_t>() % 4)) {
        case ItemKind::Line: {
            Line line{.name = name};
            const auto style = in.read<std::uint8_t>();
            line.width = width_of(in.read<std::uint8_t>());
            // Every field is read whatever the style bits, so an item's byte layout does not
            // depend on its flags. The dash length is the code plus 1, so it is at least 1.
            const float dash = static_cast<float>(in.read<std::uint8_t>()) + 1.0f;
            const auto reference = in.read<float>();
            if (style & plot_fuzz::Dashed) {
                line.dash_length = dash;
            }
            if (style & plot_fuzz::Filled) {
                line.fill_reference = reference;
            }
            line.points = read_points(in, style);
            if (style & plot_fuzz::Keyed) {
                // Keys start at 1 because add() treats 0 as unkeyed.
                line.points_key = index + 1;
            }
            return line;
        }
        case ItemKind::VLine: {
            const double x = in.read<double>();
            return VLine{.x = x, .name = name, .width = width_of(in.read<std::uint8_t>())};
        }
        case ItemKind::HLine: {
            const double y = in.read<double>();
            return HLine{.y = y, .name = name, .width = width_of(in.read<std::uint8_t>())};
        }
        case ItemKind::Image: {
            const double cx = in.read<double>();
            const double cy = in.read<double>();
            const float w = in.read<float>();
            const float h = in.read<float>();
            return PlotImage{
                .texture = ImGui::GetIO().Fonts->TexID, .center = {cx, cy}, .size = ImVec2(w, h)};
        }
    }
    return Line{};
}

void add(PlotUi& p, const Line& l) {
    if (l.points_key == 0) {
        p.line(l);
        return;
    }
    // The item keeps its points for the whole run, as the key promises.
    Line borrowing = l;
    // The view points into the items vector of LLVMFuzzerTestOneInput, which outlives all four
    // frames.
    borrowing.points = PlotPoints::borrowed(l.points.view());
    p.line(std::move(borrowing));
}
void add(PlotUi& p, const VLine& l) {
    p.vline(l);
}
void add(PlotUi& p, const HLine& l) {
    p.hline(l);
}
void add(PlotUi& p, const PlotImage& i) {
    p.image(i);
}

// The largest width among lines and marker lines, which scales the vertex budget. Images have no
// width and are skipped.
float widest(const std::vector<Item>& items) {
    float w = 0.0f;
    for (const Item& item : items) {
        std::visit(
            [&](const auto& i) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(i)>, PlotImage>) {
                    w = std::max(w, i.width);
                }
            },
            item);
    }
    return w;
}

// Names the broken rule before the crash that libFuzzer records.
void require(bool ok, const char* rule) {
    if (!ok) {
        std::fprintf(stderr, "plot_fuzz: %s\n", rule);
        __builtin_trap();
    }
}

// Runs after each frame against the first draw list. It checks the vertex count against the
// budget, that every vertex is near the region, that each item keeps at most 2 points per column
// plus 2, and that both axes have a positive span. The span test also fails on NaN bounds, because
// the comparison is then false.
void check_frame(const PlotOutput& out, ImVec2 region_min, ImVec2 region_size,
                 const std::vector<Item>& items) {
    const PlotFrameInfo& f = *out.frame;
    const ImDrawList& list = *ImGui::GetDrawData()->CmdLists[0];
    require(f.vertices <= testing::plot_vertex_budget(out.transform, items.size(), widest(items)),
            "vertices beyond the frame's budget");
    require(testing::vertices_near(testing::plot_vertices(list, f), region_min,
                                   ImVec2(region_min.x + region_size.x, region_min.y + region_size.y)),
            "a vertex far off the plot");
    for (const PlotItemInfo& item : f.items) {
        require(item.drawn_count <= 2 * static_cast<std::size_t>(f.columns) + 2,
                "more points than columns allow");
    }
    const PlotBounds& b = f.bounds;
    require(b.x_max - b.x_min > 0.0 && b.y_max - b.y_min > 0.0, "bounds without a span");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(std::span(data, size));
    static ImFontAtlas fonts;  // built once: most of the cost of a context
    testing::Headless ui(ImVec2(1280.0f, 800.0f), &fonts);
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // large draw lists split

    const auto width_code = in.read<std::uint8_t>();
    const auto height_code = in.read<std::uint8_t>();
    // Both codes are taken modulo 16: widths run from 64 to 424 px in steps of 24, heights from 48
    // to 288 px in steps of 16.
    const ImVec2 size_px(64.0f + static_cast<float>(width_code % 16) * 24.0f,
                         48.0f + static_cast<float>(height_code % 16) * 16.0f);
    const auto flags = in.read<std::uint8_t>();
    PlotBounds bounds;
    if (flags & plot_fuzz::SetBounds) {
        bounds = {in.read<double>(), in.read<double>(), in.read<double>(), in.read<double>()};
    }
    const auto wheel = in.read<std::int8_t>();
    // The cursor position as a share of the frame, from 0 to 255/256, so the cursor starts inside
    // it.
    const ImVec2 at_share(static_cast<float>(in.read<std::uint8_t>()) / 256.0f,
                          static_cast<float>(in.read<std::uint8_t>()) / 256.0f);
    const ImVec2 drag(in.read<std::int8_t>(), in.read<std::int8_t>());
    std::vector<Item> items;
    const std::size_t count = std::min<std::size_t>(in.read<std::uint8_t>(), max_items);
    for (std::size_t k = 0; k < count; ++k) {
        items.push_back(read_item(in, k));
    }

    Plot plot{.id = "fuzz", .show_background = (flags & plot_fuzz::Background) != 0};
    if (flags & plot_fuzz::WithLegend) {
        plot.legend =
            Legend{.corner = (flags & plot_fuzz::LegendBottom) ? Corner::LeftBottom : Corner::RightTop};
    }
    if (flags & plot_fuzz::IncludeZero) {
        plot.include_y = {0.0};
    }

    bool first = true;
    PlotOutput out;
    ImVec2 region;
    const auto frame = [&] {
        ui.frame([&] {
            region = ImGui::GetCursorScreenPos();
            out = plot.show(size_px, [&](PlotUi& p) {
                // Bounds are set only in the first frame, so they do not undo the zoom and drag of
                // later frames.
                if (first && (flags & plot_fuzz::SetBounds)) {
                    p.set_plot_bounds(bounds);
                    p.set_auto_bounds((flags & plot_fuzz::AutoX) != 0, (flags & plot_fuzz::AutoY) != 0);
                }
                for (const Item& item : items) {
                    std::visit([&](const auto& i) { add(p, i); }, item);
                }
            });
        });
        first = false;
        check_frame(out, region, size_px, items);
    };

    // Four frames, each checked: a plain one, then wheel and press at the cursor, then the drag,
    // then the release.
    frame();
    const ImVec2 a = out.transform.frame_min();
    const ImVec2 b = out.transform.frame_max();
    // Floored to whole pixels.
    const ImVec2 at(std::floor(a.x + (b.x - a.x) * at_share.x), std::floor(a.y + (b.y - a.y) * at_share.y));
    ui.move(at);
    ui.wheel(static_cast<float>(wheel));
    ui.button(0, true);
    frame();
    ui.move(ImVec2(at.x + drag.x, at.y + drag.y));
    frame();
    ui.button(0, false);
    frame();
    return 0;
}

// render_map: the values of one statistic of a study drawn with cairo onto a
// PNG image or an SVG drawing.
// The page: a title block on top, the map on the left, the colour scale on
// the right.  Sizes scale with the page, from a 1600 x 1200 design.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cairo-svg.h>
#include <cairo.h>
#include <fmt/format.h>

#include "map/colour_map.h"
#include "map/contour_bands.h"
#include "map/lattice.h"
#include "map/legend.h"
#include "map/map_section.h"
#include "map/ground.h"
#include "map/render_map.h"
#include "map/statistic.h"

namespace vornel::map {

namespace {

constexpr const char *font = "sans-serif";
constexpr double pi = 3.14159265358979323846;
constexpr std::size_t most_grid_dots = 2500;    // beyond, the bands alone show the grid
constexpr std::size_t most_labelled_dots = 25;  // receptors off the grid labelled with their values

// Everything the drawing needs, worked out before the first stroke.
struct Picture {
  const study::Scenario &scenario;
  const MapOptions &options;
  const MapValues &values;
  double width, height, f;  // page size and the scale of fonts and marks
  Box map_box, legend_box;
  GroundToPage ground;
  Legend legend;
  std::optional<Lattice> lattice;
  std::vector<bool> on_lattice;  // per receptor: a node of the lattice, drawn by the bands
};

// The page's layout, in pixels of the design (drawn times the picture's scale f).
namespace page_size {
constexpr double design_width = 1600, design_height = 1200;
constexpr double margin = 24, legend_width = 300, legend_inset = 8;
constexpr double title_block = 112;  // above the map and the legend
constexpr double title_font = 34, title_baseline = 54, subtitle_font = 22, subtitle_baseline = 88;
}  // namespace page_size

Picture plan(const study::Scenario &s, const MapValues &m, const MapOptions &o) {
  using namespace page_size;
  Picture p{s,
            o,
            m,
            double(o.width),
            double(o.height),
            std::min(o.width / design_width, o.height / design_height),
            {},
            {},
            {},
            legend_for(m, o),
            {},
            {}};
  const double side = margin * p.f, legend = legend_width * p.f, top = title_block * p.f;
  p.map_box = {side, top, p.width - 2 * side - legend, p.height - top - side};
  p.legend_box = {p.width - legend + legend_inset * p.f, top, legend - 2 * side, p.map_box.height};
  p.ground = fit(study_extent(s), p.map_box);

  p.lattice = map_lattice(s);
  p.on_lattice = p.lattice ? on_lattice(*p.lattice, s.receptors.size())
                           : std::vector<bool>(s.receptors.size());
  return p;
}

void set_colour(cairo_t *cr, const Colour &c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void set_font(cairo_t *cr, double size, bool bold = false) {
  cairo_select_font_face(cr, font, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double text_width(cairo_t *cr, const std::string &text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// Text with its left end (align 0), centre (0.5) or right end (1) at x.
void text(cairo_t *cr, double x, double y, const std::string &t, double align = 0) {
  cairo_move_to(cr, x - align * text_width(cr, t), y);
  cairo_show_text(cr, t.c_str());
}

// A font size at most `size` at which `t` fits in `room`.
double fitting_size(cairo_t *cr, const std::string &t, double size, double room, bool bold) {
  set_font(cr, size, bold);
  const double w = text_width(cr, t);
  return w > room ? size * room / w : size;
}

void set_no_value_colour(cairo_t *cr) { cairo_set_source_rgb(cr, 0.72, 0.72, 0.72); }

void draw_bands(cairo_t *cr, const Picture &p) {
  const Lattice &l = *p.lattice;
  std::vector<double> node_values(l.point.size());
  for (std::size_t k = 0; k < l.point.size(); ++k) node_values[k] = p.legend.values[l.point[k]];
  // Each band is painted as everything at or above its lower level, lowest
  // first: neighbouring bands then leave no seams between them.
  for (std::size_t k = 0; k < p.legend.bands.size(); ++k) {
    for (const Polygon &poly :
         band_polygons(l.xs, l.ys, node_values, p.legend.bands[k].lower, INFINITY)) {
      for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point f = frame_point(l, poly[i]), q = p.ground.to_page(f.x, f.y);
        i == 0 ? cairo_move_to(cr, q.x, q.y) : cairo_line_to(cr, q.x, q.y);
      }
      cairo_close_path(cr);
    }
    set_colour(cr, band_colour(int(k), int(p.legend.bands.size())));
    cairo_fill(cr);
  }
  // Cells with a corner without a value: 'no value', the colour of its dots.
  for (const Polygon &cell : no_value_cells(l, p.legend.values)) {
    for (std::size_t i = 0; i < cell.size(); ++i) {
      const Point f = frame_point(l, cell[i]), q = p.ground.to_page(f.x, f.y);
      i == 0 ? cairo_move_to(cr, q.x, q.y) : cairo_line_to(cr, q.x, q.y);
    }
    cairo_close_path(cr);
  }
  set_no_value_colour(cr);
  cairo_fill(cr);
}

void set_road_colour(cairo_t *cr) { cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 0.45); }

void draw_roads(cairo_t *cr, const Picture &p) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (const study::Link &l : p.scenario.links) {
    const Point a = p.ground.to_page(l.x1, l.y1), b = p.ground.to_page(l.x2, l.y2);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, std::max(1.0, l.width * p.ground.scale));
    set_road_colour(cr);
    cairo_stroke(cr);
  }
}

constexpr int below_levels = -1, no_value = -2;  // dots without a band
// Receptors, in pixels of the design: a lattice's nodes, the other
// receptors' dots and their labels (right of and below the dot's centre).
constexpr double node_radius = 1.6, dot_radius = 7;
constexpr double dot_label_font = 14, dot_label_right = 10, dot_label_drop = 5, dot_label_halo = 3;

// The band of a receptor's value, below_levels, or no_value.
int band_of_value(double v, const Picture &p) {
  return std::isnan(v) ? no_value : band_of(v, p.legend.bands);
}

void dot(cairo_t *cr, const Point &q, double radius, int band, const Picture &p) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, q.x, q.y, radius, 0, 2 * pi);
  if (band >= 0) set_colour(cr, band_colour(band, int(p.legend.bands.size())));
  else if (band == no_value) set_no_value_colour(cr);
  else cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.2 * p.f);
  cairo_stroke(cr);
}

// The lattice's nodes as small marks (when there are not too many), the
// other receptors as coloured dots on top, labelled with their values when
// they are few.
void draw_receptors(cairo_t *cr, const Picture &p) {
  const auto &receptors = p.scenario.receptors;
  if (p.lattice && p.lattice->point.size() <= most_grid_dots) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    for (std::size_t j : p.lattice->point) {
      const Point q = p.ground.to_page(receptors[j].x, receptors[j].y);
      cairo_new_sub_path(cr);
      cairo_arc(cr, q.x, q.y, node_radius * p.f, 0, 2 * pi);
    }
    cairo_fill(cr);
  }
  std::vector<std::size_t> others;
  for (std::size_t j = 0; j < receptors.size(); ++j)
    if (!p.on_lattice[j]) others.push_back(j);
  for (std::size_t j : others)
    dot(cr, p.ground.to_page(receptors[j].x, receptors[j].y), dot_radius * p.f,
        band_of_value(p.legend.values[j], p), p);
  if (others.size() > most_labelled_dots) return;
  set_font(cr, dot_label_font * p.f);
  for (std::size_t j : others) {
    const Point q = p.ground.to_page(receptors[j].x, receptors[j].y);
    const double v = p.legend.values[j];
    const std::string label = std::isnan(v) ? std::string("no value") : show_value(v);
    // White under black, so that the label reads over the bands.
    const double lx = q.x + dot_label_right * p.f, ly = q.y + dot_label_drop * p.f;
    cairo_move_to(cr, lx, ly);
    cairo_text_path(cr, label.c_str());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, dot_label_halo * p.f);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, lx, ly, label);
  }
}

// The marks on the map, in pixels of the design.
constexpr double label_pad = 6, label_height = 28,
                 label_drop = 6.5;                // a boxed label; its baseline below its middle
constexpr double ring_halo = 6, ring_line = 2.5;  // a ring's white halo and black line
constexpr double highest_ring = 13, highest_font = 18, highest_label_gap = 18,
                 highest_label_rise = 46;

// A label on a white box, kept on the page.
void boxed_label(cairo_t *cr, double x, double y, const std::string &t, const Box &within,
                 double f) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  const double pad = label_pad * f, w = e.x_advance + 2 * pad, h = label_height * f;
  x = std::clamp(x, within.left + 2, within.left + within.width - w - 2);
  y = std::clamp(y, within.top + 2, within.top + within.height - h - 2);
  cairo_rectangle(cr, x, y, w, h);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1 * f);
  cairo_stroke(cr);
  text(cr, x + pad, y + h / 2 + label_drop * f, t);
}

void ring(cairo_t *cr, double x, double y, double radius, double f) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, radius, 0, 2 * pi);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, ring_halo * f);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, ring_line * f);
  cairo_stroke(cr);
}

void draw_highest(cairo_t *cr, const Picture &p) {
  const std::size_t j = p.legend.highest;
  if (j >= p.legend.values.size()) return;  // no receptor has a value
  const study::Receptor &r = p.scenario.receptors[j];
  const Point q = p.ground.to_page(r.x, r.y);
  const double f = p.f;
  ring(cr, q.x, q.y, highest_ring * f, f);
  set_font(cr, highest_font * f, true);
  // The value, and what gave it: the condition or the hour or date.
  const std::string &when = j < p.values.when.size() ? p.values.when[j] : std::string{};
  const std::string label = fmt::format("{} {}{}", show_value(p.legend.values[j]), p.legend.units,
                                        when.empty() ? std::string{} : ", " + when);
  // Above right of the mark, or to its left near the right edge.
  const double w = text_width(cr, label) + 2 * label_pad * f;
  const double gap = highest_label_gap * f;
  const double x = q.x + gap + w > p.map_box.left + p.map_box.width ? q.x - gap - w : q.x + gap;
  boxed_label(cr, x, q.y - highest_label_rise * f, label, p.map_box, f);
}

// The north arrow in the map's top right corner, in pixels of the design.
namespace arrow_size {
constexpr double right_inset = 44,
                 top_inset = 30;  // the needle's axis and the mark's reference line
constexpr double length = 56, half_width = 16;
constexpr double letter_gap = 14,
                 letter_drop = 8;  // the needle's tip and the letter N's baseline below the line
constexpr double notch = 0.72;     // of the length, where the needle's halves meet behind the tip
constexpr double line = 1.5, letter_font = 20;
}  // namespace arrow_size

void draw_north_arrow(cairo_t *cr, const Picture &p) {
  using namespace arrow_size;
  const double f = p.f, x = p.map_box.left + p.map_box.width - right_inset * f,
               y = p.map_box.top + top_inset * f;
  const double h = length * f, w = half_width * f;
  cairo_set_line_width(cr, line * f);
  // Two halves, dark and light, like a compass needle.
  cairo_move_to(cr, x, y + letter_gap * f);
  cairo_line_to(cr, x - w, y + letter_gap * f + h);
  cairo_line_to(cr, x, y + letter_gap * f + h * notch);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill_preserve(cr);
  cairo_stroke(cr);
  cairo_move_to(cr, x, y + letter_gap * f);
  cairo_line_to(cr, x + w, y + letter_gap * f + h);
  cairo_line_to(cr, x, y + letter_gap * f + h * notch);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_stroke(cr);
  set_font(cr, letter_font * f, true);
  text(cr, x, y + letter_drop * f, "N", 0.5);
}

std::string show_metres(double m) {
  return m >= 1000 ? fmt::format("{} km", show_level(m / 1000))
                   : fmt::format("{} m", show_level(m));
}

// The scale bar in the map's bottom left corner, in pixels of the design.
namespace scale_bar_size {
constexpr double map_share = 0.3;  // of the map's width, at most
constexpr double height = 10, left_inset = 24, bottom_inset = 30, label_font = 16, label_rise = 8,
                 line = 1.2;
constexpr double patch_pad = 12, patch_above = 34,
                 patch_height = 54;  // the white patch under bar and labels
}  // namespace scale_bar_size

void draw_scale_bar(cairo_t *cr, const Picture &p) {
  using namespace scale_bar_size;
  const double f = p.f, metres = scale_bar_length(map_share * p.map_box.width / p.ground.scale);
  const double length = metres * p.ground.scale, h = height * f;
  const double x = p.map_box.left + left_inset * f,
               y = p.map_box.top + p.map_box.height - bottom_inset * f;
  set_font(cr, label_font * f);
  const std::string label = show_metres(metres);
  // A white patch behind the bar so that it reads over the bands.
  cairo_rectangle(cr, x - patch_pad * f, y - patch_above * f,
                  length + 2 * patch_pad * f + text_width(cr, label) / 2, patch_height * f);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_fill(cr);
  cairo_set_line_width(cr, line * f);
  for (int half = 0; half < 2; ++half) {
    cairo_rectangle(cr, x + half * length / 2, y, length / 2, h);
    half == 0 ? cairo_set_source_rgb(cr, 0, 0, 0) : cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
  }
  text(cr, x, y - label_rise * f, "0", 0.5);
  text(cr, x + length, y - label_rise * f, label, 0.5);
}

void draw_titles(cairo_t *cr, const Picture &p) {
  using namespace page_size;
  const double f = p.f, room = p.width - 2 * margin * f;
  const std::string title = p.options.title.empty() ? p.scenario.name : p.options.title;
  const std::string subtitle = p.values.description + ", per receptor";
  cairo_set_source_rgb(cr, 0, 0, 0);
  set_font(cr, fitting_size(cr, title, title_font * f, room, true), true);
  text(cr, margin * f, title_baseline * f, title);
  set_font(cr, fitting_size(cr, subtitle, subtitle_font * f, room, false));
  text(cr, margin * f, subtitle_baseline * f, subtitle);
}

// The colour scale's layout, in pixels of the 1600 x 1200 design (drawn
// times the picture's scale f).
namespace legend_size {
constexpr double statistic_baseline = 26;  // below the panel's top
constexpr double statistic_font = 24, units_font = 22, note_font = 16, footnote_font = 14;
constexpr double units_line = 28, background_line = 24, amount_line = 20, range_line = 20;
constexpr double section_gap = 34;  // heading to bar, bar to the range, range to the key
constexpr double bar_width = 36, most_band_height = 64;
constexpr double bar_share = 0.62;  // of the panel's height that the bands may take together
constexpr double level_gap = 10,
                 level_drop = 6;  // labels right of the bar, their baselines below the levels
constexpr double mark_tip = 2, mark_depth = 12,
                 mark_half_height = 6;  // the range's arrowheads left of the bar
constexpr double key_line = 32, symbol_centre = 12, symbol_rise = 6, key_text = 32;
constexpr double ring_radius = 10, road_sample_length = 24, road_sample_width = 8;
constexpr double footnote_line = 18;
}  // namespace legend_size

// The statistic, its units and the background, from the panel's top; the
// baseline of the last line.
double draw_legend_heading(cairo_t *cr, const Picture &p) {
  using namespace legend_size;
  const double f = p.f, x = p.legend_box.left, room = p.legend_box.width;
  double y = p.legend_box.top + statistic_baseline * f;
  cairo_set_source_rgb(cr, 0, 0, 0);
  set_font(cr, fitting_size(cr, p.legend.statistic, statistic_font * f, room, true), true);
  text(cr, x, y, p.legend.statistic);
  y += units_line * f;
  set_font(cr, units_font * f);
  text(cr, x, y, p.legend.units);
  set_font(cr, fitting_size(cr, "including background 0000", note_font * f, room, false));
  if (p.legend.background != 0) {
    // "including background" on one line, the amount on the next.
    y += background_line * f, text(cr, x, y, "including background");
    y += amount_line * f, text(cr, x, y, background_amount(p.scenario, p.legend.background));
  }
  return y;
}

// The stepped bar of the bands, bottom to top, from `bar_top`, with the
// levels beside it and the data's range marked on its left; the bar's bottom.
double draw_colour_bar(cairo_t *cr, const Picture &p, double bar_top) {
  using namespace legend_size;
  const double f = p.f, x = p.legend_box.left, width = bar_width * f;
  const int n = int(p.legend.bands.size());
  const double band_height =
      std::min(most_band_height * f, (p.legend_box.height * bar_share) / std::max(n, 1));
  const double bar_bottom = bar_top + band_height * n;
  auto band_y = [&](int k) { return bar_bottom - k * band_height; };  // bottom of band k
  for (int k = 0; k < n; ++k) {
    const bool open = !std::isfinite(p.legend.bands[k].upper);
    if (open) {  // a pointed end: no upper level
      cairo_move_to(cr, x, band_y(k));
      cairo_line_to(cr, x + width, band_y(k));
      cairo_line_to(cr, x + width / 2, band_y(k + 1));
      cairo_close_path(cr);
    } else {
      cairo_rectangle(cr, x, band_y(k + 1), width, band_height);
    }
    set_colour(cr, band_colour(k, n));
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1 * f);
    cairo_stroke(cr);
  }
  set_font(cr, note_font * f);
  for (int k = 0; k <= n; ++k) {
    const double level = k < n ? p.legend.bands[k].lower : p.legend.bands[n - 1].upper;
    if (!std::isfinite(level)) break;
    text(cr, x + width + level_gap * f, band_y(k) + level_drop * f, show_level(level));
  }
  // Where the data's lowest and highest values sit on the bar.
  auto mark = [&](double v) {
    const int k = band_of(v, p.legend.bands);
    if (k < 0) return;
    const Band &b = p.legend.bands[k];
    const double t =
        std::isfinite(b.upper) && b.upper > b.lower ? (v - b.lower) / (b.upper - b.lower) : 0.5;
    const double my = band_y(k) - std::clamp(t, 0.0, 1.0) * band_height;
    cairo_move_to(cr, x - mark_tip * f, my);
    cairo_line_to(cr, x - mark_depth * f, my - mark_half_height * f);
    cairo_line_to(cr, x - mark_depth * f, my + mark_half_height * f);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
  };
  mark(p.legend.data.min);
  mark(p.legend.data.max);
  return bar_bottom;
}

// Below the bar from baseline `y`: the receptors' range, then a key to the
// marks on the map (the highest receptor, values below the levels, no
// value, a road).
void draw_legend_key(cairo_t *cr, const Picture &p, double y) {
  using namespace legend_size;
  const double f = p.f, x = p.legend_box.left;
  set_font(cr,
           fitting_size(cr, "receptors: 00000 to 00000", note_font * f, p.legend_box.width, false));
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, x, y, "▸ receptors' range:");
  y += range_line * f;
  text(cr, x, y,
       p.legend.missing == p.legend.values.size()
           ? std::string("no receptor has a value")
           : fmt::format("{} to {}", show_value(p.legend.data.min), show_value(p.legend.data.max)));
  y += section_gap * f;
  ring(cr, x + symbol_centre * f, y - symbol_rise * f, ring_radius * f, f);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, x + key_text * f, y, "highest receptor");
  if (p.legend.missing < p.legend.values.size() && band_of(p.legend.data.min, p.legend.bands) < 0) {
    y += key_line * f;
    dot(cr, {x + symbol_centre * f, y - symbol_rise * f}, dot_radius * f, below_levels, p);
    text(cr, x + key_text * f, y, "below " + show_level(p.legend.bands.front().lower));
  }
  if (p.legend.missing > 0) {
    y += key_line * f;
    dot(cr, {x + symbol_centre * f, y - symbol_rise * f}, dot_radius * f, no_value, p);
    text(cr, x + key_text * f, y, fmt::format("no value ({})", p.legend.missing));
  }
  y += key_line * f;
  cairo_move_to(cr, x, y - symbol_rise * f);
  cairo_line_to(cr, x + road_sample_length * f, y - symbol_rise * f);
  cairo_set_line_width(cr, road_sample_width * f);
  set_road_colour(cr);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, x + key_text * f, y, "road, width to scale");
}

// Footnotes at the foot of the panel: the ppm's conditions, the study's size.
void draw_footnotes(cairo_t *cr, const Picture &p) {
  using namespace legend_size;
  const double f = p.f;
  std::vector<std::string> notes;
  if (p.scenario.output.molecular_weight) {
    notes.push_back(fmt::format("ppm by volume at {},", p.scenario.output.reference_conditions));
    notes.push_back(
        fmt::format("molecular weight {} g/mol", show_level(*p.scenario.output.molecular_weight)));
  }
  notes.push_back(
      fmt::format("{} links, {} receptors", p.scenario.links.size(), p.scenario.receptors.size()));
  set_font(cr, fitting_size(cr, notes.front(), footnote_font * f, p.legend_box.width, false));
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  double y = p.legend_box.top + p.legend_box.height - footnote_line * f * double(notes.size() - 1);
  for (const std::string &note : notes)
    text(cr, p.legend_box.left, y, note), y += footnote_line * f;
}

// The colour scale and its key, in the panel right of the map.
void draw_legend(cairo_t *cr, const Picture &p) {
  const double heading_end = draw_legend_heading(cr, p);
  const double bar_bottom = draw_colour_bar(cr, p, heading_end + legend_size::section_gap * p.f);
  draw_legend_key(cr, p, bar_bottom + legend_size::section_gap * p.f);
  draw_footnotes(cr, p);
}

void draw(cairo_t *cr, const Picture &p) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const Box &b = p.map_box;
  cairo_save(cr);
  cairo_rectangle(cr, b.left, b.top, b.width, b.height);
  cairo_clip(cr);
  if (p.lattice) draw_bands(cr, p);
  draw_roads(cr, p);
  draw_receptors(cr, p);
  cairo_restore(cr);
  draw_highest(cr, p);
  cairo_rectangle(cr, b.left, b.top, b.width, b.height);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_set_line_width(cr, 1 * p.f);
  cairo_stroke(cr);
  draw_north_arrow(cr, p);
  draw_scale_bar(cr, p);
  draw_titles(cr, p);
  draw_legend(cr, p);
}

// cairo writes through this, so that a short write or a failed close
// (a full disk) is seen.
struct Sink {
  std::FILE *file;
  bool good = true;
};
cairo_status_t write_to(void *closure, const unsigned char *data, unsigned int length) {
  Sink *s = static_cast<Sink *>(closure);
  if (std::fwrite(data, 1, length, s->file) != length) s->good = false;
  return s->good ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

bool is_svg(const std::filesystem::path &file) {
  std::string e = file.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return e == ".svg";
}

// Draws into `path`; an empty string when all went well, else what failed.
std::string write_picture(const Picture &p, const std::filesystem::path &path, bool svg) {
  Sink sink{std::fopen(path.c_str(), "wb")};
  if (!sink.file) return "cannot be written";
  cairo_surface_t *surface =
      svg ? cairo_svg_surface_create_for_stream(write_to, &sink, p.width, p.height)
          : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.options.width, p.options.height);
  if (svg) cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
  cairo_t *cr = cairo_create(surface);
  draw(cr, p);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && !svg)
    status = cairo_surface_write_to_png_stream(surface, write_to, &sink);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  const bool closed = std::fclose(sink.file) == 0;
  if (status != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(status);
  return sink.good && closed ? "" : "cannot be written";
}

}  // namespace

study::StagedFile staged_map(const study::Scenario &s, MapValues values,
                             const MapRequest &request) {
  return {request.file,
          [&s, values = std::move(values), options = request.options, svg = is_svg(request.file)](
              const std::filesystem::path &temporary, std::string &error) {
            error = write_picture(plan(s, values, options), temporary, svg);
            return error.empty();
          }};
}

std::vector<Problem> render_map(const study::Scenario &s, const MapValues &values,
                                const MapOptions &o, const std::filesystem::path &file) {
  std::vector<Problem> problems = check_map_options(s, o, file);
  if (problems.empty() && values.values.size() != s.receptors.size())
    problems.push_back({file.string(), "", "the values do not belong to this scenario"});
  if (!problems.empty()) return problems;
  return study::write_staged({staged_map(s, values, {file, o})}).errors;
}

}  // namespace vornel::map

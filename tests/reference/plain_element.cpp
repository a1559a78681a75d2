// plain_element.cpp - evaluation of one element and its addition to the cell.
//
// Horizontal term: the element's crosswind projection is a trapezoid, cut
// into five pieces weighted 0.25, 0.75, 1, 0.75, 0.25; each piece's share of
// the crosswind Gaussian comes from normal tail probabilities (Abramowitz and
// Stegun 26.2.17, shortened coefficients).  Vertical term: ground and lid
// images of the line source, less a deposition correction (erfc by
// Abramowitz and Stegun 7.1.25), with a settling factor on the horizontal
// term.  Every function of the crossing angle is evaluated afresh here.
#include <algorithm>
#include <cmath>

#include "plain_form.h"
#include "plain_math.h"

namespace vornel_plain {
namespace {

constexpr float subelement_weights[5] = {0.25f, 0.75f, 1.0f, 0.75f, 0.25f};

// Signed side of a crosswind point: +0 counts as positive, -0 as negative.
bool different_sides(float a, float b) { return std::signbit(a) != std::signbit(b); }

struct HorizontalHalf {
  float horizontal_factor;
  float sigma_z;
  float effective_distance;
};

// Deposition correction; returns false when the element adds nothing.
bool deposition_term_of(float nd, float sz, float vd, float height_sum, float *term) {
  if (nd == 0.0f) {
    *term = 0.0f;
    return true;
  }
  float arg = (nd * sz) / (vd * 1.4142135f) + height_sum / (1.4142135f * sz);
  if (arg > 5.0f) {
    return false;
  }
  float ratio = (nd * sz) / vd;
  float tau = 1.0f / (0.47047f * arg + 1.0f);
  float tau2 = tau * tau;
  float tau3 = tau * tau2;
  float e1 = exp_f(-(arg * arg));
  float e2 = exp_f((nd * height_sum) / vd + (ratio * ratio) * 0.5f);
  float poly = (tau * 0.3480242f - tau2 * 0.0958798f) + tau3 * 0.7478556f;
  float D = ((poly * e1) * (e2 * ((nd * 2.5066283f) * sz))) / vd;
  *term = (D > 2.0f) ? 2.0f : D;
  return true;
}

float image_term(float x_numerator, float sz) {
  float x = x_numerator / sz;
  float e = -((x * x) * 0.5f);
  return (e < -44.0f) ? 0.0f : exp_f(e);
}

}  // namespace

float tail_probability(float r) {
  float tau = 1.0f / (0.23164f * r + 1.0f);
  float e = exp_f((r * r) * -0.5f);
  float tau2 = tau * tau;
  float tau3 = tau * tau2;
  float tau4 = tau2 * tau2;
  float tau5 = tau2 * tau3;
  float poly =
      (((tau * 0.3194f - tau2 * 0.3566f) + tau3 * 1.7815f) - tau4 * 1.8213f) + tau5 * 1.3303f;
  return (e * 0.3989f) * poly;
}

Outcome evaluate_element(const ElementContext &ctx, float element_start, float element_end,
                         float step_direction, float *cell) {
  const LinkSetup &link = *ctx.link;
  const CallSetup &setup = *ctx.setup;
  const float theta = link.crossing_angle;
  const float hw = link.half_width;
  const double sd = ctx.signed_distance;

  // Functions of the angle, every element.
  float c = cos_f(theta);
  float t = tan_f(theta);
  float s = sin_f(theta);

  float half_length = std::fabs(element_end - element_start) * 0.5f;
  float centre = (element_end + element_start) * 0.5f;

  float a = atan_f(hw / half_length);
  float ehl = (theta < a) ? half_length / c : hw / s;

  double dd_d =
      (static_cast<double>(centre) + static_cast<double>(t) * sd) * static_cast<double>(c);
  float dd = static_cast<float>(dd_d);

  double S2 = static_cast<double>(centre * centre) + sd * sd;
  double D2 = static_cast<double>(dd * dd);
  float offset = (D2 > S2) ? 0.0f : static_cast<float>(std::sqrt(S2 - D2));

  // Reach test.
  if (dd <= -ehl) {
    return (step_direction == -1.0f) ? Outcome::end_of_series : Outcome::nothing_added;
  }

  float strength = (link.source_strength * ehl) / hw;
  float effective_distance;
  if (dd < ehl) {
    float sum = dd + ehl;
    strength = (strength * sum) / (ehl + ehl);
    effective_distance = sum * 0.5f;
  } else {
    effective_distance = dd;
  }

  float half_extent = hw / c + (half_length - hw * t) * s;
  float plateau = std::fabs((half_length - hw / t) * s);
  float taper = (half_extent - plateau) * 0.5f;

  float sz = link.sigma_z_coefficient * pow_f(effective_distance, link.sigma_z_exponent);
  float sy = setup.sigma_y_coefficient * pow_f(effective_distance, setup.sigma_y_exponent);
  float vertical_scale = 0.399f / (ctx.wind_speed * sz);

  float y[6];
  y[0] = half_extent + offset;
  y[1] = y[0] - taper;
  y[2] = y[1] - taper;
  y[3] = y[2] - (plateau + plateau);
  y[4] = y[3] - taper;
  y[5] = y[4] - taper;

  double p[6];
  for (int k = 0; k < 6; ++k) {
    float r = std::fabs(y[k] / sy);
    p[k] = (r > 5.0f) ? 0.0 : static_cast<double>(tail_probability(r));
  }

  double crosswind = 0.0;
  for (int k = 0; k < 5; ++k) {
    double piece =
        different_sides(y[k], y[k + 1]) ? (1.0 - p[k]) - p[k + 1] : std::fabs(p[k + 1] - p[k]);
    crosswind = crosswind + (piece * static_cast<double>(strength)) *
                                static_cast<double>(subelement_weights[k]);
  }
  float hf = static_cast<float>(static_cast<double>(vertical_scale) * crosswind);

  // Depressed-section adjustment.
  double abs_sd = std::fabs(sd);
  if (ctx.link_height < -1.5f) {
    float bound = hw - 3.0f * ctx.link_height;
    if (abs_sd < static_cast<double>(bound)) {
      if (abs_sd <= static_cast<double>(hw)) {
        hf = hf * link.depression_factor;
      } else {
        double df = static_cast<double>(link.depression_factor);
        double df_less_one = static_cast<double>(link.depression_factor - 1.0f);
        double reach = static_cast<double>(-(3.0f * ctx.link_height));
        double factor = df - (df_less_one * (abs_sd - static_cast<double>(hw))) / reach;
        hf = static_cast<float>(static_cast<double>(hf) * factor);
      }
    }
  }

  // Vertical term.
  float vd = ((sz * sz) * ctx.wind_speed) / (effective_distance + effective_distance);
  float height_sum = ctx.effective_receptor_height + link.source_height;
  float deposition = 0.0f;
  if (!deposition_term_of(setup.net_deposition_velocity, sz, vd, height_sum, &deposition)) {
    return Outcome::nothing_added;
  }
  float height_difference = ctx.effective_receptor_height - link.source_height;

  const float vs = ctx.settling_velocity;
  if (vs != 0.0f) {
    float w = (vs * sz) / vd;
    float settling = exp_f(-((vs * height_difference) / (vd + vd)) - (w * w) * 0.125f);
    hf = settling * hf;
  }

  // Images in the ground and the lid: indices 0, 1, -1, 2, -2, ...
  const float mh = ctx.mixing_height;
  const bool unlimited = mh >= 1000.0f;
  float reflection_sum = 0.0f;
  float n = 0.0f;
  float held = 0.0f;
  for (;;) {
    float m = (n + n) * mh;
    float ia = image_term(height_sum + m, sz);
    float ib = image_term(m + height_difference, sz);
    reflection_sum = (reflection_sum + ia) + ib;
    if (unlimited) {
      break;
    }
    float pair = ia + ib;
    if (std::isnan(pair)) {
      break;
    }
    if (held + pair == 0.0f && n <= 0.0f) {
      break;
    }
    if (n == 0.0f) {
      // A height whose index-0 term is not cut off keeps its images at k
      // and -k uncut until 2k|mixing_height| exceeds that height plus
      // sqrt(88) spreads; if even k = 2^24 does not reach that far (with a
      // margin for rounding), the sum cannot close and adds nothing.
      double uncut = 0.0;
      if (ia != 0.0f) uncut = std::fabs(static_cast<double>(height_sum));
      if (ib != 0.0f) uncut = std::max(uncut, std::fabs(static_cast<double>(height_difference)));
      double reach = 33554432.0 * (1.0 + 0x1p-20) * std::fabs(static_cast<double>(mh));
      if (!(reach > 9.37 * static_cast<double>(sz) + uncut)) {
        return Outcome::nothing_added;
      }
    }
    if (n > 0.0f) {
      held = pair;
      n = -n;
    } else {
      held = 0.0f;
      float next = std::fabs(n) + 1.0f;
      if (next == std::fabs(n)) {
        return Outcome::nothing_added;  // the float index no longer counts
      }
      n = next;
    }
  }

  *cell = ((reflection_sum - deposition) * hf) + *cell;
  return Outcome::added;
}

}  // namespace vornel_plain

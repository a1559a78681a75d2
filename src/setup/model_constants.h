// Constants of the model that more than one step uses.  Each value, with the
// float bits given, is part of the model's definition: the results are fixed
// against these values, so none is to be replaced by a closer approximation
// of what it stands for.
#ifndef VORNEL_SETUP_MODEL_CONSTANTS_H
#define VORNEL_SETUP_MODEL_CONSTANTS_H

namespace vornel {

// ln 10,000: the dispersion laws pass through their far spreads at 10 km.
inline constexpr float log_10km = 9.2103405f;  // 0x41135D8E

// Degrees to radians, pi / 180 rounded to float.
inline constexpr float radians_per_degree = 0.017453292f;  // 0x3C8EFA35

// Grams per mile per hour to micrograms per metre per second, the source
// strength of one vehicle per hour at one gram per mile: 10^6 / (1609.344 x
// 3600) = 0.172603... rounded to four digits.
inline constexpr float source_strength_per_vehicle = 0.1726f;  // 0x3E30BE0E

// The Gaussian's vertical normalisation, 1 / sqrt(2 pi) = 0.398942... rounded
// to three digits by the model; it is not the exact value, and must not be
// made so.
inline constexpr float vertical_normalisation = 0.399f;  // 0x3ECC49BA

// Beyond this many crosswind spreads a tail probability is exactly 0.
inline constexpr float tail_cut_off = 5.0f;

// An element whose deposition argument exceeds this adds nothing; unrelated
// to the tail cut-off.
inline constexpr float deposition_cut_off = 5.0f;

// Mixing heights from this on have no lid: only the ground image counts.
inline constexpr float unlimited_mixing_height = 1000.0f;

}  // namespace vornel

#endif

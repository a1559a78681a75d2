/*
 * exp_kernel.h - e^w in double with a proven relative error, and the test
 * that decides whether such a value rounds to the same float as the math
 * library's double result.  Shared core of exp_as_float and pow_as_float.
 *
 * Method (table-driven reduction, as in Tang's exp):
 *   k = nearest integer to w * 64/ln2, found with the round-to-integer
 *       shifter 1.5 * 2^52;
 *   r = w - k * ln2/64, with ln2/64 split into C_hi + C_lo (Cody and Waite);
 *       |r| <= (1/2 + 2^-38) * ln2/64 < 0.00542;
 *   e^w = 2^(k>>6) * 2^((k&63)/64) * e^r.
 *   2^(j/64) comes from a table of doubles, each stored minus j << 46 so
 *   that adding k << 46 to its bits also adds k>>6 to the exponent field;
 *   e^r = 1 + (r + r^2 * ((1/2 + r/6) + r^2 * (1/24 + r/120))), the Taylor
 *   polynomial of degree 5 grouped so that only the last step rounds at
 *   magnitude 1.
 *
 * Error of the result a against e^w, relative, u = 2^-53, for |w| <= 88.8
 * (k*C_hi exact: |k| <= 8200 has 14 bits, C_hi 29 bits):
 *   table entry rounded to nearest                      1.00 u
 *   Taylor remainder |r|^6/720 * e^|r| / e^r           0.32 u
 *   polynomial evaluation (one rounding near 1,
 *     the rest scaled by |r| < 2^-7.5)                  1.03 u
 *   final product                                        1.00 u
 *   reduction: three roundings of size |r| and C_lo
 *     error, as an absolute error in r                   0.03 u
 *   total E                                           < 3.40 u  (< 2^-51.2)
 * pow_as_float adds an absolute error below 0.01 u in w (see log_kernel.h).
 *
 * Why that suffices.  The math library's exp and pow are within 1 ulp of
 * double, i.e. within 2u of the true value t (ulp(t) <= 2^-52 t).  So the
 * library value L satisfies |L - a| <= (3.5u + 2u) t < 11.1 ulp(a), because
 * a < 2^(e+1) where 2^e <= a.  The floats of a's binade are the doubles whose
 * low 29 significand bits are 0; the midpoints between them are the doubles
 * whose low 29 bits are exactly 2^28, and every midpoint outside the binade
 * lies at least 2^27 ulp(a) away.  If the low 29 bits of a differ from 2^28
 * by more than 16, no midpoint lies between a and L, so both round to the
 * same float (rounding to nearest is monotonic).  The margin 16 would still
 * hold for a math library error of 2.3 ulp.  The caller must keep the result
 * a float normal number: a in [2^-126, FLT_MAX].
 *
 * Constants (double bits):
 *   64/ln2       0x40571547652B82FE  rounded to nearest
 *   1.5 * 2^52   0x4338000000000000  round-to-integer shifter
 *   C_hi         0x3F862E42FF000000  ln2/64 rounded to a multiple of 2^-38
 *   C_lo         0xBD6718432A1B0E26  ln2/64 - C_hi rounded; |ln2/64 - C_hi - C_lo| < 2^-95
 *   1/6          0x3FC5555555555555
 *   1/24         0x3FA5555555555555
 *   1/120        0x3F81111111111111
 *   exp2_table_bits[j]: bits of 2^(j/64) rounded to nearest, minus j << 46.
 */
#ifndef VORNEL_NUMERICS_EXP_KERNEL_H
#define VORNEL_NUMERICS_EXP_KERNEL_H

#include <bit>
#include <cstdint>

namespace vornel {

inline constexpr double exp_inv_step = 0x1.71547652b82fep+6;    // 64/ln2
inline constexpr double exp_shifter = 0x1.8p52;                 // 1.5 * 2^52
inline constexpr double exp_step_hi = 0x1.62e42ffp-7;           // ln2/64, head
inline constexpr double exp_step_lo = -0x1.718432a1b0e26p-41;   // ln2/64, tail
inline constexpr double exp_c3 = 0x1.5555555555555p-3;          // 1/6
inline constexpr double exp_c4 = 0x1.5555555555555p-5;          // 1/24
inline constexpr double exp_c5 = 0x1.1111111111111p-7;          // 1/120

inline constexpr std::uint64_t exp2_table_bits[64] = {
    0x3FF0000000000000, 0x3FEFEC9A3E778061, 0x3FEFD9B0D3158574, 0x3FEFC74518759BC8,
    0x3FEFB5586CF9890F, 0x3FEFA3EC32D3D1A2, 0x3FEF9301D0125B51, 0x3FEF829AAEA92DE0,
    0x3FEF72B83C7D517B, 0x3FEF635BEB6FCB75, 0x3FEF54873168B9AA, 0x3FEF463B88628CD6,
    0x3FEF387A6E756238, 0x3FEF2B4565E27CDD, 0x3FEF1E9DF51FDEE1, 0x3FEF1285A6E4030B,
    0x3FEF06FE0A31B715, 0x3FEEFC08B26416FF, 0x3FEEF1A7373AA9CB, 0x3FEEE7DB34E59FF7,
    0x3FEEDEA64C123422, 0x3FEED60A21F72E2A, 0x3FEECE086061892D, 0x3FEEC6A2B5C13CD0,
    0x3FEEBFDAD5362A27, 0x3FEEB9B2769D2CA7, 0x3FEEB42B569D4F82, 0x3FEEAF4736B527DA,
    0x3FEEAB07DD485429, 0x3FEEA76F15AD2148, 0x3FEEA47EB03A5585, 0x3FEEA23882552225,
    0x3FEEA09E667F3BCD, 0x3FEE9FB23C651A2F, 0x3FEE9F75E8EC5F74, 0x3FEE9FEB564267C9,
    0x3FEEA11473EB0187, 0x3FEEA2F336CF4E62, 0x3FEEA589994CCE13, 0x3FEEA8D99B4492ED,
    0x3FEEACE5422AA0DB, 0x3FEEB1AE99157736, 0x3FEEB737B0CDC5E5, 0x3FEEBD829FDE4E50,
    0x3FEEC49182A3F090, 0x3FEECC667B5DE565, 0x3FEED503B23E255D, 0x3FEEDE6B5579FDBF,
    0x3FEEE89F995AD3AD, 0x3FEEF3A2B84F15FB, 0x3FEEFF76F2FB5E47, 0x3FEF0C1E904BC1D2,
    0x3FEF199BDD85529C, 0x3FEF27F12E57D14B, 0x3FEF3720DCEF9069, 0x3FEF472D4A07897C,
    0x3FEF5818DCFBA487, 0x3FEF69E603DB3285, 0x3FEF7C97337B9B5F, 0x3FEF902EE78B3FF6,
    0x3FEFA4AFA2A490DA, 0x3FEFBA1BEE615A27, 0x3FEFD0765B6E4540, 0x3FEFE7C1819E90D8,
};

// e^r for |r| < 0.00542, before scaling.
inline double exp_polynomial(double r)
{
    const double r2 = r * r;
    const double low = 0.5 + r * exp_c3;
    const double high = exp_c4 + r * exp_c5;
    return 1.0 + (r + r2 * (low + r2 * high));
}

// 2^(k/64) from the shifted value whose low bits hold k.
inline double exp2_of_step(std::uint64_t shifted_bits)
{
    const std::uint64_t entry = exp2_table_bits[shifted_bits & 63];
    return std::bit_cast<double>(entry + (shifted_bits << 46));
}

// e^w for |w| <= 88.8.
inline double exp_kernel(double w)
{
    double kd = w * exp_inv_step + exp_shifter;
    const std::uint64_t shifted_bits = std::bit_cast<std::uint64_t>(kd);
    kd -= exp_shifter;
    const double r = (w - kd * exp_step_hi) - kd * exp_step_lo;
    return exp2_of_step(shifted_bits) * exp_polynomial(r);
}

// e^(w + w_lo) for |w + w_lo| <= 88.8 and |w_lo| < 2^-8.
inline double exp_kernel(double w, double w_lo)
{
    double kd = (w + w_lo) * exp_inv_step + exp_shifter;
    const std::uint64_t shifted_bits = std::bit_cast<std::uint64_t>(kd);
    kd -= exp_shifter;
    const double r = ((w - kd * exp_step_hi) + w_lo) - kd * exp_step_lo;
    return exp2_of_step(shifted_bits) * exp_polynomial(r);
}

// Offset and width of the band of low bits around a float midpoint in which
// the approximation is not trusted (see the comment at the top).
inline constexpr std::uint32_t midpoint_band_start = 0x0FFFFFF0;  // 2^28 - 16
inline constexpr std::uint32_t midpoint_band_width = 32;
inline constexpr std::uint32_t low29_mask = 0x1FFFFFFF;

// True when a lies more than 16 ulp of double from every float midpoint.
inline bool rounds_like_libm(double a)
{
    const auto low = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(a));
    return ((low - midpoint_band_start) & low29_mask) > midpoint_band_width;
}

}  // namespace vornel

#endif

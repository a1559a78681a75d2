/*
 * exp_kernel.h - e^w in double with a proven relative error, and the test
 * that decides whether such a value rounds to the same float as the math
 * library's double result.  Shared core of exp_as_float and pow_as_float.
 *
 * Method (table-driven reduction, as in Tang's exp):
 *   k = nearest integer to w * 256/ln2, found with the round-to-integer
 *       shifter 1.5 * 2^52;
 *   r = w - k * ln2/256, with ln2/256 split into C_hi + C_lo (Cody and
 *       Waite); |r| <= (1/2 + 2^-36) * ln2/256 < 0.0013539;
 *   e^w = 2^(k>>8) * 2^((k&255)/256) * e^r.
 *   2^(j/256) comes from a table of doubles, each stored minus j << 44 so
 *   that adding k << 44 to its bits also adds k>>8 to the exponent field;
 *   e^r = 1 + (r + r^2 * (1/2 + r/6)), the Taylor polynomial of degree 3,
 *   grouped so that only the last step rounds at magnitude 1.
 *
 * The short polynomial leaves an error far above double rounding, but the
 * value is only used where the midpoint test below shows that the error
 * cannot change the float it rounds to; so the kernel trades a wider test
 * band for two multiplications and two additions fewer on every
 * evaluation.  The band holds 4097 of the 2^29 patterns of the low bits
 * (7.6e-6); of the floats in exp_as_float's fast range a count finds 4153
 * of 2,237,667,740 in it (1.9e-6), fewer than the band's share because the
 * floats of magnitude below 2^-53, about half of the range, give exactly 1
 * or the double below 1, whose low bits lie far from the band.
 *
 * Error of the result a against e^w, relative, u = 2^-53, for |w| <= 88.8
 * (k*C_hi exact: |k| <= 32800 has 16 bits, C_hi 29 bits):
 *   Taylor remainder sum_{n>=4} |r|^n/n! / e^r         1262.72 u
 *   table entry rounded to nearest                        1.00 u
 *   polynomial evaluation (one rounding near 1,
 *     the rest scaled by |r| < 2^-9.5)                    1.01 u
 *   final product                                          1.00 u
 *   reduction: roundings of size |r| (or |r| + |w_lo|)
 *     and the C_lo error, as an absolute error in r        0.03 u
 *   total E                                            < 1266 u  (< 2^-42.6)
 * pow_as_float adds an absolute error below 0.01 u in w (see log_kernel.h).
 *
 * Why that suffices.  The math library's exp and pow are within 1 ulp of
 * double, i.e. within 2u of the true value t (ulp(t) <= 2^-52 t).  So the
 * library value L satisfies |L - a| <= (1266u + 2u) t < 1269 ulp(a), because
 * a < 2^(e+1) where 2^e <= a.  The floats of a's binade are the doubles whose
 * low 29 significand bits are 0; the midpoints between them are the doubles
 * whose low 29 bits are exactly 2^28, and every midpoint outside the binade
 * lies at least 2^27 ulp(a) away.  If the low 29 bits of a differ from 2^28
 * by more than 2048, no midpoint lies between a and L, so both round to the
 * same float (rounding to nearest is monotonic).  The margin 2048 would still
 * hold for a math library error of 390 ulp.  The caller must keep the result
 * a float normal number: a in [2^-126, FLT_MAX].
 *
 * Constants (double bits):
 *   256/ln2      0x40771547652B82FE  rounded to nearest
 *   1.5 * 2^52   0x4338000000000000  round-to-integer shifter
 *   C_hi         0x3F662E42FF000000  ln2/256 rounded to a multiple of 2^-40
 *   C_lo         0xBD4718432A1B0E26  ln2/256 - C_hi rounded; |ln2/256 - C_hi - C_lo| < 2^-97
 *   1/6          0x3FC5555555555555
 *   exp2_table_bits[j]: bits of 2^(j/256) rounded to nearest, minus j << 44.
 */
#ifndef VORNEL_NUMERICS_EXP_KERNEL_H
#define VORNEL_NUMERICS_EXP_KERNEL_H

#include <cstdint>

#include "numerics/scalar_lanes.h"

namespace vornel {

inline constexpr double exp_inv_step = 0x1.71547652b82fep+8;   // 256/ln2
inline constexpr double exp_shifter = 0x1.8p52;                // 1.5 * 2^52
inline constexpr double exp_step_hi = 0x1.62e42ffp-9;          // ln2/256, head
inline constexpr double exp_step_lo = -0x1.718432a1b0e26p-43;  // ln2/256, tail
inline constexpr double exp_c3 = 0x1.5555555555555p-3;         // 1/6

alignas(64) inline constexpr std::uint64_t exp2_table_bits[256] = {
    0x3FF0000000000000, 0x3FEFFB1AFA5ABCBF, 0x3FEFF63DA9FB3335, 0x3FEFF168143B0281,
    0x3FEFEC9A3E778061, 0x3FEFE7D42E11BBCC, 0x3FEFE315E86E7F85, 0x3FEFDE5F72F654B1,
    0x3FEFD9B0D3158574, 0x3FEFD50A0E3C1F89, 0x3FEFD06B29DDF6DE, 0x3FEFCBD42B72A836,
    0x3FEFC74518759BC8, 0x3FEFC2BDF66607E0, 0x3FEFBE3ECAC6F383, 0x3FEFB9C79B1F3919,
    0x3FEFB5586CF9890F, 0x3FEFB0F145E46C85, 0x3FEFAC922B7247F7, 0x3FEFA83B23395DEC,
    0x3FEFA3EC32D3D1A2, 0x3FEF9FA55FDFA9C5, 0x3FEF9B66AFFED31B, 0x3FEF973028D7233E,
    0x3FEF9301D0125B51, 0x3FEF8EDBAB5E2AB6, 0x3FEF8ABDC06C31CC, 0x3FEF86A814F204AB,
    0x3FEF829AAEA92DE0, 0x3FEF7E95934F312E, 0x3FEF7A98C8A58E51, 0x3FEF76A45471C3C2,
    0x3FEF72B83C7D517B, 0x3FEF6ED48695BBC0, 0x3FEF6AF9388C8DEA, 0x3FEF672658375D2F,
    0x3FEF635BEB6FCB75, 0x3FEF5F99F8138A1C, 0x3FEF5BE084045CD4, 0x3FEF582F95281C6B,
    0x3FEF54873168B9AA, 0x3FEF50E75EB44027, 0x3FEF4D5022FCD91D, 0x3FEF49C18438CE4D,
    0x3FEF463B88628CD6, 0x3FEF42BE3578A819, 0x3FEF3F49917DDC96, 0x3FEF3BDDA27912D1,
    0x3FEF387A6E756238, 0x3FEF351FFB82140A, 0x3FEF31CE4FB2A63F, 0x3FEF2E85711ECE75,
    0x3FEF2B4565E27CDD, 0x3FEF280E341DDF29, 0x3FEF24DFE1F56381, 0x3FEF21BA7591BB70,
    0x3FEF1E9DF51FDEE1, 0x3FEF1B8A66D10F13, 0x3FEF187FD0DAD990, 0x3FEF157E39771B2F,
    0x3FEF1285A6E4030B, 0x3FEF0F961F641589, 0x3FEF0CAFA93E2F56, 0x3FEF09D24ABD886B,
    0x3FEF06FE0A31B715, 0x3FEF0432EDEEB2FD, 0x3FEF0170FC4CD831, 0x3FEEFEB83BA8EA32,
    0x3FEEFC08B26416FF, 0x3FEEF96266E3FA2D, 0x3FEEF6C55F929FF1, 0x3FEEF431A2DE883B,
    0x3FEEF1A7373AA9CB, 0x3FEEEF26231E754A, 0x3FEEECAE6D05D866, 0x3FEEEA401B7140EF,
    0x3FEEE7DB34E59FF7, 0x3FEEE57FBFEC6CF4, 0x3FEEE32DC313A8E5, 0x3FEEE0E544EDE173,
    0x3FEEDEA64C123422, 0x3FEEDC70DF1C5175, 0x3FEEDA4504AC801C, 0x3FEED822C367A024,
    0x3FEED60A21F72E2A, 0x3FEED3FB2709468A, 0x3FEED1F5D950A897, 0x3FEECFFA3F84B9D4,
    0x3FEECE086061892D, 0x3FEECC2042A7D232, 0x3FEECA41ED1D0057, 0x3FEEC86D668B3237,
    0x3FEEC6A2B5C13CD0, 0x3FEEC4E1E192AED2, 0x3FEEC32AF0D7D3DE, 0x3FEEC17DEA6DB7D7,
    0x3FEEBFDAD5362A27, 0x3FEEBE41B817C114, 0x3FEEBCB299FDDD0D, 0x3FEEBB2D81D8ABFF,
    0x3FEEB9B2769D2CA7, 0x3FEEB8417F4531EE, 0x3FEEB6DAA2CF6642, 0x3FEEB57DE83F4EEF,
    0x3FEEB42B569D4F82, 0x3FEEB2E2F4F6AD27, 0x3FEEB1A4CA5D920F, 0x3FEEB070DDE910D2,
    0x3FEEAF4736B527DA, 0x3FEEAE27DBE2C4CF, 0x3FEEAD12D497C7FD, 0x3FEEAC0827FF07CC,
    0x3FEEAB07DD485429, 0x3FEEAA11FBA87A03, 0x3FEEA9268A5946B7, 0x3FEEA84590998B93,
    0x3FEEA76F15AD2148, 0x3FEEA6A320DCEB71, 0x3FEEA5E1B976DC09, 0x3FEEA52AE6CDF6F4,
    0x3FEEA47EB03A5585, 0x3FEEA3DD1D1929FD, 0x3FEEA34634CCC320, 0x3FEEA2B9FEBC8FB7,
    0x3FEEA23882552225, 0x3FEEA1C1C70833F6, 0x3FEEA155D44CA973, 0x3FEEA0F4B19E9538,
    0x3FEEA09E667F3BCD, 0x3FEEA052FA75173E, 0x3FEEA012750BDABF, 0x3FEE9FDCDDD47645,
    0x3FEE9FB23C651A2F, 0x3FEE9F9298593AE5, 0x3FEE9F7DF9519484, 0x3FEE9F7466F42E87,
    0x3FEE9F75E8EC5F74, 0x3FEE9F8286EAD08A, 0x3FEE9F9A48A58174, 0x3FEE9FBD35D7CBFD,
    0x3FEE9FEB564267C9, 0x3FEEA024B1AB6E09, 0x3FEEA0694FDE5D3F, 0x3FEEA0B938AC1CF6,
    0x3FEEA11473EB0187, 0x3FEEA17B0976CFDB, 0x3FEEA1ED0130C132, 0x3FEEA26A62FF86F0,
    0x3FEEA2F336CF4E62, 0x3FEEA3878491C491, 0x3FEEA427543E1A12, 0x3FEEA4D2ADD106D9,
    0x3FEEA589994CCE13, 0x3FEEA64C1EB941F7, 0x3FEEA71A4623C7AD, 0x3FEEA7F4179F5B21,
    0x3FEEA8D99B4492ED, 0x3FEEA9CAD931A436, 0x3FEEAAC7D98A6699, 0x3FEEABD0A478580F,
    0x3FEEACE5422AA0DB, 0x3FEEAE05BAD61778, 0x3FEEAF3216B5448C, 0x3FEEB06A5E0866D9,
    0x3FEEB1AE99157736, 0x3FEEB2FED0282C8A, 0x3FEEB45B0B91FFC6, 0x3FEEB5C353AA2FE2,
    0x3FEEB737B0CDC5E5, 0x3FEEB8B82B5F98E5, 0x3FEEBA44CBC8520F, 0x3FEEBBDD9A7670B3,
    0x3FEEBD829FDE4E50, 0x3FEEBF33E47A22A2, 0x3FEEC0F170CA07BA, 0x3FEEC2BB4D53FE0D,
    0x3FEEC49182A3F090, 0x3FEEC674194BB8D5, 0x3FEEC86319E32323, 0x3FEECA5E8D07F29E,
    0x3FEECC667B5DE565, 0x3FEECE7AED8EB8BB, 0x3FEED09BEC4A2D33, 0x3FEED2C980460AD8,
    0x3FEED503B23E255D, 0x3FEED74A8AF46052, 0x3FEED99E1330B358, 0x3FEEDBFE53C12E59,
    0x3FEEDE6B5579FDBF, 0x3FEEE0E521356EBA, 0x3FEEE36BBFD3F37A, 0x3FEEE5FF3A3C2774,
    0x3FEEE89F995AD3AD, 0x3FEEEB4CE622F2FF, 0x3FEEEE07298DB666, 0x3FEEF0CE6C9A8952,
    0x3FEEF3A2B84F15FB, 0x3FEEF68415B749B1, 0x3FEEF9728DE5593A, 0x3FEEFC6E29F1C52A,
    0x3FEEFF76F2FB5E47, 0x3FEF028CF22749E4, 0x3FEF05B030A1064A, 0x3FEF08E0B79A6F1F,
    0x3FEF0C1E904BC1D2, 0x3FEF0F69C3F3A207, 0x3FEF12C25BD71E09, 0x3FEF16286141B33D,
    0x3FEF199BDD85529C, 0x3FEF1D1CD9FA652C, 0x3FEF20AB5FFFD07A, 0x3FEF244778FAFB22,
    0x3FEF27F12E57D14B, 0x3FEF2BA88988C933, 0x3FEF2F6D9406E7B5, 0x3FEF33405751C4DB,
    0x3FEF3720DCEF9069, 0x3FEF3B0F2E6D1675, 0x3FEF3F0B555DC3FA, 0x3FEF43155B5BAB74,
    0x3FEF472D4A07897C, 0x3FEF4B532B08C968, 0x3FEF4F87080D89F2, 0x3FEF53C8EACAA1D6,
    0x3FEF5818DCFBA487, 0x3FEF5C76E862E6D3, 0x3FEF60E316C98398, 0x3FEF655D71FF6075,
    0x3FEF69E603DB3285, 0x3FEF6E7CD63A8315, 0x3FEF7321F301B460, 0x3FEF77D5641C0658,
    0x3FEF7C97337B9B5F, 0x3FEF81676B197D17, 0x3FEF864614F5A129, 0x3FEF8B333B16EE12,
    0x3FEF902EE78B3FF6, 0x3FEF953924676D76, 0x3FEF9A51FBC74C83, 0x3FEF9F7977CDB740,
    0x3FEFA4AFA2A490DA, 0x3FEFA9F4867CCA6E, 0x3FEFAF482D8E67F1, 0x3FEFB4AAA2188510,
    0x3FEFBA1BEE615A27, 0x3FEFBF9C1CB6412A, 0x3FEFC52B376BBA97, 0x3FEFCAC948DD7274,
    0x3FEFD0765B6E4540, 0x3FEFD632798844F8, 0x3FEFDBFDAD9CBE14, 0x3FEFE1D802243C89,
    0x3FEFE7C1819E90D8, 0x3FEFEDBA3692D514, 0x3FEFF3C22B8F71F1, 0x3FEFF9D96B2A23D9,
};

// The functions below are templates over the double type D, so that the
// scalar forms (D = double) and the lane forms of exp_lanes.h and
// pow_lanes.h (D = lanes::Double) are one text: each lane performs exactly
// the scalar operations.  Code that runs them in lanes includes lanes.h
// before this header (see scalar_lanes.h).

// e^r for |r| < 0.0013539, before scaling.
template <class D>
[[gnu::always_inline]] inline D exp_polynomial(D r) {
  const D r2 = r * r;
  return 1.0 + (r + r2 * (0.5 + r * exp_c3));
}

// 2^(k/256) from the shifted value whose low bits hold k.
template <class U64>
[[gnu::always_inline]] inline auto exp2_of_step(U64 shifted_bits) {
  using namespace lanes;
  const U64 entry = gather(exp2_table_bits, shifted_bits & 255);
  return from_bits(entry + (shifted_bits << 44));
}

// e^w for |w| <= 88.8.
template <class D>
[[gnu::always_inline]] inline D exp_kernel(D w) {
  using namespace lanes;
  D kd = w * exp_inv_step + exp_shifter;
  const auto shifted_bits = to_bits(kd);
  kd = kd - exp_shifter;
  const D r = (w - kd * exp_step_hi) - kd * exp_step_lo;
  return exp2_of_step(shifted_bits) * exp_polynomial(r);
}

// e^(w + w_lo) for |w + w_lo| <= 88.8 and |w_lo| < 2^-8.
template <class D>
[[gnu::always_inline]] inline D exp_kernel(D w, D w_lo) {
  using namespace lanes;
  D kd = (w + w_lo) * exp_inv_step + exp_shifter;
  const auto shifted_bits = to_bits(kd);
  kd = kd - exp_shifter;
  const D r = ((w - kd * exp_step_hi) + w_lo) - kd * exp_step_lo;
  return exp2_of_step(shifted_bits) * exp_polynomial(r);
}

// Offset and width of the band of low bits around a float midpoint in which
// the approximation is not trusted (see the comment at the top).
inline constexpr std::uint32_t midpoint_band_start = 0x0FFFF800;  // 2^28 - 2048
inline constexpr std::int32_t midpoint_band_width = 4096;
inline constexpr std::uint32_t low29_mask = 0x1FFFFFFF;

// True (a bool, or a mask of each lane) when a lies more than 2048 ulp of
// double from every float midpoint.  The low 29 bits of a difference depend
// only on the low 29 bits of its operands, so the wrapping difference is
// taken on the low halves; the masked bits are below 2^29, so the signed
// comparison, the one lanes have, decides as an unsigned one would.
template <class D>
[[gnu::always_inline]] inline auto rounds_like_libm(D a) {
  using namespace lanes;
  const auto low = low_half(to_bits(a));
  return as_signed((low - midpoint_band_start) & low29_mask) > midpoint_band_width;
}

}  // namespace vornel

#endif

#include "platform/json/double_digits.h"

#include <array>
#include <bit>
#include <cstdint>

namespace kestrel::platform::json {
namespace {

// A number f × 2^e.
struct Binary {
  std::uint64_t f;
  int e;
};

// The product, its significand rounded to 64 bits (half up).
Binary times(Binary a, Binary b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a.f) * b.f;
  const auto high =
      static_cast<std::uint64_t>((product + (static_cast<unsigned __int128>(1) << 63)) >> 64);
  return {high, a.e + b.e + 64};
}

Binary normalized(Binary x) {
  const int shift = std::countl_zero(x.f);
  return {x.f << shift, x.e - shift};
}

struct PowerOfTen {
  std::uint64_t f;  // 10^k rounded to the nearest 64-bit significand
  int e;            // its binary exponent
  int k;
};

// 10^k for k = -300, -292, ..., 324.
constexpr std::array<PowerOfTen, 79> kPowers = {{
    {0xAB70FE17C79AC6CA, -1060, -300}, {0xFF77B1FCBEBCDC4F, -1034, -292},
    {0xBE5691EF416BD60C, -1007, -284}, {0x8DD01FAD907FFC3C, -980, -276},
    {0xD3515C2831559A83, -954, -268},  {0x9D71AC8FADA6C9B5, -927, -260},
    {0xEA9C227723EE8BCB, -901, -252},  {0xAECC49914078536D, -874, -244},
    {0x823C12795DB6CE57, -847, -236},  {0xC21094364DFB5637, -821, -228},
    {0x9096EA6F3848984F, -794, -220},  {0xD77485CB25823AC7, -768, -212},
    {0xA086CFCD97BF97F4, -741, -204},  {0xEF340A98172AACE5, -715, -196},
    {0xB23867FB2A35B28E, -688, -188},  {0x84C8D4DFD2C63F3B, -661, -180},
    {0xC5DD44271AD3CDBA, -635, -172},  {0x936B9FCEBB25C996, -608, -164},
    {0xDBAC6C247D62A584, -582, -156},  {0xA3AB66580D5FDAF6, -555, -148},
    {0xF3E2F893DEC3F126, -529, -140},  {0xB5B5ADA8AAFF80B8, -502, -132},
    {0x87625F056C7C4A8B, -475, -124},  {0xC9BCFF6034C13053, -449, -116},
    {0x964E858C91BA2655, -422, -108},  {0xDFF9772470297EBD, -396, -100},
    {0xA6DFBD9FB8E5B88F, -369, -92},   {0xF8A95FCF88747D94, -343, -84},
    {0xB94470938FA89BCF, -316, -76},   {0x8A08F0F8BF0F156B, -289, -68},
    {0xCDB02555653131B6, -263, -60},   {0x993FE2C6D07B7FAC, -236, -52},
    {0xE45C10C42A2B3B06, -210, -44},   {0xAA242499697392D3, -183, -36},
    {0xFD87B5F28300CA0E, -157, -28},   {0xBCE5086492111AEB, -130, -20},
    {0x8CBCCC096F5088CC, -103, -12},   {0xD1B71758E219652C, -77, -4},
    {0x9C40000000000000, -50, 4},      {0xE8D4A51000000000, -24, 12},
    {0xAD78EBC5AC620000, 3, 20},       {0x813F3978F8940984, 30, 28},
    {0xC097CE7BC90715B3, 56, 36},      {0x8F7E32CE7BEA5C70, 83, 44},
    {0xD5D238A4ABE98068, 109, 52},     {0x9F4F2726179A2245, 136, 60},
    {0xED63A231D4C4FB27, 162, 68},     {0xB0DE65388CC8ADA8, 189, 76},
    {0x83C7088E1AAB65DB, 216, 84},     {0xC45D1DF942711D9A, 242, 92},
    {0x924D692CA61BE758, 269, 100},    {0xDA01EE641A708DEA, 295, 108},
    {0xA26DA3999AEF774A, 322, 116},    {0xF209787BB47D6B85, 348, 124},
    {0xB454E4A179DD1877, 375, 132},    {0x865B86925B9BC5C2, 402, 140},
    {0xC83553C5C8965D3D, 428, 148},    {0x952AB45CFA97A0B3, 455, 156},
    {0xDE469FBD99A05FE3, 481, 164},    {0xA59BC234DB398C25, 508, 172},
    {0xF6C69A72A3989F5C, 534, 180},    {0xB7DCBF5354E9BECE, 561, 188},
    {0x88FCF317F22241E2, 588, 196},    {0xCC20CE9BD35C78A5, 614, 204},
    {0x98165AF37B2153DF, 641, 212},    {0xE2A0B5DC971F303A, 667, 220},
    {0xA8D9D1535CE3B396, 694, 228},    {0xFB9B7CD9A4A7443C, 720, 236},
    {0xBB764C4CA7A44410, 747, 244},    {0x8BAB8EEFB6409C1A, 774, 252},
    {0xD01FEF10A657842C, 800, 260},    {0x9B10A4E5E9913129, 827, 268},
    {0xE7109BFBA19C0C9D, 853, 276},    {0xAC2820D9623BF429, 880, 284},
    {0x80444B5E7AA7CF85, 907, 292},    {0xBF21E44003ACDD2D, 933, 300},
    {0x8E679C2F5E44FF8F, 960, 308},    {0xD433179D9C8CB841, 986, 316},
    {0x9E19DB92B4E31BA9, 1013, 324},
}};

// The product of a significand with the chosen power has a binary exponent
// in [kAlpha, kGamma], so that its integral part fits 32 bits.
constexpr int kAlpha = -60;

const PowerOfTen& powerFor(int binaryExponent) {
  // k = ceil((kAlpha - e - 1) × log10(2)), with log10(2) ≈ 78913 / 2^18,
  // exact for the exponents of doubles.
  const int f = kAlpha - binaryExponent - 1;
  const int k = (f * 78913) / (1 << 18) + (f > 0 ? 1 : 0);
  const int index = (300 + k + 7) / 8;
  return kPowers[static_cast<std::size_t>(index)];
}

// The largest power of ten not above n (n > 0), and its number of digits.
std::uint32_t largestPowerOfTen(std::uint32_t n, int& digits) {
  std::uint32_t power = 1;
  digits = 1;
  while (n / power >= 10) {
    power *= 10;
    ++digits;
  }
  return power;
}

// Moves the last digit down while that brings the digits closer to the
// value and keeps them inside the interval.
void roundTowardsValue(DoubleDigits& out, std::uint64_t distance, std::uint64_t delta,
                       std::uint64_t rest, std::uint64_t unit) {
  while (rest < distance && delta - rest >= unit &&
         (rest + unit < distance || distance - rest > rest + unit - distance)) {
    --out.digits[out.length - 1];
    rest += unit;
  }
}

}  // namespace

DoubleDigits doubleDigits(double value) {
  constexpr int kSignificandBits = 52;
  constexpr int kBias = 1023 + kSignificandBits;
  constexpr std::uint64_t kHidden = std::uint64_t{1} << kSignificandBits;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t biased = bits >> kSignificandBits;
  const std::uint64_t fraction = bits & (kHidden - 1);
  const Binary v = biased == 0 ? Binary{fraction, 1 - kBias}
                               : Binary{fraction + kHidden, static_cast<int>(biased) - kBias};

  // The halfway points to the neighbouring doubles; the lower one is nearer
  // when the significand is a power of two (and the double not the smallest
  // normal one).
  const Binary upper = normalized({2 * v.f + 1, v.e - 1});
  const bool lowerCloser = fraction == 0 && biased > 1;
  Binary lower = lowerCloser ? Binary{4 * v.f - 1, v.e - 2} : Binary{2 * v.f - 1, v.e - 1};
  lower = {lower.f << (lower.e - upper.e), upper.e};

  const PowerOfTen& power = powerFor(upper.e);
  const Binary scale{power.f, power.e};
  const Binary w = times(normalized(v), scale);
  // One unit in from each end, for the errors of the products.
  const Binary low{times(lower, scale).f + 1, upper.e + scale.e + 64};
  const Binary high{times(upper, scale).f - 1, low.e};

  DoubleDigits out{};
  out.exponent = -power.k;
  const int shift = -high.e;
  const std::uint64_t one = std::uint64_t{1} << shift;
  std::uint64_t delta = high.f - low.f;
  std::uint64_t distance = high.f - w.f;
  auto integral = static_cast<std::uint32_t>(high.f >> shift);
  std::uint64_t fractional = high.f & (one - 1);

  int digitsLeft = 0;
  std::uint32_t power10 = largestPowerOfTen(integral, digitsLeft);
  while (digitsLeft > 0) {
    out.digits[out.length++] = static_cast<char>('0' + integral / power10);
    integral %= power10;
    --digitsLeft;
    const std::uint64_t rest = (std::uint64_t{integral} << shift) + fractional;
    if (rest <= delta) {
      out.exponent += digitsLeft;
      roundTowardsValue(out, distance, delta, rest, std::uint64_t{power10} << shift);
      return out;
    }
    power10 /= 10;
  }
  for (;;) {
    fractional *= 10;
    out.digits[out.length++] = static_cast<char>('0' + (fractional >> shift));
    fractional &= one - 1;
    --out.exponent;
    delta *= 10;
    distance *= 10;
    if (fractional <= delta) break;
  }
  roundTowardsValue(out, distance, delta, fractional, one);
  return out;
}

}  // namespace kestrel::platform::json

// Compiled once per CPU target (foreach_target.h re-includes this file); the
// exported wrappers at the end pick the best target the CPU supports.
//
// Loops run over whole vectors; the last partial vector is handled by
// re-reading the final full vector and ignoring (or recomputing identically)
// the lanes already done, so there is no long scalar tail. Only buffers
// shorter than one vector take the scalar path.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pixstat_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "pixstat_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace pixstat {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using DU8 = hn::ScalableTag<uint8_t>;
using DI16 = hn::ScalableTag<int16_t>;
using DI32 = hn::ScalableTag<int32_t>;

int64_t CurrentTarget() { return HWY_TARGET; }

// ---------------------------------------------------------------------------
// Difference tests on bytes. p - r > limit is decided without widening:
//   limit >= 0:  p > r + limit          <=>  sat(p - sat(r + limit)) != 0
//   limit <  0:  r - p <= -limit - 1    <=>  sat(sat(r - p) - k) == 0
// with the byte limit (limit or k) capped at 255, which keeps both exact.

uint8_t ByteLimit(int32_t limit) {
  const int64_t k = limit >= 0 ? int64_t{limit} : -int64_t{limit} - 1;
  return static_cast<uint8_t>(k > 255 ? 255 : k);
}

template <bool kNonNegative, class V>
HWY_INLINE auto DifferenceAbove(DU8 d, V p, V r, V limit) {
  if constexpr (kNonNegative) {
    return hn::Ne(hn::SaturatedSub(p, hn::SaturatedAdd(r, limit)), hn::Zero(d));
  } else {
    return hn::Eq(hn::SaturatedSub(hn::SaturatedSub(r, p), limit), hn::Zero(d));
  }
}

// ---------------------------------------------------------------------------
// sum_pixel

void SumPixelScalar(const uint8_t* picture, const uint8_t* reference, size_t count,
                    int32_t threshold, SumTotals& totals) {
  for (size_t i = 0; i < count; ++i) {
    const int32_t p = picture[i];
    if (p > totals.max) totals.max = static_cast<uint8_t>(p);
    if (p < totals.min) totals.min = static_cast<uint8_t>(p);
    const int32_t difference = p - reference[i];
    if (difference > threshold) {
      totals.sum += difference;
      ++totals.hits;
    }
  }
}

template <class V>
uint8_t MinLane(DU8 d, V v) {
  alignas(64) uint8_t lanes[HWY_MAX_BYTES];
  hn::Store(v, d, lanes);
  uint8_t least = 255;
  for (size_t i = 0; i < hn::Lanes(d); ++i) least = lanes[i] < least ? lanes[i] : least;
  return least;
}

template <class V>
uint8_t MaxLane(DU8 d, V v) {
  alignas(64) uint8_t lanes[HWY_MAX_BYTES];
  hn::Store(v, d, lanes);
  uint8_t greatest = 0;
  for (size_t i = 0; i < hn::Lanes(d); ++i) greatest = lanes[i] > greatest ? lanes[i] : greatest;
  return greatest;
}

template <bool kNonNegative>
void SumPixelVectors(const uint8_t* HWY_RESTRICT picture, const uint8_t* HWY_RESTRICT reference,
                     size_t count, int32_t threshold, SumTotals& totals) {
  const DU8 d;
  const hn::Repartition<uint64_t, DU8> d64;
  const size_t lanes = hn::Lanes(d);
  const auto limit = hn::Set(d, ByteLimit(threshold));
  auto least = hn::Set(d, uint8_t{255});
  auto greatest = hn::Zero(d);
  auto picture_sum = hn::Zero(d64);
  auto reference_sum = hn::Zero(d64);
  size_t hits = 0;

  // The sum of counted differences is the sum of counted picture bytes minus
  // the sum of counted reference bytes; both add up without widening.
  const auto accumulate = [&](size_t at, auto counted_lanes) HWY_ATTR {
    const auto p = hn::LoadU(d, picture + at);
    const auto r = hn::LoadU(d, reference + at);
    least = hn::Min(least, p);
    greatest = hn::Max(greatest, p);
    const auto counted = hn::And(counted_lanes, DifferenceAbove<kNonNegative>(d, p, r, limit));
    picture_sum = hn::Add(picture_sum, hn::SumsOf8(hn::IfThenElseZero(counted, p)));
    reference_sum = hn::Add(reference_sum, hn::SumsOf8(hn::IfThenElseZero(counted, r)));
    hits += hn::CountTrue(d, counted);
  };

  size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    accumulate(i, hn::FirstN(d, lanes));
  }
  if (i < count) {
    const size_t start = count - lanes;
    accumulate(start, hn::Not(hn::FirstN(d, i - start)));
  }

  totals.min = MinLane(d, least);
  totals.max = MaxLane(d, greatest);
  totals.hits = hits;
  totals.sum = static_cast<int64_t>(hn::GetLane(hn::SumOfLanes(d64, picture_sum))) -
               static_cast<int64_t>(hn::GetLane(hn::SumOfLanes(d64, reference_sum)));
}

SumTotals SumPixelPass(const uint8_t* picture, const uint8_t* reference, size_t count,
                       int32_t threshold) {
  SumTotals totals;
  if (count < hn::Lanes(DU8())) {
    SumPixelScalar(picture, reference, count, threshold, totals);
  } else if (threshold >= 0) {
    SumPixelVectors<true>(picture, reference, count, threshold, totals);
  } else {
    SumPixelVectors<false>(picture, reference, count, threshold, totals);
  }
  return totals;
}

// ---------------------------------------------------------------------------
// search_max_pixel: vectors only look for a lane that beats best; the rare
// vector that has one is walked in order, which keeps strictness and ties.

int64_t SearchMaxScalar(const uint8_t* picture, const uint8_t* reference, size_t from,
                        size_t to, int32_t& best, int64_t found) {
  for (size_t i = from; i < to; ++i) {
    const int32_t difference = int32_t{picture[i]} - int32_t{reference[i]};
    if (difference > best) {
      best = difference;
      found = static_cast<int64_t>(i);
    }
  }
  return found;
}

struct HitVector {
  size_t start;  // first lane of the vector; count when there is none
  size_t from;   // first lane not examined before
};

template <bool kNonNegative>
HitVector FindHitVector(const uint8_t* HWY_RESTRICT picture, const uint8_t* HWY_RESTRICT reference,
                        size_t from, size_t count, int32_t best) {
  const DU8 d;
  const size_t lanes = hn::Lanes(d);
  const auto limit = hn::Set(d, ByteLimit(best));
  size_t i = from;
  for (; i + lanes <= count; i += lanes) {
    const auto p = hn::LoadU(d, picture + i);
    const auto r = hn::LoadU(d, reference + i);
    if (!hn::AllFalse(d, DifferenceAbove<kNonNegative>(d, p, r, limit))) {
      return {i, i};
    }
  }
  if (i < count) {
    const size_t start = count - lanes;
    const auto p = hn::LoadU(d, picture + start);
    const auto r = hn::LoadU(d, reference + start);
    const auto fresh = hn::Not(hn::FirstN(d, i - start));
    if (!hn::AllFalse(d, hn::And(fresh, DifferenceAbove<kNonNegative>(d, p, r, limit)))) {
      return {start, i};
    }
  }
  return {count, count};
}

int64_t SearchMaxPass(const uint8_t* picture, const uint8_t* reference, size_t count,
                      int32_t& best) {
  const size_t lanes = hn::Lanes(DU8());
  if (count < lanes) {
    return SearchMaxScalar(picture, reference, 0, count, best, -1);
  }
  int64_t found = -1;
  size_t next = 0;
  // A difference never exceeds 255, so once best reaches it the rest is moot.
  while (next < count && best < 255) {
    const HitVector hit = best >= 0 ? FindHitVector<true>(picture, reference, next, count, best)
                                    : FindHitVector<false>(picture, reference, next, count, best);
    if (hit.start == count) {
      break;
    }
    next = hit.start + lanes;
    found = SearchMaxScalar(picture, reference, hit.from, next, best, found);
  }
  return found;
}

// ---------------------------------------------------------------------------
// A store across two cache lines costs about two. Loops that write a separate
// buffer do one unaligned vector at 0 and go on from the first element where
// stores are whole-vector aligned (the overlap is recomputed alike); this is
// that element, or 0 when the buffer is aligned or can never be.

template <typename T>
size_t AlignedStart(const T* destination, size_t lanes) {
  const auto address = reinterpret_cast<uintptr_t>(destination);
  const size_t misalignment = (address / sizeof(T)) % lanes;
  if (address % sizeof(T) != 0 || misalignment == 0) {
    return 0;
  }
  return lanes - misalignment;
}

// ---------------------------------------------------------------------------
// universal modes 1, 3, 4: bytes to words. The words never overlap the bytes,
// so the last vector may simply be recomputed.

template <class Op>
void BytesToWords(const uint8_t* HWY_RESTRICT bytes_a, const uint8_t* HWY_RESTRICT bytes_b,
                  int16_t* HWY_RESTRICT words, size_t count, Op op) {
  const DI16 d16;
  const hn::Rebind<uint8_t, DI16> d8;
  const size_t lanes = hn::Lanes(d16);
  if (count < lanes) {
    for (size_t i = 0; i < count; ++i) {
      const int32_t b = Op::kTwoInputs ? int32_t{bytes_b[i]} : 0;
      words[i] = static_cast<int16_t>(op(int32_t{bytes_a[i]}, b));
    }
    return;
  }
  const auto step = [&](size_t at) HWY_ATTR {
    const auto a = hn::PromoteTo(d16, hn::LoadU(d8, bytes_a + at));
    if constexpr (Op::kTwoInputs) {
      hn::StoreU(op(a, hn::PromoteTo(d16, hn::LoadU(d8, bytes_b + at))), d16, words + at);
    } else {
      hn::StoreU(a, d16, words + at);
    }
  };
  size_t i = AlignedStart(words, lanes);
  if (i != 0) step(0);
  for (; i + lanes <= count; i += lanes) step(i);
  if (i < count) step(count - lanes);
}

struct Widen {
  static constexpr bool kTwoInputs = false;
  int32_t operator()(int32_t a, int32_t) const { return a; }
};
struct Add {
  static constexpr bool kTwoInputs = true;
  int32_t operator()(int32_t a, int32_t b) const { return a + b; }
  template <class V> V operator()(V a, V b) const { return hn::Add(a, b); }
};
struct Subtract {
  static constexpr bool kTwoInputs = true;
  int32_t operator()(int32_t a, int32_t b) const { return a - b; }
  template <class V> V operator()(V a, V b) const { return hn::Sub(a, b); }
};

void WidenBytes(const uint8_t* bytes, int16_t* words, size_t count) {
  BytesToWords(bytes, nullptr, words, count, Widen());
}
void AddBytes(const uint8_t* bytes_a, const uint8_t* bytes_b, int16_t* words, size_t count) {
  BytesToWords(bytes_a, bytes_b, words, count, Add());
}
void SubtractBytes(const uint8_t* bytes_a, const uint8_t* bytes_b, int16_t* words, size_t count) {
  BytesToWords(bytes_a, bytes_b, words, count, Subtract());
}

// ---------------------------------------------------------------------------
// universal mode 5: words / value, low 8 bits kept (see WordDivisor for the
// arithmetic; divide_word is its scalar twin). Two word vectors make one byte
// vector. Once the words arrive in time the loop is bound by arithmetic, so
// every instruction counts: on AVX-512 a pair of vectors takes ten (four for
// each vector, two to pack them; two more when quotients need masking). The
// scalar target has one lane per vector, nothing to pair, and takes the plain
// loop.

#if HWY_TARGET != HWY_SCALAR

using DW16 = hn::Repartition<int16_t, DU8>;  // two of these fill one DU8

// The low bytes of two word vectors, lo's first. When every word fits a
// signed byte, one saturating pack (and on AVX2/AVX-512 a fix of its
// per-block order) does it without masking the high bytes off first.
template <bool kFitsInt8, class D8, class V16>
HWY_INLINE hn::Vec<D8> LowBytes(D8 d8, V16 lo, V16 hi) {
  if constexpr (kFitsInt8) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    const __m512i packed = _mm512_packs_epi16(lo.raw, hi.raw);
    return hn::Vec<D8>{_mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), packed)};
#elif HWY_TARGET == HWY_AVX2
    return hn::Vec<D8>{_mm256_permute4x64_epi64(_mm256_packs_epi16(lo.raw, hi.raw), 0xD8)};
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
    return hn::Vec<D8>{_mm_packs_epi16(lo.raw, hi.raw)};
#endif
  }
  return hn::ConcatEven(d8, hn::BitCast(d8, hi), hn::BitCast(d8, lo));
}

// (word bits * M) >> 16, less negative_fixup where the word is negative,
// shifted right arithmetically by shift.
template <class D16>
struct WordQuotient {
  hn::Vec<hn::RebindToUnsigned<D16>> multiplier, negative_fixup;
  hn::Vec<D16> shift;  // per lane, for AVX-512's variable shift
  int shift_count;     // the same, for the other targets

  HWY_INLINE hn::Vec<D16> operator()(D16 d16, hn::Vec<D16> w) const {
    const hn::RebindToUnsigned<D16> du16;
    const auto high = hn::MulHigh(hn::BitCast(du16, w), multiplier);
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // A compare into a mask register and a masked subtract: two operations,
    // and the compare runs beside the multiplies and shifts.
    const auto negative = hn::Lt(w, hn::Zero(d16));
    const hn::Vec<D16> fixed{_mm512_mask_sub_epi16(high.raw, negative.raw, high.raw,
                                                   negative_fixup.raw)};
    return hn::Shr(fixed, shift);  // per-lane count: one instruction
#else
    const auto negative = hn::BitCast(du16, hn::ShiftRight<15>(w));
    const auto fixed = hn::BitCast(d16, hn::Sub(high, hn::And(negative, negative_fixup)));
    return hn::ShiftRightSame(fixed, shift_count);
#endif
  }
};

struct WordIdentity {
  template <class D16>
  HWY_INLINE hn::Vec<D16> operator()(D16, hn::Vec<D16> w) const {
    return w;
  }
};

template <bool kFitsInt8, bool kNegative, class Quotient>
void DivideWordVectors(const int16_t* HWY_RESTRICT words, uint8_t* HWY_RESTRICT bytes,
                       size_t count, const Quotient quotient) {
  const DU8 d8;
  const DW16 d16;
  const size_t lanes = hn::Lanes(d8);
  const size_t half = hn::Lanes(d16);
  const auto step = [&](size_t at) HWY_ATTR {
    auto result = LowBytes<kFitsInt8>(d8, quotient(d16, hn::LoadU(d16, words + at)),
                                      quotient(d16, hn::LoadU(d16, words + at + half)));
    // The low byte of -q is minus the low byte of q.
    if constexpr (kNegative) result = hn::Sub(hn::Zero(d8), result);
    hn::StoreU(result, d8, bytes + at);
  };
  size_t i = AlignedStart(bytes, lanes);
  if (i != 0) step(0);
  // The hardware prefetchers alone leave this loop waiting on the words;
  // asking for them 1 KiB ahead keeps it busy.
  constexpr size_t kAhead = 512;  // words
  for (; i + kAhead + lanes <= count; i += lanes) {
    hwy::Prefetch(words + i + kAhead);
    hwy::Prefetch(words + i + kAhead + half);
    step(i);
  }
  for (; i + lanes <= count; i += lanes) step(i);
  if (i < count) step(count - lanes);
}

template <bool kNegative>
void DivideWordsBy(const int16_t* words, uint8_t* bytes, size_t count,
                   const WordDivisor& divisor) {
  const DW16 d16;
  const hn::RebindToUnsigned<DW16> du16;
  if (divisor.identity) {
    DivideWordVectors<false, kNegative>(words, bytes, count, WordIdentity());
    return;
  }
  const WordQuotient<DW16> quotient{
      hn::Set(du16, divisor.multiplier), hn::Set(du16, divisor.negative_fixup),
      hn::Set(d16, divisor.shift), divisor.shift};
  if (divisor.int8_quotients) {
    DivideWordVectors<true, kNegative>(words, bytes, count, quotient);
  } else {
    DivideWordVectors<false, kNegative>(words, bytes, count, quotient);
  }
}

#endif  // HWY_TARGET != HWY_SCALAR

void DivideWords(const int16_t* words, uint8_t* bytes, size_t count, const WordDivisor& divisor) {
#if HWY_TARGET != HWY_SCALAR
  if (count >= hn::Lanes(DU8())) {
    if (divisor.negative) {
      DivideWordsBy<true>(words, bytes, count, divisor);
    } else {
      DivideWordsBy<false>(words, bytes, count, divisor);
    }
    return;
  }
#endif
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(int32_t{words[i]} / divisor.value);
  }
}

// ---------------------------------------------------------------------------
// universal mode 6: per-pixel maximum in place. Recomputing a lane already
// done gives the same byte, so the last vector may overlap.

void MaxBytes(uint8_t* HWY_RESTRICT bytes_a, const uint8_t* HWY_RESTRICT bytes_b, size_t count) {
  const DU8 d;
  const size_t lanes = hn::Lanes(d);
  if (count < lanes) {
    for (size_t i = 0; i < count; ++i) {
      if (bytes_b[i] > bytes_a[i]) bytes_a[i] = bytes_b[i];
    }
    return;
  }
  size_t i = 0;
  for (; i + 2 * lanes <= count; i += 2 * lanes) {
    const auto first = hn::Max(hn::LoadU(d, bytes_a + i), hn::LoadU(d, bytes_b + i));
    const auto second =
        hn::Max(hn::LoadU(d, bytes_a + i + lanes), hn::LoadU(d, bytes_b + i + lanes));
    hn::StoreU(first, d, bytes_a + i);
    hn::StoreU(second, d, bytes_a + i + lanes);
  }
  for (; i + lanes <= count; i += lanes) {
    hn::StoreU(hn::Max(hn::LoadU(d, bytes_a + i), hn::LoadU(d, bytes_b + i)), d, bytes_a + i);
  }
  if (i < count) {
    const size_t start = count - lanes;
    hn::StoreU(hn::Max(hn::LoadU(d, bytes_a + start), hn::LoadU(d, bytes_b + start)), d,
               bytes_a + start);
  }
}

// ---------------------------------------------------------------------------
// universal mode 7: clamp((a - b) * w / value, 0, 255) in place.

uint8_t ShadeScalar(uint8_t a, uint8_t b, int16_t w, int32_t value) {
  const int32_t quotient = (int32_t{a} - int32_t{b}) * int32_t{w} / value;
  return static_cast<uint8_t>(quotient < 0 ? 0 : (quotient > 255 ? 255 : quotient));
}

void ShadeBytes(uint8_t* bytes_a, const uint8_t* bytes_b, const int16_t* words, size_t count,
                const ShadingDivisor& divisor) {
  const DI32 d32;
  const hn::Rebind<float, DI32> df;
  const hn::Rebind<uint8_t, DI32> d8;
  const hn::Rebind<int16_t, DI32> d16;
  const size_t lanes = hn::Lanes(d32);
  if (count < lanes) {
    for (size_t i = 0; i < count; ++i) {
      bytes_a[i] = ShadeScalar(bytes_a[i], bytes_b[i], words[i], divisor.value);
    }
    return;
  }
  // A negative divisor divides the negated product by |value|: swap the bytes.
  const uint8_t* minuend = divisor.negative ? bytes_b : bytes_a;
  const uint8_t* subtrahend = divisor.negative ? bytes_a : bytes_b;
  const auto d = hn::Set(d32, divisor.divisor);
  const auto reciprocal = hn::Set(df, divisor.reciprocal);
  const auto most = hn::Set(df, 256.0f);
  const auto shade = [&](size_t at) HWY_ATTR {
    const auto a = hn::PromoteTo(d32, hn::LoadU(d8, minuend + at));
    const auto b = hn::PromoteTo(d32, hn::LoadU(d8, subtrahend + at));
    const auto w = hn::PromoteTo(d32, hn::LoadU(d16, words + at));
    const auto n = hn::Mul(hn::Sub(a, b), w);  // |n| < 2^23: exact as a float
    // The reciprocal is rounded up, so the estimate is never below the true
    // quotient and at most one above it. Quotients from 256 up all clamp to
    // 255; capping first keeps q * d within 32 bits.
    auto q = hn::ConvertTo(d32, hn::Min(hn::Mul(hn::ConvertTo(df, n), reciprocal), most));
    const auto remainder = hn::Sub(n, hn::Mul(q, d));
    q = hn::Add(q, hn::ShiftRight<31>(remainder));  // -1 where one too many
    return hn::DemoteTo(d8, q);                     // saturates to 0 .. 255
  };
  // Written in place: the overlapping last vector is computed from the
  // original bytes before the loop and stored after it.
  const size_t last = count - lanes;
  const auto last_result = shade(last);
  for (size_t i = 0; i < last; i += lanes) {
    hn::StoreU(shade(i), d8, bytes_a + i);
  }
  hn::StoreU(last_result, d8, bytes_a + last);
}

}  // namespace HWY_NAMESPACE
}  // namespace pixstat
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pixstat {

HWY_EXPORT(CurrentTarget);
HWY_EXPORT(SumPixelPass);
HWY_EXPORT(SearchMaxPass);
HWY_EXPORT(WidenBytes);
HWY_EXPORT(AddBytes);
HWY_EXPORT(SubtractBytes);
HWY_EXPORT(DivideWords);
HWY_EXPORT(MaxBytes);
HWY_EXPORT(ShadeBytes);

int64_t dispatched_target() { return HWY_DYNAMIC_DISPATCH(CurrentTarget)(); }

SumTotals sum_pixel_pass(const uint8_t* picture, const uint8_t* reference, size_t count,
                         int32_t threshold) {
  return HWY_DYNAMIC_DISPATCH(SumPixelPass)(picture, reference, count, threshold);
}

int64_t search_max_pass(const uint8_t* picture, const uint8_t* reference, size_t count,
                        int32_t& best) {
  return HWY_DYNAMIC_DISPATCH(SearchMaxPass)(picture, reference, count, best);
}

void widen_bytes(const uint8_t* bytes, int16_t* words, size_t count) {
  HWY_DYNAMIC_DISPATCH(WidenBytes)(bytes, words, count);
}

void add_bytes(const uint8_t* bytes_a, const uint8_t* bytes_b, int16_t* words, size_t count) {
  HWY_DYNAMIC_DISPATCH(AddBytes)(bytes_a, bytes_b, words, count);
}

void subtract_bytes(const uint8_t* bytes_a, const uint8_t* bytes_b, int16_t* words,
                    size_t count) {
  HWY_DYNAMIC_DISPATCH(SubtractBytes)(bytes_a, bytes_b, words, count);
}

void divide_words(const int16_t* words, uint8_t* bytes, size_t count,
                  const WordDivisor& divisor) {
  HWY_DYNAMIC_DISPATCH(DivideWords)(words, bytes, count, divisor);
}

void max_bytes(uint8_t* bytes_a, const uint8_t* bytes_b, size_t count) {
  HWY_DYNAMIC_DISPATCH(MaxBytes)(bytes_a, bytes_b, count);
}

void shade_bytes(uint8_t* bytes_a, const uint8_t* bytes_b, const int16_t* words, size_t count,
                 const ShadingDivisor& divisor) {
  HWY_DYNAMIC_DISPATCH(ShadeBytes)(bytes_a, bytes_b, words, count, divisor);
}

}  // namespace pixstat
#endif  // HWY_ONCE

#pragma once

#include <emmintrin.h>

#include <algorithm>

/**
    Two channels' floats side by side in the low two lanes of an SSE register (left in lane 0,
    right in lane 1; the upper lanes are carried along and ignored), with the arithmetic the
    filters use. Every operation rounds each lane exactly as the same operation on a float does, so
    a filter written once as a template runs on float for one channel and on FloatPair for two and
    gives the same samples either way. SSE2 is part of every x86-64 processor.

    A float mixes in as the same value in both lanes. Audio thread; plain value, never allocates.
*/
struct FloatPair
{
    __m128 v;

    FloatPair() noexcept : v (_mm_setzero_ps()) {}
    explicit FloatPair (__m128 lanes) noexcept : v (lanes) {}
    FloatPair (float both) noexcept : v (_mm_set1_ps (both)) {}
    FloatPair (float left, float right) noexcept : v (_mm_setr_ps (left, right, 0.0f, 0.0f)) {}

    /** The two floats at p (left, then right). */
    static FloatPair load (const float* p) noexcept
    {
        return FloatPair (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p)));
    }

    /** Writes left and right to p[0] and p[1]. */
    void store (float* p) const noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }

    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }

    FloatPair& operator+= (FloatPair o) noexcept { v = _mm_add_ps (v, o.v); return *this; }
    FloatPair& operator-= (FloatPair o) noexcept { v = _mm_sub_ps (v, o.v); return *this; }
};

inline FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return FloatPair (_mm_add_ps (a.v, b.v)); }
inline FloatPair operator- (FloatPair a, FloatPair b) noexcept { return FloatPair (_mm_sub_ps (a.v, b.v)); }
inline FloatPair operator* (FloatPair a, FloatPair b) noexcept { return FloatPair (_mm_mul_ps (a.v, b.v)); }
inline FloatPair operator/ (FloatPair a, FloatPair b) noexcept { return FloatPair (_mm_div_ps (a.v, b.v)); }

/** std::clamp (x, low, high) for each lane, a non-number staying one as it does there. */
inline float clampLanes (float x, float low, float high) noexcept { return std::clamp (x, low, high); }

inline FloatPair clampLanes (FloatPair x, float low, float high) noexcept
{
    // maxps and minps return their second operand when either is a non-number: x goes second.
    return FloatPair (_mm_min_ps (_mm_set1_ps (high), _mm_max_ps (_mm_set1_ps (low), x.v)));
}

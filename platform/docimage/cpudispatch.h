// Runs a pixel loop in a copy compiled for AVX2 when the processor has it,
// and in the baseline copy otherwise: the loop's body is written once, as
// an always-inlined function, and each copy is vectorised for its target.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DOCIMAGE_X86 1
#define DOCIMAGE_INLINE inline __attribute__((always_inline))
#define DOCIMAGE_AVX2 __attribute__((target("avx2")))
#else
#define DOCIMAGE_X86 0
#define DOCIMAGE_INLINE inline
#define DOCIMAGE_AVX2
#endif

namespace docimage {

inline bool HasAvx2() {
#if DOCIMAGE_X86
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

inline bool HasAvx512Vbmi() {
#if DOCIMAGE_X86
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace docimage

// DOCIMAGE_DISPATCH(Name, (params), (args)): defines Name(params) that calls
// Name##Body(args), the body compiled twice.
#define DOCIMAGE_DISPATCH(Name, Params, Args)                      \
  static DOCIMAGE_AVX2 void Name##Avx2 Params { Name##Body Args; } \
  static void Name##Base Params { Name##Body Args; }               \
  static void Name Params {                                        \
    if (::docimage::HasAvx2())                                     \
      Name##Avx2 Args;                                             \
    else                                                           \
      Name##Base Args;                                             \
  }

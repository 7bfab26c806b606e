#include "platform/CpuFeatures.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The header's inline helpers are C and return _Bool, which clang does not take in C++.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define OV_CPU_FEATURES 1
#endif

namespace platform {

bool CpuHasCarrylessMultiply() {
#ifdef OV_CPU_FEATURES
    return CPU_FEATURE_ACTIVE(PCLMULQDQ) && CPU_FEATURE_ACTIVE(SSE4_1);
#else
    return false;
#endif
}

bool CpuHasWideBytePermute() {
#ifdef OV_CPU_FEATURES
    return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VBMI);
#else
    return false;
#endif
}

} // namespace platform

// What the processor (and the system, for the wide registers) lets the program use. The
// answers come from what the dynamic loader found at start: asking costs no instruction and
// nothing runs at start-up on our behalf.
#pragma once

namespace platform {

// Carry-less multiplication with SSE4.1 (PCLMULQDQ, SSE4_1).
bool CpuHasCarrylessMultiply();
// Byte permutes across 512-bit registers (AVX512F, AVX512BW, AVX512_VBMI).
bool CpuHasWideBytePermute();

} // namespace platform

// The block signature and the CRC of the store format, and the algebra that lets the
// recovery scanner take the CRC of any stretch of a chunk from per-unit checkpoints.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ov {

// Block signature: x = ib XOR bid; the low 16 bits of x XOR (x >> 16).
uint16_t ComputeSig(uint64_t ib, uint64_t bid);

// CRC-32 with the reflected polynomial 0xEDB88320, continued from crc, no final inversion;
// carry-less multiplication where the processor has it.
uint32_t ComputeCRC(uint32_t crc, const void* data, size_t size);
// The same with tables only, whatever the processor offers (the check of the fast path).
uint32_t ComputeCrcPortable(uint32_t crc, const void* data, size_t size);

// The CRC (from 0) of every whole 64-byte prefix of data: out[k] for the first 64 * k bytes,
// k = 0..units (out holds units + 1 values). One pass over the data.
void ComputeCrcCheckpoints(const void* data, size_t units, uint32_t* out);

// CRC of A followed by B, from the CRC of A, the CRC of B (each started from 0) and the
// length of B.
uint32_t CrcCombine(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

}  // namespace ov

// The store format's fixed geometry, one table per variant (ANSI, Unicode, Unicode with
// 4096-byte pages): where the header keeps its fields, where a B-tree page keeps its
// metadata and entries, and where a block trailer keeps its fields. Every reader of the
// engine (node database, recovery scan) takes its offsets from here. The test builder
// keeps its own constants on purpose: it is the independent check.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ov {

// File format codes as the reader reports them.
enum : int { kFormatUnicode = 0, kFormatAnsi = 1 };

// Page types (ptype of the page trailer).
enum : uint8_t { kPageTypeBbt = 0x80, kPageTypeNbt = 0x81 };

// Node id types (low 5 bits of a node id).
inline uint32_t NidType(uint64_t nid) { return uint32_t(nid) & 0x1F; }
enum : uint32_t { NID_TYPE_NORMAL_FOLDER = 2, NID_TYPE_NORMAL_MESSAGE = 4 };
// Node ids with a fixed meaning.
enum : uint64_t { NID_NAME_TO_ID_MAP = 0x61 };

// The largest block a reader accepts.
enum : uint32_t { kMaxBlockSize = 0x10000 };

// Signatures of the data structures inside blocks.
enum : uint8_t {
    kBlockTypeDataTree = 0x01,      // XBLOCK (level 1) and XXBLOCK (level 2)
    kBlockTypeSubnodeTree = 0x02,   // SLBLOCK (level 0) and SIBLOCK (level 1)
    kHeapSignature = 0xEC,          // bSig of a heap-on-node's first block, at byte 2
};

// A block id of the internal kind (data trees, subnode trees), as opposed to a data block's.
inline bool IsInternalBid(uint64_t bid) { return (bid & 2) != 0; }
// A data-tree block (XBLOCK level 1, XXBLOCK level 2) of an internal block id.
inline bool IsDataTreeBlock(const uint8_t* bytes, size_t size, uint64_t bid) {
    return IsInternalBid(bid) && size > 8 && bytes[0] == kBlockTypeDataTree && (bytes[1] == 1 || bytes[1] == 2);
}
// The two bytes that begin a zlib stream as a compressed block stores it.
inline bool HasZlibHeader(const uint8_t* bytes, size_t size) { return size > 3 && bytes[0] == 0x78 && bytes[1] == 0x9C; }

struct ST_PST_FORMAT {
    // ---- header (byte offsets from the start of the file) ----
    unsigned headerCryptAt;        // bCryptMethod
    unsigned headerNbtRootAt;      // BREFNBT.ib
    unsigned headerBbtRootAt;      // BREFBBT.ib
    bool wideIds;                  // 64-bit block ids and file offsets; else 32-bit

    // ---- B-tree pages ----
    unsigned pageSize;
    unsigned pageTypeAt;           // ptype of the page trailer
    int pageTypeRepeatAt;          // ptypeRepeat; -1 where the variant has none to compare
    bool wideCounters;             // cEnt and cEntMax are 16-bit
    unsigned cEntAt, cEntMaxAt, cbEntAt, cLevelAt;
    unsigned entryArea;            // bytes of entry slots a page offers
    unsigned nbtLeafMax, nbtLeafEntry;   // accepted (cEntMax, cbEnt) of node-tree leaf pages
    unsigned otherMax, otherEntry;       // ... of block-tree leaves and of intermediate pages
    // Entries. A key (node or block id) begins every entry.
    unsigned btChildAt;            // intermediate entry: BREF.ib of the child page
    unsigned nbtDataAt, nbtSubAt, nbtParentAt;   // node-tree leaf entry (the parent is 32-bit)
    unsigned bbtOffsetAt, bbtSizeAt;             // block-tree leaf entry: BREF.ib, cb
    int bbtInflatedAt;             // cbInflated (4K only), -1 where there is none

    // ---- blocks ----
    unsigned unit;                 // blocks are aligned to and padded to whole units
    unsigned trailerSize;          // the trailer ends the block's last unit
    unsigned trailerCbAt, trailerSigAt, trailerCrcAt, trailerBidAt;   // offsets in the trailer
    int trailerInflatedAt;         // 4K: the inflated size in the trailer; -1 where there is none
    unsigned maxTrailerCb;         // 0: no limit
    bool trailerBidMustBePositive;
    unsigned dataTreeHeader;       // XBLOCK/XXBLOCK header bytes before the ids
    unsigned subnodeHeader;        // SLBLOCK/SIBLOCK header bytes before the entries
    unsigned subnodeLeafEntry;     // SLENTRY
    unsigned subnodeIndexEntry;    // SIENTRY
    unsigned subnodeIndexChildAt;  // SIENTRY.bid

    unsigned IdSize() const { return wideIds ? 8u : 4u; }
    // The position of a trailer field of the block whose data begins at ib with cb bytes.
    uint64_t TrailerOffset(uint64_t ib, uint32_t cb) const {
        return ib + ((uint64_t(cb) + trailerSize + unit - 1) / unit) * unit - trailerSize;
    }
};

inline constexpr ST_PST_FORMAT kAnsiFormat = {
    461, 188, 196, false,
    512, 500, 501, false, 496, 497, 498, 499, 496, 31, 16, 41, 12,
    8, 4, 8, 12, 4, 8, -1,
    64, 12, 0, 2, 8, 4, -1, 8192, false, 8, 4, 12, 8, 4,
};
inline constexpr ST_PST_FORMAT kUnicodeFormat = {
    513, 224, 240, true,
    512, 496, 497, false, 488, 489, 490, 491, 488, 15, 32, 20, 24,
    16, 8, 16, 24, 8, 16, -1,
    64, 16, 0, 2, 4, 8, -1, 8192, false, 8, 8, 24, 16, 8,
};
// The 4096-byte variant's block trailer takes 24 bytes: cb, wSig, dwCRC and bid, then two
// bytes and the inflated size of a compressed block, then four more.
inline constexpr ST_PST_FORMAT kFourKFormat = {
    513, 224, 240, true,
    4096, 4072, -1, true, 4056, 4058, 4060, 4061, 4056, 126, 32, 169, 24,
    16, 8, 16, 24, 8, 16, 18,
    512, 24, 0, 2, 4, 8, 18, 0, true, 8, 8, 24, 16, 8,
};

inline const ST_PST_FORMAT& FormatFor(bool fourKPages, int fileFormat) {
    if (fourKPages) return kFourKFormat;
    return fileFormat == kFormatAnsi ? kAnsiFormat : kUnicodeFormat;
}

}  // namespace ov

// Bytes that are read only when they are used: an attachment's data that is still in the store
// when its message is built elsewhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ov {

// Each reader reads the bytes from the first, on whichever thread it is used.
class IDeferredBytes {
public:
    class IReader {
    public:
        virtual ~IReader() = default;
        // Copies the next bytes, up to size, to out; 0 at the end.
        virtual size_t Read(uint8_t* out, size_t size) = 0;
    };
    virtual ~IDeferredBytes() = default;
    virtual uint64_t Size() const = 0;
    virtual std::unique_ptr<IReader> Open() const = 0;

    // Every byte, read now.
    std::string ReadWhole() const {
        std::string bytes;
        bytes.reserve(size_t(Size()));
        const std::unique_ptr<IReader> reader = Open();
        char block[65536];
        for (size_t got; (got = reader->Read(reinterpret_cast<uint8_t*>(block), sizeof block)) > 0;)
            bytes.append(block, got);
        return bytes;
    }
};

}  // namespace ov

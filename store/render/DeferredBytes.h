// Bytes that are read only when they are used: an attachment's data that is still in the store
// when its message is built elsewhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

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
};

}  // namespace ov

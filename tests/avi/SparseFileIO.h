#pragma once

// A file layer in memory for byte-level tests. Writes up to a size limit are
// kept; larger ones (bulk frame data) only move the file pointer, so tests can
// write gigabytes of data and still read every header and index back.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "avi/IVDMediaOutputFileIO.h"

namespace zentrel::test {

class SparseFileIO final : public IVDMediaOutputFileIO {
public:
    struct Write {
        std::int64_t position;
        std::vector<unsigned char> bytes;
    };

    explicit SparseFileIO(std::size_t keepLimitBytes = 1 << 20) : m_keepLimit(keepLimitBytes) {}

    void close() override { ++m_closeCount; }
    void writeAt(std::int64_t position, const void* data, unsigned sizeBytes) override {
        m_pointer = position;
        write(data, sizeBytes);
    }
    void write(const void* data, unsigned sizeBytes) override {
        if (m_failWritesFrom >= 0 && m_pointer + sizeBytes > m_failWritesFrom)
            throw "File write failure";
        if (sizeBytes <= m_keepLimit) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            m_writes.push_back({m_pointer, {bytes, bytes + sizeBytes}});
        }
        m_pointer += sizeBytes;
        m_size = std::max(m_size, m_pointer);
        m_writeCount++;
    }
    void truncate() override { m_size = m_pointer; }
    // Claims direct writes of this alignment (0: none), so that frames are framed in place.
    std::uint32_t directAlignment() const override { return m_alignment; }
    void setDirectAlignment(std::uint32_t alignment) { m_alignment = alignment; }
    // A frame with its framing: the framing at both ends is kept even when the frame is not.
    void writeFramed(std::uint8_t* data, unsigned sizeBytes, unsigned) override {
        constexpr unsigned Ends = 64 * 1024;
        if (sizeBytes > m_keepLimit && sizeBytes > 2 * Ends) {
            const std::int64_t start = m_pointer;
            write(data, Ends);
            m_pointer = start + sizeBytes - Ends;
            write(data + sizeBytes - Ends, Ends);
            m_writeCount -= 1;
            return;
        }
        write(data, sizeBytes);
    }
    std::int64_t fileSize() override { return m_size; }
    bool extendTo(std::int64_t position) override {
        ++m_extendCount;
        if (m_extendLimit >= 0 && position > m_extendLimit) return false;
        m_size = position;
        return true;
    }

    // Bytes at [position, position + count); bytes never written read as 0.
    std::vector<unsigned char> read(std::int64_t position, std::size_t count) const {
        std::vector<unsigned char> out(count, 0);
        for (const Write& w : m_writes) {
            const std::int64_t begin = std::max(position, w.position);
            const std::int64_t end =
                std::min<std::int64_t>(position + static_cast<std::int64_t>(count),
                                       w.position + static_cast<std::int64_t>(w.bytes.size()));
            if (begin < end) {
                std::memcpy(out.data() + (begin - position), w.bytes.data() + (begin - w.position),
                            static_cast<std::size_t>(end - begin));
            }
        }
        return out;
    }
    std::uint32_t u32(std::int64_t position) const {
        const auto b = read(position, 4);
        std::uint32_t v;
        std::memcpy(&v, b.data(), 4);
        return v;
    }
    std::uint16_t u16(std::int64_t position) const {
        const auto b = read(position, 2);
        std::uint16_t v;
        std::memcpy(&v, b.data(), 2);
        return v;
    }
    std::uint64_t u64(std::int64_t position) const {
        return u32(position) | (std::uint64_t{u32(position + 4)} << 32);
    }
    std::string fourcc(std::int64_t position) const {
        const auto b = read(position, 4);
        return std::string(b.begin(), b.end());
    }

    std::int64_t pointer() const { return m_pointer; }
    std::int64_t size() const { return m_size; }
    int closeCount() const { return m_closeCount; }
    int extendCount() const { return m_extendCount; }
    long writeCount() const { return m_writeCount; }
    // extendTo beyond this length fails (a full volume); -1 for no limit.
    void setExtendLimit(std::int64_t limit) { m_extendLimit = limit; }
    // Writes reaching past this position throw; -1 for no limit.
    void setFailWritesFrom(std::int64_t limit) { m_failWritesFrom = limit; }

private:
    std::size_t m_keepLimit;
    std::vector<Write> m_writes;
    std::int64_t m_pointer = 0;
    std::int64_t m_size = 0;
    std::int64_t m_extendLimit = -1;
    std::int64_t m_failWritesFrom = -1;
    std::uint32_t m_alignment = 0;
    int m_closeCount = 0;
    int m_extendCount = 0;
    long m_writeCount = 0;
};

}  // namespace zentrel::test

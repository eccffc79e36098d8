// A file of any content given to the repair is scanned without a crash, and one the scan calls
// cut off is rebuilt (in memory) without one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "avi/AviCutFileScanner.h"
#include "avi/AviRepair.h"
#include "avi/VDMediaOutputAVIFileError.h"

namespace {

using namespace zentrel;

// One type plays both sides of a rebuild: bytes to read from and a file to write to. Reads take an
// explicit position, while writes share m_pointer.
class MemoryFile final : public AviByteSource, public IVDMediaOutputFileIO {
public:
    MemoryFile(const std::uint8_t* data, size_t size) : m_bytes(data, data + size) {}
    std::int64_t sizeBytes() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    bool readAt(std::int64_t position, void* out, size_t count) const override {
        // The position is checked first so that the subtraction cannot wrap, and nothing is added
        // to count that could overflow. With 10 bytes, position 8 and count 3 fail because 3 > 2.
        if (position < 0 || static_cast<std::uint64_t>(position) > m_bytes.size() ||
            count > m_bytes.size() - static_cast<size_t>(position)) {
            return false;
        }
        if (count > 0) std::memcpy(out, m_bytes.data() + position, count);
        return true;
    }
    void close() override {}
    void writeAt(std::int64_t position, const void* data, unsigned size) override {
        m_pointer = position;
        write(data, size);
    }
    void write(const void* data, unsigned size) override {
        // Nothing of ours writes beyond a few megabytes past what it read.
        if (m_pointer < 0 ||
            m_pointer + size > static_cast<std::int64_t>(m_bytes.size()) + (64 << 20)) {
            throw "File write failure";
        }
        // Growing by resize fills any gap between the old end and m_pointer with zeros.
        if (m_pointer + size > static_cast<std::int64_t>(m_bytes.size())) {
            m_bytes.resize(static_cast<size_t>(m_pointer + size));
        }
        if (size > 0) std::memcpy(m_bytes.data() + m_pointer, data, size);
        m_pointer += size;
    }
    void truncate() override {
        // A refused writeAt can leave m_pointer negative, which must not become a huge size.
        m_bytes.resize(static_cast<size_t>(std::max<std::int64_t>(m_pointer, 0)));
    }
    std::int64_t fileSize() override { return sizeBytes(); }
    bool extendTo(std::int64_t) override { return false; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::int64_t m_pointer = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    const AviCutFileScan scan = AviCutFileScanner::scan(file);
    if (scan.verdict != AviCutFileScan::Verdict::CutOff) return 0;
    // A second copy, so that what the rebuild writes into `file` cannot change the bytes it reads.
    MemoryFile source(data, size);
    // A refused write or a reported output error is an acceptable end; any other exception leaves
    // the function and stops the fuzzer.
    try {
        AviRepair::rebuild(scan, source, file, 5);
    } catch (const char*) {
    } catch (zentrel::VDMediaOutputAVIFileError) {
    }
    return 0;
}

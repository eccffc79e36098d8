// Each compressor's frames written into a real AVI file by our writer, then read by ffmpeg and
// ffprobe as a player would: the file decodes without one error message, lossless compressors
// give every pixel back, lossy ones stay above the stated PSNR, the index marks exactly the
// frames the compressor called key frames, and a seek to a frame between key frames decodes
// the same picture as playing from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopScene.h"
#include "FrameDecoder.h"
#include "HandlerCode.h"
#include "TempFolder.h"
#include "avi/AVIOutputFile.h"
#include "avi/SampleFileIO.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"

namespace zentrel::compressor {
namespace {

using testing::DesktopScene;
using testing::FrameDecoder;
using testing::handlerCode;

struct FileCase {
    const char* handler;
    int bitCount;
    double minimumPsnrDb;  // 99: every pixel back
    int width = 320;
    int height = 240;
};

constexpr int FrameCount = 30;
constexpr int KeyFrameRate = 10;
constexpr int Fps = 10;
constexpr int SeekFrame = 25;  // between the key frames 20 and 30

struct ToolRun {
    std::string output;
    int status = -1;
};

ToolRun run(const std::string& command) {
    ToolRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

std::string quote(const std::string& text) {
    return "'" + text + "'";
}

std::vector<FrameDecoder::Picture> splitPictures(const std::string& raw, const FileCase& c) {
    const std::size_t size = static_cast<std::size_t>(c.width) * c.height * 3;
    std::vector<FrameDecoder::Picture> pictures;
    for (std::size_t at = 0; at + size <= raw.size(); at += size) {
        pictures.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                              raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    return pictures;
}

class CompressorAviFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(CompressorAviFile, PlaysWithoutErrorsAndSeeksByTheIndex) {
    const FileCase& c = GetParam();
    test::TempFolder folder;
    const std::string path = (folder / "clip.avi").string();

    LibavVideoCompressorService service(std::make_shared<MemoryCompressorSettingsStore>());
    const FourCC handler = handlerCode(c.handler);
    auto compressor =
        service.open(FourCCVideoCompressor, handler, CompressorOpenMode::FastCompress);
    ASSERT_NE(compressor, nullptr);
    DesktopScene scene(c.width, c.height, c.bitCount);
    ASSERT_TRUE(compressor->beginSequence(scene.format(), 7500, KeyFrameRate))
        << compressor->lastError();
    const auto output = compressor->outputFormat(scene.format());
    ASSERT_TRUE(output.has_value());

    std::vector<bool> keyFrames;
    {
        SampleFileIO io(path);
        AVIOutputFile file;
        auto* video = file.addVideoStream();
        const auto formatBytes = output->toBytes();
        video->setFormat(formatBytes.data(), static_cast<int>(formatBytes.size()));
        StreamHeader header;
        header.type = zentrel::makeFourCC("vids");
        header.handler = handler;
        header.scale = 1000;
        header.rate = Fps * 1000;
        header.quality = 7500;
        header.frame.right = c.width;
        header.frame.bottom = c.height;
        video->setHeader(&header);
        ASSERT_TRUE(file.openOutput(&io));
        for (int i = 0; i < FrameCount; ++i) {
            const auto frame = compressor->compressFrame(scene.frame(i).data());
            ASSERT_TRUE(frame.has_value()) << compressor->lastError();
            keyFrames.push_back(frame->keyFrame);
            video->writeChunk(frame->keyFrame ? 1 : 0, frame->data,
                              static_cast<unsigned>(frame->sizeBytes), 1);
        }
        file.closeOutput();
    }
    compressor->endSequence();
    // Seeking to a frame between key frames; intra-only codecs have none.
    EXPECT_EQ(keyFrames[SeekFrame],
              std::count(keyFrames.begin(), keyFrames.end(), true) == FrameCount);

    // Every frame decodes, with nothing on the error channel.
    const ToolRun decoded =
        run("ffmpeg -nostdin -v error -i " + quote(path) +
            " -f rawvideo -pix_fmt bgr24 -sws_flags accurate_rnd+full_chroma_int " +
            quote((folder / "all.raw").string()) + " 2>&1");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.output, "");
    const auto pictures = splitPictures(test::readFile(folder / "all.raw"), c);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(FrameCount));
    double worst = 99;
    for (int i = 0; i < FrameCount; ++i) {
        worst = std::min(worst, FrameDecoder::psnr(pictures[i], scene.frameAsBgr24(i)));
    }
    EXPECT_GE(worst, c.minimumPsnrDb);

    // The index's key-frame flags are the compressor's.
    const ToolRun probe =
        run("ffprobe -v error -select_streams v:0 -show_entries packet=flags "
            "-of csv=p=0 " +
            quote(path) + " 2>&1");
    ASSERT_EQ(probe.status, 0) << probe.output;
    std::istringstream lines(probe.output);
    std::vector<bool> indexed;
    // One "K_" or "__" line per packet; palette side data adds lines of its own.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && (line[0] == 'K' || line[0] == '_')) indexed.push_back(line[0] == 'K');
    }
    EXPECT_EQ(indexed, keyFrames);

    // A seek starts at the key frame before the target and lands on the same picture.
    const ToolRun seeked =
        run("ffmpeg -nostdin -v error -ss " + std::to_string(SeekFrame / double(Fps)) + " -i " +
            quote(path) +
            " -frames:v 1 -f rawvideo -pix_fmt bgr24 -sws_flags accurate_rnd+full_chroma_int " +
            quote((folder / "seek.raw").string()) + " 2>&1");
    EXPECT_EQ(seeked.output, "");
    const auto seekPictures = splitPictures(test::readFile(folder / "seek.raw"), c);
    ASSERT_EQ(seekPictures.size(), 1u);
    EXPECT_EQ(seekPictures[0], pictures[SeekFrame]);
}

constexpr double Lossless = 99;

// The recording tests run only a few of these through the whole recorder; this is the one
// sweep of every compressor through a real file.
const FileCase FileCases[] = {
    {"MSVC", 24, 35},
    {"MRLE", 8, Lossless},
    {"ZMBV", 32, Lossless},
    {"FFV1", 32, Lossless},
    {"ULRG", 32, Lossless},
    {"HFYU", 32, Lossless},
    {"MJPG", 32, 28},
    {"FMP4", 32, 30},
    {"H264", 32, 30},
    {"MPNG", 32, Lossless},
    {"cvid", 24, 22, 160, 120},  // Cinepak's encoder is slow: a smaller
                                 // frame
    // FFV1 cuts a full-HD frame into a grid of slices (24), a smaller one into none.
    {"FFV1", 32, Lossless, 1920, 1080},
};

INSTANTIATE_TEST_SUITE_P(
    EveryCompressor, CompressorAviFile, ::testing::ValuesIn(FileCases), [](const auto& info) {
        const FileCase& c = info.param;
        const bool usualSize = c.width == FileCase{}.width && c.height == FileCase{}.height;
        return std::string(c.handler) + "_" + std::to_string(c.bitCount) + "bit" +
               (usualSize ? std::string()
                          : "_" + std::to_string(c.width) + "x" + std::to_string(c.height));
    });

// A compressor the service starts to offer joins the sweep above, or this fails.
TEST(CompressorAviFileCases, CoverEveryOfferedCompressor) {
    LibavVideoCompressorService service(std::make_shared<MemoryCompressorSettingsStore>());
    const auto offered = service.enumerate(FourCCVideoCompressor);
    ASSERT_FALSE(offered.empty());
    for (const auto& info : offered) {
        const bool swept =
            std::any_of(std::begin(FileCases), std::end(FileCases),
                        [&](const FileCase& c) { return c.handler == fourCCText(info.handler); });
        EXPECT_TRUE(swept) << fourCCText(info.handler);
    }
}

}  // namespace
}  // namespace zentrel::compressor

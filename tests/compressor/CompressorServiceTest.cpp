// The service's contract with the recorder and the option page: what is listed, what opens,
// which input formats are refused up front, and how a configuration is described and kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "DesktopScene.h"
#include "HandlerCode.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"

namespace zentrel::compressor {
namespace {

using testing::handlerCode;

class CompressorService : public ::testing::Test {
protected:
    std::shared_ptr<MemoryCompressorSettingsStore> m_store =
        std::make_shared<MemoryCompressorSettingsStore>();
    LibavVideoCompressorService m_service{m_store};
};

TEST_F(CompressorService, ListsEveryOfferedCompressorWithTheDefaultsFirst) {
    const auto list = m_service.enumerate(FourCCVideoCompressor);
    std::vector<std::string> handlers;
    for (const auto& info : list) {
        handlers.push_back(fourCCText(info.handler));
        EXPECT_FALSE(info.description.empty()) << handlers.back();
    }
    const std::vector<std::string> expected = {"MSVC", "MRLE", "ZMBV", "FFV1", "ULRG", "HFYU",
                                               "MJPG", "FMP4", "H264", "MPNG", "cvid"};
    EXPECT_EQ(handlers, expected);
    EXPECT_TRUE(m_service.enumerate(handlerCode("vids")).empty());
}

TEST_F(CompressorService, OpensByHandlerWithoutRegardToCaseAndRefusesUnknownNames) {
    for (const char* name : {"MSVC", "msvc", "CVID", "mrle", "h264"}) {
        EXPECT_NE(
            m_service.open(FourCCVideoCompressor, handlerCode(name), CompressorOpenMode::Compress),
            nullptr)
            << name;
    }
    for (const char* name : {"XXXX", "DIB ", "\0\0\0\0"}) {
        EXPECT_EQ(
            m_service.open(FourCCVideoCompressor, handlerCode(name), CompressorOpenMode::Compress),
            nullptr)
            << name;
    }
    EXPECT_EQ(
        m_service.open(handlerCode("vids"), handlerCode("MSVC"), CompressorOpenMode::Compress),
        nullptr);
}

TEST_F(CompressorService, OpenedForQueryingAnswersButDoesNotCompress) {
    testing::DesktopScene scene(64, 48, 24);
    for (const char* name : {"MSVC", "H264"}) {
        auto compressor =
            m_service.open(FourCCVideoCompressor, handlerCode(name), CompressorOpenMode::Query);
        ASSERT_NE(compressor, nullptr);
        EXPECT_TRUE(compressor->acceptsInput(scene.format()));
        EXPECT_TRUE(compressor->outputFormat(scene.format()).has_value());
        EXPECT_FALSE(compressor->beginSequence(scene.format(), 7500, 10));
        EXPECT_FALSE(compressor->compressFrame(scene.frame(0).data()).has_value());
    }
    auto rle =
        m_service.open(FourCCVideoCompressor, handlerCode("MRLE"), CompressorOpenMode::Query);
    EXPECT_FALSE(rle->beginSequence(testing::DesktopScene(64, 48, 8).format(), 7500, 10));
}

struct QueryCase {
    const char* handler;
    int width;
    int height;
    int bitCount;
    bool accepted;
};

class CompressorQuery : public CompressorService,
                        public ::testing::WithParamInterface<QueryCase> {};

TEST_P(CompressorQuery, AnswersBeforeAnyFrameIsCompressed) {
    const QueryCase& c = GetParam();
    auto compressor =
        m_service.open(FourCCVideoCompressor, handlerCode(c.handler), CompressorOpenMode::Query);
    ASSERT_NE(compressor, nullptr);
    const BitmapInfo input = BitmapInfo::uncompressed(c.width, c.height, c.bitCount);
    EXPECT_EQ(compressor->acceptsInput(input), c.accepted);
    EXPECT_EQ(compressor->outputFormat(input).has_value(), c.accepted);
    if (c.accepted) return;
    // A refused format also fails to start, rather than failing on the first frame.
    auto sequence =
        m_service.open(FourCCVideoCompressor, handlerCode(c.handler), CompressorOpenMode::Compress);
    EXPECT_FALSE(sequence->beginSequence(input, 7500, 10));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CompressorQuery,
    ::testing::Values(QueryCase{"MRLE", 101, 77, 8, true}, QueryCase{"MRLE", 100, 80, 24, false},
                      QueryCase{"MRLE", 100, 80, 16, false}, QueryCase{"MSVC", 100, 80, 32, true},
                      QueryCase{"MSVC", 102, 80, 24, false},  // 4 x 4 blocks
                      QueryCase{"H264", 101, 80, 32, false},  // 4:2:0 needs even sizes
                      QueryCase{"H264", 100, 77, 24, false}, QueryCase{"H264", 100, 80, 8, true},
                      QueryCase{"FMP4", 101, 77, 24, false}, QueryCase{"FMP4", 100, 80, 16, true},
                      QueryCase{"ZMBV", 101, 77, 8, true}, QueryCase{"ZMBV", 101, 77, 24, false},
                      QueryCase{"FFV1", 101, 77, 24, true}, QueryCase{"MPNG", 101, 77, 32, true},
                      QueryCase{"ULRG", 101, 77, 24, true}, QueryCase{"HFYU", 101, 77, 24, true},
                      QueryCase{"MJPG", 101, 77, 32, false}, QueryCase{"MJPG", 102, 78, 32, true},
                      QueryCase{"cvid", 100, 80, 24, true}, QueryCase{"FFV1", 100, 80, 4, false},
                      QueryCase{"FFV1", 0, 80, 24, false}),
    [](const auto& info) {
        return std::string(info.param.handler) + "_" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height) + "_" + std::to_string(info.param.bitCount) +
               "bit";
    });

TEST_F(CompressorService, DescribesOptionsFromTheCodecAndHidesTheOnesThatWouldDelayFrames) {
    auto x264 =
        m_service.open(FourCCVideoCompressor, handlerCode("H264"), CompressorOpenMode::Query);
    EXPECT_TRUE(x264->info().configurable);
    const auto options = x264->options();
    auto find = [&](const std::string& name) {
        return std::find_if(options.begin(), options.end(),
                            [&](const auto& o) { return o.name == name; });
    };
    ASSERT_NE(find("preset"), options.end());
    EXPECT_EQ(find("preset")->value, "veryfast");
    for (const char* hidden : {"tune", "x264-params", "x264opts", "rc-lookahead", "crf"}) {
        EXPECT_EQ(find(hidden), options.end()) << hidden;
    }

    auto ut = m_service.open(FourCCVideoCompressor, handlerCode("ULRG"), CompressorOpenMode::Query);
    const auto utOptions = ut->options();
    ASSERT_EQ(utOptions.size(), 1u);
    EXPECT_EQ(utOptions[0].name, "pred");
    EXPECT_EQ(utOptions[0].kind, CompressorOption::Kind::Choice);
    EXPECT_EQ(utOptions[0].value, "left");
    EXPECT_GE(utOptions[0].choices.size(), 3u);

    EXPECT_FALSE(
        m_service.open(FourCCVideoCompressor, handlerCode("MSVC"), CompressorOpenMode::Query)
            ->info()
            .configurable);
    EXPECT_FALSE(
        m_service.open(FourCCVideoCompressor, handlerCode("MRLE"), CompressorOpenMode::Query)
            ->info()
            .configurable);
}

TEST_F(CompressorService, KeepsASavedConfigurationForLaterOpensAndRefusesBadValues) {
    {
        auto ut =
            m_service.open(FourCCVideoCompressor, handlerCode("ULRG"), CompressorOpenMode::Query);
        EXPECT_FALSE(ut->setOption("pred", "no-such-method"));
        EXPECT_FALSE(ut->setOption("no-such-option", "1"));
        EXPECT_TRUE(ut->setOption("pred", "median"));
        EXPECT_TRUE(ut->saveConfiguration());
    }
    ASSERT_TRUE(m_store->load(handlerCode("ULRG")).has_value());
    EXPECT_EQ(m_store->load(handlerCode("ULRG"))->at("pred"), "median");

    auto ut =
        m_service.open(FourCCVideoCompressor, handlerCode("ULRG"), CompressorOpenMode::Compress);
    EXPECT_EQ(ut->options().at(0).value, "median");
    testing::DesktopScene scene(64, 48, 24);
    ASSERT_TRUE(ut->beginSequence(scene.format(), 7500, 1));
    EXPECT_TRUE(ut->compressFrame(scene.frame(0).data()).has_value());

    ut->resetOptions();
    EXPECT_EQ(ut->options().at(0).value, "left");
}

TEST_F(CompressorService, DropsSavedValuesThatTheCodecNoLongerKnows) {
    m_store->save(handlerCode("ULRG"), {{"pred", "none"}, {"vanished", "3"}});
    auto ut =
        m_service.open(FourCCVideoCompressor, handlerCode("ULRG"), CompressorOpenMode::Compress);
    EXPECT_EQ(ut->options().at(0).value, "none");
    testing::DesktopScene scene(64, 48, 24);
    EXPECT_TRUE(ut->beginSequence(scene.format(), 7500, 1)) << ut->lastError();
}

TEST_F(CompressorService, EveryFrameYieldsOneFrameEvenAtTheExtremesOfQualityAndKeyFrameRate) {
    testing::DesktopScene scene(160, 120, 32);
    for (const char* name : {"H264", "FMP4", "MJPG", "FFV1", "MSVC", "ZMBV"}) {
        for (int quality : {0, 10000}) {
            for (int rate : {0, 1}) {
                auto compressor = m_service.open(FourCCVideoCompressor, handlerCode(name),
                                                 CompressorOpenMode::Compress);
                ASSERT_TRUE(compressor->beginSequence(scene.format(), quality, rate))
                    << name << " " << compressor->lastError();
                for (int i = 0; i < 5; ++i) {
                    const auto frame = compressor->compressFrame(scene.frame(i).data());
                    ASSERT_TRUE(frame.has_value()) << name << " q" << quality << " r" << rate;
                    // Rate 1: all key frames; rate 0: only the first.
                    EXPECT_EQ(frame->keyFrame, i == 0 || rate == 1 || std::string(name) == "MJPG")
                        << name << " q" << quality << " r" << rate << " frame " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zentrel::compressor

// A compressor's chosen configuration survives the program: it is written to the registry
// store's hive file under the service's own key and read back by a later process.
#include <gtest/gtest.h>

#include <memory>

#include "TempFolder.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/RegistryCompressorSettingsStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryStore.h"

namespace zentrel::compressor {
namespace {

TEST(RegistryCompressorSettingsStore, KeepsEachCompressorsOptionsInItsOwnKeyAcrossProcesses) {
    test::TempFolder folder;
    const auto files = RegistryStore::filesBelow(folder.path());
    {
        RegistryStore registry(files);
        RegistryCompressorSettingsStore store(registry);
        EXPECT_FALSE(store.load(makeFourCC("ULRG")).has_value());
        EXPECT_TRUE(store.save(makeFourCC("ULRG"), {{"pred", "median"}}));
        EXPECT_TRUE(store.save(makeFourCC("H264"), {{"preset", "fast"}, {"profile", "high"}}));
        EXPECT_TRUE(store.save(makeFourCC("H264"), {{"preset", "slow"}}));
    }
    RegistryStore later(files);  // a new process reading the same hive file
    RegistryCompressorSettingsStore store(later);
    EXPECT_EQ(store.load(makeFourCC("ULRG")), (CompressorSettings{{"pred", "median"}}));
    // A later save replaces the whole configuration: the option left at its default is gone.
    EXPECT_EQ(store.load(makeFourCC("H264")), (CompressorSettings{{"preset", "slow"}}));
    auto key = RegistryKey::open(
        Hive::CurrentUser, std::string(RegistryCompressorSettingsStore::KeyPath) + "\\H264", later);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->queryText("preset"), "slow");
}

TEST(RegistryCompressorSettingsStore, AConfigurationSavedThroughTheServiceAppliesToLaterOpens) {
    test::TempFolder folder;
    const auto files = RegistryStore::filesBelow(folder.path());
    {
        RegistryStore registry(files);
        LibavVideoCompressorService service(
            std::make_shared<RegistryCompressorSettingsStore>(registry));
        auto ut =
            service.open(FourCCVideoCompressor, makeFourCC("ULRG"), CompressorOpenMode::Query);
        ASSERT_TRUE(ut->setOption("pred", "median"));
        ASSERT_TRUE(ut->saveConfiguration());
    }
    RegistryStore registry(files);
    LibavVideoCompressorService service(
        std::make_shared<RegistryCompressorSettingsStore>(registry));
    auto ut = service.open(FourCCVideoCompressor, makeFourCC("ULRG"), CompressorOpenMode::Compress);
    EXPECT_EQ(ut->options().at(0).value, "median");
}

}  // namespace
}  // namespace zentrel::compressor

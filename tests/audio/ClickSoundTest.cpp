/*
 * Checks that click sounds load only from plain 8-bit or 16-bit PCM wave files, and that anything
 * else gives no sound instead of a crash. Helpers write files with libsndfile into a temporary
 * folder, and the tests then cut, corrupt or replace their bytes before loading them. Volume
 * scaling is tested on single samples held in memory. The last tests load the sound files that
 * ship with the program, directly and through SoundTrack, which builds the file names from width,
 * rate and click edge.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "TempFolder.h"
#include "audio/ClickSound.h"
#include "audio/SampleMixer.h"
#include "audio/SoundTrack.h"

namespace zentrel {
namespace {

using test::TempFolder;

std::filesystem::path writeWave(const std::filesystem::path& path, int format,
                                const std::vector<short>& samples, int channels = 1) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // This has to be EXPECT, since the ASSERT macros return without a value and cannot be used in
    // a function that returns one. The null check below therefore guards the writing.
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file != nullptr) {
        // The count is in single samples, not frames, so the size of the vector is right for more
        // than one channel too.
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }
    return path;
}

std::vector<char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
    // Each call replaces the whole file, so the corruption rounds can reuse one name although
    // their lengths differ.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<short> ramp(int count) {
    std::vector<short> samples(count);
    // The values climb in steps of 97 from -10000 and wrap before reaching 10000: index 206 gives
    // 9982 and index 207 gives -9921. Neighbouring samples differ, so a shifted read shows.
    for (int i = 0; i < count; ++i) samples[i] = static_cast<short>((i * 97) % 20000 - 10000);
    return samples;
}

TEST(LoadClickSound, SixteenBitFileGivesTheRawDataBytes) {
    TempFolder folder;
    const auto samples = ramp(500);
    const auto path = writeWave(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
    const auto sound = loadClickSound(path);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->bitsPerSample, 16);
    ASSERT_EQ(sound->sampleCount, 500u);
    ASSERT_EQ(sound->bytes.size(), 1000u);
    for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(readSample16(sound->bytes.data(), i), samples[i]);
}

TEST(LoadClickSound, EightBitFileKeepsItsUnsignedBytes) {
    TempFolder folder;
    // The writer keeps the top byte of each 16-bit sample and moves it up by 128, so 0 becomes
    // 128, 256 becomes 129 and -32768 becomes 0.
    const auto path = writeWave(folder / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                                {0, 256, -256, 32767, -32768});
    const auto sound = loadClickSound(path);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->bitsPerSample, 8);
    EXPECT_EQ(sound->bytes, (std::vector<uint8_t>{128, 129, 127, 255, 0}));
}

// Files that must be left out: each is made by a small function from a
// folder, and loading must neither crash nor yield a sound.
struct DamagedFile {
    const char* name;
    std::filesystem::path (*make)(const TempFolder&);
};

std::filesystem::path validFile(const TempFolder& folder) {
    // The 800 samples take 1600 bytes after a header of 44, so the whole file has 1644 bytes. The
    // cut lengths in the table below are chosen against these figures.
    return writeWave(folder / "valid.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ramp(800));
}

std::filesystem::path truncatedAt(const TempFolder& folder, std::size_t length) {
    auto bytes = readBytes(validFile(folder));
    // Taking the smaller length means a cut can never lengthen the file with zero bytes.
    bytes.resize(std::min(length, bytes.size()));
    writeBytes(folder / "cut.wav", bytes);
    return folder / "cut.wav";
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in the
// struct. The entries range from paths that are no file at all, through sound files in forms that
// are not accepted, to a valid file cut at various points.
const DamagedFile DamagedFiles[] = {
    {"Missing", [](const TempFolder& f) { return f / "none.wav"; }},
    {"Folder", [](const TempFolder& f) { return f.path(); }},
    {"Empty",
     [](const TempFolder& f) {
         writeBytes(f / "e.wav", {});
         return f / "e.wav";
     }},
    {"NotRiff",
     [](const TempFolder& f) {
         // At 300 bytes the file is longer than a wave header, so it has to be refused for its
         // content and not for its size.
         writeBytes(f / "t.wav", std::vector<char>(300, 'x'));
         return f / "t.wav";
     }},
    {"FloatSamples",
     [](const TempFolder& f) {
         return writeWave(f / "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, ramp(100));
     }},
    {"ImaAdpcm",
     [](const TempFolder& f) {
         return writeWave(f / "i.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, ramp(2000));
     }},
    {"ExtensibleForm",
     [](const TempFolder& f) {
         return writeWave(f / "x.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, ramp(100));
     }},
    {"TwentyFourBit",
     [](const TempFolder& f) {
         return writeWave(f / "p.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ramp(100));
     }},
    {"AiffNotWave",
     [](const TempFolder& f) {
         return writeWave(f / "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ramp(100));
     }},
    {"EmptyDataChunk",
     [](const TempFolder& f) {
         return writeWave(f / "z.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {});
     }},
    {"CutInHeader", [](const TempFolder& f) { return truncatedAt(f, 30); }},
    {"CutAfterHeader", [](const TempFolder& f) { return truncatedAt(f, 44); }},
    {"CutInData", [](const TempFolder& f) { return truncatedAt(f, 900); }},
    {"CutOneByteShort", [](const TempFolder& f) { return truncatedAt(f, 44 + 1599); }},
};

class LoadDamagedClickSound : public testing::TestWithParam<DamagedFile> {};

TEST_P(LoadDamagedClickSound, YieldsNothing) {
    TempFolder folder;
    EXPECT_FALSE(loadClickSound(GetParam().make(folder)));
}

// The entry names become part of the test names, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Files, LoadDamagedClickSound, testing::ValuesIn(DamagedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadClickSound, SurvivesRandomCorruption) {
    TempFolder folder;
    const auto good = readBytes(validFile(folder));
    // The fixed seed gives the same 400 files on every run, so a failing round can be repeated.
    std::mt19937 random(20261222);
    for (int round = 0; round < 400; ++round) {
        auto bytes = good;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly the header, where a damaged field steers the parser.
            const std::size_t at = random() % 4 != 0 ? random() % 48 : random() % bytes.size();
            bytes[at] = static_cast<char>(random());
        }
        // About a third of the rounds also cut the file. The remainder is always below the old
        // size and can be 0, so an empty file may occur too.
        if (random() % 3 == 0) bytes.resize(random() % bytes.size());
        writeBytes(folder / "c.wav", bytes);
        const auto sound = loadClickSound(folder / "c.wav");
        // A damaged file may still load, for instance when only sample bytes changed. The count
        // and the data must then agree, as 800 samples of 16 bits do with 1600 bytes.
        if (sound) {
            EXPECT_GT(sound->sampleCount, 0u);
            EXPECT_EQ(sound->bytes.size(), sound->sampleCount * (sound->bitsPerSample / 8));
        }
    }
}

struct ScaleCase {
    int bits;
    int volumePercent;
    int sample;
    int expected;
};

class ScaleClickSamples : public testing::TestWithParam<ScaleCase> {};

// At 50 percent, 1001 gives 500.5 and becomes 501, while -1001 gives -500.5 and becomes -500,
// since a half goes upwards. At 200 percent, 20000 would be 40000 and stops at 32767. Eight-bit
// samples are scaled around their midpoint of 128: 228 lies 100 above it, so half volume gives 128
// + 50 = 178, and 250 at 300 percent stops at 255.
TEST_P(ScaleClickSamples, RoundsHalfUpAndSaturates) {
    const ScaleCase c = GetParam();
    ClickSound sound;
    sound.bitsPerSample = c.bits;
    sound.sampleCount = 1;
    if (c.bits == 16) {
        sound.bytes.resize(2);
        writeSample16(sound.bytes.data(), 0, static_cast<int16_t>(c.sample));
    } else {
        sound.bytes = {static_cast<uint8_t>(c.sample)};
    }
    scaleClickSamples(sound, c.volumePercent);
    const int scaled = c.bits == 16 ? readSample16(sound.bytes.data(), 0) : sound.bytes[0];
    EXPECT_EQ(scaled, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, ScaleClickSamples,
    testing::Values(ScaleCase{16, 50, 1001, 501}, ScaleCase{16, 50, -1001, -500},
                    ScaleCase{16, 100, 12345, 12345}, ScaleCase{16, 100, -32768, -32768},
                    ScaleCase{16, 0, 20000, 0}, ScaleCase{16, 200, 20000, 32767},
                    ScaleCase{16, 200, -20000, -32768}, ScaleCase{8, 50, 228, 178},
                    ScaleCase{8, 50, 28, 79}, ScaleCase{8, 100, 3, 3}, ScaleCase{8, 300, 250, 255},
                    ScaleCase{8, 300, 5, 0}));

TEST(ShippedClickSounds, EveryRateAndWidthLoads) {
    const std::filesystem::path folder = ZENTREL_BIN_DIR;
    for (int bits : {8, 16}) {
        for (int rate : {8000, 11025, 22050, 44100}) {
            for (ClickEdge edge : {ClickEdge::Press, ClickEdge::Release}) {
                const auto name = SoundTrack::clickSoundFileName(bits, rate, edge);
                const auto sound = loadClickSound(folder / name);
                ASSERT_TRUE(sound) << name;
                EXPECT_EQ(sound->bitsPerSample, bits) << name;
                // Long enough to hear, short enough to be a click.
                EXPECT_GT(sound->sampleCount, static_cast<uint32_t>(rate / 100)) << name;
                // Together the limits ask for more than 10 and less than 100 milliseconds: at
                // 22050 Hz, more than 220 and fewer than 2205 samples.
                EXPECT_LT(sound->sampleCount, static_cast<uint32_t>(rate / 10)) << name;
                // The file is opened again because its rate and channel count are not checked
                // through the loaded sound. The structure starts zeroed, as libsndfile requires of
                // the format field when reading.
                SF_INFO info{};
                SNDFILE* file = sf_open((folder / name).c_str(), SFM_READ, &info);
                ASSERT_NE(file, nullptr);
                EXPECT_EQ(info.samplerate, rate) << name;
                EXPECT_EQ(info.channels, 1) << name;
                sf_close(file);
            }
        }
    }
}

TEST(ShippedClickSounds, ADamagedPressFileLeavesOnlyThePressOut) {
    TempFolder folder;
    const std::filesystem::path shipped = ZENTREL_BIN_DIR;
    auto press = readBytes(shipped / "16-22050d.wav");
    // Half the file is gone while its header still announces the full length, so the press must be
    // refused. The release file is copied whole and has to load regardless.
    press.resize(press.size() / 2);
    writeBytes(folder / "16-22050d.wav", press);
    std::filesystem::copy_file(shipped / "16-22050u.wav", folder / "16-22050u.wav");
    SoundTrack track;
    WaveFormat format;
    // The fields are filled in by hand and must fit together: 16 bits make a block of 2 bytes, and
    // 22050 * 2 = 44100 bytes per second. Rate and width also decide which pair of files is looked
    // for.
    format.samplesPerSec = 22050;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.avgBytesPerSec = 44100;
    track.setFormat(format);
    track.loadClickSounds(folder.path(), 100);
    EXPECT_FALSE(track.voice(ClickEdge::Press).sound);
    EXPECT_TRUE(track.voice(ClickEdge::Release).sound);
}

TEST(ClickSoundFileName, BitsThenRate) {
    // The last letter tells the edges apart: d for the press and u for the release.
    EXPECT_EQ(SoundTrack::clickSoundFileName(16, 22050, ClickEdge::Press), "16-22050d.wav");
    EXPECT_EQ(SoundTrack::clickSoundFileName(8, 8000, ClickEdge::Release), "8-8000u.wav");
}

}  // namespace
}  // namespace zentrel

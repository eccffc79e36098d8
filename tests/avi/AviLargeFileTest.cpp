// Files past the first segment limit and files on a volume that fills up,
// read back by ffprobe and ffmpeg.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AviTestStreams.h"
#include "DecoderTools.h"
#include "TempFolder.h"
#include "avi/AVIOutputFile.h"
#include "avi/SampleFileIO.h"

namespace zentrel::test {
namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr unsigned Fps = 25;
constexpr unsigned FrameBytes = Width * Height * 4;
constexpr unsigned SoundSamplesPerFrame = 8000 / Fps;

// Every frame is the same buffer with its number stamped into the first and
// last rows (blue = low byte, green = high byte), so that a decoded frame
// tells which one it is whichever way up the decoder puts the rows.
void stampFrame(std::vector<unsigned char>& frame, int index) {
    for (int row : {0, Height - 1}) {
        unsigned char* pixel = &frame[static_cast<std::size_t>(row) * Width * 4];
        for (int x = 0; x < Width; ++x, pixel += 4) {
            pixel[0] = static_cast<unsigned char>(index & 0xFF);
            pixel[1] = static_cast<unsigned char>(index >> 8);
        }
    }
}

// The first pixel of the frame shown at `seconds`, found by seeking.
int frameAt(const std::string& path, double seconds) {
    char position[32];
    std::snprintf(position, sizeof(position), "%.2f", seconds);
    const ToolResult r = runTool("ffmpeg -nostdin -v error -ss " + std::string(position) + " -i '" +
                                     path + "' -map 0:v:0 -frames:v 1 -f rawvideo -pix_fmt bgr24 -",
                                 path + ".seek.err");
    if (r.exitCode != 0 || !r.err.empty() || r.out.size() < 3) return -1;
    return static_cast<unsigned char>(r.out[0]) | (static_cast<unsigned char>(r.out[1]) << 8);
}

TEST(AviLargeFile, FramesAfterTheFirstSegmentAreCountedAndCanBeSeekedTo) {
    TempFolder folder;
    const std::string path = (folder / "long.avi").string();
    // 127 frames of 8 MiB fill the short first segment; 13 more go to "AVIX".
    constexpr int Frames = 140;
    {
        SampleFileIO io(path);
        AVIOutputFile file;
        file.useShortFirstSegment();
        AVIOutputFileStream* video = addVideo(file, videoFormat(Width, Height, 32), Fps);
        AVIOutputFileStream* audio = addAudio(file, audioFormat(8000));
        file.openOutput(&io);
        std::vector<unsigned char> frame(FrameBytes, 0x40);
        const std::vector<unsigned char> sound(SoundSamplesPerFrame * 2, 0);
        for (int i = 0; i < Frames; ++i) {
            stampFrame(frame, i);
            video->writeChunk(1, frame.data(), FrameBytes, 1);
            audio->writeChunk(1, sound.data(), static_cast<unsigned>(sound.size()),
                              SoundSamplesPerFrame);
        }
        file.closeOutput();
    }
    ASSERT_GT(std::filesystem::file_size(path), 0x3F000000u);

    EXPECT_EQ(countFrames(path, "v:0"), Frames);
    EXPECT_EQ(decodedSoundBytes(path, "s16le"), Frames * SoundSamplesPerFrame * 2);
    const ToolResult decoded = decodeAll(path);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.err, "");
    // The frame count that players show comes from the headers and indexes.
    const ToolResult streams = runTool(
        "ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 '" + path +
            "'",
        path + ".err");
    EXPECT_EQ(streams.out, std::to_string(Frames) + "\n");
    for (int index : {3, 126, 127, 128, 133, Frames - 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(frameAt(path, index / double(Fps)), index);
    }
}

// The child writes until the volume (a 40 MB file size limit) is full, then
// closes the file; it reports the frames accepted and how writing ended.
enum Outcome : int { WriteFailure = 1, ExtensionRefused = 2, OtherError = 3, NeverFull = 4 };

TEST(AviLargeFile, FullVolumeStopsTheRecordingAndClosingKeepsEveryAcceptedFrame) {
    TempFolder folder;
    const std::string path = (folder / "full.avi").string();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{40'000'000, 40'000'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int outcome = NeverFull;
        int frames = 0;
        {
            SampleFileIO io(path);
            AVIOutputFile file;
            AVIOutputFileStream* video = addVideo(file, videoFormat(640, 480, 24), Fps);
            AVIOutputFileStream* audio = addAudio(file, audioFormat(8000));
            file.openOutput(&io);
            const std::vector<unsigned char> frame(640 * 480 * 3, 0x33);
            const std::vector<unsigned char> sound(SoundSamplesPerFrame * 2, 0);
            try {
                for (int i = 0; i < 1000; ++i) {
                    video->writeChunk(1, frame.data(), static_cast<unsigned>(frame.size()), 1);
                    ++frames;
                    audio->writeChunk(1, sound.data(), static_cast<unsigned>(sound.size()),
                                      SoundSamplesPerFrame);
                }
            } catch (const char* text) {
                outcome = std::strcmp(text, "File write failure") == 0 ? WriteFailure : OtherError;
            } catch (VDMediaOutputAVIFileError error) {
                outcome = error == VDMediaOutputAVIFileError::ExtensionFailed ? ExtensionRefused
                                                                              : OtherError;
            }
            // As the recorder does: close, and ignore what closing throws.
            try {
                file.closeOutput();
            } catch (...) {
            }
        }
        const int report[2] = {outcome, frames};
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], report, sizeof(report));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int report[2] = {0, 0};
    ASSERT_EQ(::read(pipeFds[0], report, sizeof(report)), static_cast<ssize_t>(sizeof(report)));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    EXPECT_TRUE(report[0] == WriteFailure || report[0] == ExtensionRefused) << report[0];
    std::printf("volume full after %d frames, outcome %d\n", report[1], report[0]);
    EXPECT_GT(report[1], 10);
    EXPECT_LE(std::filesystem::file_size(path), 40'000'000u);
    const ToolResult decoded = decodeAll(path);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.err, "");
    EXPECT_EQ(countFrames(path, "v:0"), report[1]);
}

}  // namespace
}  // namespace zentrel::test

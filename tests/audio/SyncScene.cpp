// zentrel-sync-scene: flashes the screen white and plays a short tone into the sound server at
// the same instants, so a recording can be checked for sound in step with the picture. A window
// covers the screen in black; at every flash instant it turns white for --flash-ms while a tone
// of --tone-hz sounds for as long. The tone is placed by the playback stream's own timing (when
// each sample will be heard), not by when it is written.
//
//   zentrel-sync-scene --server S --at-us US,US,... [--flash-ms N] [--tone-hz N]
//                      [--rate N] [--ready-fd FD] [--report-clock 1]
//
// Runs on $DISPLAY. Flash instants are on the monotonic clock, in microseconds; with --ready-fd
// it writes "ready\n" to that descriptor once its sound timing is known. Exits 0 after the last
// flash, 1 when something failed (also when it was ready only after the first flash was due).
// With --report-clock it prints, at the end, how far the playback clock moved against the
// monotonic clock over the run (the tones are placed by its pace as measured at the start).

#include <X11/Xlib.h>
#include <pulse/pulseaudio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int64_t nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

void sleepUntilUs(int64_t timeUs) {
    timespec t{};
    t.tv_sec = timeUs / 1000000;
    t.tv_nsec = (timeUs % 1000000) * 1000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

struct Player {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    uint32_t rateHz = 44100;
    double toneHz = 1000;
    int64_t toneUs = 150000;
    uint64_t samplesWritten = 0;
    int64_t originUs = -1;       // when sample 0 is heard, on the monotonic clock
    int64_t laterOriginUs = -1;  // the same, measured again after the last flash
    bool laterAsked = false;
    int underflows = 0;  // times the playback ran dry: every later tone is heard that much late
    bool timingAsked = false;
    std::vector<int64_t> tonesUs;  // start instants; set before the first one is due
    std::vector<int16_t> scratch;
};

void onTiming(pa_stream* stream, int success, void* self) {
    auto* player = static_cast<Player*>(self);
    pa_usec_t streamTimeUs = 0;
    // The stream time is the position being heard now.
    if (success && pa_stream_get_time(stream, &streamTimeUs) == 0 && streamTimeUs > 0) {
        player->originUs = nowUs() - static_cast<int64_t>(streamTimeUs);
    } else {
        player->timingAsked = false;
    }
    pa_threaded_mainloop_signal(player->loop, 0);
}

// How far the playback clock has moved against the monotonic clock since the origin was
// measured: tones placed by the first measurement are heard late by that much.
void onLaterTiming(pa_stream* stream, int success, void* self) {
    auto* player = static_cast<Player*>(self);
    pa_usec_t streamTimeUs = 0;
    if (success && pa_stream_get_time(stream, &streamTimeUs) == 0) {
        player->laterOriginUs = nowUs() - static_cast<int64_t>(streamTimeUs);
    }
    player->laterAsked = false;
    pa_threaded_mainloop_signal(player->loop, 0);
}

void onWrite(pa_stream* stream, size_t bytes, void* self) {
    auto* player = static_cast<Player*>(self);
    const size_t samples = bytes / 2;
    player->scratch.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        int16_t value = 0;
        const uint64_t index = player->samplesWritten + i;
        if (player->originUs >= 0) {
            const int64_t heardUs =
                player->originUs + static_cast<int64_t>(index * 1000000 / player->rateHz);
            for (int64_t startUs : player->tonesUs) {
                const int64_t intoUs = heardUs - startUs;
                if (intoUs >= 0 && intoUs < player->toneUs) {
                    value = static_cast<int16_t>(
                        20000 * std::sin(2 * M_PI * player->toneHz * intoUs / 1e6));
                    // Never a zero at the very start: the tone's first sample must show.
                    if (intoUs * player->rateHz < 1000000) value = 20000;
                }
            }
        }
        player->scratch[i] = value;
    }
    pa_stream_write(stream, player->scratch.data(), samples * 2, nullptr, 0, PA_SEEK_RELATIVE);
    player->samplesWritten += samples;
    // Once some sound has been heard, the server says when: from then on every sample's moment
    // is known.
    if (player->originUs < 0 && !player->timingAsked &&
        player->samplesWritten > player->rateHz / 5) {
        pa_operation* op = pa_stream_update_timing_info(stream, &onTiming, player);
        if (op != nullptr) {
            player->timingAsked = true;
            pa_operation_unref(op);
        }
    }
}

void onState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Player*>(self)->loop, 0);
}
void onUnderflow(pa_stream*, void* self) {
    ++static_cast<Player*>(self)->underflows;
}
void onStreamState(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Player*>(self)->loop, 0);
}

bool startPlayer(Player& player, const std::string& server) {
    player.loop = pa_threaded_mainloop_new();
    if (player.loop == nullptr || pa_threaded_mainloop_start(player.loop) < 0) return false;
    pa_threaded_mainloop_lock(player.loop);
    player.context = pa_context_new(pa_threaded_mainloop_get_api(player.loop), "sync-scene");
    pa_context_set_state_callback(player.context, &onState, &player);
    bool ok =
        pa_context_connect(player.context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    const int64_t deadline = nowUs() + 10000000;
    while (ok && pa_context_get_state(player.context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(player.context)) || nowUs() > deadline) {
            ok = false;
            break;
        }
        pa_threaded_mainloop_wait(player.loop);
    }
    if (ok) {
        pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, player.rateHz, 1};
        player.stream = pa_stream_new(player.context, "tones", &sampleFormat, nullptr);
        pa_stream_set_state_callback(player.stream, &onStreamState, &player);
        pa_stream_set_write_callback(player.stream, &onWrite, &player);
        pa_stream_set_underflow_callback(player.stream, &onUnderflow, &player);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(60000, &sampleFormat));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(10000, &sampleFormat));
        attr.fragsize = static_cast<uint32_t>(-1);
        ok = pa_stream_connect_playback(player.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY,
                                        nullptr, nullptr) >= 0;
    }
    while (ok && player.originUs < 0) {
        if (player.stream == nullptr || !PA_STREAM_IS_GOOD(pa_stream_get_state(player.stream)) ||
            nowUs() > deadline) {
            ok = false;
            break;
        }
        pa_threaded_mainloop_unlock(player.loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(player.loop);
    }
    pa_threaded_mainloop_unlock(player.loop);
    return ok;
}

std::vector<int64_t> parseList(const std::string& text) {
    std::vector<int64_t> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::atoll(item.c_str()));
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server;
    std::vector<int64_t> flashesUs;
    int flashMs = 150;
    int readyFd = -1;
    bool reportClock = false;
    Player player;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--server") {
            server = value;
        } else if (key == "--at-us") {
            flashesUs = parseList(value);
        } else if (key == "--flash-ms") {
            flashMs = std::atoi(value.c_str());
        } else if (key == "--tone-hz") {
            player.toneHz = std::atof(value.c_str());
        } else if (key == "--rate") {
            player.rateHz = static_cast<uint32_t>(std::atoi(value.c_str()));
        } else if (key == "--ready-fd") {
            readyFd = std::atoi(value.c_str());
        } else if (key == "--report-clock") {
            reportClock = value == "1";
        }
    }
    player.toneUs = int64_t{flashMs} * 1000;

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "sync-scene: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                      DisplayHeight(display, screen), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    GC gc = XCreateGC(display, window, 0, nullptr);

    if (!startPlayer(player, server)) {
        std::fprintf(stderr, "sync-scene: no playback timing from the sound server\n");
        return 1;
    }
    pa_threaded_mainloop_lock(player.loop);
    player.tonesUs = flashesUs;
    pa_threaded_mainloop_unlock(player.loop);
    // A tone needs the time the playback buffer takes to reach the sink.
    if (!flashesUs.empty() && nowUs() + 100000 > flashesUs.front()) {
        std::fprintf(stderr, "sync-scene: ready too late for the first flash\n");
        return 1;
    }
    if (readyFd >= 0) {
        const char ready[] = "ready\n";
        if (write(readyFd, ready, sizeof ready - 1) < 0) return 1;
        close(readyFd);
    }

    const auto fill = [&](unsigned long pixel) {
        XSetForeground(display, gc, pixel);
        XFillRectangle(display, window, gc, 0, 0, DisplayWidth(display, screen),
                       DisplayHeight(display, screen));
        XSync(display, False);
    };
    for (int64_t atUs : flashesUs) {
        sleepUntilUs(atUs);
        fill(WhitePixel(display, screen));
        sleepUntilUs(atUs + player.toneUs);
        fill(BlackPixel(display, screen));
    }
    if (reportClock) {
        pa_threaded_mainloop_lock(player.loop);
        pa_operation* op = pa_stream_update_timing_info(player.stream, &onLaterTiming, &player);
        if (op != nullptr) {
            player.laterAsked = true;
            const int64_t deadline = nowUs() + 2000000;
            while (player.laterAsked && nowUs() < deadline) {
                pa_threaded_mainloop_unlock(player.loop);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                pa_threaded_mainloop_lock(player.loop);
            }
            pa_operation_unref(op);
        }
        const int64_t originUs = player.originUs;
        const int64_t laterOriginUs = player.laterOriginUs;
        const int underflows = player.underflows;
        pa_threaded_mainloop_unlock(player.loop);
        if (laterOriginUs >= 0) {
            std::fprintf(stderr,
                         "sync-scene: the playback clock fell behind the monotonic clock by "
                         "%+.1f ms over %.0f s; the playback ran dry %d times\n",
                         double(laterOriginUs - originUs) / 1000, double(nowUs() - originUs) / 1e6,
                         underflows);
        }
    }
    // Let the last tone be heard out before the stream goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pa_threaded_mainloop_stop(player.loop);
    XCloseDisplay(display);
    return 0;
}

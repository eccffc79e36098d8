#include "engine/Recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "app/SettingValues.h"
#include "outside/ResourceFormat.h"
#include "outside/ResourceIds.h"

namespace zentrel::engine {

namespace {

constexpr uint32_t ReserveBlockBytes = 260;
constexpr int32_t ReserveBlockCount = 3000;  // 780,000 bytes kept free for the closing writes

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Files only: a folder that happens to bear the recording's name is the user's, even when
// empty.
void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}

// What a recording is compressed with unless the settings name a compressor.
// Codecs whose every frame is a key frame whatever the settings.
bool intraOnlyCodec(uint32_t handler) {
    uint32_t upper = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        upper |= uint32_t(std::toupper(int((handler >> shift) & 0xFF))) << shift;
    }
    return upper == makeFourCC("MJPG") || upper == makeFourCC("HFYU");
}

uint32_t defaultCompressor(int32_t bitsPerPixel) {
    if (bitsPerPixel == 8) return FourCCMrle;
    if (bitsPerPixel > 8) return FourCCMsvc;
    return FourCCDib;
}

}  // namespace

Recorder::Recorder(RecorderHost& host, RecorderPlatform& platform, RecorderSettingsAccess& settings)
    : m_host(host), m_platform(platform), m_settings(settings) {}

Recorder::~Recorder() {
    if (m_active) StopRecording();
}

std::string Recorder::normalisedOutputName(const std::string& aviFileName) {
    std::string name = aviFileName.empty() ? std::string("capture.avi") : aviFileName;
    std::string tail = name.size() > 5 ? name.substr(name.size() - 5) : name;
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (tail.find(".avi") == std::string::npos) name += ".avi";
    return name;
}

std::string Recorder::NextFreeFileName(const std::string& fileName) {
    std::string name = fileName;
    std::string extension;
    for (size_t i = name.size(); i-- > 0;) {
        const char c = name[i];
        if (c == '\\' || c == '/' || c == ':') break;
        if (c == '.') {
            extension = name.substr(i);
            name.erase(i);
            break;
        }
    }
    size_t digitsStart = name.size();
    while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(name[digitsStart - 1]))) {
        --digitsStart;
    }
    // Long digit runs are read only as far as matters: anything above 9000 is "too high".
    int64_t n = 0;
    for (size_t i = digitsStart; i < name.size(); ++i) {
        n = std::min<int64_t>(n * 10 + (name[i] - '0'), 1000000);
    }
    if (n < 1) n = 1;
    if (n > 9000) {
        name += "_";
        n = 1;
    } else {
        name.erase(digitsStart);
    }
    auto candidate = [&](int64_t number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", int(number));
        return name + digits + extension;
    };
    std::string result = candidate(n);
    while (fileExists(result) && n < 9999) {
        ++n;
        result = candidate(n);
    }
    return result;
}

std::string Recorder::formatString(int32_t id, const char* fallback,
                                   std::initializer_list<FormatArg> args) {
    std::string format = m_host.resourceString(id);
    if (format.empty()) format = fallback;
    return formatResource(format, args);
}

void Recorder::fail(const std::string& message) {
    if (m_stopping) {
        // Inside the stop's own drain: shown once the stop has finished.
        if (m_pendingMessage.empty()) m_pendingMessage = message;
        return;
    }
    StopRecording();
    m_host.showMessage(message);
}

bool Recorder::StartRecording(StartMode mode) {
    if (m_active || m_status.state.load() != RecordingState::Idle) return false;
    beginStart();
    // Refused before anything touches the disk, so a bad setting leaves no file behind.
    if (!checkStartSettings() || !openScreen()) return false;
    chooseFileName();
    if (!createReserveFile() || !createOutput()) return false;
    const uint32_t handler = m_start.compressor != 0
                                 ? m_start.compressor
                                 : defaultCompressor(m_screenLayout.bitsPerPixel);
    if (!openCompressor(handler) || !openStreams(handler) || !allocateRing() || !startWriter())
        return false;
    hideWindowForStart(mode);
    prepareGrabber();
    m_status.state = mode == StartMode::Paused ? RecordingState::Paused : RecordingState::Recording;
    m_tick.start(m_start.fps);
    if (!startSound(mode)) return false;
    startIndicator();
    return true;
}

void Recorder::beginStart() {
    m_active = true;
    m_start = m_settings.startSettings();
    m_status.frameCount = 0;
    m_status.dropCount = 0;
    m_status.pendingDropChunks = 0;
    m_status.stopRequested = false;
    m_status.grabFailed = false;
    m_writer.reset();
    m_writerOpened = false;
    m_fileName.clear();
}

bool Recorder::checkStartSettings() {
    if (m_start.width <= 0 || m_start.height <= 0) {
        fail("The recorded area must be at least one pixel wide and high (width " +
             std::to_string(m_start.width) + ", height " + std::to_string(m_start.height) + ").");
        return false;
    }
    if (!(m_start.fps > 0) || !(m_start.fpsPlay > 0) || m_start.fps > 1000 ||
        m_start.fpsPlay > 1000) {
        fail("The frame rate must be above 0 and at most 1000 frames per second.");
        return false;
    }
    return true;
}

bool Recorder::openScreen() {
    m_screen = m_platform.openScreen();
    if (!m_screen) {
        fail("Couldn't open the screen for recording.");
        return false;
    }
    m_screenLayout = ScreenLayout{};
    m_screenLayout.bounds = m_screen->virtualScreen();
    m_screenLayout.bitsPerPixel = m_screen->bitsPerPixel();
    std::vector<PaletteEntry> cells;
    if (m_screenLayout.bitsPerPixel <= 8) {
        cells.resize(size_t(1) << m_screenLayout.bitsPerPixel);
        m_screenLayout.paletteVersion = m_screen->paletteVersion();
        m_screen->readPalette(cells);
    }
    // The X server keeps no fixed system colours: its first and last cells are ordinary ones,
    // so they keep the colours the screen shows with them.
    m_format = FrameFormat::build(m_start.width, m_start.height, m_screenLayout.bitsPerPixel, cells,
                                  1, false);
    if (uint64_t(m_format.rowBytes()) * uint64_t(m_start.height) > 0x7FFFFFFFull / 16) {
        fail("The recorded area is too large.");
        return false;
    }
    return true;
}

void Recorder::chooseFileName() {
    std::string name = normalisedOutputName(m_start.aviFileName);
    if (m_start.incFilename) {
        name = NextFreeFileName(name);
        m_settings.storeAviFileName(name);
    } else {
        removeFile(name);
    }
    m_fileName = name;
}

bool Recorder::createReserveFile() {
    const std::string reserve = m_fileName + ".bak";
    std::ofstream out(reserve, std::ios::binary | std::ios::trunc);
    const std::vector<char> block(ReserveBlockBytes, 0);
    for (int32_t i = 0; out && i < ReserveBlockCount; ++i)
        out.write(block.data(), ReserveBlockBytes);
    out.close();
    if (!out) {
        removeFile(reserve);
        // The reserve is the first file written into the folder, but what the user asked
        // for, and must look for, is the recording: the message names that.
        fail(formatString(StringId::ReserveFileFailed, "Couldn't create the recording %s.",
                          {m_fileName}));
        return false;
    }
    return true;
}

bool Recorder::createOutput() {
    try {
        m_output.reset();
        m_output = m_platform.createOutput(m_fileName);
    } catch (const RecordingOutputError& e) {
        fail(e.what());
        return false;
    }
    m_writerOpened = true;
    return true;
}

bool Recorder::openCompressor(uint32_t handler) {
    if (handler == FourCCDib) return true;
    compressor::VideoCompressorService* service = m_platform.compressors();
    std::unique_ptr<compressor::VideoCompressor> compressor;
    compressor::CompressorOpenMode mode = compressor::CompressorOpenMode::FastCompress;
    if (service) compressor = service->open(FourCCVideoCompressor, handler, mode);
    if (service && !compressor) {
        mode = compressor::CompressorOpenMode::Compress;
        compressor = service->open(FourCCVideoCompressor, handler, mode);
    }
    if (!compressor) {
        fail("Couldn't open video compressor");
        return false;
    }
    if (m_format.bitCount() == 32 && handler == FourCCMsvc) m_format.setBitCount(24);
    const BitmapInfo input = m_format.bitmapInfo();
    if (!compressor->acceptsInput(input)) {
        fail("Couldn't start video compression");
        return false;
    }
    std::vector<std::unique_ptr<compressor::VideoCompressor>> more =
        openPoolCompressors(handler, mode, input);
    std::vector<char> begun = beginSequences(*compressor, more, input);
    if (!begun[0]) {
        for (size_t i = 0; i < more.size(); ++i) {
            if (begun[i + 1]) more[i]->endSequence();
        }
        fail("Couldn't start video compression");
        return false;
    }
    compressor::VideoCompressor& first = *compressor;
    m_writer.useCompressor(std::move(compressor), input);
    usePoolIfAlike(first, std::move(more), begun, input);
    return true;
}

std::vector<std::unique_ptr<compressor::VideoCompressor>> Recorder::openPoolCompressors(
    uint32_t handler, compressor::CompressorOpenMode mode, const BitmapInfo& input) {
    std::vector<std::unique_ptr<compressor::VideoCompressor>> more;
    // Only frames that depend on no other frame can be compressed side by side. Palette
    // screens stay with one compressor: a colour change must reach it between two frames.
    if (m_format.bitCount() <= 8 || !(intraOnlyCodec(handler) || m_start.keyFrames == 1)) {
        return more;
    }
    const int32_t size = CompressionPool::sizeFor(m_platform.cores(), m_format.frameByteSize());
    compressor::VideoCompressorService& service = *m_platform.compressors();
    for (int32_t i = 1; i < size; ++i) {
        std::unique_ptr<compressor::VideoCompressor> c =
            service.open(FourCCVideoCompressor, handler, mode);
        if (!c || !c->acceptsInput(input)) break;
        more.push_back(std::move(c));
    }
    return more;
}

std::vector<char> Recorder::beginSequences(
    compressor::VideoCompressor& first,
    const std::vector<std::unique_ptr<compressor::VideoCompressor>>& more,
    const BitmapInfo& input) {
    // A sequence's set-up takes tens of milliseconds at full HD (the codec's buffers, its
    // threads, a first frame); one after the other, the pool's would hold back the
    // recording's first frame by a few frames' time.
    std::vector<char> begun(1 + more.size(), 0);
    const auto begin = [&](size_t i) {
        compressor::VideoCompressor& c = i == 0 ? first : *more[i - 1];
        // A stored Compress outside the page's 0 to 100 would overflow the quality.
        begun[i] =
            c.beginSequence(input, std::clamp(m_start.compress, 0, 100) * 100, m_start.keyFrames);
    };
    std::vector<std::jthread> starts;
    for (size_t i = 1; i < begun.size(); ++i) {
        try {
            starts.emplace_back(begin, i);
        } catch (const std::system_error&) {
            begin(i);  // no thread to spare: this one waits its turn
        }
    }
    begin(0);
    return begun;  // the threads are joined on the way out
}

void Recorder::usePoolIfAlike(compressor::VideoCompressor& first,
                              std::vector<std::unique_ptr<compressor::VideoCompressor>> more,
                              const std::vector<char>& begun, const BitmapInfo& input) {
    // A compressor that would not begin is left out; the frames of every other one go into
    // one stream under one header, so the format and the codec's extra data must match byte
    // for byte, or the pool is not used at all.
    const std::optional<BitmapInfo> reference = first.outputFormat(input);
    std::vector<std::unique_ptr<compressor::VideoCompressor>> begunOnes;
    bool alike = reference.has_value();
    const std::vector<uint8_t> referenceBytes =
        reference ? reference->toBytes() : std::vector<uint8_t>{};
    for (size_t i = 0; i < more.size(); ++i) {
        if (!begun[i + 1]) continue;
        const std::optional<BitmapInfo> format = more[i]->outputFormat(input);
        alike = alike && format && format->toBytes() == referenceBytes;
        begunOnes.push_back(std::move(more[i]));
    }
    if (!alike || begunOnes.empty()) {
        for (auto& c : begunOnes) c->endSequence();
        return;
    }
    m_writerThread.usePool(first, std::move(begunOnes));
}

bool Recorder::openStreams(uint32_t handler) {
    try {
        OutputStream& video = m_output->addVideoStream();
        m_writer.attach(video, m_format);
        StreamHeader header;
        header.type = makeFourCC("vids");
        header.handler = handler;
        header.scale = uint32_t(m_start.fps * 1000 / m_start.fpsPlay);
        header.rate = uint32_t(m_start.fps * 1000 + 0.5);
        header.quality = uint32_t(std::clamp(m_start.compress, 0, 100) * 100);
        header.frame = {0, 0, int16_t(std::min(m_start.width, 32767)),
                        int16_t(std::min(m_start.height, 32767))};
        video.setHeader(header);

        if (m_start.recSound) {
            m_sound = m_platform.createSound();
            m_routedOutput = std::make_unique<WriterRoutedOutput>(*m_output, m_writerThread);
            if (m_sound) m_sound->prepareStream(*m_routedOutput);
        }
        m_output->openOutput();
    } catch (const RecordingOutputError& e) {
        fail(e.what());
        return false;
    }
    return true;
}

bool Recorder::allocateRing() {
    try {
        m_ring.allocate(m_format.frameByteSize(), m_format.colourCount());
    } catch (const std::bad_alloc&) {
        fail("Not enough memory for the frame buffers of this area.");
        return false;
    }
    return true;
}

bool Recorder::startWriter() {
    try {
        m_writerThread.start(*m_output);
    } catch (const std::system_error&) {
        fail("Couldn't start the recording's writer.");
        return false;
    }
    return true;
}

int64_t Recorder::bytesWritten() const {
    if (!m_output) return 0;
    // While the writer thread runs, the file is its own; it keeps the figure up to date.
    return m_writerThread.running() ? m_writerThread.bytesWritten() : m_output->bytesWritten();
}

void Recorder::hideWindowForStart(StartMode mode) {
    if (m_host.hiddenOnRequest()) return;
    const int32_t hide = m_start.wndHide;
    const bool leave = hide == toInt(WndHideMode::Leave);
    if (!leave) m_host.applyWindowAction(WindowAction::Minimize);
    if (!leave && hide != toInt(WndHideMode::Minimize) && mode != StartMode::Paused) {
        m_host.applyWindowAction(WindowAction::Hide);
    }
}

void Recorder::prepareGrabber() {
    FrameGrabber::Setup grab;
    grab.screen = std::move(m_screen);
    grab.bounds = m_screenLayout.bounds;
    grab.width = m_start.width;
    grab.height = m_start.height;
    grab.bitCount = m_format.bitCount();
    grab.rowBytes = m_format.rowBytes();
    grab.screenPaletteVersion = m_screenLayout.paletteVersion;
    grab.colours.assign(m_format.colours().begin(), m_format.colours().end());
    grab.customCursors = m_customCursors;
    m_grabber.prepare(std::move(grab));
}

bool Recorder::startSound(StartMode mode) {
    if (!m_sound) return true;
    try {
        m_sound->start(mode == StartMode::Record);
    } catch (const RecordingOutputError& e) {
        fail(e.what());
        return false;
    }
    return true;
}

void Recorder::startIndicator() {
    if (!m_indicator) return;
    const CaptureSettings cs = m_settings.captureSettings();
    m_indicator->recordingStarted(
        IndicatorArea{cs.startX, cs.startY, m_start.width, m_start.height}, m_status.state.load(),
        cs.showRect, cs.blinkRect);
    m_indicatorStarted = true;
    m_grabber.indicateTo(m_indicator);
}

void Recorder::requestStop() {
    if (!m_active || m_status.state.load() == RecordingState::Idle) return;
    m_status.stopRequested = true;
    if (m_sound && m_status.state.load() == RecordingState::Recording) m_sound->pause();
}

void Recorder::pauseRecording() {
    if (m_status.state.load() != RecordingState::Recording) return;
    m_status.state = RecordingState::Paused;
    if (m_sound) m_sound->pause();
    if (m_indicatorStarted) m_indicator->stateChanged(RecordingState::Paused);
}

void Recorder::resumeRecording() {
    if (m_status.state.load() != RecordingState::Paused) return;
    m_status.state = RecordingState::Recording;
    if (m_sound) m_sound->resume();
    if (m_indicatorStarted) m_indicator->stateChanged(RecordingState::Recording);
}

void Recorder::CaptureOneFrame() {
    if (m_status.state.load() != RecordingState::Paused) return;
    m_grabber.grabSingleFrame();
    // Handed to the writer without the grab lock: the first frame's hand-over waits for the
    // writer, and a failed write stops the recording, whose stop waits for a running tick,
    // which may itself be waiting for that lock.
    writeFrame(uintptr_t(FrameNotice::FrameReady));
    m_grabber.endSingleFrame();
    if (m_sound && m_status.state.load() != RecordingState::Idle) {
        try {
            m_sound->writeSilenceFrame();
        } catch (const RecordingOutputError&) {
            fail(formatString(StringId::SoundWriteFailed, "Couldn't write the sound track.", {}));
        }
    }
}

void Recorder::onTimerMessage(uintptr_t wParam) {
    if (wParam > 2) return;
    if (wParam == uintptr_t(FrameNotice::WriterReport)) {
        takeWriterReport();
    } else {
        writeFrame(wParam);
    }
}

void Recorder::takeWriterReport() {
    // A report still queued from a recording that ended some other way finds nothing.
    if (m_stopping || !m_active) return;
    if (const auto failure = m_writerThread.takeFailure()) failWrite(*failure);
}

void Recorder::failWrite(const FrameWriterThread::Failure& failure) {
    fail(failure.what == FrameWriterThread::FailedWrite::Sound
             ? formatString(StringId::SoundWriteFailed, "Couldn't write the sound track.", {})
             : failure.message);
}

void Recorder::writeFrame(uintptr_t wParam) {
    const RecordingState state = m_status.state.load();
    if (m_status.aborted() || state == RecordingState::Idle || !m_writer.attached()) return;
    if (m_status.grabFailed.load()) {
        fail("The screen could not be copied any more; the recording was stopped.");
        return;
    }
    // The writer thread writes in the order the notices are handed over, which is the order
    // this thread dispatches them in, between the sound's chunks.
    if (wParam == uintptr_t(FrameNotice::FrameDropped)) {
        m_writerThread.postDrop();
        return;
    }
    const std::optional<int64_t> firstFrameUs =
        m_writerThread.postFrame(state == RecordingState::Recording);
    if (firstFrameUs && m_sound) m_sound->videoStarted(*firstFrameUs);
}

void Recorder::placeSound() {
    const std::optional<int64_t> firstFrameUs = m_writerThread.takeFirstFrameTime();
    if (firstFrameUs && m_sound) m_sound->videoStarted(*firstFrameUs);
}

void Recorder::StopRecording() {
    if (!m_active || m_stopping) return;
    m_stopping = true;
    const RecordingState stateBefore = m_status.state.exchange(RecordingState::Idle);
    m_tick.stop();
    stopIndicator();
    // A stop drains: frames already grabbed are written, in ring order, after everything
    // handed to the writer before. The ticks are over, so the drain is bounded: at most the
    // ten ring slots and the drops' empty chunks. An abort discards.
    m_writerThread.finish(stateBefore == RecordingState::Recording);
    if (const auto failure = m_writerThread.takeFailure()) failWrite(*failure);
    // A recording whose only frames came out of the ring now still has its sound placed.
    placeSound();
    stopSound();
    closeFile();
    m_host.recordingFileClosed();
    restoreWindow();
    const RecordingResult result = collectResult();
    const std::string resultLine = reportResult(result);
    m_lastResult = result;
    // The stop has taken effect: the file is complete and closed, and the window says so.
    // Ending the compressors and letting go of the screen and the frame memory put nothing
    // into the file and take tens of milliseconds at full HD, which neither the user nor a
    // script waiting for the idle window need wait for. Until they are done the recorder is
    // still stopping, so nothing can start meanwhile.
    m_host.recordingEnded(result, resultLine);
    releaseRecording();
    m_writerOpened = false;
    m_active = false;
    m_stopping = false;
    showPendingMessage();
}

void Recorder::stopIndicator() {
    m_grabber.indicateTo(nullptr);
    if (!m_indicatorStarted) return;
    m_indicator->recordingStopped();
    m_indicatorStarted = false;
}

void Recorder::stopSound() {
    if (!m_sound) return;
    try {
        m_sound->stopAndDrain();
    } catch (const RecordingOutputError&) {
        if (m_pendingMessage.empty()) {
            m_pendingMessage =
                formatString(StringId::SoundWriteFailed, "Couldn't write the sound track.", {});
        }
    }
    if (m_sound->wasInterrupted() && m_pendingMessage.empty()) {
        m_pendingMessage =
            "Sound was interrupted during the recording: the sound server stopped or "
            "restarted. The file has silence where the sound is missing.";
    }
}

void Recorder::closeFile() {
    if (!m_fileName.empty()) removeFile(m_fileName + ".bak");
    if (m_writerOpened && m_output) {
        try {
            m_output->closeOutput();
        } catch (...) {
            // The file keeps whatever the close could write; the stop completes regardless.
        }
    }
}

void Recorder::releaseRecording() {
    // The pool's workers use the writer's compressor too: they end first. A compressor's end
    // gives the file nothing, as it never did: every frame came out of it when it went in.
    m_writerThread.releasePool();
    m_writer.finish();
    m_screen.reset();
    m_grabber.release();
    m_sound.reset();
    m_routedOutput.reset();
    m_output.reset();
    m_ring.release();
}

void Recorder::restoreWindow() {
    if (m_start.exitAfterRecording || m_host.hiddenOnRequest()) return;
    m_host.applyWindowAction(m_host.automationStarted() ? WindowAction::ShowNoActivate
                                                        : WindowAction::RestoreAndActivate);
}

RecordingResult Recorder::collectResult() const {
    RecordingResult result;
    result.frameCount = m_status.frameCount.load();
    result.dropCount = m_status.dropCount.load();
    result.aborted = result.frameCount < 0;
    result.fileName = m_fileName;
    return result;
}

std::string Recorder::reportResult(const RecordingResult& result) {
    if (result.aborted) {
        FrameRateReport report;
        report.requestedFps = m_start.fps;
        report.framesWritten = m_writer.framesWritten();
        report.dropCount = result.dropCount;
        report.elapsedSeconds = double(m_tick.elapsedMs()) / 1000.0;
        report.achievedFps =
            report.elapsedSeconds > 0 ? report.framesWritten / report.elapsedSeconds : 0.0;
        m_host.showFrameRateReport(report);
        return {};
    }
    if (result.frameCount == 0) {
        // Nothing was recorded: the file we created goes (a file we never created stays).
        if (m_writerOpened && !m_fileName.empty()) removeFile(m_fileName);
        return {};
    }
    if (m_start.exitAfterRecording) return {};
    return formatString(StringId::RecordingResult, "%d frames recorded, %d frames dropped",
                        {int64_t{result.frameCount}, int64_t{result.dropCount}});
}

void Recorder::showPendingMessage() {
    if (m_pendingMessage.empty()) return;
    std::string message;
    message.swap(m_pendingMessage);
    m_host.showMessage(message);
}

}  // namespace zentrel::engine

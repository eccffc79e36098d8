#pragma once

#include "ui/CompressorCatalog.h"
#include "ui/OptionPageForm.h"

class QComboBox;

namespace zentrel {

class CMyPropertyPage4;

// The AVI_File_Options page: the file name, the capture and playback rates, sound on or off,
// the compressor with its configuration and parameters. UI thread.
class CMyPropertyPage3 : public OptionPageForm {
    Q_OBJECT
public:
    static constexpr int32_t FileNameField = 1020;
    static constexpr int32_t BrowseButton = 1027;
    static constexpr int32_t CaptureRateField = 1021;
    static constexpr int32_t PlaybackRateField = 1023;
    static constexpr int32_t RecordSoundBox = 1024;
    static constexpr int32_t CompressorList = 1058;
    static constexpr int32_t ConfigureButton = 1092;
    static constexpr int32_t KeyFramesField = 1025;
    static constexpr int32_t QualityField = 1026;
    static constexpr int32_t CursorFramesField = 1033;

    CMyPropertyPage3(DialogResources& resources, RecordingSettings& settings, QWidget* parent);

    void refresh() override;

    // The compressors the list offers; not owned. Without one the list holds the automatic
    // choice and uncompressed frames only.
    void setCatalog(CompressorCatalog* catalog) { m_catalog = catalog; }
    // The Sound_Parameters page, which shows the same record-sound box.
    void setSoundPage(CMyPropertyPage4* page) { m_soundPage = page; }

    // The compressor list's entries: text and code, in order.
    std::vector<CompressorCatalog::Entry> compressorEntries() const;
    void selectCompressorEntry(int index);
    // Configure: the compressor's dialog, owned by `owner` (the main window when null).
    void OnConfigure(QWidget* owner = nullptr);
    // True when the chosen compressor has options, whether or not the page is enabled now.
    bool configurable() const;
    // The record-sound box of the other page was clicked.
    void mirrorRecordSound(bool checked);

protected:
    bool bind() override;

private:
    void fillCompressorList();
    void onCompressorChosen();
    void updateConfigure();
    void updateSoundAvailability(bool whileTyping);
    void storeFileName();
    void browse();
    QComboBox* compressorList() const;

    CompressorCatalog* m_catalog = nullptr;
    CMyPropertyPage4* m_soundPage = nullptr;
    bool m_soundAvailable = true;
};

}  // namespace zentrel

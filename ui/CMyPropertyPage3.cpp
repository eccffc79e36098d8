/*
 * Keeps the AVI file options in step with the settings and with the sound page. Edits are stored
 * when a field loses the focus, clicks and list choices at once, and refresh() shows the settings
 * again. Recording sound depends on equal capture and playback rates, so changes to either rate
 * pass through updateSoundAvailability(), which sets the box here and its twin on the sound page.
 * The chosen compressor is kept as a code, and that code decides whether the Configure button is
 * enabled.
 */
#include "ui/CMyPropertyPage3.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "app/RecordingSettings.h"
#include "app/SettingsTable.h"
#include "outside/ResourceFormat.h"
#include "outside/ResourceIds.h"
#include "ui/CMyPropertyPage4.h"

namespace zentrel {

namespace {

constexpr uint32_t DibCode = 0x20424944;  // "DIB "
// The file dialog hands over the names a stored AVIFileName can hold.
constexpr int MaxFileNameChars = 255;

}  // namespace

CMyPropertyPage3::CMyPropertyPage3(DialogResources& resources, RecordingSettings& settings,
                                   QWidget* parent)
    : OptionPageForm(OptionPage::AviFile, resources, settings, parent) {}

QComboBox* CMyPropertyPage3::compressorList() const {
    return control<QComboBox>(CompressorList);
}

bool CMyPropertyPage3::bind() {
    if (!control(BrowseButton) || !control(ConfigureButton) || !compressorList()) return false;
    if (const SettingDescriptor* name = findSetting("AVIFileName")) {
        // Typing is limited to the length the setting can hold.
        control<QLineEdit>(FileNameField)->setMaxLength(int(name->maxTextLength));
    }
    onKillFocus(FileNameField, [this] { storeFileName(); });
    onClicked(BrowseButton, [this] { browse(); });
    // Control 1022 needs its entry in the page's control table, since the lookup result is used
    // unchecked.
    onClicked(1022, [this] {
        if (updateData()) storeButton(*findPageControl(page(), 1022));
    });
    // The playback rate follows the capture rate as it is typed.
    connect(control<QLineEdit>(CaptureRateField), &QLineEdit::textEdited, this,
            [this](const QString& text) {
                // textEdited reports the user's typing and not setText(), so a refresh() that
                // fills in the capture rate does not overwrite a different playback rate.
                control<QLineEdit>(PlaybackRateField)->setText(text);
                // Needed besides the playback field's own signal: if that field already reads "30"
                // when the capture rate becomes "30", its text does not change and textChanged
                // stays silent.
                updateSoundAvailability(true);
            });
    connect(control<QLineEdit>(PlaybackRateField), &QLineEdit::textChanged, this,
            [this] { updateSoundAvailability(true); });
    onKillFocus(CaptureRateField, [this] {
        if (!updateData()) return;
        // Both rates are stored because typing the capture rate has changed the playback field
        // too.
        m_settings.FPS = decimalMember(CaptureRateField);
        m_settings.FPSPlay = decimalMember(PlaybackRateField);
    });
    onKillFocus(PlaybackRateField, [this] {
        if (!updateData()) return;
        m_settings.FPSPlay = decimalMember(PlaybackRateField);
        // Differing rates have cleared the box by now, so leaving this field with 30 against 15
        // also stores sound as off.
        m_settings.RecSound = isChecked(RecordSoundBox) ? 1 : 0;
    });
    onClicked(RecordSoundBox, [this] {
        if (!updateData()) return;
        m_settings.RecSound = isChecked(RecordSoundBox) ? 1 : 0;
        if (m_soundPage) m_soundPage->showSoundAvailable(m_soundAvailable, m_settings.RecSound);
    });
    // activated comes from a choice by the user, so the setCurrentIndex() calls in refresh() do
    // not store anything.
    connect(compressorList(), &QComboBox::activated, this, [this] { onCompressorChosen(); });
    onClicked(ConfigureButton, [this] { OnConfigure(); });
    for (int32_t id : {KeyFramesField, QualityField, CursorFramesField}) {
        onKillFocus(id, [this, id] {
            if (!updateData()) return;
            const PageControl* bound = findPageControl(page(), id);
            if (const SettingDescriptor* setting = findSetting(bound->setting)) {
                writeInteger(m_settings, *setting, integerMember(id));
            }
        });
    }
    return true;
}

void CMyPropertyPage3::refresh() {
    for (const PageControl& bound : pageControls()) {
        if (bound.page != page()) continue;
        // The record-sound box and the compressor list are left out here because they need more
        // than their stored value; the steps below set them.
        if (bound.kind == ControlKind::IntegerEdit || bound.kind == ControlKind::DecimalEdit ||
            bound.kind == ControlKind::TextEdit || bound.controlId == 1022) {
            showSetting(bound);
        }
    }
    updateSoundAvailability(false);
    QComboBox* list = compressorList();
    // The list is filled once, for the recorded size at that moment, so the catalog must be set
    // before the first refresh().
    if (list->count() == 0) fillCompressorList();
    // Shown, not chosen: a code the list does not hold (set by automation, or a compressor
    // that no longer takes the screen's format) stays the setting; the list shows entry 0.
    list->setCurrentIndex(0);
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toUInt() == m_settings.Compressor) {
            list->setCurrentIndex(i);
            break;
        }
    }
    updateConfigure();
}

void CMyPropertyPage3::fillCompressorList() {
    QComboBox* list = compressorList();
    // This must stay entry 0 with code 0: refresh() falls back to it and updateConfigure() treats
    // index 0 as having nothing to configure.
    list->addItem(m_resources.string(StringId::AutomaticCompressor), 0u);
    if (m_catalog) {
        for (const CompressorCatalog::Entry& entry :
             m_catalog->compressorsFor(m_settings.Width, m_settings.Height)) {
            // The first entry with a given code wins. Uncompressed frames are skipped because they
            // are added last under the program's own text.
            if (entry.code == DibCode || list->findData(entry.code) >= 0) continue;
            list->addItem(QString::fromStdString(entry.description), entry.code);
        }
    }
    list->addItem(m_resources.string(StringId::UncompressedFrames), DibCode);
}

std::vector<CompressorCatalog::Entry> CMyPropertyPage3::compressorEntries() const {
    std::vector<CompressorCatalog::Entry> entries;
    QComboBox* list = compressorList();
    for (int i = 0; i < list->count(); ++i) {
        entries.push_back({list->itemData(i).toUInt(), list->itemText(i).toStdString()});
    }
    return entries;
}

void CMyPropertyPage3::selectCompressorEntry(int index) {
    QComboBox* list = compressorList();
    if (index < 0 || index >= list->count()) return;
    list->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated, so the choice has to be stored by a direct call.
    onCompressorChosen();
}

void CMyPropertyPage3::onCompressorChosen() {
    QComboBox* list = compressorList();
    const int index = list->currentIndex();
    // Qt gives index -1 when nothing is selected; that counts as the automatic choice, code 0.
    const uint32_t code = index < 0 ? 0u : list->itemData(index).toUInt();
    m_settings.Compressor = code;
    updateConfigure();
}

void CMyPropertyPage3::updateConfigure() {
    QComboBox* list = compressorList();
    const int index = list->currentIndex();
    const uint32_t code = index < 0 ? 0u : list->itemData(index).toUInt();
    // Judged by the entry shown, not by the setting: for a stored code that the list lacks, entry
    // 0 is shown and the button is off.
    const bool configurable =
        index > 0 && code != DibCode && m_catalog && m_catalog->hasConfiguration(code);
    control(ConfigureButton)->setEnabled(configurable);
}

bool CMyPropertyPage3::configurable() const {
    QWidget* button = control(ConfigureButton);
    // isEnabledTo() leaves out the state of the page itself; isEnabled() would answer false
    // whenever the page is disabled.
    return button && button->isEnabledTo(const_cast<CMyPropertyPage3*>(this));
}

void CMyPropertyPage3::OnConfigure(QWidget* owner) {
    // Works from the stored code and repeats the tests, because callers can come here without the
    // button.
    const uint32_t code = m_settings.Compressor;
    if (!m_catalog || code == 0 || code == DibCode || !m_catalog->hasConfiguration(code)) return;
    m_catalog->configure(code, owner ? owner : window());
}

void CMyPropertyPage3::updateSoundAvailability(bool whileTyping) {
    bool available = m_settings.FPSPlay == m_settings.FPS;
    if (whileTyping) {
        // While a rate is typed, the two fields decide; only the focused fields count, so a
        // refresh from the settings is never second-guessed by stale text.
        QWidget* focused = focusWidget();
        if (focused != control(CaptureRateField) && focused != control(PlaybackRateField)) return;
        bool captureOk = false;
        bool playbackOk = false;
        const double capture =
            control<QLineEdit>(CaptureRateField)->text().trimmed().toDouble(&captureOk);
        const double playback =
            control<QLineEdit>(PlaybackRateField)->text().trimmed().toDouble(&playbackOk);
        // The numbers are compared, not the texts: "30" and "30.0" match, while an empty or
        // half-typed field that is no number makes sound unavailable.
        available = captureOk && playbackOk && capture == playback;
    }
    m_soundAvailable = available;
    // The setting itself is not touched, so typing 15 and then 30 again in the playback field
    // brings the tick back, provided the field was not left in between.
    setChecked(RecordSoundBox, available && m_settings.RecSound != 0);
    control(RecordSoundBox)->setEnabled(available);
    if (m_soundPage) m_soundPage->showSoundAvailable(available, m_settings.RecSound != 0);
}

void CMyPropertyPage3::mirrorRecordSound(bool checked) {
    // While the rates differ the box must stay clear, whatever the other page shows.
    if (m_soundAvailable) setChecked(RecordSoundBox, checked);
}

void CMyPropertyPage3::storeFileName() {
    if (!updateData()) return;
    const QString name = QString::fromStdString(textMember(FileNameField));
    // A name in a folder that is not there would only fail when the recording starts, after
    // the user has gone to do what is to be recorded: say so now, and keep the old name.
    const QString folder = QFileInfo(name).absolutePath();
    // An empty name skips the folder test and is stored as it is; a bare name such as clip.avi is
    // tested against the current directory.
    if (!name.trimmed().isEmpty() && !QFileInfo(folder).isDir()) {
        tell(QString::fromStdString(
            formatResource(m_resources.string(StringId::FolderMissing).toStdString(),
                           {fieldName(FileNameField).toStdString(), folder.toStdString()})));
        // The rejected text stays in the field for correction, with the focus back on it.
        if (QWidget* field = control(FileNameField)) field->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_settings.AVIFileName = name.toStdString();
}

void CMyPropertyPage3::browse() {
    QFileDialog dialog(this, m_resources.string(StringId::SaveRecordingTitle));
    dialog.setObjectName(QStringLiteral("SaveRecordingDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters({m_resources.string(StringId::AviFileFilter),
                           m_resources.string(StringId::AllFilesFilter)});
    const QString current = QString::fromStdString(m_settings.AVIFileName).left(MaxFileNameChars);
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        // If the old folder is gone, the dialog keeps its own starting folder but still proposes
        // the old file name.
        if (info.absoluteDir().exists()) dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString chosen = dialog.selectedFiles().first();
    setEditText(FileNameField, chosen);
    // Stored directly, without updateData(), so an invalid entry in another field cannot block the
    // chosen name.
    m_settings.AVIFileName = chosen.toStdString();
}

}  // namespace zentrel

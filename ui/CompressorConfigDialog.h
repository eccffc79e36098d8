#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "compressor/VideoCompressor.h"

namespace zentrel {

// A compressor's configuration dialog, generated from the options it reports: a number box
// per numeric option within its limits, a check box per flag, a list per choice, a text field
// otherwise. OK hands every changed value to the compressor and keeps them with the service;
// Defaults puts the codec's own values back into the boxes. UI thread.
class CompressorConfigDialog : public QDialog {
    Q_OBJECT
public:
    // Told of a value the compressor refused (option, value), or of a configuration that could
    // not be kept (empty option, the reason).
    using MessageSink = std::function<void(const std::string& option, const std::string& value)>;

    CompressorConfigDialog(compressor::VideoCompressor& compressor, const QString& title,
                           QWidget* owner);

    // Where a refused value is reported.
    void setMessageSink(MessageSink sink) { m_tell = std::move(sink); }

    // The value text each option's box holds now.
    std::vector<std::pair<std::string, std::string>> values() const;

    void accept() override;

private:
    void fill(const std::vector<compressor::CompressorOption>& options);

    compressor::VideoCompressor& m_compressor;
    std::vector<compressor::CompressorOption> m_options;
    std::vector<QWidget*> m_fields;
    MessageSink m_tell;
};

}  // namespace zentrel

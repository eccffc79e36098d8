/*
 * Builds a form with one input field per option a compressor reports, and hands edited values back
 * to it as text. The constructor takes a snapshot of the options, creates the fields in the same
 * order and lets fill() put the values in. From then on m_options[i] and m_fields[i] belong to the
 * same option, which fill(), values() and accept() rely on. No value reaches the compressor before
 * OK, when accept() passes on those that differ from the snapshot.
 */
#include "ui/CompressorConfigDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace zentrel {

namespace {

using Option = compressor::CompressorOption;

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Option limits are doubles while a spin box takes int, and converting a double outside the int
// range is undefined in C++. Larger values stop at the ends of the range, so 1e12 becomes
// 2147483647. A fraction is cut off towards zero: 2.9 gives 2.
int clampToInt(double value) {
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    if (!std::isfinite(value)) return value < 0 ? int(low) : int(high);
    return int(std::clamp(value, low, high));
}

}  // namespace

CompressorConfigDialog::CompressorConfigDialog(compressor::VideoCompressor& compressor,
                                               const QString& title, QWidget* owner)
    : QDialog(owner), m_compressor(compressor) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("CompressorConfiguration"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    m_options = compressor.options();
    for (const Option& option : m_options) {
        QWidget* field = nullptr;
        const QString name = toQString(option.name);
        switch (option.kind) {
            case Option::Kind::Integer: {
                auto* box = new QSpinBox(this);
                box->setRange(clampToInt(option.minimum), clampToInt(option.maximum));
                field = box;
                break;
            }
            case Option::Kind::Real: {
                auto* box = new QDoubleSpinBox(this);
                // The decimals are set before the range because the box rounds its limits to the
                // decimals in force: with Qt's default of two, a minimum of 0.125 would lose its
                // last digit.
                box->setDecimals(3);
                box->setRange(option.minimum, option.maximum);
                field = box;
                break;
            }
            case Option::Kind::Flag:
                field = new QCheckBox(this);
                break;
            case Option::Kind::Choice: {
                auto* list = new QComboBox(this);
                for (const Option::Choice& choice : option.choices) {
                    // The entry shows the name with its help but carries the bare name as item
                    // data, which is what fill() looks up and values() returns.
                    list->addItem(choice.help.empty()
                                      ? toQString(choice.name)
                                      : toQString(choice.name + " - " + choice.help),
                                  toQString(choice.name));
                }
                field = list;
                break;
            }
            case Option::Kind::Text:
                field = new QLineEdit(this);
                break;
        }
        field->setObjectName(name);
        field->setToolTip(toQString(option.help));
        form->addRow(name + QStringLiteral(":"), field);
        m_fields.push_back(field);
    }
    fill(m_options);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Restore Defaults has the reset role, so the button box emits neither accepted nor rejected
    // for it and its click is connected directly. The defaults go into a copy, because m_options
    // must keep the stored values that accept() compares against.
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] {
                std::vector<Option> defaults = m_options;
                for (Option& option : defaults) option.value = option.defaultValue;
                fill(defaults);
            });
}

void CompressorConfigDialog::fill(const std::vector<Option>& options) {
    for (size_t i = 0; i < options.size() && i < m_fields.size(); ++i) {
        const Option& option = options[i];
        QWidget* field = m_fields[i];
        const QString value = toQString(option.value);
        if (auto* box = qobject_cast<QSpinBox*>(field)) {
            // Parsed as a double first, so text such as "12.0" gives 12, where an integer parse
            // would fail and give 0.
            box->setValue(clampToInt(value.toDouble()));
        } else if (auto* real = qobject_cast<QDoubleSpinBox*>(field)) {
            real->setValue(value.toDouble());
        } else if (auto* check = qobject_cast<QCheckBox*>(field)) {
            check->setChecked(value == QLatin1String("1") || value == QLatin1String("true"));
        } else if (auto* list = qobject_cast<QComboBox*>(field)) {
            const int index = list->findData(value);
            // A value that matches no entry selects the first one.
            list->setCurrentIndex(index < 0 ? 0 : index);
        } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->setText(value);
        }
    }
}

std::vector<std::pair<std::string, std::string>> CompressorConfigDialog::values() const {
    std::vector<std::pair<std::string, std::string>> list;
    for (size_t i = 0; i < m_options.size() && i < m_fields.size(); ++i) {
        QWidget* field = m_fields[i];
        QString value;
        if (auto* box = qobject_cast<QSpinBox*>(field)) {
            value = QString::number(box->value());
        } else if (auto* real = qobject_cast<QDoubleSpinBox*>(field)) {
            value = QString::number(real->value(), 'g', 10);
        } else if (auto* check = qobject_cast<QCheckBox*>(field)) {
            value = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        } else if (auto* list = qobject_cast<QComboBox*>(field)) {
            value = list->currentData().toString();
        } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            value = edit->text();
        }
        list.emplace_back(m_options[i].name, value.toStdString());
    }
    return list;
}

void CompressorConfigDialog::accept() {
    // Every option is checked before any is kept, so a refused value leaves the stored
    // configuration as it was.
    const auto chosen = values();
    for (size_t i = 0; i < chosen.size(); ++i) {
        // The comparison is of text, so a stored flag of "true" reads back as "1" and is handed
        // over as a change.
        if (chosen[i].second == m_options[i].value) continue;
        if (!m_compressor.setOption(chosen[i].first, chosen[i].second)) {
            if (m_tell) m_tell(chosen[i].first, chosen[i].second);
            // Changes before the refused one are already set in the compressor. If the third
            // change fails, the first two are undone by resetting everything and replaying the
            // snapshot. The dialog stays open with the user's input, the focus on the refused
            // field.
            m_compressor.resetOptions();
            for (const Option& option : m_options)
                m_compressor.setOption(option.name, option.value);
            m_fields[i]->setFocus();
            return;
        }
    }
    if (!m_compressor.saveConfiguration() && m_tell) {
        m_tell(std::string(), m_compressor.lastError());
        return;
    }
    QDialog::accept();
}

}  // namespace zentrel

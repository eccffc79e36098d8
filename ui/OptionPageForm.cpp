/*
 * Hosts one option page built from a dialog template and moves values between its controls and the
 * settings through the page control table. Edits take two steps: updateData() validates their text
 * into m_members, from which the typed getters read, and the settings stay untouched by that.
 * Check boxes and radio buttons skip the members and are written straight to the settings by
 * storeButton(). showSetting() goes the other way, from settings to control. create() must succeed
 * before the controls can be used.
 */
#include "ui/OptionPageForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "app/SettingsTable.h"
#include "outside/ResourceFormat.h"
#include "outside/ResourceIds.h"

namespace zentrel {

namespace {

// Whole numbers as the pages take them: optional blanks round an optional sign and digits.
std::optional<int64_t> parseInteger(const QString& text) {
    // Twenty characters fit the longest 64-bit number with its sign; longer text is refused even
    // if it is only leading zeros. A value that overflows fails through ok.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 20) return std::nullopt;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<double> parseDecimal(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

OptionPageForm::OptionPageForm(OptionPage page, DialogResources& resources,
                               RecordingSettings& settings, QWidget* parent)
    : QWidget(parent), m_resources(resources), m_settings(settings), m_page(page) {}

bool OptionPageForm::create() {
    if (m_form) return true;
    const OptionPageInfo* info = findOptionPage(m_page);
    if (!info) return false;
    // Built on its own first: the loader ties each label to its field by the field's number
    // within the top-level window, and other pages use the same numbers.
    m_form = m_resources.loadDialog(info->templateId, nullptr);
    if (!m_form) return false;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the form to this layout makes it a child of the page, which then owns and deletes it.
    layout->addWidget(m_form);
    // Every control the table binds to this page must exist in the template, or the page is
    // refused.
    for (const PageControl& bound : pageControls()) {
        if (bound.page == m_page && !control(bound.controlId)) return false;
    }
    if (!bind()) return false;
    refresh();
    return true;
}

// A control's object name is its number in decimal. Gives nullptr before the form is loaded, for
// an unknown number, or in the typed variant for a control of another class.
QWidget* OptionPageForm::control(int32_t id) const {
    return m_form ? m_form->findChild<QWidget*>(QString::number(id)) : nullptr;
}

QString OptionPageForm::fieldName(int32_t id) const {
    // The field's own label in the template names it, as the user sees it.
    QWidget* field = control(id);
    for (QLabel* label : m_form->findChildren<QLabel*>()) {
        if (label->buddy() != field) continue;
        QString text = label->text();
        // Drops the shortcut mark and the trailing colon and blanks: "&Width:" becomes "Width".
        text.remove(QLatin1Char('&'));
        while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char(' '))) text.chop(1);
        return text;
    }
    // Without a label the setting's name stands in, and failing that the bare number.
    const PageControl* bound = findPageControl(m_page, id);
    return bound ? QString::fromUtf8(bound->setting.data(), qsizetype(bound->setting.size()))
                 : QString::number(id);
}

// Returns the message to show, or nothing when the text was accepted or the control is not a line
// edit. The member is replaced only after the text passes, so a refused entry leaves the earlier
// value in place.
std::optional<QString> OptionPageForm::exchange(const PageControl& bound) {
    auto* edit = control<QLineEdit>(bound.controlId);
    if (!edit) return std::nullopt;
    const QString name = fieldName(bound.controlId);
    switch (bound.kind) {
        case ControlKind::IntegerEdit: {
            const SettingDescriptor* setting = findSetting(bound.setting);
            const bool limited = setting && setting->hasLimits();
            // A setting without limits gets the 32-bit range, so the cast below cannot cut the
            // value: 3000000000 is refused.
            const int64_t low = limited ? setting->minValue : std::numeric_limits<int32_t>::min();
            const int64_t high = limited ? setting->maxValue : std::numeric_limits<int32_t>::max();
            const std::optional<int64_t> value = parseInteger(edit->text());
            if (!value || *value < low || *value > high) {
                // With no limits to quote, text that is no number and a number beyond 32 bits get
                // the same message.
                if (!limited) {
                    return QString::fromStdString(
                        formatResource(m_resources.string(StringId::IntegerExpected).toStdString(),
                                       {name.toStdString()}));
                }
                return QString::fromStdString(
                    formatResource(m_resources.string(StringId::IntegerOutOfRange).toStdString(),
                                   {name.toStdString(), low, high}));
            }
            m_members[bound.controlId] = static_cast<int32_t>(*value);
            return std::nullopt;
        }
        case ControlKind::DecimalEdit: {
            const std::optional<double> value = parseDecimal(edit->text());
            if (!value) {
                return QString::fromStdString(
                    formatResource(m_resources.string(StringId::NumberExpected).toStdString(),
                                   {name.toStdString()}));
            }
            m_members[bound.controlId] = *value;
            return std::nullopt;
        }
        case ControlKind::TextEdit:
            m_members[bound.controlId] = edit->text().toStdString();
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Stops at the first bad field in table order, so the user sees one message at a time. Members of
// the fields before it have already taken their new values.
bool OptionPageForm::updateData() {
    for (const PageControl& bound : pageControls()) {
        if (bound.page != m_page) continue;
        const std::optional<QString> problem = exchange(bound);
        if (!problem) continue;
        QWidget* field = control(bound.controlId);
        // Taking the focus back from the field the user went on to is no kill focus of that
        // one: it would report the same bad field a second time.
        m_complaining = true;
        tell(*problem);
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
            // Selecting the whole text lets the next keystroke replace the bad entry.
            if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
        }
        m_complaining = false;
        return false;
    }
    return true;
}

// Gives 0 when the field was never exchanged or holds another type, so a caller cannot tell that
// from an entered 0. The two getters below fall back in the same way.
int32_t OptionPageForm::integerMember(int32_t id) const {
    const auto it = m_members.find(id);
    return it != m_members.end() && std::holds_alternative<int32_t>(it->second)
               ? std::get<int32_t>(it->second)
               : 0;
}

double OptionPageForm::decimalMember(int32_t id) const {
    const auto it = m_members.find(id);
    return it != m_members.end() && std::holds_alternative<double>(it->second)
               ? std::get<double>(it->second)
               : 0.0;
}

std::string OptionPageForm::textMember(int32_t id) const {
    const auto it = m_members.find(id);
    return it != m_members.end() && std::holds_alternative<std::string>(it->second)
               ? std::get<std::string>(it->second)
               : std::string();
}

void OptionPageForm::setEditText(int32_t id, const QString& text) {
    if (auto* edit = control<QLineEdit>(id)) edit->setText(text);
}

void OptionPageForm::setChecked(int32_t id, bool checked) {
    if (auto* button = control<QAbstractButton>(id)) button->setChecked(checked);
}

bool OptionPageForm::isChecked(int32_t id) const {
    auto* button = control<QAbstractButton>(id);
    return button && button->isChecked();
}

// Fills one control from its setting; an entry whose setting is not in the table leaves the
// control as it is.
void OptionPageForm::showSetting(const PageControl& bound) {
    const SettingDescriptor* setting = findSetting(bound.setting);
    if (!setting) return;
    switch (bound.kind) {
        case ControlKind::IntegerEdit:
            setEditText(bound.controlId, QString::number(readInteger(m_settings, *setting)));
            break;
        case ControlKind::DecimalEdit:
            // Up to ten significant digits without trailing zeros: 12.5 shows as "12.5", not
            // "12.50000000".
            setEditText(bound.controlId, QString::number(readRate(m_settings, *setting), 'g', 10));
            break;
        case ControlKind::TextEdit:
            setEditText(bound.controlId, QString::fromStdString(readText(m_settings, *setting)));
            break;
        case ControlKind::CheckBox:
            setChecked(bound.controlId, readInteger(m_settings, *setting) != 0);
            break;
        case ControlKind::RadioButton: {
            const PageControl* on =
                checkedRadio(m_page, bound.setting, readInteger(m_settings, *setting));
            // Compared by address, so bound must be the table's own entry; a copy would never
            // match.
            setChecked(bound.controlId, on == &bound);
            break;
        }
        default:
            break;
    }
}

// An unchecked radio button writes nothing: the buttons of a group share one setting, and only the
// checked one may put its value there. Edit fields are left alone here.
void OptionPageForm::storeButton(const PageControl& bound) {
    const SettingDescriptor* setting = findSetting(bound.setting);
    if (!setting) return;
    if (bound.kind == ControlKind::CheckBox) {
        writeInteger(m_settings, *setting, isChecked(bound.controlId) ? 1 : 0);
    } else if (bound.kind == ControlKind::RadioButton && isChecked(bound.controlId)) {
        writeInteger(m_settings, *setting, bound.value);
    }
}

void OptionPageForm::onKillFocus(int32_t id, std::function<void()> handler) {
    QWidget* field = control(id);
    if (!field) return;
    field->installEventFilter(this);
    // A second call for the same field replaces its handler. The handler must not be empty, since
    // the event filter calls it unchecked.
    m_killFocus[field] = std::move(handler);
}

void OptionPageForm::onClicked(int32_t id, std::function<void()> handler) {
    auto* button = control<QAbstractButton>(id);
    if (!button) return;
    // clicked() comes from the user's action and not from setChecked(), so filling the page from
    // the settings does not run the handler. With this page as context, the connection ends when
    // the page is destroyed.
    connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { handler(); });
}

// Runs a field's handler when the focus leaves it, then passes the event on, so the field still
// does its own focus-out work.
bool OptionPageForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !m_complaining) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Another window taking over (a message box, another program) leaves the field as it
        // is; its text is committed when the focus moves on inside this window.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            const auto it = m_killFocus.find(watched);
            if (it != m_killFocus.end()) it->second();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OptionPageForm::tell(const QString& text) {
    // Without a receiver the text is dropped, but updateData() still reports the failure and
    // returns to the field.
    if (m_tell) m_tell(text);
}

}  // namespace zentrel

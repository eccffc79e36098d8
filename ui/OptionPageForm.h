#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "app/OptionPage.h"
#include "app/PageControlTable.h"
#include "app/RecordingSettings.h"
#include "ui/DialogResources.h"

namespace zentrel {

// One option page of the main dialog: a child widget built from the page's template, whose
// controls are found by their numbers and bound to settings through the page control table.
// The page's handlers first move every field from the controls into the members, checking
// each (a number that does not parse, an integer outside its setting's limits); the first bad
// field is named in a message, gets the focus back, and the handler stores nothing. UI thread.
class OptionPageForm : public QWidget {
    Q_OBJECT
public:
    using MessageSink = std::function<void(const QString&)>;

    OptionPageForm(OptionPage page, DialogResources& resources, RecordingSettings& settings,
                   QWidget* parent);

    // Builds the controls from the page's template; false when it is missing or lacks a
    // control the page needs.
    bool create();
    // Re-reads every setting of the page into its controls.
    virtual void refresh() = 0;

    OptionPage page() const { return m_page; }
    // Where the validation messages go (the program's message helper).
    void setMessageSink(MessageSink sink) { m_tell = std::move(sink); }

    // The control of that number, or null.
    QWidget* control(int32_t id) const;
    template <class T>
    T* control(int32_t id) const {
        return qobject_cast<T*>(control(id));
    }

protected:
    // The page's own wiring, once the template is loaded; false when a control is missing.
    virtual bool bind() = 0;

    // Moves all fields into the members; false (after the message and with the focus back in
    // the bad field) when one does not hold what its setting takes.
    bool updateData();
    int32_t integerMember(int32_t id) const;
    double decimalMember(int32_t id) const;
    std::string textMember(int32_t id) const;

    // Field helpers: show a value in an edit, read a check box.
    void setEditText(int32_t id, const QString& text);
    void setChecked(int32_t id, bool checked);
    bool isChecked(int32_t id) const;

    // The generic refresh of a bound control from its setting (edits, check boxes, radio
    // groups); radio groups whose setting holds none of their values check their fallback.
    void showSetting(const PageControl& control);
    // Stores a check box or radio button of the table into its setting.
    void storeButton(const PageControl& control);

    // Runs `handler` when the edit loses the focus to another control of the program (not
    // when another window is merely activated, which leaves the text where it was).
    void onKillFocus(int32_t id, std::function<void()> handler);
    // Runs `handler` when the button is clicked.
    void onClicked(int32_t id, std::function<void()> handler);

    void tell(const QString& text);
    QString fieldName(int32_t id) const;

    DialogResources& m_resources;
    RecordingSettings& m_settings;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::optional<QString> exchange(const PageControl& control);

    OptionPage m_page;
    QWidget* m_form = nullptr;
    MessageSink m_tell;
    std::map<int32_t, std::variant<int32_t, double, std::string>> m_members;
    std::map<QObject*, std::function<void()>> m_killFocus;
    // A message about a bad field is up: the focus it takes is not a new kill focus.
    bool m_complaining = false;
};

}  // namespace zentrel

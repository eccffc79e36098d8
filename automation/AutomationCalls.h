#pragma once

#include <optional>
#include <span>

#include "app/AutomationProperties.h"
#include "automation/AutomationHost.h"
#include "automation/AutomationMethods.h"

namespace zentrel {

// What each property and method of the automation object does, apart from how calls arrive.
// Arguments come already checked against the method's parameter types (Short, Long and Bool as
// int32_t). A refused call gives its failure value (0, false, ""), never an error. UI thread.
class AutomationCalls {
public:
    explicit AutomationCalls(AutomationHost& host) : m_host(host) {}

    PropertyValue get(const AutomationProperty& property);
    // Stores the value unless the property is idle-only and the recorder is not idle; the
    // property's page then re-reads the settings.
    void set(const AutomationProperty& property, const PropertyValue& value);

    // The method's result; nothing for a method that returns nothing.
    std::optional<PropertyValue> call(const AutomationMethod& method,
                                      std::span<const PropertyValue> arguments);

    // ListCompressor: entry 0 as four spaces, "*" and its text; any other entry as its code's
    // four characters, "*" and its text; "" past the end.
    std::string listCompressor(int32_t index);

private:
    bool idle() { return m_host.recordState() == engine::RecordingState::Idle; }
    // Note n exists: 1 <= n <= the number of notes.
    bool noteExists(int32_t n);
    std::optional<PropertyValue> callNotes(const AutomationMethod& method,
                                           std::span<const PropertyValue> arguments);

    AutomationHost& m_host;
};

}  // namespace zentrel

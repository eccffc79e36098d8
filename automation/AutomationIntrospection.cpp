/*
 * Builds the D-Bus introspection XML as plain strings. `interfaceXml` walks the property and
 * method tables, and the two document functions put a header and a node around such interface
 * elements. Names go into the XML unescaped, so the tables must not hold characters that XML
 * reserves.
 */
#include "automation/AutomationIntrospection.h"

#include "app/AutomationProperties.h"
#include "automation/AutomationMethods.h"
#include "automation/BusNames.h"

namespace zentrel::automation {

namespace {

// Takes the code from `busTypeCode`, so a Short gives type="n", the same letter `busSignature`
// uses for it.
std::string typeAttribute(PropertyType type) {
    return std::string("type=\"") + busTypeCode(type) + "\"";
}

}  // namespace

std::string interfaceXml() {
    std::string xml;
    xml += "  <interface name=\"" + std::string(ApplicationInterface) + "\">\n";
    for (const AutomationProperty& property : automationProperties()) {
        xml += "    <property name=\"" + std::string(property.name) + "\" " +
               typeAttribute(property.type) + " access=\"readwrite\"/>\n";
    }
    for (const AutomationMethod& method : automationMethods()) {
        xml += "    <method name=\"" + std::string(method.name) + "\">\n";
        for (const MethodParameter& parameter : method.params()) {
            xml += "      <arg name=\"" + std::string(parameter.name) + "\" " +
                   typeAttribute(parameter.type) + " direction=\"in\"/>\n";
        }
        // A method without a result gets no out argument at all, which is how D-Bus describes an
        // empty reply.
        if (method.result) {
            xml += "      <arg name=\"result\" " + typeAttribute(*method.result) +
                   " direction=\"out\"/>\n";
        }
        xml += "    </method>\n";
    }
    xml += "  </interface>\n";
    // `Release` is in neither table, so it is written by hand and must be kept in step with the
    // code that answers it.
    xml += "  <interface name=\"" + std::string(LifetimeInterface) + "\">\n";
    xml += "    <method name=\"Release\"/>\n";
    xml += "  </interface>\n";
    return xml;
}

namespace {

const char* const DocumentType =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n";

}  // namespace

const char* const IntrospectableXml =
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

// Names the node by its path because an installed file is read apart from the object.
std::string introspectionDocument() {
    return std::string(DocumentType) + "<node name=\"" + std::string(ApplicationPath) + "\">\n" +
           interfaceXml() + "</node>\n";
}

// The node stays unnamed, since the asker already knows the path it called. `Introspectable` is
// added here, so callers pass only their own interfaces.
std::string introspectionReply(const std::string& interfaces) {
    return std::string(DocumentType) + "<node>\n" + IntrospectableXml + interfaces + "</node>\n";
}

}  // namespace zentrel::automation

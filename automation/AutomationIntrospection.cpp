#include "automation/AutomationIntrospection.h"

#include "app/AutomationProperties.h"
#include "automation/AutomationMethods.h"
#include "automation/BusNames.h"

namespace zentrel::automation {

namespace {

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
        if (method.result) {
            xml += "      <arg name=\"result\" " + typeAttribute(*method.result) +
                   " direction=\"out\"/>\n";
        }
        xml += "    </method>\n";
    }
    xml += "  </interface>\n";
    xml += "  <interface name=\"" + std::string(LifetimeInterface) + "\">\n";
    xml += "    <method name=\"Release\"/>\n";
    xml += "  </interface>\n";
    return xml;
}

std::string introspectionDocument() {
    return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
           "<node name=\"" +
           std::string(ApplicationPath) + "\">\n" + interfaceXml() + "</node>\n";
}

}  // namespace zentrel::automation

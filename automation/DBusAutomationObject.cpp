/*
 * Answers D-Bus calls to the automation object. handleMessage routes each call by its interface
 * name to introspection, the standard properties interface, Release or the dispatch table. Values
 * from the client pass through fromBus, which takes only the exact type the table names, then
 * reach m_calls as a PropertyValue, and results return through toBus. Shorts, longs and booleans
 * all travel inside as int32_t, so both conversions need the table's PropertyType to tell them
 * apart. A refused call gets an error reply before m_calls is asked to do anything.
 */
#include "automation/DBusAutomationObject.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <vector>

#include "automation/AutomationIntrospection.h"
#include "automation/BusNames.h"

namespace zentrel {

namespace {

const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString IntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

// The properties interface the object answers itself, ahead of its own.
const char* const PropertiesXml =
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"values\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";
// These are the standard D-Bus error names, so a client library can tell a wrong argument type
// from an unknown name without reading the message text.
const QString InvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString UnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString UnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString UnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The metatype a bus value of this type arrives as.
int metaTypeOf(PropertyType type) {
    switch (type) {
        case PropertyType::Short:
            return QMetaType::Short;
        case PropertyType::Long:
            return QMetaType::Int;
        case PropertyType::Double:
            return QMetaType::Double;
        case PropertyType::Bool:
            return QMetaType::Bool;
        case PropertyType::String:
            return QMetaType::QString;
    }
    return QMetaType::UnknownType;
}

// The value as the table's type; nothing when the bus sent another type.
std::optional<PropertyValue> fromBus(const QVariant& value, PropertyType type) {
    // The IDs are compared exactly, with no conversion: a short sent for a Long property is
    // refused although it would fit. A missing value is an invalid QVariant, whose ID matches none
    // of the five types, so it is refused here too.
    if (value.metaType().id() != metaTypeOf(type)) return std::nullopt;
    switch (type) {
        case PropertyType::Short:
            return int32_t{value.value<short>()};
        case PropertyType::Long:
            return int32_t{value.toInt()};
        case PropertyType::Bool:
            return int32_t{value.toBool() ? 1 : 0};
        case PropertyType::Double:
            return value.toDouble();
        case PropertyType::String:
            return value.toString().toStdString();
    }
    // Reached only for a type without a case above. metaTypeOf gives UnknownType for it, which an
    // invalid QVariant would match, so this return still has to refuse.
    return std::nullopt;
}

// The value must hold the alternative that belongs to the type: int32_t for Short, Long and Bool,
// double for Double, std::string for String. With another one std::get throws
// std::bad_variant_access.
QVariant toBus(const PropertyValue& value, PropertyType type) {
    switch (type) {
        case PropertyType::Short:
            // The cast gives the value the 16-bit bus type the table promises, so a Short must lie
            // between -32768 and 32767.
            return QVariant::fromValue(static_cast<short>(std::get<int32_t>(value)));
        case PropertyType::Long:
            return QVariant::fromValue(std::get<int32_t>(value));
        case PropertyType::Bool:
            // Any nonzero number goes out as true, so 1 and -1 look the same to the client, while
            // fromBus stores true as 1.
            return QVariant::fromValue(std::get<int32_t>(value) != 0);
        case PropertyType::Double:
            return QVariant::fromValue(std::get<double>(value));
        case PropertyType::String:
            return QVariant::fromValue(QString::fromStdString(std::get<std::string>(value)));
    }
    return {};
}

// Bus member names are case-sensitive, the table's own lookup is not.
const AutomationProperty* exactProperty(const QString& name) {
    const AutomationProperty* property = findProperty(name.toStdString());
    return property && qs(property->name) == name ? property : nullptr;
}

QString typeName(char code) {
    return QString(QChar::fromLatin1(code));
}

}  // namespace

// The calls object is held by reference and must outlive this one. Either callback may be empty;
// each is tested before use.
DBusAutomationObject::DBusAutomationObject(AutomationCalls& calls, std::function<void()> onRelease,
                                           std::function<void()> takeTurn, QObject* parent)
    : QDBusVirtualObject(parent),
      m_calls(calls),
      m_onRelease(std::move(onRelease)),
      m_takeTurn(std::move(takeTurn)) {}

// The path plays no part, since the object is registered as a single node. Only the application's
// part is returned; handleMessage puts the properties interface in front of it.
QString DBusAutomationObject::introspect(const QString&) const {
    return QString::fromStdString(automation::interfaceXml());
}

// True means that a reply has been sent, and that includes error replies. False is kept for
// messages that are not method calls, which are left to Qt.
bool DBusAutomationObject::handleMessage(const QDBusMessage& message,
                                         const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    if (m_takeTurn) m_takeTurn();
    const QString interface = message.interface();
    QDBusMessage reply;
    // Both interface and member must match. Any other member of this interface falls through to
    // the last branch and is answered with UnknownInterface, and the same holds for the lifetime
    // interface below.
    if (interface == IntrospectableInterface && message.member() == "Introspect") {
        // Virtual objects answer this themselves.
        reply = message.createReply(QString::fromStdString(automation::introspectionReply(
            PropertiesXml + introspect(message.path()).toStdString())));
    } else if (interface == PropertiesInterface) {
        reply = properties(message);
    } else if (interface == qs(automation::LifetimeInterface) && message.member() == "Release") {
        reply = message.createReply();
        // The reply goes out before the callback runs, because AutomationServer's callback takes
        // the object off the bus and queues the closing of the program. It gives this object up
        // with deleteLater, so the object still exists while this function returns.
        connection.send(reply);
        if (m_onRelease) m_onRelease();
        return true;
    } else if (interface.isEmpty() || interface == qs(automation::ApplicationInterface)) {
        // D-Bus lets a caller leave the interface out, and such a call is looked up in the
        // dispatch table whatever its member. Release therefore needs its interface named to reach
        // the branch above.
        reply = callMethod(message);
    } else {
        reply = message.createErrorReply(UnknownInterface,
                                         QStringLiteral("No interface %1 here").arg(interface));
    }
    connection.send(reply);
    return true;
}

QDBusMessage DBusAutomationObject::callMethod(const QDBusMessage& message) {
    const AutomationMethod* method = findMethod(message.member().toStdString());
    if (!method) {
        return message.createErrorReply(UnknownMethod,
                                        QStringLiteral("No method %1").arg(message.member()));
    }
    const QString expected = QString::fromStdString(busSignature(*method));
    // One comparison checks the number, order and types of the arguments. A method taking a Long
    // and a String expects "is", so a call sending only "i" is refused with both signatures in the
    // error text.
    if (message.signature() != expected) {
        return message.createErrorReply(InvalidArgs,
                                        QStringLiteral("%1 takes (%2), not (%3)")
                                            .arg(qs(method->name), expected, message.signature()));
    }
    std::vector<PropertyValue> arguments;
    const QVariantList sent = message.arguments();
    for (size_t i = 0; i < method->params().size(); ++i) {
        // The signature has already matched, so this conversion is a second guard. value() yields
        // an invalid QVariant for an index past the end, which fromBus refuses, and the method has
        // not been called yet.
        const auto value = fromBus(sent.value(static_cast<qsizetype>(i)), method->params()[i].type);
        if (!value) return message.createErrorReply(InvalidArgs, QStringLiteral("bad argument"));
        arguments.push_back(*value);
    }
    const std::optional<PropertyValue> result = m_calls.call(*method, arguments);
    // A reply value needs both a result type in the table and a value from the call; without
    // either one the reply is empty.
    if (!method->result || !result) return message.createReply();
    return message.createReply(toBus(*result, *method->result));
}

QDBusMessage DBusAutomationObject::properties(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    const QString member = message.member();
    const QString signature = message.signature();
    // Read before the signature is checked. A Get without arguments gives an empty name here,
    // which counts as ours, but the signature test then answers it with InvalidArgs.
    const QString interface = arguments.value(0).toString();
    const bool ours = interface.isEmpty() || interface == qs(automation::ApplicationInterface);
    // The signature is settled before the interface, so the code further down can rely on the
    // arguments it reads being present and of the right bus type.
    if ((member == "Get" && signature == "ss") || (member == "Set" && signature == "ssv") ||
        (member == "GetAll" && signature == "s")) {
        if (!ours) {
            return message.createErrorReply(
                UnknownInterface, QStringLiteral("No properties for interface %1").arg(interface));
        }
    } else {
        return message.createErrorReply(
            member == "Get" || member == "Set" || member == "GetAll" ? InvalidArgs : UnknownMethod,
            QStringLiteral("No %1(%2) in %3").arg(member, signature, PropertiesInterface));
    }
    if (member == "GetAll") {
        QVariantMap all;
        for (const AutomationProperty& property : automationProperties()) {
            // A QVariantMap goes out as a{sv}, which wraps each value in a variant by itself, so
            // no QDBusVariant is needed here as it is for Get.
            all.insert(qs(property.name), toBus(m_calls.get(property), property.type));
        }
        return message.createReply(all);
    }
    const QString name = arguments.value(1).toString();
    const AutomationProperty* property = exactProperty(name);
    if (!property) {
        return message.createErrorReply(UnknownProperty,
                                        QStringLiteral("No property %1").arg(name));
    }
    if (member == "Get") {
        // Get promises a variant ("v"). Without the QDBusVariant a Long would go out as a plain
        // "i" and break the declared signature.
        return message.createReply(
            QVariant::fromValue(QDBusVariant(toBus(m_calls.get(*property), property->type))));
    }
    // The signature only says "v", so the value is unwrapped first and its inner type is then
    // checked against the table.
    const QVariant value = arguments.value(2).value<QDBusVariant>().variant();
    const auto stored = fromBus(value, property->type);
    if (!stored) {
        return message.createErrorReply(InvalidArgs,
                                        QStringLiteral("%1 is of type %2, not %3")
                                            .arg(name, typeName(busTypeCode(property->type)),
                                                 QString::fromLatin1(value.metaType().name())));
    }
    m_calls.set(*property, *stored);
    return message.createReply();
}

}  // namespace zentrel

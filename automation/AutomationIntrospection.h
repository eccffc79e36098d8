#pragma once

#include <string>

namespace zentrel::automation {

// The description of the automation object that bus tools and client bindings read, made
// from the property and method tables the object itself dispatches on, so the two cannot
// disagree. Plays the part a type library plays for a COM server.

// The <interface> elements of the object (application interface and its Release).
std::string interfaceXml();
// A whole introspection document for /Application, as installed beside the program.
std::string introspectionDocument();

// The standard interface every object of ours answers itself, as bus tools read it.
extern const char* const IntrospectableXml;
// The document an object's Introspect call answers with: `interfaces` in a node.
std::string introspectionReply(const std::string& interfaces);

}  // namespace zentrel::automation

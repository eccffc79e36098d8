#pragma once

#include <string_view>

namespace zentrel::automation {

// The names the automation object is reached by on the user's session bus. The interface is
// named after the program ID, so a client written against one finds the other.
inline constexpr std::string_view ApplicationInterface = "org.zentrel.Zenli2.Application";
inline constexpr std::string_view ApplicationPath = "/Application";
// Release: the client lets go of its instance before it leaves the bus.
inline constexpr std::string_view LifetimeInterface = "org.zentrel.Zenli2.Lifetime";

// The activatable name: the bus starts the factory on the first call, and each CreateInstance
// starts a recorder of its own for the caller.
inline constexpr std::string_view FactoryService = "org.zentrel.Zenli2";
inline constexpr std::string_view FactoryPath = "/Factory";
inline constexpr std::string_view FactoryInterface = "org.zentrel.Zenli2.Factory";
// The new instance reports to the factory through this one; not for clients.
inline constexpr std::string_view StartupInterface = "org.zentrel.Zenli2.InstanceStartup";

// The first argument of a program started by the factory.
inline constexpr std::string_view AutomationSwitch = "-Automation";
inline constexpr std::string_view FactorySwitch = "-AutomationFactory";
// What the factory tells the instance it starts: its own bus name and the request's number.
inline constexpr const char* FactoryEnvironment = "ZENTREL_AUTOMATION_FACTORY";
inline constexpr const char* RequestEnvironment = "ZENTREL_AUTOMATION_REQUEST";

}  // namespace zentrel::automation

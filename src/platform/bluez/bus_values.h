#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <optional>
#include <string>

// Reading what arrives in D-Bus dictionaries: a value of the wrong type reads as absent, so
// a peer that sends one is never trusted to have sent the right thing. Shared by the
// adapter, nivlet-remote and the tests' BlueZ stand-in.
namespace nivlet::bluez {

using VariantMap = std::map<std::string, sdbus::Variant>;
using Properties = VariantMap;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

template <typename T>
std::optional<T> valueOf(const sdbus::Variant& v) {
    if (!v.containsValueOfType<T>())
        return std::nullopt;
    return v.get<T>();
}

template <typename T>
std::optional<T> member(const Properties& props, const std::string& key) {
    auto it = props.find(key);
    if (it == props.end())
        return std::nullopt;
    return valueOf<T>(it->second);
}

}  // namespace nivlet::bluez

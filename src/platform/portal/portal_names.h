#pragma once

#include <cstdint>

namespace nivlet::portal {

inline constexpr char kBusName[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
inline constexpr char kScreenCast[] = "org.freedesktop.portal.ScreenCast";
inline constexpr char kRequest[] = "org.freedesktop.portal.Request";
inline constexpr char kSession[] = "org.freedesktop.portal.Session";
inline constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// Device types (RemoteDesktop) and source types (ScreenCast).
inline constexpr std::uint32_t kKeyboard = 1;
inline constexpr std::uint32_t kPointer = 2;
inline constexpr std::uint32_t kInputDevices = kKeyboard | kPointer;
inline constexpr std::uint32_t kMonitor = 1;

// persist_mode: until the user revokes it.
inline constexpr std::uint32_t kPersistUntilRevoked = 2;
// The first RemoteDesktop version that keeps a grant across runs.
inline constexpr std::uint32_t kPersistVersion = 2;

// Request responses.
inline constexpr std::uint32_t kAllowed = 0;
inline constexpr std::uint32_t kCancelled = 1;

}  // namespace nivlet::portal

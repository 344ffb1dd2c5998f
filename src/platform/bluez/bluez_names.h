#pragma once

// BlueZ's and the bus's own names, as the adapter and the tests' stand-in both speak them.
namespace nivlet::bluez {

inline constexpr char kBluez[] = "org.bluez";
inline constexpr char kAdapterIface[] = "org.bluez.Adapter1";
inline constexpr char kDeviceIface[] = "org.bluez.Device1";
inline constexpr char kGattManagerIface[] = "org.bluez.GattManager1";
inline constexpr char kAdvertisingManagerIface[] = "org.bluez.LEAdvertisingManager1";
inline constexpr char kServiceIface[] = "org.bluez.GattService1";
inline constexpr char kCharacteristicIface[] = "org.bluez.GattCharacteristic1";
inline constexpr char kAdvertisementIface[] = "org.bluez.LEAdvertisement1";
inline constexpr char kObjectManagerIface[] = "org.freedesktop.DBus.ObjectManager";
inline constexpr char kPropertiesIface[] = "org.freedesktop.DBus.Properties";

}  // namespace nivlet::bluez

#pragma once

// What the host knows the plug-in by.

namespace mygain_plugin {

// The class identifier every host stores in its projects is the MD5 of this
// string: change it and saved projects no longer find the plug-in.
// scripts/new-plugin makes a fresh one for every product; keep it as it is.
inline constexpr const char* kClassIDString = "com.example-vendor.mygain.0123456789abcdef";
inline constexpr const char* kName = "MyGain";
inline constexpr const char* kVendor = "Example Vendor";
inline constexpr const char* kVersion = "1.0.0";

}  // namespace mygain_plugin

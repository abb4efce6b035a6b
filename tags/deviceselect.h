// Texts and model matching of the device selection: a chosen device is the
// model's display name, " on " and the connection name; the driver start
// and the device list match model names without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kDeviceTextJoin = " on ";

// "Model on Connection". The joining text stands there even when a part is empty.
std::string JoinDeviceText(std::string_view model, std::string_view connection);

struct DeviceTextParts {
  std::string model;
  std::string connection;
};

// Splits at the last " on " that has at least one character after it;
// nothing when the text holds no such " on ".
std::optional<DeviceTextParts> SplitDeviceText(std::string_view text);

bool EqualsNoCase(std::string_view a, std::string_view b);

// Index of the first model name equal to the text without regard to case.
std::optional<size_t> FindModelNoCase(const std::vector<std::string>& models, std::string_view text);

// Index of the longest model name that begins the device text (case
// ignored); on equal lengths the earlier model wins.
std::optional<size_t> PickModelForDevice(const std::vector<std::string>& models, std::string_view device);

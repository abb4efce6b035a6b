/*
 * Builds and takes apart the text of a chosen device, and finds the model it names. The two model
 * lookups share EqualsNoCase and return an index into the caller's list, or nothing.
 */
#include "tags/deviceselect.h"

#include <cctype>

std::string JoinDeviceText(std::string_view model, std::string_view connection) {
  std::string text(model);
  text += kDeviceTextJoin;
  text += connection;
  return text;
}

std::optional<DeviceTextParts> SplitDeviceText(std::string_view text) {
  // The last " on " followed by at least one character.
  if (text.size() <= kDeviceTextJoin.size()) return std::nullopt;
  // The start position leaves at least one character after the join: "A on B" is searched from 1
  // and matches there, while "A on " is searched from 0 and gives nothing. The size check above
  // keeps the subtraction from wrapping.
  size_t pos = text.rfind(kDeviceTextJoin, text.size() - kDeviceTextJoin.size() - 1);
  if (pos == std::string_view::npos) return std::nullopt;
  return DeviceTextParts{std::string(text.substr(0, pos)), std::string(text.substr(pos + kDeviceTextJoin.size()))};
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::optional<size_t> FindModelNoCase(const std::vector<std::string>& models, std::string_view text) {
  for (size_t i = 0; i < models.size(); ++i)
    if (EqualsNoCase(models[i], text)) return i;
  return std::nullopt;
}

std::optional<size_t> PickModelForDevice(const std::vector<std::string>& models, std::string_view device) {
  std::optional<size_t> best;
  for (size_t i = 0; i < models.size(); ++i) {
    const std::string& name = models[i];
    // An empty name would begin every device text, and a longer name cannot begin this one.
    if (name.empty() || name.size() > device.size()) continue;
    if (!EqualsNoCase(name, device.substr(0, name.size()))) continue;
    // With "X1" and "X10" listed, "X10 on USB" picks "X10" in either order.
    if (!best || name.size() > models[*best].size()) best = i;
  }
  return best;
}

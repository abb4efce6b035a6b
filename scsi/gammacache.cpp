/*
 * Saves a scanner's calibration tables to a file and loads them back, so that a later run can
 * reuse them. Encoding and decoding work on a memory image; the read and save functions add the
 * file access and logging around them. Both directions shorten the version text in the same way
 * and walk the slots in the same order, and a change to one must be made to the other. Failures
 * come back as false or an empty value, and the caller's tables change only after a full match.
 */
#include "scsi/gammacache.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vz {

namespace {

constexpr const char* kVendorFolder = "Zerin Electronics";
constexpr const char* kProductFolder = "VZ5280CII";

// The header keeps at most 255 characters so that it always ends with a zero.
std::string_view HeaderText(std::string_view versionText) {
  // Used for writing and comparing alike, so a version text longer than 255 characters still
  // matches its own file.
  return versionText.substr(0, std::min(versionText.size(), kCacheBlockSize - 1));
}

void Log(const CalibrationLog& log, const char* text) {
  // Calling an empty std::function would throw.
  if (log) log(text);
}

}  // namespace

std::size_t CalibrationCacheFileSize(int model) {
  // One block for the header plus one for each table: 34 tables give 256 * 35 = 8960.
  return kCacheBlockSize * (1 + static_cast<std::size_t>(CalibrationTableCount(model)));
}

std::vector<std::uint8_t> EncodeCalibrationCache(std::string_view versionText, const CalibrationTables& tables) {
  std::vector<std::uint8_t> image(kCacheBlockSize, 0);
  const std::string_view header = HeaderText(versionText);
  std::copy(header.begin(), header.end(), image.begin());
  bool complete = true;
  tables.ForEachSlot([&](const CalibrationSlot& slot) {
    if (!slot) {
      complete = false;
      // Leaves this visit only; later slots are still visited, and the partial image is dropped at
      // the end.
      return;
    }
    image.insert(image.end(), slot->begin(), slot->end());
  });
  // Empty cannot be mistaken for a valid image, which has at least the header block.
  if (!complete) image.clear();
  return image;
}

bool DecodeCalibrationCache(const std::vector<std::uint8_t>& image, std::string_view versionText,
                            CalibrationTables& tables) {
  // Comes before the header search and the copies, which rely on this exact length to stay inside
  // the image.
  if (image.size() != CalibrationCacheFileSize(tables.Model())) return false;
  const auto headerEnd = std::find(image.begin(), image.begin() + kCacheBlockSize, 0);
  const std::string_view stored(reinterpret_cast<const char*>(image.data()),
                                static_cast<std::size_t>(headerEnd - image.begin()));
  if (stored != HeaderText(versionText)) return false;

  // Filled aside and moved in at the end, so an exception while allocating leaves the caller's set
  // as it was.
  CalibrationTables loaded(tables.Model());
  std::size_t offset = kCacheBlockSize;
  loaded.ForEachSlot([&](CalibrationSlot& slot) {
    slot = std::make_unique<CalibrationTable>();
    std::memcpy(slot->data(), image.data() + offset, kCacheBlockSize);
    offset += kCacheBlockSize;
  });
  tables = std::move(loaded);
  return true;
}

std::filesystem::path CalibrationFilePath(const std::filesystem::path& appDataFolder) {
  if (appDataFolder.empty()) return {};
  const std::filesystem::path folder = appDataFolder / kVendorFolder / kProductFolder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Tests the folder itself because create_directories also returns false when the folder already
  // exists.
  if (ec || !std::filesystem::is_directory(folder, ec)) return {};
  return folder / kCalibrationCacheFileName;
}

bool ReadBrightnessContrastData(const std::filesystem::path& file, std::string_view versionText,
                                CalibrationTables& tables, const CalibrationLog& log) {
  Log(log, "ReadBrightnessContrastData start");
  if (file.empty()) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // Read one byte more than a complete file may hold, so a longer file is seen.
  const std::size_t limit = CalibrationCacheFileSize(tables.Model()) + 1;
  std::vector<std::uint8_t> image(limit);
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(limit));
  // A short read is not an error here; the byte count is cut to what arrived and the length check
  // in the decoder rejects it.
  image.resize(static_cast<std::size_t>(in.gcount()));
  if (!DecodeCalibrationCache(image, versionText, tables)) return false;
  Log(log, "ReadBrightnessContrastData success");
  return true;
}

bool SaveBrightnessContrastData(const std::filesystem::path& file, std::string_view versionText,
                                const CalibrationTables& tables, const CalibrationLog& log) {
  Log(log, "SaveBrightnessContrastData start");
  if (file.empty()) return false;
  // Encoded before the file is opened, since opening truncates it: an incomplete set leaves an
  // existing cache alone.
  const std::vector<std::uint8_t> image = EncodeCalibrationCache(versionText, tables);
  if (image.empty()) return false;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      // Closing flushes, so a late write failure shows in the stream state tested below, and the
      // file is no longer open when it is removed.
      out.close();
    }
    if (!out) {
      // A partial file would only cost a re-read, but leave none behind.
      std::error_code ec;
      std::filesystem::remove(file, ec);
      return false;
    }
  }
  Log(log, "SaveBrightnessContrastData success");
  return true;
}

}  // namespace vz

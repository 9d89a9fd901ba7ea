// ZMB.CFG: the five lines that carry the sysop's set-up to the door.
#pragma once

#include <string>

namespace setup {

/// The five fields, in file order, exactly as typed.
struct ConfigRecord {
  std::string bbsName;
  std::string sysopFirstName;
  std::string sysopLastName;
  std::string dropFilePath;
  std::string lockedBaud;
  bool operator==(const ConfigRecord&) const = default;
};

inline constexpr const char* configFileName = "ZMB.CFG";

/// Appends the five fields as five lines ended by CR LF (the file is created when absent).
/// A failed write leaves the file as it was.
void writeConfigRecord(const ConfigRecord& record);
/// Reads the first five lines of the file as whole lines; lines the file lacks read as empty.
ConfigRecord readConfigRecord();

}  // namespace setup

// Writing and reading the ZMB.CFG record.
#include "setup/ConfigRecord.h"

#include "platform/Files.h"

namespace setup {

void writeConfigRecord(const ConfigRecord& r) {
  const std::string text = r.bbsName + "\r\n" + r.sysopFirstName + "\r\n" + r.sysopLastName + "\r\n" +
                           r.dropFilePath + "\r\n" + r.lockedBaud + "\r\n";
  // A file whose last line has no line end would glue the first new field onto it.
  const auto length = platform::fileLength(configFileName);
  const bool glued = length && *length > 0 && !platform::endsWithLineEnd(configFileName);
  platform::appendToFile(configFileName, glued ? "\r\n" + text : text);
}

ConfigRecord readConfigRecord() {
  auto lines = platform::readLines(configFileName, 5);
  lines.resize(5);
  return ConfigRecord{lines[0], lines[1], lines[2], lines[3], lines[4]};
}

}  // namespace setup

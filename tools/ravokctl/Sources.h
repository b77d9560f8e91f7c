// Where write, upgrade and accessory take their configuration or image from: local files, or
// entries of the repository with --source repository.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "files/Repository.h"
#include "operations/FirmwareLoad.h"
#include "tools/ravokctl/DeviceOptions.h"

namespace ravok::ctl {

class Sources {
 public:
  Sources(const DeviceOptions& o, Shell& shell);

  // The parameter lines of a configuration file or repository entry, as an import takes
  // them for that device type; false after the reason was shown.
  bool ConfigLines(const QString& name, int deviceType, std::vector<std::string>& lines);
  // The image source of an upload for that device type.
  ImageSource Image(const QString& name, int deviceType);

 private:
  Shell& shell_;
  std::optional<RepositoryClient> repository_;
};

}  // namespace ravok::ctl

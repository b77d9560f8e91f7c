/*
 * Picks where configuration lines and upload images come from: a RepositoryClient, made only when
 * fromRepository is set, or local files. Each lookup sets the client's device type before use
 * because one client serves every call, and repository lines are converted to Latin-1.
 */
#include "tools/ravokctl/Sources.h"

#include "operations/Operation.h"

namespace ravok::ctl {

Sources::Sources(const DeviceOptions& o, Shell& shell) : shell_(shell) {
  if (!o.fromRepository) return;
  repository_.emplace(shell);
  repository_->access = o.repository;
}

bool Sources::ConfigLines(const QString& name, int deviceType, std::vector<std::string>& lines) {
  if (!repository_) return ConfigFileLines(shell_, name, deviceType, lines);
  repository_->access.deviceType = deviceType;
  QStringList fetched;
  if (!repository_->GetConfigLines(name, fetched)) return false;
  lines.clear();
  for (const QString& l : fetched) lines.push_back(ToLatin1(l));
  return true;
}

ImageSource Sources::Image(const QString& name, int deviceType) {
  if (!repository_) return ImageSource(name);
  repository_->access.deviceType = deviceType;
  return ImageSource(name, *repository_);
}

}  // namespace ravok::ctl

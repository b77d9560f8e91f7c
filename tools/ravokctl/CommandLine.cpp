#include "tools/ravokctl/CommandLine.h"

#include <QStringList>

namespace ravok::ctl {

CommandLine::CommandLine(const char* word, std::initializer_list<OptionSpec> options)
    : word_(word) {
  parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const OptionSpec& o : options) Add(o);
}

void CommandLine::Add(const OptionSpec& o) {
  const QString name = QString::fromLatin1(o.name);
  parser_.addOption(o.valueName
                        ? QCommandLineOption(name, QString(), QString::fromLatin1(o.valueName))
                        : QCommandLineOption(name));
}

int CommandLine::Parse(const Args& args) {
  // QCommandLineParser skips the first word as the program's name. The words go through it
  // byte for byte (as Latin-1), so operands keep their bytes, malformed UTF-8 included, for
  // the commands to judge.
  QStringList words{QStringLiteral("ravokctl")};
  for (const std::string& a : args) words << QString::fromLatin1(a.data(), qsizetype(a.size()));
  if (!parser_.parse(words)) return UsageError(word_, parser_.errorText().toStdString());
  operands_.clear();
  for (const QString& p : parser_.positionalArguments())
    operands_.push_back(p.toLatin1().toStdString());
  return -1;
}

}  // namespace ravok::ctl

// The one command-line parser of ravokctl, on QCommandLineParser: every command declares its
// options, and "--name value" and "--name=value" work alike, before, between or after the
// operands.
#pragma once

#include <QCommandLineParser>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/ravokctl/Commands.h"

namespace ravok::ctl {

struct OptionSpec {
  const char* name;                 // without the dashes
  const char* valueName = nullptr;  // null: a flag without a value
};

class CommandLine {
 public:
  // word: the command whose usage a usage error prints.
  CommandLine(const char* word, std::initializer_list<OptionSpec> options);

  void Add(const OptionSpec& option);
  // Returns -1 when args parse, else the usage exit status after printing the reason.
  int Parse(const Args& args);

  bool Has(const char* name) const { return parser_.isSet(QString::fromLatin1(name)); }
  // The value of an option (the last one when it is given more than once).
  std::string Value(const char* name) const {
    return parser_.value(QString::fromLatin1(name)).toLatin1().toStdString();
  }
  const Args& Operands() const { return operands_; }
  // A password: the option's value, else the environment variable's, else asked on a
  // terminal (without echo), else `fallback`. So scripts need not put it on the command line.
  QString Password(const char* option, const char* environment, const QString& fallback) const;
  const char* Word() const { return word_; }

 private:
  const char* word_;
  QCommandLineParser parser_;
  Args operands_;
};

}  // namespace ravok::ctl

/*
 * Wraps QCommandLineParser for a single ravokctl command. The constructor registers each
 * OptionSpec. Parse passes the words through as Latin-1 and keeps the positional ones as operands.
 * Has, Value, Operands and Password then read that parsed state, so Parse must run before them.
 * Password takes, in order, the option's value, the environment variable, a no-echo answer on the
 * terminal, and finally the caller's fallback.
 */
#include "tools/ravokctl/CommandLine.h"

#include <QStringList>
#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace ravok::ctl {

CommandLine::CommandLine(const char* word, std::initializer_list<OptionSpec> options)
    : word_(word) {
  // ParseAsLongOptions makes "-name" mean the same as "--name", not a cluster of one-letter flags.
  parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const OptionSpec& o : options) Add(o);
}

void CommandLine::Add(const OptionSpec& o) {
  const QString name = QString::fromLatin1(o.name);
  // A spec with a valueName becomes an option that takes a value; a spec without one becomes a
  // flag.
  parser_.addOption(o.valueName
                        ? QCommandLineOption(name, QString(), QString::fromLatin1(o.valueName))
                        : QCommandLineOption(name));
}

QString CommandLine::Password(const char* option, const char* environment,
                              const QString& fallback) const {
  if (Has(option)) return QString::fromStdString(Value(option));
  if (qEnvironmentVariableIsSet(environment)) return qEnvironmentVariable(environment);
  // Prompting needs stdin to read the answer and stderr to show the prompt; in a pipe or script
  // the fallback is returned without waiting.
  if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return fallback;
  std::fprintf(stderr, "%s password: ", word_);
  std::fflush(stderr);
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios quiet = saved;
  // Only echo is switched off; canonical mode stays, so fgets still returns one whole line.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
  // Echo is restored before anything else, including when the read hit end of input.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputc('\n', stderr);
  if (!read) return fallback;
  QString password = QString::fromUtf8(line);
  // Strips the line ending that fgets keeps, including a "\r\n" pair.
  while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
    password.chop(1);
  return password;
}

int CommandLine::Parse(const Args& args) {
  // QCommandLineParser skips the first word as the program's name. The words go through it
  // byte for byte (as Latin-1), so operands keep their bytes, malformed UTF-8 included, for
  // the commands to judge.
  QStringList words{QStringLiteral("ravokctl")};
  for (const std::string& a : args) words << QString::fromLatin1(a.data(), qsizetype(a.size()));
  // On a parse error the reason and usage are printed and the usage status is returned; the
  // previous operands are left as they were.
  if (!parser_.parse(words)) return UsageError(word_, parser_.errorText().toStdString());
  // Cleared so that a second Parse does not keep the first one's operands.
  operands_.clear();
  for (const QString& p : parser_.positionalArguments())
    operands_.push_back(p.toLatin1().toStdString());
  return -1;
}

}  // namespace ravok::ctl

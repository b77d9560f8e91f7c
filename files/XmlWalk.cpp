/*
 * Shared XML helpers. AttributeInt reads an integer attribute in decimal or in hexadecimal with a
 * "$" or "0x" prefix, and gives 0 for anything it cannot read. ParseXml and LoadXmlFile turn bytes
 * or a file into a DOM and report the parser's or the file's error text.
 */
#include "files/XmlWalk.h"

#include <QFile>
#include <limits>

#include "files/FirmwareXml.h"
#include "params/Hex.h"

namespace ravok {
namespace {

int DigitOf(QChar c) { return HexValue(c.unicode()); }

}  // namespace

int AttributeInt(const QDomElement& e, const QString& name) {
  const QString text = e.attribute(name);
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
    negative = text[i++] == QLatin1Char('-');
  int base = 10;
  // "$", "0x" or "0X" after the sign selects hexadecimal, so "-$10" gives -16.
  if (i < text.size() && text[i] == QLatin1Char('$')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
    base = 16;
    i += 2;
  }
  // An empty attribute, or a sign or prefix with no digits after it, reads as 0.
  if (i >= text.size()) return 0;
  qlonglong value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitOf(text[i]);
    if (digit < 0 || digit >= base) return 0;
    value = value * base + digit;
    // The bound is INT_MAX + 1 so that "-2147483648" fits; "2147483648" passes here and is refused
    // below.
    if (value > qlonglong(std::numeric_limits<int>::max()) + 1) return 0;
  }
  const qlonglong signedValue = negative ? -value : value;
  if (signedValue > std::numeric_limits<int>::max()) return 0;
  return int(signedValue);
}

bool ParseXml(const QByteArray& text, QDomDocument& doc, QString* error) {
  QString message;
  int line = 0, column = 0;
  if (doc.setContent(text, &message, &line, &column)) return true;
  if (error) *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
  return false;
}

bool LoadXmlFile(const QString& file, QDomDocument& doc, QString* error) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  return ParseXml(f.readAll(), doc, error);
}

}  // namespace ravok

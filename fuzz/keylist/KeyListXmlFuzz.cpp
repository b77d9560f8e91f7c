// The key list XML reader on arbitrary bytes: it either refuses the document or reads it, and
// what it read can be written again.
#include <cstddef>
#include <cstdint>

#include "keylist/KeyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ravok::keylist::KeyList list;
  const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (ravok::keylist::ParseKeyListXml(xml, list)) {
    (void)ravok::keylist::BuildKeyListXml(list, QStringLiteral("1/1/26"));
    if (ravok::keylist::FirstBadKey(list.keys) < 0 && list.keys.size() <= ravok::keylist::kMaxKeyListKeys)
      (void)ravok::keylist::BuildKeyListBinary(list.keys, ravok::keylist::ListNumberOf(list.crcc));
  }
  return 0;
}

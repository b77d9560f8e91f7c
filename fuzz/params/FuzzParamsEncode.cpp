// Parameter lines from an operator or an imported file. Encoding must not crash, and what
// encodes must survive the text form: the record's line encodes again, and a second round
// trip (record, line, record) gives the record of the first.
// The text form shows a float with seven significant digits, which does not pin down every
// float: 1.00000006e28 shows as 1E28, which reads back as 9.99999944e27. So the first round
// trip may move a float to a neighbour that the text names better, and the records of the two
// round trips may still differ there by one float step; anything beyond that is a fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "params/ParamLayout.h"
#include "params/Params.h"

namespace {

using namespace ravok;

// Record offsets of the float fields of a catalogue row (none for raw lines).
std::vector<int> FloatOffsets(const THeader& hdr) {
  std::vector<int> offsets;
  for (const TConvParam& row : ParamTable()) {
    if (row.Pid != hdr.Pid || row.Len != hdr.Len) continue;
    const CodeLayout* layout = LayoutOfCode(row.Code);
    if (!layout || layout->kind == CodeKind::String) return offsets;
    for (int k = 0; k < row.Count && (k + 1) * layout->size <= row.Len; ++k)
      for (const FieldDef& f : layout->fields)
        if (f.type == FieldType::F4) offsets.push_back(k * layout->size + f.offset);
    return offsets;
  }
  return offsets;
}

float FloatAt(const TData& rec, int offset) {
  float f;
  std::memcpy(&f, rec.Data.data() + offset, sizeof f);
  return f;
}

// Equal records, but for floats one step apart.
bool SameWithinOneFloatStep(const TData& a, const TData& b) {
  if (a.Hdr.Pid != b.Hdr.Pid || a.Hdr.Len != b.Hdr.Len) return false;
  TData x = a, y = b;
  for (const int offset : FloatOffsets(a.Hdr)) {
    const float fa = FloatAt(a, offset), fb = FloatAt(b, offset);
    if (std::memcmp(&fa, &fb, sizeof fa) == 0) continue;
    if (std::nextafter(fa, fb) != fb) return false;
    std::memset(x.Data.data() + offset, 0, sizeof fa);
    std::memset(y.Data.data() + offset, 0, sizeof fb);
  }
  return std::memcmp(x.Data.data(), y.Data.data(), a.Hdr.Len) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  // Random bytes rarely hit a name; use the first byte to pick a catalogue name sometimes.
  if (size > 0 && line.find('=') == std::string::npos) {
    const auto& row = ParamTable()[data[0] % ParamTable().size()];
    line = std::string(row.Name) + "=" + line.substr(1);
  }
  TData rec;
  THeader hdr;
  HeaderOfLine(line, hdr);
  if (!EncodeParam(line, rec)) return 0;
  TData first, second;
  if (!EncodeParam(DecodeParam(rec), first)) std::abort();
  if (!EncodeParam(DecodeParam(first), second)) std::abort();
  if (!SameWithinOneFloatStep(first, second)) std::abort();
  return 0;
}

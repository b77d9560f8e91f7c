/*
 * Compares the rows about to be written with the configuration read from the tracker, by bytes and
 * by decoded text. DiffConfig lists the changes, and PlanWrite turns the reviewed list back into
 * records and deletions. Both go through the same Walk, so the change index each row or deletion
 * receives there is its position in DiffConfig's list; the two must be given the same tracker,
 * rows and deletions. AppliedConfig predicts the tracker after a plan, and CheckWritten compares a
 * read-back with the plan.
 */
#include "params/ConfigDiff.h"

#include <algorithm>
#include <cstring>

#include "params/Params.h"

namespace ravok {
namespace {

struct NameValue {
  std::string name, value;
};

// "name=value" split at the first "="; a line without one is all name.
NameValue Split(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, {}};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

bool SameBytes(const TData& a, const TData& b) {
  // Len is clamped to the data area, and only that many bytes are compared, after the headers
  // match.
  const size_t len = std::min<size_t>(a.Hdr.Len, kRecordDataSize);
  return a.Hdr == b.Hdr && std::memcmp(a.Data.data(), b.Data.data(), len) == 0;
}

const TData* Find(const TDataList& records, const THeader& header) {
  // Returns the first record with the header, or null.
  const auto it = std::ranges::find_if(records, [&](const TData& r) { return r.Hdr == header; });
  return it == records.end() ? nullptr : &*it;
}

// How one row stands against the tracker: not there, there unchanged, or there otherwise.
enum class RowState { Absent, Same, Different };

RowState StateOf(const TDataList& tracker, const TypedRecord& row, const TData*& held) {
  held = Find(tracker, row.record.Hdr);
  if (!held) return RowState::Absent;
  // Equal bytes, or a typed line identical to the tracker's decoded text, each count as no change
  // on their own.
  const bool same = SameBytes(*held, row.record) || DecodeParam(*held) == row.line;
  return same ? RowState::Same : RowState::Different;
}

ConfigChange RowChange(ChangeKind kind, const TypedRecord& row, const TData* held) {
  const NameValue typed = Split(row.line);
  ConfigChange c;
  c.kind = kind;
  c.name = typed.name;
  if (held) c.oldValue = Split(DecodeParam(*held)).value;
  c.newValue = typed.value;
  const std::string stored = Split(DecodeParam(row.record)).value;
  // storedValue is set when the typed text does not decode back the same: "$10" typed for a
  // one-byte field decodes as 16, so storedValue is 16.
  if (stored != typed.value) c.storedValue = stored;
  return c;
}

// Walks rows and deletions in the order the changes are listed, calling row(state, row,
// held) and deletion(header, held) for each; a row or deletion that is a change consumes
// the next change index, passed as well (-1 for none). Of rows with the same header only
// the last counts: it is the one the tracker keeps.
template <typename OnRow, typename OnDeletion>
void Walk(const TDataList& tracker, const std::vector<TypedRecord>& rows,
          const THeaderList& deletions, OnRow onRow, OnDeletion onDeletion) {
  // Rows and deletions share one counter. Rows A absent, B same and C different, plus a deletion
  // of a held D, get 0, -1, 1 and 2, matching the order in which DiffConfig pushes them.
  int next = 0;
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    const TypedRecord& row = *it;
    // A row followed later by one with the same header is skipped altogether, so it gets no index
    // and is never sent.
    const bool overwritten = std::any_of(std::next(it), rows.end(), [&](const TypedRecord& later) {
      return later.record.Hdr == row.record.Hdr;
    });
    if (overwritten) continue;
    const TData* held = nullptr;
    const RowState state = StateOf(tracker, row, held);
    onRow(state, row, held, state == RowState::Same ? -1 : next++);
  }
  for (const THeader& h : deletions) {
    const TData* held = Find(tracker, h);
    // A deletion of a header the tracker does not hold gets -1, since DiffConfig lists nothing for
    // it.
    onDeletion(h, held, held ? next++ : -1);
  }
}

}  // namespace

std::string ConfigChange::Line() const {
  std::string line;
  switch (kind) {
    case ChangeKind::Added:
      line = "+ " + name + "=" + newValue;
      break;
    case ChangeKind::Deleted:
      // Deleted returns here, so a deletion never carries a stored-as note.
      return "- " + name + "=" + oldValue;
    case ChangeKind::Changed:
      line = "~ " + name + ": " + oldValue + " -> " + newValue;
      break;
  }
  if (!storedValue.empty()) line += " (stored as " + storedValue + ")";
  return line;
}

std::string NameOfHeader(const THeader& header) {
  TData blank;
  blank.Hdr = header;
  // Decoding a record with only its header set gives "name=..."; only the name part is kept.
  return Split(DecodeParam(blank)).name;
}

ConfigDiff DiffConfig(const TDataList& tracker, const std::vector<TypedRecord>& rows,
                      const THeaderList& deletions) {
  ConfigDiff diff;
  Walk(
      tracker, rows, deletions,
      [&](RowState state, const TypedRecord& row, const TData* held, int) {
        if (state == RowState::Absent) diff.push_back(RowChange(ChangeKind::Added, row, held));
        if (state == RowState::Different) diff.push_back(RowChange(ChangeKind::Changed, row, held));
      },
      [&](const THeader&, const TData* held, int) {
        if (!held) return;
        const NameValue old = Split(DecodeParam(*held));
        ConfigChange c;
        c.kind = ChangeKind::Deleted;
        c.name = old.name;
        c.oldValue = old.value;
        diff.push_back(c);
      });
  return diff;
}

WritePlan PlanWrite(const TDataList& tracker, const std::vector<TypedRecord>& rows,
                    const THeaderList& deletions, const ConfigDiff& reviewed) {
  WritePlan plan;
  // An index of -1, or one beyond the reviewed list, counts as unticked.
  auto ticked = [&](int change) {
    return change >= 0 && change < static_cast<int>(reviewed.size()) && reviewed[change].ticked;
  };
  Walk(
      tracker, rows, deletions,
      [&](RowState state, const TypedRecord& row, const TData* held, int change) {
        if (state == RowState::Absent) {
          if (ticked(change)) plan.records.push_back(row.record);
          return;
        }
        // Every held row is sent: the typed record only for a ticked change, and the tracker's own
        // bytes otherwise.
        plan.records.push_back(state == RowState::Different && ticked(change) ? row.record : *held);
      },
      [&](const THeader& h, const TData*, int change) {
        if (ticked(change)) plan.deletions.push_back(h);
      });
  return plan;
}

TDataList AppliedConfig(TDataList tracker, const WritePlan& plan) {
  // Deletions go first and remove every record with the header. Each planned record then replaces
  // the first record with its header, or is appended.
  for (const THeader& h : plan.deletions)
    std::erase_if(tracker, [&](const TData& r) { return r.Hdr == h; });
  for (const TData& rec : plan.records) {
    const auto it = std::ranges::find_if(tracker, [&](const TData& r) { return r.Hdr == rec.Hdr; });
    if (it != tracker.end())
      *it = rec;
    else
      tracker.push_back(rec);
  }
  return tracker;
}

std::vector<std::string> CheckWritten(const TDataList& readBack, const THeaderList& unread,
                                      const WritePlan& plan) {
  std::vector<std::string> differ;
  auto wasUnread = [&](const THeader& h) { return std::ranges::find(unread, h) != unread.end(); };
  // The last record written with a header is the one the tracker should hold.
  TDataList written = AppliedConfig({}, {plan.records, {}});
  for (const TData& rec : written) {
    const std::string name = NameOfHeader(rec.Hdr);
    const TData* held = Find(readBack, rec.Hdr);
    // A header the tracker did not get to is reported as not read back before any other check.
    if (wasUnread(rec.Hdr)) {
      differ.push_back(name + ": not read back");
    } else if (!held) {
      differ.push_back(name + ": missing on the tracker");
    } else if (!SameBytes(*held, rec) && DecodeParam(*held) != DecodeParam(rec)) {
      differ.push_back(name + ": written " + Split(DecodeParam(rec)).value + ", tracker has " +
                       Split(DecodeParam(*held)).value);
    }
  }
  for (const THeader& h : plan.deletions)
    if (wasUnread(h))
      differ.push_back(NameOfHeader(h) + ": not read back");
    else if (Find(readBack, h))
      differ.push_back(NameOfHeader(h) + ": still on the tracker");
  return differ;
}

}  // namespace ravok

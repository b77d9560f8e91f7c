/*
 * Runs the tracker operations over any DeviceLink. Each public function wraps its work in
 * AsOperation with the link's shell, calls the link's virtual methods and marks progress with
 * BeginActivity and FinishActivity. A configuration write goes through fixed steps: encode the
 * lines, ask the questions, take or read a baseline, work out the deletions and the difference,
 * and offer it for review. It then sends only the ticked changes, updates the caller's settings,
 * optionally reads back, and recomputes the pending deletions. The caller's settings and
 * deleteList are updated in place.
 */
#include "operations/DeviceOperations.h"

#include <QDomDocument>
#include <QFileInfo>
#include <algorithm>

#include "files/DataXml.h"
#include "files/FirmwareXml.h"
#include "operations/FirmwareLoad.h"
#include "params/Configs.h"
#include "params/Firmware.h"
#include "params/Params.h"

namespace ravok {

QString UnreadText(const UnreadRecord& record) {
  // IndexOfPid numbers catalogue entries from 1, hence ParamTable()[index - 1] below. In the hex
  // form, Pid 0x12 with Len 3 gives "00120003".
  const int index = IndexOfPid(record.Hdr.Pid);
  // A record outside the catalogue is named as its raw line is: Pid and Len in hex.
  const QString name =
      index == kNotInCatalogue
          ? QStringLiteral("%1%2")
                .arg(record.Hdr.Pid, 4, 16, QLatin1Char('0'))
                .arg(record.Hdr.Len, 4, 16, QLatin1Char('0'))
                .toUpper()
          : FromLatin1(std::string(ParamTable()[index - 1].Name));
  return QStringLiteral("%1: not read (error %2: %3)")
      .arg(name)
      .arg(record.error)
      .arg(DeviceErrorText(record.error));
}

bool ReadConfig(DeviceLink& link, TDataList& settings, std::vector<std::string>& lines,
                QStringList* unread) {
  return AsOperation(link.shell(), [&] {
    // Only lines is cleared here; filling settings is left to ReadConfiguration.
    lines.clear();
    link.shell().BeginActivity(QStringLiteral("Reading configuration"),
                               QStringLiteral("parameters"));
    const bool ok = link.ReadConfiguration(settings, ConfigReadUse::List);
    // Sorting before the loop is what puts the lines in catalogue order.
    SortByCatalogue(settings);
    const std::vector<UnreadRecord> failed = link.UnreadRecords();
    for (const TData& r : settings) {
      auto it = std::find_if(failed.begin(), failed.end(),
                             [&](const UnreadRecord& u) { return u.Hdr == r.Hdr; });
      if (it == failed.end()) {
        lines.push_back(DecodeParam(r));
        continue;
      }
      const QString text = UnreadText(*it);
      link.shell().AddLogLine(text);
      if (unread) unread->push_back(text);
    }
    // The finish message appears only on success. A partial read still leaves its lines, and ok is
    // returned either way.
    if (ok) link.shell().FinishActivity(QStringLiteral("Read %1 parameters").arg(lines.size()));
    return ok;
  });
}

QString WrittenButDifferText(const std::vector<std::string>& differing) {
  QString text = QStringLiteral("Written, but %1 parameters differ on the tracker")
                     .arg(static_cast<int>(differing.size()));
  for (const std::string& line : differing) text += QLatin1Char('\n') + FromLatin1(line);
  return text;
}

namespace {

// The typed line of every record the questions left: `kept` is `encoded` (one record per
// line) with some records taken out, in order.
std::vector<TypedRecord> TypedRows(const std::vector<std::string>& lines, const TDataList& encoded,
                                   const TDataList& kept) {
  // Walks kept with its own index k: an encoded record equal to kept[k] takes the line at the same
  // index i. Example: encoded A, B, C with lines a, b, c and kept A, C give (A, a) and (C, c).
  std::vector<TypedRecord> rows;
  size_t k = 0;
  for (size_t i = 0; i < encoded.size() && i < lines.size() && k < kept.size(); ++i) {
    if (!(encoded[i] == kept[k])) continue;
    rows.push_back({kept[k++], lines[i]});
  }
  return rows;
}

// The questions before a write, in their order; false when one was answered no.
bool AskBeforeWriting(DeviceLink& link, TDataList& records) {
  Shell& shell = link.shell();
  // The empty-configuration question comes first. ConfirmSecrets gets records by reference, so the
  // records it leaves are the ones the later steps pair with their lines.
  if (records.empty() && !shell.Confirm(kMsgConfigEmpty)) return false;
  if (!link.ConfirmWrite(records)) return false;
  ConfirmSecrets(shell, records);
  return true;
}

// What the tracker holds before the write: the replacing write's read, the known records,
// or a fresh read. A baseline read must be complete.
bool ReadBaseline(DeviceLink& link, const WriteOptions& options, TDataList& baseline) {
  // A known baseline is taken only for an insert. A replacing write always reads, because its
  // deletions come from that read.
  if (!options.replace && options.baseline) {
    baseline = *options.baseline;
    return true;
  }
  link.shell().BeginActivity(QStringLiteral("Reading configuration"),
                             QStringLiteral("parameters"));
  // A replacing read must be complete, so its result is returned as is.
  if (options.replace) return link.ReadConfiguration(baseline, ConfigReadUse::Replace);
  // An insert only needs to know what the tracker holds: parameters it answered with an
  // error hold no value here and are written as additions.
  const bool complete = link.ReadConfiguration(baseline, ConfigReadUse::List);
  const std::vector<UnreadRecord> unread = link.UnreadRecords();
  std::erase_if(baseline, [&](const TData& r) {
    return std::ranges::any_of(unread, [&](const UnreadRecord& u) { return u.Hdr == r.Hdr; });
  });
  // A read that reported failure still counts when some records were answered with an error, since
  // those were just removed. An incomplete read without any error answer fails.
  return complete || !unread.empty();
}

// The pending deletions of parameters the tracker holds that the plan did not make.
THeaderList UntickedDeletions(const THeaderList& deletions, const TDataList& baseline,
                              const WritePlan& plan) {
  // Example: deletions X, Y, Z, a baseline holding X and Y, and a plan deleting X leave Y. Z is
  // dropped because the tracker does not hold it.
  THeaderList left;
  for (const THeader& h : deletions) {
    const bool held = std::ranges::any_of(baseline, [&](const TData& r) { return r.Hdr == h; });
    if (held && std::ranges::find(plan.deletions, h) == plan.deletions.end()) left.push_back(h);
  }
  return left;
}

bool AnyTicked(const ConfigDiff& diff) {
  return std::ranges::any_of(diff, [](const ConfigChange& c) { return c.ticked; });
}

// Reads the configuration back and lists what the tracker did not take. A read that broke
// off says nothing about the records it did not get to: those count as not read back.
// settings becomes what was read when the read was complete.
std::vector<std::string> CheckAfterWrite(DeviceLink& link, const WritePlan& plan,
                                         TDataList& settings) {
  TDataList readBack;
  link.shell().BeginActivity(QStringLiteral("Reading back"), QStringLiteral("parameters"));
  const bool complete = link.ReadConfiguration(readBack, ConfigReadUse::List);
  THeaderList unread;
  for (const UnreadRecord& u : link.UnreadRecords()) unread.push_back(u.Hdr);
  // Only a complete read-back replaces settings; otherwise settings keep the applied configuration
  // WriteConfig set.
  if (complete) {
    settings = readBack;
    SortByCatalogue(settings);
  } else {
    link.shell().AddLogLine(QStringLiteral("The configuration could not be read back whole"));
    auto seen = [&](const THeader& h) {
      return std::ranges::any_of(readBack, [&](const TData& b) { return b.Hdr == h; });
    };
    // A planned record or deletion whose header the partial read did not return is added to
    // unread, so CheckWritten does not judge it by its absence.
    for (const TData& r : plan.records)
      if (!seen(r.Hdr)) unread.push_back(r.Hdr);
    for (const THeader& h : plan.deletions)
      if (!seen(h)) unread.push_back(h);
  }
  return CheckWritten(readBack, unread, plan);
}

// Sends what the reviewed difference keeps into plan; nothing, said as such, when no change
// is ticked.
bool SendTicked(DeviceLink& link, const TDataList& baseline, const std::vector<TypedRecord>& rows,
                const THeaderList& deletions, WriteSummary& done, WritePlan& plan) {
  // With nothing ticked, plan stays empty and the call still succeeds. WriteConfig then applies
  // the empty plan and skips the check.
  if (!AnyTicked(done.changes)) {
    link.shell().CenteredMessage(kMsgNothingToChange, MsgKind::Information, MsgButtons::Ok);
    return true;
  }
  plan = PlanWrite(baseline, rows, deletions, done.changes);
  link.shell().BeginActivity(QStringLiteral("Writing configuration"), QStringLiteral("records"));
  // The counts are set only after a successful write, so a failed send leaves them at zero.
  if (!link.WriteConfiguration(plan.deletions, plan.records)) return false;
  done.written = static_cast<int>(plan.records.size());
  done.deleted = static_cast<int>(plan.deletions.size());
  return true;
}

void ReportDiffering(Shell& shell, const std::vector<std::string>& differing) {
  // Each differing line goes to the debug log, and all of them together go into one error message.
  if (differing.empty()) return;
  for (const std::string& line : differing) shell.AddLogLine(FromLatin1(line));
  shell.ShowError(WrittenButDifferText(differing));
}

}  // namespace

bool WriteConfig(DeviceLink& link, const std::vector<std::string>& lines,
                 const WriteOptions& options, THeaderList& deleteList, TDataList& settings,
                 WriteSummary* summary) {
  Shell& shell = link.shell();
  return AsOperation(shell, [&] {
    TDataList encoded;
    // A line that does not encode stops the write before any question is asked or anything is
    // read.
    if (!EncodeLines(shell, lines, encoded)) return false;
    TDataList records = encoded;
    // A dry run asks nothing, so records stays equal to encoded.
    if (!options.dryRun && !AskBeforeWriting(link, records)) return false;
    TDataList baseline;
    // The baseline is read even in a dry run, because the difference needs it.
    if (!ReadBaseline(link, options, baseline)) return false;
    THeaderList deletions = options.replace ? ReplacingDeletions(baseline, records) : deleteList;
    // Saved so that a cancelled review can restore it after a replacing write has overwritten
    // deleteList.
    const THeaderList pendingBefore = deleteList;
    if (!options.dryRun && options.replace) {
      // A replacing write shows its computed deletions as pending at once; if the send then fails,
      // they stay pending.
      deleteList = deletions;
      shell.ShowDeleteCount(static_cast<int>(deleteList.size()));
    }
    const std::vector<TypedRecord> rows = TypedRows(lines, encoded, records);
    WriteSummary done;
    // done.changes carries the tick state that the review may change and that SendTicked and the
    // check then read.
    done.changes = DiffConfig(baseline, rows, deletions);
    if (options.dryRun) {
      if (summary) *summary = done;
      return true;
    }
    // An empty difference skips the review and goes to SendTicked, which says that nothing
    // changes.
    if (!done.changes.empty() && options.review && !shell.ReviewChanges(done.changes)) {
      // A cancelled review leaves the pending deletions as they were before the write.
      deleteList = pendingBefore;
      shell.ShowDeleteCount(static_cast<int>(deleteList.size()));
      return false;
    }
    WritePlan plan;
    if (!SendTicked(link, baseline, rows, deletions, done, plan)) return false;
    // Settings become the baseline with the plan applied, sorted; a complete read-back in the
    // check replaces this.
    settings = AppliedConfig(baseline, plan);
    SortByCatalogue(settings);
    if (options.check && AnyTicked(done.changes)) {
      done.differing = CheckAfterWrite(link, plan, settings);
      ReportDiffering(shell, done.differing);
    }
    if (summary) *summary = done;
    // A deletion the operator unticked stays pending (its row is gone from the editor).
    deleteList = options.replace ? THeaderList{} : UntickedDeletions(deletions, baseline, plan);
    shell.ShowDeleteCount(static_cast<int>(deleteList.size()));
    return true;
  });
}

bool ReadStatusLines(DeviceLink& link, const TextLocale& locale, std::vector<TableLine>& lines) {
  return AsOperation(link.shell(), [&] {
    // A replacement is shown without asking the tracker at all.
    if (auto replacement = link.StatusReplacement()) {
      lines = std::move(*replacement);
      return true;
    }
    TDataList records;
    const bool ok = link.ReadStatus(records);
    // Lines are built even after a failed read, from whatever records came back; the live-data
    // read below does the same.
    TableLines(
        records, [&](const TData& r) { return Configs::DecodeStatus(r, locale); },
        [](const TData& r) { return Configs::StatusIcon(r); }, lines);
    return ok;
  });
}

bool ReadLiveLines(DeviceLink& link, const TextLocale& locale, std::vector<TableLine>& lines) {
  return AsOperation(link.shell(), [&] {
    TDataList records;
    const bool ok = link.ReadLiveData(records);
    TableLines(
        records, [&](const TData& r) { return Firmware::DecodeLiveData(r, locale); },
        [](const TData& r) { return Firmware::LiveDataIcon(r); }, lines);
    return ok;
  });
}

bool ShowInfo(DeviceLink& link, QString& text, bool showText) {
  return AsOperation(link.shell(), [&] {
    // A failed read returns at once and nothing is shown.
    if (!link.ReadInfo(text)) return false;
    if (showText) link.shell().CenteredMessage(text, MsgKind::Information, MsgButtons::Ok);
    return true;
  });
}

bool TextCommand(DeviceLink& link, const QString& text, bool second) {
  return AsOperation(link.shell(), [&] { return link.SendTextCommand(text, second); });
}

bool DumpDebug(DeviceLink& link) {
  return AsOperation(link.shell(), [&] { return link.Dump(); });
}

bool Upgrade(DeviceLink& link, const ImageSource& source, int deviceType) {
  return AsOperation(link.shell(), [&] {
    FirmwareImage image;
    if (!LoadMainFirmware(link.shell(), source, deviceType, image)) return false;
    link.shell().BeginActivity(QStringLiteral("Uploading firmware"), QStringLiteral("blocks"));
    // A firmware upload carries value 0, and its resume name comes from the source.
    if (!link.UploadImage(
            {ImageKind::Firmware, ImageBytes(image), image.size, 0, source.ResumeName()}))
      return false;
    // The size is rounded up to whole kilobytes: 1025 bytes show as 2 KB.
    link.shell().FinishActivity(QStringLiteral("Uploaded %1 KB").arg((image.size + 1023) / 1024));
    return true;
  });
}

bool UploadKeyList(DeviceLink& link, const QString& file) {
  return AsOperation(link.shell(), [&] {
    QDomDocument doc;
    std::vector<uint8_t> image;
    int count = 0, listNumber = 0;
    QString why;
    // Both failures show the same error, each followed by its own reason, prefixed with the file
    // name.
    if (!LoadXmlFile(file, doc, &why)) {
      link.shell().ShowError(kMsgCannotReadDallas);
      link.shell().ShowReason(file + QStringLiteral(": ") + why);
      return false;
    }
    // A document without key list records counts as unreadable.
    if (ReadDataXml(doc, kKeyListLimit, image, count, listNumber) == 0) {
      link.shell().ShowError(kMsgCannotReadDallas);
      link.shell().ShowReason(file + QStringLiteral(": no key list records in the document"));
      return false;
    }
    link.shell().BeginActivity(QStringLiteral("Uploading key list"), QStringLiteral("blocks"));
    // The key count is the size to send and the list number the value. The span refers to image,
    // which lives until the lambda returns, after the upload.
    if (!link.UploadImage({ImageKind::KeyList, image, count, static_cast<uint32_t>(listNumber),
                           QFileInfo(file).absoluteFilePath()}))
      return false;
    link.shell().FinishActivity(QStringLiteral("Uploaded %1 keys").arg(count));
    return true;
  });
}

}  // namespace ravok

// Writing the archive directory: the central headers with their Zip64 blocks, the Zip64 end
// record and locator where the counts or positions need them, the end record and the comment,
// and the last volume of a set named to take the archive's own name.
#include <algorithm>
#include <array>
#include <vector>

#include "ZADirManager.h"
#include "ZAPlatform.h"
#include "ZAWriteRecords.h"
#include "ZipArchiver.h"

namespace zip {

namespace {

constexpr std::uint64_t Zip64EntryThreshold = 0xFFFE;
constexpr std::size_t PendingLimit = 1 << 20;

std::uint16_t Clip16(std::uint64_t v) { return v < Escape16 ? static_cast<std::uint16_t>(v) : Escape16; }
std::uint32_t Clip32(std::uint64_t v) { return v < Escape32 ? static_cast<std::uint32_t>(v) : Escape32; }

// One entry's central header as stored, and the bytes that follow it.
struct TCentralRecord {
  std::array<std::uint8_t, CentralHeaderSize> Header{};
  std::vector<std::uint8_t> Rest;  // the name, the extra area and the comment
  std::size_t CommentSize = 0;
  std::size_t Size() const { return Header.size() + Rest.size(); }
};

}  // namespace

// The state of writing one directory, and its steps.
class TZADirWriter {
 public:
  explicit TZADirWriter(TZABaseArchiver& a)
      : A(a), Dm(*a.FDirManager), Dir(Dm.CentralDir), Spanning(a.SpanningMode() != smNone) {}

  void Run(TZAStream* stream);

 private:
  // The steps of the run, in their order.
  void Start(TZAStream* stream);
  void WriteHeaders();
  void WriteHeader(std::int32_t i);
  void FillEndRecord();
  void MoveToVolumeWithRoomForEndRecords();
  void WriteEndRecords();
  void Finish();
  // Supporting steps.
  TCentralRecord MakeRecord(TDirItem& item) const;
  void Gather(const TCentralRecord& record);
  void WriteToVolumes(std::int32_t i, const TCentralRecord& record);
  void WriteGathered();
  void FlushPending();

  TZABaseArchiver& A;
  TZADirManager& Dm;
  TZADirArray& Dir;
  const bool Spanning;
  TZAStream* Out = nullptr;  // the stream the directory goes to, which moves on from volume to volume
  TZAVolumeNumberInfo Info;
  std::int64_t StartDisk = 0;      // the volume the directory starts on
  std::int64_t StartOffset = 0;    // and where in it
  std::uint64_t DirectorySize = 0;
  std::uint64_t EntriesOnDisk = 0;  // headers on the volume the directory ends on
  std::int64_t EndRecordsRoom = 0;  // what the end records and the comment take at most
  // While spanning, the headers gather in memory and reach the volumes in pieces.
  TZAMemoryStream Buffer;
  // A single file takes the directory in large writes.
  std::vector<std::uint8_t> Pending;
};

void TZADirWriter::Run(TZAStream* stream) {
  Start(stream);
  WriteHeaders();
  FillEndRecord();
  if (Spanning) MoveToVolumeWithRoomForEndRecords();
  WriteEndRecords();
  A.FDirectoryWritten = true;
  if (Spanning) A.NameLastVolume();  // the archive's own name, once the whole set is complete
  Finish();
}

// The directory goes at the end of the given stream (else of the archive stream), on the volume
// being written.
void TZADirWriter::Start(TZAStream* stream) {
  if (stream) Dm.ArchiveStream = stream;
  Out = Dm.ArchiveStream;
  if (Dm.Comment.size() > MaxFieldLength) throw EZAException(zaerr::FieldTooLong, &A, {A.FileName});
  Out->Seek(Out->Size());
  Info = A.FVolumeNumberInfo;
  if (Info.VolumeNumber < 0) Info.SetNumber(0);
  StartDisk = Info.VolumeNumber;
  StartOffset = Out->Position();
  // With the Zip64 ones, which a set rarely needs.
  EndRecordsRoom = static_cast<std::int64_t>(Zip64EndRecordSize + Zip64LocatorSize + EndRecordSize + Dm.Comment.size());
  EntriesOnDisk = Spanning ? 0 : static_cast<std::uint64_t>(Dir.GetCount());
}

// One central header per entry; what gathered in memory is written whether they all were or not.
void TZADirWriter::WriteHeaders() {
  Dm.CentralDirStart = StartOffset;
  try {
    for (std::int32_t i = 0; i < Dir.GetCount(); ++i) WriteHeader(i);
  } catch (...) {
    if (Buffer.Size() > 0) A.WriteToVolumes(Buffer.Data().data(), Buffer.Data().size(), nullptr, -1, Info, Out);
    throw;
  }
  WriteGathered();
  FlushPending();
  Dm.CentralDirStart = StartOffset;
}

void TZADirWriter::WriteHeader(std::int32_t i) {
  const TCentralRecord record = MakeRecord(Dir.ItemRef(i));
  if (Spanning) {
    WriteToVolumes(i, record);
  } else {
    Gather(record);
  }
  DirectorySize += record.Size();
}

// The entry's header with its name, extra area and comment, the lengths and flags set to match.
TCentralRecord TZADirWriter::MakeRecord(TDirItem& item) const {
  const TZAStoredName name = EncodeStoredName(item, A.Options().OEMFileNames);
  const std::vector<std::uint8_t> extra = CentralExtraArea(item);
  if (name.Bytes.size() > MaxStoredNameLength || extra.size() > MaxFieldLength || item.Comment.size() > MaxFieldLength) {
    throw EZAException(zaerr::FieldTooLong, &A, {item.Name});
  }
  // An entry rebuilt from its local header holds the local signature.
  item.Signature = Dm.EndRecord.Signature == sigOwnEndRecord ? sigOwnCentralHeader : sigCentralHeader;
  item.StoredName = name.Bytes;
  item.Flags = static_cast<std::uint16_t>(name.Utf8 ? item.Flags | FlagUtf8 : item.Flags & ~FlagUtf8);
  item.NameLength = static_cast<std::uint16_t>(name.Bytes.size());
  item.ExtraLength = static_cast<std::uint16_t>(extra.size());
  item.CommentLength = static_cast<std::uint16_t>(item.Comment.size());
  TCentralRecord record;
  record.Header = item.StoreCentralHeader();
  record.Rest.assign(name.Bytes.begin(), name.Bytes.end());
  record.Rest.insert(record.Rest.end(), extra.begin(), extra.end());
  record.Rest.insert(record.Rest.end(), item.Comment.begin(), item.Comment.end());
  record.CommentSize = item.Comment.size();
  return record;
}

void TZADirWriter::Gather(const TCentralRecord& record) {
  Pending.insert(Pending.end(), record.Header.begin(), record.Header.end());
  Pending.insert(Pending.end(), record.Rest.begin(), record.Rest.end());
  if (Pending.size() >= PendingLimit) FlushPending();
}

void TZADirWriter::FlushPending() {
  if (Pending.empty()) return;
  if (Out->Write(Pending.data(), Pending.size()) != Pending.size()) throw A.WriteFailure(*Out);
  Pending.clear();
}

// The header keeps its name and extra area on its volume; the last one keeps room for the end
// records behind it too, so that they share its volume (unless a volume could not hold them all).
void TZADirWriter::WriteToVolumes(std::int32_t i, const TCentralRecord& record) {
  const std::int32_t volumeBefore = Info.VolumeNumber;
  std::int64_t reserve = static_cast<std::int64_t>(record.Rest.size() - record.CommentSize);
  const std::int64_t withEnd = reserve + static_cast<std::int64_t>(record.CommentSize) + EndRecordsRoom;
  const std::int64_t limit = A.SpanningOptions().GetVolumeSize(Info);
  if (i + 1 == Dir.GetCount() && (limit == -1 || withEnd + static_cast<std::int64_t>(record.Header.size()) <= limit)) {
    reserve = withEnd;
  }
  A.WriteToVolumesOrFail(record.Header.data(), record.Header.size(), &Buffer, reserve, Info, Out);
  if (Info.VolumeNumber != volumeBefore) EntriesOnDisk = 0;
  ++EntriesOnDisk;
  if (i == 0 && Info.VolumeNumber != volumeBefore) {
    // The first header did not fit on the volume the directory was to start on.
    StartDisk = Info.VolumeNumber;
    StartOffset = 0;
  }
  A.WriteToVolumesOrFail(record.Rest.data(), record.Rest.size(), &Buffer, -1, Info, Out);
}

void TZADirWriter::WriteGathered() {
  if (Buffer.Size() > 0) A.WriteToVolumesOrFail(Buffer.Data().data(), Buffer.Data().size(), nullptr, -1, Info, Out);
}

// Where the directory starts and ends, and how many entries it holds; Zip64 records where the
// counts or positions outgrow it.
void TZADirWriter::FillEndRecord() {
  const std::uint64_t count = static_cast<std::uint64_t>(Dir.GetCount());
  TEndRecord& end = Dm.EndRecord;
  end.DiskNumber = Clip16(static_cast<std::uint64_t>(Info.VolumeNumber));
  end.StartDisk = Clip16(static_cast<std::uint64_t>(StartDisk));
  end.EntriesOnDisk = Clip16(EntriesOnDisk);
  end.TotalEntries = Clip16(count);
  end.DirectorySize = Clip32(DirectorySize);
  end.DirectoryOffset = Clip32(static_cast<std::uint64_t>(StartOffset));
  end.CommentLength = static_cast<std::uint16_t>(Dm.Comment.size());
  Dm.IsZip64 = static_cast<std::uint64_t>(Out->Position()) >= Escape32 || count > Zip64EntryThreshold;
}

// The end records stay whole on one volume within its limit: a volume without room for them
// leaves them to the next one.
void TZADirWriter::MoveToVolumeWithRoomForEndRecords() {
  const std::int64_t need = static_cast<std::int64_t>((Dm.IsZip64 ? Zip64EndRecordSize + Zip64LocatorSize : 0) +
                                                      EndRecordSize + Dm.Comment.size());
  const std::int64_t limit = A.SpanningOptions().GetVolumeSize(Info);
  std::int64_t free = A.GetVolumeFreeSpace(A.FVolumeFileName);
  if (limit != -1) free = std::min(free, limit - Out->Size());
  if (free >= need || Out->Size() == 0) return;
  Out->Flush();
  Info.SetNumber(Info.VolumeNumber + 1);
  A.RequestVolume(Info);
  Out = A.FArchiveStream.get();
  EntriesOnDisk = 0;
  Dm.EndRecord.DiskNumber = Clip16(static_cast<std::uint64_t>(Info.VolumeNumber));
  Dm.EndRecord.EntriesOnDisk = 0;
}

// The Zip64 end record and locator where needed, then the end record and the archive comment,
// which close the archive.
void TZADirWriter::WriteEndRecords() {
  TZAByteWriter records;
  if (Dm.IsZip64) {
    const std::int64_t position = Out->Position();
    TZip64EndRecord& z = Dm.Zip64EndRecord;
    z.Signature = sigZip64EndRecord;
    z.RecordSize = Zip64EndRecordSize - 12;
    z.VersionMadeBy = VersionZip64;
    z.VersionNeeded = VersionZip64;
    // The real numbers of a set, which readers take the volumes from.
    z.DiskNumber = static_cast<std::uint32_t>(Info.VolumeNumber);
    z.StartDisk = static_cast<std::uint32_t>(StartDisk);
    z.EntriesOnDisk = EntriesOnDisk;
    z.TotalEntries = static_cast<std::uint64_t>(Dir.GetCount());
    z.DirectorySize = DirectorySize;
    z.DirectoryOffset = static_cast<std::uint64_t>(StartOffset);
    PutZip64EndRecord(records, z);
    TZip64Locator& l = Dm.Zip64Locator;
    l.Signature = sigZip64Locator;
    l.EndRecordDisk = static_cast<std::uint32_t>(Info.VolumeNumber);
    l.EndRecordOffset = static_cast<std::uint64_t>(position);
    l.TotalDisks = static_cast<std::uint32_t>(Info.VolumeNumber + 1);
    PutZip64Locator(records, l);
  }
  PutEndRecord(records, Dm.EndRecord);
  records.Bytes(Dm.Comment);
  if (Out->Write(records.Data().data(), records.Size()) != records.Size()) throw A.WriteFailure(*Out);
}

// The volume the directory ended on is the archive's; the archive exists from now on: a later open
// of one of its volumes must not create it anew.
void TZADirWriter::Finish() {
  A.FVolumeNumberInfo.VolumeNumber = Info.VolumeNumber;
  if (A.FFileOpenMode == ZAFileModeCreate && !A.InMemory()) A.FFileOpenMode = fmOpenReadWriteDenyWrite;
}

void TZABaseArchiver::SaveCentralDirectory(TZAStream* Stream) {
  TZADirWriter writer(*this);
  writer.Run(Stream);
}

}  // namespace zip

/*
 * Writes small banks into a temporary folder, copies them through a compressed archive form and
 * back, and compares file bytes, header fields and records. A copy goes from a closed source bank
 * to a target bank in compress mode, then from that archive to a third bank in decompress mode.
 * The tests edit files on disk between these steps and build new bank objects to see how the edits
 * are judged. The lower stream classes and the block-level copies built on banks are driven as
 * well. Tests share one fixture, whose communicator supplies the store identity and the small bank
 * geometry.
 */
#include "storage/store/compressed_bank.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "storage/store/bank_file.h"
#include "storage/store/block_file.h"
#include "store_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using storetest::MakeStoredTree;
using storetest::ReadWholeFile;
using storetest::SmallParams;
using storetest::TTempFolder;
using storetest::WriteWholeFile;

using TBytes = std::vector<std::uint8_t>;

// The text has 38 characters. Written at offset 35 of the header it ends at 73, and seven zero
// bytes lead to the save counter at 80.
constexpr const char* kBankIdentity = "{00000000-1111-2222-3333-444444444444}";

// Gives the bytes after the 1024-byte header. A file cut inside the header and a file that ends
// with it both give an empty result, so a comparison of two data areas proves something only if
// one is known to hold data.
TBytes DataArea(const TBytes& file) {
  return file.size() < 1024 ? TBytes() : TBytes(file.begin() + 1024, file.end());
}

// Makes repeatable bytes that differ by seed. The i / 13 term shifts the sequence, so it does not
// simply repeat every 256 bytes. With seed 3 byte 0 is 3, byte 1 is 10 and byte 13 is 3 + 91 + 1 =
// 95.
TBytes Pattern(std::size_t size, std::uint8_t seed) {
  TBytes bytes(size);
  // The sum is cut to its low eight bits, so large sizes wrap around without harm.
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 13);
  return bytes;
}

class CompressedBankTest : public ::testing::Test {
 protected:
  // The communicator takes its parameters from the folder's path, so the folder has to exist by
  // then. The identity is set before a test makes its first bank, and the header test expects to
  // find it in the file.
  CompressedBankTest() : Communicator(SmallParams(Folder.Path)) {
    Communicator.SetIdentity(kBankIdentity);
  }

  // Creates the folder as a side effect, so a bank or a plain file can be written at the returned
  // path at once.
  std::string Path(const std::string& folder, const std::string& name) {
    plat::ForceDirectories(Folder.File(folder));
    return Folder.File(folder) + "/" + name;
  }

  // An object bank with two records, closed with number 5 (save counter 1).
  std::unique_ptr<TKRObjBank> MakeObjectSource(const std::string& path) {
    auto bank = MakeBank<TKRObjBank>(path, &Communicator);
    TCellHolder a(MakeStoredTree(1, "first"));
    TCellHolder b(MakeStoredTree(2, std::string(300, 'z')));
    // The records go to places 1 and 3 and leave place 2 unused. The second text of 300 characters
    // is much longer than the first, and repeats one letter.
    bank->WriteRecord(1, a.get(), 0, 1);
    bank->WriteRecord(3, b.get(), 0, 2);
    bank->Close(5);
    return bank;
  }

  // Must stay declared before the communicator: members are built in order of declaration, and the
  // communicator's initializer reads the folder's path. Destruction runs the other way, so the
  // folder outlives the communicator.
  TTempFolder Folder;
  TKrsCommunicator Communicator;
};

// Mode 1 writes the header fields over zero bytes and the zlib stream of the data area after
// them; the copy keeps the source's number and save counter.
TEST_F(CompressedBankTest, CompressedFileBytes) {
  auto source = MakeObjectSource(Path("work", "00001.kro"));
  auto target = MakeBank<TKRObjBank>(Path("arc", "00001.kro"), &Communicator);
  target->CopyFrom(*source, kCopyCompress);

  const TBytes file = ReadWholeFile(target->FileName());
  // More than 1026 bytes means that both signature bytes, at 1024 and 1025, can be read below.
  ASSERT_GT(file.size(), 1026u);
  // Zero bytes are added as counted strings, because a zero inside a plain literal would end it
  // when it is turned into a std::string.
  const std::string z(2, '\0');
  const std::string expected = "Object Bank         " + z +             //   0: kind name
                               "1 " + std::string(1, '\0') +           //  22: created flag
                               "5       " + z +                        //  25: number
                               kBankIdentity + std::string(7, '\0') +      //  35: store identity
                               "1       ";                             //  80: save counter
  const std::string header(file.begin(), file.begin() + 1024);
  EXPECT_EQ(expected, header.substr(0, expected.size()));
  // The listed fields take 80 + 8 = 88 bytes, so the other 936 bytes of the header must be zero.
  EXPECT_EQ(std::string(1024 - expected.size(), '\0'), header.substr(expected.size()));
  // A zlib stream at the default level, no signature.
  EXPECT_EQ(0x78, file[1024]);
  EXPECT_EQ(0x9C, file[1025]);
  const TBytes data = DataArea(file);
  // Unpacks the stream independently of the bank's own decompress path, so an error shared by both
  // copy directions cannot hide here.
  EXPECT_EQ(DataArea(ReadWholeFile(source->FileName())),
            ZDecompressBuffer(data.data(), data.size()));
  // The temporary name is the bank's file name with "tmp" appended directly, without a dot.
  EXPECT_FALSE(plat::FileExists(target->FileName() + "tmp"));
}

TEST_F(CompressedBankTest, EmptyDataAreaGivesZeroHeaderAndEmptyStream) {
  auto source = MakeBank<TKRObjBank>(Path("work", "00001.kro"), &Communicator);
  // Closed with no record written, so the bank has a number but no data.
  source->Close(3);
  auto target = MakeBank<TKRObjBank>(Path("arc", "00001.kro"), &Communicator);
  target->CopyFrom(*source, kCopyCompress);
  // A zlib stream of no bytes still has its header and checksum, so the archive's data area is not
  // empty. The expected stream is made with level index 2.
  EXPECT_EQ(ZCompressBuffer(nullptr, 0, 2), DataArea(ReadWholeFile(target->FileName())));
  EXPECT_EQ(3, target->Number());

  auto back = MakeBank<TKRObjBank>(Path("back", "00001.kro"), &Communicator);
  back->CopyFrom(*target, kCopyDecompress);
  // Unpacking must give back zero bytes of data, not the few bytes of the empty stream, while the
  // number 3 survives both copies.
  EXPECT_EQ(0, back->DataSize());
  EXPECT_EQ(3, back->Number());
}

// A round trip through the archive gives each kind of bank back byte for byte, with its own
// header fields; neither copy counts as a save nor as a new map generation.
struct TKindCase {
  // Used in traces and also as part of folder names, so it must be unique among the cases.
  const char* Name;
  const char* FileName;
  // Builds a bank with data and closes it, ready to be copied from.
  std::function<std::unique_ptr<TKRStoreBank>(const std::string&, TKrsCommunicator*)> Source;
  // Only makes the bank object for a path and writes nothing itself. It serves for new targets and
  // for files that already exist.
  std::function<std::unique_ptr<TKRStoreBank>(const std::string&, TKrsCommunicator*)> Fresh;
  // Header fields this kind has beyond the common ones. They are read as numbers, since one test
  // adds 1 to each value. The object bank has none.
  std::vector<TBankField> OwnFields;
};

// A kind added here runs through both the round trip and the state comparison. Its source must
// hold data, and its own fields must be listed in full, because the round trip compares their
// count with the bank's.
std::vector<TKindCase> KindCases() {
  return {
      {"object bank", "00001.kro",
       [](const std::string& path, TKrsCommunicator* c) -> std::unique_ptr<TKRStoreBank> {
         auto bank = MakeBank<TKRObjBank>(path, c);
         // Gives records at places 1, 4, 7, 10 and 13 with texts of 20, 50, 80, 110 and 140
         // characters, so the data area has gaps and records of several lengths.
         for (std::uint32_t i = 0; i < 5; ++i) {
           TCellHolder tree(MakeStoredTree(i + 1, std::string(20 + i * 30, char('a' + i))));
           bank->WriteRecord(1 + i * 3, tree.get(), 0, i + 1);
         }
         bank->Close(9);
         return bank;
       },
       [](const std::string& path, TKrsCommunicator* c) -> std::unique_ptr<TKRStoreBank> {
         return MakeBank<TKRObjBank>(path, c);
       },
       {}},
      {"map bank", "00001.krc",
       [](const std::string& path, TKrsCommunicator* c) -> std::unique_ptr<TKRStoreBank> {
         auto bank = MakeBank<TKRMapBank>(path, c);
         const TBytes bytes = Pattern(700, 3);
         bank->WriteBytes(bytes.data(), 700, 0);
         // The six values differ from one another, so a field copied into another's place is
         // noticed.
         bank->WriteField(kFieldGeneration, 41);
         bank->WriteField(kFieldMapClasterSize, 64);
         bank->WriteField(kFieldMapClastersByBank, 32);
         bank->WriteField(kFieldMapDataBanks, 4);
         bank->WriteField(kFieldMapObjDatBanks, 5);
         bank->WriteField(kFieldMapListDatBanks, 6);
         bank->Close(9);  // generation 42
         return bank;
       },
       [](const std::string& path, TKrsCommunicator* c) -> std::unique_ptr<TKRStoreBank> {
         return MakeBank<TKRMapBank>(path, c);
       },
       {kFieldGeneration, kFieldMapClasterSize, kFieldMapClastersByBank, kFieldMapDataBanks,
        kFieldMapObjDatBanks, kFieldMapListDatBanks}},
      {"transaction bank", "00001.krj",
       [](const std::string& path, TKrsCommunicator* c) -> std::unique_ptr<TKRStoreBank> {
         auto bank = MakeBank<TKRTransactBank>(path, c);
         // Appends records 1 to 3 with texts of 50, 100 and 150 characters; the bank is then
         // closed with the last number, 3.
         for (std::uint32_t n = 1; n <= 3; ++n) {
           TCellHolder tree(MakeStoredTree(n, std::string(50 * n, 't')));
           bank->Append(n, tree.get(), true);
         }
         bank->Close(3);
         return bank;
       },
       [](const std::string& path, TKrsCommunicator* c) -> std::unique_ptr<TKRStoreBank> {
         return MakeBank<TKRTransactBank>(path, c);
       },
       {kFieldLastRecord}},
  };
}

TEST_F(CompressedBankTest, RoundTripOfEveryKind) {
  for (const TKindCase& kind : KindCases()) {
    SCOPED_TRACE(kind.Name);
    // Appends the kind's name to the folder, as in "work_map bank". The kinds run in one fixture
    // and share its temporary folder, so this keeps their files apart.
    const auto at = [&](const char* folder) {
      return Path(std::string(folder) + kind.Name, kind.FileName);
    };
    auto source = kind.Source(at("work_"), &Communicator);
    auto archived = kind.Fresh(at("arc_"), &Communicator);
    auto restored = kind.Fresh(at("back_"), &Communicator);
    archived->CopyFrom(*source, kCopyCompress);
    restored->CopyFrom(*archived, kCopyDecompress);

    const TBytes sourceData = DataArea(ReadWholeFile(source->FileName()));
    // Without data the comparison below would hold for two empty areas and prove nothing.
    ASSERT_FALSE(sourceData.empty());
    EXPECT_EQ(sourceData, DataArea(ReadWholeFile(restored->FileName())));
    // Bytes of the compressed header that are not fields stay zero.
    const TBytes archivedFile = ReadWholeFile(archived->FileName());
    // Offset 20 lies right behind the 20 characters of the kind name, 150 is further into the
    // header and 1023 is its last byte.
    EXPECT_EQ(0, archivedFile[20]);
    EXPECT_EQ(0, archivedFile[150]);
    EXPECT_EQ(0, archivedFile[1023]);

    // The archived copy is checked like the restored one, because its header fields are stored
    // uncompressed and can be read without unpacking.
    for (TKRStoreBank* copy : {archived.get(), restored.get()}) {
      EXPECT_EQ(source->KindName(), copy->KindName());
      EXPECT_EQ(source->CreatedFlag(), copy->CreatedFlag());
      EXPECT_EQ(source->Number(), copy->Number());
      EXPECT_EQ(source->StoreIdentity(), copy->StoreIdentity());
      EXPECT_EQ(source->SaveCounter(), copy->SaveCounter());
      for (TBankField field : kind.OwnFields)
        EXPECT_EQ(source->ReadField(field), copy->ReadField(field)) << "field " << field.Offset;
      // Fails when a bank kind gains or loses a field and the case list is not adjusted, which
      // would otherwise leave that field uncompared.
      EXPECT_EQ(kind.OwnFields.size(), copy->OwnFields().size());
      // Asked in both directions, since the answer must not depend on which bank is the compressed
      // one.
      EXPECT_TRUE(copy->SameStateAs(*source));
      EXPECT_TRUE(source->SameStateAs(*copy));
      copy->Close(0);
      EXPECT_FALSE(plat::FileExists(copy->FileName() + "tmp"));
    }
  }
}

// A copy is in its source's state only while neither shows -1 and every header field agrees:
// the start-up recovery keeps a work-area bank on that ground alone.
TEST_F(CompressedBankTest, AnyHeaderFieldThatDiffersIsAnotherState) {
  for (const TKindCase& kind : KindCases()) {
    SCOPED_TRACE(kind.Name);
    auto source = kind.Source(Path(std::string("work_") + kind.Name, kind.FileName), &Communicator);
    const std::string copyPath = Path(std::string("arc_") + kind.Name, kind.FileName);
    // The target bank is a temporary and is gone at the end of this statement, before its file is
    // read and rewritten below.
    kind.Fresh(copyPath, &Communicator)->CopyFrom(*source, kCopyCompress);
    const TBytes intact = ReadWholeFile(copyPath);
    // One change to one header field: the text replaces the field's whole width in the file.
    struct TEdit {
      std::string Name;
      TBankField Field;
      std::string Text;
    };
    // The six common edits apply to each kind. Each value differs from the source's: a source
    // closed with number 9 gets 10, for example. The number -1 is listed apart from an ordinary
    // other number because it marks an unfinished bank.
    std::vector<TEdit> edits = {
        {"kind name", kFieldKindName, "Bank"},
        {"created flag", kFieldCreated, "0"},
        {"number", kFieldNumber, std::to_string(source->Number() + 1)},
        {"number -1", kFieldNumber, "-1"},
        {"store identity", kFieldIdentity, "{00000000-1111-2222-3333-555555555555}"},
        {"save counter", kFieldSaveCounter, std::to_string(source->SaveCounter() + 1)}};
    // Adds one edit for each own field, so the map bank runs twelve edits, the transaction bank
    // seven and the object bank six.
    for (TBankField field : kind.OwnFields)
      edits.push_back({"field " + std::to_string(field.Offset), field,
                       std::to_string(source->ReadField(field) + 1)});
    for (const TEdit& edit : edits) {
      SCOPED_TRACE(edit.Name);
      // Starts again from the intact bytes, so exactly one field differs in each pass.
      TBytes bytes = intact;
      std::string text = edit.Text;
      // Padding with spaces to the full width removes what is left of a longer old value: "Bank"
      // must not leave the tail of "Object Bank" behind it.
      text.resize(static_cast<std::size_t>(edit.Field.Width), ' ');
      std::copy(text.begin(), text.end(), bytes.begin() + edit.Field.Offset);
      WriteWholeFile(copyPath, bytes);
      // A new bank object is made after the file is rewritten, so no header values held by an
      // earlier object can answer for it.
      auto copy = kind.Fresh(copyPath, &Communicator);
      EXPECT_FALSE(copy->SameStateAs(*source));
      EXPECT_FALSE(source->SameStateAs(*copy));
    }
    // The control case: with the intact bytes back the states agree again, so the refusals above
    // came from the edits.
    WriteWholeFile(copyPath, intact);
    auto copy = kind.Fresh(copyPath, &Communicator);
    EXPECT_TRUE(copy->SameStateAs(*source));
    // A source opened for writing may change under the same header.
    source->OpenForWrite();
    EXPECT_FALSE(copy->SameStateAs(*source));
    // Its close counts a save, so it stays another state.
    source->Close(source->NumberAtOpen());
    EXPECT_FALSE(copy->SameStateAs(*source));
  }
}

// Goes beyond equal bytes: the restored bank must find its records by place and decode them into
// the same trees.
TEST_F(CompressedBankTest, RestoredObjectBankReadsItsRecords) {
  auto source = MakeObjectSource(Path("work", "00001.kro"));
  auto archived = MakeBank<TKRObjBank>(Path("arc", "00001.kro"), &Communicator);
  auto restored = MakeBank<TKRObjBank>(Path("back", "00001.kro"), &Communicator);
  archived->CopyFrom(*source, kCopyCompress);
  restored->CopyFrom(*archived, kCopyDecompress);
  TCellHolder a(restored->ReadRecord(1));
  TCellHolder b(restored->ReadRecord(3));
  TCellHolder expectedB(MakeStoredTree(2, std::string(300, 'z')));
  EXPECT_TRUE(SameCell(expectedB.get(), b.get()));
  EXPECT_EQ(1u, TreeHeadNumber(a.get()));
}

// A damaged compressed bank is refused with a clear error; the target keeps its data, reads as
// unfinished, and no temporary file stays behind.
TEST_F(CompressedBankTest, DamagedCompressedBanksAreRefused) {
  auto source = MakeObjectSource(Path("work", "00001.kro"));
  auto archived = MakeBank<TKRObjBank>(Path("arc", "00001.kro"), &Communicator);
  archived->CopyFrom(*source, kCopyCompress);
  // Both files are read before any damage is done. The compressed one is the base for the edits,
  // the plain one serves as a case of its own.
  const TBytes good = ReadWholeFile(archived->FileName());
  const TBytes plain = ReadWholeFile(source->FileName());
  const std::string bad = Path("bad", "00001.kro");

  struct TCase {
    const char* Name;
    // Takes the bytes by value, so a case can change them freely and the next one starts from the
    // good file again.
    std::function<TBytes(TBytes)> Damage;
    const char* Reason;
  };
  // Shortened streams must be reported as breaking off, and streams with wrong bytes as a zlib
  // data error. Cutting three bytes leaves one of the four checksum bytes, so the data itself is
  // complete and only the missing end can give the damage away. The checksum case flips bits in
  // the last byte and keeps the length.
  const TCase cases[] = {
      {"trailer cut off", [](TBytes b) { b.erase(b.end() - 3, b.end()); return b; },
       "сжатые данные обрываются"},
      {"stream cut in the middle",
       [](TBytes b) { b.resize(1024 + (b.size() - 1024) / 2); return b; },
       "сжатые данные обрываются"},
      {"no stream after the header", [](TBytes b) { b.resize(1024); return b; },
       "сжатые данные обрываются"},
      {"wrong stream signature", [](TBytes b) { b[1024] = 'K'; b[1025] = 'R'; return b; },
       "ошибка zlib (data error)"},
      {"checksum does not match", [](TBytes b) { b.back() ^= 0x55; return b; },
       "ошибка zlib (data error)"},
      {"a plain bank is no compressed one", [&plain](TBytes) { return plain; },
       "ошибка zlib (data error)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same path is overwritten in each pass, before the bank object for it is made.
    WriteWholeFile(bad, c.Damage(good));
    TKRObjBank damaged(bad, &Communicator);
    // The target already holds a good bank, which must survive.
    auto target = MakeObjectSource(Path("back", "00001.kro"));
    const TBytes before = ReadWholeFile(target->FileName());
    EXPECT_THROW_MSG(target->CopyFrom(damaged, kCopyDecompress), EKRException,
                     "Поврежден сжатый файл банка " + bad + ": " + c.Reason);
    // Compares only the data areas, because the header does change: the failed copy leaves its
    // mark in the number.
    EXPECT_EQ(DataArea(before), DataArea(ReadWholeFile(target->FileName())));
    EXPECT_FALSE(plat::FileExists(target->FileName() + "tmp"));
    EXPECT_FALSE(target->Opened());
    // The target was closed with number 5, so the -1 comes from the failed copy.
    EXPECT_EQ(-1, target->Number());
    target->Close(0);
  }
  // A missing target is left as an unfinished bank, which makes its block inconsistent.
  WriteWholeFile(bad, cases[0].Damage(good));
  TKRObjBank damaged(bad, &Communicator);
  TKRObjBank missing(Path("back2", "00001.kro"), &Communicator);
  EXPECT_ANY_THROW(missing.CopyFrom(damaged, kCopyDecompress));
  EXPECT_EQ(-1, missing.Number());
  missing.Close(0);
  // The block is made after the bank is closed, so it judges what the failed copy left in the
  // folder.
  EXPECT_FALSE(MakeBlock<TKrsObjectsBlock>(Folder.File("back2"), &Communicator)->Consistent());
}

// A DAT bank holds at most its capacity; a compressed DAT bank that expands past it is damage.
TEST_F(CompressedBankTest, ExpansionIsBoundedByTheBankGeometry) {
  const std::int64_t capacity = Communicator.DataCapacity();
  // The expected message below names 1024 bytes outright, so a change of the small parameters
  // should fail here first.
  ASSERT_EQ(1024, capacity);
  auto source = MakeBank<TKRDATBank>(Path("work", "00001.dat"), &Communicator);
  const TBytes full = Pattern(static_cast<std::size_t>(capacity), 9);
  source->WriteBytes(full.data(), capacity, 0);
  source->Close(1);
  auto archived = MakeBank<TKRDATBank>(Path("arc", "00001.dat"), &Communicator);
  archived->CopyFrom(*source, kCopyCompress);
  auto restored = MakeBank<TKRDATBank>(Path("back", "00001.dat"), &Communicator);
  restored->CopyFrom(*archived, kCopyDecompress);  // exactly the capacity is fine
  EXPECT_EQ(full, DataArea(ReadWholeFile(restored->FileName())));

  // Keeps the valid header and replaces the stream behind it. The new stream is well formed and
  // holds 1025 bytes, one more than the capacity, so nothing but the bound can refuse it.
  TBytes oversized = ReadWholeFile(archived->FileName());
  oversized.resize(1024);
  const TBytes more = ZCompressBuffer(Pattern(capacity + 1, 9).data(), capacity + 1, 2);
  oversized.insert(oversized.end(), more.begin(), more.end());
  WriteWholeFile(archived->FileName(), oversized);
  EXPECT_THROW_MSG(restored->CopyFrom(*archived, kCopyDecompress), EKRException,
                   "Поврежден сжатый файл банка " + archived->FileName() +
                       ": распакованные данные больше 1024 байт");
  // The refused copy must leave the data of the earlier good restore in place.
  EXPECT_EQ(full, DataArea(ReadWholeFile(restored->FileName())));
}

// The streams themselves: a small file that expands to much more than allowed is stopped at the
// bound, and a bad level index touches no file.
TEST_F(CompressedBankTest, StreamsBoundOutputAndCheckTheLevelFirst) {
  const std::string bomb = Path("z", "bomb");
  const std::string plain = Path("z", "zeros");
  // 16 MiB of zeros, which deflate packs to roughly a thousandth of their size.
  WriteWholeFile(plain, TBytes(16 << 20, 0));
  {
    // The block ends the writer's life before the file is measured. The last argument reserves
    // 1024 bytes for a header, which is where the readers below start.
    TKRFileCompress writer(bomb, kBankCompressionLevel, 1024);
    writer.CopyFileIn(plain, 0);
    writer.Commit();
  }
  EXPECT_LT(ReadWholeFile(bomb).size(), 64u << 10);
  const std::string out = Path("z", "out");
  {
    TKRFileDecompress reader(bomb, 1024);
    // The bound of 1 << 20 is 1048576 bytes, a sixteenth of what the stream holds.
    EXPECT_THROW_MSG(reader.CopyFileOut(out, 1024, 1 << 20), EKRException,
                     "Поврежден сжатый файл банка " + bomb +
                         ": распакованные данные больше 1048576 байт");
  }
  // Output starts at offset 1024, so a refused run may leave at most 1024 + 1048576 = 1049600
  // bytes. The bound has to act while writing, not after the whole stream is unpacked.
  EXPECT_LE(ReadWholeFile(out).size(), 1024u + (1u << 20));
  {
    // A new reader starts the stream from its beginning, as the first one stopped midway. The
    // bound now equals the unpacked size exactly and must be accepted.
    TKRFileDecompress reader(bomb, 1024);
    reader.CopyFileOut(out, 1024, 16 << 20);
  }
  EXPECT_EQ(std::size_t{1024} + (16u << 20), ReadWholeFile(out).size());

  const std::string never = Path("z", "never");
  // Level index 4 is refused in the constructor, and the check that follows shows that no file was
  // created before that.
  EXPECT_THROW(TKRFileCompress(never, 4, 1024), EZCompressionError);
  EXPECT_FALSE(plat::FileExists(never));
  const std::string stub = Path("z", "stub");
  WriteWholeFile(stub, TBytes(100, 0));
  // With 100 bytes the file cannot hold the 1024-byte header, so the constructor already throws
  // and no read is needed.
  EXPECT_THROW_MSG(TKRFileDecompress(stub, 1024), EKRException,
                   "Поврежден сжатый файл банка " + stub + ": файл короче заголовка");
}

// Block copies in the archive's way: a bank changed after the first archive is archived again
// (its save counter was carried, not bumped), the map generation is carried, and a restore gives
// the live data back.
TEST_F(CompressedBankTest, BlockCopiesThroughTheArchive) {
  // Both blocks use one folder; their banks differ by extension, such as .kro for objects and .krc
  // for the map.
  auto work = MakeBlock<TKrsObjectsBlock>(Folder.File("work"), &Communicator);
  auto workMap = MakeBlock<TKrsMapBlock>(Folder.File("work"), &Communicator);
  work->EnsureBank();
  workMap->EnsureBank();
  workMap->WriteBankCounts(1, 1, 1);
  TCellHolder a(MakeStoredTree(1, "first"));
  work->WriteObjectAt(1, 1, 0, 1, a.get());
  // The blocks are closed before they are copied, so the archive is made from finished banks with
  // number 1.
  work->CloseAll(1);
  workMap->CloseAll(1);

  auto arc = MakeBlock<TKrsObjectsBlock>(Folder.File("arc"), &Communicator);
  auto arcMap = MakeBlock<TKrsMapBlock>(Folder.File("arc"), &Communicator);
  constexpr std::uint32_t kArchiveFlags = 14;
  work->CopyTo(kCopyCompress, *arc, kArchiveFlags);
  workMap->CopyTo(kCopyCompress, *arcMap, kArchiveFlags);
  EXPECT_TRUE(arc->Consistent());
  EXPECT_EQ(workMap->Generation(), arcMap->Generation());

  TCellHolder b(MakeStoredTree(2, "second"));
  // Goes into bank 1 again, at place 3, so the archive already has a file for this bank and the
  // second copy has to replace it.
  work->WriteObjectAt(1, 3, 0, 2, b.get());
  work->CloseAll(2);
  work->CopyTo(kCopyCompress, *arc, kArchiveFlags);
  EXPECT_TRUE(arc->Consistent());
  // The archive reports 2, the number of the second close, which shows that the changed bank was
  // not skipped as already archived.
  EXPECT_EQ(2u, arc->LastNumber());

  auto restored = MakeBlock<TKrsObjectsBlock>(Folder.File("back"), &Communicator);
  arc->CopyTo(kCopyDecompress, *restored, kCopyClearFirst);
  ASSERT_EQ(1, restored->Count());
  // Reads the object written between the two archive copies, so a restore from the first archive
  // state would fail here.
  TCellHolder readB(restored->ReadObjectAt(1, 3));
  EXPECT_TRUE(SameCell(b.get(), readB.get()));
  // Only the data areas are compared; the headers are left out.
  EXPECT_EQ(DataArea(ReadWholeFile(Folder.File("work/00001.kro"))),
            DataArea(ReadWholeFile(Folder.File("back/00001.kro"))));
}

}  // namespace
}  // namespace kr

/*
 * Runs the registry at two levels, each test in a temporary folder of its own: TRegistry objects
 * working on a file directly, and the process-wide access layer reached through OpenRegistryFile,
 * the RegInt functions and TKRRegistry. A test of the access layer that needs plain strings,
 * integers or links first writes them through the fixture's TRegistry, closes it, and then opens
 * the same path through the layer. Refusals are checked by return value or exception, and in
 * several tests also by comparing file bytes taken before and after. Check() and
 * CheckRegistryImage() confirm that the stored structure still holds together after the changes.
 */
#include "foundation/registry/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/registry/registry_keys.h"
#include "platform/paths.h"
#include "support/hostile_names.h"
#include "support/text_print.h"

namespace kr {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A registry a test writes entries into past the checks of new names and link targets, as a file
// written elsewhere (or damaged) may hold them.
class TRawRegistry : public TRegistry {
 public:
  TRawRegistry() : TRegistry(nullptr, "") {}
  // Writes straight under the root key of an open registry. The kind word is passed on as given,
  // so a link entry can be made without going through CreateLink.
  bool WriteRaw(std::string_view name, std::uint32_t kind, std::string_view bytes) {
    return LocalWrite(File().RootKey(), name, kind, bytes.data(),
                      static_cast<std::uint32_t>(bytes.size()));
  }
};

class RegistryTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, so the pattern must be a writable array. The
  // registry only gets its file name here; each test decides whether to open it directly or to
  // open the same path through the access layer.
  void SetUp() override {
    char pattern[] = "/tmp/kr_registry_test_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
    registry_.FileName = Path();
  }
  // Both ways of opening are closed before the folder goes. Tests that opened neither, or closed
  // them already, come through here too, so both calls must be harmless on a closed registry. The
  // error_code overload keeps a failed cleanup from throwing.
  void TearDown() override {
    CloseRegistryFile();
    registry_.Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name = "kr.krr") const {
    return plat::FromSystemPath(dir_) + "/" + name;
  }
  // Reads the file as it is on disk at this moment; a file that cannot be opened gives an empty
  // vector, not an error.
  Bytes Read(const std::string& name = "kr.krr") const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The names of a key's entries in enumeration order.
  std::vector<std::string> Names(TAbstractRegistry& r, std::int32_t key) {
    std::vector<std::string> names;
    TRegEnumState state;
    // EnumFirst already fills the state with the first entry, so the name is taken before the
    // step. For a key without entries it returns false and the list stays empty.
    for (bool more = r.EnumFirst(key, state); more; more = r.EnumNext(state)) {
      names.push_back(state.Name);
    }
    return names;
  }

  std::string dir_;
  TRegistry registry_{nullptr, ""};
};

// --- Keys and values -------------------------------------------------------------------------

TEST_F(RegistryTest, KeysOpenByPathAndHandlesAreNeverReused) {
  ASSERT_TRUE(registry_.Open());
  EXPECT_FALSE(registry_.Open());  // once
  EXPECT_EQ(-1, registry_.OpenKey(0, "a\\b"));
  const std::int32_t b = registry_.CreateKey(0, "a\\b");
  // The root is handle 0 and the failed open above used up no number, so the first handle is 1.
  // The three opens that follow take 2, 3 and 4.
  EXPECT_EQ(1, b);
  EXPECT_EQ(2, registry_.OpenKey(0, "\\a\\b"));  // a leading "\" is skipped
  const std::int32_t a = registry_.OpenKey(0, "a");
  const std::int32_t again = registry_.OpenKey(a, "");  // the key itself
  EXPECT_EQ(4, again);
  ASSERT_TRUE(registry_.WriteInteger(again, "v", 1));
  std::int32_t value = 0;
  // Written through handle 4 and read through handle 3: both stand for the same key, so a value is
  // visible through each.
  EXPECT_TRUE(registry_.ReadInteger(a, "v", value));
  EXPECT_EQ(1, value);
  EXPECT_TRUE(registry_.CloseKey(b));
  EXPECT_FALSE(registry_.CloseKey(b));
  EXPECT_FALSE(registry_.WriteInteger(b, "v", 1));
  // Handle 1 is free by now, yet the next open gets 5. Because old numbers are not given out
  // again, the write through the closed b above fails instead of landing in some other key.
  EXPECT_EQ(5, registry_.OpenKey(0, "a\\b"));

  EXPECT_FALSE(registry_.CloseKey(0));  // the root stays
  EXPECT_TRUE(registry_.WriteInteger(0, "r", 1));
}

// A value may stand neither at the end of a key path nor in its middle. The whole file is
// compared, so a path that was made halfway before the failure would show.
TEST_F(RegistryTest, PathsThroughValuesFailAndMakeNothing) {
  ASSERT_TRUE(registry_.Open());
  ASSERT_TRUE(registry_.WriteInteger(0, "X", 5));
  const Bytes before = Read();
  EXPECT_EQ(-1, registry_.OpenKey(0, "X"));
  EXPECT_EQ(-1, registry_.CreateKey(0, "X"));
  EXPECT_EQ(-1, registry_.CreateKey(0, "X\\sub"));
  EXPECT_EQ(before, Read());
}

TEST_F(RegistryTest, ValuesKeepTheirKind) {
  ASSERT_TRUE(registry_.Open());
  ASSERT_TRUE(registry_.WriteString(0, "s", "text"));
  // The stored kind wins: a write of another kind is refused rather than converting the value or
  // replacing it.
  EXPECT_FALSE(registry_.WriteInteger(0, "s", 7));
  EXPECT_FALSE(registry_.WriteData(0, "s", "ab", 2));
  std::string text;
  ASSERT_TRUE(registry_.ReadString(0, "s", text));
  EXPECT_EQ("text", text);
  std::int32_t value = 0;
  EXPECT_FALSE(registry_.ReadInteger(0, "s", value));

  // Rewriting with the same kind replaces the bytes, keeps name and tag.
  ASSERT_TRUE(registry_.SetValueTag(0, "s", 42));
  ASSERT_TRUE(registry_.WriteString(0, "s", "longer text"));
  TRegValueInfo info;
  ASSERT_TRUE(registry_.ValueInfo(0, "s", info));
  EXPECT_EQ(kRegKindString, info.Kind);
  EXPECT_EQ("s", info.Name);
  EXPECT_EQ(42, info.Tag);
  // The size is the 11 characters of the new text without a closing zero; a missing value gives
  // -1.
  EXPECT_EQ(11, registry_.ValueSize(0, "s"));
  EXPECT_EQ(-1, registry_.ValueSize(0, "none"));

  ASSERT_TRUE(registry_.WriteString(0, "empty", ""));
  // Starts non-empty so that the read must really clear it; an untouched string would otherwise
  // look like a correct empty result.
  text = "x";
  EXPECT_TRUE(registry_.ReadString(0, "empty", text));
  EXPECT_EQ("", text);

  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(registry_.WriteData(0, "d", bytes, 5));
  std::uint8_t small[4] = {};
  EXPECT_FALSE(registry_.ReadData(0, "d", small, 4));  // does not fit
  std::uint8_t back[5] = {};
  ASSERT_TRUE(registry_.ReadData(0, "d", back, 5));
  EXPECT_EQ(0, std::memcmp(bytes, back, 5));
  EXPECT_TRUE(registry_.Check());
}

TEST_F(RegistryTest, RenameKeepsDuplicatesAndFindsTheFirst) {
  ASSERT_TRUE(registry_.Open());
  ASSERT_TRUE(registry_.WriteInteger(0, "a", 1));
  ASSERT_TRUE(registry_.WriteInteger(0, "b", 2));
  // Renaming does not look for an entry that already has the new name, so two entries called "a"
  // now exist. A lookup takes the first in enumeration order, which holds 1, and the second is
  // reachable only by enumeration until the first is gone.
  ASSERT_TRUE(registry_.RenameValue(0, "b", "a"));
  EXPECT_EQ((std::vector<std::string>{"a", "a"}), Names(registry_, 0));
  std::int32_t value = 0;
  ASSERT_TRUE(registry_.ReadInteger(0, "a", value));
  EXPECT_EQ(1, value);
  EXPECT_FALSE(registry_.RenameValue(0, "b", "c"));
  EXPECT_TRUE(registry_.Check());
}

TEST_F(RegistryTest, EnumerationFollowsTheBlockChain) {
  ASSERT_TRUE(registry_.Open());
  const std::int32_t empty = registry_.CreateKey(0, "empty");
  TRegEnumState state;
  EXPECT_FALSE(registry_.EnumFirst(empty, state));

  const std::int32_t key = registry_.CreateKey(0, "k");
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    expected.push_back("v" + std::to_string(i));
    ASSERT_TRUE(registry_.WriteInteger(key, expected.back(), i));
  }
  // The expected list follows the blocks. Block one holds fifteen entries, v0 to v14; without v3
  // the fourteen left close up to places 0 to 13. The new entry then takes place 14, after v14 and
  // before v15, which starts the next block, instead of going to the end of the list.
  ASSERT_TRUE(registry_.DeleteValue(key, "v3"));
  ASSERT_TRUE(registry_.WriteString(key, "late", "x"));  // fills the place freed in block one
  expected.erase(expected.begin() + 3);
  expected.insert(expected.begin() + 14, "late");
  EXPECT_EQ(expected, Names(registry_, key));

}

TEST_F(RegistryTest, ALongNameOfAnOlderFileIsCutInTheValueInformation) {
  TRawRegistry raw;
  raw.FileName = Path("raw.krr");
  ASSERT_TRUE(raw.Open());
  const std::string longName(300, 'n');
  // The integer 1 with its low byte first, as it is read back below.
  std::uint8_t one[4] = {1, 0, 0, 0};
  ASSERT_TRUE(raw.WriteRaw(longName, kRegKindInteger,
                           std::string_view(reinterpret_cast<const char*>(one), 4)));
  TRegEnumState state;
  ASSERT_TRUE(raw.EnumFirst(0, state));
  // The state holds at most 255 characters of a name, so the last 45 of the 300 are dropped here.
  // A name taken from an enumeration can therefore differ from the stored one, and looking it up
  // need not find the entry.
  EXPECT_EQ(longName.substr(0, 255), state.Name);
  EXPECT_EQ(kRegKindInteger, state.Kind);
  EXPECT_FALSE(raw.EnumNext(state));
  EXPECT_EQ(longName.substr(0, 255), state.Name);  // a false step leaves the last entry
  // It is still read by its whole name.
  std::int32_t value = 0;
  ASSERT_TRUE(raw.ReadInteger(0, longName, value));
  EXPECT_EQ(1, value);
  EXPECT_TRUE(raw.DeleteValue(0, longName));
}

// Names with a zero byte never name another entry (a cut one), and new names are bounded: each
// operation refuses them and the file stays as it was.
TEST_F(RegistryTest, NamesWithAZeroByteOrBeyondTheLimitAreRefused) {
  ASSERT_TRUE(registry_.Open());
  ASSERT_TRUE(registry_.WriteInteger(0, "a", 7));
  ASSERT_GE(registry_.CreateKey(0, "k"), 0);
  // The length is given explicitly, since a plain literal would end at the zero byte. An entry "a"
  // exists, so an operation that cut this name at the zero would hit it and be noticed.
  const std::string zero("a\0b", 3);
  const std::string longest(kRegMaxNameLength, 'x');
  const std::string tooLong(kRegMaxNameLength + 1, 'x');
  const std::string huge(100 * 1024, 'y');
  // Brings the file up to date before the snapshot, so that the later comparison sees only what
  // the refused operations did.
  ASSERT_TRUE(registry_.Flush());
  const Bytes before = Read();
  std::int32_t value = 0;
  std::string text;
  std::uint8_t buffer[8] = {};
  TRegValueInfo info;
  // Each case returns true when its operation was refused, whether the call signals that by false
  // or by a negative number. The lambdas capture by reference, so the names and buffers above must
  // outlive the loop.
  const struct {
    const char* Label;
    std::function<bool()> Refused;
  } cases[] = {
      {"write integer, zero", [&] { return !registry_.WriteInteger(0, zero, 1); }},
      {"write string, zero", [&] { return !registry_.WriteString(0, zero, "t"); }},
      {"write data, zero", [&] { return !registry_.WriteData(0, zero, "d", 1); }},
      {"write integer, 256", [&] { return !registry_.WriteInteger(0, tooLong, 1); }},
      {"write string, 100 KB", [&] { return !registry_.WriteString(0, huge, "t"); }},
      {"create key, zero", [&] { return registry_.CreateKey(0, "k\\" + zero) < 0; }},
      {"create key, 100 KB", [&] { return registry_.CreateKey(0, huge) < 0; }},
      {"create key, 256 deeper", [&] { return registry_.CreateKey(0, "k\\" + tooLong) < 0; }},
      {"open key, zero", [&] { return registry_.OpenKey(0, std::string("k\0x", 3)) < 0; }},
      {"link, zero", [&] { return !registry_.CreateLink(0, zero, "reg\\l.krr"); }},
      {"link, 100 KB", [&] { return !registry_.CreateLink(0, huge, "reg\\l.krr"); }},
      {"link target, zero", [&] { return !registry_.CreateLink(0, "L", std::string("reg\\l.krr\0x", 12)); }},
      {"rename to zero", [&] { return !registry_.RenameValue(0, "a", zero); }},
      {"rename to 100 KB", [&] { return !registry_.RenameValue(0, "a", huge); }},
      {"rename from zero", [&] { return !registry_.RenameValue(0, zero, "c"); }},
      {"delete, zero", [&] { return !registry_.DeleteValue(0, zero); }},
      {"tag, zero", [&] { return !registry_.SetValueTag(0, zero, 1); }},
      {"read integer, zero", [&] { return !registry_.ReadInteger(0, zero, value); }},
      {"read string, zero", [&] { return !registry_.ReadString(0, zero, text); }},
      {"read data, zero", [&] { return !registry_.ReadData(0, zero, buffer, 8); }},
      {"size, zero", [&] { return registry_.ValueSize(0, zero) < 0; }},
      {"information, zero", [&] { return !registry_.ValueInfo(0, zero, info); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_TRUE(c.Refused());
  }
  ASSERT_TRUE(registry_.Flush());
  EXPECT_EQ(before, Read());
  EXPECT_EQ((std::vector<std::string>{"a", "k"}), Names(registry_, 0));
  // The limit itself is a name.
  EXPECT_TRUE(registry_.WriteInteger(0, longest, 1));
  // The whole path is two characters longer than the limit and still accepted: the limit counts
  // for each part between the separators, not for the path.
  EXPECT_GE(registry_.CreateKey(0, "k\\" + longest), 0);
  EXPECT_TRUE(registry_.Check());
}

TEST_F(RegistryTest, DeletingAKeyFreesEverythingBelowIt) {
  ASSERT_TRUE(registry_.Open());
  // Taken after Open, so the root block is already counted and only what the test adds can make a
  // difference.
  const std::uint32_t usedBefore = registry_.File().Heap().UsedBytes();
  const std::int32_t key = registry_.CreateKey(0, "big");
  // Forty values spread over more than one block, with contents from 0 to 39 bytes, so that
  // deleting the key has to follow the chain and free data of many sizes.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(registry_.WriteString(key, "v" + std::to_string(i), std::string(i, 'x')));
  }
  const std::int32_t inner = registry_.CreateKey(key, "inner\\deeper");
  ASSERT_TRUE(registry_.WriteInteger(inner, "i", 1));
  // A second handle on a key in the middle of the tree. With key and inner there are open handles
  // at three depths when the top is deleted, and all of them must become invalid.
  const std::int32_t held = registry_.OpenKey(0, "big\\inner");
  ASSERT_TRUE(registry_.WriteInteger(0, "keep", 9));

  // DeleteValue removes any entry by name; for a key it takes the whole tree below along.
  ASSERT_TRUE(registry_.DeleteValue(0, "big"));
  EXPECT_EQ((std::vector<std::string>{"keep"}), Names(registry_, 0));
  // Every block is back: used bytes as before plus the one value kept (12 + 13).
  EXPECT_EQ(usedBefore + 12 + 13, registry_.File().Heap().UsedBytes());
  EXPECT_TRUE(registry_.Check());
  // Handles on the deleted keys are dropped, so nothing can be written into freed blocks.
  EXPECT_FALSE(registry_.WriteInteger(key, "after", 1));
  EXPECT_FALSE(registry_.WriteInteger(held, "after", 1));
  EXPECT_FALSE(registry_.WriteInteger(inner, "after", 1));
  EXPECT_TRUE(registry_.Check());
  EXPECT_FALSE(registry_.DeleteValue(0, "big"));
}

TEST_F(RegistryTest, DeepNestingIsDeletedWithoutRecursion) {
  // The step is set before Open, so it already applies when the file is made.
  registry_.GrowStep = 1 << 20;
  ASSERT_TRUE(registry_.Open());
  std::int32_t key = registry_.CreateKey(0, "top");
  // Each new key becomes the parent of the next, which gives a chain 3000 levels below "top". A
  // deletion that used a stack frame for each level would go as deep as the chain.
  for (int i = 0; i < 3000; ++i) key = registry_.CreateKey(key, "k");
  ASSERT_TRUE(registry_.WriteInteger(key, "leaf", 1));
  ASSERT_TRUE(registry_.DeleteValue(0, "top"));
  EXPECT_TRUE(Names(registry_, 0).empty());
  EXPECT_EQ(280u, registry_.File().Heap().UsedBytes());  // the root block alone
}

// --- Links -----------------------------------------------------------------------------------

TEST_F(RegistryTest, LinksLeadIntoAnotherRegistryFile) {
  ASSERT_TRUE(registry_.Open());
  const std::string target = "reg\\" + Path("other.krr");
  ASSERT_TRUE(registry_.CreateLink(0, "L", target));
  EXPECT_EQ(-1, registry_.OpenKey(0, "L\\sub"));  // opens the other file, finds no sub
  const std::int32_t sub = registry_.CreateKey(0, "L\\sub");
  ASSERT_GE(sub, 0);
  // The failed open, then the creation, went through the same link, and the other file counts
  // once.
  EXPECT_EQ(1u, registry_.LinkedCount());
  ASSERT_TRUE(registry_.WriteInteger(sub, "n", 17));
  // A path that ends at the link itself opens the root of the linked file, not an entry of this
  // one.
  const std::int32_t linkedRoot = registry_.OpenKey(0, "L");
  EXPECT_EQ((std::vector<std::string>{"sub"}), Names(registry_, linkedRoot));
  std::int32_t value = 0;
  ASSERT_TRUE(registry_.ReadInteger(registry_.OpenKey(0, "L\\sub"), "n", value));
  EXPECT_EQ(17, value);

  // The link entry reads as its kind word; the access layer calls it an unknown kind.
  TRegValueInfo info;
  ASSERT_TRUE(registry_.ValueInfo(0, "L", info));
  EXPECT_EQ(kRegKindKey | kRegLinkMark, info.Kind);

  // An enumeration in the linked file outlives the link only as a failing state.
  TRegEnumState state;
  ASSERT_TRUE(registry_.EnumFirst(linkedRoot, state));
  // Removing the link entry also lets go of the linked file: the count falls to 0 and sub, a
  // handle into that file, stops working. The data itself stays in the other file, as the end of
  // the test shows.
  ASSERT_TRUE(registry_.DeleteValue(0, "L"));
  EXPECT_EQ(0u, registry_.LinkedCount());
  EXPECT_FALSE(registry_.EnumNext(state));
  EXPECT_FALSE(registry_.WriteInteger(sub, "n", 1));
  EXPECT_TRUE(registry_.Check());

  // The value is in the other file.
  TRegistry other(nullptr, "");
  other.FileName = Path("other.krr");
  ASSERT_TRUE(other.Open());
  ASSERT_TRUE(other.ReadInteger(other.OpenKey(0, "sub"), "n", value));
  EXPECT_EQ(17, value);
}

TEST_F(RegistryTest, LinksThatCannotBeFollowedFail) {
  ASSERT_TRUE(registry_.Open());
  std::ofstream(dir_ + "/text.krr") << "not a registry";
  // CreateLink accepts all three targets; they fail only when a path leads through them. The first
  // lacks the "reg\" prefix, the second names the registry's own file, and the third names a file
  // that is no registry.
  ASSERT_TRUE(registry_.CreateLink(0, "noreg", "file\\" + Path("x.krr")));
  ASSERT_TRUE(registry_.CreateLink(0, "self", "reg\\" + Path()));
  ASSERT_TRUE(registry_.CreateLink(0, "broken", "reg\\" + Path("text.krr")));
  for (const char* path : {"noreg", "noreg\\a", "self\\a", "broken", "broken\\a"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(-1, registry_.CreateKey(0, path));
  }
  // A link that could not be followed must leave nothing behind: no new file at its target, and no
  // change to a foreign file that was already there.
  EXPECT_FALSE(fs::exists(dir_ + "/x.krr"));
  // The vector returned by each Read lives until the end of the whole expression, so the pointer
  // is still valid while the string copies from it.
  EXPECT_EQ("not a registry", std::string(reinterpret_cast<const char*>(Read("text.krr").data()),
                                          Read("text.krr").size()));
  EXPECT_EQ(0u, registry_.LinkedCount());
}

TEST_F(RegistryTest, LinkTargetsStayInTheRegistrysFolder) {
  test::TCanary canary(dir_ + "/outside");
  fs::create_directory(dir_ + "/root");
  // These three entries lie inside the registry's folder by name but lead out of it, so looking at
  // the text of a target is not enough to keep links inside.
  fs::create_symlink(dir_ + "/outside/empty.krr", dir_ + "/root/lnk.krr");
  fs::create_symlink(dir_ + "/outside/new.krr", dir_ + "/root/dangling.krr");
  fs::create_directory_symlink(dir_ + "/outside", dir_ + "/root/in");
  TRawRegistry registry;
  // The registry sits one level deeper than in the other tests, which makes "outside" a sibling of
  // its folder.
  registry.FileName = Path("root/kr.krr");
  ASSERT_TRUE(registry.Open());
  const std::string outside = plat::FromSystemPath(dir_) + "/outside";
  // The ways out that are tried: a step to the parent, absolute paths with and without a drive
  // letter, the symbolic links made above, and last a file name of 300 characters.
  const std::string targets[] = {
      "reg\\..\\outside\\empty.krr", "reg\\" + outside + "/empty.krr",
      "reg\\" + outside + "/made.krr",  "reg\\c:" + outside + "\\empty.krr",
      "reg\\lnk.krr",                  "reg\\dangling.krr",
      "reg\\in\\made.krr",            "reg\\in\\empty.krr",
      "reg\\" + std::string(300, 'r'),
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(test::Utf8(target));
    // Such a link is never made.
    EXPECT_FALSE(registry.CreateLink(0, "L", target));
    TRegValueInfo info;
    EXPECT_FALSE(registry.ValueInfo(0, "L", info));
    // Nor is one followed that a file holds already.
    ASSERT_TRUE(registry.WriteRaw("L", kRegKindKey | kRegLinkMark, target));
    EXPECT_EQ(-1, registry.CreateKey(0, "L\\a"));
    EXPECT_EQ(-1, registry.OpenKey(0, "L"));
    // Frees the name for the next round, which begins by expecting that no entry "L" exists.
    ASSERT_TRUE(registry.DeleteValue(0, "L"));
    // Compared after each target, so that a change in the outside folder is reported together with
    // the target that caused it.
    EXPECT_EQ("", canary.Changes());
  }
  EXPECT_EQ(0u, registry.LinkedCount());
  // A relative target lies beside the registry, not in the current folder.
  ASSERT_TRUE(registry.CreateLink(0, "R", "reg\\beside.krr"));
  EXPECT_GE(registry.CreateKey(0, "R\\a"), 0);
  EXPECT_TRUE(fs::exists(dir_ + "/root/beside.krr"));
  EXPECT_FALSE(fs::exists(plat::ToSystemPath(plat::BaseDirectory() + "/beside.krr")));
  registry.Close();
}

TEST_F(RegistryTest, AReadOfALinkNeverCopiesMoreThanTheKindHolds) {
  ASSERT_TRUE(registry_.Open());
  const std::string target = "reg\\" + std::string(200, 'p');
  ASSERT_TRUE(registry_.CreateLink(0, "L", target));
  std::int32_t value = 0;
  // Integer and string reads accept a link entry although its kind is neither. The target has 204
  // bytes, and an integer has room for 4, so the copy must be bounded by the destination and not
  // by the stored size.
  ASSERT_TRUE(registry_.ReadInteger(0, "L", value));  // the first four bytes of the path
  EXPECT_EQ(static_cast<std::int32_t>(LoadLE32(reinterpret_cast<const std::uint8_t*>("reg\\"))),
            value);
  ASSERT_TRUE(registry_.CreateLink(0, "short", "ab"));
  ASSERT_TRUE(registry_.ReadInteger(0, "short", value));
  // A target shorter than an integer fills the low bytes and leaves the rest zero: 97 + 98 * 256 =
  // 25185.
  EXPECT_EQ('a' | 'b' << 8, value);
  std::uint8_t buffer[16] = {};
  EXPECT_FALSE(registry_.ReadData(0, "L", buffer, sizeof buffer));
  std::string text;
  ASSERT_TRUE(registry_.ReadString(0, "L", text));
  EXPECT_EQ(target, text);
}

// --- Growth and statistics -------------------------------------------------------------------

TEST_F(RegistryTest, StatisticsAndCheckProgress) {
  ASSERT_TRUE(registry_.Open());
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(registry_.WriteString(0, "s" + std::to_string(i), std::string(200, 'x')));
  }
  // Deleting every second string leaves 50 holes with used blocks between them, which cannot all
  // merge; hence more than 40 free blocks below.
  for (int i = 0; i < 100; i += 2) ASSERT_TRUE(registry_.DeleteValue(0, "s" + std::to_string(i)));
  TRegStatistics stats;
  registry_.GetStatistics(stats);
  EXPECT_EQ(registry_.File().MappedSize(), stats.FileSize);
  // The file grows in whole steps, so its size is a multiple of the step.
  EXPECT_EQ(0u, stats.FileSize % kRegDefaultGrowStep);
  EXPECT_EQ(1u, stats.HandleCount);
  EXPECT_EQ(1u, stats.One);
  EXPECT_GT(stats.FreeBlocks, 40u);
  // Nothing may be lost between the two sums: past the header and four more bytes, each byte of
  // the file is counted as either used or free.
  EXPECT_EQ(stats.FileSize - kRegHeaderSize - 4, stats.UsedBytes + stats.FreeBytes);

  std::vector<int> positions;
  registry_.OnProgress = [&](int position, int maximum, bool&) {
    EXPECT_EQ(1000, maximum);
    positions.push_back(position);
  };
  EXPECT_TRUE(registry_.Check());
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // For this file the reports rise to 500 of 1000 and end there, so a caller must not wait for the
  // maximum to know that the check is done.
  EXPECT_EQ(500, positions.back());
  // The callback can make the check fail through its reference parameter, even on a file that has
  // just passed.
  registry_.OnProgress = [](int, int, bool& result) { result = false; };
  EXPECT_FALSE(registry_.Check());
}

// --- The access layer ------------------------------------------------------------------------

TEST_F(RegistryTest, WithoutARegistryEverythingFailsQuietly) {
  // The functions report a closed registry in their own return type: -1, false or a null pointer.
  // The key object has no such value to return from its constructor, so it throws.
  EXPECT_FALSE(IsRegistryOpen());
  EXPECT_EQ(-1, RegIntCreateKey(0, "a"));
  EXPECT_EQ(-1, RegIntCellSize(0, "a"));
  EXPECT_FALSE(RegIntIsValue(0, "a"));
  EXPECT_EQ(nullptr, RegIntReadCellAt("a\\b"));
  TCellHolder cell(IntegerToCell(1));
  EXPECT_FALSE(RegIntWriteCellAt("a\\b", cell.get()));
  EXPECT_THROW_MSG(TKRRegistry("a"), ERegistry, "Не удалось создать ключ");
}

TEST_F(RegistryTest, OpenRegistryFileOpensOnce) {
  ASSERT_TRUE(OpenRegistryFile(Path(), 0));
  EXPECT_TRUE(IsRegistryOpen());
  // While a registry is open, a second open is refused before the other path is touched, so no
  // file appears there.
  EXPECT_FALSE(OpenRegistryFile(Path("other.krr"), 0));
  EXPECT_FALSE(fs::exists(dir_ + "/other.krr"));
  EXPECT_GE(RegIntCreateKey(0, "a"), 0);
  CloseRegistryFile();
  EXPECT_FALSE(IsRegistryOpen());

  std::ofstream(dir_ + "/text.krr") << "[common]\n";
  EXPECT_THROW(OpenRegistryFile(Path("text.krr"), 0), ERegistry);
  // A failed open leaves the layer closed, so the good file can be opened right after it; its key
  // "a" has survived the earlier close.
  EXPECT_FALSE(IsRegistryOpen());
  ASSERT_TRUE(OpenRegistryFile(Path(), 0));
  EXPECT_GE(RegIntOpenKey(0, "a"), 0);
}

// A registry left open when the process ends is closed by the module's own end, after the
// list of open files may already be gone; the key written before the end must be kept.
TEST_F(RegistryTest, ARegistryLeftOpenAtExitIsClosedAndKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the statics' own order
  // The fresh process runs this test again in a folder of its own: it is told the parent's file.
  if (std::getenv("KR_REGISTRY_EXIT_FILE") == nullptr) ::setenv("KR_REGISTRY_EXIT_FILE", Path().c_str(), 1);
  // Copied into a string because the variable is removed before the path is used again. The fresh
  // process inherits the variable, so there this line yields the parent's path and not its own.
  const std::string path = std::getenv("KR_REGISTRY_EXIT_FILE");
  // Nothing closes the registry explicitly here. std::exit runs the destructors of static objects,
  // which is the situation under test, but skips TearDown, so the fresh process removes its own
  // folder first. Code 3 through std::_Exit marks a failed preparation and skips those
  // destructors.
  EXPECT_EXIT(
      {
        if (!OpenRegistryFile(path, 0) || RegIntCreateKey(0, "kept") < 0) std::_Exit(3);
        std::error_code ec;
        if (Path() != path) fs::remove_all(dir_, ec);  // the fresh process's own folder
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("KR_REGISTRY_EXIT_FILE");
  ASSERT_TRUE(OpenRegistryFile(path, 0));
  EXPECT_GE(RegIntOpenKey(0, "kept"), 0);
}

TEST_F(RegistryTest, ReadStringNeverWritesPastItsBuffer) {
  // The access layer writes only cells: the string is written into the file opened alone.
  ASSERT_TRUE(registry_.Open());
  ASSERT_TRUE(registry_.WriteString(0, "s", "hello"));
  registry_.Close();
  ASSERT_TRUE(OpenRegistryFile(Path(), 0));
  char buffer[8];
  // The filler shows which bytes a read has touched: none at all when it is refused, and only the
  // first 6 when it succeeds, so index 6 still holds the mark.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_FALSE(RegIntReadString(0, "s", buffer, 5));  // "hello" and its zero need 6
  EXPECT_EQ(std::string(8, '#'), std::string(buffer, 8));
  ASSERT_TRUE(RegIntReadString(0, "s", buffer, 6));
  EXPECT_STREQ("hello", buffer);
  EXPECT_EQ('#', buffer[6]);
  EXPECT_FALSE(RegIntReadString(0, "s", nullptr, 0));
}

TEST_F(RegistryTest, CellsAtFullPaths) {
  ASSERT_TRUE(OpenRegistryFile(Path(), 0));
  TCellHolder cell(StringToCell("значение"));
  // The part after the last separator is the value's name; the keys before it are created when
  // missing.
  ASSERT_TRUE(RegIntWriteCellAt("Forms\\Main\\Layout", cell.get()));
  TCellHolder back(RegIntReadCellAt("Forms\\Main\\Layout"));
  ASSERT_NE(nullptr, back.get());
  EXPECT_TRUE(SameCell(cell.get(), back.get()));

  ASSERT_TRUE(RegIntWriteCellAt("plain", cell.get()));  // no "\": into the root
  EXPECT_TRUE(RegIntIsValue(0, "plain"));
  EXPECT_FALSE(RegIntIsValue(0, "Forms"));  // a key is not a value

  EXPECT_EQ(nullptr, RegIntReadCellAt("Nowhere\\x"));
  // The two kinds of absence differ: a missing key on the way gives a null pointer, as above,
  // while a missing value in an existing key throws. Callers must be ready for both.
  EXPECT_THROW_MSG(RegIntReadCellAt("Forms\\Main\\None"), EKRException, "Sz < 0");
  EXPECT_EQ("Forms\\Main", RegIntKeyParentPath("Forms\\Main\\Layout"));
  EXPECT_EQ("Layout", RegIntKeyLastName("Forms\\Main\\Layout"));
  EXPECT_EQ("", RegIntKeyParentPath("plain"));
  EXPECT_EQ("plain", RegIntKeyLastName("plain"));
}

TEST_F(RegistryTest, KeyObjectRaisesOnFailures) {
  ASSERT_TRUE(OpenRegistryFile(Path(), 0));
  TKRRegistry key("Config\\Test");
  TCellHolder cell(IntegerToCell(7));
  key.WriteCell("c", cell.get());
  TCellHolder back(key.ReadCell("c"));
  EXPECT_TRUE(SameCell(cell.get(), back.get()));
  EXPECT_EQ(1, key.ValueKind("c"));
  EXPECT_TRUE(key.ValueExists("c"));
  EXPECT_FALSE(key.ValueExists("none"));
  // A missing string reads as empty, but a value of another kind throws, and so does a missing
  // cell. Use ValueExists where an empty string must be told from an absent one.
  EXPECT_EQ("", key.ReadString("none"));

  EXPECT_THROW_MSG(key.ReadInteger("c"), ERegistry, "Не удалось прочесть целое число");
  EXPECT_THROW_MSG(key.ReadString("c"), ERegistry, "Не удалось прочесть строку");
  EXPECT_THROW_MSG(key.ReadCell("none"), ERegistry, "Не удалось получить размер ячейки");
  EXPECT_THROW_MSG(key.DeleteValue("none"), ERegistry, "Ошибка удаления");
  EXPECT_THROW_MSG(key.ValueKind("none"), EKRException,
                   "Не удалось получить информацию о значении");

  // Bytes that are not a cell are refused instead of being handed out as one.
  const char notACell[] = "xy";
  // The write takes any bytes without looking at them; the check happens when the cell is read.
  ASSERT_TRUE(RegIntWriteCell(key.KeyHandle(), "raw", notACell, 2));
  EXPECT_THROW(key.ReadCell("raw"), EKRException);

  TKRRegistry sub("sub", key.KeyHandle());
  // A subkey is an entry of its parent like any value, and its kind is 4.
  EXPECT_EQ(4, key.ValueKind("sub"));
  key.DeleteValue("c");
  EXPECT_FALSE(key.ValueExists("c"));
}

TEST_F(RegistryTest, NextEntryTakesOverKindLinkAndName) {
  // Values of every kind, written to a file opened alone, then read through the access layer.
  ASSERT_TRUE(registry_.Open());
  ASSERT_TRUE(registry_.WriteInteger(0, "i", 1));
  ASSERT_TRUE(registry_.WriteString(0, "s", "x"));
  ASSERT_TRUE(registry_.CreateKey(0, "k") >= 0);
  ASSERT_TRUE(registry_.CreateLink(0, "L", "reg\\" + Path("other.krr")));
  registry_.Close();
  ASSERT_TRUE(OpenRegistryFile(Path(), 0));

  TKRRegistry key("");
  // The key object exposes only the current entry and each step replaces it, so the loop copies
  // what it needs.
  struct Entry {
    std::string name;
    int kind;
    bool link;
  };
  std::vector<Entry> seen;
  // The first call delivers the first entry, in the order of writing: i, s, k, L.
  while (key.NextEntry())
    seen.push_back({key.CurrentName(), key.CurrentKind(), key.CurrentIsLink()});
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ("i", seen[0].name);
  EXPECT_EQ(3, seen[0].kind);
  EXPECT_EQ(2, seen[1].kind);
  EXPECT_EQ(4, seen[2].kind);
  EXPECT_FALSE(seen[2].link);
  EXPECT_EQ("L", seen[3].name);
  EXPECT_EQ(4, seen[3].kind);
  EXPECT_TRUE(seen[3].link);
  EXPECT_EQ("L", key.CurrentName());  // after the false step
  // Drops the position, so the next step starts again at the first entry.
  key.FreeEnumState();
  ASSERT_TRUE(key.NextEntry());
  EXPECT_EQ("i", key.CurrentName());

  EXPECT_EQ(3, key.ValueKind("i"));
  EXPECT_EQ(2, key.ValueKind("s"));
  // Enumeration splits a link into kind 4 and a separate flag, whereas ValueKind sees the kind
  // word with the link mark still in it and throws. Code that may meet links has to enumerate.
  EXPECT_THROW_MSG(key.ValueKind("L"), EKRException, "Неизвестный тип значения");
  EXPECT_EQ(2, key.ReadInteger("i") + 1);
  EXPECT_EQ("x", key.ReadString("s"));
}

TEST_F(RegistryTest, ThreadsShareTheRegistryUnderItsLock) {
  ASSERT_TRUE(OpenRegistryFile(Path(), 512));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The number is captured by value because the loop variable changes while the thread runs.
    // Each thread has its own key object, so only the registry behind them is shared. An exception
    // that left this function would end the whole process.
    threads.emplace_back([t] {
      TKRRegistry key("T\\" + std::to_string(t));
      for (int i = 0; i < 200; ++i) {
        // Thread number times 1000 plus index makes all 800 values distinct, from 0 to 3199, so a
        // value that ended up under another thread's key would be recognised.
        TCellHolder cell(IntegerToCell(t * 1000 + i));
        key.WriteCell("v" + std::to_string(i), cell.get());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) {
    TKRRegistry key("T\\" + std::to_string(t));
    // Samples six of the 200 values in each key: 0, 37, 74, 111, 148 and 185.
    for (int i = 0; i < 200; i += 37) {
      TCellHolder cell(key.ReadCell("v" + std::to_string(i)));
      EXPECT_EQ(t * 1000 + i, CellToInteger(cell.get()));
    }
  }
  // Closed before reading, so that the image is the final state of the file; an empty result of
  // the check means it has no complaints.
  CloseRegistryFile();
  const Bytes image = Read();
  EXPECT_TRUE(CheckRegistryImage(image.data(), image.size()).empty());
}

}  // namespace
}  // namespace kr

/*
 * Tests the atoms that say where a value lies: attribute paths, object addresses made of an object
 * ID and a path, and references through the handle table. Paths are written as steps such as
 * "3/5.2", an attribute and an optional element. The tests cover text, raw bytes, order and
 * equality, and what remains of a value after rejected input. The final fixture installs the
 * address atom in the metadata services and checks that object-model addresses built on it print,
 * compare and store as expected.
 */
#include "data/values/atom_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/metadata_services.h"
#include "platform/handle_table.h"
#include "support/text_print.h"

namespace kr {
namespace {

std::unique_ptr<TAtomPath> PathOf(std::string_view text) {
  auto path = std::make_unique<TAtomPath>();
  path->SetText(text);
  return path;
}

// Builds an address from its object ID, header IDE and steps given as attribute and element; the
// step flags are all 0.
std::unique_ptr<TAtomDataAddr> Address(std::uint32_t ido, std::uint32_t ide,
                                       std::vector<std::pair<std::uint16_t, std::uint32_t>> steps) {
  auto address = TAtomDataAddr::CreateID(ido);
  address->SetIDE(ide);
  for (const auto& [ida, element] : steps) address->AddStepParts(ida, element, 0);
  return address;
}

TEST(AtomPath, TextReader) {
  // Reading stops at the first step that does not begin with a number and keeps those before it,
  // so "3/x" gives one step and "abc" none. An attribute wraps at 16 bits: 70000 - 65536 = 4464.
  // Element 0 is not printed, so "3/5.0" comes back as "3/5".
  struct {
    const char* Text;
    std::uint32_t Count;
    const char* Back;
  } const cases[] = {
      {"3/5.2/7", 3, "3/5.2/7"}, {"3/x", 1, "3"},         {"", 0, ""}, {"abc", 0, ""},
      {"70000", 1, "4464"},  // the low 16 bits
      {"3/5.0", 2, "3/5"},       {"1.4294967295", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TAtomPath path;
    try {
      path.SetText(c.Text);
    } catch (const Exception&) {
      // "1.4294967295": the element is not a valid integer; the step before it stays.
      EXPECT_EQ(1u, path.GetCount());
      continue;
    }
    EXPECT_EQ(c.Count, path.GetCount());
    EXPECT_TEXT_EQ(c.Back, path.GetText());
    // A path without steps is the same as an unset one.
    EXPECT_EQ(c.Count == 0, path.IsUnset());
  }
  TAtomPath path;
  // The missing element is an error, but step 3 was already added and stays. A failed SetText can
  // therefore leave a path partly read.
  EXPECT_THROW(path.SetText("3."), Exception);
  EXPECT_EQ(1u, path.GetCount());
  EXPECT_EQ(3, path.GetAttr(1));
}

TEST(AtomPath, StepsResizeOrderAndRaw) {
  auto path = PathOf("3/5.2/7");
  path->SetCount(1);
  EXPECT_TEXT_EQ("3", path->GetText());
  // Growing appends steps of zeros; the steps cut off by the earlier shrink do not return.
  path->SetCount(3);
  EXPECT_TEXT_EQ("3/0/0", path->GetText());
  // There are three steps, so 9 is not the place of any of them, and the new step 8.1 lands at the
  // front and not at the end.
  path->InsertStepParts(9, 8, 1);
  EXPECT_TEXT_EQ("8.1/3/0/0", path->GetText());
  path->AddStepParts(4, 0, 7);
  EXPECT_EQ(7, path->GetLastStep().Flag);
  EXPECT_EQ(8, TAtomCustomPath::FirstStepAttr(path.get()));
  EXPECT_EQ(1u, TAtomCustomPath::FirstStepElement(path.get()));
  // A null path is accepted and answers 0, as if it had no first step.
  EXPECT_EQ(0, TAtomCustomPath::FirstStepAttr(nullptr));

  // Raw round trip; no raw data: no steps, unset.
  auto back = TAtomValue::CreateData(&TAtomPath::ClassInfo(), path->GetData(), path->GetDataSize());
  EXPECT_TRUE(back->IsEqual(*path));
  // Five steps of 8 bytes each; a bare path has no header.
  EXPECT_EQ(40u, back->GetDataSize());
  back->SetData(nullptr, 0);
  EXPECT_TRUE(back->IsUnset());
  EXPECT_EQ(0u, static_cast<TAtomPath&>(*back).GetCount());

  // Order: counts first, then IDA and IDE of each step; flags take no part in it but in equality.
  struct {
    const char* A;
    const char* B;
    int Expected;
  } const order[] = {{"1/2", "1", 2},
                     {"1", "1/2", 0},
                     {"1/2", "1/3", 0},
                     {"1/2.5", "1/2.4", 2},
                     {"4/4", "4/4", 1}};
  for (const auto& c : order)
    EXPECT_EQ(c.Expected, TAtomValue::Compare(PathOf(c.A).get(), PathOf(c.B).get()))
        << c.A << " " << c.B;
  auto flagged = PathOf("1");
  flagged->SetStep(1, TPathStep{1, 5, 0, 0});
  // A result of 1 from Compare does not mean that two paths are interchangeable: these differ in a
  // field that the order ignores and IsEqual does not.
  EXPECT_EQ(1, TAtomValue::Compare(flagged.get(), PathOf("1").get()));
  EXPECT_FALSE(flagged->IsEqual(*PathOf("1")));

  // There are fewer elements than attributes, and the third step gets element 0.
  auto made = TAtomPath::CreateFromArrays({3, 5, 7}, {0, 2});
  EXPECT_TEXT_EQ("3/5.2/7", made->GetText());
  EXPECT_THROW(TAtomPath::CopyPath(TAtomString::CreateStr("x").get()), Exception);
}

TEST(AtomDataAddr, TextOrderAndSameObject) {
  EXPECT_TEXT_EQ("15 3/5.2", Address(15, 0, {{3, 0}, {5, 2}})->GetText());
  // The header IDE is printed in brackets when it is not 0, and as a signed number, so 0xFFFFFFFF
  // shows as -1.
  EXPECT_TEXT_EQ("15 3/5.2 [-1]", Address(15, 0xFFFFFFFF, {{3, 0}, {5, 2}})->GetText());
  // Without steps the path text is empty, which leaves two spaces before the bracket.
  EXPECT_TEXT_EQ("15  [3]", Address(15, 3, {})->GetText());

  auto a = Address(15, 0, {{3, 0}});
  auto b = Address(15, 9, {{3, 0}});  // another header IDE
  auto c = Address(15, 0, {});
  c->AddStepParts(3, 0, 1);  // another step flag
  EXPECT_FALSE(a->IsEqual(*b));
  EXPECT_FALSE(a->IsEqual(*c));
  // SameObjectAddr looks at the object ID and the steps' attributes and elements. The header IDE
  // and the step flags, which make IsEqual fail above, are left out, and a null address is never
  // the same.
  EXPECT_TRUE(TAtomDataAddr::SameObjectAddr(*a, b.get()));
  EXPECT_TRUE(TAtomDataAddr::SameObjectAddr(*a, c.get()));
  EXPECT_FALSE(TAtomDataAddr::SameObjectAddr(*a, Address(16, 0, {{3, 0}}).get()));
  EXPECT_FALSE(TAtomDataAddr::SameObjectAddr(*a, nullptr));

  EXPECT_EQ(0, TAtomValue::Compare(a.get(), b.get()));                   // header IDE
  // Object 16 without steps sorts after object 15 with one step, so the ID outweighs the step
  // count. The header IDE decided the previous check because ID and steps were equal there.
  EXPECT_EQ(2, TAtomValue::Compare(Address(16, 0, {}).get(), b.get()));  // IDO first
  EXPECT_EQ(2, TAtomValue::Compare(a.get(), Address(15, 0, {}).get()));  // then the count

  // An address can be printed but not read back from text, and steps can be added only at its end.
  EXPECT_THROW_MSG(a->SetText("15 3"), EKRException, "Empty");
  EXPECT_THROW_MSG(a->InsertStepParts(1, 2, 0), EKRException, "empty");
  EXPECT_TRUE(TAtomDataAddr().IsEmpty());
  EXPECT_TRUE(TAtomDataAddr().IsUnset());
}

TEST(AtomDataAddr, RawValue) {
  // An 8-byte header starts with the object ID, and each step takes 8 more bytes, with the
  // attribute at its start and the element 4 bytes in. The steps here begin at offsets 8 and 16,
  // so the size is 8 + 2 * 8 = 24.
  std::uint8_t raw[24] = {15};
  raw[8] = 3;
  raw[16] = 5;
  raw[20] = 2;
  auto address = TAtomValue::CreateData(&TAtomDataAddr::ClassInfo(), raw, 24);
  EXPECT_EQ(2u, static_cast<TAtomDataAddr&>(*address).GetCount());
  EXPECT_TEXT_EQ("15 3/5.2", address->GetText());
  // Shorter than the header, or not header plus whole steps: refused, the address unchanged.
  for (std::size_t size : {1u, 7u, 9u, 23u}) {
    EXPECT_THROW_MSG(address->SetData(raw, size), EKRException,
                     "Неверный размер адреса объекта: " + std::to_string(size));
    EXPECT_TEXT_EQ("15 3/5.2", address->GetText());
  }
  TAtomDataAddr zero;
  // Setting the ID, even to 0, gives the address its 8-byte header.
  zero.SetObjectID(0);
  EXPECT_EQ(8u, zero.GetDataSize());
  // A cleared address still answers GetObjectID, with 0.
  address->Clear();
  EXPECT_TRUE(address->IsUnset());
  EXPECT_EQ(0u, static_cast<TAtomDataAddr&>(*address).GetObjectID());
}

TEST(AtomObjectRef, HandleStaysUnsetUntilRawData) {
  struct TTarget {
    int Tag = 7;
  };
  auto target = std::make_unique<TTarget>();
  const std::uint32_t handle = plat::GlobalHandleTable().Register(target.get());
  // CreateRef stores the handle without marking the atom as set, so GetData gives null while
  // GetObject and the text already show the handle.
  auto ref = TAtomObjectRef::CreateRef(handle);
  EXPECT_TRUE(ref->IsUnset());
  EXPECT_EQ(nullptr, ref->GetData());
  EXPECT_EQ(handle, ref->GetObject());
  EXPECT_EQ(std::to_string(handle), ref->GetText());
  EXPECT_EQ(target.get(), ref->LookupObject<TTarget>());
  // Lookups go through the table and not through a kept pointer, so removing the handle is enough
  // to make them return null.
  plat::GlobalHandleTable().Remove(handle);
  EXPECT_EQ(nullptr, ref->LookupObject<TTarget>());  // a stale handle reads as nil

  ref->SetData(&handle, 4);
  EXPECT_FALSE(ref->IsUnset());
  // A handle takes exactly 4 bytes; a refused size leaves the old handle in place.
  EXPECT_THROW_MSG(ref->SetData(&handle, 3), EKRException, "передан некорректный размер данных");
  EXPECT_EQ(handle, ref->GetObject());
  ref->SetText("-5");
  EXPECT_TEXT_EQ("-5", ref->GetText());
  // Handles are ordered as signed numbers, so -5 comes before 3.
  EXPECT_EQ(0, TAtomValue::Compare(ref.get(), TAtomObjectRef::CreateRef(3).get()));
  // Leading digits are enough for the text to count as valid.
  EXPECT_TRUE(ref->IsValidText("12abc"));
  EXPECT_FALSE(ref->IsValidText("abc"));
}

// Object-model object addresses on the data layer's object-address atom: the same texts,
// equality, validity and stored body as with the raw bytes alone.
class OMDObjAddrOnAtoms : public ::testing::Test {
 protected:
  // The services are installed for the lifetime of the fixture. Metadata is static because it is
  // called while the members are still being initialised.
  OMDObjAddrOnAtoms() : installed(plat::EngineServices().With(Metadata())) {}
  static TMetadataServices Metadata() {
    TMetadataServices metadata = MetadataServices();
    metadata.DataAddrClass = &TAtomDataAddr::ClassInfo();
    return metadata;
  }
  plat::TScopedEngineServices installed;
};

TEST_F(OMDObjAddrOnAtoms, TextsEqualityAndStoredBody) {
  auto address = TOMDObjAddr::Create(Address(15, 0, {{3, 0}, {5, 2}}));
  EXPECT_EQ(&TAtomDataAddr::ClassInfo(), &address->DataAddr().ClassType());
  EXPECT_TEXT_EQ("DObjAddr: 15 3/5.2", address->ToText());
  EXPECT_TEXT_EQ("DObjAddr: NIL", TOMDObjAddr().ToText());
  EXPECT_TEXT_EQ("DObjAddr: 15 ", TOMDObjAddr::CreateByID(15)->ToText());
  EXPECT_TEXT_EQ("DObjAddr: 4000000000 3/5.2 [-1]",
                 TOMDObjAddr::Create(Address(4000000000u, 0xFFFFFFFF, {{3, 0}, {5, 2}}))->ToText());
  EXPECT_TRUE(address->IsKindValid());
  // ID 0 is not a valid address, yet it differs from an address that holds nothing, as the next
  // check shows.
  EXPECT_FALSE(TOMDObjAddr::CreateByID(0)->IsKindValid());
  EXPECT_FALSE(TOMDObjAddr().IsEqualTo(*TOMDObjAddr::CreateByID(0)));
  EXPECT_TRUE(TOMDObjAddr().IsEqualTo(TOMDObjAddr()));

  // The stored body byte for byte: Extra, the size, the raw value.
  auto stored = TOMDObjAddr::Create(Address(15, 0, {{3, 0}}));
  stored->Extra = 6;
  TCellHolder cell(ValueToCell(stored.get()));
  // The first byte of the cell is left out, so the comparison covers the body alone.
  const std::vector<std::uint8_t> body(CellData(cell.get()) + 1,
                                       CellData(cell.get()) + CellDataSize(cell.get()));
  // The stored size is 16: the 8-byte address header plus one step of 8 bytes.
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 6, 0, 0, 0, 16, 0, 0, 0, 15, 0,
                                              0, 0, 0, 0, 0, 0, 3, 0, 0,  0, 0, 0, 0,  0};
  EXPECT_EQ(expected, body);
  std::unique_ptr<TCustomValue> back = CellToValue(cell.get());
  const auto& read = static_cast<const TOMDObjAddr&>(*back);
  // The atom class is not taken from the original: reading the cell back has to create the class
  // installed in the services.
  EXPECT_EQ(&TAtomDataAddr::ClassInfo(), &read.DataAddr().ClassType());
  EXPECT_TRUE(read.IsEqualTo(*stored));
  EXPECT_EQ(6, read.Extra);

  // Copy is the atom's copy: a new object address of its own.
  TOMDObjAddr copy;
  copy.CopyFrom(*address);
  EXPECT_TRUE(copy.IsEqualTo(*address));
  // Equal content in separate atoms, so changing the copy cannot reach the original.
  EXPECT_NE(&copy.DataAddr(), &address->DataAddr());
  // Nine bytes are a header and one stray byte, so they are refused and the copy keeps its
  // address.
  const std::uint8_t bad[9] = {};
  EXPECT_THROW_MSG(copy.SetDataAddrBytes(bad, 9), EKRException,
                   "Неверный размер адреса объекта: 9");
  EXPECT_TRUE(copy.IsEqualTo(*address));
}

}  // namespace
}  // namespace kr

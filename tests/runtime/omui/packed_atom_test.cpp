/*
 * Checks how attribute values are packed into cells of kind kCellNone, as a four-byte
 * little-endian class code followed by the value's own data, and how they are read back. Good
 * cells come mostly from AtomValueToCell, while Packed builds cells by hand with codes and lengths
 * chosen by the test. Reading is tried in three ways: CellToAtomValue picks the class by the code,
 * LoadAtomValueFromCell fills a value that already has a class, and AttrRangeFromCell takes the
 * class from an attribute's declaration. The last test adds code 40 to the table of codes and does
 * not take it out again.
 */
#include "runtime/omui/packed_atom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "om_fixture.h"
#include "storage/base/atom_value_base.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A raw cell of the code followed by the bytes.
TCellHolder Packed(std::int32_t code, std::vector<std::uint8_t> rest = {}) {
  // Packed(5, {1, 2, 3}) gives 4 + 3 = 7 data bytes, and Packed(4) gives the code alone.
  std::vector<std::uint8_t> data(4 + rest.size());
  // The cast keeps the bits of a negative code, so -1 is stored as four bytes FF.
  StoreLE32(data.data(), static_cast<std::uint32_t>(code));
  std::copy(rest.begin(), rest.end(), data.begin() + 4);
  return TCellHolder(MakeCell(kCellNone, data.data(), data.size()));
}

TEST(PackedAtomTest, EveryStandardClassPacksUnderItsCodeAndComesBackEqual) {
  struct Case {
    std::int32_t Code;
    std::function<std::unique_ptr<TAtomValue>()> Make;
  };
  // The inner lambda copies the pointer, not the characters. That holds because the callers pass
  // string literals, which live as long as the program.
  auto fromText = [](TClass c, const char* text) {
    return [c, text] {
      std::unique_ptr<TAtomValue> value = TAtomValue::Create(c);
      value->SetText(text);
      return value;
    };
  };
  const Case cases[] = {
      {1, [] { return std::unique_ptr<TAtomValue>(TAtomLogic::CreateBool(true)); }},
      {2, fromText(&TAtomDayOfWeek::ClassInfo(), "Среда")},
      {3, fromText(&TAtomMonthOfYear::ClassInfo(), "Март")},
      {4, [] { return std::unique_ptr<TAtomValue>(TAtomString::CreateStr("строка")); }},
      {5, [] { return std::unique_ptr<TAtomValue>(TAtomFloat::CreateNum(-12.5L)); }},
      {6, [] { return std::unique_ptr<TAtomValue>(TAtomDate::CreateDay(738000)); }},
      {7, [] { return std::unique_ptr<TAtomValue>(TAtomTime::CreateNum(3661)); }},
      {8, [] { return std::unique_ptr<TAtomValue>(TAtomPath::CreateFromArrays({5, 7}, {0, 2})); }},
      {9, [] { return std::unique_ptr<TAtomValue>(TAtomDataAddr::CreateID(4711)); }},
      {10, [] {
         auto value = std::make_unique<TAtomExternal>();
         // The literal is four bytes long with its closing zero; the length 3 keeps that zero out
         // of the value.
         value->SetBuffer("\x01\x02\x03", 3);
         return std::unique_ptr<TAtomValue>(std::move(value));
       }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TAtomValue> value = c.Make();
    SCOPED_TRACE(value->ClassType().ClassName());
    // The table is checked in both directions, so a code that is right only from class to code
    // still fails.
    EXPECT_EQ(c.Code, AtomClassCode(&value->ClassType()));
    EXPECT_EQ(&value->ClassType(), AtomClassByCode(c.Code));
    TCellHolder cell(AtomValueToCell(*value));
    EXPECT_EQ(kCellNone, CellKind(cell.get()));
    // A wrong size ends the test here, before the code is read from the first four bytes. A number
    // has 10 bytes of data, so its cell must hold 14.
    ASSERT_EQ(4 + value->GetDataSize(), CellDataSize(cell.get()));
    EXPECT_EQ(static_cast<std::uint32_t>(c.Code), LoadLE32(CellData(cell.get())));
    std::unique_ptr<TAtomValue> back = CellToAtomValue(cell.get());
    // The class has to match before the values are compared, since both are handled below through
    // the base class.
    ASSERT_EQ(&value->ClassType(), &back->ClassType());
    EXPECT_FALSE(back->IsUnset());
    EXPECT_TRUE(back->IsEqual(*value));
    EXPECT_EQ(value->GetText(), back->GetText());
  }
}

TEST(PackedAtomTest, AnEmptyStringIsCodeOnlyAndUnpacksEmpty) {
  for (bool unset : {false, true}) {
    std::unique_ptr<TAtomString> empty = unset ? std::make_unique<TAtomString>() : TAtomString::CreateStr("");
    TCellHolder cell(AtomValueToCell(*empty));
    // Four bytes of cell header and four of code make 8, so no data follows the code.
    EXPECT_EQ(8u, CellSize(cell.get()));
    std::unique_ptr<TAtomValue> back = CellToAtomValue(cell.get());
    EXPECT_EQ(&TAtomString::ClassInfo(), &back->ClassType());
    // With nothing but the code in the cell, the two cases cannot be told apart after the round
    // trip, so the check accepts an empty value as well as a default one.
    EXPECT_TRUE(TAtomValue::IsEmptyOrDefault(back.get()));
  }
}

TEST(PackedAtomTest, BadCellsAndClassesWithoutCodeRaiseClearErrors) {
  struct Case {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  };
  // The lambdas below capture these cells by reference, so the cells are declared first and
  // outlive the calls.
  TCellHolder intCell(IntegerToCell(4));
  // Three bytes are one short of a code, even though they begin like a valid code 4.
  TCellHolder shortCell(MakeCell(kCellNone, "\x04\x00\x00", 3));
  // The standard codes run from 1 to 10, so 0 and 11 are the nearest wrong ones on each side. The
  // other two try the sign and the largest 32-bit number.
  TCellHolder zero = Packed(0), eleven = Packed(11), negative = Packed(-1), huge = Packed(0x7FFFFFFF);
  TCellHolder badFloat = Packed(5, {1, 2, 3});  // a number is 10 bytes
  const Case cases[] = {
      {"nil", [] { CellToAtomValue(nullptr); }, "Неверная ячейка значения"},
      {"INT cell", [&] { CellToAtomValue(intCell.get()); }, "Неверная ячейка значения"},
      {"shorter than its code", [&] { CellToAtomValue(shortCell.get()); }, "Неверная ячейка значения"},
      {"code 0", [&] { CellToAtomValue(zero.get()); }, "Неизвестный код класса значения: 0"},
      {"code 11", [&] { CellToAtomValue(eleven.get()); }, "Неизвестный код класса значения: 11"},
      {"code -1", [&] { CellToAtomValue(negative.get()); }, "Неизвестный код класса значения: -1"},
      {"huge code", [&] { CellToAtomValue(huge.get()); },
       "Неизвестный код класса значения: 2147483647"},
      {"no code for events",
       [] { TCellHolder c(AtomValueToCell(*TAtomEvent::CreateSeconds(100))); },
       "Нет кода для класса значения TAtomEvent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW_MSG(c.Call(), EKRException, c.Message);
  }
  // Raw bytes the class refuses raise the class's own error.
  EXPECT_THROW_MSG(CellToAtomValue(badFloat.get()), EKRException, "передан некорректный размер данных");
}

// The class is compared before the value is touched, so a refused cell leaves the old text in
// place. The result tells whether there was data: true for a code with bytes, false for a bare
// code, which also makes the value unset.
TEST(PackedAtomTest, LoadingIntoAValueNeedsItsClassOrTheClassOfItsBounds) {
  auto value = TAtomString::CreateStr("старое");
  TCellHolder number(AtomValueToCell(*TAtomFloat::CreateNum(3)));
  EXPECT_THROW_MSG(LoadAtomValueFromCell(*value, number.get()), EKRException, "Несовпадение типов");
  EXPECT_EQ("старое", value->GetValue());
  TCellHolder text(AtomValueToCell(*TAtomString::CreateStr("новое")));
  EXPECT_TRUE(LoadAtomValueFromCell(*value, text.get()));
  EXPECT_EQ("новое", value->GetValue());
  TCellHolder empty = Packed(4);
  EXPECT_FALSE(LoadAtomValueFromCell(*value, empty.get()));
  EXPECT_TRUE(value->IsUnset());

  // A range takes both bounds from the bytes after the code of its bound class.
  auto range = TAtomRange::CreateOf(&TAtomDate::ClassInfo());
  // The source only supplies bytes and the expected text; the range under test starts without
  // bounds set here.
  auto source = TAtomRange::CreateOf(&TAtomDate::ClassInfo());
  source->SetText("01.02.2024..05.02.2024");
  std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(source->GetData()),
                                  static_cast<const std::uint8_t*>(source->GetData()) + source->GetDataSize());
  // The code is that of TAtomDate, the class of the bounds, while the bytes are the data of the
  // whole range.
  TCellHolder interval = Packed(6, bytes);
  EXPECT_TRUE(LoadAtomValueFromCell(*range, interval.get()));
  EXPECT_EQ(source->GetText(), range->GetText());
}

TEST(PackedAtomTest, AttributeValuesAreMadeOfTheAttributesKind) {
  test::TOmModel model;
  const TAttr& name = *model.Decl().TypeByIDT(model.Client)->Attrs->AttrByIDA(model.Name);
  TCellHolder text(AtomValueToCell(*TAtomString::CreateStr("Иванов")));
  std::unique_ptr<TAtomValue> value = AttrRangeFromCell(name, text.get());
  EXPECT_EQ(&TAtomString::ClassInfo(), &value->ClassType());
  EXPECT_EQ("Иванов", value->GetText());
  TCellHolder number(AtomValueToCell(*TAtomFloat::CreateNum(1)));
  // The attribute holds strings, so a number is refused with the same message as in
  // LoadAtomValueFromCell.
  EXPECT_THROW_MSG(AttrRangeFromCell(name, number.get()), EKRException, "Несовпадение типов");

  // A reference end holds object addresses.
  const TAttr& client = *model.Decl().TypeByIDT(model.Order)->Attrs->AttrByIDA(model.OrderClient);
  TCellHolder object(AtomValueToCell(*TAtomDataAddr::CreateID(77)));
  value = AttrRangeFromCell(client, object.get());
  // The cast below is valid only for this class, so a mismatch must end the test.
  ASSERT_EQ(&TAtomDataAddr::ClassInfo(), &value->ClassType());
  EXPECT_EQ(77u, static_cast<TAtomDataAddr&>(*value).GetObjectID());
}

TEST(PackedAtomTest, RegisteredCodesGrowTheTableAndTakenCodesAreRefused) {
  EXPECT_THROW_MSG(RegisterAtomClassCode(&TAtomOperation::ClassInfo(), 4), EKRException,
                   "Класс уже зарегистрирован под переданной константой");
  EXPECT_THROW_MSG(RegisterAtomClassCode(&TAtomOperation::ClassInfo(), 0), EKRException,
                   "Неверный код класса значения: 0");
  // Neither refused call may leave a trace. This has to be asked before the registration below
  // gives the class its code.
  EXPECT_EQ(-1, AtomClassCode(&TAtomOperation::ClassInfo()));
  RegisterAtomClassCode(&TAtomOperation::ClassInfo(), 40);
  EXPECT_EQ(40, AtomClassCode(&TAtomOperation::ClassInfo()));
  EXPECT_EQ(&TAtomOperation::ClassInfo(), AtomClassByCode(40));
  // Code 40 leaves a gap from 11 to 39. A code in the gap and one past the new end must both give
  // nullptr.
  EXPECT_EQ(nullptr, AtomClassByCode(39));
  EXPECT_EQ(nullptr, AtomClassByCode(41));
  EXPECT_THROW_MSG(RegisterAtomClassCode(&TAtomChar::ClassInfo(), 40), EKRException,
                   "Класс уже зарегистрирован под переданной константой");
}

}  // namespace
}  // namespace kr

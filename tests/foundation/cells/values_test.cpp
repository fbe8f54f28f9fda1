/*
 * Checks how value objects turn into cells and back. A value's cell has the route kind; its first
 * data byte is the class code and the rest is what WriteBinary stored. Reading goes the other way:
 * CellToValue finds the registered class by the code, creates an object and lets ReadBinary fill
 * it. The fixture registers the small test classes before the first test, because the lookup by
 * code rests on that registry. Other tests cover refused cells, comparison, texts and ownership in
 * TValueList.
 */
#include "foundation/cells/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Value classes of the tests. Their codes (200 and up) are not used by the engine, so the
// process-wide registry may hold them beside the engine's own classes.

// No bytes of its own.
class TMarkValue : public TCustomValue {
 public:
  KR_CLASS(TMarkValue, TCustomValue)
  std::uint8_t GetKind() const override { return 200; }
  void WriteBinary(std::uint8_t*& place) const override {}
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override {}
  void CopyFrom(const TCustomValue& source) override {}
};

// Stored as four raw bytes. DataSize has to name the number of bytes that WriteBinary stores,
// without the code byte in front.
class TIntValue : public TCustomValue {
 public:
  KR_CLASS(TIntValue, TCustomValue)
  std::int32_t Value = 0;
  std::string ToText() const override { return std::to_string(Value); }
  std::uint8_t GetKind() const override { return 201; }
  bool IsEmpty() const override { return Value == 0; }
  bool IsEqualTo(const TCustomValue& other) const override {
    // The cast needs an object of the same class; TCustomValue::SameAs compares the classes before
    // the contents.
    return Value == static_cast<const TIntValue&>(other).Value;
  }
  std::size_t DataSize() const override { return 4; }
  void WriteBinary(std::uint8_t*& place) const override { WriteValueBytes(place, &Value, 4); }
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override {
    ReadValueBytes(place, end, &Value, 4);
  }
  void CopyFrom(const TCustomValue& source) override {
    Value = static_cast<const TIntValue&>(source).Value;
  }
};

// A text of varying length: a length byte, then the bytes.
class TTextValue : public TCustomValue {
 public:
  KR_CLASS(TTextValue, TCustomValue)
  std::string Value;
  std::string ToText() const override { return Value; }
  std::uint8_t GetKind() const override { return 202; }
  bool IsEmpty() const override { return Value.empty(); }
  bool IsEqualTo(const TCustomValue& other) const override {
    return Value == static_cast<const TTextValue&>(other).Value;
  }
  std::size_t DataSize() const override { return 1 + Value.size(); }
  void WriteBinary(std::uint8_t*& place) const override {
    // The length is kept in one byte, so Value must be at most 255 bytes long.
    const auto n = static_cast<std::uint8_t>(Value.size());
    WriteValueBytes(place, &n, 1);
    WriteValueBytes(place, Value.data(), n);
  }
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override {
    std::uint8_t n = 0;
    ReadValueBytes(place, end, &n, 1);
    // Read into a local string first: if the cell ends early, ReadValueBytes throws and Value
    // keeps its old text.
    std::string text(n, '\0');
    ReadValueBytes(place, end, text.data(), n);
    Value = std::move(text);
  }
  void CopyFrom(const TCustomValue& source) override {
    Value = static_cast<const TTextValue&>(source).Value;
  }
};

// Another class with the text class's code, registered after it.
class TOtherTextValue : public TTextValue {
 public:
  KR_CLASS(TOtherTextValue, TTextValue)
};

// A class that is not a value.
class TNotAValue : public TObject {
 public:
  KR_ROOT_CLASS(TNotAValue)
};

class ValuesTest : public ::testing::Test {
 protected:
  // The registry lasts as long as the process while gtest may set the suite up again when tests
  // are repeated, so the flag lets the registration run once.
  static void SetUpTestSuite() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The order counts: TTextValue stands before TOtherTextValue, which inherits code 202, and the
    // lookup by code gives the class registered first.
    RegisterValueClasses({&TMarkValue::ClassInfo(), &TIntValue::ClassInfo(),
                          &TTextValue::ClassInfo(), &TOtherTextValue::ClassInfo()});
  }
};

std::unique_ptr<TCustomValue> Int(std::int32_t v) {
  auto value = std::make_unique<TIntValue>();
  value->Value = v;
  return value;
}

std::unique_ptr<TCustomValue> Text(std::string v) {
  auto value = std::make_unique<TTextValue>();
  value->Value = std::move(v);
  return value;
}

std::string BytesOfCell(PConstCell cell) { return CellToHex(cell); }

TEST_F(ValuesTest, EachKindGoesThroughACellAndBack) {
  // cellSize is four bytes more than the cell's data, which is the code byte and DataSize: 4 + 1 +
  // 4 = 9 for the integer, and 4 + 1 + 1 + 7 = 13 for the Russian text, whose seven characters
  // take one byte each.
  struct Case {
    const char* name;
    std::unique_ptr<TCustomValue> value;
    std::uint32_t cellSize;
  };
  std::vector<Case> cases;
  cases.push_back({"no bytes", std::make_unique<TMarkValue>(), 5});
  cases.push_back({"integer", Int(-123456), 9});
  cases.push_back({"empty text", Text(""), 6});
  cases.push_back({"Russian text", Text("Счет №5"), 13});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCellHolder cell(ValueToCell(c.value.get()));
    EXPECT_EQ(kCellRoute, CellKind(cell.get()));
    EXPECT_EQ(c.cellSize, CellSize(cell.get()));
    EXPECT_EQ(c.value->GetKind(), CellData(cell.get())[0]);

    std::unique_ptr<TCustomValue> back = CellToValue(cell.get());
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(&c.value->ClassType(), &back->ClassType());
    EXPECT_TRUE(TCustomValue::SameAs(c.value.get(), back.get()));
    EXPECT_TEXT_EQ(c.value->ToText(), back->ToText());
    EXPECT_EQ(c.value->IsEmpty(), back->IsEmpty());

    // The copy writes the same bytes.
    TCellHolder again(ValueToCell(back.get()));
    EXPECT_EQ(BytesOfCell(cell.get()), BytesOfCell(again.get()));

    std::unique_ptr<TCustomValue> clone = c.value->Clone();
    EXPECT_EQ(&c.value->ClassType(), &clone->ClassType());
    EXPECT_TRUE(TCustomValue::SameAs(c.value.get(), clone.get()));
  }
}

TEST_F(ValuesTest, NilAndUnregisteredCodes) {
  EXPECT_EQ(nullptr, ValueToCell(nullptr));
  EXPECT_EQ(nullptr, CellToValue(nullptr));
  EXPECT_EQ(nullptr, FindValueClass(255));

  const std::uint8_t code = 255;
  // The cell is well formed, but its one byte is a code without a class, which FindValueClass
  // reports as nil and CellToValue as an error.
  TCellHolder cell(MakeCell(kCellRoute, &code, 1));
  EXPECT_THROW_MSG(CellToValue(cell.get()), EKRException, "Нет класса значения с кодом 255");

  // Cells that hold no type code at all.
  TCellHolder empty(MakeCell(kCellRoute, nullptr, 0));
  EXPECT_THROW_MSG(CellToValue(empty.get()), EKRException, "Несовпадение типов");
  // C9 is 201, the code of TIntValue, so the refusal has to come from the cell's kind, looked at
  // before the code.
  TCellHolder str(StringToCell("\xC9"));  // a STR cell whose first byte is a registered code
  EXPECT_THROW_MSG(CellToValue(str.get()), EKRException, "Несовпадение типов");
}

TEST_F(ValuesTest, LoadingChecksTheCode) {
  TCellHolder textCell(ValueToCell(Text("abc").get()));
  TIntValue target;
  target.Value = 7;
  EXPECT_THROW_MSG(LoadValueFromCell(target, textCell.get()), EKRException, "Несовпадение типов");
  // The code 202 in the cell is compared with the target's 201 before the value is read. Without
  // that the length byte and "abc" would pass as the four bytes of an integer and replace the 7.
  EXPECT_EQ(7, target.Value);
  EXPECT_THROW_MSG(TCustomValue::CreateFromCell(&TIntValue::ClassInfo(), textCell.get()),
                   EKRException, "Несовпадение типов");

  LoadValueFromCell(target, nullptr);  // nil cell: nothing
  EXPECT_EQ(7, target.Value);

  TCellHolder intCell(ValueToCell(Int(99).get()));
  LoadValueFromCell(target, intCell.get());
  EXPECT_EQ(99, target.Value);
}

TEST_F(ValuesTest, ShortCellsAreRefusedNotOverread) {
  // The codes are valid and the bytes after them fall short: an integer needs four and gets three,
  // a text announces ten and has two. ReadValueBytes notices through the end pointer, so the read
  // stops at the cell's end.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;  // type code first
  } cases[] = {
      {"integer of 3 bytes", {201, 1, 2, 3}},
      {"text longer than its cell", {202, 10, 'a', 'b'}},
      {"integer without bytes", {201}},
      {"text without its length byte", {202}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCellHolder cell(MakeCell(kCellRoute, c.data.data(), c.data.size()));
    EXPECT_THROW_MSG(CellToValue(cell.get()), EKRException, "Несовпадение размера данных");
  }
}

TEST_F(ValuesTest, SameAsCompareClassesFirst) {
  std::unique_ptr<TCustomValue> text = Text("5");
  std::unique_ptr<TCustomValue> number = Int(5);
  std::unique_ptr<TCustomValue> other = std::make_unique<TOtherTextValue>();
  static_cast<TTextValue&>(*other).Value = "5";
  // Both print as 5, so equal text must not make them equal values.
  EXPECT_TEXT_EQ(text->ToText(), number->ToText());
  EXPECT_FALSE(TCustomValue::SameAs(text.get(), number.get()));
  EXPECT_FALSE(TCustomValue::SameAs(text.get(), other.get()));  // a descendant is another class
  EXPECT_TRUE(TCustomValue::SameAs(nullptr, nullptr));
  EXPECT_FALSE(TCustomValue::SameAs(text.get(), nullptr));
  EXPECT_FALSE(TCustomValue::SameAs(nullptr, text.get()));
  EXPECT_FALSE(TCustomValue::SameAs(Int(5).get(), Int(6).get()));
}

TEST_F(ValuesTest, TextAndEmptiness) {
  EXPECT_TEXT_EQ("[nil]", ValueToText(nullptr));
  // TMarkValue has no ToText of its own, and the inherited one gives the class name. The clone
  // lives until the end of the statement, long enough for the call.
  EXPECT_TEXT_EQ("TMarkValue", ValueToText(TMarkValue().Clone().get()));
  EXPECT_TRUE(ValueIsEmpty(nullptr));
  EXPECT_TRUE(ValueIsEmpty(Int(0).get()));
  EXPECT_FALSE(ValueIsEmpty(Int(1).get()));
  // Holding no bytes is not being empty: IsEmpty is not overridden here and gives false.
  EXPECT_FALSE(ValueIsEmpty(TMarkValue().Clone().get()));
}

TEST_F(ValuesTest, FirstRegisteredClassWinsAndOnlyValuesRegister) {
  // TTextValue and TOtherTextValue share code 202; both stay in the registry.
  EXPECT_EQ(&TTextValue::ClassInfo(), FindValueClass(202));
  TOtherTextValue other;
  other.Value = "x";
  TCellHolder cell(ValueToCell(&other));
  // The cell keeps only the code, so a TOtherTextValue comes back as a TTextValue.
  EXPECT_EQ(&TTextValue::ClassInfo(), &CellToValue(cell.get())->ClassType());

  EXPECT_THROW_MSG(RegisterValueClasses({&TNotAValue::ClassInfo()}), EKRException,
                   "Класс \"TNotAValue\" не является классом значения");
  EXPECT_THROW_MSG(RegisterValueClasses({&TCustomValue::ClassInfo()}), EKRException,
                   "Класс \"TCustomValue\" не является классом значения");
}

TEST_F(ValuesTest, ValueListOwnsItsValues) {
  TValueList list;
  EXPECT_EQ(omObject, list.OwnMode());
  EXPECT_EQ(0, list.AddValue(Int(1)));
  EXPECT_EQ(1, list.AddValue(Text("два")));
  EXPECT_TEXT_EQ("два", list.GetValue(1)->ToText());
  EXPECT_TEXT_EQ("1", list.GetValue(0)->ToText());
  EXPECT_THROW(list.GetValue(2), plat::EListError);
  list.Delete(0);  // freed by the list (the sanitizer sees a leak or double free otherwise)
  // The later value has moved down to index 0.
  EXPECT_TEXT_EQ("два", list.GetValue(0)->ToText());
}

}  // namespace
}  // namespace kr

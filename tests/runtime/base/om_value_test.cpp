/*
 * Checks that a typed value object survives being written to bytes and read back, wrapped in a
 * cell, cloned, replaced or handed over, and that bad input is refused. The binary form is an
 * 8-byte header, four bytes of type id and four of physical kind, followed by a cell tree. The
 * fixture installs a standard declaration as the value session, because type ids are looked up in
 * it when the inner value object is made. Class registration has to come first, as a cell finds
 * its value class by code.
 */
#include "runtime/base/om_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/values/value_tree.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "runtime/runtime_start.h"
#include "support/text_print.h"

namespace kr {
namespace {

constexpr std::int32_t kStringType = 10;
constexpr std::int32_t kDateType = 11;
constexpr std::int32_t kNumberType = 15;

// The standard declaration as the calling thread's session declaration.
class TDeclSession : public TValueSession {
 public:
  // Decl is built before the constructor body runs, so the session is complete when it is
  // installed. The session it displaces is kept, and the destructor body puts it back before Decl
  // is destroyed.
  TDeclSession() : Decl(CreateStandardDeclaration(nullptr)) { Previous = SetValueSession(this); }
  ~TDeclSession() override { SetValueSession(Previous); }
  TDeclaration* Declaration() override { return Decl.get(); }
  TObjId CurrentUserObject() override { return 0; }

  std::unique_ptr<TDeclaration> Decl;
  TValueSession* Previous = nullptr;
};

class OMValueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterRuntimeClasses(); }

  // With a null text GetVal is not called here, so the value has its type and kind but no value
  // object yet.
  static std::unique_ptr<TOMValue> Value(std::int32_t type, std::uint8_t phys, const char* text) {
    auto value = std::make_unique<TOMValue>(type, phys);
    if (text) TCustomVal::SetText(value->GetVal(), text);
    return value;
  }
  // WriteBinary moves place past what it writes, so the final position must lie exactly DataSize
  // bytes on. A short or long write shows up here for each test that takes its bytes from this
  // helper.
  static std::vector<std::uint8_t> Binary(const TOMValue& value) {
    std::vector<std::uint8_t> bytes(value.DataSize());
    std::uint8_t* place = bytes.data();
    value.WriteBinary(place);
    EXPECT_EQ(bytes.data() + bytes.size(), place);
    return bytes;
  }

  // GoogleTest builds a new fixture object per test, so tests do not share a declaration. Values
  // local to a test body are gone before this member is destroyed.
  TDeclSession Session;
};

TEST_F(OMValueTest, BinaryFormKeepsTypeKindAndValue) {
  struct Case {
    const char* name;
    std::int32_t type;
    std::uint8_t phys;
    const char* text;  // nil: the value object is left empty
  };
  const Case cases[] = {
      {"text", kStringType, PhysSingle, "Иванов"},
      {"empty text", kStringType, PhysSingle, nullptr},
      {"number", kNumberType, PhysSingle, "12,5"},
      {"date", kDateType, PhysSingle, "01.02.2024"},
      {"reference bits and spare bits kept", kStringType, PhysSingleRef | 0x03, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TOMValue> value = Value(c.type, c.phys, c.text);
    std::vector<std::uint8_t> bytes = Binary(*value);
    // Stops the test on failure, because the loads below read at offsets 0, 4 and 8 and need those
    // bytes to exist.
    ASSERT_GE(bytes.size(), 8u + 12u);
    EXPECT_EQ(static_cast<std::uint32_t>(c.type), LoadLE32(bytes.data()));
    EXPECT_EQ(c.phys, LoadLE32(bytes.data() + 4));  // widened, high bytes 0
    // The tree records its own size, which must account for all bytes after the header: a form of
    // 30 bytes needs a tree of 22.
    EXPECT_EQ(bytes.size() - 8, CellSize(reinterpret_cast<PConstCell>(bytes.data() + 8)));

    // Read into a value made without a type, with spare bytes after the form.
    bytes.push_back(0xEE);
    TOMValue back;
    const std::uint8_t* place = bytes.data();
    back.ReadBinary(place, bytes.data() + bytes.size());
    // The reader takes the length from the form and not from the end of the buffer, so the added
    // 0xEE stays unread and place points at it.
    EXPECT_EQ(bytes.data() + bytes.size() - 1, place);
    EXPECT_EQ(c.type, back.TypeId());
    EXPECT_EQ(c.phys, back.PhysKind());
    EXPECT_TEXT_EQ(TCustomVal::GetText(value->GetVal()), TCustomVal::GetText(back.GetVal()));
    EXPECT_EQ(value->IsEmpty(), back.IsEmpty());
    // GetVal was called on both values just above, so the null text case also shows that asking
    // for the value object does not make the value count as filled.
    EXPECT_EQ(c.text == nullptr, back.IsEmpty());

    // And as a value cell, found by its code.
    TCellHolder cell(ValueToCell(value.get()));
    std::unique_ptr<TCustomValue> fromCell = CellToValue(cell.get());
    ASSERT_EQ(&TOMValue::ClassInfo(), &fromCell->ClassType());
    EXPECT_TEXT_EQ(value->ToText(), fromCell->ToText());
  }
}

TEST_F(OMValueTest, TextNamesTheValueClass) {
  std::unique_ptr<TOMValue> value = Value(kStringType, PhysSingle, "Иванов");
  EXPECT_TEXT_EQ(value->GetVal()->ClassType().ClassName() + " = \"Иванов\"", value->ToText());
}

TEST_F(OMValueTest, ValueObjectIsMadeOnlyForSingleValuesOfDeclaredTypes) {
  struct Case {
    const char* name;
    std::int32_t type;
    std::uint8_t phys;
    const char* error;
  };
  // The first three rows pair a declared type with a refused kind, the last three a good kind with
  // an unknown id, so each message has one possible cause.
  const Case cases[] = {
      {"array", kStringType, PhysArray, "Не поддерживаемая физика"},
      {"inner list", kStringType, PhysInnerList, "Не поддерживаемая физика"},
      {"outer list", kStringType, PhysOuterListRef, "Не поддерживаемая физика"},
      {"type 0", 0, PhysSingle, "Тип 0 не найден"},
      {"negative type", -5, PhysSingle, "Тип -5 не найден"},
      {"type past the declaration", 1000000, PhysSingle, "Тип 1000000 не найден"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOMValue value(c.type, c.phys);
    EXPECT_TRUE(value.IsEmpty());  // asking does not make the value object
    // The constructor accepts any of these pairs without an error; the kind and the id are checked
    // when the value object is first asked for.
    EXPECT_THROW_MSG(value.GetVal(), EKRException, c.error);
  }
  // Interval kind: the value object carries the complex part.
  TOMValue interval(kNumberType, PhysInterval);
  EXPECT_EQ(vcInterval, interval.GetVal()->Complex);
}

// Both sides hold the same type and text, so the refusal cannot come from a difference between
// them.
TEST_F(OMValueTest, ComparingIsRefused) {
  std::unique_ptr<TOMValue> a = Value(kStringType, PhysSingle, "a");
  std::unique_ptr<TOMValue> b = Value(kStringType, PhysSingle, "a");
  EXPECT_THROW_MSG(a->IsEqualTo(*b), EKRException, "Не поддерживается");
}

// Bytes from files and peers: every damaged form raises, leaves the value as it was and the
// cursor where it stood.
TEST_F(OMValueTest, DamagedBinaryFormIsRefusedAndChangesNothing) {
  std::unique_ptr<TOMValue> source = Value(kNumberType, PhysSingle, "7");
  const std::vector<std::uint8_t> good = Binary(*source);
  // Edits a fresh copy, so good stays intact and the damage of one row does not carry into the
  // next.
  auto damaged = [&](auto change) {
    std::vector<std::uint8_t> bytes = good;
    change(bytes);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;  // the message starts with it
  };
  // Offsets in the form are 0 for the type, 4 for the kind, 8 for the three-byte tree size and 12
  // for the root reference. Cutting to 10 bytes therefore leaves the header and two bytes of tree.
  // A tree size of 0 is reported as a damaged tree, while 0xFFFFFF exceeds the bytes at hand and
  // is reported as a size mismatch.
  const Case cases[] = {
      {"nothing", {}, "Несовпадение размера данных"},
      {"part of the header", {10, 0, 0, 0, 0}, "Несовпадение размера данных"},
      {"header without tree", {10, 0, 0, 0, 0, 0, 0, 0}, "Несовпадение размера данных"},
      {"cut tree header", damaged([](auto& b) { b.resize(10); }), "Несовпадение размера данных"},
      {"tree cut short", damaged([](auto& b) { b.pop_back(); }), "Несовпадение размера данных"},
      {"tree size 0", damaged([](auto& b) { StoreLE24(b.data() + 8, 0); }),
       "Повреждено дерево ячеек"},
      {"tree size beyond 8 MB", damaged([](auto& b) { StoreLE24(b.data() + 8, 0xFFFFFF); }),
       "Несовпадение размера данных"},
      {"root reference outside", damaged([](auto& b) { StoreLE32(b.data() + 12, 0x7FFFFFF0); }),
       "Повреждено дерево ячеек"},
      {"unknown type", damaged([](auto& b) { StoreLE32(b.data(), 99999); }), "Тип 99999 не найден"},
      {"array kind", damaged([](auto& b) { b[4] = PhysArray; }), "Не поддерживаемая физика"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target differs from the source in both type and text, so even a partly applied read
    // would be noticed below.
    std::unique_ptr<TOMValue> target = Value(kStringType, PhysSingle, "прежнее");
    const std::uint8_t* begin = c.bytes.data();
    const std::uint8_t* place = begin;
    try {
      target->ReadBinary(place, begin + c.bytes.size());
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      // Searching backwards from position 0 can match only at position 0, so a result of 0 means
      // the message starts with the expected text.
      EXPECT_EQ(0u, std::string(error.what()).rfind(c.error, 0)) << test::Utf8(error.what());
    }
    EXPECT_EQ(begin, place);
    EXPECT_EQ(kStringType, target->TypeId());
    EXPECT_TEXT_EQ("прежнее", TCustomVal::GetText(target->GetVal()));
  }
}

TEST_F(OMValueTest, ReadingAnotherTypeReplacesTheValueObject) {
  std::unique_ptr<TOMValue> number = Value(kNumberType, PhysSingle, "42");
  const std::vector<std::uint8_t> bytes = Binary(*number);
  std::unique_ptr<TOMValue> target = Value(kStringType, PhysSingle, "текст");
  const std::uint8_t* place = bytes.data();
  target->ReadBinary(place, bytes.data() + bytes.size());
  EXPECT_EQ(kNumberType, target->TypeId());
  // Compares pointers: the new value object must refer to the type held by the session's
  // declaration.
  EXPECT_EQ(target->GetVal()->Type, Session.Decl->Types->TypeByIDT(kNumberType));
  EXPECT_TEXT_EQ("42", TCustomVal::GetText(target->GetVal()));
}

TEST_F(OMValueTest, CopiesCarryTypeAndValue) {
  std::unique_ptr<TOMValue> value = Value(kStringType, PhysSingle, "Петров");
  std::unique_ptr<TCustomValue> clone = value->Clone();
  auto* copy = dynamic_cast<TOMValue*>(clone.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(kStringType, copy->TypeId());
  EXPECT_NE(value->GetVal(), copy->GetVal());  // a copy, not the same object
  EXPECT_TEXT_EQ("Петров", TCustomVal::GetText(copy->GetVal()));

  // From another value class: nothing.
  TOMValue untouched(kNumberType, PhysSingle);
  // A minimal value class that shares only the base with TOMValue, so CopyFrom meets a source it
  // cannot take a type or value from.
  class TOtherValue : public TCustomValue {
   public:
    std::uint8_t GetKind() const override { return 250; }
    void WriteBinary(std::uint8_t*&) const override {}
    void ReadBinary(const std::uint8_t*&, const std::uint8_t*) override {}
    void CopyFrom(const TCustomValue&) override {}
  } other;
  untouched.CopyFrom(other);
  EXPECT_EQ(kNumberType, untouched.TypeId());
  EXPECT_TRUE(untouched.IsEmpty());
}

TEST_F(OMValueTest, ValueObjectCanBeReplacedAndHandedOver) {
  std::unique_ptr<TOMValue> value = Value(kStringType, PhysSingle, "один");
  const std::size_t sizeBefore = value->DataSize();  // keeps an image of "один"
  std::unique_ptr<TOMValue> other = Value(kStringType, PhysSingle, "другое значение");
  value->SetVal(other->ExtractVal());
  EXPECT_TRUE(other->IsEmpty());
  // The texts have 4 and 15 characters, so an unchanged size would mean the old image was still in
  // use.
  EXPECT_NE(sizeBefore, value->DataSize());  // the kept image went with the old value object
  std::unique_ptr<TOMValue> back(new TOMValue);
  const std::vector<std::uint8_t> bytes = Binary(*value);
  const std::uint8_t* place = bytes.data();
  back->ReadBinary(place, bytes.data() + bytes.size());
  EXPECT_TEXT_EQ("другое значение", TCustomVal::GetText(back->GetVal()));

  std::unique_ptr<TCustomVal> taken = value->ExtractVal();
  ASSERT_NE(nullptr, taken);
  EXPECT_TRUE(value->IsEmpty());
}

// The value object is handed out for changing in place: a form written after a change holds the
// change, whatever was measured before.
TEST_F(OMValueTest, AChangeInPlaceReachesTheNextForm) {
  std::unique_ptr<TOMValue> value = Value(kStringType, PhysSingle, "до");
  TCellHolder before(ValueToCell(value.get()));
  // Measuring and writing the first cell both happen before the change, so anything kept from
  // either would be out of date by the time the second cell is made.
  value->DataSize();
  TCustomVal::SetText(value->GetVal(), "после изменения");
  TCellHolder after(ValueToCell(value.get()));
  std::unique_ptr<TCustomValue> back = CellToValue(after.get());
  EXPECT_TEXT_EQ("после изменения",
                 TCustomVal::GetText(static_cast<TOMValue*>(back.get())->GetVal()));
}

TEST_F(OMValueTest, RegisteredUnderCodeEightOnce) {
  // The suite has registered the classes already, so these are repeated calls; they must leave
  // code 8 pointing at the same class.
  RegisterRuntimeClasses();
  RegisterRuntimeClasses();
  EXPECT_EQ(&TOMValue::ClassInfo(), FindValueClass(8));
  EXPECT_EQ(8, TOMValue().GetKind());
}

}  // namespace
}  // namespace kr

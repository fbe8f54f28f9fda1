/*
 * Checks the address value classes derived from TOMAddr: their stored bytes, texts, equality,
 * validity, copying and paths, their conversion to and from metadata addresses, and the address
 * fields of TObjAddrMaker. Small makers build the samples; BodyHex and BodyOf turn an address into
 * a cell and cut off its leading bytes, while ValueCell goes the other way and wraps hand-made or
 * damaged bytes for reading. The kind code in front of a body ties the two directions together, as
 * it selects the class that reads the rest. Texts also depend on shared state, the AddrDisplay
 * pointer of the metadata services, which DisplayGuard sets for a test.
 */
#include "metadata/addr/om_addr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decl_test_support.h"
#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell.h"
#include "foundation/containers/class_list.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/values.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/declaration.h"
#include "metadata/model/meta_path.h"
#include "metadata_services_scope.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddType;

// A registered value class that is not an address (a code the engine does not use).
class TPlainValue : public TCustomValue {
 public:
  KR_CLASS(TPlainValue, TCustomValue)
  std::uint8_t GetKind() const override { return 230; }
  // The class has no fields, so writing, reading and copying do nothing. The tests need only its
  // registered kind code and the fact that it does not derive from TOMAddr.
  void WriteBinary(std::uint8_t*&) const override {}
  void ReadBinary(const std::uint8_t*&, const std::uint8_t*) override {}
  void CopyFrom(const TCustomValue&) override {}
};

// Can be called from several tests: the function's static is initialised once per process, so the
// registration runs once. The comma expression discards the call's result and gives the static its
// value, true.
void RegisterPlainValueClass() {
  static const bool registered = (RegisterValueClasses({&TPlainValue::ClassInfo()}), true);
  (void)registered;
}

// --- Makers of sample addresses ----------------------------------------------------------------

TGUID SampleGuid() {
  // The bytes of each part differ, so a wrong byte order shows: D1 is stored as e4 d7 b1 8a, while
  // D4 keeps its order. The zero byte within D4 checks that the text form prints it as two digits,
  // "1F00".
  TGUID guid;
  guid.D1 = 0x8AB1D7E4;
  guid.D2 = 0x0C3F;
  guid.D3 = 0x4E7A;
  const std::uint8_t d4[8] = {0x9B, 0x2D, 0x1F, 0x00, 0xA5, 0xC3, 0xE6, 0xD2};
  std::memcpy(guid.D4, d4, 8);
  return guid;
}

// Type 7 with the steps {3, 0} and {5, 2}, one without an element and one with it, so the texts
// show both forms. Each call builds a new object, which the caller may change.
std::unique_ptr<TOMTypeAddr> TypeWithPath() {
  auto address = std::make_unique<TOMTypeAddr>(7);
  address->AddStep(3, 0);
  address->AddStep(5, 2);
  return address;
}

// An object address's raw value: IDO, IDE, then steps {IDA, IDE}.
std::vector<std::uint8_t> RawObjectAddress(std::uint32_t ido, std::int32_t ide,
                                           std::vector<std::pair<std::uint16_t, std::uint32_t>> steps) {
  // Eight bytes of header and eight for each step, so two steps make 24. The zero fill matters: a
  // step's IDA takes two bytes and its IDE starts at the fourth, so the two bytes between are not
  // written below and must compare as zero.
  std::vector<std::uint8_t> raw(8 + 8 * steps.size(), 0);
  StoreLE32(&raw[0], ido);
  StoreLE<std::int32_t>(&raw[4], ide);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // For the second step, i = 1, IDA lands at offset 16 and IDE at 20.
    StoreLE16(&raw[8 + 8 * i], steps[i].first);
    StoreLE32(&raw[12 + 8 * i], steps[i].second);
  }
  return raw;
}

// Goes through SetDataAddrBytes, so a sample passes the same size check as bytes from elsewhere.
// Extra is not part of these bytes; tests that need it set it afterwards.
std::unique_ptr<TOMDObjAddr> DObj(std::uint32_t ido, std::int32_t ide,
                                  std::vector<std::pair<std::uint16_t, std::uint32_t>> steps) {
  auto address = std::make_unique<TOMDObjAddr>();
  std::vector<std::uint8_t> raw = RawObjectAddress(ido, ide, std::move(steps));
  address->SetDataAddrBytes(raw.data(), raw.size());
  return address;
}

// Hexadecimal digits written in groups: the blanks dropped.
std::string Hex(std::string spaced) {
  // The parameter is a copy of the caller's text, so it can be changed in place and returned.
  std::erase(spaced, ' ');
  return spaced;
}

// The body of a value cell as hexadecimal digits (the header and the kind code cut off).
std::string BodyHex(const TCustomValue& value) {
  // Ten digits are five bytes: four of cell header and one of kind code. In "1600000a 02 ..." the
  // body starts right after the 02.
  TCellHolder cell(ValueToCell(&value));
  return CellToHex(cell.get()).substr(10);
}

// A kind-10 value cell with the given kind code and body bytes.
TCellHolder ValueCell(std::uint8_t code, const std::vector<std::uint8_t>& body) {
  // The kind code must be the first data byte, since reading takes the class from it. MakeCell
  // then adds the header, so the callers give only code and body.
  std::vector<std::uint8_t> data{code};
  data.insert(data.end(), body.begin(), body.end());
  return TCellHolder(MakeCell(kCellRoute, data.data(), data.size()));
}

std::vector<std::uint8_t> BodyOf(const TCustomValue& value) {
  // The holder keeps the cell alive until the bytes between the two pointers are copied into the
  // result. The + 1 skips the kind code, which makes this the inverse of ValueCell.
  TCellHolder cell(ValueToCell(&value));
  return {CellData(cell.get()) + 1, CellData(cell.get()) + CellDataSize(cell.get())};
}

// A facade stand-in for the text forms.
class TTestDisplay : public TOMAddrDisplay {
 public:
  // Answers by IDT alone and leaves the path aside, so type 7 gets the same text with or without
  // steps. False means no text is known, and the address then prints "[nil]".
  bool TypeInfoText(const TOMTypeAddr& address, std::string& text) override {
    if (address.IDT != 7) return false;
    text = "Type=Склад(7)";
    return true;
  }
  // Looks at IDA alone. A socket address is described through this method too, which is why a
  // socket on attribute 4 shows the attribute's text.
  bool AttrInfoText(const TOMAttrAddr& address, std::string& text) override {
    if (address.IDA != 4) return false;
    text = "Attr=Склад(7).Адрес(4), ValT=Строка(10), []";
    return true;
  }
  bool VarName(std::int32_t varID, std::string& name) override {
    if (varID != 5) return false;
    name = "Курс";
    return true;
  }
};

// Sets the display for as long as the guard lives. It holds only a pointer, so the display must be
// declared before the guard in order to outlive it.
class DisplayGuard {
 public:
  explicit DisplayGuard(TOMAddrDisplay* display)
      : FInstalled(test::WithMetadata(
            [display](TMetadataServices& metadata) { metadata.AddrDisplay = display; })) {}

 private:
  plat::TScopedEngineServices FInstalled;
};

// --- Registry and stored form ------------------------------------------------------------------

TEST(OMAddrStoredForm, KindCodesFindTheAddressClasses) {
  RegisterOMAddrClasses();
  RegisterOMAddrClasses();  // once, however often
  const std::pair<std::uint8_t, TClass> expected[] = {
      {1, &TOMTypeAddr::ClassInfo()},    {2, &TOMAttrAddr::ClassInfo()}, {3, &TOMSocketAddr::ClassInfo()},
      {4, &TOMFormAddrOld::ClassInfo()}, {5, &TOMDObjAddr::ClassInfo()}, {6, &TOMVarAddr::ClassInfo()},
      {10, &TOMFormAddr::ClassInfo()}};
  // Both directions must agree: reading finds the class by its code, and writing stores what
  // GetKind returns. If they differed, a stored address would come back as another class or not at
  // all.
  for (const auto& [code, valueClass] : expected) {
    EXPECT_EQ(FindValueClass(code), valueClass) << int{code};
    EXPECT_EQ(valueClass->CreateAs<TCustomValue>()->GetKind(), code);
  }
  // The two base classes exist only to be derived from, so the class registry must refuse to
  // create them.
  EXPECT_FALSE(TOMAddr::ClassInfo().CanCreate());
  EXPECT_FALSE(TOMPathAddr::ClassInfo().CanCreate());
}

TEST(OMAddrStoredForm, AttributeAddressIsSeventeenBytesAfterItsKindByte) {
  const TOMAttrAddr address(7, 4, 0);
  // 17 is 4 for the text length, 1 for the step count and 4 each for IDT, IDA and Elem. With the
  // kind code and the four header bytes the cell has 22 bytes, the 0x16 at its start.
  EXPECT_EQ(address.DataSize(), 17u);
  TCellHolder cell(ValueToCell(&address));
  // Header: total 22 bytes, kind 10; kind code 2; text length 0; no steps; IDT 7; IDA 4; Elem 0.
  EXPECT_EQ(CellToHex(cell.get()), Hex("1600000a 02 00000000 00 07000000 04000000 00000000"));
  std::unique_ptr<TCustomValue> back = CellToValue(cell.get());
  // The class is asserted first because the cast two lines below relies on it.
  ASSERT_EQ(&back->ClassType(), &TOMAttrAddr::ClassInfo());
  EXPECT_TRUE(TCustomValue::SameAs(back.get(), &address));
  EXPECT_TRUE(TOMAddr::IsValid(static_cast<TOMAddr*>(back.get())));
}

// Fixes the byte layout of each kind. A change here means that addresses already stored can no
// longer be read.
TEST(OMAddrStoredForm, BodiesOfEachLevelInOrder) {
  auto socket = std::make_unique<TOMSocketAddr>(7, 4, 2);
  socket->AddStep(3, 1);
  socket->SetElem(9);
  socket->Text = "ab";
  socket->IsText = true;
  // The text length 2 and "ab" come first, then one step {3, 1}, and only then IDT 7, IDA 4, Elem
  // 9 and IDS 2. The step count takes one byte, every other number four.
  EXPECT_EQ(BodyHex(*socket), Hex("02000000 6162 01 03000000 01000000 07000000 04000000 09000000 02000000"));
  // This kind has no path, so there is no step count byte: IDT follows the text length directly.
  EXPECT_EQ(BodyHex(TOMFormAddrOld(7, 3)), Hex("00000000 07000000 03000000"));
  EXPECT_EQ(BodyHex(TOMVarAddr(-2)), Hex("00000000 feffffff"));
  // The GUID as held in memory: D1, D2, D3 little-endian, then D4.
  EXPECT_EQ(BodyHex(TOMFormAddr(7, SampleGuid())),
            Hex("00000000 07000000 e4d7b18a 3f0c 7a4e 9b2d1f00a5c3e6d2"));
  auto dobj = DObj(15, 0, {{3, 0}});
  dobj->Extra = 6;
  // After the empty text come Extra 6 and the size 0x10, that is 8 bytes of header and 8 for the
  // one step, and then the raw object address itself.
  EXPECT_EQ(BodyHex(*dobj), Hex("00000000 06000000 10000000 0f000000 00000000 0300 0000 00000000"));
  // An unset address stores the size 0, not a header filled with zeros, and so stays distinct from
  // the address of object 0.
  EXPECT_EQ(BodyHex(TOMDObjAddr()), Hex("00000000 00000000 00000000"));
}

// Each kind comes back from its stored form as an equal object of its class, with the fields
// that equality leaves out (text part, Extra) intact.
TEST(OMAddrStoredForm, EachKindRoundTrips) {
  std::vector<std::unique_ptr<TOMAddr>> cases;
  cases.push_back(TypeWithPath());
  cases.push_back(std::make_unique<TOMTypeAddr>(0));
  auto attr = std::make_unique<TOMAttrAddr>(7, 4, 3);
  attr->AddStep(2, 0);
  cases.push_back(std::move(attr));
  cases.push_back(std::make_unique<TOMSocketAddr>(7, 4, 2));
  cases.push_back(std::make_unique<TOMFormAddrOld>(7, 3));
  cases.push_back(DObj(15, -1, {{3, 0}, {5, 2}}));
  cases.push_back(std::make_unique<TOMDObjAddr>());
  cases.push_back(std::make_unique<TOMVarAddr>(5));
  cases.push_back(std::make_unique<TOMFormAddr>(7, SampleGuid()));
  auto textForm = std::make_unique<TOMAttrAddr>(0, 0, 0);
  textForm->IsText = true;
  textForm->Text = "Склад.Адрес";
  cases.push_back(std::move(textForm));
  auto full = TypeWithPath();
  // Extends the two steps of the sample to 255 with default ones, the largest count the single
  // count byte can hold.
  full->SetPathCount(TOMPathAddr::kMaxPathSteps);
  cases.push_back(std::move(full));
  // Index 5 is the object address added sixth above. A case inserted before it would shift the
  // index and make this cast, and the one at the end, hit another class.
  static_cast<TOMDObjAddr&>(*cases[5]).Extra = 77;

  for (const auto& address : cases) {
    SCOPED_TRACE(address->ClassType().ClassName());
    TCellHolder cell(ValueToCell(address.get()));
    // The one extra byte is the kind code, which DataSize does not count.
    EXPECT_EQ(CellDataSize(cell.get()), address->DataSize() + 1);
    std::unique_ptr<TCustomValue> value = CellToValue(cell.get());
    ASSERT_EQ(&value->ClassType(), &address->ClassType());
    const auto& back = static_cast<const TOMAddr&>(*value);
    EXPECT_TRUE(TCustomValue::SameAs(&back, address.get()));
    EXPECT_EQ(back.IsText, address->IsText);
    EXPECT_TEXT_EQ(address->Text, back.Text);
    EXPECT_EQ(back.IsKindValid(), address->IsKindValid());
  }
  // The holder and the value are temporaries that live until the end of the full expression, long
  // enough for Extra to be read.
  EXPECT_EQ(
      static_cast<const TOMDObjAddr&>(*CellToValue(TCellHolder(ValueToCell(cases[5].get())).get())).Extra,
      77);
}

// The flag is not stored. Reading derives it from the text length, so an address written with a
// text but IsText false comes back as a text form, which is not valid and has no printable form
// although its IDT is 7.
TEST(OMAddrStoredForm, TextPartReadsBackAsTextForm) {
  TOMTypeAddr address(7);
  address.Text = "Склад";  // IsText follows the stored length, not the flag
  TCellHolder cell(ValueToCell(&address));
  TOMTypeAddr back;
  LoadValueFromCell(back, cell.get());
  EXPECT_TRUE(back.IsText);
  EXPECT_TEXT_EQ("Склад", back.Text);
  EXPECT_FALSE(TOMAddr::IsValid(&back));
  EXPECT_THROW_MSG(back.ToText(), EKRException, "TA.IsText !");
}

// Every truncation and every extension of a valid body is refused with a clear error, and the
// address being read keeps what it held.
TEST(OMAddrStoredForm, ShortOrLongBodiesAreRefused) {
  // One sample for each body shape. The socket has a text and a step, so cuts fall inside both
  // variable parts and inside the fixed numbers.
  std::vector<std::unique_ptr<TOMAddr>> samples;
  auto socket = std::make_unique<TOMSocketAddr>(7, 4, 2);
  socket->AddStep(3, 1);
  socket->Text = "x";
  samples.push_back(std::move(socket));
  samples.push_back(std::make_unique<TOMFormAddrOld>(7, 3));
  samples.push_back(DObj(15, 0, {{3, 0}}));
  samples.push_back(std::make_unique<TOMVarAddr>(5));
  samples.push_back(std::make_unique<TOMFormAddr>(7, SampleGuid()));
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample->ClassType().ClassName());
    const std::vector<std::uint8_t> body = BodyOf(*sample);
    // Runs from an empty body to one byte too many and leaves out the intact length. The variable
    // address has 8 bytes, so lengths 0 to 7 and 9 are tried.
    for (std::size_t length = 0; length <= body.size() + 1; ++length) {
      if (length == body.size()) continue;
      // The minimum keeps the end iterator inside the body in the last round, where length is one
      // more than its size; the missing byte is then appended.
      std::vector<std::uint8_t> damaged(body.begin(), body.begin() + std::min(length, body.size()));
      if (length > body.size()) damaged.push_back(0);
      SCOPED_TRACE("length " + std::to_string(length));
      TCellHolder cell = ValueCell(sample->GetKind(), damaged);
      // The reader starts as a clone of the sample, so a field overwritten before the refusal
      // would show as a difference below.
      std::unique_ptr<TCustomValue> reader = sample->Clone();
      EXPECT_THROW_MSG(LoadValueFromCell(*reader, cell.get()), EKRException, "Несовпадение размера данных");
      EXPECT_TRUE(TCustomValue::SameAs(reader.get(), sample.get()));
    }
  }
}

TEST(OMAddrStoredForm, DamagedLengthsAndKindsRaiseClearErrors) {
  // The size rows fail at different points. The socket row is a complete attribute body of 17
  // bytes, short only of IDS. The last two rows do contain all the bytes they announce, but 5 is
  // less than the header of 8, and 12 is the header plus half a step, so they get the message that
  // names the size.
  struct TCase {
    const char* name;
    std::uint8_t code;
    std::vector<std::uint8_t> body;
    const char* message;
  };
  const TCase cases[] = {
      {"text length beyond the body",
       1,
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 7, 0, 0, 0},
       "Несовпадение размера данных"},
      {"255 steps announced, none there", 1, {0, 0, 0, 0, 0xFF, 7, 0, 0, 0}, "Несовпадение размера данных"},
      {"socket without its IDS",
       3,
       {0, 0, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0},
       "Несовпадение размера данных"},
      {"object address size beyond the body",
       5,
       {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4},
       "Несовпадение размера данных"},
      {"object address shorter than its header",
       5,
       {0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5},
       "Неверный размер адреса объекта: 5"},
      {"object address with half a step",
       5,
       {0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0},
       "Неверный размер адреса объекта: 12"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCellHolder cell = ValueCell(c.code, c.body);
    EXPECT_THROW_MSG(CellToValue(cell.get()), EKRException, c.message);
  }
  // A cell of another kind code, or no value cell at all.
  TOMTypeAddr type(7);
  // The code in the cell is 2 while the reader is a type address with code 1. LoadValueFromCell
  // fills the given object and cannot switch its class, unlike CellToValue, which creates one.
  TCellHolder attrCell(ValueToCell(std::make_unique<TOMAttrAddr>(7, 4, 0).get()));
  EXPECT_THROW_MSG(LoadValueFromCell(type, attrCell.get()), EKRException, "Несовпадение типов");
  TCellHolder intCell(IntegerToCell(7));
  EXPECT_THROW_MSG(LoadValueFromCell(type, intCell.get()), EKRException, "Несовпадение типов");
  // Neither refused cell has changed the address.
  EXPECT_EQ(type.IDT, 7);
}

// Single-byte damage anywhere in a body never reads outside it (the sanitizers watch).
TEST(OMAddrStoredForm, CorruptedBytesNeverCrash) {
  // The text and the two steps give this body a text length, a text byte and an address size to
  // damage, so the lengths that steer reading are hit as well as plain values.
  auto dobj = DObj(15, 3, {{3, 0}, {5, 2}});
  dobj->Text = "t";
  auto socket = std::make_unique<TOMSocketAddr>(7, 4, 2);
  socket->AddStep(3, 1);
  const TOMAddr* samples[] = {dobj.get(), socket.get()};
  for (const TOMAddr* sample : samples) {
    const std::vector<std::uint8_t> body = BodyOf(*sample);
    for (std::size_t at = 0; at < body.size(); ++at) {
      // Zero, the largest positive signed byte and all bits set. In the high byte of a length the
      // last two make it huge or negative.
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
        std::vector<std::uint8_t> damaged = body;
        damaged[at] = value;
        TCellHolder cell = ValueCell(sample->GetKind(), damaged);
        // Both outcomes are accepted: many damaged bytes only change a number and still give a
        // readable address, others raise EKRException. An exception of another type escapes and
        // fails the test.
        try {
          std::unique_ptr<TCustomValue> read = CellToValue(cell.get());
          // When reading succeeds, the lengths it accepted must account for each byte of the body,
          // with none left over.
          EXPECT_EQ(read->DataSize(), damaged.size());
        } catch (const EKRException&) {
        }
      }
    }
  }
}

// --- Text forms --------------------------------------------------------------------------------

TEST(OMAddrText, FormsWithoutTheFacade) {
  // A factory, so each row builds its own address at the moment it is checked. The lambdas return
  // pointers to different classes, which std::function converts to the common base.
  struct TCase {
    std::function<std::unique_ptr<TOMAddr>()> make;
    const char* text;
  };
  const TCase cases[] = {
      {[] { return TypeWithPath(); }, "TypeAddr: IDT=7, [A=3, A=5:2] ([nil])"},
      {[] { return std::make_unique<TOMTypeAddr>(40); }, "TypeAddr: IDT=40 ([nil])"},
      {[] { return std::make_unique<TOMAttrAddr>(7, 4, 0); }, "AttrAddr: IDT=7, IDA=4, Elem=0 ([nil])"},
      {[] {
         // Steps are printed between IDT and IDA. A step's element is left out when it is 0, as in
         // "[A=3]", while the attribute's own Elem is printed even then.
         auto a = std::make_unique<TOMAttrAddr>(7, 4, 2);
         a->AddStep(3, 0);
         return a;
       },
       "AttrAddr: IDT=7, [A=3], IDA=4, Elem=2 ([nil])"},
      {[] { return std::make_unique<TOMSocketAddr>(7, 4, 2); },
       "SocketAddr: IDT=7, IDA=4, Elem=0, IDS=2 ([nil])"},
      {[] { return std::make_unique<TOMFormAddrOld>(7, 3); }, "Formddr: IDT=7, Index=3"},
      {[] { return std::make_unique<TOMFormAddr>(7, SampleGuid()); },
       "Formddr: IDT=7, UIDF={8AB1D7E4-0C3F-4E7A-9B2D-1F00A5C3E6D2} ()"},
      {[] { return std::make_unique<TOMDObjAddr>(); }, "DObjAddr: NIL"},
      {[] { return TOMDObjAddr::CreateByID(15); }, "DObjAddr: 15 "},
      {[] { return DObj(15, 3, {}); }, "DObjAddr: 15  [3]"},
      {[] {
         // Steps are separated by a slash, with a non-zero element after a dot. The header's IDE
         // follows in brackets only when it is not 0.
         return DObj(15, 0, {{3, 0}, {5, 2}});
       },
       "DObjAddr: 15 3/5.2"},
      {[] {
         // An object number above the signed 32-bit range must print as unsigned; taken as signed
         // it would read -294967296. The header's IDE is signed and prints as -1.
         return DObj(4000000000u, -1, {{3, 0}, {5, 2}});
       },
       "DObjAddr: 4000000000 3/5.2 [-1]"},
      {[] { return std::make_unique<TOMVarAddr>(0); }, "TOMVarAddr: 0"},
      {[] { return std::make_unique<TOMVarAddr>(5); }, "TOMVarAddr: [nil] (5)"},
  };
  for (const TCase& c : cases) EXPECT_TEXT_EQ(c.text, c.make()->ToText());
  EXPECT_TEXT_EQ("[nil]", ValueToText(nullptr));
}

TEST(OMAddrText, FacadeGivesDisplayTextsAndNames) {
  // Declared before the guard and so destroyed after it, which keeps the installed pointer valid
  // for the whole test.
  TTestDisplay display;
  DisplayGuard guard(&display);
  EXPECT_TEXT_EQ("TypeAddr: IDT=7, [A=3, A=5:2] (Type=Склад(7))", TypeWithPath()->ToText());
  // A display that answers false gives the same "[nil]" as having no display.
  EXPECT_TEXT_EQ("TypeAddr: IDT=8 ([nil])", TOMTypeAddr(8).ToText());
  EXPECT_TEXT_EQ("AttrAddr: IDT=7, IDA=4, Elem=0 (Attr=Склад(7).Адрес(4), ValT=Строка(10), [])",
                 TOMAttrAddr(7, 4, 0).ToText());
  EXPECT_TEXT_EQ("AttrAddr: IDT=7, IDA=5, Elem=0 ([nil])", TOMAttrAddr(7, 5, 0).ToText());
  EXPECT_TEXT_EQ("SocketAddr: IDT=7, IDA=4, Elem=0, IDS=1 (Attr=Склад(7).Адрес(4), ValT=Строка(10), [])",
                 TOMSocketAddr(7, 4, 1).ToText());
  EXPECT_TEXT_EQ("TOMVarAddr: \"Курс\" (5)", TOMVarAddr(5).ToText());
  EXPECT_TEXT_EQ("TOMVarAddr: [nil] (6)", TOMVarAddr(6).ToText());
}

TEST(OMAddrText, TextFormAddressesAreRefused) {
  TOMTypeAddr type(7);
  TOMAttrAddr attr(7, 4, 0);
  TOMSocketAddr socket(7, 4, 1);
  TOMVarAddr var(0);
  // The element type is spelled out because the four pointers have different types, from which no
  // common one would be deduced.
  for (TOMAddr* address : std::initializer_list<TOMAddr*>{&type, &attr, &socket, &var})
    address->IsText = true;
  EXPECT_THROW_MSG(type.ToText(), EKRException, "TA.IsText !");
  EXPECT_THROW_MSG(attr.ToText(), EKRException, "AA.IsText !");
  // The socket raises the message with the attribute's prefix, "AA", and not one of its own.
  EXPECT_THROW_MSG(socket.ToText(), EKRException, "AA.IsText !");
  // The variable address prints its number even with the flag set; only the three kinds above
  // refuse.
  EXPECT_TEXT_EQ("TOMVarAddr: 0", var.ToText());
}

// --- Equality, validity, copies ----------------------------------------------------------------

TEST(OMAddrEquality, Table) {
  // The helpers take an address over, change it and hand it back, so a row can be written as a
  // single expression.
  auto withText = [](std::unique_ptr<TOMAddr> a) {
    a->IsText = true;
    a->Text = "x";
    return a;
  };
  auto path = [](std::unique_ptr<TOMTypeAddr> a, std::vector<TOMPathStep> steps) {
    for (const TOMPathStep& s : steps) a->AddStep(s.IDA, s.Elem);
    return a;
  };
  auto extra = [](std::unique_ptr<TOMDObjAddr> a, std::int32_t value) {
    a->Extra = value;
    return a;
  };
  TGUID otherGuid = SampleGuid();
  // Flips the lowest bit of the last byte, 0xD2 to 0xD3, so the GUIDs differ only at the very end
  // and a comparison that stops early would miss it.
  otherGuid.D4[7] ^= 1;
  struct TCase {
    const char* name;
    std::unique_ptr<TOMAddr> a, b;
    bool equal;
  };
  // Filled by push_back because the rows own unique_ptrs, which cannot be copied out of an
  // initializer list.
  std::vector<TCase> cases;
  cases.push_back({"type: same IDT and path", TypeWithPath(), TypeWithPath(), true});
  cases.push_back(
      {"type: other IDT", std::make_unique<TOMTypeAddr>(7), std::make_unique<TOMTypeAddr>(8), false});
  cases.push_back({"type: path order", path(std::make_unique<TOMTypeAddr>(7), {{3, 0}, {5, 2}}),
                   path(std::make_unique<TOMTypeAddr>(7), {{5, 2}, {3, 0}}), false});
  cases.push_back({"type: step element", path(std::make_unique<TOMTypeAddr>(7), {{3, 0}}),
                   path(std::make_unique<TOMTypeAddr>(7), {{3, 1}}), false});
  cases.push_back({"type: path length", path(std::make_unique<TOMTypeAddr>(7), {{3, 0}}),
                   std::make_unique<TOMTypeAddr>(7), false});
  // Both have IDT 7 and no path. The class takes part in equality, so sharing all the inherited
  // fields is not enough.
  cases.push_back({"type vs attribute with that type part", std::make_unique<TOMTypeAddr>(7),
                   std::make_unique<TOMAttrAddr>(7, 4, 0), false});
  cases.push_back({"text part takes no part", withText(std::make_unique<TOMTypeAddr>(7)),
                   std::make_unique<TOMTypeAddr>(7), true});
  cases.push_back({"attribute: same", std::make_unique<TOMAttrAddr>(7, 4, 1),
                   std::make_unique<TOMAttrAddr>(7, 4, 1), true});
  cases.push_back({"attribute: element", std::make_unique<TOMAttrAddr>(7, 4, 1),
                   std::make_unique<TOMAttrAddr>(7, 4, 0), false});
  cases.push_back({"attribute: IDA", std::make_unique<TOMAttrAddr>(7, 4, 0),
                   std::make_unique<TOMAttrAddr>(7, 5, 0), false});
  cases.push_back({"attribute vs socket", std::make_unique<TOMAttrAddr>(7, 4, 0),
                   std::make_unique<TOMSocketAddr>(7, 4, 1), false});
  cases.push_back({"socket: IDS", std::make_unique<TOMSocketAddr>(7, 4, 1),
                   std::make_unique<TOMSocketAddr>(7, 4, 2), false});
  cases.push_back({"socket: same", std::make_unique<TOMSocketAddr>(7, 4, 1),
                   std::make_unique<TOMSocketAddr>(7, 4, 1), true});
  cases.push_back({"old form: index", std::make_unique<TOMFormAddrOld>(7, 1),
                   std::make_unique<TOMFormAddrOld>(7, 2), false});
  cases.push_back({"old form: same", std::make_unique<TOMFormAddrOld>(7, 1),
                   std::make_unique<TOMFormAddrOld>(7, 1), true});
  cases.push_back({"form: one GUID byte", std::make_unique<TOMFormAddr>(7, SampleGuid()),
                   std::make_unique<TOMFormAddr>(7, otherGuid), false});
  cases.push_back({"form: IDT", std::make_unique<TOMFormAddr>(7, SampleGuid()),
                   std::make_unique<TOMFormAddr>(8, SampleGuid()), false});
  cases.push_back({"form: same", std::make_unique<TOMFormAddr>(7, SampleGuid()),
                   std::make_unique<TOMFormAddr>(7, SampleGuid()), true});
  cases.push_back({"object: Extra takes no part", extra(DObj(15, 0, {{3, 0}}), 1),
                   extra(DObj(15, 0, {{3, 0}}), 2), true});
  cases.push_back({"object: header IDE", DObj(15, 0, {}), DObj(15, 1, {}), false});
  cases.push_back({"object: steps", DObj(15, 0, {{3, 0}}), DObj(15, 0, {{3, 1}}), false});
  // Both report object number 0, but one holds no address bytes and the other a header, so they
  // are different addresses.
  cases.push_back(
      {"object: unset vs object 0", std::make_unique<TOMDObjAddr>(), TOMDObjAddr::CreateByID(0), false});
  cases.push_back(
      {"object: both unset", std::make_unique<TOMDObjAddr>(), std::make_unique<TOMDObjAddr>(), true});
  cases.push_back({"variable: same", std::make_unique<TOMVarAddr>(5), std::make_unique<TOMVarAddr>(5), true});
  cases.push_back(
      {"variable: other", std::make_unique<TOMVarAddr>(5), std::make_unique<TOMVarAddr>(6), false});
  cases.push_back({"one nil", std::make_unique<TOMVarAddr>(5), nullptr, false});
  cases.push_back({"both nil", nullptr, nullptr, true});
  for (const TCase& c : cases) {
    // Compared both ways, since a check led by the left object's class could accept an attribute
    // as equal to a type but not the reverse. The nil row needs both orders too.
    EXPECT_EQ(TCustomValue::SameAs(c.a.get(), c.b.get()), c.equal) << c.name;
    EXPECT_EQ(TCustomValue::SameAs(c.b.get(), c.a.get()), c.equal) << c.name;
  }
}

// An address is valid when it is not in text form and each of its identifiers is set; Elem may be
// 0, and setting it does not make up for a missing IDA. Empty is a separate question: here only
// variable 0 answers yes, while an unset object address is invalid yet not empty.
TEST(OMAddrValidity, Table) {
  // Left as constructed, which the row "form with the null GUID" relies on being null.
  TGUID nullGuid;
  auto textForm = std::make_unique<TOMTypeAddr>(7);
  textForm->IsText = true;
  struct TCase {
    const char* name;
    std::unique_ptr<TOMAddr> address;
    bool valid;
    bool empty;
  };
  std::vector<TCase> cases;
  cases.push_back({"type", std::make_unique<TOMTypeAddr>(7), true, false});
  cases.push_back({"type without IDT", std::make_unique<TOMTypeAddr>(0), false, false});
  cases.push_back({"type in text form", std::move(textForm), false, false});
  cases.push_back({"attribute", std::make_unique<TOMAttrAddr>(7, 4, 0), true, false});
  cases.push_back({"attribute without IDA", std::make_unique<TOMAttrAddr>(7, 0, 1), false, false});
  cases.push_back({"attribute without IDT", std::make_unique<TOMAttrAddr>(0, 4, 0), false, false});
  cases.push_back({"socket", std::make_unique<TOMSocketAddr>(7, 4, 1), true, false});
  cases.push_back({"socket without IDS", std::make_unique<TOMSocketAddr>(7, 4, 0), false, false});
  cases.push_back({"socket without IDA", std::make_unique<TOMSocketAddr>(7, 0, 1), false, false});
  cases.push_back({"old form", std::make_unique<TOMFormAddrOld>(7, 1), true, false});
  cases.push_back({"old form without index", std::make_unique<TOMFormAddrOld>(7, 0), false, false});
  cases.push_back({"old form without IDT", std::make_unique<TOMFormAddrOld>(0, 1), false, false});
  cases.push_back({"form", std::make_unique<TOMFormAddr>(7, SampleGuid()), true, false});
  cases.push_back({"form with the null GUID", std::make_unique<TOMFormAddr>(7, nullGuid), false, false});
  cases.push_back({"form without IDT", std::make_unique<TOMFormAddr>(0, SampleGuid()), false, false});
  cases.push_back({"object", TOMDObjAddr::CreateByID(15), true, false});
  cases.push_back({"object 0", TOMDObjAddr::CreateByID(0), false, false});
  cases.push_back({"object unset", std::make_unique<TOMDObjAddr>(), false, false});
  cases.push_back({"variable", std::make_unique<TOMVarAddr>(5), true, false});
  cases.push_back({"variable 0", std::make_unique<TOMVarAddr>(0), false, true});
  for (const TCase& c : cases) {
    EXPECT_EQ(TOMAddr::IsValid(c.address.get()), c.valid) << c.name;
    EXPECT_EQ(c.address->IsEmpty(), c.empty) << c.name;
  }
  // Null is an accepted argument and counts as not valid, so callers need no check of their own.
  EXPECT_FALSE(TOMAddr::IsValid(nullptr));
}

// CopyFrom takes over the fields of the nearest class both sides share and leaves the others
// alone. Copying an attribute into a socket therefore sets IDA 4 and Elem 2 but keeps the socket's
// IDS 5.
TEST(OMAddrCopy, EachLevelCopiesWhatItShares) {
  auto source = std::make_unique<TOMAttrAddr>(7, 4, 2);
  source->AddStep(3, 1);
  source->Text = "t";
  source->IsText = true;

  TOMTypeAddr type(9);  // takes the type part
  type.CopyFrom(*source);
  EXPECT_EQ(type.IDT, 7);
  EXPECT_EQ(type.Path(), source->Path());
  EXPECT_TRUE(type.IsText);

  TOMSocketAddr socket(1, 1, 5);  // from a less derived class: its own IDS stays
  socket.CopyFrom(*source);
  EXPECT_EQ(socket.IDA, 4);
  EXPECT_EQ(socket.Elem, 2);
  EXPECT_EQ(socket.IDS, 5);

  TOMAttrAddr attr(1, 8, 9);  // from a type address: IDA and Elem stay
  attr.CopyFrom(TOMTypeAddr(3));
  EXPECT_EQ(attr.IDT, 3);
  EXPECT_EQ(attr.IDA, 8);
  EXPECT_EQ(attr.Elem, 9);
  EXPECT_EQ(attr.PathCount(), 0);
  EXPECT_FALSE(attr.IsText);

  // Its class shares no address level with the target, so the copy raises an exception instead of
  // leaving the target as it was without notice.
  TPlainValue notAnAddress;
  EXPECT_THROW_MSG(attr.CopyFrom(notAnAddress), plat::Exception, "Invalid class typecast");

  auto dobj = DObj(15, 0, {{3, 0}});
  dobj->Extra = 4;
  // Unlike equality, a clone must carry Extra along, so it is compared by itself.
  std::unique_ptr<TOMDObjAddr> copy = CloneOMAddr(dobj.get());
  EXPECT_EQ(copy->Extra, 4);
  EXPECT_EQ(copy->DataAddrBytes(), dobj->DataAddrBytes());
  // The template argument is given because nullptr alone has no address type to deduce.
  EXPECT_EQ(CloneOMAddr<TOMAddr>(nullptr), nullptr);
  // The static type is the base, yet the copy must keep the socket class and so its IDS.
  std::unique_ptr<TOMAddr> socketCopy = CloneOMAddr<TOMAddr>(&socket);
  EXPECT_EQ(&socketCopy->ClassType(), &TOMSocketAddr::ClassInfo());
}

// --- Paths and steps ---------------------------------------------------------------------------

TEST(OMAddrPath, StepsAreOneBasedAndBounded) {
  TOMAttrAddr address(7, 4, 2);
  address.AddStep(3, 0);
  address.AddStep(5, 1);
  // PathItem returns a reference into the path, so assigning to it changes the address itself.
  address.PathItem(2).Elem = 6;  // changed in place
  EXPECT_EQ(address.PathItem(2), (TOMPathStep{5, 6}));
  EXPECT_THROW_MSG(address.PathItem(0), plat::Exception, "List index out of bounds (0)");
  EXPECT_THROW_MSG(address.PathItem(3), plat::Exception, "List index out of bounds (3)");

  // Steps count the attribute itself after the path: two path steps and the attribute make three.
  // StepAt(3) is therefore {IDA 4, Elem 2}, and index 4 is the first one out of range.
  EXPECT_EQ(address.StepCount(), 3);
  EXPECT_EQ(address.StepAt(1), (TOMPathStep{3, 0}));
  EXPECT_EQ(address.StepAt(3), (TOMPathStep{4, 2}));
  EXPECT_THROW_MSG(address.StepAt(4), plat::Exception, "List index out of bounds (4)");

  // Growing fills up with default steps and keeps the existing ones; shrinking cuts from the end,
  // so only {3, 0} is left afterwards.
  address.SetPathCount(4);
  EXPECT_EQ(address.PathItem(4), (TOMPathStep{}));
  address.SetPathCount(1);
  EXPECT_EQ(address.Path(), (std::vector<TOMPathStep>{{3, 0}}));

  // 255 is the limit because the stored form keeps the step count in one byte. AddStep and
  // SetPathCount both enforce it, and a refused call leaves the count unchanged.
  address.SetPathCount(TOMPathAddr::kMaxPathSteps);
  EXPECT_THROW_MSG(address.AddStep(1, 0), EKRException, "Путь адреса не может быть длиннее 255 шагов");
  EXPECT_THROW_MSG(address.SetPathCount(256), EKRException, "Путь адреса не может быть длиннее 255 шагов");
  EXPECT_EQ(address.PathCount(), TOMPathAddr::kMaxPathSteps);
}

TEST(OMAddrDObj, ObjectAddressBytes) {
  auto address = TOMDObjAddr::CreateByID(15);
  EXPECT_EQ(address->ObjectID(), 15u);
  EXPECT_EQ(address->DataAddrBytes(), RawObjectAddress(15, 0, {}));
  const std::vector<std::uint8_t> before = address->DataAddrBytes();
  // Nine bytes are neither empty nor a header of 8 with whole steps of 8. The refusal must leave
  // the former bytes in place.
  const std::uint8_t bad[9] = {};
  EXPECT_THROW_MSG(address->SetDataAddrBytes(bad, 9), EKRException, "Неверный размер адреса объекта: 9");
  EXPECT_EQ(address->DataAddrBytes(), before);
  // A size of 0 is allowed and makes the address unset; the object number then reads as 0.
  address->SetDataAddrBytes(nullptr, 0);
  EXPECT_TRUE(address->DataAddrBytes().empty());
  EXPECT_EQ(address->ObjectID(), 0u);
  // On an unset address, setting the number builds the 8-byte header first, with IDE 0 and no
  // steps.
  address->SetObjectID(16);
  EXPECT_EQ(address->DataAddrBytes(), RawObjectAddress(16, 0, {}));
}

// --- Conversion to and from metadata addresses -------------------------------------------------

// Заказ (1) has Клиент -> Клиент (2), which has Имя -> Строка (3).
class OMAddrMetaTest : public ::testing::Test {
 protected:
  // All types are added before the attributes, since each attribute is given the type it leads to.
  void SetUp() override {
    order_ = AddType(decl_, "Заказ");
    client_ = AddType(decl_, "Клиент");
    text_ = AddType(decl_, "Строка");
    customer_ = AddBaseAttr(*order_, "Клиент", client_);
    name_ = AddBaseAttr(*client_, "Имя", text_);
  }
  TDeclaration decl_;
  TType* order_ = nullptr;
  TType* client_ = nullptr;
  TType* text_ = nullptr;
  TAttr* customer_ = nullptr;
  TAttr* name_ = nullptr;
};

TEST_F(OMAddrMetaTest, MetaAddressesConvertBothWays) {
  // Starts at the order type, steps over its customer attribute to the client type and names an
  // attribute there. The IDA given is thus one of the client, although the IDT is that of the
  // order.
  TAttrAddr meta(order_->IDT, name_->IDA);
  meta.SetPath(std::make_unique<TMetaPath>());
  meta.Path->AddStep(customer_->IDA, 0);
  std::unique_ptr<TOMAttrAddr> om = TOMAttrAddr::CreateFromMetaAddr(meta);
  EXPECT_EQ(om->IDT, order_->IDT);
  EXPECT_EQ(om->Path(), (std::vector<TOMPathStep>{{customer_->IDA, 0}}));
  EXPECT_EQ(om->IDA, name_->IDA);
  EXPECT_EQ(om->Elem, 0);

  om->PathItem(1).Elem = 3;  // elements are dropped on the way back
  om->SetElem(2);
  std::unique_ptr<TAttrAddr> back = om->ToAttrAddr();
  // Equal although the step has element 3 and the attribute element 2 by now: the metadata form
  // has no place for them.
  EXPECT_TRUE(back->IsEqual(meta));
  EXPECT_EQ(back->ResolveAttr(decl_), name_);

  std::unique_ptr<TTypeAddr> type = TOMTypeAddr(order_->IDT).ToTypeAddr();
  // With no steps the result has a null Path, not an empty one, so code using it must check the
  // pointer.
  EXPECT_EQ(type->Path, nullptr);
  EXPECT_EQ(type->ResolveType(decl_), order_);

  TSocketAddr socketMeta(order_->IDT, customer_->IDA, 2);
  std::unique_ptr<TOMSocketAddr> socket = TOMSocketAddr::CreateFromMetaAddr(socketMeta);
  EXPECT_TRUE(TCustomValue::SameAs(socket.get(),
                                   std::make_unique<TOMSocketAddr>(order_->IDT, customer_->IDA, 2).get()));
  EXPECT_TRUE(socket->ToSocketAddr()->IsEqual(socketMeta));
}

// A type jump in a metadata path cannot be an address step; the address restarts at the jump's
// type, so it still leads to the type the metadata address leads to.
TEST_F(OMAddrMetaTest, TypeJumpRestartsTheAddress) {
  TTypeAddr meta;
  meta.IDT = client_->IDT;
  meta.SetPath(std::make_unique<TMetaPath>());
  meta.Path->AddStep(name_->IDA, 0);      // to Строка, left behind by the jump after it
  meta.Path->AddStep(0, order_->IDT);     // jump
  meta.Path->AddStep(customer_->IDA, 0);  // to Клиент
  // Makes sure that the metadata address itself leads to the client type; otherwise the comparison
  // at the end would prove nothing.
  ASSERT_EQ(meta.ResolveType(decl_), client_);
  std::unique_ptr<TOMTypeAddr> om = TOMTypeAddr::CreateFromMetaAddr(meta);
  // The IDT changes from the client to the order type, and the step before the jump disappears,
  // since nothing after the jump depends on it.
  EXPECT_EQ(om->IDT, order_->IDT);
  EXPECT_EQ(om->Path(), (std::vector<TOMPathStep>{{customer_->IDA, 0}}));
  EXPECT_EQ(om->ToTypeAddr()->ResolveType(decl_), client_);
}

// --- TObjAddrMaker -----------------------------------------------------------------------------

TEST(ObjAddrMaker, FieldsAreCachedLiveObjects) {
  TObjAddrMaker maker(TObjMaker::CreateNew);
  EXPECT_EQ(maker.AddrField(1), nullptr);
  const TOMAttrAddr attr(7, 4, 0);
  maker.SetAddrField(2, &attr);
  // The pointer belongs to the maker, which keeps its own copy of what it was given. Reading the
  // field again returns the same object until the field is changed.
  TOMAddr* cached = maker.AddrField(2);
  ASSERT_NE(cached, nullptr);
  EXPECT_NE(cached, &attr);
  EXPECT_TRUE(TCustomValue::SameAs(cached, &attr));
  EXPECT_EQ(maker.AddrField(2), cached);
  EXPECT_EQ(CellToHex(maker.CellAt(2)), "1600000a020000000000070000000400000000000000");

  // The cached object is changed by the caller and stored again.
  static_cast<TOMAttrAddr*>(cached)->IDA = 5;
  // The object passed in is the one the maker already holds, so it must be kept and not replaced
  // by a copy; the caller's pointer stays good.
  maker.SetAddrField(2, cached);
  EXPECT_EQ(maker.AddrField(2), cached);
  // A second maker on the same tree has nothing cached, so it shows what really reached the cell:
  // IDA 5, not just the changed object in memory.
  TObjAddrMaker reader(TObjMaker::CreateOn, maker.Tree(), false);
  EXPECT_TRUE(TCustomValue::SameAs(reader.AddrField(2), std::make_unique<TOMAttrAddr>(7, 5, 0).get()));

  // Storing null clears both the cached object and the cell.
  maker.SetAddrField(2, nullptr);
  EXPECT_EQ(maker.AddrField(2), nullptr);
  EXPECT_EQ(maker.CellAt(2), nullptr);
}

TEST(ObjAddrMaker, AnotherClassReplacesTheCachedObject) {
  TObjAddrMaker maker(TObjMaker::CreateNew);
  const TOMTypeAddr type(7);
  maker.SetAddrField(1, &type);
  const TOMAttrAddr attr(7, 4, 0);
  // The cached type address cannot take the fields of an attribute address, so the maker has to
  // replace the object. Pointers taken before such a call must not be used after it.
  maker.SetAddrField(1, &attr);
  ASSERT_EQ(&maker.AddrField(1)->ClassType(), &TOMAttrAddr::ClassInfo());
  // Reads the cell directly, past the cache, to show that it was rewritten as well.
  std::unique_ptr<TCustomValue> stored = CellToValue(maker.CellAt(1));
  EXPECT_TRUE(TCustomValue::SameAs(stored.get(), &attr));
}

TEST(ObjAddrMaker, CacheFollowsWritesRecordsAndTreeChanges) {
  TObjAddrMaker maker(TObjMaker::CreateNew);
  const TOMTypeAddr seven(7);
  maker.SetAddrField(1, &seven);

  // A child record's field 1 is not the parent's field 1.
  maker.EnterChild(3);
  // Uses the same field number as the parent on purpose: a cache keyed by number alone would
  // answer with the parent's type address.
  const TOMVarAddr var(5);
  maker.SetAddrField(1, &var);
  EXPECT_EQ(&maker.AddrField(1)->ClassType(), &TOMVarAddr::ClassInfo());
  maker.LeaveChild();
  EXPECT_EQ(&maker.AddrField(1)->ClassType(), &TOMTypeAddr::ClassInfo());

  // An unsaved change of the cached object is dropped when the tree is repacked.
  static_cast<TOMTypeAddr*>(maker.AddrField(1))->IDT = 99;
  maker.Pack();
  EXPECT_EQ(static_cast<TOMTypeAddr*>(maker.AddrField(1))->IDT, 7);

  // Writing the field another way drops its object.
  maker.WriteInteger(1, 7);
  // The error proves that the cached object is gone: the read went to the cell and found an
  // integer there.
  EXPECT_THROW_MSG(maker.AddrField(1), EKRException, "Несовпадение типов");
  maker.SetAddrField(1, &seven);
  maker.ClearChild(1);
  EXPECT_EQ(maker.AddrField(1), nullptr);

  // Inserting a slot renumbers the fields after it.
  maker.SetAddrField(1, &seven);
  // The address moves from field 1 to field 2. An object kept under its old number would still
  // answer for field 1, which now holds the integer.
  maker.InsertCell(1, IntegerToCell(1));
  EXPECT_THROW_MSG(maker.AddrField(1), EKRException, "Несовпадение типов");
  EXPECT_TRUE(TCustomValue::SameAs(maker.AddrField(2), &seven));
}

TEST(ObjAddrMaker, ForeignOrDamagedFieldsRaise) {
  RegisterPlainValueClass();
  TObjAddrMaker maker(TObjMaker::CreateNew);
  const TPlainValue notAnAddress;
  // The kind code is registered, so reading does build a value; the failure comes from the cast to
  // TOMAddr afterwards. That is why the plain class has to be registered first.
  maker.SetCellAt(1, ValueToCell(&notAnAddress));
  EXPECT_THROW_MSG(maker.AddrField(1), plat::Exception, "Invalid class typecast");
  // A type address body takes 9 bytes, 4 of text length, 1 of step count and 4 of IDT; the tenth
  // is one too many. release() gives the cell away, so the holder does not free it.
  maker.SetCellAt(2, ValueCell(TOMTypeAddr::kKind, {0, 0, 0, 0, 0, 7, 0, 0, 0, 0}).release());
  EXPECT_THROW_MSG(maker.AddrField(2), EKRException, "Несовпадение размера данных");
  // Fields count from 1, so 0 is refused as an index and not treated as an empty field.
  EXPECT_THROW_MSG(maker.AddrField(0), plat::Exception, "List index out of bounds (0)");
  maker.ForgetAddr(2);
  maker.WriteInteger(2, 1);
  EXPECT_THROW_MSG(maker.AddrField(2), EKRException, "Несовпадение типов");
}

}  // namespace
}  // namespace kr

/*
 * Checks the conversion of object-model addresses to a portable form and back. In the portable
 * form IsText is set, Text holds readable names, and the numbers of types, attributes and path
 * steps are replaced by declaration-wide UIDs. The first tests call TAddrConverter on single
 * addresses; the later ones run ConvertFormAddrs over a form record, a tree of cells with
 * addresses at several depths. They differ on failure: the converter raises an error, while the
 * record conversion drops an address that cannot be made portable and leaves one that does not
 * resolve.
 */
#include "runtime/omui/portable_addr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/route.h"
#include "om_fixture.h"
#include "storage/forms/form_configurations.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddrFromCell;

// Steps are added in the order given, from the type of idt outwards.
std::unique_ptr<TOMTypeAddr> TypeAddr(std::int32_t idt, std::vector<TOMPathStep> path = {}) {
  auto address = std::make_unique<TOMTypeAddr>(idt);
  for (const TOMPathStep& step : path) address->AddStep(step.IDA, step.Elem);
  return address;
}

// With a path, idt is the type where the path starts and ida belongs to the type where it ends.
// Order with steps through OrderClient and Stores thus reaches Address, an attribute of the store.
std::unique_ptr<TOMAttrAddr> AttrAddr(std::int32_t idt, std::int32_t ida, std::int32_t elem,
                                      std::vector<TOMPathStep> path = {}) {
  auto address = std::make_unique<TOMAttrAddr>(idt, ida, elem);
  for (const TOMPathStep& step : path) address->AddStep(step.IDA, step.Elem);
  return address;
}

class PortableAddrTest : public test::OmTest {
 protected:
  // The type must be in the declaration, as the result is used without a check. A deleted class
  // still counts: the test of refused addresses asks for the number of Model.Archive this way.
  std::int32_t TypeUID(std::int32_t idt) { return Model.Decl().TypeByIDT(idt)->UID; }
  std::int32_t AttrUID(std::int32_t idt, std::int32_t ida) {
    return Model.Decl().TypeByIDT(idt)->Attrs->AttrByIDA(ida)->UID;
  }
  // A portable address as another database would hand it over.
  static std::unique_ptr<TOMAddr> Portable(std::unique_ptr<TOMAddr> address) {
    // Only the mark and the text are set. The numbers stay as passed, so callers give UIDs here
    // instead of IDT and IDA, and the text names no entity that could help to resolve them.
    address->IsText = true;
    address->Text = "\"?\"";
    return address;
  }
  TAddrConverter Converter{Global()};
};

// In the texts "-" leads along a relation, "." precedes an attribute and ".@" a relation end. An
// element is written only when it is not 0: element 2 adds ":2", element 0 adds nothing.
TEST_F(PortableAddrTest, AddressesGetReadableTextsAndEntityNumbersAndComeBackEqual) {
  struct Case {
    const char* Name;
    std::unique_ptr<TOMAddr> Address;
    std::string Text;
  };
  std::vector<Case> cases;
  cases.push_back({"class", TypeAddr(Model.Client), "\"Клиент\""});
  cases.push_back({"along a relation", TypeAddr(Model.Order, {{Model.OrderClient, 0}}),
                   "\"Заказ\"-\"Клиент\""});
  cases.push_back({"relation element", TypeAddr(Model.Client, {{Model.Stores, 2}}),
                   "\"Клиент\"-\"Склад\":2"});
  // Marks leads to no other class, so its step is missing from the text. The address must still
  // come back equal, which the text alone could not ensure.
  cases.push_back({"step through a plain attribute", TypeAddr(Model.Client, {{Model.Marks, 1}}),
                   "\"Клиент\""});
  cases.push_back({"attribute", AttrAddr(Model.Client, Model.Name, 0), "\"Клиент\".\"Имя\""});
  cases.push_back({"array element", AttrAddr(Model.Client, Model.Marks, 3),
                   "\"Клиент\".\"Оценки\":3"});
  cases.push_back({"relation end", AttrAddr(Model.Order, Model.OrderClient, 0),
                   "\"Заказ\".@\"Клиент\""});
  cases.push_back({"attribute along a path",
                   AttrAddr(Model.Order, Model.Address, 0, {{Model.OrderClient, 0}, {Model.Stores, 3}}),
                   "\"Заказ\"-\"Клиент\"-\"Склад\":3.\"Адрес\""});
  // Name is declared in the ancestor, yet the text starts with the class the address was given.
  cases.push_back({"inherited attribute", AttrAddr(Model.Vip, Model.Name, 0),
                   "\"ВИП-клиент\".\"Имя\""});
  cases.push_back({"named form", std::make_unique<TOMFormAddr>(Model.Client, CardForm),
                   "Клиент.\"Карточка\""});
  // A form without a name is shown by its GUID in place of the name.
  cases.push_back({"unnamed form", std::make_unique<TOMFormAddr>(Model.Client, ListForm),
                   "Клиент.\"" + FormUID(ListForm) + "\""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TOMAddr> portable = Converter.ToText(*c.Address);
    EXPECT_TRUE(portable->IsText);
    EXPECT_TEXT_EQ(c.Text, portable->Text);
    EXPECT_TEXT_EQ(c.Text, Converter.ReadableText(*c.Address));
    // Stored and read back, it is still portable.
    TCellHolder cell(ValueToCell(portable.get()));
    // From here on the address read from the cell is used, so a mark or number lost in storage
    // makes the way back fail.
    std::unique_ptr<TOMAddr> stored = AddrFromCell(cell.get());
    EXPECT_TRUE(stored->IsText);
    std::unique_ptr<TOMAddr> back = Converter.FromText(*stored);
    EXPECT_FALSE(back->IsText);
    // A resolved address keeps no readable text, which would otherwise remain from the portable
    // form.
    EXPECT_TRUE(back->Text.empty());
    EXPECT_TRUE(back->IsEqualTo(*c.Address)) << back->ToText();
    // A portable address converts to a plain copy, and a resolved one resolves to a copy.
    EXPECT_TEXT_EQ(c.Text, Converter.ToText(*portable)->Text);
    // The original has IsText unset, so there is nothing to resolve and its numbers must not be
    // taken for UIDs.
    EXPECT_TRUE(Converter.FromText(*c.Address)->IsEqualTo(*c.Address));
  }
}

TEST_F(PortableAddrTest, IdentifiersBecomeDeclarationWideNumbers) {
  auto address = AttrAddr(Model.Vip, Model.Name, 2, {{Model.Stores, 1}});
  address->IDT = Model.Order;
  // PathItem counts from 1, so this replaces the only step. With the lines around it the address
  // now reads: Order, through OrderClient, attribute Name, element 2.
  address->PathItem(1) = {Model.OrderClient, 0};
  address->IDA = Model.Name;
  // ToText returns the base type, so ownership is released and taken over at once by a typed
  // pointer. The cast relies on ToText keeping the kind of the address it was given.
  auto portable = std::unique_ptr<TOMAttrAddr>(static_cast<TOMAttrAddr*>(Converter.ToText(*address).release()));
  EXPECT_EQ(TypeUID(Model.Order), portable->IDT);
  EXPECT_EQ(AttrUID(Model.Order, Model.OrderClient), portable->PathItem(1).IDA);
  // The attribute is looked up in Client, where the step leads, and not in Order, where the
  // address starts.
  EXPECT_EQ(AttrUID(Model.Client, Model.Name), portable->IDA);
  // An element is a position, not an entity, so it passes unchanged.
  EXPECT_EQ(2, portable->Elem);
  // An inherited attribute is the ancestor's entity: it has the same number.
  EXPECT_EQ(AttrUID(Model.Client, Model.Name), AttrUID(Model.Vip, Model.Name));
  TOMFormAddr form(Model.Vip, VipDesktop);
  auto portableForm = Converter.ToText(form);
  // Only the class of a form address gets a new number; the form's GUID already identifies it and
  // stays the same.
  EXPECT_EQ(TypeUID(Model.Vip), static_cast<TOMFormAddr&>(*portableForm).IDT);
  EXPECT_TRUE(SameGuid(VipDesktop, static_cast<TOMFormAddr&>(*portableForm).FormGUID));
}

// Each row is tried twice: ToText must raise its message, and ReadableText must give an empty text
// for the same address without raising.
TEST_F(PortableAddrTest, AddressesThatNameNothingHaveNoPortableForm) {
  struct Case {
    const char* Name;
    std::unique_ptr<TOMAddr> Address;
    std::string Message;
  };
  std::vector<Case> cases;
  cases.push_back({"socket", std::make_unique<TOMSocketAddr>(Model.Client, Model.Name, 1),
                   "Неподдерживаемый тип адреса"});
  cases.push_back({"variable", std::make_unique<TOMVarAddr>(1), "Неподдерживаемый тип адреса"});
  cases.push_back({"object", TOMDObjAddr::CreateByID(5), "Неподдерживаемый тип адреса"});
  cases.push_back({"no type", TypeAddr(0), "Пустой адрес не имеет переносимой формы"});
  cases.push_back({"form without GUID", std::make_unique<TOMFormAddr>(Model.Client, TGUID{}),
                   "Пустой адрес не имеет переносимой формы"});
  cases.push_back({"unknown type", TypeAddr(999), "Тип адреса не найден: IDT=999"});
  // A deleted class is reported like an unknown one, although its declaration can still be found
  // by IDT.
  cases.push_back({"deleted class", TypeAddr(Model.Archive),
                   "Тип адреса не найден: IDT=" + std::to_string(Model.Archive)});
  cases.push_back({"attribute the class lacks", AttrAddr(Model.Client, 99, 0),
                   "Атрибут не найден в классе"});
  // Discount belongs to Vip, a descendant of Client. Attributes are inherited downwards only, so
  // Client does not have it.
  cases.push_back({"attribute of another class", AttrAddr(Model.Client, Model.Discount, 0),
                   "Атрибут не найден в классе"});
  // The address names only a type, so it is the walk along the path that fails.
  cases.push_back({"path step the class lacks", TypeAddr(Model.Store, {{99, 0}}),
                   "Атрибут не найден в классе"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW_MSG(Converter.ToText(*c.Address), EKRException, c.Message);
    EXPECT_TEXT_EQ("", Converter.ReadableText(*c.Address));
  }
}

TEST_F(PortableAddrTest, PortableAddressesThatResolveToNothingAreRefused) {
  struct Case {
    const char* Name;
    std::unique_ptr<TOMAddr> Address;
    const char* Message;
  };
  const std::int32_t name = AttrUID(Model.Client, Model.Name);
  const std::int32_t discount = AttrUID(Model.Vip, Model.Discount);
  TGUID unknown = NewGuid();
  std::vector<Case> cases;
  cases.push_back({"number beyond the register", Portable(TypeAddr(0x7FFFFFF)), "Не удалось найти тип по UID"});
  // This number exists but belongs to an attribute, and the error is the same as for a number that
  // is not there at all.
  cases.push_back({"number of an attribute", Portable(TypeAddr(name)), "Не удалось найти тип по UID"});
  cases.push_back({"deleted class", Portable(TypeAddr(TypeUID(Model.Archive))), "Не удалось найти тип по UID"});
  cases.push_back({"number of a type as attribute",
                   Portable(AttrAddr(TypeUID(Model.Client), TypeUID(Model.Order), 0)),
                   "Не найден атрибут по UID"});
  // Here the number does name an attribute, so the error comes from the next check: the class at
  // the end of the path must have that attribute. The row above fails earlier, because its number
  // is that of a type.
  cases.push_back({"attribute of a descendant",
                   Portable(AttrAddr(TypeUID(Model.Client), discount, 0)), "Атрибут не найден в классе"});
  cases.push_back({"path step of another class",
                   Portable(TypeAddr(TypeUID(Model.Store), {{name, 0}})), "Атрибут не найден в классе"});
  // The class resolves; only the newly made GUID matches no form.
  cases.push_back({"unknown form", Portable(std::make_unique<TOMFormAddr>(TypeUID(Model.Client), unknown)),
                   "Не удалось найти форму по UID"});
  cases.push_back({"variable", Portable(std::make_unique<TOMVarAddr>(1)), "Неподдерживаемый тип адреса"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW_MSG(Converter.FromText(*c.Address), EKRException, c.Message);
  }
}

// --- Form resource records ---------------------------------------------------------------------

class FormAddrsTest : public PortableAddrTest {
 protected:
  // A resource record: 1 a caption, 2 a class address, 3 an address of an attribute the class
  // lacks, 4 a NODE {1 a form address, 2 a variable address, 3 a route}, 5 a whole tree holding an
  // attribute address.
  TCellHolder Record() {
    // The inner tree is finished first and later put into the record as one cell, unlike node 4,
    // which is built in place.
    TObjMaker inner(TObjMaker::CreateNew);
    inner.SetCellAt(1, ValueToCell(AttrAddr(Model.Client, Model.Name, 0).get()));
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, "Форма");
    maker.SetCellAt(2, ValueToCell(TypeAddr(Model.Client).get()));
    maker.SetCellAt(3, ValueToCell(AttrAddr(Model.Client, 99, 0).get()));
    // Until LeaveChild the cell numbers count inside node 4. Without that call the nested tree
    // would land in the node instead of in cell 5 of the root.
    maker.EnterChild(4);
    maker.SetCellAt(1, ValueToCell(std::make_unique<TOMFormAddr>(Model.Client, CardForm).get()));
    maker.SetCellAt(2, ValueToCell(std::make_unique<TOMVarAddr>(1).get()));
    TRoute route = RouteFromArray({7, 8});
    maker.SetCellAt(3, RouteToCell(route));
    // The route is released by hand once its cell is made; the cell is read later, so it must not
    // depend on the route.
    FreeRoute(route);
    maker.LeaveChild();
    maker.SetCellAt(5, inner.DetachTree(true));
    return TCellHolder(maker.DetachTree(true));
  }
  // Returns the address at the end of the path, or nil where the conversion dropped it. The path
  // must not be empty, since its last number is taken without a check.
  static std::unique_ptr<TOMAddr> AddrAt(PConstCell record, std::initializer_list<std::uint32_t> path) {
    // The reader works on the record itself, and const is cast away only for the constructor;
    // nothing is written through it here.
    TObjMaker reader(TObjMaker::CreateOn, const_cast<PCell>(record), false);
    std::vector<std::uint32_t> steps(path);
    // The last number is a cell and those before it are nodes to enter: {4, 1} enters node 4 and
    // reads cell 1, while {2} enters nothing.
    const std::uint32_t last = steps.back();
    steps.pop_back();
    reader.EnterPath(steps, true);
    PCell cell = reader.CellAt(static_cast<int>(last));
    return AddrFromCell(cell);
  }
  static std::unique_ptr<TOMAddr> NestedAddr(PConstCell record) {
    TObjMaker reader(TObjMaker::CreateOn, const_cast<PCell>(record), false);
    // Cell 5 is a tree of its own, so it needs a second reader, opened by AddrAt on that cell. The
    // outer reader stays alive until the address has been read.
    return AddrAt(reader.CellAt(5), {1});
  }
};

TEST_F(FormAddrsTest, ModeZeroMakesEveryAddressPortableAndDropsThoseWithoutAPortableForm) {
  TCellHolder record = Record();
  // Taken before the conversion, to show that the source record is not changed in place.
  const std::string before = CellToHex(record.get());
  TCellHolder portable(ConvertFormAddrs(record.get(), kFormAddrsToText, Global()));
  EXPECT_EQ(before, CellToHex(record.get()));
  EXPECT_TRUE(CellTreeIsPacked(portable.get()));
  TObjMaker reader(TObjMaker::CreateOn, portable.get(), false);
  EXPECT_TEXT_EQ("Форма", reader.ReadString(1));
  EXPECT_TEXT_EQ("\"Клиент\"", AddrAt(portable.get(), {2})->Text);
  EXPECT_EQ(nullptr, AddrAt(portable.get(), {3}));     // the class lacks the attribute
  EXPECT_TEXT_EQ("Клиент.\"Карточка\"", AddrAt(portable.get(), {4, 1})->Text);
  EXPECT_EQ(nullptr, AddrAt(portable.get(), {4, 2}));  // variables have no portable form
  reader.EnterChild(4);
  // Stops the test unless the cell is still a route, as the next line reads it as one.
  ASSERT_EQ(kCellRoute, CellKind(reader.CellAt(3)));
  // Steps count from 0, so step 1 of {7, 8} is 8: cells that hold no address pass through
  // unchanged.
  EXPECT_EQ(8u, RouteStep(CellToRoute(reader.CellAt(3)), 1));
  reader.LeaveChild();
  EXPECT_TEXT_EQ("\"Клиент\".\"Имя\"", NestedAddr(portable.get())->Text);

  // Converting again changes nothing; mode 1 brings the kept addresses back.
  TCellHolder again(ConvertFormAddrs(portable.get(), kFormAddrsToText, Global()));
  // Compared byte by byte, so addresses that are already portable are neither converted twice nor
  // stored differently.
  EXPECT_EQ(CellToHex(portable.get()), CellToHex(again.get()));
  TCellHolder back(ConvertFormAddrs(portable.get(), kFormAddrsFromText, Global()));
  EXPECT_TRUE(AddrAt(back.get(), {2})->IsEqualTo(*TypeAddr(Model.Client)));
  EXPECT_FALSE(AddrAt(back.get(), {2})->IsText);
  EXPECT_TRUE(AddrAt(back.get(), {4, 1})->IsEqualTo(TOMFormAddr(Model.Client, CardForm)));
  EXPECT_TRUE(NestedAddr(back.get())->IsEqualTo(*AttrAddr(Model.Client, Model.Name, 0)));
}

TEST_F(FormAddrsTest, ModeOneLeavesWhatDoesNotResolveAndModeTwoChangesNothing) {
  TObjMaker maker(TObjMaker::CreateNew);
  // The three cells cover the possible states: portable without a match, portable with one, and
  // already resolved. Only the second changes in mode 1.
  maker.SetCellAt(1, ValueToCell(Portable(TypeAddr(0x7FFFFF)).get()));
  maker.SetCellAt(2, ValueToCell(Converter.ToText(*TypeAddr(Model.Order)).get()));
  maker.SetCellAt(3, ValueToCell(TypeAddr(Model.Store).get()));
  TCellHolder record(maker.DetachTree(true));
  TCellHolder resolved(ConvertFormAddrs(record.get(), kFormAddrsFromText, Global()));
  // TAddrConverter::FromText raises for such an address; within a record it stays portable and the
  // remaining cells are still converted.
  EXPECT_TRUE(AddrAt(resolved.get(), {1})->IsText);
  EXPECT_TRUE(AddrAt(resolved.get(), {2})->IsEqualTo(*TypeAddr(Model.Order)));
  EXPECT_TRUE(AddrAt(resolved.get(), {3})->IsEqualTo(*TypeAddr(Model.Store)));
  TCellHolder kept(ConvertFormAddrs(record.get(), kFormAddrsKeep, Global()));
  EXPECT_EQ(CellToHex(record.get()), CellToHex(kept.get()));
  // A nil record is no error and gives nil.
  EXPECT_EQ(nullptr, ConvertFormAddrs(nullptr, kFormAddrsToText, Global()));
}

TEST_F(FormAddrsTest, RecordsThatAreNoSoundTreeRaiseAndGiveNothing) {
  TCellHolder text(StringToCell("не дерево"));
  EXPECT_THROW_MSG(ConvertFormAddrs(text.get(), kFormAddrsToText, Global()), EKRException,
                   "Запись формы не является деревом ячеек");
  TCellHolder record = Record();
  // Copies the whole cell with its four-byte header, so bytes[4] is the first byte of the tree's
  // data.
  std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(record.get()),
                                   reinterpret_cast<const std::uint8_t*>(record.get()) + CellSize(record.get()));
  bytes[4] = 0xF0;  // the root reference points outside the block
  // MakeCell writes a header of its own, so the old one is left out: the data starts 4 bytes in
  // and is 4 bytes shorter.
  TCellHolder damaged(MakeCell(kCellTree, bytes.data() + 4, bytes.size() - 4));
  // Only the error's class is checked here, not its message.
  EXPECT_THROW(ConvertFormAddrs(damaged.get(), kFormAddrsToText, Global()), EKRException);
}

}  // namespace
}  // namespace kr

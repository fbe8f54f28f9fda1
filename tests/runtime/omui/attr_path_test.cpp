#include <gtest/gtest.h>

#include <vector>

#include "data/values/atom_paths.h"
#include "foundation/cells/obj_maker.h"
#include "om_fixture.h"
#include "platform/exception.h"
#include "runtime/omui/attr_path.h"

namespace kr {
namespace {

class AttrPathTest : public test::OmTest {
 protected:
  // An attribute address from the type along the steps to the attribute.
  static TOMAttrAddr Addr(std::int32_t idt, std::vector<TOMPathStep> steps, std::int32_t ida,
                          std::int32_t elem = 0) {
    TOMAttrAddr address(idt, ida, elem);
    for (const TOMPathStep& step : steps) address.AddStep(step.IDA, step.Elem);
    return address;
  }
  static std::string Describe(const TOMAttrAddr& address) {
    std::string text = std::to_string(address.IDT);
    for (const TOMPathStep& step : address.Path())
      text += "/" + std::to_string(step.IDA) + ":" + std::to_string(step.Elem);
    return text + "/" + std::to_string(address.IDA) + ":" + std::to_string(address.Elem);
  }
  // The address is written as the text and the text reads back as the address.
  static void ExpectWrittenAndReadBack(const TOMAttrAddr& address, const char* text) {
    SCOPED_TRACE(text);
    EXPECT_TEXT_EQ(text, AttrPathText(&address));
    std::unique_ptr<TOMAttrAddr> read = ParseAttrPath(text, TOMTypeAddr(address.IDT));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(Describe(address), Describe(*read));
  }
};

// Each address is written as the text given and read back as the same address: escaped names,
// element names of arrays and of an embedding's array end, a missing element name, a relation
// step, and two named elements in one text (the number in angle brackets ends at the first ">").
TEST_F(AttrPathTest, TextsAreWrittenAndReadBack) {
  const auto& m = Model;
  struct Case {
    TOMAttrAddr address;
    const char* text;
  } cases[] = {
      {Addr(m.Client, {}, m.Name), "Имя"},
      {Addr(m.Client, {}, m.Dotted), "Код\\2eРаздел"},
      {Addr(m.Client, {}, m.Slashed), "Путь\\5cИмя"},
      {Addr(m.Client, {}, m.Marks, 2), "Оценки:Вторая<2>"},
      {Addr(m.Client, {}, m.Marks, 3), "Оценки:\\3c3\\3e<3>"},
      {Addr(m.Client, {{m.Orders, 2}}, m.Total), "Заказ(Заказы):2.Сумма"},
      {Addr(m.Client, {{m.Stores, 2}}, m.Address), "Склад(Склады):Запасной<2>.Адрес"},
      {Addr(m.Client, {{m.Stores, 1}}, m.Shelves, 2), "Склад(Склады):Главный<1>.Полки:Нижняя<2>"},
      {Addr(m.Order, {}, m.OrderClient), "Клиент(Клиент)"},
      {Addr(m.Vip, {}, m.Discount), "Скидка"},
      {Addr(m.Vip, {{m.Orders, 0}}, m.Total), "Заказ(Заказы).Сумма"},
  };
  for (const Case& c : cases) ExpectWrittenAndReadBack(c.address, c.text);
}

// Blanks and control characters at either end of a name are escaped: the reader trims them
// around a step, so " Имя" would otherwise read back as another attribute "Имя", or as none.
TEST_F(AttrPathTest, BlanksAtTheEndsOfANameAreEscaped) {
  const auto& m = Model;
  TAttr* name = Model.Decl().TypeByIDT(m.Client)->AttrByIDAOrNil(m.Name);
  ASSERT_NE(nullptr, name);
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {" Имя", "\\20Имя"},
      {"Имя\t ", "Имя\\09\\20"},
      {"Имя и фамилия", "Имя и фамилия"},
  };
  const std::string kept = name->Name;
  for (const Case& c : cases) {
    name->Name = c.name;
    ExpectWrittenAndReadBack(Addr(m.Client, {}, m.Name), c.text);
  }
  // Beside "Оценки", the attribute " Оценки" is read back to itself, not to its neighbour.
  name->Name = " Оценки";
  const TOMAttrAddr padded = Addr(m.Client, {}, m.Name);
  std::unique_ptr<TOMAttrAddr> read = ParseAttrPath(AttrPathText(&padded), TOMTypeAddr(m.Client));
  name->Name = kept;
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(m.Name, read->IDA);
}

// An element whose entry in the names is empty is written with an empty name before its number,
// in an attribute's own step and in a step before another, and reads back as the same address.
TEST_F(AttrPathTest, ElementsWithAnEmptyNameAreReadBack) {
  const auto& m = Model;
  TAttr* marks = m.mc->GetDeclaration()->TypeByIDT(m.Client)->AttrByIDAOrNil(m.Marks);
  TAttr* stores = m.mc->GetDeclaration()->TypeByIDT(m.Client)->AttrByIDAOrNil(m.Stores);
  ASSERT_TRUE(marks && stores);
  marks->ElementNames.Clear();
  marks->ElementNames.Add("");
  marks->ElementNames.Add("Вторая");
  stores->ElementNames.Clear();
  stores->ElementNames.Add("");
  struct Case {
    TOMAttrAddr address;
    const char* text;
  } cases[] = {
      {Addr(m.Client, {}, m.Marks, 1), "Оценки:<1>"},
      {Addr(m.Client, {{m.Stores, 1}}, m.Address), "Склад(Склады):<1>.Адрес"},
      {Addr(m.Client, {{m.Stores, 1}}, m.Shelves, 2), "Склад(Склады):<1>.Полки:Нижняя<2>"},
  };
  for (const Case& c : cases) ExpectWrittenAndReadBack(c.address, c.text);
}

// Other ways of writing a step: by the related class alone, the last step by its name without
// brackets, names in another letter case, a bare element number, blanks around the parts.
TEST_F(AttrPathTest, ParseAcceptsTheOtherFormsOfAStep) {
  const auto& m = Model;
  struct Case {
    const char* text;
    TOMAttrAddr expected;
  } cases[] = {
      {"Заказ().Сумма", Addr(m.Client, {{m.Orders, 0}}, m.Total)},
      {"Заказы", Addr(m.Client, {}, m.Orders)},
      {"Заказы:4", Addr(m.Client, {}, m.Orders, 4)},
      {"ИМЯ", Addr(m.Client, {}, m.Name)},
      {"Оценки:Вторая<3>", Addr(m.Client, {}, m.Marks, 3)},
      {"Оценки:3", Addr(m.Client, {}, m.Marks, 3)},
      {" Заказ( Заказы ): 2 .Сумма ", Addr(m.Client, {{m.Orders, 2}}, m.Total)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TOMAttrAddr> read = ParseAttrPath(c.text, TOMTypeAddr(m.Client));
    EXPECT_EQ(Describe(c.expected), Describe(*read));
  }
}

TEST_F(AttrPathTest, ParseRaisesForTextsThatNameNoAttribute) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Ошибка в адресе атрибута"},
      {"...:(", "Ошибка в адресе атрибута"},
      {"Нет", "Атрибут \"Нет\" не найден в классе \"Клиент\""},
      {"Заказ(Заказы).Нет", "Атрибут \"Нет\" не найден в классе \"Заказ\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MSG(ParseAttrPath(c.text, TOMTypeAddr(Model.Client)), plat::Exception, c.message);
  }
  // A step after a plain attribute is looked up in the attribute's value type.
  const std::string stringType = Model.Decl().TypeByIDT(10)->Name;
  EXPECT_THROW_MSG(ParseAttrPath("Склад().Адрес.Город", TOMTypeAddr(Model.Client)), plat::Exception,
                   "Атрибут \"Город\" не найден в классе \"" + stringType + "\"");
  // An element part that is no number fails with the integer conversion error.
  EXPECT_THROW(ParseAttrPath("Оценки:Вторая", TOMTypeAddr(Model.Client)), plat::Exception);
}

TEST_F(AttrPathTest, CaptionsShowNamesUnescaped) {
  const auto& m = Model;
  TOMAttrAddr text(m.Client, m.Name, 0);
  text.IsText = true;
  text.Text = "Клиент.Имя?";
  struct Case {
    TOMAttrAddr address;
    const char* caption;
  } cases[] = {
      {Addr(m.Client, {}, m.Dotted), "Код.Раздел"},
      {Addr(m.Client, {}, m.Marks, 2), "Оценки:Вторая"},
      {Addr(m.Client, {}, m.Marks, 3), "Оценки:<3>"},
      {Addr(m.Client, {{m.Orders, 2}}, m.Total), "Заказ (Заказы):2.Сумма"},
      {Addr(m.Client, {{m.Stores, 3}}, m.Address), "Склад (Склады):Дальний.Адрес"},
      {text, "Клиент.Имя?"},
      {Addr(0, {}, m.Name), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_TEXT_EQ(c.caption, AttrPathCaption(&c.address));
  }
  EXPECT_TEXT_EQ("", AttrPathCaption(nullptr));
  EXPECT_TEXT_EQ("Склад (Склады):Запасной",
                 AttrElementCaption(Type(m.Client), Attr(m.Client, m.Stores), 2));
}

// Element display names: the attribute's display name, then an array's own element names, the
// number where a name is missing, the opposite end's names for the incoming end of a relation
// other than an embedding.
TEST_F(AttrPathTest, ElementDisplayNames) {
  const auto& m = Model;
  Model.Decl().TypeByIDT(m.Order)->AttrByIDAOrNil(m.OrderClient)->ElementNames.Add("Основной");
  struct Case {
    std::int32_t idt, ida, elem;
    const char* suffix;
  } cases[] = {
      {m.Client, m.Marks, 0, ""},          {m.Client, m.Marks, 2, ":Вторая"},
      {m.Client, m.Marks, 3, ":3"},        {m.Client, m.Orders, 1, ":Основной"},
      {m.Client, m.Orders, 2, ":2"},       {m.Client, m.Stores, 1, ":Главный"},
      {m.Order, m.OrderClient, 1, ":Основной"},
  };
  for (const Case& c : cases) {
    TOMAttr& attr = Attr(c.idt, c.ida);
    SCOPED_TRACE(testing::Message() << c.ida << ":" << c.elem);
    EXPECT_TEXT_EQ(attr.GetDisplayText() + c.suffix, AttrElementDisplayName(attr, c.elem));
  }
}

TEST_F(AttrPathTest, AtomPathsCarryTheStepsAndTheAttribute) {
  const auto& m = Model;
  const TOMAttrAddr address = Addr(m.Client, {{m.Orders, 2}}, m.Total, 0);
  std::unique_ptr<TAtomPath> path = PathAddrToAtomPath(address);
  ASSERT_EQ(2u, path->GetCount());
  const std::string text = std::to_string(m.Orders) + ":2." + std::to_string(m.Total);
  EXPECT_EQ(text, AtomPathText(*path));
  EXPECT_EQ(text, AttrAddrAtomPathText(address));
  std::unique_ptr<TOMAttrAddr> back = AtomPathToAttrAddr(m.Client, *path);
  EXPECT_EQ(Describe(address), Describe(*back));
  TAtomPath empty;
  EXPECT_EQ(nullptr, AtomPathToAttrAddr(m.Client, empty));
  EXPECT_EQ("", AtomPathText(empty));
  // A type address gives its path steps alone.
  TOMTypeAddr typeAddr(m.Client);
  typeAddr.AddStep(m.Stores, 3);
  EXPECT_EQ(std::to_string(m.Stores) + ":3", AtomPathText(*PathAddrToAtomPath(typeAddr)));
}

// Elements stay only on array steps: the embedding's array end and the array attribute keep
// theirs, the relation list end and a plain attribute lose them.
TEST_F(AttrPathTest, ClearScalarElementIndexesKeepsArrayElements) {
  const auto& m = Model;
  TOMAttrAddr address = Addr(m.Client, {{m.Stores, 2}}, m.Shelves, 1);
  ClearScalarElementIndexes(address);
  EXPECT_EQ(Describe(Addr(m.Client, {{m.Stores, 2}}, m.Shelves, 1)), Describe(address));
  address = Addr(m.Client, {{m.Orders, 3}}, m.Total, 4);
  ClearScalarElementIndexes(address);
  EXPECT_EQ(Describe(Addr(m.Client, {{m.Orders, 0}}, m.Total, 0)), Describe(address));
  address = Addr(m.Client, {{m.Stores, 2}}, m.Address, 5);
  ClearScalarElementIndexes(address);
  EXPECT_EQ(Describe(Addr(m.Client, {{m.Stores, 2}}, m.Address, 0)), Describe(address));
  TOMAttrAddr marks = Addr(m.Client, {}, m.Marks, 3);
  ClearScalarElementIndexes(marks);
  EXPECT_EQ(3, marks.Elem);
}

TEST_F(AttrPathTest, RebaseMovesPathsThatExistInTheNewClass) {
  const auto& m = Model;
  const TOMTypeAddr client(m.Client), vip(m.Vip), order(m.Order);
  const TOMAttrAddr name = Addr(m.Client, {}, m.Name);
  const TOMAttrAddr orders = Addr(m.Client, {{m.Orders, 2}}, m.Total);
  // The same class, invalid addresses: nothing.
  EXPECT_EQ(nullptr, RebaseAttrAddr(&name, &client));
  EXPECT_EQ(nullptr, RebaseAttrAddr(nullptr, &vip));
  EXPECT_EQ(nullptr, RebaseAttrAddr(&name, nullptr));
  const TOMTypeAddr none(0);
  EXPECT_EQ(nullptr, RebaseAttrAddr(&name, &none));
  // Inherited paths move to the descendant.
  for (const TOMAttrAddr* address : {&name, &orders}) {
    std::unique_ptr<TOMAttrAddr> moved = RebaseAttrAddr(address, &vip);
    ASSERT_NE(nullptr, moved);
    EXPECT_FALSE(moved->IsText);
    TOMAttrAddr expected(*address);
    expected.IDT = m.Vip;
    EXPECT_EQ(Describe(expected), Describe(*moved));
  }
  // The descendant's own attribute does not exist in the ancestor, nor the client's in an order.
  const TOMAttrAddr discount = Addr(m.Vip, {}, m.Discount);
  for (auto [address, target] : {std::pair{&discount, &client}, std::pair{&name, &order}}) {
    std::unique_ptr<TOMAttrAddr> moved = RebaseAttrAddr(address, target);
    ASSERT_NE(nullptr, moved);
    EXPECT_TRUE(moved->IsText);
  }
}

TEST_F(AttrPathTest, EnterAttrValuePathMovesTheMakerDownTheValueRecord) {
  const TOMAttrAddr address = Addr(Model.Client, {{7, 2}}, 9, 0);
  TObjMaker maker(TObjMaker::CreateNew);
  EnterAttrValuePath(maker, address, 3);
  std::vector<std::uint32_t> steps;
  TConstRoute route = maker.Path();
  for (int i = 0; i < RouteLength(route); ++i) steps.push_back(RouteStep(route, i));
  EXPECT_EQ((std::vector<std::uint32_t>{7, 2, 3, 1, 9, 1, 1, 4}), steps);
}

}  // namespace
}  // namespace kr

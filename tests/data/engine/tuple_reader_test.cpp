#include "data/engine/tuple_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/cells/cell_tree.h"
#include "om_test_support.h"

namespace kr {
namespace {

using test::OmDataTest;

std::unique_ptr<TAtomPath> APath(std::vector<std::uint16_t> idas,
                                 std::vector<std::uint32_t> ides = {}) {
  return TAtomPath::CreateFromArrays(idas, ides);
}

// The message of the error the call raises; "" when it raises none.
template <class F>
std::string TupleErrorOf(F call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}
#define EXPECT_ERROR_TEXT(call, text) EXPECT_TEXT_EQ(text, TupleErrorOf([&] { (void)(call); }))

// The cell at the route of a row tree; nil when absent.
PCell RowCellAt(PCellTree tree, const std::vector<std::uint32_t>& steps) {
  TRoute route = EmptyRoute();
  for (std::uint32_t step : steps) RouteAppend(route, step);
  PCell cell = GetCellAtPath(tree, route);
  FreeRoute(route);
  return cell;
}

// The row as the reader wrote it before it kept plans: every value read through ReadOutValue and
// saved at its route through a point, every reference followed on a copy of the object, the tree
// packed. Errors leave the value or the sub-row out, without a log line.
class TCellByCellRow {
 public:
  explicit TCellByCellRow(std::uint32_t rowElement) : FRowElement(rowElement) {}
  PCellTree Row(TCQuery& query, TStructVal& object) {
    std::unique_ptr<HDSPPtr> row = HDSPPtr::CreateEmpty(true);
    FillRow(query.Root(), object, *row);
    PCellTree tree = row->ExtractTree();
    PCellTree packed = PackCellTree(tree);
    FreeCellTree(tree);
    return packed;
  }

 private:
  void FillRow(TCAttrs& attrs, TStructVal& object, THDSPoint& point) {
    for (const auto& [ida, attr] : attrs.Items()) {
      FillElem(*attr, ida, 0, object, point);
      for (const auto& [ide, elem] : attr->Elems()) FillElem(*elem, ida, ide, object, point);
    }
  }
  void FillElem(TCElem& node, std::uint32_t ida, std::uint32_t element, TStructVal& object,
                THDSPoint& point) {
    const std::uint32_t e = node.RowElemFlag ? FRowElement : element;
    if (node.Funcs.Count() == 0 && !node.HasSubAttrs()) return;
    const int depth = point.SavedCount();
    point.Push(ida, element);
    if (node.Funcs.Count() > 0) {
      point.Push(1);
      for (int k = 1; k <= node.Funcs.Count(); ++k) {
        TCFunc& column = node.Funcs.At(k);
        std::unique_ptr<TCustomVal> value;
        try {
          value = CurrentDataEngine().ReadOutValue(object, static_cast<std::int32_t>(ida),
                                                   column.ParamA.get(), column.ParamB.get(),
                                                   column.Func, e);
        } catch (const std::exception&) {
          continue;
        }
        point.Push(static_cast<std::uint32_t>(k));
        TCustomVal::SaveToPoint(value.get(), point);
        point.Pop();
      }
      point.Pop();
    }
    if (node.HasSubAttrs()) {
      point.Push(2);
      try {
        if (object.HasRefTarget(ida, e, false)) {
          std::unique_ptr<TStructVal> target = object.StepCopy(ida, e);
          FillRow(*node.SubAttrs, *target, point);
        }
      } catch (const std::exception&) {
      }
    }
    while (point.SavedCount() > depth) point.Pop();
  }

  std::uint32_t FRowElement;
};

std::vector<std::uint8_t> TreeBytes(PConstCellTree tree) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(tree);
  return std::vector<std::uint8_t>(bytes, bytes + CellSize(tree));
}

class TupleReaderTest : public OmDataTest {
 protected:
  // A catalogue whose best good is named "лучший", priced 7, with marks 1, 2, 3 and a next good
  // named "второй" priced 42; a second catalogue without a best good.
  void SetUp() override {
    OmDataTest::SetUp();
    Goods = CreateGoods(2);
    Catalogue = CreateCatalogue({});
    EmptyCatalogue = CreateCatalogue({});
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(Goods[0]));
    ASSERT_TRUE(QSetStrValue(Model.name, 0, "лучший"));
    ASSERT_TRUE(QSetFloatValue(Model.price, 0, 7));
    for (std::uint32_t e = 1; e <= 3; ++e)
      ASSERT_TRUE(QSetFloatValue(Model.marks, e, static_cast<long double>(e)));
    ASSERT_TRUE(QSetRefValue(Model.next, 0, Goods[1]));
    ASSERT_TRUE(QMakeObjectCurrent(Goods[1]));
    ASSERT_TRUE(QSetStrValue(Model.name, 0, "второй"));
    ASSERT_TRUE(QSetFloatValue(Model.price, 0, 42));
    ASSERT_TRUE(QMakeObjectCurrent(Catalogue));
    ASSERT_TRUE(QSetRefValue(Model.best, 0, Goods[0]));
    block.End(true);
  }
  std::uint16_t A(std::int32_t ida) const { return static_cast<std::uint16_t>(ida); }

  // Columns of a catalogue row: the best good's name and price, its mark 2, and the price of the
  // good after it (two references deep).
  std::unique_ptr<TCQuery> CatalogueQuery() {
    auto query = std::make_unique<TCQuery>();
    query->AddColumn(*APath({A(Model.best), A(Model.name)}), 0, nullptr, nullptr, 0);
    query->AddColumn(*APath({A(Model.best), A(Model.price)}), 0, nullptr, nullptr, 0);
    query->AddColumn(*APath({A(Model.best), A(Model.marks)}, {0, 2}), 0, nullptr, nullptr, 0);
    query->AddColumn(*APath({A(Model.best), A(Model.next), A(Model.price)}), 0, nullptr, nullptr, 0);
    return query;
  }
  PCellTree RowOf(TCortegeReader& reader, TObjId id) {
    TReadBlock block(*Blocks);
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    return reader.ReadRow(*object);
  }
  // The column's value read back into an atom of the kind (a text by default) as text.
  template <class Atom = TAtomString>
  std::string ReadText(TCortegeReader& reader, const TAtomPath& path, std::int32_t tag = 0) {
    TAtomVal target;
    target.Atom = std::make_unique<Atom>();
    reader.ReadInto(target, tag, 0, path);
    return target.Atom->GetText();
  }

  // Reads the object's row and expects the bytes the cell-by-cell writes give, packed.
  void ExpectRowAsCellByCell(TCortegeReader& reader, TObjId id) {
    SCOPED_TRACE("object " + std::to_string(id));
    TReadBlock block(*Blocks);
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    PCellTree row = reader.ReadRow(*object);
    PCellTree expected = TCellByCellRow(reader.RowElement).Row(*reader.Query(), *object);
    EXPECT_TRUE(CellTreeIsPacked(row));
    EXPECT_EQ(TreeBytes(expected), TreeBytes(row));
    FreeCellTree(expected);
    FreeCellTree(row);
  }
  // Columns of a good of every kind of attribute: plain values, a computed one, a whole array,
  // array elements (one of them the row's element), the reference and a value through it, and
  // the catalogue's list (another attribute, or none, in a good).
  std::unique_ptr<TCQuery> EveryKindQuery() {
    auto query = std::make_unique<TCQuery>();
    for (std::int32_t ida : {Model.name, Model.price, Model.flag, Model.day, Model.moment,
                             Model.computed, Model.marks, Model.next, Model.list, Model.best})
      query->AddColumn(*APath({A(ida)}), 0, nullptr, nullptr, 0);
    query->AddColumn(*APath({A(Model.marks)}, {3}), 0, nullptr, nullptr, 0);
    query->AddColumn(*APath({A(Model.marks)}, {1}), 0, nullptr, nullptr, 0);
    query->SetPathFlag(*APath({A(Model.marks)}, {1}), 1);
    query->AddColumn(*APath({A(Model.next), A(Model.name)}), 0, nullptr, nullptr, 0);
    query->AddColumn(*APath({A(Model.next), A(Model.next), A(Model.price)}), 0, nullptr, nullptr, 0);
    query->AddColumn(*APath({A(Model.best), A(Model.name)}), 0, nullptr, nullptr, 0);
    return query;
  }

  std::vector<TObjId> Goods;
  TObjId Catalogue = 0;
  TObjId EmptyCatalogue = 0;
};

// The functionals of the fixture, with outgoing functionals 1..5 that do to the value what a
// functional may: give nothing, give another value, change the value given, fail, or put an
// atom of another kind into it.
class TColumnFunctionals : public TEngineFunctionals {
 public:
  explicit TColumnFunctionals(TEngineFunctionals& base) : FBase(base) {}
  std::unique_ptr<TCustomVal> Calculate(int position, TOutCalcRecord& record) override {
    auto* atom = dynamic_cast<TAtomVal*>(record.Source.get());
    switch (position) {
      case 1:
        return nullptr;
      case 2:
        return TAtomVal::CreateAtom(TAtomString::CreateStr("другое"), nullptr);
      case 3:
        if (atom && atom->Atom) atom->Atom->SetText("изменено");
        if (atom) atom->Type = nullptr;
        return std::move(record.Source);
      case 4:
        record.Source.reset();
        RaiseError("сбой функционала");
      case 5:
        if (atom) atom->Atom = TAtomFloat::CreateNum(5);
        return std::move(record.Source);
      default:
        return FBase.Calculate(position, record);
    }
  }
  void ExecuteReverse(int position, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    FBase.ExecuteReverse(position, exec, impulse);
  }
  void ExecuteIncoming(TFunctional& functional, TFullInExec& exec) override {
    FBase.ExecuteIncoming(functional, exec);
  }
  bool CheckLimit(TFunctional& functional, TModifyCustom& point, std::string& text) override {
    return FBase.CheckLimit(functional, point, text);
  }

 private:
  TEngineFunctionals& FBase;
};

TEST_F(TupleReaderTest, AQueryWithoutColumnsGivesAnEmptyRow) {
  TCortegeReader reader;
  reader.SetQuery(std::make_unique<TCQuery>());
  PCellTree row = RowOf(reader, Catalogue);
  EXPECT_EQ(nullptr, RowCellAt(row, {}));
  FreeCellTree(row);
  // A node made only on the way to nothing (a flag on an empty node) writes nothing either.
  auto query = std::make_unique<TCQuery>();
  query->FindNode(*APath({A(Model.best), A(Model.name)}), true);
  reader.SetQuery(std::move(query));
  row = RowOf(reader, Catalogue);
  EXPECT_EQ(nullptr, RowCellAt(row, {}));
  FreeCellTree(row);
}

TEST_F(TupleReaderTest, RowsAreReadOnTheServerAndReadBackOnTheClientFromThePackedTree) {
  TCortegeReader server;
  server.SetQuery(CatalogueQuery());
  PCellTree row = RowOf(server, Catalogue);
  EXPECT_EQ(nullptr, server.Buffer()) << "the row is handed over, the reader keeps none";
  PCellTree packed = PackCellTree(row);
  FreeCellTree(row);
  const std::size_t size = CellSize(packed);
  std::vector<std::uint8_t> wire(static_cast<const std::uint8_t*>(static_cast<void*>(packed)),
                                 static_cast<const std::uint8_t*>(static_cast<void*>(packed)) + size);
  FreeCellTree(packed);
  CheckCellTreeBlock(wire.data(), wire.size());

  TCortegeReader client;
  client.SetQuery(CatalogueQuery());
  client.SetBuffer(reinterpret_cast<PCellTree>(wire.data()));
  EXPECT_TEXT_EQ("лучший", ReadText(client, *APath({A(Model.best), A(Model.name)})));
  EXPECT_TEXT_EQ("7", ReadText<TAtomFloat>(client, *APath({A(Model.best), A(Model.price)})));
  EXPECT_TEXT_EQ("2", ReadText<TAtomFloat>(client, *APath({A(Model.best), A(Model.marks)}, {0, 2})));
  EXPECT_TEXT_EQ("42", ReadText<TAtomFloat>(client, *APath({A(Model.best), A(Model.next), A(Model.price)})));
  // The layout: best at the root, the good's row under 2, mark 2 at [marks, 2], the next good's
  // row under [next, 2].
  PCellTree tree = client.Buffer();
  const std::uint32_t best = Model.best, marks = Model.marks, next = Model.next,
                      price = Model.price;
  EXPECT_NE(nullptr, RowCellAt(tree, {best, 2, marks, 2, 1, 1}));
  EXPECT_EQ(nullptr, RowCellAt(tree, {best, 1})) << "no columns on the reference itself";
  EXPECT_NE(nullptr, RowCellAt(tree, {best, 2, next, 2, price, 1, 1}));
  client.SetBuffer(nullptr);
}

TEST_F(TupleReaderTest, ArrayElementColumnsLieBesideTheAttributesOwnColumns) {
  TCortegeReader reader;
  auto query = std::make_unique<TCQuery>();
  query->AddColumn(*APath({A(Model.price)}), 0, nullptr, nullptr, 0);
  query->AddColumn(*APath({A(Model.marks)}, {2}), 0, nullptr, nullptr, 0);
  reader.SetQuery(std::move(query));
  PCellTree row = RowOf(reader, Goods[0]);
  const std::uint32_t marks = Model.marks, price = Model.price;
  EXPECT_NE(nullptr, RowCellAt(row, {price, 1, 1}));
  EXPECT_NE(nullptr, RowCellAt(row, {marks, 2, 1, 1}));
  EXPECT_EQ(nullptr, RowCellAt(row, {marks, 1}));
  reader.SetBuffer(row);
  EXPECT_TEXT_EQ("2", ReadText<TAtomFloat>(reader, *APath({A(Model.marks)}, {2})));
  reader.SetBuffer(nullptr);
  FreeCellTree(row);
}

TEST_F(TupleReaderTest, AnEmptyReferenceHasColumnsButNoRow) {
  TCortegeReader reader;
  auto query = std::make_unique<TCQuery>();
  query->AddColumn(*APath({A(Model.best)}), 0, nullptr, nullptr, 0);
  query->AddColumn(*APath({A(Model.best), A(Model.name)}), 0, nullptr, nullptr, 0);
  reader.SetQuery(std::move(query));
  PCellTree row = RowOf(reader, EmptyCatalogue);
  const std::uint32_t best = Model.best;
  EXPECT_NE(nullptr, RowCellAt(row, {best, 1, 1}));
  EXPECT_EQ(nullptr, RowCellAt(row, {best, 2}));
  FreeCellTree(row);
}

TEST_F(TupleReaderTest, TheRowElementFlagReadsTheReadersElementForEveryRow) {
  TCortegeReader reader;
  auto query = std::make_unique<TCQuery>();
  query->AddColumn(*APath({A(Model.marks)}, {1}), 0, nullptr, nullptr, 0);
  query->SetPathFlag(*APath({A(Model.marks)}, {1}), 1);
  // Only the first step of this path is in the query: nothing changes.
  query->SetPathFlag(*APath({A(Model.marks), A(Model.name)}, {1}), 1);
  query->SetPathFlag(*APath({A(Model.marks)}, {3}), 1);
  EXPECT_EQ(nullptr, query->FindNode(*APath({A(Model.marks)}, {3}), false));
  reader.SetQuery(std::move(query));
  reader.RowElement = 3;
  PCellTree row = RowOf(reader, Goods[0]);
  reader.SetBuffer(row);
  EXPECT_TEXT_EQ("3", ReadText<TAtomFloat>(reader, *APath({A(Model.marks)}, {1})));
  reader.SetBuffer(nullptr);
  FreeCellTree(row);
}

TEST_F(TupleReaderTest, AColumnIsKeptOncePerFunctionalAndTag) {
  TCQuery query;
  const auto path = APath({A(Model.name)});
  query.AddColumn(*path, 0, TAtomString::CreateStr("a1"), TAtomString::CreateStr("b1"), 0);
  query.AddColumn(*path, 0, TAtomString::CreateStr("a2"), nullptr, 0);
  TCElem* node = query.FindNode(*path, false);
  ASSERT_NE(nullptr, node);
  ASSERT_EQ(1, node->Funcs.Count());
  EXPECT_TEXT_EQ("a2", node->Funcs.At(1).ParamA->GetText());
  EXPECT_EQ(nullptr, node->Funcs.At(1).ParamB);
  query.AddColumn(*path, 0, nullptr, nullptr, 5);
  ASSERT_EQ(2, node->Funcs.Count());
  EXPECT_EQ(1, node->Funcs.Find(0, 0));
  EXPECT_EQ(2, node->Funcs.Find(0, 5));
  EXPECT_EQ(nullptr, query.FindNode(*APath({}), true)) << "a path of no steps has no node";
}

TEST_F(TupleReaderTest, AFailedColumnIsLeftOutAndTheRowGoesOn) {
  // The goods have no attribute 999: reading it out raises.
  const std::uint32_t computed = 999;
  TCortegeReader reader;
  auto query = std::make_unique<TCQuery>();
  query->AddColumn(*APath({999}), 0, nullptr, nullptr, 0);
  query->AddColumn(*APath({A(Model.name)}), 0, nullptr, nullptr, 0);
  reader.SetQuery(std::move(query));
  PCellTree row = RowOf(reader, Goods[0]);
  const std::uint32_t name = Model.name;
  EXPECT_EQ(nullptr, RowCellAt(row, {computed, 1, 1}));
  EXPECT_NE(nullptr, RowCellAt(row, {name, 1, 1}));
  EXPECT_EQ(std::vector<std::string>{"Ошибка при получении значения"}, Lines("omDataReader"));
  // Reading the missing column back is a clear error, not a read of nothing.
  reader.SetBuffer(row);
  TAtomVal target;
  target.Atom = std::make_unique<TAtomFloat>();
  EXPECT_ERROR_TEXT(reader.ReadInto(target, 0, 0, *APath({999})),
                    "Строка не содержит значения: маршрут " + std::to_string(computed) + ".1.1");
  reader.SetBuffer(nullptr);
  FreeCellTree(row);
}

TEST_F(TupleReaderTest, ErrorsWhileFollowingAReferenceAreLoggedOnlyWhenTheDrawIsHigh) {
  // Sub-attributes under a text attribute: following it raises, and the row goes on.
  for (int draw : {95, 96}) {
    plat::TScopedEngineServices fixed(
        plat::EngineServices().With(TDataReaderServices{[draw] { return draw; }}));
    TCortegeReader reader;
    auto query = std::make_unique<TCQuery>();
    query->AddColumn(*APath({A(Model.name), A(Model.price)}), 0, nullptr, nullptr, 0);
    query->AddColumn(*APath({A(Model.price)}), 0, nullptr, nullptr, 0);
    reader.SetQuery(std::move(query));
    PCellTree row = RowOf(reader, Goods[0]);
    const std::uint32_t price = Model.price;
    EXPECT_NE(nullptr, RowCellAt(row, {price, 1, 1}));
    FreeCellTree(row);
  }
  const std::vector<std::string> lines = Lines("omDataReader");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u, lines[0].find("Ошибка при выборке: ")) << test::Utf8(lines[0]);
}

// A buffer from a peer is checked along the column's route before anything is read.
TEST_F(TupleReaderTest, AReceivedRowIsCheckedBeforeItIsRead) {
  const std::uint32_t name = Model.name;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> container;  // made a container (nothing below)
    std::vector<std::uint32_t> data;       // made a data node holding "x"
    std::string error;
  } cases[] = {
      {"empty tree", {}, {}, "Строка не содержит значения: маршрут %"},
      {"data where the column container is", {}, {name, 1}, "Неверный узел строки: маршрут %"},
      {"data where the attribute node is", {}, {name}, "Неверный узел строки: маршрут %"},
      {"container where the value is", {name, 1, 1, 1}, {}, "Неверный узел строки: маршрут %"},
      {"another column only", {}, {name, 1, 2}, "Строка не содержит значения: маршрут %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCortegeReader reader;
    auto query = std::make_unique<TCQuery>();
    query->AddColumn(*APath({A(Model.name)}), 0, nullptr, nullptr, 0);
    reader.SetQuery(std::move(query));
    std::unique_ptr<HDSPPtr> point = HDSPPtr::CreateEmpty(true);
    if (!c.data.empty()) {
      for (std::uint32_t step : c.data) point->Push(step);
      point->SetDataState("x", 1, kDataStateValue);
      point->Reset();
    }
    if (!c.container.empty()) {
      for (std::uint32_t step : c.container) point->Push(step);
      point->SetDataState("x", 1, kDataStateValue);
      point->Pop();
      point->Reset();
    }
    PCellTree tree = point->ExtractTree();
    reader.SetBuffer(tree);
    TAtomVal target;
    target.Atom = std::make_unique<TAtomString>();
    try {
      reader.ReadInto(target, 0, 0, *APath({A(Model.name)}));
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      const std::string text = error.what();
      const std::string prefix = c.error.substr(0, c.error.size() - 1);
      EXPECT_EQ(0u, text.find(prefix)) << test::Utf8(text);
    }
    reader.SetBuffer(nullptr);
    FreeCellTree(tree);
  }
}

TEST_F(TupleReaderTest, AColumnNotInTheQueryIsABadRouteIndex) {
  TCortegeReader reader;
  auto query = std::make_unique<TCQuery>();
  query->AddColumn(*APath({A(Model.name)}), 0, nullptr, nullptr, 0);
  reader.SetQuery(std::move(query));
  TAtomVal target;
  target.Atom = std::make_unique<TAtomString>();
  const std::string bad = "некорректный индекс для маршрута (для Route)";
  EXPECT_ERROR_TEXT(reader.ReadInto(target, 7, 0, *APath({A(Model.name)})), bad);
  EXPECT_ERROR_TEXT(reader.ReadInto(target, 0, 0, *APath({A(Model.price)})), bad);
  EXPECT_ERROR_TEXT(reader.ReadInto(target, 0, 0, *APath({0})), bad);
  EXPECT_ERROR_TEXT(reader.ReadInto(target, 0, 0, *APath({})), bad);
}

TEST_F(TupleReaderTest, ReadPathValueFollowsReferencesAndGivesNilForAnEmptyOne) {
  TReadBlock block(*Blocks);
  std::unique_ptr<TStructVal> catalogue = TStructVal::CreateByID(Catalogue);
  std::unique_ptr<TCustomVal> value =
      ReadPathValue(*catalogue, *APath({A(Model.best), A(Model.next), A(Model.name)}), 0, nullptr,
                    nullptr);
  EXPECT_TEXT_EQ("второй", TCustomVal::GetText(value.get()));
  value = ReadPathValue(*catalogue, *APath({A(Model.best)}), 0, nullptr, nullptr);
  EXPECT_NE(nullptr, value);
  std::unique_ptr<TStructVal> empty = TStructVal::CreateByID(EmptyCatalogue);
  EXPECT_EQ(nullptr, ReadPathValue(*empty, *APath({A(Model.best), A(Model.name)}), 0, nullptr, nullptr));
  EXPECT_ERROR_TEXT(ReadPathValue(*catalogue, *APath({}), 0, nullptr, nullptr), "Attr = nil");
  const std::vector<std::string> lines = Lines(" ");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u, lines[0].find("Obj=")) << test::Utf8(lines[0]);
}

TEST_F(TupleReaderTest, TheCachedReaderKeepsItsValuesUntilCleared) {
  TReadBlock block(*Blocks);
  TCachedReader reader;
  std::unique_ptr<TAtomDataAddr> address = TAtomDataAddr::CreateID(Catalogue);
  TSharedObj* holder =
      reader.ReadPathValue(*address, *APath({A(Model.best), A(Model.price)}), 0, nullptr, nullptr);
  EXPECT_TEXT_EQ("7", TCustomVal::GetText(static_cast<TCustomVal*>(holder->GetObject())));
  std::unique_ptr<TAtomDataAddr> empty = TAtomDataAddr::CreateID(EmptyCatalogue);
  TSharedObj* nilHolder =
      reader.ReadPathValue(*empty, *APath({A(Model.best), A(Model.price)}), 0, nullptr, nullptr);
  EXPECT_EQ(nullptr, nilHolder->GetObject());
  EXPECT_EQ(2, reader.Count());
  std::unique_ptr<TSharedObj> kept = TSharedObj::CreateShared(holder);
  reader.Clear();
  EXPECT_EQ(0, reader.Count());
  EXPECT_TEXT_EQ("7", TCustomVal::GetText(static_cast<TCustomVal*>(kept->GetObject())));
}

// One reader over objects of both classes, in turn: each row is what the cell-by-cell writes
// give, whatever class the reader's plans were made for before.
TEST_F(TupleReaderTest, RowsAreTheBytesOfTheCellByCellWritesForObjectsOfEveryClass) {
  {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(Goods[0]));
    ASSERT_TRUE(QSetLogicValue(Model.flag, 0, true));
    ASSERT_TRUE(QSetDayValue(Model.day, 0, 45000));
    ASSERT_TRUE(QSetEventValue(Model.moment, 0, 45000.25));
    ASSERT_TRUE(QMakeObjectCurrent(Goods[1]));
    ASSERT_TRUE(QSetStrValue(Model.name, 0, ""));  // set, and empty
    ASSERT_TRUE(QSetRefValue(Model.next, 0, Goods[0]));
    block.End(true);
  }
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TCQuery>()> query;
    std::uint32_t rowElement;
  } cases[] = {
      {"the catalogue's columns", [this] { return CatalogueQuery(); }, 0},
      {"every kind of attribute", [this] { return EveryKindQuery(); }, 2},
  };
  const std::vector<TObjId> order = {Goods[0], Goods[1], Catalogue, Goods[0], EmptyCatalogue,
                                     Goods[1], Catalogue};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCortegeReader reader;
    reader.SetQuery(c.query());
    reader.RowElement = c.rowElement;
    for (TObjId id : order) ExpectRowAsCellByCell(reader, id);
  }
}

// A plan is never used past a change of the model (a new class, an attribute gone) or of the
// query (a new query, a column added to the one the reader holds).
TEST_F(TupleReaderTest, PlansFollowTheModelAndTheQuery) {
  TCortegeReader reader;
  auto query = std::make_unique<TCQuery>();
  query->AddColumn(*APath({A(Model.name)}), 0, nullptr, nullptr, 0);
  query->AddColumn(*APath({A(Model.price)}), 0, nullptr, nullptr, 0);
  query->AddColumn(*APath({A(Model.next), A(Model.price)}), 0, nullptr, nullptr, 0);
  reader.SetQuery(std::move(query));
  ExpectRowAsCellByCell(reader, Goods[0]);

  // A subclass of goods with an attribute of its own, and an object of it after the goods.
  Model.mc->BeginAlteration();
  TType* discounted = Model.mc->CreateType("Уцененный товар", tkClass, Model.goods->IDT);
  Model.mc->CreateAttr(discounted->IDT, "Скидка", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14);
  Model.mc->EndAlteration(true);
  TObjId item = 0;
  {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QCreateObject(*discounted, &item));
    ASSERT_TRUE(QMakeObjectCurrent(item));
    ASSERT_TRUE(QSetStrValue(Model.name, 0, "уцененный"));
    ASSERT_TRUE(QSetFloatValue(Model.price, 0, 3));
    ASSERT_TRUE(QSetRefValue(Model.next, 0, Goods[1]));
    block.End(true);
  }
  for (TObjId id : {Goods[0], item, Goods[1], item}) ExpectRowAsCellByCell(reader, id);
  PCellTree row = RowOf(reader, item);
  reader.SetBuffer(row);
  EXPECT_TEXT_EQ("уцененный", ReadText(reader, *APath({A(Model.name)})));
  EXPECT_TEXT_EQ("42", ReadText<TAtomFloat>(reader, *APath({A(Model.next), A(Model.price)})));
  reader.SetBuffer(nullptr);
  FreeCellTree(row);

  // The price is deleted, then the name becomes a number: the text stored is no number and reads
  // as no value, in the row as in the general read (a plan made while it was a text would still
  // copy it).
  Model.mc->BeginAlteration();
  Model.mc->DeleteAttr(Model.goods->IDT, Model.price);
  Model.mc->EndAlteration(true);
  for (TObjId id : {Goods[0], item}) ExpectRowAsCellByCell(reader, id);
  Model.mc->BeginAlteration();
  Model.goods->Attrs->AttrByIDA(Model.name)->SetAType(Model.Decl().Types->TypeByIDT(14));
  Model.mc->EndAlteration(true);
  for (TObjId id : {Goods[0], item}) ExpectRowAsCellByCell(reader, id);
  row = RowOf(reader, Goods[0]);
  const std::uint32_t name = Model.name, next = Model.next;
  EXPECT_NE(nullptr, RowCellAt(row, {next, 2}));
  reader.SetBuffer(row);
  EXPECT_TEXT_EQ("", ReadText<TAtomFloat>(reader, *APath({A(Model.name)})));
  reader.SetBuffer(nullptr);
  FreeCellTree(row);

  // A column added to the query the reader holds, then another query.
  reader.Query()->AddColumn(*APath({A(Model.flag)}), 0, nullptr, nullptr, 0);
  reader.Query()->AddColumn(*APath({A(Model.name)}), 0, nullptr, nullptr, 7);
  for (TObjId id : {Goods[0], item}) ExpectRowAsCellByCell(reader, id);
  reader.SetQuery(CatalogueQuery());
  for (TObjId id : {Catalogue, Goods[0], EmptyCatalogue}) ExpectRowAsCellByCell(reader, id);
}

// What a functional does with the value it is given never reaches the next row.
TEST_F(TupleReaderTest, AFunctionalMayKeepChangeOrReplaceTheValueItIsGiven) {
  TColumnFunctionals functionals(Functionals);
  TDataServices data = plat::ServicePart<TDataServices>();
  data.Functionals = &functionals;
  plat::TScopedEngineServices installed(plat::EngineServices().With(data));
  TCortegeReader reader;
  auto query = std::make_unique<TCQuery>();
  for (std::int32_t func : {0, 1, 2, 3, 4, 5, 0}) {
    query->AddColumn(*APath({A(Model.name)}), func, nullptr, nullptr, func + 10);
    query->AddColumn(*APath({A(Model.next)}), func, nullptr, nullptr, func + 10);
    query->AddColumn(*APath({A(Model.next), A(Model.name)}), func, nullptr, nullptr, func + 10);
  }
  reader.SetQuery(std::move(query));
  for (TObjId id : {Goods[0], Goods[1], Goods[0], Goods[1]}) ExpectRowAsCellByCell(reader, id);
  PCellTree row = RowOf(reader, Goods[0]);
  reader.SetBuffer(row);
  auto text = [&](std::int32_t func, const TAtomPath& path) {
    TAtomVal target;
    target.Atom = std::make_unique<TAtomString>();
    reader.ReadInto(target, func + 10, func, path);
    return target.Atom->GetText();
  };
  EXPECT_TEXT_EQ("лучший", text(0, *APath({A(Model.name)})));
  EXPECT_TEXT_EQ("другое", text(2, *APath({A(Model.name)})));
  EXPECT_TEXT_EQ("изменено", text(3, *APath({A(Model.name)})));
  EXPECT_TEXT_EQ("второй", text(0, *APath({A(Model.next), A(Model.name)})));
  reader.SetBuffer(nullptr);
  FreeCellTree(row);
  // The failing functional's columns are left out of every row: three of each row of the first
  // good (its sub-row too), two of the second's.
  const std::vector<std::string> lines = Lines("omDataReader");
  EXPECT_LE(3u * 3 + 2u * 2, lines.size());
  for (const std::string& line : lines) EXPECT_TEXT_EQ("Ошибка при получении значения", line);
}

}  // namespace
}  // namespace kr

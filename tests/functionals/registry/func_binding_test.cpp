#include "functionals/registry/func_binding.h"

#include <gtest/gtest.h>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"
#include "functionals/registry/func_classes.h"
#include "support/text_print.h"
#include "test_funcs.h"

namespace kr {
namespace {

using test::TestFuncManager;

// The field numbers a keeper might use for one binding.
constexpr int kNameField = 4;
constexpr int kListField = 7;

// A stored record: written once, then read through makers of its own.
class StoredRecord {
 public:
  StoredRecord() = default;
  ~StoredRecord() { FreeCellTree(FTree); }
  StoredRecord(const StoredRecord&) = delete;
  StoredRecord& operator=(const StoredRecord&) = delete;

  // Takes the packed tree of the maker.
  void Take(TObjMaker& maker) {
    FreeCellTree(FTree);
    FTree = maker.DetachTree(true);
  }
  PCellTree Tree() const { return FTree; }
  std::unique_ptr<TObjMaker> Reader() const {
    return std::make_unique<TObjMaker>(TObjMaker::CreateOn, FTree, false);
  }

 private:
  PCellTree FTree = nullptr;
};

void Store(StoredRecord& record, const TFunctional* functional) {
  TObjMaker maker(TObjMaker::CreateNew);
  WriteFuncBinding(maker, kNameField, kListField, functional);
  record.Take(maker);
}

std::unique_ptr<TFuncEx> Load(const StoredRecord& record, int kind,
                              const TFuncManager& manager = TestFuncManager()) {
  std::unique_ptr<TObjMaker> reader = record.Reader();
  return ReadFuncBinding(*reader, kNameField, kListField, kind, "Товар.Цена", manager);
}

// A record written by hand: the name and the texts, each text in field 1 of its child (an
// empty text as a child without fields).
void StoreRaw(StoredRecord& record, std::string_view name, const std::vector<std::string>& texts) {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(kNameField, name);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    maker.EnterChild(kListField);
    if (texts[i].empty()) {
      maker.SetCellAt(n, MakeCell(kCellNode, nullptr, 0));
    } else {
      maker.EnterChild(n);
      maker.WriteString(1, texts[i]);
      maker.LeaveChild();
    }
    maker.LeaveChild();
  }
  record.Take(maker);
}

TEST(FuncBinding, EachKindStoredAndLoadedBackEqual) {
  const TFuncManager& manager = TestFuncManager();
  std::unique_ptr<TFuncEx> in = manager.CreateFunctional(fmkIncoming, 2);
  in->SetParamValue(1, TAtomString::CreateStr("Иванов Иван"));
  in->SetParamValue(2, TAtomFloat::CreateNum(-12.75));
  std::unique_ptr<TFuncEx> out = manager.CreateFunctional(fmkOutgoing, 2);
  out->SetParamValue(1, TAtomLogic::CreateBool(true));
  std::unique_ptr<TFuncEx> source = manager.CreateFunctional(fmkSource, 2);
  source->SetParamValue(1, TAtomString::CreateStr("константа"));

  struct {
    int Kind;
    const TFuncEx* Functional;
  } const cases[] = {{fmkIncoming, in.get()}, {fmkOutgoing, out.get()}, {fmkSource, source.get()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Functional->ClassType().ClassName());
    StoredRecord record;
    Store(record, c.Functional);
    std::unique_ptr<TFuncEx> loaded = Load(record, c.Kind);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(&loaded->ClassType(), &c.Functional->ClassType());
    EXPECT_EQ(loaded->Decl, c.Functional->Decl);
    EXPECT_FALSE(loaded->IsPlaceholder());
    for (int n = 1; n <= c.Functional->GetParamCount(); ++n) {
      EXPECT_TRUE(loaded->GetParam(n)->IsEqual(*c.Functional->GetParam(n))) << n;
    }
    EXPECT_EQ(FuncBindingOf(*loaded), FuncBindingOf(*c.Functional));
  }
}

TEST(FuncBinding, StoredFormHoldsNameAndTexts) {
  std::unique_ptr<TFuncEx> in = TestFuncManager().CreateFunctional(fmkIncoming, 2);
  in->SetParamValue(2, TAtomFloat::CreateNum(3));
  StoredRecord record;
  Store(record, in.get());
  std::unique_ptr<TObjMaker> reader = record.Reader();
  EXPECT_EQ(reader->ReadString(kNameField), "TTestCalcFunc");
  // Parameter 1 has no text: its child is there without field 1.
  ASSERT_EQ(reader->ChildCount(kListField), 2);
  reader->EnterPath({kListField, 1}, true);
  EXPECT_EQ(reader->CellAt(1), nullptr);
  reader->LeaveChild();
  reader->EnterPath({kListField, 2}, true);
  EXPECT_EQ(reader->ReadString(1), "3");
  reader->LeaveChild();

  // Read back, the parameter without text keeps its default: an unset value.
  std::unique_ptr<TFuncEx> loaded = Load(record, fmkIncoming);
  EXPECT_TRUE(loaded->GetParam(1)->IsUnset());
  EXPECT_EQ(loaded->GetParam(2)->GetText(), "3");
}

TEST(FuncBinding, NoParametersStoreOnlyTheName) {
  std::unique_ptr<TFuncEx> generic = TestFuncManager().CreateFunctional(fmkOutgoing, 1);
  StoredRecord record;
  Store(record, generic.get());
  std::unique_ptr<TObjMaker> reader = record.Reader();
  EXPECT_EQ(reader->ReadString(kNameField), "TOutgoingFunc");
  EXPECT_EQ(reader->CellAt(kListField), nullptr);
  std::unique_ptr<TFuncEx> loaded = Load(record, fmkOutgoing);
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(loaded->IsPlaceholder());
}

TEST(FuncBinding, NoFunctional) {
  StoredRecord record;
  Store(record, nullptr);
  EXPECT_EQ(Load(record, fmkIncoming), nullptr);
  StoreRaw(record, "", {"1"});
  EXPECT_EQ(Load(record, fmkIncoming), nullptr);
}

TEST(FuncBinding, UnknownClassIsKeptAndStoredBackUnchanged) {
  // Texts with an empty one in the middle and at the end, and one holding a line break: all come
  // back as they were, in number and content.
  const std::vector<std::string> texts = {"10", "", "строка 1\r\nстрока 2", ""};
  struct {
    int Kind;
    TClass Generic;
  } const cases[] = {{fmkIncoming, &TIncomingFunc::ClassInfo()},
                     {fmkOutgoing, &TOutgoingFunc::ClassInfo()},
                     {fmkSource, &TSourceFunc::ClassInfo()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    StoredRecord original;
    StoreRaw(original, "TInFunc_Vanished", texts);
    std::unique_ptr<TFuncEx> loaded = Load(original, c.Kind);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(&loaded->ClassType(), c.Generic);
    EXPECT_TRUE(loaded->IsPlaceholder());
    EXPECT_EQ(loaded->KeptClassName, "TInFunc_Vanished");
    EXPECT_EQ(loaded->KeptParams, texts);
    EXPECT_EQ(loaded->KeptParamText(), "10\r\n\r\nстрока 1\r\nстрока 2\r\n");

    // Through a clone too, as a metadata alteration would.
    std::unique_ptr<TFunctional> clone = CloneFunctional(loaded.get());
    StoredRecord again;
    Store(again, clone.get());
    ASSERT_EQ(CellSize(again.Tree()), CellSize(original.Tree()));
    EXPECT_TRUE(SameCell(again.Tree(), original.Tree()));
  }
}

TEST(FuncBinding, NamesTheFullRegistryLacksKeepTheirTexts) {
  // Against the program's own registry: a name held only by another kind's list, and a name
  // no list holds, load as the kind's placeholder and are stored back exactly as read; a text
  // set on the placeholder later lands among the kept ones.
  const std::vector<std::string> texts = {"coEqual", "", "5"};
  struct {
    const char* Stored;
    int Kind;
    TClass Generic;
  } const cases[] = {
      {"TOutFunc_RangesMake2", fmkIncoming, &TIncomingFunc::ClassInfo()},
      {"TInFunc_DateLoop", fmkOutgoing, &TOutgoingFunc::ClassInfo()},
      {"TInFunc_DateLoop", fmkSource, &TSourceFunc::ClassInfo()},
      {"TInFunc_RetiredLongAgo", fmkIncoming, &TIncomingFunc::ClassInfo()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Stored) + " as kind " + std::to_string(c.Kind));
    StoredRecord original;
    StoreRaw(original, c.Stored, texts);
    std::unique_ptr<TFuncEx> loaded = Load(original, c.Kind, FuncManager());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(&loaded->ClassType(), c.Generic);
    EXPECT_TRUE(loaded->IsPlaceholder());
    EXPECT_EQ(TFuncEx::FunctionalDeclKey(loaded.get()),
              FuncManager().IndexOfClass(c.Generic, c.Kind));
    EXPECT_EQ(loaded->KeptParams, texts);
    StoredRecord again;
    Store(again, loaded.get());
    EXPECT_TRUE(SameCell(again.Tree(), original.Tree()));
    std::unique_ptr<TFunctional> clone = CloneFunctional(loaded.get());
    Store(again, clone.get());
    EXPECT_TRUE(SameCell(again.Tree(), original.Tree()));

    SetStoredParamText(*loaded, 5, "новый");
    const std::vector<std::string> grown = {"coEqual", "", "5", "", "новый"};
    EXPECT_EQ(FuncBindingOf(*loaded).ParamTexts, grown);
  }
}

TEST(FuncBinding, OldNamesLoadAsTheirClasses) {
  struct {
    const char* Stored;
    int Kind;
    const char* Loaded;      // class of the functional made
    const char* StoredBack;  // name written back
    bool KeepsText = true;   // the stored parameter text is written back
  } const cases[] = {
      // A built class without parameters writes none back.
      {"TInFunc_AnyMultySimpleEqualWithoutUnset", fmkIncoming, "TInFunc_AtomBack",
       "TInFunc_AtomBack", false},
      {"TOutFunc_WeightByInterval", fmkOutgoing, "TOutFunc_IntegralWeightByInterval",
       "TOutFunc_IntegralWeightByInterval", false},
      {"TOutFunc_GetDateByWeight", fmkOutgoing, "TOutFunc_IntegralGetSecondDate",
       "TOutFunc_IntegralGetSecondDate", false},
      // A 15-character name ending in "ript" is the script functional.
      {"TInFunc_JScript", fmkIncoming, "TInFunc_Script", "TInFunc_Script", false},
      // ... but only where the script functional is of the kind; elsewhere it is kept.
      {"TInFunc_JScript", fmkOutgoing, "TOutgoingFunc", "TInFunc_JScript"},
      {"TInFunc_JScripts", fmkIncoming, "TIncomingFunc", "TInFunc_JScripts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    StoredRecord record;
    StoreRaw(record, c.Stored, {"x"});
    std::unique_ptr<TFuncEx> loaded = Load(record, c.Kind, FuncManager());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ClassType().ClassName(), c.Loaded);
    TFuncBinding back = FuncBindingOf(*loaded);
    EXPECT_EQ(back.ClassName, c.StoredBack);
    EXPECT_EQ(back.ParamTexts,
              c.KeepsText ? std::vector<std::string>{"x"} : std::vector<std::string>{});
  }
}

TEST(FuncBinding, UnreadableTextFailsTheLoad) {
  StoredRecord record;
  StoreRaw(record, "TTestCalcFunc", {"имя", "не число"});
  EXPECT_THROW(Load(record, fmkIncoming), Exception);
  StoreRaw(record, "TTestOutFunc", {"может быть"});
  EXPECT_THROW_MSG(Load(record, fmkOutgoing), EKRException,
                   "Не удалось загрузить значение [TAtomLogic] из строки: может быть / "
                   "дополнительная информация: Константа логики не распознана");
}

TEST(FuncBinding, TextsBeyondTheParametersAreDropped) {
  StoredRecord record;
  StoreRaw(record, "TTestSourceFunc", {"a", "b", "c"});
  std::unique_ptr<TFuncEx> loaded = Load(record, fmkSource);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetParam(1)->GetText(), "a");
  EXPECT_EQ(FuncBindingOf(*loaded).ParamTexts, std::vector<std::string>{"a"});
}

TEST(FuncBinding, DamagedRecordsRaiseOrLoadWithoutTexts) {
  StoredRecord record;
  {
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteInteger(kNameField, 5);
    record.Take(maker);
  }
  EXPECT_THROW_MSG(Load(record, fmkSource), EKRException, "Ячейка не является строкой");

  {
    // The list is a text instead of a record of records: no texts.
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(kNameField, "TTestSourceFunc");
    maker.WriteString(kListField, "abc");
    record.Take(maker);
  }
  std::unique_ptr<TFuncEx> loaded = Load(record, fmkSource);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->GetParam(1)->IsUnset());

  {
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(kNameField, "TTestSourceFunc");
    maker.EnterPath({kListField, 1}, true);
    maker.WriteInteger(1, 7);
    maker.LeaveChild();
    record.Take(maker);
  }
  EXPECT_THROW_MSG(Load(record, fmkSource), EKRException, "Ячейка не является строкой");
}

}  // namespace
}  // namespace kr

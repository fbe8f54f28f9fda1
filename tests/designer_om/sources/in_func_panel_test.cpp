#include "designer_om/sources/in_func_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/routes/value_sources.h"
#include "designer_om/sources/const_source_dialog.h"
#include "designer_om/sources/direct_source_dialogs.h"
#include "designer_om/sources/route_source_dialog.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/alteration/socket_alteration.h"
#include "metadata/entities/prop_records.h"
#include "runtime/omui/entity_display.h"
#include "source_dialogs_fixture.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/tool_bar.h"

namespace kr::test {
namespace {

int InFuncIndex(std::string_view name) {
  return FuncManager().IndexOfClassName(name, fmkIncoming);
}
const TInFuncDecl& InDecl(std::string_view name) {
  return *dynamic_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(InFuncIndex(name)));
}

// The sources model, with "Клиент"."Оценки" (an array of three numbers) calculated by plain
// assignment.
class InFuncPanelTest : public SourceDialogsTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    SourceDialogsTest::ExtendModel(mc);
    mc.SetAttrFunc(Model.Client, Model.Marks, fkCalc, "TInFunc_AnySimpleEqual");
  }
  void TearDown() override {
    Host.reset();
    SourceDialogsTest::TearDown();
  }

  // The panel over the attribute, for the functional kind, in its host dialog.
  void Open(std::int32_t idt, std::int32_t ida, std::uint8_t kind = fkCalc) {
    Host = std::make_unique<TKRPropHostDialog>();
    Host->SetParent(Desktop.get());
    Host->SetBounds(0, 0, 320, 240);
    Panel = new TOMInFuncPropPanel(Host.get());
    Panel->Kind = kind;
    Panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
    Host->SetPanel(Panel);
  }
  // Runs the host with the script's steps and a last step that closes it with OK or Cancel.
  void RunHost(bool ok = false) {
    Script.Steps.push_back([this, ok] { Click(ok ? Host->ButtonOk : Host->ButtonCancel); });
    Host->ShowModal();
    EXPECT_FALSE(Script.Stalled);
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }

  TKRTree* Tree() { return Panel->ParamsTree(); }
  // The combo's items' data in order.
  std::vector<std::intptr_t> ComboData() {
    std::vector<std::intptr_t> data;
    TKRTreeItemList* items = Panel->FunctionCombo()->GetItems();
    for (int i = 0; i < items->Count(); ++i)
      data.push_back(dynamic_cast<TKRTreeItem*>(items->GetItem(i))->Data);
    return data;
  }
  // The parameter item of that number (under the element's item for an array attribute).
  TKRCustomTreeItem* ParamItem(int number, int element = -1) {
    for (TKRCustomTreeItem* item = Tree()->Items()->Count() ? Tree()->Items()->GetItem(0)
                                                            : nullptr;
         item; item = item->NextItem()) {
      const TInParam* param = TOMInFuncPropPanel::ItemParam(item);
      if (!param || param->Index != number) continue;
      if (element < 0 || TOMInFuncPropPanel::ItemElement(item) == element) return item;
    }
    return nullptr;
  }
  // The socket items under the item, as socket ids.
  static std::vector<std::int32_t> SocketsUnder(TKRCustomTreeItem* item) {
    std::vector<std::int32_t> ids;
    for (int i = 0; item && i < item->ChildCount(); ++i)
      if (const TOMSocketAddr* address = TOMInFuncPropPanel::ItemSocket(item->Child(i)))
        ids.push_back(address->IDS);
    return ids;
  }
  int SocketItemCount() {
    int count = 0;
    for (TKRCustomTreeItem* item = Tree()->Items()->Count() ? Tree()->Items()->GetItem(0)
                                                            : nullptr;
         item; item = item->NextItem())
      if (TOMInFuncPropPanel::ItemSocket(item)) ++count;
    return count;
  }
  // The functional of the kind as last committed; empty for none.
  std::string CommittedFunc(std::int32_t idt, std::int32_t ida, std::uint8_t kind = fkCalc) {
    std::unique_ptr<TDeclaration> committed = Committed();
    const TAttr* attr = committed->TypeByIDT(idt)->AttrByIDAOrNil(ida);
    return FunctionalKey(attr->GetInFunc(kind));
  }
  // The live incoming sockets of the kind of the attribute as last committed.
  std::vector<const TSocket*> CommittedSockets(std::unique_ptr<TDeclaration>& holder,
                                               std::int32_t idt, std::int32_t ida,
                                               std::uint8_t kind = fkCalc) {
    holder = Committed();
    const TAttr* attr = holder->TypeByIDT(idt)->AttrByIDAOrNil(ida);
    std::vector<const TSocket*> sockets;
    for (std::int32_t ids = 1; attr && ids <= attr->SocketCount(); ++ids) {
      if (attr->Sockets->StateByIDS(ids) == srsHole) continue;
      const TSocket* socket = attr->Sockets->SocketByIDS(ids);
      if (socket && !socket->Removed && !socket->Deleted && socket->IsIn() &&
          socket->FuncKind == kind)
        sockets.push_back(socket);
    }
    return sockets;
  }
  static bool Shown(TKRAction* action) { return action->Visible(); }
  // The add actions shown, as source-kind bits.
  std::uint8_t AddActionsShown() {
    return (Shown(Panel->AddRouteAction()) ? kSourceKindRoute : 0) |
           (Shown(Panel->AddConstantAction()) ? kSourceKindConstant : 0) |
           (Shown(Panel->AddGroupingAction()) ? kSourceKindGrouping : 0) |
           (Shown(Panel->AddDirectAction()) ? kSourceKindDirect : 0);
  }

  std::unique_ptr<TKRPropHostDialog> Host;
  TOMInFuncPropPanel* Panel = nullptr;
};

// --- The function combo ---------------------------------------------------------------------

// A system attribute and a relation end holding one value show only their own calculation
// functional; the limit tab lists only limit functionals and the others never list them.
TEST_F(InFuncPanelTest, FunctionComboByAttributeAndTab) {
  // The system attribute SELF and the order's reference to its client: one item each.
  struct TFixed {
    const char* Name;
    std::int32_t IDT, IDA;
    std::uint8_t Kind;
  };
  const TFixed fixed[] = {
      {"SELF, calculation", Model.Client, 3, fkCalc},
      {"SELF, initialisation", Model.Client, 3, fkInit},
      {"relation end holding one value", Model.Order, Model.OrderClient, fkCalc},
  };
  for (const TFixed& c : fixed) {
    SCOPED_TRACE(c.Name);
    const auto* functional = dynamic_cast<const TFuncEx*>(DeclAttr(c.IDT, c.IDA).GetInFunc(fkCalc));
    const auto* calc = functional ? dynamic_cast<const TInFuncDecl*>(functional->Decl) : nullptr;
    Open(c.IDT, c.IDA, c.Kind);
    Step([&] {
      ASSERT_EQ(ComboData().size(), 1u);
      EXPECT_EQ(ComboData()[0], calc ? calc->Index : 0);
      auto* item = dynamic_cast<TKRTreeItem*>(Panel->FunctionCombo()->GetItems()->GetItem(0));
      EXPECT_TEXT_EQ(calc ? calc->Caption : std::string("[Нет функции]"), item->Text());
      EXPECT_TRUE(Panel->FunctionCombo()->Enabled());
    });
    RunHost();
  }

  // "Итог": "[Нет функции]" first, then the tab's own list, the stored functional selected.
  std::set<std::intptr_t> lists[4];
  for (std::uint8_t kind : {fkInit, fkCalc, fkLimit}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Open(Model.Client, Result, kind);
    Step([&] {
      const std::vector<std::intptr_t> data = ComboData();
      ASSERT_GE(data.size(), 2u);
      EXPECT_EQ(data[0], 0);
      lists[kind] = std::set<std::intptr_t>(data.begin() + 1, data.end());
      EXPECT_EQ(lists[kind].size(), data.size() - 1) << "each functional once";
      if (kind == fkCalc) {
        EXPECT_EQ(Panel->FunctionCombo()->GetSelectedData(), InFuncIndex("TInFunc_AnySimpleEqual"));
      } else {
        EXPECT_EQ(Panel->FunctionCombo()->Selected(), nullptr) << "no functional: no choice";
        EXPECT_FALSE(Panel->ParamsTree()->Enabled());
        EXPECT_FALSE(Panel->DescriptionMemo()->Enabled());
      }
    });
    RunHost();
  }
  EXPECT_EQ(lists[fkInit], lists[fkCalc]);
  for (std::intptr_t index : lists[fkLimit]) {
    EXPECT_EQ(lists[fkCalc].count(index), 0u) << "a limit functional on another tab: " << index;
  }
  std::unique_ptr<TFuncPnt> point = OMGlobal().TypeByIDT(Model.Client)->AttrByIDA(Result)->
      MakeFuncPnt(fkLimit, 0);
  const std::vector<std::int32_t> limits = MC().ListInFuncs(*point, true);
  EXPECT_EQ(lists[fkLimit], std::set<std::intptr_t>(limits.begin(), limits.end()));
  EXPECT_FALSE(lists[fkLimit].empty());
}

// --- The parameters tree --------------------------------------------------------------------

// The stored functional shows its parameters with their sockets; another choice shows its own
// parameters bare and stores nothing until Apply; the stored one chosen again shows the sockets.
TEST_F(InFuncPanelTest, SocketsShownOnlyWithTheStoredFunctional) {
  const std::unique_ptr<TDeclaration> before = Committed();
  const int other = InFuncIndex("TInFunc_AnySimpleEqualWithoutUnset");
  Open(Model.Client, Result);
  Step([&] {
    EXPECT_TRUE(Panel->ShowsStoredFunctional());
    EXPECT_TEXT_EQ(InDecl("TInFunc_AnySimpleEqual").Hint, Panel->DescriptionMemo()->Text().Text());
    TKRCustomTreeItem* param = ParamItem(1);
    ASSERT_TRUE(param);
    EXPECT_EQ(SocketsUnder(param), std::vector<std::int32_t>{ResultSource.IDS});
    TOMSocket* socket = OMGlobal().TypeByIDT(Model.Client)->AttrByIDA(Result)->SocketByIDS(
        ResultSource.IDS);
    EXPECT_TEXT_EQ(EntityCaption(socket),
                   dynamic_cast<TKRTreeItem*>(param->Child(0))->Text());
    EXPECT_EQ(SocketItemCount(), 1) << "the open parameter's closings feed no parameter here";
  });
  Step([&] { Choose(Panel->FunctionCombo(), other); });
  Step([&] {
    EXPECT_FALSE(Panel->ShowsStoredFunctional());
    EXPECT_TEXT_EQ(InDecl("TInFunc_AnySimpleEqualWithoutUnset").Hint,
                   Panel->DescriptionMemo()->Text().Text());
    EXPECT_TRUE(ParamItem(1));
    EXPECT_EQ(SocketItemCount(), 0);
    ExpectNothingStored(*before);
  });
  Step([&] { Choose(Panel->FunctionCombo(), InFuncIndex("TInFunc_AnySimpleEqual")); });
  Step([&] {
    EXPECT_TRUE(Panel->ShowsStoredFunctional());
    EXPECT_EQ(SocketItemCount(), 1);
  });
  Step([&] { Choose(Panel->FunctionCombo(), other); });
  RunHost(true);
  EXPECT_EQ(CommittedFunc(Model.Client, Result), "TInFunc_AnySimpleEqualWithoutUnset");

  // Cancel after another choice stores nothing.
  const std::unique_ptr<TDeclaration> stored = Committed();
  Open(Model.Client, Result);
  Step([&] { Choose(Panel->FunctionCombo(), 0); });
  RunHost(false);
  ExpectNothingStored(*stored);
}

// An array attribute shows an item per element, element 0 first and without a name, each with
// the parameters below.
TEST_F(InFuncPanelTest, ArrayAttributeShowsElementItems) {
  Open(Model.Client, Model.Marks);
  Step([&] {
    TKRTreeItemList* roots = Tree()->Items();
    ASSERT_EQ(roots->Count(), 4);
    for (int element = 0; element <= 3; ++element) {
      SCOPED_TRACE(element);
      auto* item = dynamic_cast<TKRTreeItem*>(roots->GetItem(element));
      EXPECT_TEXT_EQ(element ? DeclAttr(Model.Client, Model.Marks).GetElementName(element)
                             : std::string(),
                     item->Text());
      EXPECT_EQ(TOMInFuncPropPanel::ItemParam(item), nullptr);
      ASSERT_GE(item->ChildCount(), 1);
      EXPECT_TRUE(TOMInFuncPropPanel::ItemParam(item->Child(0)));
      EXPECT_EQ(TOMInFuncPropPanel::ItemElement(item->Child(0)), element);
    }
  });
  RunHost();
}

// --- Actions --------------------------------------------------------------------------------

// The add actions follow the kinds of source each parameter takes: for the reference
// functional by parameter, for any other a route source or a constant; nothing without a
// parameter.
TEST_F(InFuncPanelTest, AddActionsFollowTheParameter) {
  struct TCase {
    int Param;
    std::uint8_t Kinds;
  };
  const TCase direct[] = {
      {1, kSourceKindRoute},    {2, kSourceKindDirect}, {3, 0}, {4, kSourceKindRoute},
      {5, kSourceKindGrouping}, {6, 0},                 {8, 0},
  };
  Open(Model.Order, OrderGoods);
  Step([&] {
    EXPECT_EQ(AddActionsShown(), 0) << "no parameter selected";
    int seen = 0;
    for (const TCase& c : direct) {
      SCOPED_TRACE(c.Param);
      TKRCustomTreeItem* item = ParamItem(c.Param);
      if (!item) continue;  // not offered at this attribute
      ++seen;
      ClickItem(Tree(), item);
      EXPECT_EQ(AddActionsShown(), c.Kinds);
      EXPECT_FALSE(Shown(Panel->PropertiesAction()));
      EXPECT_FALSE(Shown(Panel->DeleteAction()));
    }
    EXPECT_GE(seen, 2);
    ASSERT_TRUE(ParamItem(2));
    ASSERT_TRUE(ParamItem(5));
  });
  RunHost();

  Open(Model.Client, Spread);
  Step([&] {
    ClickItem(Tree(), ParamItem(1));
    EXPECT_EQ(AddActionsShown(), kSourceKindRoute | kSourceKindConstant);
  });
  RunHost();
}

// Adding a source stores the chosen functional first; OK stores the source and shows it under
// the parameter, selected; Cancel stores no source.
TEST_F(InFuncPanelTest, AddingAConstantStoresTheChosenFunctionalFirst) {
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Open(Model.Client, Spread);
    const std::string otherClass = ok ? "TInFunc_AnySimpleEqualWithoutUnset"
                                      : "TInFunc_AnySimpleEqual";
    Step([&, ok] {
      Choose(Panel->FunctionCombo(), InFuncIndex(ok ? "TInFunc_AnySimpleEqualWithoutUnset"
                                                    : "TInFunc_AnySimpleEqual"));
    });
    Step([&] {
      ClickItem(Tree(), ParamItem(1));
      ASSERT_TRUE(Shown(Panel->AddConstantAction()));
      Panel->AddConstantAction()->Execute();
    });
    Step([&, ok] {
      auto* dialog = ModalFormOf<TOMConstSourceDialog>();
      ASSERT_TRUE(dialog);
      EXPECT_EQ(CommittedFunc(Model.Client, Spread), otherClass) << "stored before the dialog";
      dialog->ValueMemo()->SetTextSilently("42");
      Click(ok ? dialog->ButtonOk : dialog->ButtonCancel);
    });
    Step([&, ok] {
      EXPECT_TRUE(Panel->ShowsStoredFunctional());
      const std::vector<std::int32_t> shown = SocketsUnder(ParamItem(1));
      std::unique_ptr<TDeclaration> holder;
      const std::vector<const TSocket*> sockets = CommittedSockets(holder, Model.Client, Spread);
      if (!ok) {
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(sockets.empty());
        return;
      }
      ASSERT_EQ(sockets.size(), 1u);
      EXPECT_EQ(sockets[0]->Kind, skConstant);
      EXPECT_EQ(sockets[0]->ParamNo, 1);
      EXPECT_EQ(shown, std::vector<std::int32_t>{sockets[0]->IDS});
      TKRCustomTreeItem* selected = Tree()->FirstSelected();
      ASSERT_TRUE(TOMInFuncPropPanel::ItemSocket(selected));
      EXPECT_EQ(TOMInFuncPropPanel::ItemSocket(selected)->IDS, sockets[0]->IDS);
      EXPECT_TRUE(Shown(Panel->PropertiesAction()));
      // Reloaded from the stored declaration, the constant is the one typed.
      auto loaded = TVSourceFunc::CreateFor(TSocketAddr(Model.Client, Spread, sockets[0]->IDS));
      ASSERT_GE(loaded->FuncProps().ParamCount(), 1);
      EXPECT_EQ(loaded->FuncProps().ParamAt(1), "42");
    });
    RunHost(false);
    EXPECT_EQ(CommittedFunc(Model.Client, Spread), otherClass);
  }
}

// A socket's item shows its caption on one line, cut to 100 characters and "..."; "Свойства"
// opens a constant in the constant dialog with its stored text.
TEST_F(InFuncPanelTest, LongConstantShownOnOneLineAndOpenedAgain) {
  std::string text = "Первая строка\r\nвторая строка";
  while (text.size() < 150) text += " и еще";
  Open(Model.Client, Spread);
  Step([&] {
    ClickItem(Tree(), ParamItem(1));
    Panel->AddConstantAction()->Execute();
  });
  Step([&] {
    auto* dialog = ModalFormOf<TOMConstSourceDialog>();
    ASSERT_TRUE(dialog);
    dialog->ValueMemo()->SetTextSilently(text);
    Click(dialog->ButtonOk);
  });
  Step([&] {
    ASSERT_EQ(SocketsUnder(ParamItem(1)).size(), 1u);
    TKRCustomTreeItem* item = ParamItem(1)->Child(0);
    const std::string shown = dynamic_cast<TKRTreeItem*>(item)->Text();
    std::string caption = EntityCaption(OMGlobal().TypeByIDT(Model.Client)->AttrByIDA(Spread)->
                                        SocketByIDS(SocketsUnder(ParamItem(1))[0]));
    ASSERT_GT(caption.size(), 100u);
    ASSERT_NE(caption.find("\r\n"), std::string::npos);
    caption.replace(caption.find("\r\n"), 2, " ");
    EXPECT_TEXT_EQ(caption.substr(0, 100) + "...", shown);
    DoubleClickItem(Tree(), item);
  });
  Step([&] {
    auto* dialog = ModalFormOf<TOMConstSourceDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_TEXT_EQ(text, dialog->ValueMemo()->Text().Text());
    Click(dialog->ButtonCancel);
  });
  RunHost(false);
}

// A route source added through its action: the route chosen in the route source dialog is
// stored and shown under the parameter.
TEST_F(InFuncPanelTest, AddingARouteSource) {
  Open(Model.Client, Spread);
  Step([&] {
    ClickItem(Tree(), ParamItem(1));
    Panel->AddRouteAction()->Execute();
  });
  Step([&] {
    auto* dialog = ModalFormOf<TOMRouteSourceDialog>();
    ASSERT_TRUE(dialog);
    PressButton(dialog->RouteField(rdMain));
  });
  Step(AnswerRouteDialog("Выбор источника значения", "Лимит"));
  Step([&] { Click(ModalFormOf<TOMRouteSourceDialog>()->ButtonOk); });
  Step([&] {
    std::unique_ptr<TDeclaration> holder;
    const std::vector<const TSocket*> sockets = CommittedSockets(holder, Model.Client, Spread);
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_EQ(SocketsUnder(ParamItem(1)), std::vector<std::int32_t>{sockets[0]->IDS});
    auto loaded = TVSourceRoute::CreateFor(TSocketAddr(Model.Client, Spread, sockets[0]->IDS));
    ASSERT_TRUE(loaded->MainRoute());
    EXPECT_EQ(loaded->MainRoute()->Last->IDA, Limit);
  });
  RunHost(false);
}

// The reference functional's own parameters open their own dialogs: a grouping and a reference
// dependency when added, and a stored reference dependency again under "Свойства", never as a
// connection. Cancel stores nothing.
TEST_F(InFuncPanelTest, ReferenceDependencyAndGroupingDialogs) {
  const std::unique_ptr<TDeclaration> before = Committed();
  Open(Model.Order, OrderGoods);
  Step([&] {
    ClickItem(Tree(), ParamItem(5));
    Panel->AddGroupingAction()->Execute();
  });
  Step([&] {
    auto* dialog = ModalFormOf<TOMGroupingSourceDialog>();
    ASSERT_TRUE(dialog && dialog->Source);
    EXPECT_TRUE(dialog->Source->IsNew());
    EXPECT_TRUE(dialog->Source->Grouping().BackConstant) << "creation by the flag";
    Click(dialog->ButtonCancel);
  });
  Step([&] {
    ClickItem(Tree(), ParamItem(2));
    Panel->AddDirectAction()->Execute();
  });
  Step([&] {
    auto* dialog = ModalFormOf<TOMDirectSourceDialog>();
    ASSERT_TRUE(dialog && dialog->Source);
    EXPECT_TRUE(dialog->Source->IsNew());
    Click(dialog->ButtonCancel);
  });
  Step([&] { EXPECT_EQ(SocketItemCount(), 0); });
  RunHost(false);
  ExpectNothingStored(*before);

  // A stored socket on the reference dependency's parameter.
  MC().BeginAlteration();
  const TSocketPlace place = MC().CreateConnection(0, Model.Order, fkCalc, nullptr, nullptr, 0,
                                                   ofAtomEqual, 0, OrderGift, 0, 2, 0, OrderGoods);
  MC().EndAlteration(true);
  const std::unique_ptr<TDeclaration> stored = Committed();
  Open(Model.Order, OrderGoods);
  Step([&] {
    ASSERT_EQ(SocketsUnder(ParamItem(2)), std::vector<std::int32_t>{place.IDS});
    DoubleClickItem(Tree(), ParamItem(2)->Child(0));
  });
  Step([&] {
    EXPECT_EQ(ModalFormOf<TOMRouteSourceDialog>(), nullptr);
    auto* dialog = ModalFormOf<TOMDirectSourceDialog>();
    ASSERT_TRUE(dialog && dialog->Source);
    EXPECT_FALSE(dialog->Source->IsNew());
    Click(dialog->ButtonCancel);
  });
  RunHost(false);
  ExpectNothingStored(*stored);
}

// "Свойства" on an own socket opens its source in the dialog of its kind (double-click runs it);
// Cancel stores nothing. On an inherited socket it only says why not.
TEST_F(InFuncPanelTest, PropertiesOfOwnAndInheritedSockets) {
  const std::unique_ptr<TDeclaration> before = Committed();
  Open(Model.Client, Result);
  Step([&] { DoubleClickItem(Tree(), ParamItem(1)->Child(0)); });
  Step([&] {
    auto* dialog = ModalFormOf<TOMRouteSourceDialog>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->Source && dialog->Source->MainRoute());
    EXPECT_EQ(dialog->Source->MainRoute()->Last->IDA, Period);
    Click(dialog->ButtonCancel);
  });
  Step([&] { EXPECT_EQ(SocketItemCount(), 1); });
  RunHost(false);
  ExpectNothingStored(*before);

  Open(Model.Vip, Result);
  Step([&] {
    ASSERT_TRUE(ParamItem(1));
    ASSERT_EQ(SocketsUnder(ParamItem(1)).size(), 1u);
    ClickItem(Tree(), ParamItem(1)->Child(0));
    ASSERT_TRUE(Shown(Panel->PropertiesAction()));
    Panel->PropertiesAction()->Execute();
  });
  Step([&] {
    EXPECT_EQ(ModalFormOf<TOMRouteSourceDialog>(), nullptr);
    auto* box = ModalFormOf<TKRMessageBox>();
    ASSERT_TRUE(box);
    EXPECT_TEXT_EQ("Изменение соединение", box->GetCaption()->Text());
    EXPECT_TEXT_EQ(
        "Изменение унаследованного соединения невозможно.\rДоступно только в атрибуте базового "
        "класса",
        box->TextPanel->Text().Text());
    Click(box->ButtonOk);
  });
  RunHost(false);
  ExpectNothingStored(*before);
}

// Deleting an inherited socket asks first: No leaves socket and metadata as they were; Yes
// deactivates it in the subclass only. An own socket is deleted without asking.
TEST_F(InFuncPanelTest, DeletingSockets) {
  const std::unique_ptr<TDeclaration> before = Committed();
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    Open(Model.Vip, Result);
    Step([&] {
      ClickItem(Tree(), ParamItem(1)->Child(0));
      ASSERT_TRUE(Shown(Panel->DeleteAction()));
      Panel->DeleteAction()->Execute();
    });
    Step([&, yes] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_TRUE(box);
      EXPECT_TEXT_EQ("Удаление источника", box->GetCaption()->Text());
      EXPECT_TEXT_EQ("Унаследованый источник - удаление невозможно.\r Деактивировать ?",
                     box->TextPanel->Text().Text());
      Click(yes ? box->ButtonYes : box->ButtonNo);
    });
    Step([&, yes] {
      EXPECT_EQ(SocketItemCount(), yes ? 0 : 1);
      if (!yes) ExpectNothingStored(*before);
    });
    RunHost(false);
  }
  std::unique_ptr<TDeclaration> holder;
  EXPECT_EQ(CommittedSockets(holder, Model.Client, Result).size(), 1u)
      << "the base class keeps its source";

  Open(Model.Client, Result);
  Step([&] {
    ClickItem(Tree(), ParamItem(1)->Child(0));
    Panel->DeleteAction()->Execute();
    EXPECT_EQ(ModalFormOf<TKRMessageBox>(), nullptr) << "an own socket is deleted at once";
    EXPECT_EQ(SocketItemCount(), 0);
    EXPECT_FALSE(Shown(Panel->DeleteAction()));
  });
  RunHost(false);
  EXPECT_TRUE(CommittedSockets(holder, Model.Client, Result).empty());
}

// A delete the metadata refuses (the source went meanwhile) reaches the caller, leaves the
// declaration equal and the item where it was.
TEST_F(InFuncPanelTest, RefusedDeleteLeavesTheDeclarationEqual) {
  Open(Model.Client, Result);
  Step([&] {
    ClickItem(Tree(), ParamItem(1)->Child(0));
    MC().BeginAlteration();
    MC().DeleteSource(TSocketAddr(Model.Client, Result, ResultSource.IDS));
    MC().EndAlteration(true);
    const std::unique_ptr<TDeclaration> before = Committed();
    EXPECT_ANY_THROW(Panel->DeleteSource());
    ExpectNothingStored(*before);
    EXPECT_EQ(SocketItemCount(), 1);
  });
  RunHost(false);
}

// A store onto an attribute deleted meanwhile is refused: the error reaches the caller, the
// declaration stays equal and the choice unstored.
TEST_F(InFuncPanelTest, RefusedStoreLeavesTheDeclarationEqual) {
  Open(Model.Client, Spread);
  Step([&] { Choose(Panel->FunctionCombo(), InFuncIndex("TInFunc_AnySimpleEqualWithoutUnset")); });
  Step([&] {
    MC().BeginAlteration();
    MC().DeleteAttr(Model.Client, Spread);
    MC().EndAlteration(true);
    const std::unique_ptr<TDeclaration> before = Committed();
    EXPECT_THROW_MSG(Panel->StoreFunctional(), plat::Exception, "атрибут не найден");
    ExpectNothingStored(*before);
    EXPECT_FALSE(Panel->ShowsStoredFunctional());
  });
  RunHost(false);
}

// The reverse mark set and cleared: stored, and the item's second image follows it.
TEST_F(InFuncPanelTest, ReverseSetAndCleared) {
  Open(Model.Client, Result);
  auto reverseImage = [&] {
    auto* item = dynamic_cast<TKRTreeItem*>(ParamItem(1)->Child(0));
    TKRItemValue* value = item->FirstValue();
    return value->ImageCount() > 1 ? value->ImageContainer(1)->ImageAddr() : std::string();
  };
  auto committedReverse = [&] {
    std::unique_ptr<TDeclaration> holder;
    const std::vector<const TSocket*> sockets = CommittedSockets(holder, Model.Client, Result);
    return sockets.size() == 1 && sockets[0]->HasOption(5);
  };
  Step([&] {
    ClickItem(Tree(), ParamItem(1)->Child(0));
    EXPECT_FALSE(Shown(Panel->ClearReverseAction()));
    ASSERT_TRUE(Shown(Panel->SetReverseAction()));
    Panel->SetReverseAction()->Execute();
    EXPECT_TRUE(committedReverse());
    EXPECT_EQ(reverseImage(), "arrows\\move_right");
    EXPECT_FALSE(Shown(Panel->SetReverseAction()));
    ASSERT_TRUE(Shown(Panel->ClearReverseAction()));
    Panel->ClearReverseAction()->Execute();
    EXPECT_FALSE(committedReverse());
    EXPECT_EQ(reverseImage(), "");
    EXPECT_TRUE(Shown(Panel->SetReverseAction()));
  });
  RunHost(false);
}

// --- A functional given after its sources ---------------------------------------------------

// "Клиент"."Без функции": a number computed with no calculation functional yet, and a route
// source from "Лимит" built into its parameter 1 all the same (as the constructor may build one).
class InFuncLateFunctionalTest : public InFuncPanelTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    InFuncPanelTest::ExtendModel(mc);
    Late = mc.CreateAttr(Model.Client, "Без функции", 1, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    mc.RecalcCache(false);
    LateSource = mc.CreateConnection(0, Model.Client, 2, nullptr, nullptr, 0, ofAtomEqual, 0,
                                     Limit, 0, 1, 0, Late);
  }
  // Whether the committed declaration has the source's socket switched off.
  bool SourceInactive() {
    const std::unique_ptr<TDeclaration> committed = Committed();
    const TAttr* attr = committed->TypeByIDT(Model.Client)->AttrByIDAOrNil(Late);
    return attr && (attr->Sockets->FlagsByIDS(LateSource.IDS) & SocketInactiveFlag) != 0;
  }

  std::int32_t Late = 0;
  TSocketPlace LateSource{};
};

// The source stays switched off when the attribute gets its functional, so the designer is told
// at once which source is inactive and why, as the functional is stored; the item alone still
// reads "активный".
TEST_F(InFuncLateFunctionalTest, GivingTheFunctionalTellsWhichSourceStaysInactive) {
  ASSERT_TRUE(SourceInactive());
  Open(Model.Client, Late);
  std::string shown;
  Step([&] {
    EXPECT_EQ(Panel->FunctionCombo()->Selected(), nullptr);
    Choose(Panel->FunctionCombo(), InFuncIndex("TInFunc_AnySimpleEqual"));
  });
  Step([&] { Click(Host->ButtonOk); });
  Step([&] {
    auto* box = ModalFormOf<TKRMessageBox>();
    ASSERT_TRUE(box) << "the inactive source was not told";
    EXPECT_TEXT_EQ(kInactiveSourceCaption, box->GetCaption()->Text());
    shown = box->TextPanel->Text().Text();
    Click(box->ButtonOk);
  });
  Host->ShowModal();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("Соединение \"«-  Лимит\" неактивно: оно создано без функционала", shown);
  EXPECT_EQ(CommittedFunc(Model.Client, Late), "TInFunc_AnySimpleEqual");
  EXPECT_TRUE(SourceInactive());

  // Opened again with the functional stored, the panel says nothing more.
  Open(Model.Client, Late);
  Step([&] { EXPECT_EQ(ModalFormOf<TKRMessageBox>(), nullptr); });
  RunHost(true);
}

}  // namespace
}  // namespace kr::test

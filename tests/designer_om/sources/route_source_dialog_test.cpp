#include "designer_om/sources/route_source_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "designer_om/routes/value_sources.h"
#include "foundation/base/errors.h"
#include "functionals/registry/func_manager.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/model/meta_path.h"
#include "source_dialogs_fixture.h"
#include "support/text_print.h"
#include "ui/controls/scroll.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"

namespace kr::test {
namespace {

int SourceOutId(std::string_view name) { return FuncManager().IndexOfClassName(name, fmkOutgoing); }

class RouteSourceDialogTest : public SourceDialogsTest {
 protected:
  std::unique_ptr<TVSourceRoute> NewSource(std::int32_t ida) {
    return TVSourceRoute::CreateNew(std::make_unique<TElemAddr>(Model.Client, ida, 0), 1, fkCalc);
  }
  std::unique_ptr<TVSourceRoute> StoredResultSource() {
    return TVSourceRoute::CreateFor(
        TSocketAddr(ResultSource.IDT, ResultSource.IDA, ResultSource.IDS));
  }
  // From "Клиент" through its orders to "Заказ"."Сумма", read through the functional.
  std::unique_ptr<TMetaRoute> OrdersTotal(int outFunc) {
    auto route = std::make_unique<TMetaRoute>(Model.Total, 0, outFunc, 0);
    route->Path->AddStep(Model.Orders, 0, 0, 0, 0, 0, 0);
    return route;
  }
  // The live source-function sockets of "Итог" in the declaration as last committed.
  int CommittedClosings() {
    std::unique_ptr<TDeclaration> committed = Committed();
    const TAttr* attr = committed->TypeByIDT(Model.Client)->AttrByIDAOrNil(Result);
    int count = 0;
    for (std::int32_t ids = 1; attr && ids <= attr->SocketCount(); ++ids) {
      const TSocket* socket = attr->Sockets->SocketByIDS(ids);
      if (socket && !socket->Removed && !socket->Deleted && socket->IsIn() && socket->IsMain() &&
          socket->FuncKind == 4)
        ++count;
    }
    return count;
  }
  static bool Shown(TKRData* field) {
    TKRImagePanel* label = GetCaptionLabel(field);
    return field->Visible() && label && label->Visible();
  }
  static std::string Caption(TKRData* field) { return GetCaptionLabel(field)->Text().Text(); }
  // The closing sockets of "Период" for "Итог".
  int Closings() {
    std::unique_ptr<TAddrList> list;
    MC().ListSourceParamSockets(&DeclType(Model.Client), Result, list,
                                static_cast<std::int32_t>(DeclAttr(Model.Client, Period).UID), 0);
    return list->Count();
  }
};

// The parameter fields follow what the main route's outgoing functional needs, captioned by its
// declaration; the main field shows the route's text from the source's class.
TEST_F(RouteSourceDialogTest, ParameterFieldsFollowTheOutgoingFunctional) {
  struct TCase {
    const char* Name;
    int OutFunc;  // 0: no main route
    bool Near, Near2, Far;
    const char* NearCaption;
    const char* Near2Caption;
    const char* FarCaption;
  };
  const TCase cases[] = {
      {"no main route", 0, false, false, false, "", "", ""},
      {"plain assignment, no parameters", ofAtomEqual, false, false, false, "", "", ""},
      {"distribution: near and far", SourceOutId("TOutFunc_NumDistribution"), true, false, true,
       "База распределяемой суммы", "", "База итогового значения"},
      {"locker: near and second near", SourceOutId("TOutFunc_EqualWithKeyAndLogicLocker"), true, true,
       false, "ключ", "значение для блокирования передачи", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = NewSource(Spread);
    if (c.OutFunc) source->SetRoute(rdMain, OrdersTotal(c.OutFunc));
    auto dialog = NewDialog<TOMRouteSourceDialog>();
    dialog->Source = source.get();
    Show(dialog.get());
    EXPECT_EQ(dialog->GetCaption()->Text(), "Источник значения");
    EXPECT_EQ(dialog->RouteField(rdMain)->Text().Text(),
              c.OutFunc ? GetMetaRouteText(&DeclType(Model.Client), source->MainRoute())
                        : std::string());
    EXPECT_EQ(dialog->FieldRoute(rdMain) != nullptr, c.OutFunc != 0);
    EXPECT_TRUE(Shown(dialog->RouteField(rdMain)));
    // The dialog opens tall enough for its fields: the box around them is not squeezed.
    EXPECT_GE(dialog->ScrollBox()->Height(), dialog->RouteField(rdMain)->Height());
    EXPECT_EQ(Shown(dialog->RouteField(rdNear)), c.Near);
    EXPECT_EQ(Shown(dialog->RouteField(rdNear2)), c.Near2);
    EXPECT_EQ(Shown(dialog->RouteField(rdFar)), c.Far);
    if (c.Near) {
      EXPECT_EQ(Caption(dialog->RouteField(rdNear)), c.NearCaption);
    }
    if (c.Near2) {
      EXPECT_EQ(Caption(dialog->RouteField(rdNear2)), c.Near2Caption);
    }
    if (c.Far) {
      EXPECT_EQ(Caption(dialog->RouteField(rdFar)), c.FarCaption);
    }
    // "Распределено" depends on no open parameter.
    EXPECT_FALSE(dialog->OpenParamsGroup()->Visible());
    EXPECT_TRUE(dialog->OpenParamFields().empty());
    EXPECT_EQ(dialog->ActivityCombo()->GetItemIndex(), 0);
  }
}

// The main route chosen through its button and the activity changed: OK stores the source, which
// reloads equal; Cancel stores nothing.
TEST_F(RouteSourceDialogTest, ChosenRouteAndActivityStoredOnOkOnly) {
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    const std::unique_ptr<TDeclaration> before = Committed();
    auto source = NewSource(Spread);
    auto dialog = NewDialog<TOMRouteSourceDialog>();
    dialog->Source = source.get();
    Script.Steps.push_back([&] { PressButton(dialog->RouteField(rdMain)); });
    Script.Steps.push_back(AnswerRouteDialog("Выбор источника значения", "Лимит"));
    Script.Steps.push_back([&] {
      ASSERT_TRUE(dialog->FieldRoute(rdMain));
      EXPECT_EQ(dialog->FieldRoute(rdMain)->Last->IDA, Limit);
      EXPECT_EQ(dialog->RouteField(rdMain)->Text().Text(),
                GetMetaRouteText(&DeclType(Model.Client), source->MainRoute()));
      // Inactive: a route without steps stores no trace of the semi-active kind.
      dialog->ActivityCombo()->SetItemIndex(2);
      Click(ok ? dialog->ButtonOk : dialog->ButtonCancel);
    });
    EXPECT_EQ(dialog->ShowModal(), ok ? mrOk : mrCancel);
    if (!ok) {
      EXPECT_TRUE(source->IsNew());
      ExpectNothingStored(*before);
      continue;
    }
    ASSERT_FALSE(source->IsNew());
    auto loaded = TVSourceRoute::CreateFor(*source->SocketAddr());
    ASSERT_TRUE(loaded->MainRoute());
    EXPECT_TRUE(TMetaRoute::SameRoute(loaded->MainRoute(), source->MainRoute(), true));
    EXPECT_EQ(loaded->Activity(), 2);
    EXPECT_EQ(loaded->GetDescription(), source->GetDescription());
  }
}

// An open parameter is closed with a value of the source's class and cleared again at once, each
// in its own update: Cancel of the dialog keeps what was done.
TEST_F(RouteSourceDialogTest, OpenParameterClosedAndClearedAtOnce) {
  auto source = StoredResultSource();
  auto dialog = NewDialog<TOMRouteSourceDialog>();
  dialog->Source = source.get();
  TKRData* field = nullptr;
  Script.Steps.push_back([&] {
    EXPECT_TRUE(dialog->OpenParamsGroup()->Visible());
    ASSERT_EQ(dialog->OpenParamFields().size(), 1u);
    field = dialog->OpenParamFields()[0];
    const TParamRec* rec = TOMRouteSourceDialog::ParamRecOf(field);
    ASSERT_TRUE(rec && rec->Addr());
    EXPECT_EQ(rec->Addr()->IDA, Period);
    EXPECT_EQ(GetCaptionLabel(field)->Text().Text(), "Период");
    EXPECT_EQ(field->Text().Text(), "");
    EXPECT_EQ(field->GetButton()->Image().ImageAddr(), "view");
    PressButton(field);
  });
  Script.Steps.push_back(AnswerRouteDialog("Закрытие открытого параметра значением", "Лимит"));
  Script.Steps.push_back([&] {
    EXPECT_EQ(Closings(), 1);
    EXPECT_NE(field->Text().Text(), "");
    EXPECT_EQ(field->GetButton()->Image().ImageAddr(), "eraser");
    Click(dialog->ButtonCancel);
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  ASSERT_TRUE(field);

  // The closing was committed: it is in the stored declaration, as a source feeding the
  // parameter's number from "Лимит".
  {
    std::unique_ptr<TAddrList> list;
    MC().ListSourceParamSockets(&DeclType(Model.Client), Result, list,
                                static_cast<std::int32_t>(DeclAttr(Model.Client, Period).UID), 0);
    ASSERT_EQ(list->Count(), 1);
    TConnection closing(&MC(), true,
                        TSocketAddr::Copy(*static_cast<TSocketAddr*>(list->Item(1))));
    ASSERT_TRUE(closing.Route);
    EXPECT_EQ(closing.Route->Last->IDA, Limit);
    EXPECT_EQ(closing.FuncKind, 4);
    EXPECT_EQ(closing.Activity, 2);
    EXPECT_EQ(CommittedClosings(), 1);
  }

  // Shown again: the field shows the closing; its button clears it without asking, and then
  // offers the value choice again.
  auto again = NewDialog<TOMRouteSourceDialog>();
  again->Source = source.get();
  Script.Steps.push_back([&] {
    ASSERT_EQ(again->OpenParamFields().size(), 1u);
    field = again->OpenParamFields()[0];
    EXPECT_EQ(field->GetButton()->Image().ImageAddr(), "eraser");
    PressButton(field);
    EXPECT_EQ(ModalFormOf<TOMRouteTreeDialog>(), nullptr) << "clearing asks nothing";
    EXPECT_EQ(Closings(), 0);
    EXPECT_EQ(field->Text().Text(), "");
    EXPECT_EQ(field->GetButton()->Image().ImageAddr(), "view");
    PressButton(field);
  });
  Script.Steps.push_back(AnswerRouteDialog("Закрытие открытого параметра значением", ""));
  Script.Steps.push_back([&] {
    EXPECT_EQ(Closings(), 0);
    Click(again->ButtonCancel);
  });
  EXPECT_EQ(again->ShowModal(), mrCancel);
  EXPECT_EQ(CommittedClosings(), 0);
}

// Closing an open parameter in the metadata: only an open parameter is closed, with a value its
// type takes; a refusal leaves the declaration as it was.
TEST_F(RouteSourceDialogTest, ClosingAnOpenParameterInTheMetadata) {
  struct TCase {
    const char* Name;
    std::int32_t Param, Chosen;
    const char* Error;  // nullptr: closed
  };
  const TCase cases[] = {
      {"number closes a number", Period, Limit, nullptr},
      {"not an open parameter", Limit, Period, "атрибут не является открытым параметром"},
      {"a string for a number", Period, Model.Name,
       "попытка построить несовместимый источник данных"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TDeclaration> before = Committed();
    const TAttrAddr param(Model.Client, c.Param);
    MC().BeginAlteration();
    if (c.Error) {
      EXPECT_THROW_MSG(MC().CloseOpenParameter(param, Model.Client, true, false, 0, c.Chosen, 0,
                                               Result),
                       plat::Exception, c.Error);
      MC().EndAlteration(false);
      ExpectNothingStored(*before);
      continue;
    }
    const TSocketPlace place =
        MC().CloseOpenParameter(param, Model.Client, true, false, 0, c.Chosen, 0, Result);
    MC().EndAlteration(true);
    const TSocket* socket = MC().Alteration().SocketByIDs(place.IDT, place.IDA, place.IDS);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->FuncKind, 4);
    EXPECT_EQ(socket->ParamNo, static_cast<std::int32_t>(DeclAttr(Model.Client, c.Param).UID));
    EXPECT_EQ(Closings(), 1);
  }
}

// A source whose address carries a path cannot be shown.
TEST_F(RouteSourceDialogTest, SourceWithAPathRefused) {
  auto source = NewSource(Result);
  source->Entity().Target->Path = std::make_unique<TMetaPath>();
  source->Entity().Target->Path->AddStep(Model.Stores, Model.Store);
  auto dialog = NewDialog<TOMRouteSourceDialog>();
  dialog->Source = source.get();
  EXPECT_THROW_MSG(dialog->RefreshRoutes(), plat::Exception, "Path.Len <> 0");
  EXPECT_THROW_MSG(dialog->FillOpenParams(), plat::Exception, "Path.Len <> 0");
}

}  // namespace
}  // namespace kr::test

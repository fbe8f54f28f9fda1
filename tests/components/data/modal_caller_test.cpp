// The modal form caller over the fixture's local user session: a new object made through the
// class's card with its initial values, applied or not, and the calling list moving to it; the
// current object edited; the refusals; the form lock; a designer's second opening; a late packet
// for a freed caller; a form without a source for the class.
#include "components/data/modal_caller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/design/design_forms.h"
#include "components_fixture.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "panel_input.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/transport/client_transport.h"
#include "support/text_print.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

// Each test starts with a client list form open in the session and a caller that serves it. A test
// sets the caller's mode, calls Execute(), lets the queued work through with Run(), and then looks
// at the opened form, at the list behind it and at the answers collected in Finishes.
class ModalCallerTest : public test::PanelInputTest {
 protected:
  // Set in the constructor so that the kind is already in place when the base SetUp() runs.
  ModalCallerTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::PanelInputTest::SetUp();
    // A fatal failure in the base SetUp() only returns from that function, so it has to be asked
    // for here before the session is used.
    if (HasFatalFailure()) return;
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    List = dynamic_cast<TDesignListForm*>(OpenForm(*Model.ClientList));
    ASSERT_NE(nullptr, List);
    Run();
    ListSource = dynamic_cast<TClDataSource*>(List->DataSource());
    ASSERT_NE(nullptr, ListSource);
    List->RefreshData();
    Run();
    Caller = new TSCModalFormCaller(List);
    Caller->SetDataSource(ListSource);
    // The source and the calling entity are given separately: the source supplies the class and
    // the current object, while the entity is the form that is locked during a modal opening.
    Caller->SetCallerEntity(List);
    Caller->OnFinished = [this](TSCModalFormCaller* caller, bool applied) {
      // Compared with the member at the time of the call, so a report coming from any caller other
      // than the fixture's fails the test.
      EXPECT_EQ(Caller, caller);
      Finishes.push_back(applied);
    };
  }

  // Only compares pointers and never reads through the form, so it can still be asked about a form
  // that has been closed and freed.
  bool IsOpen(const plat::TComponent* form) const {
    for (int i = 0; i < Session()->GetFormCount(); ++i) {
      if (Session()->GetForm(i) == form) return true;
    }
    return false;
  }
  // A list without a window control counts as not enabled.
  bool ListEnabled() const {
    auto* window = dynamic_cast<plat::TControl*>(List->GetControl());
    return window && window->Enabled();
  }
  // Null when nothing is opened, and also when the opened entity or its source is of another type.
  // It is looked up afresh on each call because the source goes away with its form.
  TClDataSource* OpenedSource() const {
    auto* form = dynamic_cast<TDesignCustomForm*>(Caller->OpenedEntity());
    return form ? dynamic_cast<TClDataSource*>(form->DataSource()) : nullptr;
  }
  // Reads the name of the given object, not of the list's current one, because the address is
  // passed along. No value gives an empty string.
  std::string NameOf(const TOMDObjAddr& object) {
    std::unique_ptr<TCustomVal> value =
        ListSource->GetAttrValue(TOMAttrAddr(Model.Client, Model.ClientName, 0), 0, &object);
    return value ? TCustomVal::GetText(value.get()) : std::string();
  }
  // 0 stands for both no source and no current object, so a comparison with a real object's id
  // fails in either case.
  std::uint32_t CurrentId(TClDataSource* source) const {
    const TOMDObjAddr* current = source ? source->GetCurrentObjAddr() : nullptr;
    return current ? current->ObjectID() : 0;
  }

  TDesignListForm* List = nullptr;
  TClDataSource* ListSource = nullptr;
  TSCModalFormCaller* Caller = nullptr;  // owned by the list form
  std::vector<bool> Finishes;
};

TEST_F(ModalCallerTest, ANewObjectGetsItsInitialValuesAndIsReportedAppliedOnlyAfterApply) {
  struct Case {
    const char* Name;
    std::vector<int> FinishKinds;  // the opened form's edit ends (0 OK, 1 apply, 2 cancel)
    bool Applied;
  };
  const Case cases[] = {
      {"OK applies and closes", {0}, true},
      {"cancel closes without applying", {2}, false},
      {"apply, then a cancel that has nothing left to undo", {1, 2}, true},
  };
  // The cases share one caller and one list, and each starts where the last one ended. After the
  // first case the list stands on the object just created, so that object's id is the "before" of
  // the cancel case, and the cancel must leave the list there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Finishes.clear();
    const std::uint32_t before = CurrentId(ListSource);
    Caller->SetMode(kCallerCreate);
    Caller->SetModal(true);
    // The caller is reused, so the values are emptied first and every case begins with exactly one
    // initial value.
    Caller->ClearInitialValues();
    Caller->AddInitialValue(std::make_unique<TChangeValueRec>(
        std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0),
        TAtomString::CreateStr("Кузнецов")));
    Caller->Execute();
    Run();

    auto* form = dynamic_cast<TDesignForm*>(Caller->OpenedEntity());
    ASSERT_NE(nullptr, form);
    EXPECT_EQ(Caller, form->Owner()) << "the opened form belongs to the caller";
    TClDataSource* source = OpenedSource();
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(dmtNew, source->ModifyType());
    const TOMDObjAddr* created = source->GetCurrentObjAddr();
    ASSERT_NE(nullptr, created);
    // Copied because the address belongs to the opened form's source, which is gone by the time
    // the id is compared with the list's current object.
    const std::unique_ptr<TOMDObjAddr> object = CloneOMAddr(created);
    // Read through the list's source while the edit is still pending: the initial value is already
    // visible outside the opened form before anything is applied.
    EXPECT_TEXT_EQ("Кузнецов", NameOf(*object));
    // The class had one subclass: the new object is of that subclass, asked of nobody.
    TOMType* type = ListSource->QueryObjectClass(nullptr, object.get());
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(Model.Vip, type->ID);
    EXPECT_FALSE(ListEnabled()) << "the calling form is locked while the opened one exists";
    EXPECT_TRUE(Finishes.empty());

    for (int kind : c.FinishKinds) {
      // An edit end may close the form and take its source with it, so the next kind is sent only
      // to a form that is still open.
      if (IsOpen(form)) OpenedSource()->FinishEdit(kind);
      Run();
    }
    if (IsOpen(form)) form->Close();
    Run();
    EXPECT_FALSE(IsOpen(form));
    EXPECT_EQ(nullptr, Caller->OpenedEntity());
    // Comparing the whole vector also checks the count: one opening gives one report. For {1, 2}
    // that is a single true, not a true for the apply followed by a false for the cancel.
    EXPECT_EQ(std::vector<bool>{c.Applied}, Finishes);
    EXPECT_TRUE(ListEnabled()) << "the calling form is unlocked when the opened one has gone";
    if (c.Applied) {
      EXPECT_EQ(object->ObjectID(), CurrentId(ListSource)) << "the list shows the new object";
    } else {
      EXPECT_EQ(before, CurrentId(ListSource));
    }
  }
}

TEST_F(ModalCallerTest, ModifyingOpensTheCallersCurrentObject) {
  auto petrov = TOMDObjAddr::CreateByID(Model.Petrov);
  // The caller takes the object to modify from its source's current position, so the list is moved
  // first and the move is confirmed before Execute().
  ListSource->GoToObject(petrov.get());
  Run();
  ASSERT_EQ(Model.Petrov, CurrentId(ListSource));
  Caller->SetMode(kCallerModify);
  Caller->SetModal(true);
  Caller->Execute();
  Run();
  TClDataSource* source = OpenedSource();
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(Model.Petrov, CurrentId(source));
  EXPECT_EQ(dmtNone, source->ModifyType()) << "nothing is created";

  source->BeginModify(dmtEdit, nullptr, false);
  source->SetAttrValue(TOMAttrAddr(Model.Client, Model.ClientName, 0),
                       AtomValueToCell(*TAtomString::CreateStr("Петров-Водкин")), false, 0);
  source->FinishEdit(0);
  Run();
  EXPECT_EQ(std::vector<bool>{true}, Finishes);
  EXPECT_EQ(Model.Petrov, CurrentId(ListSource));
  EXPECT_TEXT_EQ("Петров-Водкин", NameOf(*petrov));
}

TEST_F(ModalCallerTest, RefusalsNameWhatIsWrong) {
  struct Case {
    const char* Name;
    std::uint8_t Mode;
    bool Path;
    // Any value other than 0 makes the test build a source of the orders; the number itself is not
    // used as a class id.
    std::int32_t SourceClass;  // 0: the list's own
    bool ResolveOnly;
    const char* Message;
  };
  const Case cases[] = {
      {"creating over a path", kCallerCreate, true, 0, false, kNoCreateByPath},
      {"resolving a class to create over a path", kCallerCreate, true, 0, true, kNoPathOnCreate},
      {"a class without any form", kCallerModify, false, -1, false, kNoFormForClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A local caller without an owner, so the refused settings do not touch the fixture's caller.
    TSCModalFormCaller caller(nullptr);
    std::unique_ptr<plat::TComponent> sourceOwner;
    TCustomDataSource* source = ListSource;
    if (c.SourceClass != 0) {
      // A source of the orders, a class with no form of its own.
      auto* own = dynamic_cast<TCustomDataSource*>(Session()->CreateDataSource().release());
      ASSERT_NE(nullptr, own);
      sourceOwner.reset(own);
      own->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
      source = own;
    }
    caller.SetDataSource(source);
    caller.SetCallerEntity(List);
    caller.SetMode(c.Mode);
    if (c.Path) caller.SetPath(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0));
    const int forms = Session()->GetFormCount();
    if (c.ResolveOnly) {
      // The same settings are asked about in two ways: ResolveClass() throws the message, while
      // GetFormAddr() answers null without throwing.
      EXPECT_THROW_MSG(caller.ResolveClass(false), Exception, c.Message);
      EXPECT_EQ(nullptr, caller.GetFormAddr()) << "a hint asks no error";
    } else {
      EXPECT_THROW_MSG(caller.Execute(), Exception, c.Message);
    }
    EXPECT_EQ(forms, Session()->GetFormCount()) << "no form opened";
    EXPECT_EQ(nullptr, caller.OpenedEntity());
    // Locals are destroyed in reverse order, so sourceOwner frees its source before the caller
    // goes. Detaching here keeps the caller from holding a freed source in its destructor.
    caller.SetDataSource(nullptr);
  }
}

TEST_F(ModalCallerTest, InDesignModeASecondOpeningBringsTheOpenFormToTheFront) {
  Session()->SetEditMode(true);
  Run();
  ASSERT_FALSE(Session()->IsRunMode());
  Caller->SetMode(kCallerModify);
  Caller->SetModal(true);
  const int forms = Session()->GetFormCount();
  Caller->Execute();
  Run();
  TCustomFormEntity* opened = Caller->OpenedEntity();
  ASSERT_NE(nullptr, opened);
  ASSERT_EQ(forms + 1, Session()->GetFormCount());
  EXPECT_TRUE(ListEnabled()) << "a designer's form is not locked";
  // The list window comes to the front; a second opening raises the card over it again.
  if (auto* window = dynamic_cast<plat::TControl*>(List->GetControl())) window->BringToFront();
  Caller->Execute();
  Run();
  EXPECT_EQ(forms + 1, Session()->GetFormCount()) << "no second copy";
  EXPECT_EQ(opened, Caller->OpenedEntity());
  EXPECT_EQ(opened, FindOpenForm(opened->FormAddr()));
  auto* card = dynamic_cast<plat::TWinControl*>(opened->GetControl());
  ASSERT_NE(nullptr, card);
  plat::TWinControl* desk = card->Parent();
  ASSERT_NE(nullptr, desk);
  // The last child in the parent's list is the front one: with three children the card must be at
  // index 2.
  EXPECT_EQ(card, desk->Controls(desk->ControlCount() - 1)) << "the open card is in front";
  Session()->SetEditMode(false);
  Run();
}

TEST_F(ModalCallerTest, APacketForAFreedCallerIsDropped) {
  Caller->SetMode(kCallerCreate);
  Caller->SetModal(true);
  Caller->Execute();
  Run();
  TClDataSource* source = OpenedSource();
  ASSERT_NE(nullptr, source);
  source->EndModify(true, false);
  // The source goes and posts the caller its end; the caller is freed before the packet comes.
  FreeEntity(Caller->OpenedEntity());
  delete Caller;
  Caller = nullptr;
  // Checked before any Run(), so the unlocking must come from the freeing itself and not from the
  // packet that is still waiting.
  EXPECT_TRUE(ListEnabled()) << "a freed caller leaves the calling form unlocked";
  // A caller made afterwards does not take the packet meant for the freed one.
  auto* next = new TSCModalFormCaller(List);
  bool nextFinished = false;
  next->OnFinished = [&nextFinished](TSCModalFormCaller*, bool) { nextFinished = true; };
  Run();
  EXPECT_TRUE(Finishes.empty());
  EXPECT_FALSE(nextFinished);
  // Posted to a caller already gone: dropped as well.
  TLoobBackTransport* loopback = App->LoopbackTransport();
  auto* doomed = new TSCModalFormCaller(List);
  doomed->OnFinished = [](TSCModalFormCaller*, bool) { ADD_FAILURE() << "a freed caller ran"; };
  loopback->PostToObject(doomed, kCallerFinishedPacket, {true});
  delete doomed;
  Run();
  EXPECT_FALSE(nextFinished);
  // Its callback refers to a local variable, so the caller is deleted here instead of being left
  // to the list form, which outlives this function.
  delete next;
}

// Opens the form and then gives its data source another class: a form without a source for the
// class it was opened for.
class TSourceClassChanger : public TObject {
 public:
  // The signal carries the TFormLoadParams pointer as an integer. The class is changed when the
  // form registers, which has to come before the caller looks for a source on which to begin the
  // new object.
  void Registered(TObject*, std::intptr_t parameter) {
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    auto* form = request ? dynamic_cast<TDesignForm*>(request->Entity) : nullptr;
    auto* source = form ? dynamic_cast<TCustomDataSource*>(form->DataSource()) : nullptr;
    if (source) source->SetClassAddr(std::make_unique<TOMTypeAddr>(ClassIDT));
  }
  std::int32_t ClassIDT = 0;
};

TEST_F(ModalCallerTest, AFormWithoutASourceOfTheClassIsWarnedOfAndStaysOpen) {
  TSourceClassChanger changer;
  changer.ClassIDT = Model.Group;
  TSignalConnections connections(&changer);
  connections.Connect(Session()->FormRegisteredSignal(),
                      SignalHandler<&TSourceClassChanger::Registered>(&changer));
  Caller->SetMode(kCallerCreate);
  Caller->SetModal(true);
  Caller->Execute();
  Run();
  connections.DisconnectAll();
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice) << "no warning";
  // The warning names the subclass and not Client: creating a client settles on its one subclass
  // before the form is opened.
  TOMTypeAddr vip(Model.Vip);
  EXPECT_TEXT_EQ(plat::Format(kNoCompatibleSource, {EntityCaption(&vip)}),
                 notice->TextPanel()->Text().Text());
  TCustomFormEntity* form = Caller->OpenedEntity();
  ASSERT_NE(nullptr, form);
  EXPECT_TRUE(IsOpen(form));
  ASSERT_NE(nullptr, OpenedSource());
  EXPECT_EQ(dmtNone, OpenedSource()->ModifyType()) << "no object was begun";
}

TEST_F(ModalCallerTest, TheCallingFormRereadsItsDataAfterTheCloseOnlyWhenAsked) {
  for (bool refresh : {false, true}) {
    SCOPED_TRACE(refresh ? "refresh after close" : "no refresh");
    Caller->SetMode(kCallerModify);
    Caller->SetModal(false);
    Caller->SetRefreshAfterClose(refresh);
    Caller->Execute();
    Run();
    auto* form = dynamic_cast<TDesignForm*>(Caller->OpenedEntity());
    ASSERT_NE(nullptr, form);
    // Taken after the opening has settled, so only a reread caused by the close can change the
    // version.
    const int version = ListSource->DataVersion();
    form->Close();
    Run();
    EXPECT_FALSE(IsOpen(form));
    EXPECT_EQ(refresh, ListSource->DataVersion() != version);
  }
}

// Makes the opened form's source apply a new object as soon as it is made.
class TAutoApplier : public TObject {
 public:
  // The flag has to be set at registration, before the caller begins the new object; set after
  // Run() it would come too late for the creation.
  void Registered(TObject*, std::intptr_t parameter) {
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    auto* form = request ? dynamic_cast<TDesignForm*>(request->Entity) : nullptr;
    if (auto* source = form ? dynamic_cast<TClDataSource*>(form->DataSource()) : nullptr)
      source->SetCreateAutoApply(true);
  }
};

TEST_F(ModalCallerTest, ASourceThatAppliesOnCreationMakesTheObjectAtOnce) {
  TAutoApplier applier;
  TSignalConnections connections(&applier);
  connections.Connect(Session()->FormRegisteredSignal(),
                      SignalHandler<&TAutoApplier::Registered>(&applier));
  Caller->SetMode(kCallerCreate);
  Caller->AddInitialValue(std::make_unique<TChangeValueRec>(
      std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0),
      TAtomString::CreateStr("Смирнов")));
  Caller->Execute();
  Run();
  connections.DisconnectAll();
  TClDataSource* source = OpenedSource();
  ASSERT_NE(nullptr, source);
  EXPECT_EQ(dmtNone, source->ModifyType()) << "applied at once";
  const std::unique_ptr<TOMDObjAddr> object = CloneOMAddr(source->GetCurrentObjAddr());
  ASSERT_NE(nullptr, object);
  EXPECT_TEXT_EQ("Смирнов", NameOf(*object));
  // Closed without a further change: the apply made at creation counts.
  dynamic_cast<TDesignForm*>(Caller->OpenedEntity())->Close();
  Run();
  EXPECT_EQ(std::vector<bool>{true}, Finishes);
  EXPECT_EQ(object->ObjectID(), CurrentId(ListSource));
}

TEST_F(ModalCallerTest, ASourceFollowingAReferenceTakesTheClassOfTheObjectItHolds) {
  // Orders, each of whose client is shown by a client source over the order's reference.
  auto make = [this](std::int32_t idt) {
    std::unique_ptr<TScenarioDataSource> made = Session()->CreateDataSource();
    auto* source = dynamic_cast<TClDataSource*>(made.get());
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns one.
    EXPECT_NE(nullptr, source);
    made.release();
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    return std::unique_ptr<TClDataSource>(source);
  };
  std::unique_ptr<TClDataSource> orders = make(Model.Order);
  // Declared after its master, so the linked source is destroyed first.
  std::unique_ptr<TClDataSource> client = make(Model.Client);
  const TOMAttrAddr reference(Model.Order, Model.OrderClient, 0);
  client->LinkToMaster(orders.get(), &reference);
  ASSERT_EQ(1, client->MasterLinks().Count());
  client->SetActiveMasterLink(client->MasterLinks().GetLink(0));
  ASSERT_NE(nullptr, client->GetActiveMasterLink());
  Caller->SetDataSource(client.get());
  // Another opening than create or modify: the class comes from the link alone, not from asking
  // the server for the class of the source's own current object.
  Caller->SetMode(kCallerOther);

  struct Case {
    const char* Name;
    TObjId Holder;
    std::int32_t Expected;
  };
  const Case cases[] = {
      {"an order of a VIP client: the subclass", Model.Sidorov, Model.Vip},
      {"an order of a plain client: the source's class", Model.Ivanov, Model.Client},
  };
  auto order = TOMDObjAddr::CreateByID(Model.IvanovOrders.front());
  orders->GoToObject(order.get());
  Run();
  ASSERT_EQ(Model.IvanovOrders.front(), CurrentId(orders.get()));
  // One order is pointed at each client in turn. With Sidorov the answer is Vip, with Ivanov it is
  // Client again, so the second pass also shows that the class found in the first is not kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    orders->BeginModify(dmtEdit, nullptr, false);
    orders->SetAttrValue(reference, AtomValueToCell(TOMDObjAddr::CreateByID(c.Holder)->DataAddr()),
                         false, 0);
    orders->EndModify(true, false);
    Run();
    std::unique_ptr<TOMTypeAddr> resolved = Caller->ResolveClass(false);
    ASSERT_NE(nullptr, resolved);
    EXPECT_EQ(c.Expected, resolved->IDT);
  }
  // The local client source ends with this function while the caller lives on with the list form,
  // so the caller is given the list's source back.
  Caller->SetDataSource(ListSource);
}

}  // namespace
}  // namespace kr

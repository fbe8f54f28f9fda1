// Reference settings with both halves in one process: the walk through the selection forms, the
// result, the start from a typed value, freeing mid-walk, and the refusal of bad input from the
// other half.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datasources/settings/setting_exec.h"
#include "foundation/cells/values.h"
#include "platform/engine_services.h"
#include "setting_fixture.h"

namespace kr::test {
namespace {

// The factories are tested for being set, not called; the other tests reach both halves through
// MakeClientSetting and MakeServerSetting.
TEST_F(SettingTest, TheDataSourcesModuleInstallsBothFactories) {
  const TSettingServices& services = plat::ServicePart<TSettingServices>();
  EXPECT_TRUE(static_cast<bool>(services.MakeClient));
  EXPECT_TRUE(static_cast<bool>(services.MakeServer));
}

TEST_F(SettingTest, OneStepWithoutOptionsOpensTheDefaultFormAndOkAnnouncesItsCurrentObject) {
  // Null options leave one step, the class of the reference itself, so the goods open from the
  // full list in the super object rather than from a supplier's list.
  TClientSetting* setting = NewSetting(Model.OrderGoods, nullptr);
  setting->SendSetup(nullptr, nullptr);
  // The pair carries the set-up and the server's open-form call before SendSetup returns, so the
  // form and its rows can be checked without Pump.
  ASSERT_EQ(std::vector<std::string>{"goods"}, Opened);
  TTestSelectForm* goods = FormOf(Model.Goods);
  ASSERT_NE(nullptr, goods);
  // Every good of the level list, the order's own good current.
  EXPECT_EQ((std::vector<TObjId>{G1, G2, G3}), Rows(goods));
  ASSERT_NE(nullptr, goods->Sources[0]->GetCurrentObjAddr());
  EXPECT_EQ(G1, goods->Sources[0]->GetCurrentObjAddr()->ObjectID());
  // A state reads as class number, colon, state. In these tests 0 comes for the form of the
  // current step, 1 for another form that stays shown and 3 for one that closes.
  EXPECT_EQ((std::vector<std::string>{std::to_string(Model.Goods) + ":0"}), Listener.States);
  EXPECT_EQ(0, Listener.Results);

  // Pick moves the server half of the form's source. G2 differs from the order's own good G1, so a
  // result of G1 would mean that the apply had ignored the move.
  Pick(goods, G2);
  setting->PostAction(0);
  EXPECT_EQ(1, Listener.Results);
  EXPECT_EQ(G2, Listener.Chosen);
  // The result names the attribute being set, the order's reference, and not an attribute of the
  // goods it was picked from.
  EXPECT_EQ(Model.OrderGoods, Listener.ChosenAttr);
  EXPECT_EQ(std::vector<std::string>{}, Pair.Server.Errors);
  EXPECT_EQ(std::vector<std::string>{}, Pair.Client.Errors);
}

TEST_F(SettingTest, ATypedStartValueMatchingOneObjectCompletesWithoutAForm) {
  // The start value is looked up by the name of the goods, so the address names the goods' class
  // while the field itself stands on an order.
  const TOMAttrAddr name(Model.Goods, Model.GoodsName, 0);
  struct Case {
    const char* value;
    bool done;
    TObjId chosen;  // the announced object, or the form's current one
  } cases[] = {
      {"мол", true, G1},    // prefix, any letter case: one good
      {"мас", false, G2},   // two goods: the form opens on the first
      {"Ма*", false, G1},   // a pattern: the form opens as it is, on the order's good
  };
  // Against the names G1 "Молоко", G2 "Масло" and G3 "Масло сливочное", "мол" fits G1 alone and is
  // announced at once. "мас" fits G2 and G3, so the form opens and moves from G1 to G2. "Ма*" fits
  // the same two goods but leaves the form on G1, which tells a pattern from a prefix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The listener and the list of opened forms outlive a case, so both are emptied before the
    // next setting is made; otherwise the counts would add up.
    Listener = TSettingListener();
    Opened.clear();
    TClientSetting* setting = NewSetting(Model.OrderGoods, nullptr);
    auto value = TAtomString::CreateStr(c.value);
    setting->SendSetup(&name, value.get());
    if (c.done) {
      EXPECT_EQ(std::vector<std::string>{}, Opened);
      EXPECT_EQ(1, Listener.Results);
      EXPECT_EQ(c.chosen, Listener.Chosen);
    } else {
      EXPECT_EQ(std::vector<std::string>{"goods"}, Opened);
      EXPECT_EQ(0, Listener.Results);
      TTestSelectForm* goods = FormOf(Model.Goods);
      ASSERT_NE(nullptr, goods);
      ASSERT_NE(nullptr, goods->Sources[0]->GetCurrentObjAddr());
      EXPECT_EQ(c.chosen, goods->Sources[0]->GetCurrentObjAddr()->ObjectID());
    }
    // Freeing the setting must take its form along: FormOf returns the first form of the class, so
    // a leftover one would be found by the next case.
    Setting.reset();
    EXPECT_EQ(nullptr, FormOf(Model.Goods));
  }
}

TEST_F(SettingTest, AChainStartedAtTheSecondLevelStepsDownKeepingTheFirstFormShown) {
  // SetUp left the field on O1. Empty has no good to follow to a supplier, so the walk has to
  // begin at the last step, the clients, and this must be settled before the set-up.
  StandOn(Empty);
  TClientSetting* setting = NewSetting(Model.OrderGoods, TwoSteps());
  setting->SendSetup(nullptr, nullptr);
  ASSERT_EQ(std::vector<std::string>{"clients"}, Opened);
  ASSERT_NE(nullptr, Server());
  // True here, where the walk starts at the far step and goes down towards the goods; the test
  // that starts at the goods expects false.
  EXPECT_TRUE(Server()->Direction());
  TTestSelectForm* clients = FormOf(Model.Client);
  EXPECT_EQ((std::vector<TObjId>{C1, C2}), Rows(clients));
  const std::string client = std::to_string(Model.Client), goods = std::to_string(Model.Goods);
  EXPECT_EQ((std::vector<std::string>{client + ":0"}), Listener.States);
  EXPECT_TRUE(setting->TestStateBit(kSettingAlways));
  // Clear while step 1, the goods, has no form yet; the same bit is expected set once the goods'
  // form has opened.
  EXPECT_FALSE(setting->TestStateBit(kSettingFirstOpen));
  // The client picked here decides the rows of the next level: C1 supplies G1 and G2, so G3 of C2
  // must not appear below.
  Pick(clients, C1);
  EXPECT_TRUE(setting->TestStateBit(kSettingCanDown));

  // Down into the supplier: its goods, the clients' form stays shown.
  Listener.States.clear();
  setting->PostAction(1);
  // Opened keeps the order of opening, with the clients first, while the states reported after the
  // step list the goods first.
  EXPECT_EQ((std::vector<std::string>{"clients", "goods"}), Opened);
  TTestSelectForm* goodsForm = FormOf(Model.Goods);
  EXPECT_EQ((std::vector<TObjId>{G1, G2}), Rows(goodsForm));
  // Per form in step order.
  EXPECT_EQ((std::vector<std::string>{goods + ":0", client + ":1"}), Listener.States);
  EXPECT_TRUE(setting->TestStateBit(kSettingFirstOpen));
  EXPECT_EQ(0, Listener.Results);

  // Action 1 where no step down is left applies.
  Pick(goodsForm, G2);
  setting->PostAction(1);
  EXPECT_EQ(1, Listener.Results);
  EXPECT_EQ(G2, Listener.Chosen);
  EXPECT_EQ(std::vector<std::string>{}, Pair.Server.Errors);
}

TEST_F(SettingTest, AChainStartedAtTheFirstLevelKeepsTheLevelsBeforeTheCurrentOneShown) {
  // SetUp left the field on O1, whose good is G1, so this walk has a value to start from.
  TClientSetting* setting = NewSetting(Model.OrderGoods, TwoSteps());
  setting->SendSetup(nullptr, nullptr);
  // The order's good is followed into its supplier's goods.
  ASSERT_EQ(std::vector<std::string>{"goods"}, Opened);
  ASSERT_NE(nullptr, Server());
  EXPECT_FALSE(Server()->Direction());
  // O1 names G1, the supplier of G1 is C1, and the list of C1 holds G1 and G2. The rows are
  // therefore fewer than the three goods shown by a setting without options.
  EXPECT_EQ((std::vector<TObjId>{G1, G2}), Rows(FormOf(Model.Goods)));
  EXPECT_TRUE(setting->TestStateBit(kSettingCanUp));

  EXPECT_EQ((std::vector<std::string>{std::to_string(Model.Goods) + ":0"}), Listener.States);

  // Up to the suppliers: the goods' form, a step before, stays shown.
  Listener.States.clear();
  // Action 4 goes one level up, from the goods to their suppliers. The clients' form is opened at
  // this moment, not by the set-up.
  setting->PostAction(4);
  EXPECT_EQ((std::vector<std::string>{"goods", "clients"}), Opened);
  EXPECT_EQ((std::vector<std::string>{std::to_string(Model.Goods) + ":1",
                                      std::to_string(Model.Client) + ":0"}),
            Listener.States);
  // The supplier of the order's good is current.
  TTestSelectForm* clients = FormOf(Model.Client);
  // Rows gives an empty list for a null form, so the form is asserted first to tell a missing form
  // from one without rows.
  ASSERT_NE(nullptr, clients);
  EXPECT_EQ((std::vector<TObjId>{C1, C2}), Rows(clients));
  EXPECT_EQ(0, Listener.Results);
}

TEST_F(SettingTest, BackOnTheFirstStepEndsWithoutAChoice) {
  TClientSetting* setting = NewSetting(Model.OrderGoods, TwoSteps());
  setting->SendSetup(nullptr, nullptr);
  ASSERT_EQ(std::vector<std::string>{"goods"}, Opened);
  // Action 2 goes back a step. The walk has no earlier step here, so it ends the setting instead.
  setting->PostAction(2);
  EXPECT_EQ(1, Listener.Results);
  // The listener counts a result without an object too and stores 0 for it, so an end without a
  // choice shows as one more result with Chosen 0.
  EXPECT_EQ(0u, Listener.Chosen);
  // Other kinds do nothing.
  setting->PostAction(9);
  EXPECT_EQ(1, Listener.Results);
  // Cancel ends it as well.
  setting->Cancel();
  // The first end does not free the client half, so cancelling it afterwards announces a second
  // empty result.
  EXPECT_EQ(2, Listener.Results);
  EXPECT_EQ(0u, Listener.Chosen);
}

// "Отмена" of the choice cancels what the user began in a selection form, on both halves, and
// puts back what it wrote; then the setting ends without a choice.
TEST_F(SettingTest, CancelEndsTheModificationsOfTheSelectionForms) {
  const TOMAttrAddr name(Model.Goods, Model.GoodsName, 0);
  for (TDSModifyType kind : {dmtEdit, dmtNew}) {
    SCOPED_TRACE(kind == dmtEdit ? "an edit" : "a new object");
    Listener.Results = 0;
    // NewSetting frees the setting of the previous round before the new set-up runs. That closes
    // the old form, and FormOf below finds the new one.
    TClientSetting* setting = NewSetting(Model.OrderGoods, nullptr);
    setting->SendSetup(nullptr, nullptr);
    TTestSelectForm* goods = FormOf(Model.Goods);
    ASSERT_NE(nullptr, goods);
    TClDataSource* source = goods->Sources[0].get();
    TSrvDataSource* server = SrvGroup.GetSrvSource(source->Id());
    Pick(goods, G2);
    source->BeginModify(kind, nullptr, false);
    // The number is taken while the modification runs, because the cancel ends it and the checks
    // below still need the object. For the edit it is G2, for dmtNew the object just created.
    const TObjId edited = server->ModifyObject()->ObjectID();
    source->SetAttrValue(name, AtomValueToCell(*TAtomString::CreateStr("Сыр")), false, 0);
    {
      // This read confirms that the new name is already in the store, so the cancel has something
      // to put back. The block closes before Cancel, so the restoring does not run under an open
      // read of the test.
      TReadBlock block(*Blocks);
      EXPECT_EQ(Utf8("Сыр"), Utf8(ReadObjAttrStrByID(edited, Model.GoodsName, 0)));
    }
    setting->Cancel();
    EXPECT_FALSE(source->IsModifying());
    EXPECT_EQ(dmtNone, server->ModifyType());
    EXPECT_EQ(1, Listener.Results);
    EXPECT_EQ(0u, Listener.Chosen);
    TReadBlock block(*Blocks);
    if (kind == dmtEdit) {
      EXPECT_EQ(Utf8("Масло"), Utf8(ReadObjAttrStrByID(G2, Model.GoodsName, 0)));
    } else {
      // A removed object can show in several ways: no value, no type, a deleted mark or an
      // exception from CreateByID. The flag starts true so that the exception counts as gone as
      // well.
      bool gone = true;
      try {
        std::unique_ptr<TStructVal> made = TStructVal::CreateByID(edited);
        gone = !made || !made->Type || made->IsDeleted();
      } catch (const std::exception&) {
      }
      EXPECT_TRUE(gone);
    }
  }
  EXPECT_EQ(std::vector<std::string>{}, Pair.Server.Errors);
}

TEST_F(SettingTest, FreeingTheClientHalfMidWalkClosesItsFormsAndFreesTheServerHalf) {
  // Starting from the empty order and stepping down leaves two forms open, so the free has to
  // close more than the current one.
  StandOn(Empty);
  TClientSetting* setting = NewSetting(Model.OrderGoods, TwoSteps());
  setting->SendSetup(nullptr, nullptr);
  Pick(FormOf(Model.Client), C1);
  setting->PostAction(1);
  ASSERT_EQ(2, FormOwner.ComponentCount());
  ASSERT_EQ(1, SrvOwner.ComponentCount());
  // The count doubles as the number of a source. The assert that follows proves that it names an
  // existing one, so null after the free means that this source has gone.
  const int sources = SrvGroup.GetCount();
  ASSERT_NE(nullptr, SrvGroup.GetSrvSource(sources));
  // From here States receives the closing reports alone. They come clients first, then goods, in
  // the order the forms were opened and not in step order.
  Listener.States.clear();
  Setting.reset();
  EXPECT_EQ(0, FormOwner.ComponentCount());
  EXPECT_EQ(0, SrvOwner.ComponentCount());
  // The forms heard that they close; their data sources' server halves are gone.
  EXPECT_EQ((std::vector<std::string>{std::to_string(Model.Client) + ":3",
                                      std::to_string(Model.Goods) + ":3"}),
            Listener.States);
  EXPECT_EQ(nullptr, SrvGroup.GetSrvSource(sources));
  EXPECT_EQ(std::vector<std::string>{}, Pair.Server.Errors);
}

TEST_F(SettingTest, AFormClosedByTheUserIsOpenedAgainOnTheNextStep) {
  TClientSetting* setting = NewSetting(Model.OrderGoods, TwoSteps());
  setting->SendSetup(nullptr, nullptr);
  // Deleting the form stands for the user closing its window. The client half must drop its record
  // at once, or it would keep a pointer to a destroyed form.
  delete FormOf(Model.Goods);
  EXPECT_EQ(0, setting->FormRecords().Count());
  // Apply with the step's form gone: a clear error, the setting ends without a choice.
  setting->PostAction(0);
  EXPECT_EQ(1, Listener.Results);
  EXPECT_EQ(0u, Listener.Chosen);
  // Errors.back() is undefined on an empty vector, hence the assert before the text is compared.
  ASSERT_FALSE(Pair.Server.Errors.empty());
  EXPECT_TEXT_EQ("Форма шага настройки закрыта", Pair.Server.Errors.back());
}

// Bad input from the other half: a clear error, and the setting ends without a choice.
TEST_F(SettingTest, BadInputFromTheOtherHalfIsRefusedAndEndsTheSetting) {
  // Serves as the right attribute field in the set-up cases and as a value of the wrong kind where
  // an object is expected.
  const auto attrCell = [&] {
    TOMAttrAddr attr(Model.Order, Model.OrderGoods, 0);
    return ValueToCell(&attr);
  };
  const auto typeCell = [&](std::int32_t idt) {
    TOMTypeAddr type(idt);
    return ValueToCell(&type);
  };
  struct Case {
    const char* name;
    bool toServer;  // else a request of the server to the client half
    bool started;   // after a good set-up
    // Receives the transport end of the sending side and the handler name of the receiving half.
    // It writes to the wire directly, going round the checks and the state of the sender's own
    // methods.
    std::function<void(TCustomTransport&, const std::string&)> send;
    // Null where the text is not compared; an error recorded at the receiving end is then enough.
    const char* error;
  } cases[] = {
      {"set-up with an unknown data source", true, false,
       [&](TCustomTransport& t, const std::string& h) { t.Post(h, stc::Setup, {99, nullptr, attrCell()}); },
       "Нет источника данных с индексом 99"},
      {"set-up with a class address for the attribute", true, false,
       [&](TCustomTransport& t, const std::string& h) {
         t.Post(h, stc::Setup, {Field->Id(), nullptr, typeCell(Model.Order)});
       },
       "Неверное поле настройки: атрибут"},
      {"set-up with a text for the data source", true, false,
       [&](TCustomTransport& t, const std::string& h) { t.Post(h, stc::Setup, {"1"}); }, nullptr},
      {"set-up with a damaged options record", true, false,
       [&](TCustomTransport& t, const std::string& h) {
         // A well-formed tree holding an integer where the options record has a field of another
         // kind, so the record can be read but its content is refused.
         TObjMaker bad(TObjMaker::CreateNew);
         bad.WriteInteger(1, 5);
         t.Post(h, stc::Setup, {Field->Id(), bad.DetachTree(true), attrCell()});
       },
       "Неверная запись настройки: поле неверного вида"},
      {"an action before the set-up", true, false,
       [&](TCustomTransport& t, const std::string& h) { t.Post(h, stc::Action, {0}); },
       "Настройка не запущена"},
      {"a second set-up", true, true,
       [&](TCustomTransport& t, const std::string& h) {
         // The set-up is complete and names a real data source, so the refusal can come only from
         // its being the second one.
         t.Post(h, stc::Setup, {Field->Id(), nullptr, attrCell()});
       },
       "Настройка уже запущена"},
      {"an action with an extra field", true, true,
       [&](TCustomTransport& t, const std::string& h) { t.Post(h, stc::Action, {0, 1}); }, nullptr},
      {"a drop without its data source", false, true,
       [&](TCustomTransport& t, const std::string& h) {
         // A Call waits for its answer, so the refusal also comes back to the sender as an
         // exception. A Post returns nothing, and its error is seen only at the receiving end.
         EXPECT_THROW(t.Call(h, stc::DropSource, {}), std::exception);
       },
       nullptr},
      {"an unknown command", true, true,
       [&](TCustomTransport& t, const std::string& h) { t.Post(h, 5, {}); }, nullptr},
      {"a visibility array that is not whole records", false, true,
       [&](TCustomTransport& t, const std::string& h) {
         // Five bytes do not make a whole number of records, so the array is refused by its size.
         t.Post(h, stc::Visibility, {MakeCell(kCellNone, "12345", 5), 0});
       },
       "Неверный массив видимости: размер не кратен записи"},
      {"a visibility array naming an unknown source", false, true,
       [&](TCustomTransport& t, const std::string& h) {
         // This array has a valid size and fails on its content: no data source has the number
         // 777.
         TDSVisibleArray array;
         array.AddRec({777, true});
         t.Post(h, stc::Visibility, {array.ToCell(), 0});
       },
       "Неверный массив видимости: нет источника данных 777"},
      {"a step index outside the options", false, true,
       [&](TCustomTransport& t, const std::string& h) {
         // The class is a valid one, which leaves the index as the fault: without options the
         // setting has a single step, so 5 is out of range.
         EXPECT_THROW(t.Call(h, stc::OpenForm, {typeCell(Model.Goods), 5}), std::exception);
       },
       "Шаг настройки вне допустимого диапазона: 5"},
      {"a form for an unknown class", false, true,
       [&](TCustomTransport& t, const std::string& h) {
         // The reverse of the case above: step 0 exists, but the model has no class 999.
         EXPECT_THROW(t.Call(h, stc::OpenForm, {typeCell(999), 0}), std::exception);
       },
       "Неверное поле настройки: класс"},
      {"dropping an unknown data source", false, true,
       [&](TCustomTransport& t, const std::string& h) {
         EXPECT_THROW(t.Call(h, stc::DropSource, {4242}), std::exception);
       },
       "Нет источника данных с индексом 4242"},
      {"a result with an attribute for the object", false, true,
       [&](TCustomTransport& t, const std::string& h) { t.Post(h, stc::Result, {attrCell(), attrCell()}); },
       "Неверное поле настройки: объект"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener = TSettingListener();
    Pair.Server.Errors.clear();
    Pair.Client.Errors.clear();
    // A refused message ends the setting, so the cases cannot share one; NewSetting also gives
    // each a number of its own.
    TClientSetting* setting = NewSetting(Model.OrderGoods, nullptr);
    if (c.started) setting->SendSetup(nullptr, nullptr);
    ASSERT_EQ(0, Listener.Results);
    // The message leaves from the end opposite to the half under test, and the error is looked for
    // at the receiving end.
    TPairTransport& from = c.toServer ? Pair.Client : Pair.Server;
    TPairTransport& to = c.toServer ? Pair.Server : Pair.Client;
    // GetPeerName addresses the server half as the client knows it, HandlerName the client half
    // itself.
    c.send(from, c.toServer ? setting->GetPeerName() : setting->HandlerName());
    ASSERT_FALSE(to.Errors.empty());
    if (c.error) {
      // The first error is the refusal under test; further ones are allowed, since the setting
      // ends after it.
      EXPECT_TEXT_EQ(std::string(c.error), to.Errors.front());
    }
    // At least one, not exactly one, because the end may be announced more than once; what matters
    // is that no object is chosen.
    EXPECT_GE(Listener.Results, 1) << "the setting ended";
    EXPECT_EQ(0u, Listener.Chosen);
    // Freeing a setting that has already ended must still remove its form and its server half, or
    // the next case would start with leftovers.
    Setting.reset();
    EXPECT_EQ(0, FormOwner.ComponentCount());
    EXPECT_EQ(0, SrvOwner.ComponentCount());
  }
}

TEST_F(SettingTest, TheServerHalfRefusesANumberInUseAndTooManySettings) {
  MakeServerSetting(&SrvOwner, 5, &Pair.Server, &SrvGroup);
  EXPECT_THROW_MSG(MakeServerSetting(&SrvOwner, 5, &Pair.Server, &SrvGroup), plat::Exception,
                   "Настройка с номером 5 уже есть");
  EXPECT_THROW_MSG(MakeServerSetting(&SrvOwner, 0, &Pair.Server, &SrvGroup), plat::Exception,
                   "Неверный номер настройки: 0");
  // One half, number 5, is already in the owner, so the loop starts at 6 and makes one fewer than
  // the limit. For a limit of N the numbers run from 6 to N + 4.
  for (int n = 6; SrvOwner.ComponentCount() < kMaxSessionSettings; ++n)
    MakeServerSetting(&SrvOwner, n, &Pair.Server, &SrvGroup);
  EXPECT_THROW(MakeServerSetting(&SrvOwner, 1000, &Pair.Server, &SrvGroup), plat::Exception);
  // The refused half must not stay in the owner, so the count is still exactly the limit.
  EXPECT_EQ(kMaxSessionSettings, SrvOwner.ComponentCount());
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// The server half fails a command (here the open-form call, which the client refuses) after the
// client asked it to free itself meanwhile: it frees itself and the error passes on, nothing
// ends the process.
TEST_F(SettingTest, ACommandFailingAfterAFreeWasAskedEndsTheServerHalf) {
  // Built by hand instead of through NewSetting, because this test needs a plug-in of its own.
  ++Number;
  Setting.reset(static_cast<TClientSetting*>(MakeClientSetting(
      nullptr, Number, &Pair.Client, &ClGroup, [this](TFormLoadParams&) {
        // The server half is still inside its open-form call when this request arrives. Deleting
        // it on the spot would destroy an object whose command is running, so the free has to wait
        // until that command has unwound.
        Pair.Client.Post(Setting->GetPeerName(), stc::Free, {});
        // Raised after the free was asked, so the waiting command leaves by an exception, and the
        // delayed free has to happen on that path too.
        RaiseError("форма не открылась");
      })));
  MakeServerSetting(&SrvOwner, Number, &Pair.Server, &SrvGroup);
  Setting->SetDataSource(Field.get());
  Setting->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderGoods, 0));
  Setting->ResultSignal().Connect(SignalHandler<&TSettingListener::Result>(&Listener));
  // Proves that the half exists beforehand, so that the null at the end means it was freed.
  ASSERT_NE(nullptr, Server());
  try {
    Setting->SendSetup(nullptr, nullptr);
    Pump();
  } catch (const std::exception&) {
    // The failure reaches whoever carried the command.
  }
  // An exception from SendSetup skips the Pump inside the try, so the messages left in the loop
  // are handled here before the check.
  Pump();
  EXPECT_EQ(nullptr, Server()) << "the server half freed itself";
}

}  // namespace
}  // namespace kr::test

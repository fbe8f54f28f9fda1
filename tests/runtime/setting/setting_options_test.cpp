// Setting options: their records, the validity check against the model, the search by class and
// the options made for a bare reference attribute.
#include "runtime/setting/setting_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/value_physics.h"
#include "support/text_print.h"

namespace kr {
namespace {

// "Клиент"; "ВИП-клиент" derives from it; "Заказ" refers to "Клиент" through "Клиент" (the end of
// a single relation whose list end is "Заказы").
struct TOptionsModel {
  TOptionsModel() {
    // The steps below run in order: the declaration is set first, and the types and the relation
    // are made between BeginAlteration and EndAlteration. Client has to exist before the two calls
    // that take it, the relation end and the derived class.
    mc = std::make_unique<TMetaConstructor>(false, false);
    // release() gives up the unique_ptr's ownership, so from here the declaration is reached only
    // through the constructor, as Decl() does.
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    TType* client = mc->CreateType("Клиент", tkClass, 31);
    TType* order = mc->CreateType("Заказ", tkClass, 31);
    Client = client->IDT;
    Order = order->IDT;
    // The end is created on the order type and points at client, so its address is the pair
    // (Order, OrderClient), not one on Client.
    OrderClient = mc->CreateRelationEnd(order, 0, 0, 0, 0, 1, 0, rkSingle, "Заказы", "Клиент",
                                        client)->IDA;
    // The parent here is Client, where the two classes above pass 31. This is the one link that
    // lets an ancestor search from Vip arrive at Client.
    Vip = mc->CreateType("ВИП-клиент", tkClass, Client)->IDT;
    mc->EndAlteration(true);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }
  std::unique_ptr<TMetaConstructor> mc;
  std::int32_t Client = 0, Order = 0, Vip = 0, OrderClient = 0;
};

// Googletest builds a new fixture object for each test, so the model is rebuilt too and a test may
// change its types without affecting the next one.
class SettingOptionsTest : public ::testing::Test {
 protected:
  // The global object gets a raw pointer into Model. TearDown closes it before the fixture's
  // members are destroyed, so the pointer does not outlive the constructor object.
  void SetUp() override { OMGlobal().OpenOn(Model.mc.get(), 2, {}); }
  void TearDown() override { OMGlobal().Close(); }

  // Builds a used option from bare ids without looking them up in the model, which is why the
  // validity test can pass 0 or 999 here. attrIDT is the class that owns the attribute, while idt
  // is the class the option is for.
  std::unique_ptr<TSettingOption> Option(std::int32_t idt, std::int32_t attrIDT, std::int32_t ida) {
    auto option = std::make_unique<TSettingOption>();
    option->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    option->SetValue(std::make_unique<TOMAttrAddr>(attrIDT, ida, 0));
    option->Used = true;
    return option;
  }
  // Writes the options to a record and reads them into a fresh object, so whatever the caller then
  // sees came through the record and not from the source object.
  static std::unique_ptr<TSettingOptions> RoundTrip(const TSettingOptions& options) {
    TCellHolder record(options.WriteToRecord());
    auto read = std::make_unique<TSettingOptions>();
    read->ReadFromRecord(record.get());
    return read;
  }

  TOptionsModel Model;
};

TEST_F(SettingOptionsTest, RecordsKeepEveryFieldAndLeaveOutInvalidAddresses) {
  TSettingOptions options;
  // Add takes the unique_ptr and returns a plain pointer to the stored option, which is used below
  // to fill it in further. The options object remains the owner.
  TSettingOption* option = options.Add(Option(Model.Client, Model.Order, Model.OrderClient));
  option->Second = true;
  auto withForm = std::make_unique<TSettingForm>();
  withForm->SetClass(std::make_unique<TOMTypeAddr>(Model.Vip));
  withForm->SetForm(std::make_unique<TOMFormAddr>(Model.Vip, TGUID{7, 1, 2, {3}}));
  withForm->DSNumber = 2;
  option->AddForm(std::move(withForm));
  // A form choice without a valid form address.
  auto bare = std::make_unique<TSettingForm>();
  bare->SetClass(std::make_unique<TOMTypeAddr>(Model.Client));
  bare->SetForm(std::make_unique<TOMFormAddr>());
  option->AddForm(std::move(bare));
  // An option with nothing set must still take its place in the record: the count of 2 and the
  // null addresses checked below depend on it.
  options.Add(std::make_unique<TSettingOption>());

  TCellHolder record(options.WriteToRecord());
  {
    // Walks the raw record: option 1, then its field 2 (the list of form choices), then choice 2,
    // which is the bare one. Each scope moves the same maker one level deeper, so the scopes must
    // stay alive, in this order, while the cells are checked. In a choice, field 1 is the class
    // address and field 2 the form address.
    TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
    TMakerChildScope first(maker, 1);
    TMakerChildScope forms(maker, 2);
    TMakerChildScope second(maker, 2);
    EXPECT_NE(nullptr, maker.CellAt(1));
    EXPECT_EQ(nullptr, maker.CellAt(2)) << "no field for a form address that is not valid";
  }
  std::unique_ptr<TSettingOptions> read = RoundTrip(options);
  ASSERT_EQ(2, read->GetCount());
  const TSettingOption* back = read->GetOption(0);
  EXPECT_EQ(Model.Client, back->ClassAddr()->IDT);
  EXPECT_EQ(Model.OrderClient, back->Value()->IDA);
  EXPECT_TRUE(back->Used);
  EXPECT_TRUE(back->Second);
  ASSERT_EQ(2, back->GetFormCount());
  EXPECT_EQ(Model.Vip, back->GetForm(0)->FormAddr()->IDT);
  EXPECT_EQ(2, back->GetForm(0)->DSNumber);
  // The invalid form address went in as an object but comes back as null, so readers of a form
  // choice must allow for a null FormAddr() even when its class is set.
  EXPECT_EQ(nullptr, back->GetForm(1)->FormAddr());
  EXPECT_EQ(Model.Client, back->GetForm(1)->ClassAddr()->IDT);
  const TSettingOption* empty = read->GetOption(1);
  EXPECT_EQ(nullptr, empty->ClassAddr());
  EXPECT_EQ(nullptr, empty->Value());
  EXPECT_FALSE(empty->Used);
  // Clones are deep.
  std::unique_ptr<TSettingOptions> clone = TSettingOptions::Clone(read.get());
  // The change is made to the source after cloning. The clone still shows 2, not 7, so the form
  // choices at the innermost level are copied and not shared.
  read->GetOption(0)->GetForm(0)->DSNumber = 7;
  EXPECT_EQ(2, clone->GetOption(0)->GetForm(0)->DSNumber);
  EXPECT_EQ(nullptr, TSettingOptions::Clone(nullptr));
}

// The target starts with one good option, and the same object is used for all the cases. A failed
// read must therefore throw and also leave the earlier contents in place, or the checks after it
// fail.
TEST_F(SettingOptionsTest, DamagedRecordsAreRefusedAndChangeNothing) {
  TSettingOptions options;
  options.Add(Option(Model.Client, Model.Order, Model.OrderClient));
  // Makes a record by hand: fill writes cells through a new maker, and the detached tree becomes
  // the record. This allows shapes that WriteToRecord would not be asked to produce.
  const auto build = [](auto fill) {
    TObjMaker maker(TObjMaker::CreateNew);
    fill(maker);
    return TCellHolder(maker.DetachTree(true));
  };
  struct Case {
    const char* name;
    TCellHolder record;
  } cases[] = {
      {"not a tree", TCellHolder(MakeCell(kCellNone, "abcd", 4))},
      {"an option that is not a node", build([](TObjMaker& m) { m.WriteInteger(1, 5); })},
      {"a class address of another class", build([&](TObjMaker& m) {
         // Field 1 of an option should hold a class address. An attribute address is a well-formed
         // value too, so the reader has to check the kind of object and not just that one is
         // there.
         TMakerChildScope option(m, 1);
         TOMAttrAddr attr(Model.Order, Model.OrderClient, 0);
         m.WriteCell(1, ValueToCell(&attr));
       })},
      {"a used flag of another kind", build([](TObjMaker& m) {
         TMakerChildScope option(m, 1);
         // Field 4 is the used flag and must be a boolean cell; an integer 1 is refused and not
         // converted.
         m.WriteInteger(4, 1);
       })},
      {"a form choice that is not a node", build([](TObjMaker& m) {
         TMakerChildScope option(m, 1);
         TMakerChildScope forms(m, 2);
         m.WriteString(1, "x");
       })},
      {"a negative data-source number", build([](TObjMaker& m) {
         TMakerChildScope option(m, 1);
         TMakerChildScope forms(m, 2);
         TMakerChildScope form(m, 1);
         m.WriteInteger(3, -1);
       })},
      {"too many options", build([](TObjMaker& m) {
         // Children are numbered from 1, so this writes exactly one option more than the limit.
         // The scope ends on each pass, which returns the maker to the top level before the next
         // option.
         for (int n = 1; n <= kMaxSettingOptions + 1; ++n) {
           TMakerChildScope option(m, n);
           m.WriteBoolean(4, true);
         }
       })},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(options.ReadFromRecord(c.record.get()), std::exception);
    // ASSERT stops the test here if the option was lost, since the next line dereferences option
    // 0.
    ASSERT_EQ(1, options.GetCount());
    EXPECT_EQ(Model.Client, options.GetOption(0)->ClassAddr()->IDT);
  }
}

TEST_F(SettingOptionsTest, OptionsOfDeletedClassesOrAttributesAreNotValid) {
  TSettingOptions options;
  options.Add(Option(Model.Client, Model.Order, Model.OrderClient));
  EXPECT_TRUE(options.IsValid());
  struct Case {
    const char* name;
    std::int32_t idt, attrIDT, ida;
    bool deleteClass, deleteAttr;
  } cases[] = {
      {"an unknown class", 999, Model.Order, Model.OrderClient, false, false},
      {"an unknown attribute", Model.Client, Model.Order, 999, false, false},
      {"no class", 0, Model.Order, Model.OrderClient, false, false},
      {"a deleted class", Model.Client, Model.Order, Model.OrderClient, true, false},
      {"a deleted attribute", Model.Client, Model.Order, Model.OrderClient, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSettingOptions bad;
    // A valid option comes first and the doubtful one second, so IsValid() must look past the
    // first option, and one bad option makes the whole set not valid.
    bad.Add(Option(Model.Client, Model.Order, Model.OrderClient));
    bad.Add(Option(c.idt, c.attrIDT, c.ida));
    TType* client = Model.Decl().TypeByIDT(Model.Client);
    TAttr* attr = Model.Decl().TypeByIDT(Model.Order)->Attrs->AttrByIDA(Model.OrderClient);
    // Options hold ids, not pointers to types, so marking the live model is enough to change the
    // answer. The flags are cleared after the check because the next case uses the same type and
    // attribute.
    client->Deleted = c.deleteClass;
    attr->Deleted = c.deleteAttr;
    EXPECT_FALSE(bad.IsValid());
    client->Deleted = false;
    attr->Deleted = false;
  }
}

TEST_F(SettingOptionsTest, FindOptionLooksForTheClassOrAnAncestor) {
  TSettingOptions options;
  // This option for an unrelated class stands first, so a search that simply took the first entry
  // would fail the checks below.
  options.Add(Option(Model.Order, Model.Order, Model.OrderClient));
  TSettingOption* forClient = options.Add(Option(Model.Client, Model.Order, Model.OrderClient));
  const TOMTypeAddr vip(Model.Vip), client(Model.Client), unknown(999);
  // The second argument turns on the ancestor search. Vip has no option of its own, so the exact
  // search gives null, while the next one climbs from Vip to its parent and finds the option for
  // Client.
  EXPECT_EQ(nullptr, options.FindOption(vip, false));
  EXPECT_EQ(forClient, options.FindOption(vip, true));
  EXPECT_EQ(forClient, options.FindOption(client, false));
  // An id missing from the model has no ancestors to climb; the result is null, not an exception.
  EXPECT_EQ(nullptr, options.FindOption(unknown, true));
}

TEST_F(SettingOptionsTest, MakeAttrSettingOptionsGivesOneUsedStepOnTheTargetClass) {
  const TOMAttrAddr attr(Model.Order, Model.OrderClient, 0);
  std::unique_ptr<TSettingOptions> options = MakeAttrSettingOptions(attr);
  ASSERT_EQ(1, options->GetCount());
  const TSettingOption* option = options->GetOption(0);
  // The option's class is the one the reference points to, Client, and not Order, which owns the
  // attribute.
  EXPECT_EQ(Model.Client, option->ClassAddr()->IDT);
  EXPECT_TRUE(option->Value()->IsEqualTo(attr));
  EXPECT_TRUE(option->Used);
  EXPECT_EQ(0, option->GetFormCount());
  EXPECT_TRUE(options->IsValid());
  // An attribute that the model does not have raises an exception; the caller does not get an
  // empty set of options.
  EXPECT_THROW(MakeAttrSettingOptions(TOMAttrAddr(Model.Order, 999, 0)), std::exception);
}

}  // namespace
}  // namespace kr

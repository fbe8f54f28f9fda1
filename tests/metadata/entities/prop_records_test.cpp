/*
 * Checks the records that carry the properties of types, attributes, functionals, sockets,
 * resources and roles between an entity and an editor's copy. A record is filled by ReadFrom or by
 * hand, compared with Differs or PropsDiffer, and put back with WriteTo. Records name other
 * entities by number or GUID, and WriteTo turns these into pointers through the declaration it is
 * given, so a written link depends on what exists there at that moment. The record tests share a
 * small declaration that is built afresh for each test.
 */
#include "metadata/entities/prop_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "decl_test_support.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::AddBaseAttr;
using test::AddBaseSocket;
using test::AddType;

// The parameters are one text with a CRLF between them, so "1\r\n2" makes two. Callers release the
// result because the setters take over a raw pointer.
std::unique_ptr<TFuncPlaceholder> Func(std::uint8_t kind, const char* name, const char* params) {
  auto f = std::make_unique<TFuncPlaceholder>(kind, name);
  f->ParamText = params;
  return f;
}

// Строка (1), Класс (2) with Имя, Сумма (a list keyed by Строка), Товар (3) as its child.
class PropRecordsTest : public ::testing::Test {
 protected:
  // The order matters: Имя is added first and gets IDA 1, and the form gets IDF 1. Later tests use
  // these numbers directly.
  void SetUp() override {
    text_ = AddType(decl_, "Строка", tkAtomic);
    type_ = AddType(decl_, "Класс");
    name_ = AddBaseAttr(*type_, "Имя", text_);
    sum_ = AddBaseAttr(*type_, "Сумма", text_);
    sum_->Physic = PhysOuterListRef;
    sum_->KeyType = text_;
    sum_->VTL_LEGAL.Add(type_);
    sum_->ElementNames.Add("а");
    sum_->SetCalcFunc(Func(flkIncoming, "TInFunc_Sum", "1\r\n2").release());
    // All eight bytes differ, so a copy that drops or swaps part of the value cannot pass as
    // equal.
    sum_->X1 = 0x0102030405060708ull;
    child_ = AddType(decl_, "Товар", tkClass, type_);
    auto* form = new TResource();
    type_->Resources->AddSlot(rrsBase, form);
    type_->FormList = form;
    type_->NameAttr = name_;
    const std::uint8_t icon[] = {9, 8, 7};
    type_->SetIcon(BytesToCell(icon, sizeof icon));
  }
  // The entities live in this declaration; the pointers below only borrow them.
  TDeclaration decl_;
  TType* text_ = nullptr;
  TType* type_ = nullptr;
  TType* child_ = nullptr;
  TAttr* name_ = nullptr;
  TAttr* sum_ = nullptr;
};

TEST_F(PropRecordsTest, TypeRecordRoundTripAndDifferences) {
  TTypeProps record;
  record.ReadFrom(*type_);
  EXPECT_FALSE(PropsDiffer(record, *type_));
  record.Hidden = 1;  // only the base test sees it
  EXPECT_FALSE(record.Differs(*type_));
  EXPECT_TRUE(PropsDiffer(record, *type_));
  record.Hidden = 0;

  TType* copy = AddType(decl_, "Копия");
  // The record names its attribute and form by the number 1. The copy needs a slot of its own
  // under each number before the write, or both links would come out nil.
  copy->Attrs->AddSlot(amrsBase, new TAttr(), copy->IDT);
  copy->Resources->AddSlot(rrsBase, new TResource());
  const std::int32_t ownNumber = copy->UID;
  record.WriteTo(decl_, *copy);
  EXPECT_EQ(copy->UID, ownNumber);  // an entity number the entity has is never overwritten
  EXPECT_TEXT_EQ(copy->Name, "Класс");
  EXPECT_TRUE(SameCell(copy->Icon, type_->Icon));
  // Equal bytes in a separate cell: the icon is duplicated, not shared between the two types.
  EXPECT_NE(copy->Icon, type_->Icon);
  EXPECT_EQ(copy->NameAttr, copy->Attrs->AttrByIDA(1));  // the copy's own attribute with that IDA
  EXPECT_EQ(copy->FormList, copy->Resources->ResourceByIDF(1));
  EXPECT_FALSE(record.Differs(*copy));
  record.Ancestors->AddIDT(text_->IDT);
  EXPECT_TRUE(record.Differs(*copy));

  TTypeProps fresh;
  fresh.Init("Новый", tkClass, type_, 3, type_->IDT);
  EXPECT_EQ(fresh.Ancestors->Count(), 1);
  // A null ancestor leaves the list empty rather than adding an empty entry.
  TTypeProps none;
  none.Init("Без предка", tkClass, nullptr, 0, 0);
  EXPECT_EQ(none.Ancestors->Count(), 0);
}

TEST_F(PropRecordsTest, AttributeRecordRoundTrip) {
  TAttrProps record;
  record.ReadFrom(*sum_);
  EXPECT_FALSE(PropsDiffer(record, *sum_));
  // The target is a new attribute of the same type, so whatever it holds after the write came from
  // the record.
  auto* target = new TAttr();
  type_->Attrs->AddSlot(amrsBase, target, type_->IDT);
  record.Name = "Копия";
  record.GUID = std::string(50, 'G');
  record.WriteTo(decl_, *target);
  EXPECT_EQ(target->GUID.size(), 38u);  // cut when written
  EXPECT_EQ(target->KeyType, text_);
  EXPECT_EQ(target->X1, sum_->X1);
  EXPECT_TEXT_EQ(target->ElementNames.Text(), sum_->ElementNames.Text());
  EXPECT_EQ(FunctionalParams(target->CalcFunc.get()), (std::vector<std::string>{"1", "2"}));
  // The parameters are equal but the functional is another object, so changing one attribute's
  // functional leaves the other alone.
  EXPECT_NE(target->CalcFunc.get(), sum_->CalcFunc.get());
  EXPECT_TRUE(record.Differs(*target));  // the GUID was cut
  record.GUID = target->GUID;
  EXPECT_FALSE(record.Differs(*target));
  // An absent key type is a value in its own right: it differs from the target's Строка, and
  // writing it clears the link instead of leaving the old one.
  record.KeyType.reset();
  EXPECT_TRUE(record.Differs(*target));
  record.WriteTo(decl_, *target);
  EXPECT_EQ(target->KeyType, nullptr);
}

TEST_F(PropRecordsTest, FunctionalBindings) {
  TFuncProps binding;
  EXPECT_TRUE(binding.SameAs(nullptr));  // no key, no functional
  TFunctional* held = sum_->CalcFunc.get();
  binding.ReadFrom(held);
  EXPECT_TEXT_EQ(binding.Key, "TInFunc_Sum");
  EXPECT_FALSE(binding.SameAs(nullptr));
  EXPECT_TRUE(binding.SameAs(held));
  // The same key keeps the bound object and only reassigns its parameters.
  binding.SetParam(2, "20");
  // Parameters count from 1. The functional had two, so setting the fourth fills the third with
  // empty text, giving 1, 20, empty, 40.
  binding.SetParam(4, "40");
  EXPECT_FALSE(binding.SameAs(held));
  EXPECT_EQ(binding.MakeFunctional(held, flkIncoming), held);
  EXPECT_EQ(FunctionalParams(held), (std::vector<std::string>{"1", "20", "", "40"}));
  // Another key makes a new functional (a placeholder while no registry knows it).
  binding.Key = "TInFunc_Other";
  // Only a changed key yields an object the caller must own. In the call above the result was the
  // held functional, still owned by its attribute, and wrapping that one would free it twice.
  std::unique_ptr<TFunctional> made(binding.MakeFunctional(held, flkIncoming));
  ASSERT_NE(made.get(), held);
  EXPECT_TRUE(binding.SameAs(made.get()));
  binding.Key.clear();
  EXPECT_EQ(binding.MakeFunctional(held, flkIncoming), nullptr);
  EXPECT_THROW(binding.ParamAt(9), plat::Exception);

  TAttrProps record;
  record.SetFunc(1, "TInFunc_Init");
  // The accepted kinds differ by direction: setting kind 0 passes without an exception, reading
  // kind 4 gives empty text while setting it throws, and kind 5 cannot be read either.
  record.SetFunc(0, "ignored");
  EXPECT_TEXT_EQ(record.FuncDeclKey(1), "TInFunc_Init");
  EXPECT_TEXT_EQ(record.FuncDeclKey(4), "");
  EXPECT_THROW_MSG(record.SetFunc(4, "x"), EKRException, "CASE OUT OF RANGE: AKind");
  EXPECT_THROW_MSG(record.FuncDeclKey(5), EKRException, "CASE OUT OF RANGE: AKind");
}

TEST_F(PropRecordsTest, SocketRecordReadAndWrittenBackKeepsTheSocket) {
  TSocket* socket = AddBaseSocket(*sum_);
  TSocket* source = AddBaseSocket(*name_);
  socket->Kind = skMain;
  socket->Vector = svIn;
  socket->GetA = name_;
  socket->GetS = source;
  socket->SetOption(5, true);
  socket->ModeByte = 3;
  socket->SetOutFunc(Func(flkOutgoing, "TOutFunc_Eq", "x").release());
  socket->SetSrcFunc(Func(flkSource, "TSrcFunc_List", "y").release());
  TSocketProps record;
  record.ReadFrom(*socket);
  EXPECT_FALSE(PropsDiffer(record, *socket));
  // Writing onto the socket just read must find the same attribute and socket again from their
  // numbers. A null callback is accepted, and the links still resolve.
  record.WriteTo(decl_, *type_, sum_->IDA, *socket, nullptr);
  EXPECT_EQ(socket->GetA, name_);
  EXPECT_EQ(socket->GetS, source);
  ASSERT_NE(socket->SrcFunc, nullptr);  // the source functional survives the round trip
  EXPECT_TEXT_EQ(FunctionalKey(socket->SrcFunc.get()), "TSrcFunc_List");
  EXPECT_FALSE(record.Differs(*socket));
  record.SourceFunc->Key = "TSrcFunc_Other";
  EXPECT_FALSE(record.Differs(*socket));  // the source functional does not take part
  record.Kind = 7;
  EXPECT_THROW_MSG(record.WriteTo(decl_, *type_, sum_->IDA, *socket, nullptr), EKRException,
                   "CASE OUT OF RANGE: AKind");
  EXPECT_EQ(socket->Kind, skMain);  // refused before anything changed
}

TEST_F(PropRecordsTest, SocketDirectionsComeFromTheTypesOfTheirKind) {
  // Класс.Сумма is declared of Строка; the record's type is Товар. Each kind fetches the
  // direction-0 and direction-1 attributes (IDA 1) from its own place.
  ASSERT_EQ(child_->AttrCount(), 0);  // none yet: give Товар an own attribute
  // Together with Имя, these give each of the three types an attribute under IDA 1. The same
  // number then yields a different pointer per holder, which shows where the lookup went.
  AddBaseAttr(*child_, "Свое", text_);
  AddBaseAttr(*text_, "Длина", text_);
  const struct {
    std::uint8_t kind;
    std::int32_t recordType;
    const TType* get;  // holder of direction 0
    const TType* set;  // holder of direction 1
  } cases[] = {
      {skMain, 0, type_, type_},
      {skParam, 0, nullptr, type_},
      {skTrpGet, 0, text_, type_},  // the declared type of the owner attribute
      {skTrpGet, child_->IDT, child_, type_},
      {skTrpSet, 0, type_, text_},
      {skTrpSet, child_->IDT, type_, child_},
      {skConstant, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Joins both inputs into one number for the failure message: kind 2 with type 3 would read
    // 203.
    SCOPED_TRACE(int(c.kind) * 100 + c.recordType);
    TSocket socket;
    TSocketProps record;
    record.Kind = c.kind;
    record.TypeID = c.recordType;
    // Index 2 is the context of direction 0. It is looked up in Класс for every kind in the table,
    // so it gives Имя throughout, while the fourth entry stays 0 and gives nil.
    record.DirAttr[0] = record.DirAttr[1] = record.DirAttr[2] = 1;
    std::vector<std::pair<const TType*, std::int32_t>> madeOwn;
    // Notes each request and returns the holder's existing attribute; the pointer returned is what
    // the socket is expected to hold.
    const TMakeAttrOwn makeOwn = [&](TType& holder, std::int32_t ida) {
      madeOwn.emplace_back(&holder, ida);
      return holder.Attrs->AttrByIDA(ida);
    };
    record.WriteTo(decl_, *type_, sum_->IDA, socket, makeOwn);
    EXPECT_EQ(socket.GetA, c.get ? c.get->Attrs->AttrByIDA(1) : nullptr);
    EXPECT_EQ(socket.SetA, c.set ? c.set->Attrs->AttrByIDA(1) : nullptr);
    EXPECT_EQ(socket.GetCtxA, name_);
    EXPECT_EQ(socket.SetCtxA, nullptr);  // IDA 0
    // The value type follows the record's type alone, whatever the kind; type 0 means none.
    EXPECT_EQ(socket.ValueType, c.recordType ? child_ : nullptr);
    // Every attribute the socket refers to was made its holder's own copy first.
    EXPECT_EQ(madeOwn.size(), std::size_t(1 + (c.get != nullptr) + (c.set != nullptr)));
  }
}

TEST_F(PropRecordsTest, ResourceAndRoleRecords) {
  TResource* form = type_->Resources->ResourceByIDF(1);
  form->Name = "Список";
  TResourceProps resource;
  resource.Name = "Список";
  EXPECT_FALSE(resource.Differs(*form));
  resource.Code2 = 1;
  EXPECT_TRUE(resource.Differs(*form));

  auto owned = std::make_unique<TRoleEntity>();
  TRoleEntity* role = owned.get();
  role->Name = "Кассир";
  role->GUID = "{R}";
  decl_.Roles->Add(std::move(owned));
  // Access entries are recorded by the GUID of their target, so the role and the type need theirs
  // before ReadFrom.
  type_->GUID = "{T}";
  auto entry = std::make_unique<TAccessInfo>(true, type_, 4);
  entry->Value = 17;
  role->AddAccess(std::move(entry));
  // This entry points at the role itself, so the write has to find by GUID the very role it is
  // refilling.
  role->AddAccess(std::make_unique<TAccessInfo>(false, role, 2));

  TRoleProps record;
  record.ReadFrom(*role);
  ASSERT_EQ(record.AccessList->size(), 2u);
  EXPECT_TEXT_EQ((*record.AccessList)[0]->TargetGUID, "{T}");
  EXPECT_TEXT_EQ((*record.AccessList)[1]->TargetGUID, "{R}");
  EXPECT_FALSE(PropsDiffer(record, *role));
  // Written back, the role is as it was: the entries keep their numbers.
  record.WriteTo(decl_, *role);
  EXPECT_FALSE(record.Differs(*role));
  // AccessAt counts from 1, unlike the record's list above, so this is the entry for Класс.
  EXPECT_EQ(role->AccessAt(1)->Subject, type_);
  EXPECT_EQ(role->AccessAt(1)->Value, 17);
  // An empty list writes a role without entries.
  record.SetAccessList(nullptr);
  record.WriteTo(decl_, *role);
  EXPECT_EQ(role->AccessCount(), 0);
}

TEST_F(PropRecordsTest, IdentifiersThatNameNothingLeaveTheLinksNil) {
  TTypeProps typeRecord;
  typeRecord.ReadFrom(*type_);
  typeRecord.NameAttr = 99;
  typeRecord.PrimaryAttr = 99;
  typeRecord.FormList = 99;
  TType* target = AddType(decl_, "Цель");
  typeRecord.WriteTo(decl_, *target);
  EXPECT_EQ(target->NameAttr, nullptr);
  EXPECT_EQ(target->PrimaryAttr, nullptr);
  EXPECT_EQ(target->FormList, nullptr);

  TAttrProps attrRecord;
  attrRecord.ReadFrom(*sum_);
  // The record was read from an attribute with valid types; replacing them with an unused IDT must
  // give nil, not an exception.
  attrRecord.SetType(TTypeAddr::CreateForIDT(999));
  attrRecord.SetKeyType(TTypeAddr::CreateForIDT(999));
  auto* attr = new TAttr();
  type_->Attrs->AddSlot(amrsBase, attr, type_->IDT);
  attrRecord.WriteTo(decl_, *attr);
  EXPECT_EQ(attr->AType, nullptr);
  EXPECT_EQ(attr->KeyType, nullptr);

  TSocket socket;
  TSocketProps socketRecord;
  socketRecord.Kind = skMain;
  // Direction 0 misses while direction 1 names a real attribute with an unknown socket. One failed
  // lookup must not stop the others: SetA is still found, and only SetS stays nil.
  socketRecord.DirAttr[0] = 99;
  socketRecord.DirAttr[1] = name_->IDA;
  socketRecord.DirSocket[1] = 99;
  socketRecord.DirAttr[2] = 99;
  socketRecord.TypeID = 999;
  socketRecord.WriteTo(decl_, *type_, sum_->IDA, socket, nullptr);
  EXPECT_EQ(socket.GetA, nullptr);
  EXPECT_EQ(socket.SetA, name_);
  EXPECT_EQ(socket.SetS, nullptr);
  EXPECT_EQ(socket.GetCtxA, nullptr);
  EXPECT_EQ(socket.ValueType, nullptr);
}

}  // namespace
}  // namespace kr

// The retail-market configuration in small: a declaration whose classes and attributes carry the
// configuration's fixed numbers (retail_model.h), other class numbers filled with empty classes,
// the system classes after them, and a running data folder over it (enterprise service on the memory store, data engine, test
// blocks installed as the global engine). Needs no test framework: the fuzz target uses it too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/engine/list_editing.h"
#include "data/engine/om_readers.h"
#include "data/retail/retail_imports.h"
#include "data/retail/retail_model.h"
#include "data/transactions/version_tasks.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "om_blocks_support.h"
#include "platform/engine_services.h"
#include "platform/stream.h"
#include "storage/enterprise/enterprise_service.h"

namespace kr::test {

struct TRetailModel {
  TRetailModel() {
    using namespace retail;
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    TTypes& types = *Decl().Types;
    TType* text = types.StringType();
    TType* date = types.DateType();
    TType* number = types.NumericType();
    TType* logic = types.LogicType();

    // The classes in number order; the catalogue classes have lists in the super object.
    struct TClassRow {
      std::int32_t IDT;
      const char* Name;
      std::int32_t Ancestor;
    };
    static const TClassRow kClasses[] = {
        {kTenant::IDT, "Арендатор", 29},   {kPerson::IDT, "Персона", 29},
        {kSettings::IDT, "Настройка", 29}, {kPlace::IDT, "ТСМ", 29},
        {kPlaceKindIDT, "Вид места", 29},  {kContract::IDT, "Договор", 29},
        {kPlaceLink::IDT, "Договор<>ТСМ", 29},
        {kTenantRecord::SoleTraderIDT, "ИП", 29},
        {kLegal::IDT, "ЮЛ", 29},           {kTenantRecord::GroupIDT, "Группа", 29},
        {kContractVarIDT, "Переменная договора", 31},
        {kSellerCard::IDT, "Карточка продавца", 29},
        {kIntervalIDT, "Интервалы", 29},   {kSectorIDT, "Сектор", 29},
        {kSellerIDT, "Продавец", 29},      {kSellerLink::IDT, "Продавец<>Договор", 29},
        {kProductGroupIDT, "Группа товаров", 31},
        {kPointer::IDT, "Указатель", 29},  {kSellerRecord::IDT, "Запись продавца", 29},
    };
    for (const TClassRow& row : kClasses) {
      while (types.Count() + 1 < row.IDT)
        mc->CreateType("Класс " + std::to_string(types.Count() + 1), tkClass, 29);
      const std::int32_t made = mc->CreateType(row.Name, tkClass, row.Ancestor)->IDT;
      if (made != row.IDT)
        RaiseErrorFmt("класс %s получил номер %d вместо %d", {row.Name, made, row.IDT});
    }
    auto type = [&](std::int32_t idt) { return types.TypeByIDT(idt); };
    // The system classes come after the configuration's own, as in a configuration made before
    // they existed.
    mc->CreateSystemClasses();
    TType* external = FindSystemClasses(Decl()).ExternalDataType;

    Attr(kTenant::IDT, kTenant::FullName, "ФИО", PhysSingle, text);
    Attr(kTenant::IDT, kTenant::Person, "Персона", PhysArrayRef, type(kPerson::IDT), 2);
    Attr(kTenant::IDT, kTenant::Kind, "Вид", PhysSingle, text);
    Attr(kTenant::IDT, kTenant::SellerCard, "Карточка", PhysSingleRef, type(kSellerCard::IDT));
    Attr(kTenant::IDT, kTenant::Photo, "Фото", PhysSingle, external);
    for (std::int32_t ida : {kPerson::Surname, kPerson::FirstName, kPerson::Patronymic,
                             kPerson::PassportSeries, kPerson::PassportNumber,
                             kPerson::PassportIssuer, kPerson::TaxNumber, kPerson::Address,
                             kPerson::Phone})
      Attr(kPerson::IDT, ida, "Текст " + std::to_string(ida), PhysSingle, text);
    for (std::int32_t ida : {kPerson::BirthDate, kPerson::PassportDate, kPerson::RegDate})
      Attr(kPerson::IDT, ida, "Дата " + std::to_string(ida), PhysSingle, date);
    Attr(kSettings::IDT, kSettings::Pointers, "Указатели", PhysArrayRef, type(kPointer::IDT), 40);
    Attr(kPlace::IDT, kPlace::Number, "Номер", PhysSingle, text);
    Attr(kPlace::IDT, kPlace::Kind, "Вид", PhysSingleRef, type(kPlaceKindIDT));
    Attr(kPlace::IDT, kPlace::Sector, "Сектор", PhysSingleRef, type(kSectorIDT));
    Attr(kPlace::IDT, kPlace::Links, "Договоры", PhysOuterListRef, type(kPlaceLink::IDT));
    for (std::int32_t idt : {kPlaceKindIDT, kSectorIDT, kSellerIDT, kLegal::IDT,
                             kContractVarIDT, kProductGroupIDT})
      Attr(idt, kTextIDA, "Наименование", PhysSingle, text);
    Attr(kContractVarIDT, kContractVarNumber, "Номер", PhysSingle, number);
    Attr(kProductGroupIDT, kProductGroupNumber, "Номер", PhysSingle, number);
    for (std::int32_t ida : {kContract::Concluded, kContract::DayZero, kContract::From,
                             kContract::To})
      Attr(kContract::IDT, ida, "Дата " + std::to_string(ida), PhysSingle, date);
    Attr(kContract::IDT, kContract::Number, "Номер", PhysSingle, text);
    Attr(kContract::IDT, kContract::SellerCard, "Карточка", PhysSingleRef, type(kSellerCard::IDT));
    Attr(kContract::IDT, kContract::Tenant, "Арендатор", PhysSingleRef, type(kTenant::IDT));
    Attr(kContract::IDT, kContract::Legal, "ЮЛ", PhysSingleRef, type(kLegal::IDT));
    Attr(kContract::IDT, kComputedIDA, "Расчет", PhysSingle, number);
    Attr(kPlaceLink::IDT, kPlaceLink::Place, "ТСМ", PhysSingleRef, type(kPlace::IDT));
    Attr(kPlaceLink::IDT, kPlaceLink::Contract, "Договор", PhysSingleRef, type(kContract::IDT));
    for (std::int32_t idt : {kTenantRecord::SoleTraderIDT, kTenantRecord::GroupIDT}) {
      Attr(idt, kTenantRecord::Tenant, "Арендатор", PhysSingleRef, type(kTenant::IDT));
      Attr(idt, kTenantRecord::Kind, "Вид", PhysSingle, text);
    }
    Attr(kSellerCard::IDT, kSellerCard::Date, "Дата", PhysSingle, date);
    Attr(kSellerCard::IDT, kSellerCard::Tenant, "Арендатор", PhysSingleRef, type(kTenant::IDT));
    Attr(kSellerCard::IDT, kSellerCard::Seller, "Продавец", PhysSingleRef, type(kSellerIDT));
    Attr(kSellerCard::IDT, kSellerCard::Legal, "ЮЛ", PhysSingleRef, type(kLegal::IDT));
    Attr(kIntervalIDT, kIntervalIDA, "Интервалы", PhysSingle, number);
    Attr(kSellerLink::IDT, kSellerLink::SellerCard, "Карточка", PhysSingleRef,
         type(kSellerCard::IDT));
    Attr(kSellerLink::IDT, kSellerLink::Contract, "Договор", PhysSingleRef, type(kContract::IDT));
    Attr(kPointer::IDT, kPointer::Number, "Номер", PhysSingle, number);
    Attr(kPointer::IDT, kPointer::Flag, "Флаг", PhysSingle, logic);
    Attr(kSellerRecord::IDT, kSellerRecord::Date, "Дата", PhysSingle, date);
    Attr(kSellerRecord::IDT, kSellerRecord::SellerCard, "Карточка", PhysSingleRef,
         type(kSellerCard::IDT));
    Attr(kSellerRecord::IDT, kSellerRecord::Text, "Текст", PhysSingle, text);
    Attr(kSellerRecord::IDT, kSellerRecord::Place, "ТСМ", PhysSingleRef, type(kPlace::IDT));

    // The super object's lists; 21 holds contracts for the recalculation of steps 2 and 15.
    Attr(30, kContractsIDA, "Договоры", PhysOuterListRef, type(kContract::IDT));
    Attr(30, kSuper::Persons, "Персоны", PhysOuterListRef, type(kTenant::IDT), 0, text);
    Attr(30, kSuper::Settings, "Настройка", PhysSingleRef, type(kSettings::IDT));
    Attr(30, kSuper::Sellers, "Продавцы", PhysOuterListRef, type(kSellerIDT), 0, text);
    Attr(30, kSuper::PlaceKinds, "Виды мест", PhysOuterListRef, type(kPlaceKindIDT), 0, text);
    Attr(30, kSuper::Places, "ТСМ", PhysOuterListRef, type(kPlace::IDT), 0, text);
    Attr(30, kSuper::Legals, "ЮЛ", PhysOuterListRef, type(kLegal::IDT), 0, text);
    Attr(30, kSuper::Sectors, "Секторы", PhysOuterListRef, type(kSectorIDT), 0, text);
    Attr(30, kSuper::Pointers, "Указатели", PhysOuterListRef, type(kPointer::IDT));

    // The user flags carry the entity numbers the users step looks for; made last, so that the
    // numbers lie above every other entity's.
    users = UserEntitiesOf(&Decl());
    const std::int32_t flagUIDs[3] = {kUserFlagUIDs[0], kUserFlagUIDs[1], kUserFlagUIDs[2]};
    for (int i = 0; i < 3; ++i) {
      Decl().SetLastUID(flagUIDs[i] - 1);
      const std::int32_t ida = users.UserClass->Attrs->Count() + 1;
      flags[i] = Attr(users.UserClass->IDT, ida, "Флаг " + std::to_string(i + 1), PhysSingle, logic)
                     ->IDA;
    }
    mc->EndAlteration(true);
    type(kContract::IDT)->Attrs->AttrByIDA(kComputedIDA)->SetCalcFunc(new TGoodsCalcFunc);
    Decl().GUID = kRetailScope;
    users = UserEntitiesOf(&Decl());
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  TAttr* Attr(std::int32_t idt, std::int32_t ida, std::string name, std::uint8_t physics,
              TType* valueType, std::int32_t elementCount = 0, TType* keyType = nullptr) {
    TAttr record;
    record.Name = std::move(name);
    record.Physic = physics;
    record.AType = valueType;
    record.ElementCount = elementCount;
    record.KeyType = keyType;
    mc->Alteration().CreateAttr(idt, record, ida);
    TAttr* attr = Decl().TypeByIDT(idt)->Attrs->AttrByIDA(ida);
    if (!attr) RaiseErrorFmt("атрибут %d класса %d не создан", {ida, idt});
    return attr;
  }

  // The super object's list of contracts and the contracts' computed attribute (recalculated by
  // step 2 over 21/69).
  static constexpr std::int32_t kContractsIDA = 21;
  static constexpr std::int32_t kComputedIDA = 69;

  std::unique_ptr<TMetaConstructor> mc;
  TUserEntities users;
  std::int32_t flags[3] = {};
};

// The running data folder over the retail declaration; the blocks are the global engine while it
// lives. The record objects and the super object are made in a first session.
struct TRetailData {
  TRetailData() {
    RegisterTransactionActions();
    TDataServices data;
    data.Functionals = &Functionals;
    data.Lists = &ListValEditing();
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(data));
    auto params = std::make_unique<TObjServParams>();
    params->WaitGetObject = 20;
    params->WaitOpenSession = 20;
    params->WaitCloseTS = 20;
    // Room for the catalogue steps, which make over a hundred objects in one session.
    params->CacheSize = 0x100000;
    params->CacheStaticObjMaxSize = 0x2000;
    params->CellTableSize = 4096;
    params->SessionCount = 5;
    params->UseMemoryStore = 1;
    params->RollBackPointFrequency = 0;
    params->CellTryCount = 3;
    params->CellTryPause = 1;
    params->OpenTryCount = 3;
    Service = std::make_unique<TEnterpriseObjectService>(std::move(params));
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&Model.Decl());
    Blocks = std::make_unique<TTestBlocks>(*Engine, *Service);
    Previous = SetGlobalTransactionEngine(Blocks.get());
    InitFirstSession(*Blocks, *Engine);
  }
  ~TRetailData() {
    CloseLeftBlocks(*Blocks);
    SetGlobalTransactionEngine(Previous);
    Blocks.reset();
    Service->Shutdown(false);
    Installed.reset();
  }
  TRetailData(const TRetailData&) = delete;
  // The tenant's stored photo cell; empty when it has none.
  std::string StoredPhoto(TObjId tenant) {
    TReadBlock block(*Blocks);
    std::unique_ptr<TCustomVal> value = ReadObjAttrByID(tenant, retail::kTenant::Photo, 0);
    const TAtomValue* atom = AtomOf(value.get());
    return atom && !atom->IsEmpty()
               ? std::string(static_cast<const char*>(atom->GetData()), atom->GetDataSize())
               : std::string();
  }
  // The stored objects of the class, in id order.
  std::vector<TObjId> StoredObjects(std::int32_t idt) {
    std::vector<TObjId> ids;
    TReadBlock block(*Blocks);
    const TType* type = Model.Decl().TypeByIDT(idt);
    for (TObjId id = 4; id < 2000; ++id) {
      if (!RequireSession().GetOpenState()->ObjExists(id)) continue;
      if (TStructVal::CreateByID(id)->Type == type) ids.push_back(id);
    }
    return ids;
  }
  TRetailData& operator=(const TRetailData&) = delete;

  TRetailModel Model;
  TOmFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<TTestBlocks> Blocks;
  TTransactionBlocks* Previous = nullptr;
};

// The image library for the photo import: a ".jpg" file whose bytes begin "JPG" is a picture,
// and its bitmap cell is "BMP:" and the bytes.
class FakePictures : public TPictureLoader {
 public:
  int ImageFileKind(std::string_view fileName) override {
    return fileName.size() > 4 && fileName.substr(fileName.size() - 4) == ".jpg" ? 1 : 0;
  }
  std::unique_ptr<TObject> LoadPictureStream(int kind, plat::TStream& stream) override {
    if (kind != 1) RaiseError("не картинка");
    auto picture = std::make_unique<TPicture>();
    picture->Bytes.resize(static_cast<std::size_t>(stream.Size()));
    stream.Read(picture->Bytes.data(), static_cast<std::int64_t>(picture->Bytes.size()));
    if (picture->Bytes.rfind("JPG", 0) != 0) RaiseError("не картинка");
    return picture;
  }
  std::string BitmapCell(TObject& picture) override {
    return "BMP:" + static_cast<TPicture&>(picture).Bytes;
  }
  struct TPicture : TObject {
    std::string Bytes;
  };
};

// The fake image library installed as the imports' picture loader while this lives.
struct TInstalledPictures {
  TInstalledPictures() {
    TRetailImportServices part;
    part.Pictures = &Pictures;
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(part));
  }
  FakePictures Pictures;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
};

}  // namespace kr::test

#include "metadata/constructor/attr_changes.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/constructor/class_changes.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/entities/source_connections.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/alteration/struct_alteration.h"

namespace kr {

namespace {

bool LiveSlot(const TType* type, std::int32_t ida) {
  return type->HasIDA(ida) && !type->Attrs->IsHole(ida);
}

TAttr* LiveAttr(TType* type, std::int32_t ida) {
  if (!LiveSlot(type, ida)) RaiseErrorFmt("атрибут не найден: %d.%d", {type->IDT, ida});
  return type->Attrs->AttrByIDA(ida);
}

// A new functional of the registered class; an unknown class is an error, not a silent unset.
std::unique_ptr<TFunctional> NewInFunc(std::string_view key) {
  if (key.empty()) return nullptr;
  std::unique_ptr<TFunctional> functional = CreateRegisteredFunctional(key, flkIncoming);
  if (!functional) RaiseErrorFmt("функционал не зарегистрирован: %s", {key});
  return functional;
}

}  // namespace

// --- Creation -------------------------------------------------------------------------------

std::unique_ptr<TVAttr> TAttrChanges::CreateAttrEntity(
    std::int32_t idt, std::string_view name, std::uint8_t store, std::int16_t exactness,
    const std::vector<std::string>& elementNames, std::int32_t elementCount,
    std::uint8_t keyComplex, std::int32_t keyTypeIDT, std::string_view calcFunc,
    std::uint8_t physics, std::int32_t valueTypeIDT) {
  FAlteration->CheckOpen();
  // An unknown class is refused here rather than stored as a placeholder.
  if (!calcFunc.empty()) NewInFunc(calcFunc);
  auto entity = TVAttr::CreateNew(&FConstructor, false, exactness, valueTypeIDT, physics,
                                  std::string(name), TTypeAddr::CreateForIDT(TypeOf(idt)->IDT));
  if (valueTypeIDT == 0) entity->Props->AType.reset();
  TAttrProps& props = *entity->Props;
  props.Store = store;
  plat::TStringList elements;
  for (const std::string& element : elementNames) elements.Add(element);
  props.ElementNames = elements.Text();
  props.ElementCount = elementCount;
  props.KeyComplex = keyComplex;
  if (keyTypeIDT != 0) props.KeyType = TTypeAddr::CreateForIDT(TypeOf(keyTypeIDT)->IDT);
  props.SetFunc(fkCalc, calcFunc);
  entity->Save();
  return entity;
}

void TAttrChanges::CreateAttrOnly(std::int32_t idt, std::string_view name, std::uint8_t store,
                                  std::int16_t exactness,
                                  const std::vector<std::string>& elementNames,
                                  std::int32_t elementCount, std::uint8_t keyComplex,
                                  std::int32_t keyTypeIDT, std::string_view calcFunc,
                                  std::uint8_t physics, std::int32_t valueTypeIDT) {
  CreateAttrEntity(idt, name, store, exactness, elementNames, elementCount, keyComplex,
                   keyTypeIDT, calcFunc, physics, valueTypeIDT);
}

TAttr* TAttrChanges::CreateAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                                std::int16_t exactness,
                                const std::vector<std::string>& elementNames,
                                std::int32_t elementCount, std::uint8_t keyComplex,
                                std::int32_t keyTypeIDT, std::string_view calcFunc,
                                std::uint8_t physics, std::int32_t valueTypeIDT) {
  return CreateAttrEntity(idt, name, store, exactness, elementNames, elementCount, keyComplex,
                          keyTypeIDT, calcFunc, physics, valueTypeIDT)
      ->GetAttr();
}

TAttr* TAttrChanges::CreateSimpleAttr(std::int32_t idt, std::string_view name, std::uint8_t store,
                                      std::int16_t exactness, std::int32_t valueTypeIDT) {
  return CreateAttr(idt, name, store, exactness, {}, 0, 0, 0, "", PhysSingle, valueTypeIDT);
}

// --- Single-property changes ----------------------------------------------------------------

void TAttrChanges::SetAttrFunc(std::int32_t idt, std::int32_t ida, std::uint8_t kind,
                               std::string_view funcClass) {
  FAlteration->CheckOpen();
  if (kind < fkInit || kind > 3) RaiseCaseOutOfRangeProc("AFuncKind");
  std::unique_ptr<TAttr> record = ReadAttrRecord(*LiveAttr(TypeOf(idt), ida));
  TFunctional* functional = NewInFunc(funcClass).release();
  if (kind == fkInit)
    record->SetInitFunc(functional);
  else if (kind == fkCalc)
    record->SetCalcFunc(functional);
  else
    record->SetLimitFunc(functional);
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

void TAttrChanges::SetAttrStorage(std::int32_t idt, std::int32_t ida, std::uint8_t store) {
  FAlteration->CheckOpen();
  std::unique_ptr<TAttr> record = ReadAttrRecord(*LiveAttr(TypeOf(idt), ida));
  record->Store = store;
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

void TAttrChanges::SetAttrName(std::int32_t idt, std::int32_t ida, std::string_view name) {
  FAlteration->CheckOpen();
  std::unique_ptr<TAttr> record = ReadAttrRecord(*LiveAttr(TypeOf(idt), ida));
  record->Name = name;
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

void TAttrChanges::HideAttr(std::int32_t idt, std::int32_t ida) {
  FAlteration->CheckOpen();
  std::unique_ptr<TAttr> record = ReadAttrRecord(*LiveAttr(TypeOf(idt), ida));
  record->Hidden = true;
  FAlteration->ChangeAttrProps(idt, ida, *record);
}

// --- Merging --------------------------------------------------------------------------------

bool TAttrChanges::CanMergeAttrs(std::int32_t idt, std::int32_t ida1, std::string& message,
                                 std::int32_t ida2) {
  message.clear();
  TType* type = TypeOf(idt);
  if (ida1 == ida2) {
    message = "Передан тот же атрибут";
    return false;
  }
  for (std::int32_t ida : {ida1, ida2}) {
    if (!type->HasIDA(ida)) message = "атрибут не передан";
    if (ida == IDA_SELF) message = "Недопустимо для SELF атрибута";
    if (ida == IDA_TYPE) message = "Недопустимо для TYPE атрибута";
    if (ida == IDA_DELETED) message = "Недопустимо для DELETED атрибута";
    if (type->HasIDA(ida) && type->Attrs->IsHole(ida)) message = "недопустимое состояние атрибута";
  }
  if (!message.empty()) return false;
  const TAttr* a1 = type->Attrs->AttrByIDA(ida1);
  const TAttr* a2 = type->Attrs->AttrByIDA(ida2);
  if (a1->Store != a2->Store)
    message = "Системы хранения сводимых атрибутов должны совпадать";
  else if (!SameValPhysKind(a1->Physic, a2->Physic))
    message = "атрибуты несовместимы по физике значения";
  else if (a1->AType != a2->AType)
    message = "атрибуты несовместимы по типу значения";
  else if (a1->X1 != a2->X1)
    message = "атрибуты несовместимы свойствам ссылки";
  else if (a1->KeyType && a2->KeyType != a1->KeyType)
    message = "атрибуты несовместимы по типу ключа";
  else if (a1->KeyType && a2->KeyComplex != a1->KeyComplex)
    message = "атрибуты несовместимы по комплексу ключа";
  if (!message.empty()) return false;
  std::vector<TType*> bases1 = AttrFamilyBases(type, ida1);
  std::vector<TType*> bases2 = AttrFamilyBases(type, ida2);
  for (TType* t : bases1)
    if (std::find(bases2.begin(), bases2.end(), t) != bases2.end()) {
      message = "атрибуты не могут быть сведены, так как базы обявлены в одном типе";
      return false;
    }
  return true;
}

void TAttrChanges::MergeAttrs(std::int32_t idt, std::int32_t ida1, std::int32_t ida2) {
  FAlteration->CheckOpen();
  std::string message;
  if (!CanMergeAttrs(idt, ida1, message, ida2)) RaiseError(message);
  TType* type = TypeOf(idt);
  std::vector<TType*> bases1 = AttrFamilyBases(type, ida1);
  std::vector<TType*> bases2 = AttrFamilyBases(type, ida2);
  std::int32_t width = 0;
  for (TType* t : bases1) width = std::max(width, AttrSubtreeWidth(t));
  for (TType* t : bases2) width = std::max(width, AttrSubtreeWidth(t));
  for (TType* t : bases1) FAlteration->MoveAttr(t, ida1, width + 1);
  for (TType* t : bases2) FAlteration->MoveAttr(t, ida2, width + 1);
}

// --- Lifting --------------------------------------------------------------------------------

bool TAttrChanges::IsIDAFreeBelow(const TType* type, std::int32_t ida,
                                  std::int32_t excludedIDT) const {
  if (type->IDT == excludedIDT) return true;
  if (LiveSlot(type, ida)) return false;
  TType* child = nullptr;
  while (type->NextChildType(child))
    if (!IsIDAFreeBelow(child, ida, excludedIDT)) return false;
  return true;
}

bool TAttrChanges::CanLiftAttr(std::int32_t idt, std::int32_t ida, std::string& message,
                               std::int32_t ancestorIDT) {
  message.clear();
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  if (!type->HasDirectAncestor(ancestor))
    message = "Переданные типы не находятся в прямородственном отношении";
  else if (ancestor->Deleted || LiveSlot(ancestor, ida))
    message = "Невозможно поднять атрибут в предка";
  else if (!LiveSlot(type, ida))
    message = "атрибут не передан";
  else if (type->Attrs->AttrByIDA(ida)->X1 != 0)
    message = "Алгоритм для ссылочных атрибутов возможен, но не реализован";
  else if (ancestor->IsStandardClass())
    message = "Запрещено поднимать атрибуты в стандартный класс.";
  return message.empty();
}

void TAttrChanges::LiftAttr(std::int32_t idt, std::int32_t ida, std::int32_t ancestorIDT) {
  TMetaStructAlteration& alt = *FAlteration;
  alt.CheckOpen();
  std::string message;
  if (!CanLiftAttr(idt, ida, message, ancestorIDT)) RaiseError(message);
  TType* type = TypeOf(idt);
  TType* ancestor = TypeOf(ancestorIDT);
  std::unique_ptr<TAttr> record = ReadAttrRecord(*type->Attrs->AttrByIDA(ida));
  std::int32_t target = ida;
  if (!IsIDAFreeBelow(ancestor, ida, idt)) {
    // Another branch under the ancestor uses the IDA: the lifted attribute takes a fresh one.
    std::vector<TType*> bases = AttrFamilyBases(type, ida);
    std::int32_t width = AttrSubtreeWidth(ancestor);
    for (TType* t : bases) width = std::max(width, AttrSubtreeWidth(t));
    target = width + 1;
    for (TType* t : bases) alt.MoveAttr(t, ida, target);
  }
  alt.CreateAttr(ancestorIDT, *record, target);
}

// --- Reverse sockets ------------------------------------------------------------------------

namespace {

// Bounds the walk up a source chain: a damaged chain could otherwise loop for ever.
constexpr int MaxSourceSteps = 1024;

TSocket* LiveSocket(TType* type, std::int32_t ida, std::int32_t ids) {
  TAttr* attr = LiveAttr(type, ida);
  TSocket* socket = attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
  if (!socket || attr->Sockets->StateByIDS(ids) == srsHole)
    RaiseErrorFmt("сокет не найден: %d.%d.%d", {type->IDT, ida, ids});
  return socket;
}

}  // namespace

bool TAttrChanges::CanSetSocketReverse(std::int32_t idt, std::int32_t ida, std::string& message,
                                       std::int32_t ids) {
  message.clear();
  TType* type = TypeOf(idt);
  TAttr* attr = LiveAttr(type, ida);
  TSocket* socket = LiveSocket(type, ida, ids);
  const TFunctionalDecls* marks = FunctionalDecls();
  if (!socket->IsIn() || !socket->IsMain()) {
    message = "только для входящего main сокета";
    return false;
  }
  if (socket->FuncKind != fkCalc || !attr->CalcFunc) {
    message = "только для Calc функции";
    return false;
  }
  if (!marks) {
    message = "не установлена служба метаданных: TFunctionalDecls";
    return false;
  }
  if (!marks->IsReversibleParam(*attr->CalcFunc, socket->ParamNo)) {
    message = "параметр не может отработать реверс";
    return false;
  }
  // Up the source chain to the socket that gives the value, noting list transports on the way.
  std::int32_t t = idt, a = ida, s = ids;
  bool listTransport = false;
  TSocket* source = nullptr;
  int steps = 0;
  for (; steps < MaxSourceSteps && FAlteration->ChainStepUp(t, a, s); ++steps) {
    source = FAlteration->SocketByIDs(t, a, s);
    TType* stepType = FConstructor.GetDeclaration()->TypeByIDT(t);
    TAttr* stepAttr = LiveSlot(stepType, a) ? stepType->Attrs->AttrByIDA(a) : nullptr;
    if (source && source->IsTransport() && stepAttr && stepAttr->IsList()) listTransport = true;
  }
  // A chain that never ends (its links run in a circle) has no source to take the value back.
  if (steps == MaxSourceSteps) source = nullptr;
  if (!source || !marks->AcceptsReverse(source->OutFunc.get())) {
    message = "исходящий функционал не может принять реверс";
    return false;
  }
  if (listTransport && !marks->AllowsReverseOnListChains(*attr->CalcFunc, socket->ParamNo)) {
    message =
        "путь к источнику идет через списковый транспорт, но параметр не поддерживает итеративный "
        "реверс";
    return false;
  }
  return true;
}

void TAttrChanges::SetSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  TType* type = TypeOf(idt);
  TSocket* socket = LiveSocket(type, ida, ids);
  if (socket->HasOption(soReverse)) {
    MetaConstructorLog().Write("сокет уже реверсный");
    return;
  }
  std::string message;
  if (!CanSetSocketReverse(idt, ida, message, ids)) {
    MetaConstructorLog().Write("реверс не может быть назначен сокету ... " + message);
    return;
  }
  FConstructor.BeginAlteration();
  try {
    TAttr* attr = LiveAttr(TypeOf(idt), ida);
    if (attr->Sockets->StateByIDS(ids) != srsBase)
      RaiseError("менять свойства можно только у базового сокета");
    if (!RequireFunctionalDecls().AllowsSeveralReversed(*attr->CalcFunc)) {
      // One reversed socket per element: the others of the same element (or of the whole
      // attribute, unless it is an array) lose the option.
      for (std::int32_t other = 1; other <= attr->SocketCount(); ++other) {
        if (other == ids || attr->Sockets->StateByIDS(other) == srsHole) continue;
        TSocket* sibling = attr->Sockets->SocketByIDS(other);
        if (!sibling || !sibling->IsIn() || !sibling->HasOption(soReverse)) continue;
        bool sameElement = sibling->Element == socket->Element ||
                           (sibling->Element == 0 && !attr->IsArray());
        if (sameElement) sibling->SetOption(soReverse, false);
      }
    }
    socket->SetOption(soReverse, true);
  } catch (...) {
    FConstructor.EndAlteration(false);
    throw;
  }
  FConstructor.EndAlteration(true);
}

void TAttrChanges::ClearSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  TType* type = TypeOf(idt);
  TSocket* socket = LiveSocket(type, ida, ids);
  if (!socket->HasOption(soReverse)) {
    MetaConstructorLog().Write("сокет не обладает признаком реверса");
    return;
  }
  FConstructor.BeginAlteration();
  try {
    TAttr* attr = LiveAttr(TypeOf(idt), ida);
    if (attr->Sockets->StateByIDS(ids) != srsBase)
      RaiseError("менять свойства можно только у базового сокета");
    socket->SetOption(soReverse, false);
  } catch (...) {
    FConstructor.EndAlteration(false);
    throw;
  }
  FConstructor.EndAlteration(true);
}

// --- User variables -------------------------------------------------------------------------

bool TAttrChanges::FindUserVarsLink(TType* type, TAttr*& link) {
  link = nullptr;
  TDeclaration* decl = FConstructor.GetDeclaration();
  TType* localVars = decl ? FindSystemClasses(*decl).LocalVarsClass : nullptr;
  if (!localVars || !type) return false;
  TAttr* attr = nullptr;
  while (type->NextAttr(attr))
    if (attr->ValueType() == localVars && attr->Store == 3) {
      link = attr;
      return true;
    }
  return false;
}

TAttr* TAttrChanges::CreateUserVarsLink(TType* type) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  TType* localVars = decl ? FindSystemClasses(*decl).LocalVarsClass : nullptr;
  if (!localVars) RaiseError("в метаданных нет класса локальных переменных");
  TAttr* link = CreateAttr(type->IDT, "", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, localVars->IDT);
  std::int32_t ida = link->IDA;
  SetAttrStorage(type->IDT, ida, 3);
  return type->Attrs->AttrByIDA(ida);
}

bool TAttrChanges::IsUserVar(TType* type, std::int32_t ida) {
  TAttr* link = nullptr;
  if (!FConstructor.IsFreeUserType(type) || !FindUserVarsLink(type, link) || !LiveSlot(type, ida))
    return false;
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (attr->Store != 1 || !attr->CalcFunc) return false;
  if (FunctionalKey(attr->CalcFunc.get()) != DefaultIncomingKey(attr->IsList())) return false;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0))
    if (socket->IsIn() && socket->IsMain() && socket->HasOption(soReverse) && socket->GetA &&
        socket->GetA->IDA == link->IDA)
      return true;
  return false;
}

void TAttrChanges::MakeUserVar(TType* type, std::int32_t ida) {
  FAlteration->CheckOpen();
  TAttr* attr = LiveAttr(type, ida);
  if (ida == IDA_SELF || ida == IDA_DELETED || ida == IDA_TYPE || attr->RefersToSuperclass())
    RaiseError("системный атрибут не может стать пользовательской переменной");
  bool fits = true;
  if (!FConstructor.IsFreeUserType(type)) {
    MetaConstructorLog().Write("тип данных не позволяет создавать локальную пременную");
    fits = false;
  } else if (IsUserVar(type, ida)) {
    MetaConstructorLog().Write("лишний вызов: атрибут уже является пользовательской переменной");
    fits = false;
  }
  if (!fits) RaiseError("атрибут не может стать пользовательской переменной");

  TAttr* link = nullptr;
  if (!FindUserVarsLink(type, link)) link = CreateUserVarsLink(type);
  std::int32_t linkIDA = link->IDA;
  TType* localVars = FindSystemClasses(*FConstructor.GetDeclaration()).LocalVarsClass;
  std::unique_ptr<TAttr> copy = ReadAttrRecord(*type->Attrs->AttrByIDA(ida));
  copy->UID = 0;
  std::int32_t variable = FConstructor.WriteNewAttr(localVars->IDT, *copy);

  attr = type->Attrs->AttrByIDA(ida);
  std::unique_ptr<TAttr> record = ReadAttrRecord(*attr);
  record->Store = 1;
  record->SetCalcFunc(CreateRegisteredFunctional(DefaultIncomingKey(attr->IsList()), flkIncoming)
                          .release());
  FAlteration->ChangeAttrProps(type->IDT, ida, *record);

  // The attribute reads the variable through the user-variables link, and writes back the same
  // way through the reverse socket.
  std::uint8_t arrayFlag = type->Attrs->AttrByIDA(ida)->IsArray() ? 1 : 0;
  TConnection connection(&FConstructor, false, nullptr);
  connection.SetElemAddr(std::make_unique<TElemAddr>(type->IDT, ida, 0));
  connection.FuncKind = fkCalc;
  connection.ParamNo = 1;
  connection.WholeArray = arrayFlag;
  connection.Activity = 2;
  auto route = std::make_unique<TMetaRoute>(variable, arrayFlag, 0, 0);
  route->Path->AddStep(linkIDA, 0, 0, 0, 0, 0, 0);
  connection.SetRoute(std::move(route));
  connection.Save();
  if (!connection.StartSocket) RaiseError("не удалось обратить атрибут");
  SetSocketReverse(type->IDT, ida, connection.StartSocket->IDS);
  if (!IsUserVar(type, ida)) RaiseError("не удалось обратить атрибут");
}

void TAttrChanges::UnmakeUserVar(TType* type, std::int32_t ida) {
  FAlteration->CheckOpen();
  if (!IsUserVar(type, ida)) return;
  std::unique_ptr<TAttr> record = ReadAttrRecord(*type->Attrs->AttrByIDA(ida));
  record->Store = 1;
  record->SetCalcFunc(nullptr);
  FAlteration->ChangeAttrProps(type->IDT, ida, *record);
}

// --- Source activation and functional correction ---------------------------------------------

void TAttrChanges::SetSourceActive(TType* type, std::int32_t ida, bool log, bool active,
                                   std::int32_t ids) {
  FAlteration->SetSocketInactive(type, ida, ids, !active, log);
}

bool TAttrChanges::NeedsFuncCorrection(TType* type, std::int32_t ida, std::int32_t ids) {
  if (!type || !LiveSlot(type, ida)) return false;
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (FunctionalKey(attr->CalcFunc.get()) != kKeyInFuncAnySimple) return false;
  if (!attr->HasIDS(ids) || attr->Sockets->StateByIDS(ids) != srsBase) return false;
  TSocket* socket = attr->Sockets->SocketByIDS(ids);
  if (!socket || !socket->IsIn() || !socket->IsMain()) return false;
  TSocket* source = socket->GetS;
  return source && !source->GetS &&
         FunctionalKey(source->OutFunc.get()) == kOutFuncEqualWithLogicLocker;
}

void TAttrChanges::CorrectFunc(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  FAlteration->CheckOpen();
  SetAttrFunc(idt, ida, fkCalc, kInFuncAnySimpleEqual);
  TType* type = TypeOf(idt);
  SetSourceActive(type, ida, false, false, ids);
  MetaConstructorLog().Write(type->Name + "." + type->Attrs->AttrByIDA(ida)->GetDisplayName() +
                             ": автоматическая корректировка функционала");
}

void TAttrChanges::CorrectFuncIfNeeded(TType* type, std::int32_t ida, std::int32_t ids) {
  if (NeedsFuncCorrection(type, ida, ids)) CorrectFunc(type->IDT, ida, ids);
}

std::vector<TSocketPlace> TAttrChanges::ListFuncCorrections() {
  std::vector<TSocketPlace> places;
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) return places;
  TType* type = nullptr;
  while (decl->NextType(type)) {
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      if (!LiveSlot(type, ida) || type->Attrs->StateByIDA(ida) == amrsInherited) continue;
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
        if (NeedsFuncCorrection(type, ida, ids)) places.push_back({type->IDT, ida, ids});
    }
  }
  return places;
}

}  // namespace kr

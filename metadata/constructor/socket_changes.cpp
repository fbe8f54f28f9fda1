/*
 * Checks and carries out socket changes: reversing a socket, turning an attribute into a user
 * variable, switching a source on or off, and replacing one combination of functionals. The
 * changes lean on the matching questions, which inspect the declaration and decide whether a
 * change applies. A user variable builds on reversal: the attribute is copied into the local
 * variables class, the original then reads that copy through a link attribute, and its socket is
 * reversed so that written values go back. A refused reversal is only logged, so code that depends
 * on it has to check the outcome afterwards.
 */
#include "metadata/constructor/socket_changes.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "metadata/alteration/struct_alteration.h"
#include "metadata/constructor/class_changes.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/entities/source_connections.h"

namespace kr {

namespace {

// The type must not be null; callers that may have none test it themselves.
bool SocketLiveSlot(const TType* type, std::int32_t ida) {
  return type->HasIDA(ida) && !type->Attrs->IsHole(ida);
}

TAttr* SocketLiveAttr(TType* type, std::int32_t ida) {
  if (!SocketLiveSlot(type, ida)) RaiseErrorFmt("атрибут не найден: %d.%d", {type->IDT, ida});
  return type->Attrs->AttrByIDA(ida);
}

}  // namespace

// --- Reverse sockets ------------------------------------------------------------------------

namespace {

// Bounds the walk up a source chain: a damaged chain could otherwise loop for ever.
constexpr int MaxSourceSteps = 1024;

// Raises with the full address when the attribute or the socket is absent or a hole, so callers
// can use the result without a null test.
TSocket* LiveSocket(TType* type, std::int32_t ida, std::int32_t ids) {
  TAttr* attr = SocketLiveAttr(type, ida);
  TSocket* socket = attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
  if (!socket || attr->Sockets->StateByIDS(ids) == srsHole)
    RaiseErrorFmt("сокет не найден: %d.%d.%d", {type->IDT, ida, ids});
  return socket;
}

}  // namespace

bool TSocketChanges::CanSetSocketReverse(std::int32_t idt, std::int32_t ida, std::string& message,
                                         std::int32_t ids) {
  // The message names the first condition that fails, in the order tested, and is empty on
  // success. A missing attribute or socket is not a refusal but raises.
  message.clear();
  TType* type = TypeOf(idt);
  TAttr* attr = SocketLiveAttr(type, ida);
  TSocket* socket = LiveSocket(type, ida, ids);
  const bool marks = HasFunctionalDecls();
  if (!socket->IsIn() || !socket->IsMain()) {
    message = "только для входящего main сокета";
    return false;
  }
  if (socket->FuncKind != fkCalc || !attr->CalcFunc) {
    message = "только для Calc функции";
    return false;
  }
  // Without the functional layer there are no marks to judge the parameter by, so the answer is a
  // refusal before the declarations are asked.
  if (!marks) {
    message = "не установлена служба метаданных: TFunctionalDecls";
    return false;
  }
  if (!IncomingDecls().IsReversibleParam(*attr->CalcFunc, socket->ParamNo)) {
    message = "параметр не может отработать реверс";
    return false;
  }
  // Up the source chain to the socket that gives the value, noting list transports on the way.
  std::int32_t t = idt, a = ida, s = ids;
  // One list transport anywhere on the way is enough to set this. The parameter's ability to
  // handle it is judged only after the walk, once the whole path is known.
  bool listTransport = false;
  TSocket* source = nullptr;
  int steps = 0;
  // ChainStepUp moves t, a and s in place, and steps counts only the moves that succeeded. A
  // socket with nothing above it leaves source null.
  for (; steps < MaxSourceSteps && FAlteration->ChainStepUp(t, a, s); ++steps) {
    // Overwritten at each move, so after the loop it is the last socket reached, the one that
    // would take the value back.
    source = FAlteration->SocketByIDs(t, a, s);
    TType* stepType = FConstructor.GetDeclaration()->TypeByIDT(t);
    TAttr* stepAttr = SocketLiveSlot(stepType, a) ? stepType->Attrs->AttrByIDA(a) : nullptr;
    if (source && source->IsTransport() && stepAttr && stepAttr->IsList()) listTransport = true;
  }
  // A chain that never ends (its links run in a circle) has no source to take the value back.
  if (steps == MaxSourceSteps) source = nullptr;
  // A null source stands for both an unfed socket and a circular chain, and either is refused with
  // the same message.
  if (!source || !OutgoingDecls().AcceptsReverse(source->OutFunc.get())) {
    message = "исходящий функционал не может принять реверс";
    return false;
  }
  if (listTransport && !IncomingDecls().AllowsReverseOnListChains(*attr->CalcFunc, socket->ParamNo)) {
    message =
        "путь к источнику идет через списковый транспорт, но параметр не поддерживает итеративный "
        "реверс";
    return false;
  }
  return true;
}

// A socket that is already reversed and one that may not be reversed both end in a log entry
// without an exception. A caller that needs the reversal must check for it, as MakeUserVar does.
void TSocketChanges::SetSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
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
  FConstructor.Alter([&] {
    TAttr* attr = SocketLiveAttr(TypeOf(idt), ida);
    if (attr->Sockets->StateByIDS(ids) != srsBase)
      RaiseError("менять свойства можно только у базового сокета");
    if (!RequireIncomingDecls().AllowsSeveralReversed(*attr->CalcFunc)) {
      // One reversed socket per element: the others of the same element (or of the whole
      // attribute, unless it is an array) lose the option.
      for (std::int32_t other = 1; other <= attr->SocketCount(); ++other) {
        if (other == ids || attr->Sockets->StateByIDS(other) == srsHole) continue;
        TSocket* sibling = attr->Sockets->SocketByIDS(other);
        if (!sibling || !sibling->IsIn() || !sibling->HasOption(soReverse)) continue;
        // For an attribute that is no array, reversing a socket of element 2 clears the siblings
        // of element 2 and of element 0, while element 3 keeps its option. In an array, a sibling
        // of element 0 is cleared only when the new socket is of element 0 too.
        bool sameElement =
            sibling->Element == socket->Element || (sibling->Element == 0 && !attr->IsArray());
        if (sameElement) sibling->SetOption(soReverse, false);
      }
    }
    socket->SetOption(soReverse, true);
  });
}

// Needs none of the tests for setting the option: removing it depends only on the option being
// present and on the socket's state.
void TSocketChanges::ClearSocketReverse(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  TType* type = TypeOf(idt);
  TSocket* socket = LiveSocket(type, ida, ids);
  if (!socket->HasOption(soReverse)) {
    MetaConstructorLog().Write("сокет не обладает признаком реверса");
    return;
  }
  FConstructor.Alter([&] {
    TAttr* attr = SocketLiveAttr(TypeOf(idt), ida);
    if (attr->Sockets->StateByIDS(ids) != srsBase)
      RaiseError("менять свойства можно только у базового сокета");
    socket->SetOption(soReverse, false);
  });
}

// --- User variables -------------------------------------------------------------------------

bool TSocketChanges::FindUserVarsLink(TType* type, TAttr*& link) {
  // Cleared first, so that link is null whenever the answer is false.
  link = nullptr;
  TDeclaration* decl = FConstructor.GetDeclaration();
  TType* localVars = decl ? FindSystemClasses(*decl).LocalVarsClass : nullptr;
  if (!localVars || !type) return false;
  TAttr* attr = nullptr;
  // The link is recognised by its value type and storage 3, not by a name or number, and the first
  // match is taken.
  while (type->NextAttr(attr))
    if (attr->ValueType() == localVars && attr->Store == 3) {
      link = attr;
      return true;
    }
  return false;
}

TAttr* TSocketChanges::CreateUserVarsLink(TType* type) {
  TDeclaration* decl = FConstructor.GetDeclaration();
  TType* localVars = decl ? FindSystemClasses(*decl).LocalVarsClass : nullptr;
  if (!localVars) RaiseError("в метаданных нет класса локальных переменных");
  TAttr* link =
      FConstructor.CreateAttr(type->IDT, "", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, localVars->IDT);
  std::int32_t ida = link->IDA;
  // Storage 3 is what FindUserVarsLink looks for. Without it the next search would miss this link
  // and MakeUserVar would create another one.
  FConstructor.SetAttrStorage(type->IDT, ida, 3);
  // Looked up again by number, so the result does not depend on the earlier pointer outliving the
  // storage change.
  return type->Attrs->AttrByIDA(ida);
}

// No flag marks a user variable; it is recognised by its shape. The type must be a free user type
// with a link, and the attribute needs storage 1, the default incoming functional and a reversed
// main socket that reads through that link. Changing any one of these elsewhere makes the
// attribute stop counting as a user variable.
bool TSocketChanges::IsUserVar(TType* type, std::int32_t ida) {
  TAttr* link = nullptr;
  if (!FConstructor.IsFreeUserType(type) || !FindUserVarsLink(type, link) ||
      !SocketLiveSlot(type, ida))
    return false;
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (attr->Store != 1 || !attr->CalcFunc) return false;
  // The default functional differs between list and single attributes, so the expected key is
  // chosen by the attribute's own shape.
  if (FunctionalKey(attr->CalcFunc.get()) != DefaultIncomingKey(attr->IsList())) return false;
  TSocket* socket = nullptr;
  while (attr->NextSocket(socket, 0))
    if (socket->IsIn() && socket->IsMain() && socket->HasOption(soReverse) && socket->GetA &&
        socket->GetA->IDA == link->IDA)
      return true;
  return false;
}

// The order matters: the link must exist before the route can name it, the copy must be taken
// before the attribute is rewritten, and the socket exists only after the connection is saved.
void TSocketChanges::MakeUserVar(TType* type, std::int32_t ida) {
  FAlteration->CheckOpen();
  TAttr* attr = SocketLiveAttr(type, ida);
  if (ida == IDA_SELF || ida == IDA_DELETED || ida == IDA_TYPE || attr->RefersToSuperclass())
    RaiseError("системный атрибут не может стать пользовательской переменной");
  // The particular reason goes to the log, while the exception below carries one general text for
  // both cases.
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
  // Cannot be null at this point: both finding and creating the link require the class.
  TType* localVars = FindSystemClasses(*FConstructor.GetDeclaration()).LocalVarsClass;
  // Taken while the attribute still has its original storage and functional, so the variable
  // receives those and not the ones set below.
  std::unique_ptr<TAttr> copy = ReadAttrRecord(*type->Attrs->AttrByIDA(ida));
  // The copy must not carry the identity of the attribute it was made from.
  copy->UID = 0;
  std::int32_t variable = FConstructor.WriteNewAttr(localVars->IDT, *copy);

  attr = type->Attrs->AttrByIDA(ida);
  std::unique_ptr<TAttr> record = ReadAttrRecord(*attr);
  // Storage 1 and the default functional are two of the marks IsUserVar tests, so they have to
  // change together with it.
  record->Store = 1;
  // release hands ownership of the new functional to the record.
  record->SetCalcFunc(
      CreateRegisteredFunctional(DefaultIncomingKey(attr->IsList()), flkIncoming).release());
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
  // The route ends at the variable and its single step is the link. With link 12 and variable 40,
  // the attribute reads attribute 40 of the object that its own attribute 12 refers to.
  auto route = std::make_unique<TMetaRoute>(variable, arrayFlag, 0, 0);
  route->Path->AddStep(linkIDA, 0, 0, 0, 0, 0, 0);
  connection.SetRoute(std::move(route));
  connection.Save();
  // The saved socket supplies the number for the reversal, so there is nothing to go on with when
  // it is absent.
  if (!connection.StartSocket) RaiseError("не удалось обратить атрибут");
  SetSocketReverse(type->IDT, ida, connection.StartSocket->IDS);
  // SetSocketReverse only logs a refusal. This test turns such a half-finished conversion into an
  // exception.
  if (!IsUserVar(type, ida)) RaiseError("не удалось обратить атрибут");
}

// An attribute that is no user variable is left alone without an exception, unlike in MakeUserVar.
// The link is not touched, so a later MakeUserVar on this type finds it again.
void TSocketChanges::UnmakeUserVar(TType* type, std::int32_t ida) {
  FAlteration->CheckOpen();
  if (!IsUserVar(type, ida)) return;
  std::unique_ptr<TAttr> record = ReadAttrRecord(*type->Attrs->AttrByIDA(ida));
  record->Store = 1;
  record->SetCalcFunc(nullptr);
  FAlteration->ChangeAttrProps(type->IDT, ida, *record);
}

// --- Source activation and functional correction ---------------------------------------------

void TSocketChanges::SetSourceActive(TType* type, std::int32_t ida, bool log, bool active,
                                     std::int32_t ids) {
  // The alteration takes the opposite flag, inactive, hence the negation.
  FAlteration->SetSocketInactive(type, ida, ids, !active, log);
}

// Anything that does not fit, including a null type or a hole, gives false without raising, so
// ListFuncCorrections can try every socket number.
bool TSocketChanges::NeedsFuncCorrection(TType* type, std::int32_t ida, std::int32_t ids) {
  if (!type || !SocketLiveSlot(type, ida)) return false;
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  if (FunctionalKey(attr->CalcFunc.get()) != kKeyInFuncAnySimple) return false;
  if (!attr->HasIDS(ids) || attr->Sockets->StateByIDS(ids) != srsBase) return false;
  TSocket* socket = attr->Sockets->SocketByIDS(ids);
  if (!socket || !socket->IsIn() || !socket->IsMain()) return false;
  TSocket* source = socket->GetS;
  // The source must have no source of its own. A chain with a transport in between is therefore
  // not corrected, even if it starts from the same outgoing functional.
  return source && !source->GetS &&
         FunctionalKey(source->OutFunc.get()) == kOutFuncEqualWithLogicLocker;
}

// Does not test whether the correction applies; CorrectFuncIfNeeded does that first. Afterwards
// the functional has a different key, so the same socket is not picked again.
void TSocketChanges::CorrectFunc(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  FAlteration->CheckOpen();
  FConstructor.SetAttrFunc(idt, ida, fkCalc, kInFuncAnySimpleEqual);
  TType* type = TypeOf(idt);
  SetSourceActive(type, ida, false, false, ids);
  MetaConstructorLog().Write(type->Name + "." + type->Attrs->AttrByIDA(ida)->GetDisplayName() +
                             ": автоматическая корректировка функционала");
}

void TSocketChanges::CorrectFuncIfNeeded(TType* type, std::int32_t ida, std::int32_t ids) {
  if (NeedsFuncCorrection(type, ida, ids)) CorrectFunc(type->IDT, ida, ids);
}

// Only collects addresses and changes nothing, so the walk over types and attributes is not
// disturbed by corrections made from the list.
std::vector<TSocketPlace> TSocketChanges::ListFuncCorrections() {
  std::vector<TSocketPlace> places;
  TDeclaration* decl = FConstructor.GetDeclaration();
  if (!decl) return places;
  TType* type = nullptr;
  while (decl->NextType(type)) {
    for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
      // Inherited attributes are skipped, so a socket is listed at the type that defines or
      // redefines the attribute and not again for each descendant.
      if (!SocketLiveSlot(type, ida) || type->Attrs->StateByIDA(ida) == amrsInherited) continue;
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids)
        if (NeedsFuncCorrection(type, ida, ids)) places.push_back({type->IDT, ida, ids});
    }
  }
  return places;
}

}  // namespace kr

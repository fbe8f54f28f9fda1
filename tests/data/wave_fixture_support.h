// A declaration of three linked classes with hand-made socket chains, fake functionals that
// record the impulses they receive, and a session over an enterprise service: the fixture of the
// change-wave and value-iterator tests.
//
//   Клиент.Имя --S1--> Клиент.Копия                         (same object, set phase)
//   Клиент.Имя --S2--> Клиент.Адрес ==T1==> Адрес.Город ==T2==> Город.Последний   (two hops)
//   Клиент.Имя --P1 (param, unset and reset)--> Клиент.Эхо    (event impulses)
//   Клиент.Адрес ==G1 (transport get)==> Клиент.Сводка, reading Адрес.Улица
//   Клиент.Оценки[3] --K3--> Клиент.КопияОценки
//   Клиент.Имя --LS--> Клиент.Лимит (limit socket)
//   Клиент.Пинг <--> Клиент.Понг (dynamic, feeding each other)
//   Клиент.Позиции --IS (param)--> Клиент.Эхо; --IL (list increment)--> Клиент.Копия
//   Клиент.Имя --FS--> Клиент.Первое (initialising functional)
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/values/atom_values.h"
#include "data/engine/change_waves.h"
#include "data/engine/data_engine.h"
#include "data/engine/list_editing.h"
#include "data/values/list_values.h"
#include "data/actions/transact_errors.h"
#include "data/transactions/transactions.h"
#include "data/engine/value_iterators.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "socket_test_support.h"
#include "support/text_print.h"
#include "value_tree_test_support.h"

namespace kr::test {

// Empty tag classes that let the model hang functionals on its attributes. What such a functional
// does in a test is decided by TRecordingFunctionals, not here.
class TWaveCalc : public TFunctionalClass<TWaveCalc> {};
class TWaveLimit : public TFunctionalClass<TWaveLimit> {};
class TWaveOut : public TFunctionalClass<TWaveOut> {};

// A null value prints as "nil", so an expected line can show a missing value instead of crashing
// on it.
inline std::string ValText(TCustomVal* value) { return value ? TCustomVal::GetText(value) : "nil"; }
inline std::string RefText(const TValRef* ref) { return ValText(TValRef::GetVal(ref)); }

// Reads pass the source through; reverse writes copy the value; incoming functionals record
// what reached them and write what a set impulse carries.
class TRecordingFunctionals : public TEngineFunctionals {
 public:
  // Moving Source out leaves the record without its value, so the caller must use the returned
  // pointer from then on.
  std::unique_ptr<TCustomVal> Calculate(int, TOutCalcRecord& record) override {
    return std::move(record.Source);
  }
  std::unique_ptr<TCustomVal> CalculateSocket(TSocket& socket, TOutCalcRecord& record) override {
    // Counted before the refusal below, so a refused calculation is included in the total.
    ++SocketCalculations;
    // RefuseSocket affects only sockets that have an OutFunc; a plain socket still passes its
    // source through.
    if (socket.OutFunc && RefuseSocket) return nullptr;
    return std::move(record.Source);
  }
  bool AcceptsModifier(TSocket&, TModifier&) override { return !BlockModifiers; }
  void ExecuteReverse(int, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    // Both casts are to references, so a modifier or impulse of another kind throws std::bad_cast
    // rather than being skipped.
    auto& modifier = dynamic_cast<TSingleModifier&>(exec.GetModifier());
    modifier.NewVal = TCustomVal::Copy(dynamic_cast<TSingleReverseImpulse&>(impulse).Value, true);
  }
  // Builds one line per call from the attribute name, the element if not 0, the impulse kind with
  // its values, and the source class. A set impulse that brings "b" over "a" from a Клиент object
  // to Копия gives "Копия set b <- a from Клиент". The line is stored first, and only then does
  // the method fail on request or fill in a value for impulses that carry none to copy.
  void ExecuteIncoming(TFunctional&, TFullInExec& exec) override {
    TAttr& attr = exec.Attr();
    auto* single = exec.SingleModifier();
    std::string line = attr.Name;
    if (exec.Element() != 0) line += "[" + std::to_string(exec.Element()) + "]";
    // A missing impulse, one without data, and one whose data is of no kind tested below all end
    // in the " full" branch.
    auto* impulse = dynamic_cast<TFullIncomingImpulse*>(exec.Impulse);
    TInImpulseData* data = impulse ? impulse->Data.get() : nullptr;
    if (auto* direct = dynamic_cast<TDirectIID*>(data)) {
      line += " set " + RefText(direct->NewValue.get()) + " <- " + RefText(direct->OldValue.get());
      // Only this branch takes the new value from the impulse. The other kinds get theirs after
      // the line has been recorded.
      if (single) single->NewVal = TCustomVal::Copy(TValRef::GetVal(direct->NewValue.get()), true);
    } else if (auto* ur = dynamic_cast<TURDataIID*>(data)) {
      line += " " + WavePhaseName(ur->Phase()) + (ur->Add ? " +" : " ") + RefText(ur->Value.get());
    } else if (auto* list = dynamic_cast<TListInsDelIID*>(data)) {
      line += std::string(list->IsInsert() ? " list insert " : " list delete ") +
              (list->Data ? list->Data->GetText() : "nil");
    } else if (auto* event = dynamic_cast<TUREventIID*>(data)) {
      // Reading impulse without a check is fine here, because data can be non-null only when
      // impulse is.
      line += " event " + WavePhaseName(event->Phase()) + " " + RefText(impulse->ValueRef.get());
    } else {
      line += " full";
    }
    if (impulse && impulse->SourceObject() && impulse->SourceObject()->Type)
      line += " from " + impulse->SourceObject()->Type->Name;
    // Stored before the failure below, so the line of the failing attribute can still be checked.
    Received.push_back(line);
    // The split follows exec.Full, not the " full" text in the line, and runs without an impulse
    // go into neither list.
    if (impulse) (exec.Full ? FullRuns : ImpulseRuns).push_back(attr.Name);
    // For a set impulse NewVal is already filled when this raises; for the other kinds it has not
    // been touched yet.
    if (FailOn == attr.Name) RaiseError("сбой функционала");
    // Set impulses are left out so that the value copied above is not overwritten. For the rest,
    // Counting replaces even a NewVal already present, while without it an existing NewVal stays
    // and an empty one becomes a copy of the old value.
    if (single && !dynamic_cast<TDirectIID*>(data)) {
      if (Counting) {
        // Count is shared by all attributes: if Пинг runs first it gets 1, then Понг gets 2, then
        // Пинг 3. No run repeats an earlier number, which matters for attributes that feed each
        // other.
        single->NewVal = TAtomVal::CreateAtom(TAtomFloat::CreateNum(++Count), attr.ValueType());
      } else if (!single->NewVal) {
        single->NewVal = TCustomVal::Copy(single->OldVal.get(), true);
      }
    }
  }
  bool CheckLimit(TFunctional&, TModifyCustom&, std::string&) override { return true; }
  // The check is recorded whether it passes or not, and text is filled even on success, so the
  // returned flag alone tells the outcome. An impulse without set data is shown as "?".
  bool CheckCondition(TFunctional&, TStructVal&, TAttr& attr, std::uint32_t,
                      TIncomingImpulse& impulse, std::string& text) override {
    auto* full = dynamic_cast<TFullIncomingImpulse*>(&impulse);
    auto* direct = full ? dynamic_cast<TDirectIID*>(full->Data.get()) : nullptr;
    Received.push_back(attr.Name + " check " + (direct ? RefText(direct->NewValue.get()) : "?"));
    text = "слишком длинно";
    return !RefuseLimit;
  }
  bool IsEqualityKind(TFunctional&) override { return !Combining; }
  bool IsParamOptional(TFunctional&, std::int32_t) override { return Iterative; }
  // Records the point and the other operands in the order given, then leaves the result to the
  // base class, so the recording does not alter the reverse calculation.
  std::unique_ptr<TCustomVal> ReverseValue(TFunctional& functional, TModifyCustom& point,
                                           std::int32_t param,
                                           const std::vector<TCustomVal*>& others) override {
    std::string line = point.Attr.Name + " reverse";
    for (TCustomVal* other : others) line += " " + ValText(other);
    Received.push_back(line);
    return TEngineFunctionals::ReverseValue(functional, point, param, others);
  }
  std::unique_ptr<TCustomVal> IterativeReverseStep(TFunctional&, TModifyCustom& point,
                                                   std::int32_t, TIterateReverseSafe*,
                                                   std::int16_t, TCustomVal* far,
                                                   TCustomVal*) override {
    // The far value comes first: far "5" and current "2" give "5+2", a joined text and not a sum.
    const std::string text = ValText(far) + "+" + ValText(point.GetModifier().CurrentValue());
    return TAtomVal::CreateAtom(TAtomString::CreateStr(text), point.Attr.ValueType());
  }
  std::unique_ptr<TCustomVal> SourceValue(TSocket&, TStructVal&, TAttr* attr) override {
    return TAtomVal::CreateAtom(TAtomString::CreateStr("константа"),
                                attr ? attr->ValueType() : nullptr);
  }
  // With Iterating, a socket functional iterates: each begin and end is recorded, and an end
  // gives the source text joined to the far value's text.
  struct TRecordedIteration : TOutIteration {
    // Kept as text because the calculation record is owned by BeginIterate and destroyed when that
    // call returns.
    std::string Source;
  };
  // Sockets without an OutFunc never iterate, even with Iterating on.
  bool IsIterated(TSocket& socket) override { return Iterating && socket.OutFunc; }
  std::unique_ptr<TOutIteration> BeginIterate(TSocket&, std::unique_ptr<TOutCalcRecord> record,
                                              TCustomVal* near, TCustomVal*) override {
    auto iteration = std::make_unique<TRecordedIteration>();
    iteration->Source = ValText(record->Source.get());
    Iterations.push_back("begin " + iteration->Source + " near " + ValText(near));
    return iteration;
  }
  void EndIterate(TOutIteration& iteration, TStructVal& target, std::uint32_t,
                  std::uint16_t, TCustomVal* far, std::unique_ptr<TCustomVal>& value,
                  std::unique_ptr<TCustomVal>& key) override {
    // The unchecked cast relies on the iteration having come from BeginIterate above.
    const std::string source = static_cast<TRecordedIteration&>(iteration).Source;
    Iterations.push_back("end " + source + " at " + target.Type->Name + " far " + ValText(far));
    // Source "a" and far "b" give "a/b". The type is whatever the test put in IterationResultType,
    // null by default.
    value = TAtomVal::CreateAtom(TAtomString::CreateStr(source + "/" + ValText(far)),
                                 IterationResultType);
    key.reset();
  }

  // Grows over the whole test until the fixture's Take moves it out and leaves it empty.
  std::vector<std::string> Received;
  // The attributes computed for an impulse in full and by the impulse alone.
  std::vector<std::string> FullRuns;
  std::vector<std::string> ImpulseRuns;
  // Name of the attribute whose functional must raise an error. The empty default matches no named
  // attribute.
  std::string FailOn;
  bool RefuseLimit = false;
  bool RefuseSocket = false;
  bool BlockModifiers = false;
  bool Counting = false;
  bool Combining = false;
  bool Iterative = false;
  bool Iterating = false;
  // A borrowed pointer; the test sets it to a type of its model.
  TType* IterationResultType = nullptr;
  std::vector<std::string> Iterations;
  int Count = 0;
  int SocketCalculations = 0;
};

// An inner list of object addresses of the class, keyed by their 1-based places so that the list
// keeps the order given.
inline std::unique_ptr<TInnerListVal> AddressList(TDeclaration& decl, TType* type,
                                                  const std::vector<TObjId>& ids) {
  std::unique_ptr<TInnerListVal> list = TInnerListVal::CreateEmpty();
  list->Type = type;
  list->KeyType = decl.TypeByIDT(14);
  // Keys start at 1: ids {70, 12} become key 1 with 70 and key 2 with 12. An empty ids gives an
  // empty list that still has both types set.
  for (std::size_t i = 0; i < ids.size(); ++i)
    list->Insert(TAtomFloat::CreateNum(static_cast<long double>(i + 1)).get(),
                 TAtomDataAddr::CreateID(ids[i]).get());
  return list;
}

// Builds the whole declaration in its constructor: classes, then attributes, then functionals,
// then sockets, and last the socket order. Its raw pointers refer to parts of the declaration
// reached through mc, so they must not be used after the model is gone.
struct TWaveModel {
  TWaveModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    town = mc->CreateType("Город", tkClass, 31);
    address = mc->CreateType("Адрес", tkClass, 31);
    client = mc->CreateType("Клиент", tkClass, 31);
    const auto text = [&](TType* type, const char* name) {
      return mc->CreateAttr(type->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    };
    townName = text(town, "Название");
    last = text(town, "Последний");
    street = text(address, "Улица");
    // The target class is passed by its IDT, so it must exist first; that is why all three classes
    // are created before any attribute.
    const auto ref = [&](TType* type, const char* name, TType* target) {
      return mc->CreateAttr(type->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingleRef, target->IDT);
    };
    townRef = ref(address, "Город", town);
    name = text(client, "Имя");
    copy = text(client, "Копия");
    echo = text(client, "Эхо");
    summary = text(client, "Сводка");
    limited = text(client, "Лимит");
    home = ref(client, "Адрес", address);
    marks = mc->CreateAttr(client->IDT, "Оценки", 0, 0, {}, 3, 0, 0, "", PhysArray, 14);
    markCopy = mc->CreateAttr(client->IDT, "КопияОценки", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14);
    none = mc->CreateAttr(client->IDT, "Пусто", 0, 0, {}, 0, 0, 0, "", PhysArray, 14);
    ping = mc->CreateAttr(client->IDT, "Пинг", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14);
    pong = mc->CreateAttr(client->IDT, "Понг", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14);
    items = mc->CreateAttr(client->IDT, "Позиции", 0, 0, {}, 0, 0, 0, "", PhysInnerList, 10);
    first = text(client, "Первое");
    friendRef = ref(client, "Друг", client);
    // Functionals and sockets are attached directly to the attributes after the alteration has
    // been closed.
    mc->EndAlteration(true);
    // Each attribute gets a functional object of its own, not a shared one.
    for (TAttr* computed : {last, copy, echo, summary, markCopy, ping, pong})
      computed->SetCalcFunc(new TWaveCalc);
    limited->SetLimitFunc(new TWaveLimit);
    first->SetInitFunc(new TWaveCalc);
    ping->Store = 1;
    pong->Store = 1;

    // Link fills only the forward side of a connection. GetA and GetS, the side by which a target
    // finds its source, are set by hand on the sockets that need it.
    S1 = AddSocket(name, skMain, svOut, {2});
    C1 = AddSocket(copy, skMain, svIn, {}, fkCalc, 1);
    Link(S1, copy, C1);
    C1->GetA = name;
    C1->GetS = S1;

    // Each Link names the attribute that owns the next socket: S2 leads to T1 on Клиент.Адрес, T1
    // to T2 on Адрес.Город, and T2 to L1 on Город.Последний. The path thus crosses two references,
    // from client to address to town.
    S2 = AddSocket(name, skMain, svOut, {2});
    T1 = AddSocket(home, skTrpSet, svOut, {3, 4});
    T2 = AddSocket(townRef, skTrpSet, svOut, {});
    L1 = AddSocket(last, skMain, svIn, {}, fkCalc, 1);
    Link(S2, home, T1);
    Link(T1, townRef, T2);
    Link(T2, last, L1);
    T1->GetA = name;
    T1->GetS = S2;

    P1 = AddSocket(name, skParam, svOut, {3, 4});
    // Эхо receives this socket as parameter 2 and the one from Позиции as parameter 3, so the two
    // inputs stay distinct.
    E1 = AddSocket(echo, skMain, svIn, {}, fkCalc, 2);
    Link(P1, echo, E1);

    // This chain is read backwards: M1 gets from G1 on Адрес, and G1 gets from SO on Улица. SO has
    // no forward link; only G1 leads on to M1.
    SO = AddSocket(street, skMain, svOut, {});
    G1 = AddSocket(home, skTrpGet, svOut, {3, 4});
    M1 = AddSocket(summary, skMain, svIn, {}, fkCalc, 1);
    Link(G1, summary, M1);
    G1->GetA = street;
    G1->GetS = SO;
    M1->GetA = home;
    M1->GetS = G1;

    K3 = AddSocket(marks, skMain, svOut, {2});
    // Ties the socket to the third element, so it does not stand for the array as a whole.
    K3->Element = 3;
    KI = AddSocket(markCopy, skMain, svIn, {}, fkCalc, 1);
    Link(K3, markCopy, KI);

    LS = AddSocket(name, skMain, svOut, {2});
    LI = AddSocket(limited, skMain, svIn, {}, fkLimit, 1);
    Link(LS, limited, LI);

    // Two links close a loop, PS from Пинг into Понг and QS from Понг back into Пинг, so a change
    // of either can come back to where it began.
    PS = AddSocket(ping, skMain, svOut, {2});
    PI = AddSocket(pong, skMain, svIn, {}, fkCalc, 1);
    Link(PS, pong, PI);
    QS = AddSocket(pong, skMain, svOut, {2});
    QI = AddSocket(ping, skMain, svIn, {}, fkCalc, 1);
    Link(QS, ping, QI);

    IS = AddSocket(items, skParam, svOut, {3, 4});
    IE = AddSocket(echo, skMain, svIn, {}, fkCalc, 3);
    Link(IS, echo, IE);
    IL = AddSocket(items, skMain, svOut, {2});
    IL->Cached.ActiveOut = true;
    // C1 is already the target of S1, so Копия has two senders on one incoming socket. Its GetA
    // and GetS still point to Имя and S1.
    Link(IL, copy, C1);

    FS = AddSocket(name, skMain, svOut, {2});
    FI = AddSocket(first, skMain, svIn, {}, fkInit, 1);
    Link(FS, first, FI);
    FI->GetA = name;
    FI->GetS = FS;

    // Has to follow the last socket added above. Sockets that a test adds later are not covered by
    // this pass.
    for (TType* type : {town, address, client}) {
      TAttr* attr = nullptr;
      while (type->NextAttr(attr)) attr->RebuildSocketOrder();
    }
  }

  // The tests that wire their own sockets name it TWaveModel::Socket.
  static TSocket* Socket(TAttr* attr, std::uint8_t kind, std::uint8_t vector,
                         std::initializer_list<int> options, std::uint8_t funcKind = 0,
                         std::int32_t param = 0) {
    return AddSocket(attr, kind, vector, options, funcKind, param);
  }
  // Overwrites any earlier target of from, and leaves the target socket itself unchanged.
  static void Link(TSocket* from, TAttr* setAttr, TSocket* setSocket) {
    from->SetA = setAttr;
    from->SetS = setSocket;
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* town = nullptr;
  TType* address = nullptr;
  TType* client = nullptr;
  // These pointers have no initialisers and are valid only because the constructor assigns each
  // one. A new member needs its assignment there too.
  TAttr *townName, *last, *street, *townRef, *name, *copy, *echo, *summary, *limited, *home,
      *marks, *markCopy, *none, *ping, *pong, *items, *first, *friendRef;
  TSocket *S1, *C1, *S2, *T1, *T2, *L1, *P1, *E1, *SO, *G1, *M1, *K3, *KI, *LS, *LI, *PS, *PI,
      *QS, *QI, *IS, *IE, *IL, *FS, *FI;
};

// Gives each test a fresh model, service, engine and session with one block already open. Tests
// change objects through the Set helpers, check stored values with Read and delivered impulses
// with Take.
class WaveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TDataServices data;
    data.Functionals = &Functionals;
    data.Lists = &ListValEditing();
    // Installed before the service and engine are built, and held until TearDown, so the recording
    // functionals are in place for the whole test.
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(data));
    Service = std::make_unique<TEnterpriseObjectService>(SmallObjServParams());
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&Model.Decl());
    Session = std::make_unique<TSessionContext>(0, 1, false);
    // The session gets plain pointers to the engine and the service, so both must outlive it.
    Session->DataEngine = Engine.get();
    Session->ObjectService = Service.get();
    Session->Transaction = TTransaction::CreateNew(1, 0);
    // The session is made current before its first block is opened.
    SetCurrentSessionContext(Session.get());
    Session->OpenBlockState(false);
  }
  void TearDown() override {
    // The order matters. Objects go while the session and engine still exist, then every block
    // still open is closed, including those a test opened itself.
    Objects.clear();
    while (Session->CurrentBlock()) Session->CloseWriteState(false);
    // Cleared before the session is destroyed, so that no current pointer to a dead session
    // remains. The service is shut down only after the session that points to it is gone.
    SetCurrentSessionContext(nullptr);
    Session.reset();
    Service->Shutdown(false);
    Installed.reset();
  }

  // An unchecked cast: it holds only while the engine's wave object really is a TChangeWaves.
  TChangeWaves& Waves() { return static_cast<TChangeWaves&>(Engine->Waves()); }
  TStructVal& New(TType* type) {
    // Objects owns the new object. The returned reference survives later calls, since a growing
    // vector moves the owning pointers and not the objects, and it ends with TearDown.
    Objects.push_back(Engine->CreateObject(*type, 0));
    return *Objects.back();
  }
  void SetText(TStructVal& object, TAttr* attr, std::string_view text, std::uint32_t element = 0) {
    std::unique_ptr<TAtomString> value = TAtomString::CreateStr(text);
    Engine->SetAttrValue(object, *attr, nullptr, 0, nullptr, 0, value.get(), element);
  }
  void SetNumber(TStructVal& object, TAttr* attr, long double number, std::uint32_t element = 0) {
    std::unique_ptr<TAtomFloat> value = TAtomFloat::CreateNum(number);
    Engine->SetAttrValue(object, *attr, nullptr, 0, nullptr, 0, value.get(), element);
  }
  void SetRef(TStructVal& object, TAttr* attr, TStructVal* target) {
    // A null target is written as an address with id 0 instead of a null value.
    std::unique_ptr<TAtomDataAddr> addr =
        target ? TAtomDataAddr::CopyDataAddr(target->Addr.get()) : TAtomDataAddr::CreateID(0);
    Engine->SetAttrValue(object, *attr, nullptr, 0, nullptr, 0, addr.get(), 0);
  }
  std::string Read(TStructVal& object, TAttr* attr, std::uint32_t element = 0) {
    // Reads through a new structure built from the object's address, so the result does not come
    // from the instance the test holds. The object must have an address.
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*object.Addr);
    return ValText(fresh->ReadAttr(attr->IDA, element).get());
  }
  // The impulses received since the last call.
  std::vector<std::string> Take() { return std::exchange(Functionals.Received, {}); }

  // Members are destroyed in reverse order, so the model, whose declaration the engine points to,
  // and the functionals, to which the installed services point, go last. Keep both declared before
  // the members that use them.
  TWaveModel Model;
  TRecordingFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<TSessionContext> Session;
  std::vector<std::unique_ptr<TStructVal>> Objects;
};

}  // namespace kr::test

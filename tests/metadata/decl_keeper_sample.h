// A generator of sample declarations for the keeper tests and the metadata benchmark: families of
// a base class and a child class, so that every kind of slot (base, inherited, redefined, hole),
// socket links of every kind the keeper binds, functionals with parameters, resources, roles
// with access entries and the declaration's own cells all take part.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/entities/prop_records.h"

namespace kr::test {

// Builds a whole declaration in memory from a few numbers: atomic type first, then families of a
// base class and its child, then an optional joint class, deleted type and roles. SampleFunc and
// SampleGUID supply small parts, and MakeSampleDeclaration puts them together. Values come from
// loop counters, so equal arguments give equal content. Order matters: a slot is added before it
// is looked up by number, and a child copies the slots of a finished base. The joint class is
// listed early but filled last, when both its ancestors exist.
inline std::unique_ptr<TFuncPlaceholder> SampleFunc(std::uint8_t listKind, const std::string& name,
                                                    const std::string& params) {
  auto f = std::make_unique<TFuncPlaceholder>(listKind, name);
  f->ParamText = params;
  return f;
}

// Puts a into the first group as eight hex digits and b into the last as twelve, so (4, 2) gives
// {00000004-0000-4000-8000-000000000002}. That is 38 characters plus the terminator, within the 40
// of the buffer. Callers pass a different first number for each sort of object, which keeps a type
// and an attribute with equal counters apart.
inline std::string SampleGUID(int a, int b) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-%012X}", a, b);
  return text;
}

// `families` pairs of (base class, child class) after one atomic type; each base class has
// attrsPerType attributes (at least 4), each child the same slots, mostly inherited. With
// extras a deleted type and two roles are added. With joint and two families or more, a class
// inherits from the first two child classes and stands before them in the list, as a type does
// that was given new ancestors after they were made.
inline std::unique_ptr<TDeclaration> MakeSampleDeclaration(int families, int attrsPerType,
                                                           bool extras = true,
                                                           bool joint = false) {
  auto decl = std::make_unique<TDeclaration>();
  decl->Version = "{6F1B5C2A-1D22-4E0B-9C61-0A7B3D2E4F10}";
  decl->GUID = "{0E0D3C2B-1A09-4807-A605-040302010000}";
  decl->StructureVersion = 16;
  decl->AlterationCount = 42;
  decl->AlterationDate = "12.12.2026 07:30:00";
  decl->SetFacadeData(StringToCell("переменные фасада"));
  // The six bytes of user data hold the text without a terminating zero, so the size given here
  // and the length copied below must change together.
  PCellTree extra = NewCellTree(6);
  std::memcpy(CellTreeUserData(extra), "om:abc", 6);
  decl->SetExtraData(extra);
  decl->OldEmbedding = true;

  // The raw pointer is taken before the move, because the unique_ptr is empty afterwards. It stays
  // usable while the declaration holds the type. Position in the list follows the order of calls,
  // and lookups by IDT further down rely on that order.
  auto addType = [&](const std::string& name, std::uint8_t kind, TType* ancestor) {
    auto type = std::make_unique<TType>();
    type->Name = name;
    type->Kind = kind;
    if (ancestor) type->Ancestors->Add(ancestor);
    TType* raw = type.get();
    decl->Types->Add(std::move(type));
    return raw;
  };
  TType* text = addType("Строка", tkAtomic, nullptr);
  text->GUID = SampleGUID(1, 1);
  text->Exactness = -3;
  text->IOMask = "маска";
  // Null unless at least two families are asked for; the later block tests this pointer, and that
  // is what makes children[0] and children[1] exist there.
  TType* jointType = joint && families >= 2 ? addType("Совместный", tkClass, nullptr) : nullptr;
  std::vector<TType*> children;

  for (int f = 1; f <= families; ++f) {
    TType* base = addType("Класс " + std::to_string(f), tkClass, nullptr);
    base->GUID = SampleGUID(2, f);
    base->CID = 1000 + f;
    base->PriorAnc = f % 3;
    base->Task = "задача " + std::to_string(f);
    const std::uint8_t icon[] = {1, 2, 3, static_cast<std::uint8_t>(f)};
    if (f % 2 == 1) base->SetIcon(BytesToCell(icon, sizeof icon));

    // Resources: two base forms.
    for (int r = 1; r <= 2; ++r) {
      auto* resource = new TResource();
      resource->Name = "Форма " + std::to_string(r);
      resource->Setting1 = static_cast<std::uint8_t>(r);
      resource->Setting2 = static_cast<std::uint8_t>(10 + r);
      resource->Setting3 = 100 * r + f;
      base->Resources->AddSlot(rrsBase, resource);
    }
    base->FormCreate = base->Resources->ResourceByIDF(1);
    base->FormList = base->Resources->ResourceByIDF(2);

    // The test for 5 comes before the test for 7, so attribute 35 is a reference list and not an
    // array. Small counts leave kinds out: the first list appears at attribute 5 and the first
    // array at 7, so 4 attributes per type give plain values alone.
    for (int a = 1; a <= attrsPerType; ++a) {
      auto* attr = new TAttr();
      attr->Name = "Атрибут " + std::to_string(a);
      const int pattern = a % 4;
      if (a % 5 == 0) {
        attr->Physic = PhysOuterListRef;
        attr->AType = base;
        attr->KeyType = text;
        attr->KeyComplex = 1;
        attr->KeyEtn = -2;
        attr->X1 = 0x0000000501020304ull;
        attr->VTL_LEGAL.Add(base);
        attr->VTL_TABOO.Add(text);
      } else if (a % 7 == 0) {
        attr->Physic = PhysArray;
        attr->AType = text;
        attr->ElementCount = 3;
        attr->ElementNames.Add("первый");
        attr->ElementNames.Add("второй");
        attr->ElementNames.Add("третий");
      } else {
        attr->Physic = PhysSingle;
        attr->AType = text;
      }
      attr->Exactness = static_cast<std::int16_t>(a - 3);
      attr->SetOption(aoIsAutoFill, a % 2 == 0);
      attr->SetOption(aoIsObjHEntry, a % 3 == 0);
      attr->SetOption(aoMountPoint, a % 6 == 0);
      attr->CID = 5000 + a;
      attr->DelTrigger = static_cast<std::uint8_t>(a % 6);
      attr->RstrDelTrgr = static_cast<std::uint8_t>(a % 4);
      attr->RstrLackTrgr = static_cast<std::uint8_t>((a + 1) % 4);
      attr->IOMask = a % 2 ? "#0,00" : "";
      attr->Store = static_cast<std::uint8_t>(a % 5);
      attr->EVisibility = static_cast<std::uint8_t>(a % 3);
      // Family 2, attribute 7 gets 2007 in its last group, printed in hex. The numbers stay
      // distinct for up to 1000 attributes per type; attribute 1001 of family 1 would repeat
      // attribute 1 of family 2.
      attr->SetGUID(SampleGUID(3, f * 1000 + a));
      attr->ExtraText = a % 3 ? "" : "свободный текст";
      attr->Hidden = a == 2;
      // The three remainders overlap on purpose of coverage: attribute 1 gets both a calculating
      // and an initial functional, 3 a limit, 5 a calculation, 7 an initial value. release() hands
      // each functional over as a raw pointer.
      if (pattern == 1) attr->SetCalcFunc(SampleFunc(flkIncoming, "TInFunc_Sum", "1\r\n\r\nтекст").release());
      if (a % 6 == 1) attr->SetInitFunc(SampleFunc(flkIncoming, "TInFunc_Const", "0").release());
      if (a % 8 == 3) attr->SetLimitFunc(SampleFunc(flkIncoming, "TInFunc_Limit", "").release());
      const std::int32_t ida = base->Attrs->AddSlot(amrsBase, attr, 0);
      base->Attrs->SetIDV(ida, static_cast<std::int16_t>(ida));
    }
    base->NameAttr = base->Attrs->AttrByIDA(1);
    base->PrimaryAttr = base->Attrs->AttrByIDA(2);

    // Sockets: a main incoming socket fed by a parameter socket of the next attribute, a main
    // outgoing socket with functionals, a transport pair, a removed socket and a hole.
    for (int a = 1; a + 1 <= attrsPerType; a += 4) {
      TAttr* x = base->Attrs->AttrByIDA(a);
      TAttr* y = base->Attrs->AttrByIDA(a + 1);
      TAttr* z = base->Attrs->AttrByIDA(a + 2 <= attrsPerType ? a + 2 : a);
      auto* main = new TSocket();
      main->Kind = skMain;
      main->Vector = svIn;
      main->FuncKind = fkCalc;
      main->CID = 7000 + a;
      main->ModeByte = 5;
      main->Priority = 2;
      main->SetOption(2, true);
      main->SetOption(7, true);
      x->Sockets->AddSlot(srsBase, main);
      auto* param = new TSocket();
      param->Kind = skParam;
      param->ParamNo = 2;
      param->Element = 1;
      param->ValueType = text;
      y->Sockets->AddSlot(srsBase, param);
      // Both directions are set by hand: main reads from param through GetA and GetS, and param
      // names main through SetA and SetS. A change to one pair needs the same change to the other.
      main->GetA = y;
      main->GetS = param;
      param->SetA = x;
      param->SetS = main;

      auto* out = new TSocket();
      out->Kind = skMain;
      out->Vector = svOut;
      out->SetOutFunc(SampleFunc(flkOutgoing, "TOutFunc_Equal", "a\r\nb").release());
      out->SetSrcFunc(SampleFunc(flkSource, "TSrcFunc_List", "x").release());
      z->Sockets->AddSlot(srsBase, out);
      x->Sockets->AddSlot(srsHole, nullptr);
      TSocketsRec inactive;
      auto* removed = new TSocket();
      removed->Removed = true;
      removed->Deleted = true;
      inactive.State = srsBase;
      inactive.Socket = removed;
      inactive.Flags = 1;
      y->Sockets->AddSlot(inactive);

      if (a + 3 <= attrsPerType) {
        TAttr* p = base->Attrs->AttrByIDA(a + 3);
        auto* get = new TSocket();
        get->Kind = skTrpGet;
        get->ValueType = base;
        p->Sockets->AddSlot(srsBase, get);
        auto* set = new TSocket();
        set->Kind = skTrpSet;
        z->Sockets->AddSlot(srsBase, set);
        get->GetCtxA = z;
        get->GetCtxS = set;
        set->SetA = p;
        set->SetS = get;
      }
    }

    TType* child = addType("Потомок " + std::to_string(f), tkClass, base);
    child->GUID = SampleGUID(4, f);
    // Each pass adds exactly one slot, holes included, so child slot numbers stay equal to those
    // of the base. The hole test goes first: 13 satisfies both conditions and becomes a hole,
    // while 3, 8 and 18 are redefined.
    for (std::int32_t ida = 1; ida <= base->AttrCount(); ++ida) {
      if (ida % 9 == 4) {
        child->Attrs->AddSlot(amrsHole, nullptr, 0);
      } else if (ida % 5 == 3) {
        std::unique_ptr<TAttr> copy = base->Attrs->AttrByIDA(ida)->CloneForDescendant();
        copy->Name += " (переопределен)";
        const std::int32_t at = child->Attrs->AddSlot(amrsRedefined, copy.release(), base->IDT);
        child->Attrs->SetIDV(at, static_cast<std::int16_t>(at));
      } else {
        const std::int32_t at = child->Attrs->AddSlot(amrsInherited, base->Attrs->AttrByIDA(ida), base->IDT);
        child->Attrs->SetIDV(at, static_cast<std::int16_t>(at));
      }
    }
    // The four calls fix the numbers used below: 1 inherited, 2 redefined, 3 a hole, 4 the child's
    // own form. FormModify takes 4 and FormSelect takes 1, so reordering the calls would change
    // what they point to.
    child->Resources->AddSlot(rrsInherited, base->Resources->ResourceByIDF(1));
    std::unique_ptr<TResource> redefined = CloneResourceFresh(base->Resources->ResourceByIDF(2));
    redefined->Name = "Своя форма";
    child->Resources->AddSlot(rrsRedefined, redefined.release());
    child->Resources->AddSlot(rrsHole, nullptr);
    auto* own = new TResource();
    own->Name = "Новая форма";
    child->Resources->AddSlot(rrsBase, own);
    child->FormModify = child->Resources->ResourceByIDF(4);
    child->FormSelect = child->Resources->ResourceByIDF(1);
    child->NameAttr = child->Attrs->AttrByIDA(1);
    children.push_back(child);
  }

  if (jointType) {
    TType* first = children[0];
    TType* second = children[1];
    jointType->Ancestors->Add(first);
    jointType->Ancestors->Add(second);
    // Inherited slots name either ancestor as their source; the last slot is redefined with its
    // sockets inherited.
    for (std::int32_t ida = 1; ida <= first->AttrCount(); ++ida) {
      if (first->Attrs->IsHole(ida)) {
        jointType->Attrs->AddSlot(amrsHole, nullptr, 0);
      } else if (ida == first->AttrCount()) {
        const TAttr* own = first->Attrs->AttrByIDA(ida);
        auto* attr = new TAttr();
        attr->Name = own->Name + " (совместный)";
        attr->AType = own->AType;
        for (std::int32_t ids = 1; ids <= own->Sockets->Count(); ++ids)
          attr->Sockets->AddSlot(srsInherited, nullptr);
        jointType->Attrs->AddSlot(amrsRedefined, attr, first->IDT);
      } else {
        jointType->Attrs->AddSlot(amrsInherited, nullptr, (ida % 2 ? first : second)->IDT);
      }
    }
    for (std::int32_t idf = 1; idf <= first->Resources->Count(); ++idf)
      jointType->Resources->AddSlot(
          first->Resources->StateByIDF(idf) == rrsHole ? rrsHole : rrsInherited, nullptr);
  }

  if (extras) {
    TType* gone = addType("Удаленный", tkClass, nullptr);
    gone->Deleted = true;
    auto* attr = new TAttr();
    attr->Name = "Удаленный атрибут";
    attr->AType = text;
    attr->Deleted = true;
    gone->Attrs->AddSlot(amrsBase, attr, 0);

    auto first = std::make_unique<TRoleEntity>();
    first->Name = "Оператор";
    first->GUID = SampleGUID(5, 1);
    first->CID = 77;
    auto second = std::make_unique<TRoleEntity>();
    second->Name = "Администратор";
    second->GUID = SampleGUID(5, 2);
    second->Hidden = true;
    TRoleEntity* firstRaw = first.get();
    TRoleEntity* secondRaw = second.get();
    decl->Roles->Add(std::move(first));
    decl->Roles->Add(std::move(second));
    // With a family present, type 2 is the joint class or the first base class. Without one, type
    // 2 would be the deleted type added above, so the entry names the atomic type 1 instead.
    auto toType =
        std::make_unique<TAccessInfo>(true, decl->TypeByIDT(families > 0 ? 2 : 1), 3);
    toType->Value = 5;
    firstRaw->AddAccess(std::move(toType));
    // An access entry naming a role that stands later in the list.
    firstRaw->AddAccess(std::make_unique<TAccessInfo>(false, secondRaw, 1));
    secondRaw->AddAccess(std::make_unique<TAccessInfo>(true, text, 2));
  }
  return decl;
}

}  // namespace kr::test

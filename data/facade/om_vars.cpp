// The model's variables in the declaration's variables record (layout in om_global.h).
#include <algorithm>
#include <cstring>

#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "storage/base/component_saver.h"

namespace kr {

namespace {

// Child numbers under the root of the variables record. LoadVars and SaveVars both navigate by
// them, so a changed number makes records already stored unreadable.
constexpr std::uint8_t kVarsTypes = 1;
constexpr std::uint8_t kVarsList = 2;

// The names must match the class names SaveVars writes. An unknown name gives nullptr, which
// LoadVars treats as an empty slot instead of failing.
std::unique_ptr<TOMCustomVar> MakeVarOfClass(const std::string& name) {
  if (name == "TOMLocalVar") return std::make_unique<TOMLocalVar>();
  if (name == "TOMGlobalVar") return std::make_unique<TOMGlobalVar>();
  if (name == "TOMRefVar") return std::make_unique<TOMRefVar>();
  return nullptr;
}

// The keyed record's cell under the name; nil when absent.
PCell Keyed(TObjMaker& maker, std::string_view name) { return FindKeyedValue(maker, name); }

std::int32_t KeyedInteger(TObjMaker& maker, std::string_view name, std::int32_t fallback) {
  PCell cell = Keyed(maker, name);
  return cell ? CellToInteger(cell) : fallback;
}

// A missing key leaves the member at its default. A deleted variable gets only its published
// properties, GUID and flag, because SaveVarSettings writes nothing more for it.
void LoadVarSettings(TOMCustomVar& var, TObjMaker& maker) {
  var.LoadFromMaker(maker);
  if (PCell guid = Keyed(maker, "GUID")) ReadCell16Bytes(guid, &var.VarGUID);
  if (PCell deleted = Keyed(maker, "Deleted")) var.Deleted = CellToBoolean(deleted, false);
  if (var.Deleted) return;
  if (auto* stored = dynamic_cast<TOMStoredVar*>(&var)) {
    if (PCell cell = Keyed(maker, "Name")) stored->Name = CellToString(cell);
    if (PCell cell = Keyed(maker, "About")) stored->About = CellToString(cell);
    if (PCell cell = Keyed(maker, "Type")) stored->VarTypeID = CellToInteger(cell);
    if (PCell cell = Keyed(maker, "InitValue")) stored->SetValue(CellToValue(cell));
    if (PCell cell = Keyed(maker, "ValPhys"))
      stored->ValPhys = static_cast<std::uint8_t>(CellToInteger(cell));
  } else if (auto* ref = dynamic_cast<TOMRefVar*>(&var)) {
    // Only the id is taken here. The Target pointer has to wait until LoadVars has read every
    // slot, since the target may not exist yet.
    ref->TargetID = KeyedInteger(maker, "GlobalVar", ref->TargetID);
    ref->InitMode = KeyedInteger(maker, "InitMode", ref->InitMode);
  }
}

// Counterpart of LoadVarSettings: a key added or renamed here has to be handled there too.
void SaveVarSettings(TOMCustomVar& var, TObjMaker& maker) {
  var.SaveToMaker(maker);
  StoreKeyedValue(maker, "GUID", Bytes16ToCell(&var.VarGUID));
  if (var.Deleted) {
    StoreKeyedValue(maker, "Deleted", BooleanToCell(-1));
    return;
  }
  if (auto* stored = dynamic_cast<const TOMStoredVar*>(&var)) {
    StoreKeyedValue(maker, "Name", StringToCell(stored->Name));
    StoreKeyedValue(maker, "About", StringToCell(stored->About));
    StoreKeyedValue(maker, "Type", IntegerToCell(stored->VarTypeID));
    // A null or empty value writes no key, so it loads back as a null InitValue.
    if (stored->InitValue && !ValueIsEmpty(stored->InitValue.get()))
      StoreKeyedValue(maker, "InitValue", ValueToCell(stored->InitValue.get()));
    StoreKeyedValue(maker, "ValPhys", IntegerToCell(stored->ValPhys));
  } else if (auto* ref = dynamic_cast<const TOMRefVar*>(&var)) {
    // A linked target's current ID wins over TargetID, which counts only while no target is
    // linked. With 0 no key is written, and loading keeps the default 0.
    const std::int32_t target = ref->Target ? ref->Target->ID : ref->TargetID;
    if (target != 0) StoreKeyedValue(maker, "GlobalVar", IntegerToCell(target));
    StoreKeyedValue(maker, "InitMode", IntegerToCell(ref->InitMode));
  }
}

}  // namespace

void TOMGlobal::LoadVars() {
  TDeclaration* decl = Declaration();
  if (!decl || !decl->FacadeData) return;
  PCellTree record = decl->FacadeData;
  // The record came with the metadata file; every read below checks what it reads (the tree's
  // references are checked by the cell tree layer).
  if (CellKind(record) != kCellTree) RaiseError("Повреждена запись переменных модели");
  // The list is built aside and moved into FVars at the end, so an exception on the way leaves the
  // current variables in place.
  std::vector<std::unique_ptr<TOMCustomVar>> vars;
  TObjMaker maker(TObjMaker::CreateOn, record, false);
  // Child 1: each type facade reads its published properties from its slot, highest id first.
  TRoute typesRoute = EmptyRoute();
  RouteAppend(typesRoute, kVarsTypes);
  const int typeSlots = CellTreeChildCount(record, typesRoute);
  FreeRoute(typesRoute);
  if (typeSlots > 0) {
    maker.EnterChild(kVarsTypes);
    // The smaller count bounds the loop: with 12 types and 10 stored slots, ids 10 down to 1 are
    // read and types 11 and 12 keep what they have.
    for (std::int32_t idt = std::min<std::int32_t>(TypeCount(), typeSlots); idt >= 1; --idt) {
      TOMType* type = maker.IsNode(idt) ? TypeByIDT(idt) : nullptr;
      if (!type) continue;
      maker.EnterChild(idt);
      try {
        type->LoadFromMaker(maker);
      } catch (...) {
        // Two levels are open at this point, the type's slot and child 1.
        maker.LeaveLevels(2);
        throw;
      }
      maker.LeaveChild();
    }
    maker.LeaveChild();
  }
  TRoute listRoute = EmptyRoute();
  RouteAppend(listRoute, kVarsList);
  const int count = CellTreeChildCount(record, listRoute);
  FreeRoute(listRoute);
  if (count > 0) {
    maker.EnterChild(kVarsList);
    // Each variable takes two children, so 6 children give k = 2, 1, 0. An odd count still covers
    // its last name: 5 children also start at k = 2, and that variable keeps its defaults because
    // child 6 is not there.
    for (int k = (count - 1) / 2; k >= 0; --k) {
      PCell name = maker.CellAt(2 * k + 1);
      if (!name || CellKind(name) != kCellStr) continue;
      std::unique_ptr<TOMCustomVar> var = MakeVarOfClass(CellToString(name));
      if (!var) continue;
      var->ID = k + 1;
      var->Global = this;
      if (maker.IsNode(2 * k + 2)) {
        maker.EnterChild(2 * k + 2);
        try {
          LoadVarSettings(*var, maker);
        } catch (...) {
          maker.LeaveChild();
          throw;
        }
        maker.LeaveChild();
      }
      // As k runs downward, the first variable found fixes the size. Empty slots below it stay
      // null so that ids keep matching positions, while empty slots at the end are dropped.
      if (vars.size() < static_cast<std::size_t>(k + 1)) vars.resize(static_cast<std::size_t>(k + 1));
      vars[static_cast<std::size_t>(k)] = std::move(var);
    }
    maker.LeaveChild();
  }
  // References are linked in a second pass over the complete list. TargetID 3 means vars[2]; an id
  // out of range, an empty slot or a variable of another class raises the error.
  for (auto& var : vars) {
    auto* ref = dynamic_cast<TOMRefVar*>(var.get());
    if (!ref || ref->TargetID == 0) continue;
    const bool inRange = ref->TargetID >= 1 && ref->TargetID <= static_cast<std::int32_t>(vars.size());
    auto* target = inRange ? dynamic_cast<TOMGlobalVar*>(vars[static_cast<std::size_t>(ref->TargetID - 1)].get())
                           : nullptr;
    if (!target) RaiseInvalidCast();
    ref->Target = target;
  }
  // The previous variable objects are freed here, so pointers obtained from VarAt before the load
  // become invalid. The Target pointers just set stay good, because moving the vector does not
  // move the objects.
  FVars = std::move(vars);
}

void TOMGlobal::SaveVars() {
  TDeclaration* decl = Declaration();
  if (!decl) return;
  // The root with its two children, and child 1 with an empty keyed record per type slot (the
  // record maker makes nodes only for what is written into them).
  const std::int32_t typeCount = TypeCount();
  PCellTree tree = NewCellTree(0);
  TRoute route = EmptyRoute();
  try {
    NewNodeAtPath(tree, nullptr, 2);
    RouteAppend(route, kVarsTypes);
    NewNodeAtPath(tree, route, typeCount);
    // The route is extended by the slot number and cut back each round, so it always points at
    // child 1 when the next slot is added.
    for (std::int32_t idt = 1; idt <= typeCount; ++idt) {
      RouteAppend(route, static_cast<std::uint32_t>(idt));
      NewNodeAtPath(tree, route, 0);
      RoutePop(route, 1);
    }
    FreeRoute(route);
  } catch (...) {
    // Route and tree are plain handles without a destructor to release them, so both are freed by
    // hand before the exception passes on.
    FreeRoute(route);
    FreeCellTree(tree);
    throw;
  }
  TObjMaker maker(TObjMaker::CreateOn, tree, true);
  // Child 1: one keyed record per type slot with the type facade's published properties.
  maker.EnterChild(kVarsTypes);
  for (std::int32_t idt = 1; idt <= typeCount; ++idt) {
    maker.EnterChild(idt);
    // Without a facade for the id, the slot keeps the empty node made above.
    if (TOMType* type = TypeByIDT(idt)) type->SaveToMaker(maker);
    maker.LeaveChild();
  }
  maker.LeaveChild();
  maker.EnterChild(kVarsList);
  for (std::int32_t id = 1; id <= VarCount(); ++id) {
    TOMCustomVar* var = VarAt(id);
    if (!var) continue;
    const int k = id - 1;
    // The position carries the id: id 3 gives k = 2 and uses children 5 and 6. Skipped empty slots
    // therefore must not shift later ones, or reference target ids would point at other variables.
    maker.WriteString(2 * k + 1, var->ClassType().ClassName());
    maker.EnterChild(2 * k + 2);
    SaveVarSettings(*var, maker);
    maker.LeaveChild();
  }
  maker.LeaveChild();
  // The declaration receives the record only once it is complete; an exception before this leaves
  // its old record in place.
  decl->SetFacadeData(maker.DetachTree(true));
}

}  // namespace kr

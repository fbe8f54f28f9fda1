/*
 * Rebuilds and writes entity trees by recursion, moving one shared maker through the nested nodes.
 * A load takes three passes: TEntityLoader creates the entities from the top down, then the
 * loading state is taken off the whole tree, and only then are links resolved, when every entity
 * that could be loaded exists. SaveEntity writes the fields in the layout the loader expects, so
 * the two must change together. Each step into a field has to be undone even on an error, since
 * the loader carries on with the next child after a failed one.
 */
#include "runtime/scenario/entity_tree_record.h"

#include <memory>

#include "foundation/base/errors.h"
#include "runtime/scenario/control_interface.h"
#include "storage/base/component_saver.h"
#include "ui/controls/panel.h"
#include "ui/controls/properties.h"

namespace kr {

namespace {

constexpr const char* kLoadFailed = "В процессе загрузки произошла ошибка";
constexpr const char* kClassMismatch = "Не совпадают классы загружаемой сущности с существующей";
constexpr const char* kBadRecord = "Повреждена запись сущности";

// Enters field n of the current node for the length of a scope.
class TFieldScope {
 public:
  // The destructor steps back out during an exception as well, so the maker is at the parent node
  // again when a handler continues. A copy would step out twice, hence the deleted copying.
  TFieldScope(TObjMaker& maker, int n) : FMaker(maker) { FMaker.EnterChild(n); }
  ~TFieldScope() { FMaker.LeaveChild(); }
  TFieldScope(const TFieldScope&) = delete;
  TFieldScope& operator=(const TFieldScope&) = delete;

 private:
  TObjMaker& FMaker;
};

// A field that must be a NODE when present.
bool NodeField(TObjMaker& maker, int n) {
  // An absent field is legal and gives false; only a present field of another kind is an error.
  PCell cell = maker.CellAt(n);
  if (!cell) return false;
  if (CellKind(cell) != kCellNode) RaiseError(kBadRecord);
  return true;
}

void LoadControlState(TObject* control, TObjMaker& maker) {
  // The specific kinds are tested before the general TPersistent, and SaveControlState uses the
  // same order, so a record is read back by the same kind of code that wrote it.
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
    panel->LoadFromMaker(maker);
  } else if (auto* item = dynamic_cast<TKRObject*>(control)) {
    item->LoadFrom(maker);
  } else if (auto* persistent = dynamic_cast<plat::TPersistent*>(control)) {
    TComponentSaver::LoadComponentProps(persistent, &maker);
  }
}

void SaveControlState(TObject* control, TObjMaker& maker) {
  if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
    panel->SaveToMaker(maker);
  } else if (auto* item = dynamic_cast<TKRObject*>(control)) {
    item->SaveTo(maker);
  } else if (auto* persistent = dynamic_cast<plat::TPersistent*>(control)) {
    TComponentSaver saver(persistent, &maker);
    // TControlInterface keeps the entity's address in the tag of a component, and an address means
    // nothing in a stored record.
    saver.SkipProps = "Tag";
    saver.SaveProps();
  }
}

class TEntityLoader {
 public:
  TEntityLoader(std::uint8_t loadFlags, IEntitySession* session)
      : FLoadFlags(loadFlags), FSession(session) {}

  std::uint8_t ErrorFlags = 0;

  // Creates one entity from the record at the maker's current node. A failure of the entity
  // itself frees it and passes on; failures of its children are absorbed.
  TCustomScenarioEntity* Create(TObjMaker& maker, TCustomScenarioEntity* existing,
                                plat::TComponent* owner, TCustomScenarioEntity* parent,
                                int depth) {
    // The root has depth 0, so depth 200 still loads and 201 is refused. Below the root the error
    // is absorbed by LoadChildren, which drops only the part that is too deep.
    if (depth > kMaxEntityTreeDepth) RaiseError(kBadRecord);
    PCell nameCell = maker.CellAt(1);
    if (CellKind(nameCell) != kCellStr) RaiseError(kBadRecord);
    TClass entityClass = ScenarioEntityClassList().FindClass(CellToString(nameCell));

    std::unique_ptr<TCustomScenarioEntity> made;
    TCustomScenarioEntity* entity = existing;
    if (existing) {
      // The class must be identical; a descendant of the stored class is refused too.
      if (&existing->ClassType() != entityClass) RaiseError(kClassMismatch);
    } else {
      // Until the release at the end, made owns the new entity, so any exception frees it. An
      // existing entity is never owned here.
      made = entityClass->CreateAs<TCustomScenarioEntity>();
      entity = made.get();
    }
    const bool clipboard = (FLoadFlags & kLoadClipboard) != 0;
    try {
      if (clipboard) entity->SetStateBits(kEntityClipboard, true);
      // The state bits go on before any property is read, so that the entity's own loading code
      // can see them. The loading bit stays on after Create returns; LoadEntity removes it from
      // the whole tree at once.
      entity->SetStateBits(kEntityLoading, true);
      entity->SetParentEntity(parent);
      if (auto* scenario = dynamic_cast<TScenarioEntity*>(entity)) {
        if (FSession) scenario->SetSession(FSession);
      }
      if (NodeField(maker, 2)) {
        TFieldScope scope(maker, 2);
        // Published properties and the entity's named values share this one node and are read in
        // the order SaveEntity writes them.
        TComponentSaver::LoadComponentProps(entity, &maker);
        entity->LoadFromMaker(maker);
      }
      // The view is built before the children are loaded, so the parent's control has had its turn
      // when a child builds its own.
      if (!(FLoadFlags & kLoadNoViews)) LoadView(entity, maker);
      LoadChildren(entity, maker, depth);
      if (clipboard) entity->SetStateBits(kEntityClipboard, false);
    } catch (...) {
      // Only an existing entity outlives the failure and needs its bit removed; a new one is about
      // to be freed.
      if (clipboard && !made) entity->SetStateBits(kEntityClipboard, false);
      // The new entity goes (and leaves its parent); an existing one stays the caller's.
      throw;
    }
    // The owner is entered last, so an entity that failed to load was never inserted here. The
    // comparison avoids inserting it again when it already has this owner.
    if (made && owner && entity->Owner() != owner) owner->InsertComponent(made.get());
    return made ? made.release() : entity;
  }

 private:
  void LoadView(TCustomScenarioEntity* entity, TObjMaker& maker) {
    // Errors of the view set no error flag: the entity is kept and the load does not count as
    // failed on their account.
    try {
      entity->BuildView();
      TObject* control = entity->GetControl();
      if (control && NodeField(maker, 3)) {
        TFieldScope scope(maker, 3);
        LoadControlState(control, maker);
      }
    } catch (const std::exception&) {
      // A control that cannot take its stored state keeps its defaults.
    }
  }

  void LoadChildren(TCustomScenarioEntity* entity, TObjMaker& maker, int depth) {
    try {
      // The inner handler drops one child, the outer one covers a list that cannot be read at all.
      // If the second of three children is broken, the first and third stay, in that order.
      if (!NodeField(maker, 4)) return;
      TFieldScope scope(maker, 4);
      const int count = maker.ChildCount(0);
      for (int i = 1; i <= count; ++i) {
        try {
          if (!NodeField(maker, i)) RaiseError(kBadRecord);
          TFieldScope child(maker, i);
          // The result can be ignored because the parent entity is also the owner and keeps the
          // child.
          Create(maker, nullptr, entity, entity, depth + 1);
        } catch (const std::exception&) {
          // The child is left out of the tree.
          ErrorFlags |= kLoadChildFailed;
        }
      }
    } catch (const std::exception&) {
      ErrorFlags |= kLoadChildFailed;
    }
  }

  std::uint8_t FLoadFlags;
  IEntitySession* FSession;
};

void ClearLoading(TCustomScenarioEntity* entity) {
  for (int i = 0; i < entity->GetChildCount(); ++i) ClearLoading(entity->GetChild(i));
  entity->SetStateBits(kEntityLoading, false);
}

void ResolveTree(TCustomScenarioEntity* entity) {
  // This is a pass of its own because a link may point to an entity stored later in the tree.
  // Children resolve before their parent.
  for (int i = 0; i < entity->GetChildCount(); ++i) ResolveTree(entity->GetChild(i));
  entity->ResolveLinks();
}

}  // namespace

TCustomScenarioEntity* LoadEntity(TObjMaker& maker, TCustomScenarioEntity* existingRoot,
                                  std::uint8_t& errorFlags, std::uint8_t loadFlags,
                                  plat::TComponent* owner, TCustomScenarioEntity* parent,
                                  IEntitySession* session) {
  plat::TComponent* rootOwner = parent;
  if (!rootOwner) rootOwner = owner;
  if (!rootOwner && session) rootOwner = session->EntityOwner();

  TEntityLoader loader(loadFlags, session);
  TCustomScenarioEntity* root = loader.Create(maker, existingRoot, rootOwner, parent, 0);
  try {
    ClearLoading(root);
    ResolveTree(root);
  } catch (...) {
    // After Create returns, nothing else guards a new root, so it is deleted here; an existing one
    // is left to the caller.
    if (root != existingRoot) delete root;
    throw;
  }
  // The flags are added to those the caller already has, while the notice depends only on the
  // failures of this load.
  errorFlags |= loader.ErrorFlags;
  if (loader.ErrorFlags & kLoadChildFailed) {
    if (session) session->ShowLoadNotice(kLoadFailed);
  }
  return root;
}

void SaveEntity(TObjMaker& maker, TCustomScenarioEntity* entity, std::uint8_t flags) {
  const bool clipboard = (flags & kSaveClipboard) != 0;
  // An entity that was already a clipboard copy keeps its bit; otherwise the bit is taken off
  // again on both the normal and the failing path.
  const bool wasClipboard = (entity->State() & kEntityClipboard) != 0;
  if (clipboard && !wasClipboard) entity->SetStateBits(kEntityClipboard, true);
  try {
    maker.WriteString(1, entity->ClassType().ClassName());
    {
      TFieldScope scope(maker, 2);
      TComponentSaver::SaveComponentProps(entity, &maker);
      entity->SaveToMaker(maker);
    }
    if (TObject* control = entity->GetControl()) {
      TFieldScope scope(maker, 3);
      SaveControlState(control, maker);
    }
    if (entity->GetChildCount() > 0) {
      TFieldScope scope(maker, 4);
      for (int i = 0; i < entity->GetChildCount(); ++i) {
        // Children count from 0 but their records from 1, so child 0 goes to record 1.
        TFieldScope child(maker, i + 1);
        SaveEntity(maker, entity->GetChild(i), flags);
      }
    }
  } catch (...) {
    if (clipboard && !wasClipboard) entity->SetStateBits(kEntityClipboard, false);
    throw;
  }
  if (clipboard && !wasClipboard) entity->SetStateBits(kEntityClipboard, false);
}

}  // namespace kr

/*
 * Copying builds a cell tree from the selection, makes its addresses portable and writes it as
 * XML; pasting goes the other way and checks the whole tree before it loads an entity. A form mode
 * flag, set while copying and stored in the record, splits both paths: a form is reloaded in
 * place, while other entities become new children of the selected one and are moved as a group to
 * the selection's point. Text that is no object dump takes a separate path and becomes a label.
 * The plug-in makes the two actions and registers them with the session, where the mapper looks
 * them up by name.
 */
#include "components/design/entity_clipboard.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/model/declaration.h"
#include "platform/engine_services.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/portable_addr.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/scenario/xml_dump.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/panel.h"

namespace kr {

namespace {

constexpr const char* kFormWithOthers =
    "Невозможно скопировать форму и выделенные другие компоненты одновременно";
constexpr const char* kFormTargetNeeded = "Режим вставки формы. Необходимо указать форму.";
constexpr const char* kBadClipboard = "Ошибка в содержимом буфера обмена";

// The design-menu kinds both actions are shown for: constructor forms, designer forms and
// desktops, page-report pages, text-report pages and lists.
constexpr std::uint8_t kClipboardKinds = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4);

// Record fields.
constexpr int kIdentityField = 1;
constexpr int kFormModeField = 2;
constexpr int kEntitiesField = 3;
// Numbered from 1 again, because these are read and written inside the scope of one entity's node,
// not at the record's root.
constexpr int kEntityKindField = 1;
constexpr int kEntityRecordField = 2;

bool ShownAsForm(const TCustomScenarioEntity* entity) {
  return (entity->State() & kEntityShownAsForm) != 0;
}

// The identity of the open metadata declaration; empty without one.
std::string DeclarationIdentity() {
  TDeclaration* declaration = OMGlobal().Declaration();
  return declaration ? declaration->GUID : std::string();
}

// The walk starts at the parent, so an entity does not count as its own ancestor. With a panel and
// a label inside it both selected, the label answers true and the panel false, and the copy takes
// just the panel, whose tree is expected to bring the label along.
bool HasSelectedAncestor(const TCustomScenarioEntity* entity,
                         const std::vector<TCustomScenarioEntity*>& selected) {
  for (const TCustomScenarioEntity* up = entity->ParentEntity(); up; up = up->ParentEntity()) {
    if (std::find(selected.begin(), selected.end(), up) != selected.end()) return true;
  }
  return false;
}

// Gives the entity the designer's focus: its control selected with a sizing frame, and focused
// when it can be.
void FocusEntity(TCustomScenarioEntity* entity) {
  TControlInterface* control = entity->ControlInterface();
  if (!control || !control->Control()) return;
  try {
    control->SelectAndFocus();
  } catch (const std::exception&) {
    // A control the designer cannot select keeps the focus where it was.
  }
}

// The record of the clipboard text, checked whole: the dump's reading refuses what is no
// object dump, this checks the record's shape before anything reads a field.
TCellHolder ReadClipboardRecord(const std::string& text) {
  TCellHolder record(XMLToCellTree(text));
  TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
  // The kinds of all three fields are tested before the scope below enters the entity list, so a
  // missing or mistyped field ends in the clipboard error and not in a failed read later on.
  const PCell identity = reader.CellAt(kIdentityField);
  const PCell formMode = reader.CellAt(kFormModeField);
  const PCell entities = reader.CellAt(kEntitiesField);
  if (CellKind(identity) != kCellStr || CellKind(formMode) != kCellInt ||
      CellKind(entities) != kCellNode) {
    RaiseError(kBadClipboard);
  }
  {
    // The scope moves the reader into the entity list until the closing brace. The brace matters:
    // the identity is read again after it, and inside the list field 1 would be the first entity
    // instead.
    TMakerChildScope scope(reader, kEntitiesField);
    const int count = reader.ChildCount(0);
    // Children count from 1. An empty list passes this check, and pasting it then yields no
    // entities.
    for (int i = 1; i <= count; ++i) {
      if (CellKind(reader.CellAt(i)) != kCellNode) RaiseError(kBadClipboard);
      TMakerChildScope entity(reader, i);
      if (CellKind(reader.CellAt(kEntityKindField)) != kCellInt ||
          CellKind(reader.CellAt(kEntityRecordField)) != kCellNode) {
        RaiseError(kBadClipboard);
      }
    }
  }
  // Addresses are turned back from text when the record comes from the declaration that is open
  // now; a record from another declaration keeps them in text form.
  if (reader.ReadString(kIdentityField) == DeclarationIdentity()) {
    // The reader was made on the tree that is replaced here, so nothing may be read through it
    // after this line.
    record.reset(ConvertFormResource(record.get(), kFormAddrsFromText));
  }
  return record;
}

// Moves the pasted group so that its top-left corner lands on the selection's point (a screen
// point, taken into the coordinates of the panel the entities stand on), and focuses the first.
void ArrangePasted(TClientSession& session, const std::vector<TCustomScenarioEntity*>& pasted) {
  // INT32_MAX stands for "no control met yet". The first pass finds the top-left corner of the
  // whole group, the second moves each control by the same distance, which keeps their positions
  // relative to one another.
  std::int32_t left = INT32_MAX;
  std::int32_t top = INT32_MAX;
  TKRCustomPanel* host = nullptr;
  for (TCustomScenarioEntity* entity : pasted) {
    TControlInterface* control = entity->ControlInterface();
    if (!control || !control->Control()) continue;
    const plat::TRect bounds = control->GetBoundsRect();
    left = std::min(left, bounds.Left);
    top = std::min(top, bounds.Top);
    // The first panel found serves for the whole group; the others' panels are not asked for.
    if (!host) host = entity->GetParentClientPanel();
  }
  // No pasted entity has a control, so there is nothing to move or focus.
  if (left == INT32_MAX) return;
  const plat::TPoint screen = session.Selection()->Point;
  const plat::TPoint point = host ? host->ScreenToClient(screen) : screen;
  // The difference of two 32-bit values may need 33 bits, hence the wider type. For controls at
  // left 40 and 100 and a point at 250, left is 40 and dx is 210, which puts them at 250 and 310.
  const std::int64_t dx = static_cast<std::int64_t>(point.X) - left;
  const std::int64_t dy = static_cast<std::int64_t>(point.Y) - top;
  // Clamps an edge that would leave the 32-bit range instead of letting it wrap round to the other
  // side.
  const auto shift = [](std::int32_t value, std::int64_t by) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(value + by, INT32_MIN, INT32_MAX));
  };
  for (TCustomScenarioEntity* entity : pasted) {
    TControlInterface* control = entity->ControlInterface();
    if (!control || !control->Control()) continue;
    const plat::TRect bounds = control->GetBoundsRect();
    control->SetBoundsRect({shift(bounds.Left, dx), shift(bounds.Top, dy),
                            shift(bounds.Right, dx), shift(bounds.Bottom, dy)});
  }
  // Callers must pass a list that is not empty, as front() needs an element.
  FocusEntity(pasted.front());
}

}  // namespace

std::vector<TCustomScenarioEntity*> SelectedEntities(TClientSession& session) {
  TScenarioSelection* selection = session.Selection();
  std::vector<TCustomScenarioEntity*> selected;
  // The loop condition also covers a nil selection, which gives an empty list. Nil items are
  // skipped and a repeated one keeps its first place.
  for (int i = 0; selection && i < selection->GetCount(); ++i) {
    TCustomScenarioEntity* entity = selection->GetItem(i);
    if (entity && std::find(selected.begin(), selected.end(), entity) == selected.end()) {
      selected.push_back(entity);
    }
  }
  return selected;
}

std::vector<TCustomScenarioEntity*> EntitiesToCopy(TClientSession& session) {
  const std::vector<TCustomScenarioEntity*> selected = SelectedEntities(session);
  std::vector<TCustomScenarioEntity*> copied;
  for (TCustomScenarioEntity* entity : selected) {
    if (!HasSelectedAncestor(entity, selected)) copied.push_back(entity);
  }
  return copied;
}

TCellHolder MakeEntityClipboardRecord(TClientSession& session) {
  const std::vector<TCustomScenarioEntity*> entities = EntitiesToCopy(session);
  if (entities.empty()) return nullptr;
  // A form goes alone: also an entity inside it, though the form would bring it along, makes
  // the designer's intent unclear.
  const bool formMode = std::any_of(entities.begin(), entities.end(), ShownAsForm);
  // The count is taken from the full selection, not from the entities to copy. With a form and a
  // label inside it selected, the latter list holds the form alone, size 1, while the selection
  // holds 2 and the copy is refused.
  if (formMode && SelectedEntities(session).size() > 1) RaiseError(kFormWithOthers);
  TObjMaker writer(TObjMaker::CreateWithTree, true, true, kCellTree);
  writer.WriteString(kIdentityField, DeclarationIdentity());
  writer.WriteInteger(kFormModeField, formMode ? 1 : 0);
  {
    TMakerChildScope list(writer, kEntitiesField);
    int n = 0;
    for (TCustomScenarioEntity* entity : entities) {
      // Children are numbered from 1, as the check on reading expects. The item and record scopes
      // close at the end of each pass, which brings the writer back to the list for the next
      // entity.
      TMakerChildScope item(writer, ++n);
      writer.WriteInteger(kEntityKindField, entity->GetDesignMenuKind());
      TMakerChildScope record(writer, kEntityRecordField);
      // The flags pair with those used on loading: 0 for a form here and in PasteEntities,
      // kSaveClipboard here against kLoadClipboard there. Change them together.
      session.SaveEntity(writer, entity, formMode ? 0 : kSaveClipboard);
    }
  }
  // The tree leaves the writer and passes to the holder, so the caller owns it.
  return TCellHolder(writer.DetachTree(true));
}

std::string EntityClipboardText(TClientSession& session) {
  TCellHolder record = MakeEntityClipboardRecord(session);
  if (!record) return {};
  TCellHolder portable(FormResourceToText(record.get()));
  return CellTreeToXML(portable.get());
}

void CopyEntities(TClientSession& session) {
  const std::string text = EntityClipboardText(session);
  // With nothing selected the text is empty and the clipboard keeps what it held.
  if (!text.empty()) CopyTextToClipboard(text);
}

std::vector<TCustomScenarioEntity*> PasteEntities(TClientSession& session,
                                                  const std::string& text) {
  std::vector<TCustomScenarioEntity*> pasted;
  TScenarioEntity* target = session.Selection()->Selected();
  if (!target) return pasted;
  // Raises on a malformed record before any entity is loaded or the target's view is torn down.
  TCellHolder record = ReadClipboardRecord(text);
  TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
  const bool formMode = reader.ReadInteger(kFormModeField) == 1;
  TMakerChildScope list(reader, kEntitiesField);
  const int count = reader.ChildCount(0);
  if (formMode) {
    // Both tests come before the loop because form mode overwrites the target: a wrong target or a
    // second entity must be refused while the form is still untouched.
    if (!ShownAsForm(target)) RaiseError(kFormTargetNeeded);
    if (count > 1) RaiseError(kBadClipboard);
  }
  const int targetKind = target->GetDesignMenuKind();
  try {
    for (int i = 1; i <= count; ++i) {
      TMakerChildScope item(reader, i);
      // Entities of another kind than the target are passed over without an error. With kinds 2, 3
      // and 2 in the record and a target of kind 2, the first and third are loaded; if none
      // matches, the result is empty.
      if (reader.ReadInteger(kEntityKindField) != targetKind) continue;
      TMakerChildScope entityRecord(reader, kEntityRecordField);
      std::uint8_t errors = 0;
      if (formMode) {
        // The form itself is rebuilt from the record, in place.
        target->TearDownView();
        // Passing the target itself, with its present owner and parent, makes the loader fill the
        // existing form, so pointers to it stay valid. The old view is taken down first and shown
        // again from the loaded state.
        session.LoadEntity(reader, target, errors, 0, target->Owner(), target->ParentEntity());
        target->ShowView();
        pasted.push_back(target);
      } else {
        // The loader frees a tree whose root fails and passes the error on.
        TCustomScenarioEntity* entity =
            session.LoadEntity(reader, nullptr, errors, kLoadClipboard, target, target);
        // Added to the list before its view is shown, so that an entity whose ShowView raises is
        // still arranged with the others in the handler below.
        pasted.push_back(entity);
        entity->ShowView();
      }
    }
  } catch (...) {
    // What was pasted before the failure stays, where the designer asked for it.
    if (!formMode && !pasted.empty()) ArrangePasted(session, pasted);
    throw;
  }
  if (!formMode && !pasted.empty()) ArrangePasted(session, pasted);
  return pasted;
}

TCustomScenarioEntity* PasteText(TClientSession& session, const std::string& text) {
  TScenarioEntity* target = session.Selection()->Selected();
  if (!target) return nullptr;
  const int kind = target->GetDesignMenuKind();
  if (kind != 1 && kind != 2) return nullptr;
  const auto& setText = plat::ServicePart<TComponentsServices>().SetLabelText;
  if (!setText) return nullptr;
  TClass labelClass = nullptr;
  try {
    labelClass = ScenarioEntityClassList().FindClass(kPasteLabelClass);
  } catch (const std::exception&) {
    // The scenario designer that owns the label class is not in this program.
    return nullptr;
  }
  std::unique_ptr<TCustomScenarioEntity> made = labelClass->CreateAs<TCustomScenarioEntity>();
  TCustomScenarioEntity* label = made.get();
  // Ownership passes to the target here, and the unique_ptr no longer frees the label. That is why
  // the raw pointer was taken first and why the handler below has to free the label itself.
  target->InsertComponent(made.release());
  try {
    label->SetParentEntity(target);
    if (auto* scenario = dynamic_cast<TScenarioEntity*>(label)) scenario->SetSession(&session);
    label->BuildView();
    setText(label, text);
    PlaceEntityAt(label, session.Selection()->Point, TEntityPlacer::kDefaultGap);
    label->ShowView();
    FocusEntity(label);
  } catch (...) {
    FreeEntity(label);
    throw;
  }
  return label;
}

void PasteFromClipboard(TClientSession& session) {
  TScenarioEntity* target = session.Selection()->Selected();
  if (!target) return;
  session.RecordDesignChange(target, kPasteDesignChange);
  const std::string text = ClipboardText();
  if (text.empty()) return;
  // The choice rests on the text alone. A text taken for an object dump that PasteEntities then
  // refuses raises its error and does not fall back to a label.
  if (IsObjectXML(text)) {
    PasteEntities(session, text);
  } else {
    PasteText(session, text);
  }
}

// --- TEntityClipboardPlugin ----------------------------------------------------------------------

TEntityClipboardPlugin::TEntityClipboardPlugin(plat::TComponent* owner)
    : TCoreClientPlugin(owner) {
  Caption = "Буфер обмена для сущностей";
  Description = "Копирование сущностей через буфер обмена";
  Category = "Дизайн";
}

TEntityClipboardPlugin::~TEntityClipboardPlugin() = default;

void TEntityClipboardPlugin::Notification(plat::TComponent* component,
                                          plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The actions are components that may be removed before the plug-in; clearing the pointers keeps
  // SessionOpened from registering a freed action.
  if (component == FCopyAction) FCopyAction = nullptr;
  if (component == FPasteAction) FPasteAction = nullptr;
}

void TEntityClipboardPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (!GetClientApplication()) return;
  // The handlers capture the plug-in and look the session up when they run, so they act on the
  // session current at that moment and do nothing without one.
  FCopyAction = new TDesignAction(
      this, 0,
      [this](TObject*) {
        if (TClientSession* session = PluginClientSession(*this)) CopyEntities(*session);
      },
      "editcopy", "", "Копировать в буфер обмена", kEntityCopyAction, kClipboardKinds);
  FPasteAction = new TDesignAction(
      this, 0,
      [this](TObject*) {
        if (TClientSession* session = PluginClientSession(*this)) PasteFromClipboard(*session);
      },
      "editpaste", "", "Вставить из буфера обмена", kEntityPasteAction, kClipboardKinds);
}

void TEntityClipboardPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = PluginClientSession(*this);
  if (!session) return;
  for (TDesignAction* action : {FCopyAction, FPasteAction}) {
    // Either pointer is nil outside a client application or after its action was removed.
    if (action) session->RegisterAction(action);
  }
}

// --- TEntityClipboardMapper ----------------------------------------------------------------------

void TEntityClipboardMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  if (!session || session->IsRunMode() || !session->Selection()->Selected()) return;
  TKRActionList* actions = session->SessionActions();
  if (!actions) return;
  if (TKRCustomAction* copy = actions->FindByName(kEntityCopyAction)) AddContextAction(copy);
  // Only the presence of text is tested, not its shape, so "Paste" may be offered for a text that
  // pasting then refuses. "Copy" has already been added and does not depend on the clipboard.
  if (ClipboardText().empty()) return;
  if (TKRCustomAction* paste = actions->FindByName(kEntityPasteAction)) AddContextAction(paste);
}

// --- Registration --------------------------------------------------------------------------------

void RegisterEntityClipboardClasses() {
  static std::once_flag once;
  // call_once makes repeated calls harmless, also from several threads: the classes are registered
  // a single time.
  std::call_once(once, [] {
    RegisterPluginClasses({&TEntityClipboardPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TEntityClipboardMapper::ClassInfo()});
  });
}

}  // namespace kr

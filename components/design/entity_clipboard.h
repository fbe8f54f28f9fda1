// The designer's copy and paste of form entities through the system clipboard. Copied entities go
// to the clipboard as the XML object dump (runtime/scenario/xml_dump.h) of a clipboard record;
// pasting reads it back and loads the entity trees under the selected entity. Plain text pasted on
// a designer or constructor form becomes a decoration label.
//
// Clipboard record (object-model addresses in it are in their portable text form):
//   field 1  STR   the identity of the metadata declaration the entities came from
//   field 2  INT   1 when a whole form was copied (form mode), else 0
//   field 3  NODE  children 1..n, one per copied entity in copy order:
//              field 1  BYTE  the entity's design-menu kind
//              field 2  NODE  the entity tree record (runtime/scenario/entity_tree_record.h)
//
// Clipboard text comes from outside: a text that is no object dump, or whose record does not have
// this shape, is refused before anything is loaded. An entity that fails to load is freed; the
// ones pasted before it stay.
#pragma once

#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TCustomScenarioEntity;
class TDesignAction;
class TScenarioEntity;

// The names of the two design actions.
inline constexpr const char* kEntityCopyAction = "Copy";
inline constexpr const char* kEntityPasteAction = "Paste";
// The design change recorded before a paste.
inline constexpr const char* kPasteDesignChange = "Вставка из буфера обмена";
// The class of the label that pasted plain text becomes (the scenario designer's).
inline constexpr const char* kPasteLabelClass = "TDecorLabel";

// The session's selected entities in selection order, without repeats.
std::vector<TCustomScenarioEntity*> SelectedEntities(TClientSession& session);

// The entities a copy takes: the session's selected entities in selection order, without repeats
// and without any entity one of whose ancestors is selected too.
std::vector<TCustomScenarioEntity*> EntitiesToCopy(TClientSession& session);

// The clipboard record of the session's selection, its addresses still as they are. Raises
// "Невозможно скопировать форму и выделенные другие компоненты одновременно" when a form is
// selected together with other entities (also ones inside it); empty when nothing is selected.
TCellHolder MakeEntityClipboardRecord(TClientSession& session);

// The clipboard text of the session's selection (addresses in their portable form, the record as
// the object dump); empty when nothing is selected. Errors as MakeEntityClipboardRecord.
std::string EntityClipboardText(TClientSession& session);

// Puts the clipboard text of the selection on the clipboard (nothing when nothing is selected).
void CopyEntities(TClientSession& session);

// Loads the entities of the clipboard text under the session's selected entity (or, in form
// mode, reloads that form from it) and answers the entities pasted. Outside form mode the pasted
// group's top-left corner lands on the selection's point and the first one gets the focus.
// Errors: the object dump's reading errors, "Ошибка в содержимом буфера обмена" for a record of
// another shape or a form record with several entities, "Режим вставки формы. Необходимо указать
// форму." for a form record pasted onto something that is not shown as a form, the entity
// loader's errors (the entities pasted before the failing one stay).
std::vector<TCustomScenarioEntity*> PasteEntities(TClientSession& session,
                                                  const std::string& text);

// A decoration label with the text, placed under the session's selected entity at the
// selection's point when that entity is a designer or constructor form (design-menu kind 1 or 2);
// nil on any other target, and while the label class is not registered or the components' label
// text hook is empty. On a failure the label is freed and the error passes on.
TCustomScenarioEntity* PasteText(TClientSession& session, const std::string& text);

// The "Paste" action: records the design change for the selected entity, then pastes the
// clipboard's text as entities (an object dump) or as a label. Nothing without a selected entity
// or with an empty clipboard.
void PasteFromClipboard(TClientSession& session);

class TEntityClipboardPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TEntityClipboardPlugin, TCoreClientPlugin)
  explicit TEntityClipboardPlugin(plat::TComponent* owner = nullptr);
  ~TEntityClipboardPlugin() override;

  // Makes the two design actions (client applications only).
  void AfterConstruction() override;
  // Registers "Copy" and "Paste" with the session.
  void SessionOpened() override;

  // Nil outside a client application.
  TDesignAction* CopyAction() const { return FCopyAction; }
  TDesignAction* PasteAction() const { return FPasteAction; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TDesignAction* FCopyAction = nullptr;   // owned as a component
  TDesignAction* FPasteAction = nullptr;  // owned as a component
};

// Offers nothing in run mode or without a selected entity; otherwise "Copy", and "Paste" while
// the clipboard holds text.
class TEntityClipboardMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TEntityClipboardMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The plug-in and its mapper (the module's start; repeatable).
void RegisterEntityClipboardClasses();

}  // namespace kr

/*
 * Runs the scheme editor's menu commands against a params record that carries the manager, root
 * element, store, selection and target control. A command takes the selected elements and the
 * object-model metadata, often asks through a dialog, and then calls the shared operations, which
 * build elements through the manager, place them under the root or a given parent and mark them to
 * be shown. Saving and opening go through the store, whose folder is shared by the file commands
 * and the choosers. Opening and deleting replace or remove elements, so they set the reload flag,
 * and element pointers taken earlier must not be used afterwards. Commands check their
 * preconditions again when executed and raise an error if one fails.
 */
#include "charts/schemes/scheme_commands.h"

#include <memory>
#include <string>

#include "charts/schemes/scheme_file.h"
#include "components/base/form_entity.h"
#include "components/design/design_forms.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer/formdesign/constructor_plugin.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/classes/class_dialogs.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_declarations.h"
#include "ui/controls/form.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

TKRSchemeElementCustom& RootOf(TKrschActionParams& params) {
  if (!params.Root) RaiseError("Нет схемы");
  return *params.Root;
}

TKrschemeStore& StoreOf(TKrschActionParams& params) {
  if (!params.Store) RaiseError("Нет хранилища схем");
  return *params.Store;
}

// Answers false for two or more selected elements even when they are of the wanted kind, and for a
// single selection whose element is not found.
bool OneSelectedOfKind(TKrschActionParams& params, std::uint8_t kind) {
  if (params.SelectedCount() != 1) return false;
  TKRSchemeElementCustom* element = params.FirstSelected();
  return element && element->Kind() == kind;
}

// Nothing selected, or one element that is not a scheme link.
bool FreeOrOneNotLink(TKrschActionParams& params) {
  if (params.SelectedCount() == 0) return true;
  if (params.SelectedCount() != 1) return false;
  TKRSchemeElementCustom* element = params.FirstSelected();
  return element && element->Kind() != skSchemeRef;
}

// The cast is unchecked, so the element must be of kind skClass. Callers either test the kind
// first or take the element from a list filtered by that kind.
std::int32_t ClassIDT(const TKRSchemeElementCustom& element) {
  return static_cast<const TKRSchemeEntityClass*>(element.Entity())->IDT;
}

// Raises both without a constructor and with one that has no declaration yet, so callers can use
// the result at once.
TMetaConstructor& Constructor() {
  TMetaConstructor* mc = OMGlobal().Constructor();
  if (!mc || !mc->GetDeclaration()) RaiseError("Нет метаданных");
  return *mc;
}

// Also called with its result dropped, as a check: a scheme element holds only the class number,
// which need not be found in the current metadata. Calling it before a dialog is made keeps the
// user from filling in a dialog for a missing class.
TType* ClassOrRaise(std::int32_t idt) {
  TType* type = SchemeClassOrNil(idt);
  if (!type) RaiseErrorFmt("Нет класса с номером %d", {idt});
  return type;
}

// The class is looked up first, so a missing class and a missing attribute give different
// messages, and type->Name can be read for the second one.
TAttr* AttrOrRaise(std::int32_t idt, std::int32_t ida) {
  TType* type = ClassOrRaise(idt);
  TAttr* attr = SchemeAttrOrNil(idt, ida);
  if (!attr) RaiseErrorFmt("Нет атрибута %d у класса \"%s\"", {ida, type->Name});
  return attr;
}

// The standard class "Стандартный класс", the base of the classes the scheme creates.
constexpr std::int32_t kStandardClassIDT = 31;

// The selected class element, or the clear error of a command that needs one.
TKRSchemeElementCustom& SelectedClass(TKrschActionParams& params) {
  TKRSchemeElementCustom* element = params.FirstSelected();
  if (!element || element->Kind() != skClass) RaiseError("Не выбран класс");
  return *element;
}

// Gives null without a client, for a session of another type and for a session being destroyed, so
// callers have one test for all three.
TClientSession* CurrentClientSession() {
  TClientApplication* client = ClientApplication();
  auto* session = client ? dynamic_cast<TClientSession*>(client->GetClientSession()) : nullptr;
  return session && !session->IsDestroying() ? session : nullptr;
}

// A dialog on the client's main panel, centred on the screen.
void OnMainPanelCentred(TKRCustomForm& dialog) {
  if (plat::TWinControl* main = DesignerMainParent()) dialog.SetParent(main);
  dialog.SetPositionMode(pmScreenCenter);
}

// A dialog on the client's main panel next to the params' target (centred without one).
void OnMainPanelNextToTarget(TKRCustomForm& dialog, TKrschActionParams& params) {
  if (plat::TWinControl* main = DesignerMainParent()) dialog.SetParent(main);
  if (params.Target) {
    dialog.SetTarget(params.Target);
    dialog.SetPositionMode(pmNextToTarget);
  } else {
    dialog.SetPositionMode(pmScreenCenter);
  }
}

// The placement dialog for the class's attributes, with those already placed on the session's
// selected design component disabled, at the session selection's point; the ticked attribute
// addresses in the dialog's order, empty when the user cancels.
std::vector<std::unique_ptr<TOMAttrAddr>> ChooseClassAttrs(std::int32_t idt) {
  // Only the check matters here: an unknown class raises before the dialog appears.
  ClassOrRaise(idt);
  TClientSession* session = CurrentClientSession();
  // Declared before the dialog and therefore destroyed after it, since the dialog is given a
  // pointer to the analyzer's list of placed addresses. Without a session or a selected component
  // no place is set.
  TPlaceAnalyzer analyzer;
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (selected) analyzer.SetPlace(selected);
  std::vector<std::unique_ptr<TOMAttrAddr>> chosen;
  auto dialog = std::make_unique<TOMPlaceEntityDialog>();
  const TOMTypeAddr classAddr(idt);
  dialog->SetClassAddr(&classAddr);
  dialog->SetClassOnly(true);
  dialog->SetPlacedAddrs(&analyzer.Placed());
  plat::TWinControl* main = DesignerMainParent();
  if (main) dialog->SetParent(main);
  if (session && main) {
    // The selection's point is in screen coordinates, while the dialog is a child of the main
    // panel and needs the panel's own ones. This is why the branch requires the panel as well as
    // the session.
    const plat::TPoint at = main->ScreenToClient(session->Selection()->Point);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
    dialog->SetPositionMode(pmKeepInParent);
  } else {
    dialog->SetPositionMode(pmScreenCenter);
  }
  if (dialog->ShowModal() != mrOk) return chosen;
  const TValueList& addresses = dialog->GetSelectedAddrs();
  // The result outlives the dialog, so the addresses are cloned. Values that are not attribute
  // addresses are passed over.
  for (int i = 0; i < addresses.Count(); ++i)
    if (auto* address = dynamic_cast<const TOMAttrAddr*>(addresses.GetValue(i)))
      chosen.push_back(CloneOMAddr(address));
  return chosen;
}

// The class-creation dialog making a successor of the base class; the new class's IDT, 0 when
// the user cancels.
std::int32_t CreateClassOf(std::int32_t baseIDT) {
  auto dialog = std::make_unique<TOMClassCreateDialog>();
  dialog->SetBaseType(std::make_unique<TOMTypeAddr>(baseIDT));
  dialog->Action = ccaSubclass;
  OnMainPanelCentred(*dialog);
  if (dialog->ShowModal() != mrOk || !dialog->ResultAddr()) return 0;
  return dialog->ResultAddr()->IDT;
}

}  // namespace

// --- shared operations -----------------------------------------------------------------------

TKRSchemeElementCustom* PlaceClass(TKrschActionParams& params, std::int32_t idt) {
  // The manager must be set in params; only a missing root raises the error of RootOf.
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom* element = m.Place(RootOf(params), m.NewClass(params, idt), nullptr);
  m.MarkToShow(*element, params, false);
  return element;
}

TKRSchemeElementCustom* PlaceAttr(TKrschActionParams& params, std::int32_t idt,
                                  std::int32_t ida) {
  // The parent is the first selected element at the time of the call, so a caller placing several
  // attributes relies on the selection staying the same between calls.
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom* element =
      m.Place(RootOf(params), m.NewAttr(params, idt, ida), params.FirstSelected());
  m.MarkToShow(*element, params, false);
  return element;
}

void PlaceRelation(TKrschActionParams& params, TKRSchemeElementCustom* a, std::int32_t element,
                   std::int32_t ida, std::int32_t idt, TKRSchemeElementCustom* b) {
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom& root = RootOf(params);
  // The checks and the search for the opposite end come before NewRelation, so a wrong attribute
  // raises while the scheme still has neither end.
  TAttr* x = AttrOrRaise(idt, ida);
  if (!TMetaConstructor::IsRelationAttr(x)) RaiseError("Атрибут не является концом отношения");
  // Turns the relation round so that it is described from the end with direction 0. For example,
  // class 40, attribute 7 with direction 1, whose opposite is attribute 3 of class 52: a and b are
  // swapped, idt becomes 52 and ida 3, so end 1 goes into the element that was passed as b.
  // Elements and numbers must change together, or an end would land in the wrong class's element.
  if (TMetaConstructor::RelationDirection(x) != 0) {
    TType* other = nullptr;
    TAttr* reverse = Constructor().OppositeAttr(ClassOrRaise(idt), ida, &other);
    if (!reverse || !other) RaiseError("Атрибут не является концом отношения");
    std::swap(a, b);
    idt = other->IDT;
    ida = reverse->IDA;
  }
  // Both ends are made by one call from the same numbers, then handed over separately: the first
  // to a, the second to b, as they stand after a possible swap.
  auto ends = m.NewRelation(idt, ida, element);
  TKRSchemeElementCustom* end1 = m.Place(root, std::move(ends.first), a);
  TKRSchemeElementCustom* end2 = m.Place(root, std::move(ends.second), b);
  m.MarkToShow(*end1, params, false);
  m.MarkToShow(*end2, params, false);
}

void SaveScheme(TKrschActionParams& params, std::string_view name) {
  TKRSchemeElementCustom& root = RootOf(params);
  TKrschemeStore& store = StoreOf(params);
  // With "D:\plans\sales" the folder becomes "D:\plans" and the file "sales.krs"; "sales.old"
  // keeps its extension. A name without a folder leaves the store's folder alone, which is how a
  // plain save writes to the folder in use.
  std::string file = ExtractFileName(name);
  const std::string folder = ExtractFileDir(name);
  if (!folder.empty()) store.SetFolder(folder);
  if (!file.empty() && ExtractFileExt(file).empty()) file += ".krs";
  // SaveTo receives no file name, so the root must already bear the new one, and the store its
  // folder, before writing starts.
  root.SetName(file);
  std::unique_ptr<TContainerIndexKeeper> keeper = store.NewKeeper();
  root.SaveTo(store, *keeper);
}

void OpenScheme(TKrschActionParams& params, std::string_view name) {
  TKRSchemeElementCustom& root = RootOf(params);
  // The reading must finish before the children are cleared: an error in it leaves the shown
  // scheme whole.
  std::unique_ptr<TKRSchemeElementCustom> read = ReadScheme(StoreOf(params), name);
  root.ClearChildren();
  // The content moves into the existing root object, so references to the root stay valid, while
  // pointers to its former children do not.
  root.TakeContentOf(*read);
  params.SetReload();
}

// --- commands --------------------------------------------------------------------------------

void TKrschActionSave::Execute(TKrschActionParams& params) {
  SaveScheme(params, RootOf(params).Name());
}

void TKrschActionOpen::Execute(TKrschActionParams& params) {
  plat::TFileDialogOptions options;
  options.Filter = kSchemeFileFilter;
  options.InitialDir = StoreOf(params).GetFolder();
  std::string file;
  if (!plat::ExecuteOpenFileDialog(options, file)) return;
  // Set before the scheme is read, so the store and later choosers work in the folder the user
  // picked.
  StoreOf(params).SetFolder(ExtractFileDir(file));
  OpenScheme(params, file);
}

bool TKrschActionSaveAs::IsEnabled(TKrschActionParams& params) {
  return params.Root && !params.Root->Name().empty();
}

// The chosen path includes its folder, so SaveScheme switches the store to it and later plain
// saves go there too.
void TKrschActionSaveAs::Execute(TKrschActionParams& params) {
  plat::TFileDialogOptions options;
  options.Filter = kSchemeFileFilter;
  options.InitialDir = StoreOf(params).GetFolder();
  options.FileName = RootOf(params).Name();
  std::string file;
  if (!plat::ExecuteSaveFileDialog(options, file)) return;
  SaveScheme(params, file);
}

bool TKrschActionPutText::IsEnabled(TKrschActionParams& params) {
  return FreeOrOneNotLink(params);
}

void TKrschActionPutText::Execute(TKrschActionParams& params) {
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom& root = RootOf(params);
  // The new text goes into the selected element, or straight under the root when nothing is
  // selected.
  TKRSchemeElementCustom* parent = params.FirstSelected();
  TKRSchemeElementCustom* element = m.Place(root, m.NewText(params), parent ? parent : &root);
  m.MarkToShow(*element, params, false);
}

void TKrschActionDeleteSelection::Execute(TKrschActionParams& params) {
  // A total of one is deleted without a question; from two on the user must confirm, and a refusal
  // leaves before anything is touched.
  const int total = params.SelectedTotal();
  if (total > 1 &&
      !AskYesNo("Удаление", plat::Format("Удалить %d элементов схемы?", {total}), params.Target))
    return;
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom& root = RootOf(params);
  // Ids first: an earlier deletion may take a later selected element along.
  std::vector<std::string> ids;
  // Selection items are numbered from 1, hence the loop from 1 to the count inclusive.
  for (int i = 1; i <= params.SelectedCount(); ++i) ids.push_back(params.Selection->Item(i));
  // Each id is looked up again right before its deletion. If a parent and its child are both
  // selected and the parent goes first, the child's id finds nothing and is skipped, where a
  // stored pointer would dangle.
  for (const std::string& id : ids)
    if (TKRSchemeElementCustom* element = m.FindById(&root, id)) m.Delete(root, element);
  params.SetReload();
}

bool TKrschActionPutSchemeRef::IsEnabled(TKrschActionParams& params) {
  return FreeOrOneNotLink(params);
}

void TKrschActionPutSchemeRef::Execute(TKrschActionParams& params) {
  plat::TFileDialogOptions options;
  options.Filter = kSchemeFileFilter;
  options.InitialDir = StoreOf(params).GetFolder();
  std::string file;
  if (!plat::ExecuteOpenFileDialog(options, file)) return;
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom& root = RootOf(params);
  TKRSchemeElementCustom* parent = params.FirstSelected();
  // The link keeps only the file part of the chosen path and the store's folder is not changed.
  // The command that follows a link passes this bare name to the store.
  TKRSchemeElementCustom* element =
      m.Place(root, m.NewSchemeRef(params, ExtractFileName(file)), parent ? parent : &root);
  m.MarkToShow(*element, params, false);
}

bool TKrschActionSchemeRefGo::IsEnabled(TKrschActionParams& params) {
  return OneSelectedOfKind(params, skSchemeRef);
}

void TKrschActionSchemeRefGo::Execute(TKrschActionParams& params) {
  TKRSchemeElementCustom* link = params.FirstSelected();
  if (!link || link->Kind() != skSchemeRef) RaiseError("Не выбрана ссылка на схему");
  // The name is copied into a string because the link belongs to the scheme that OpenScheme
  // clears; a reference into it would not survive the change.
  const std::string name = static_cast<TKRSchemeEntitySchemeRef*>(link->Entity())->FileName;
  // A missing scheme is refused before anything is saved: the shown one stays as it is.
  if (!StoreOf(params).Exists(name)) RaiseError("Нет такой схемы: " + name);
  // The current scheme is saved without asking before it is replaced. If saving raises, the linked
  // scheme is not opened and the shown one remains.
  SaveScheme(params, RootOf(params).Name());
  OpenScheme(params, name);
  params.SetReload();
}

bool TKrschActionShowAllClassRelation::IsEnabled(TKrschActionParams& params) {
  return OneSelectedOfKind(params, skClass);
}

// Works from the other side of the relations: for every other class element it walks that class's
// attributes, picks the relation ends whose value type is the selected class, finds the opposite
// attribute in the selected class and places the relation between the two elements. Classes not in
// the scheme are therefore never brought in.
void TKrschActionShowAllClassRelation::Execute(TKrschActionParams& params) {
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom& root = RootOf(params);
  TKRSchemeElementCustom* c = params.FirstSelected();
  if (!c || c->Kind() != skClass) RaiseError("Не выбран класс");
  TType* t = ClassOrRaise(ClassIDT(*c));
  TMetaConstructor& mc = Constructor();
  // Both lists are taken before anything is placed.
  const std::vector<TKRSchemeElementCustom*> others = m.ChildrenOfKinds(root, {skClass}, {c});
  const std::vector<TKRSchemeElementCustom*> points =
      m.ChildrenOfKinds(*c, {skRelationPoint1, skRelationPoint2});
  // Compares class and attribute numbers with the ends the selected element held at the start.
  // Ends placed during this run are not in that list, so two elements of the same other class each
  // get their relation.
  auto alreadyIn = [&](std::int32_t ida) {
    for (const TKRSchemeElementCustom* point : points) {
      const auto* end = static_cast<const TKRSchemeEntityRelationPoint*>(point->Entity());
      if (end->IDT == t->IDT && end->IDA == ida) return true;
    }
    return false;
  };
  for (TKRSchemeElementCustom* d : others) {
    // A class element whose number is not in the metadata is skipped here, so one stale element
    // does not stop the rest. Another element of the selected class itself is skipped as well.
    TType* u = SchemeClassOrNil(ClassIDT(*d));
    if (!u || u == t) continue;
    // NextAttr starts from null and moves x on at each call, so every continue below goes to the
    // next attribute of u.
    TAttr* x = nullptr;
    while (u->NextAttr(x)) {
      if (!TMetaConstructor::IsRelationAttr(x)) continue;
      // Only attributes with the state amrsBase in u count, and their value type must be exactly
      // the selected class: a relation pointing to its base class is not taken.
      if (u->Attrs->StateByIDA(x->IDA) != amrsBase || x->ValueType() != t) continue;
      TAttr* y = mc.OppositeAttr(u, x->IDA, nullptr);
      // The opposite attribute must meet the same state in the selected class. HasIDA is asked
      // before StateByIDA, and the last test makes sure that the number leads to this very
      // attribute object in t.
      if (!y || !t->HasIDA(y->IDA) || t->Attrs->StateByIDA(y->IDA) != amrsBase ||
          t->AttrByIDAOrNil(y->IDA) != y)
        continue;
      if (alreadyIn(y->IDA)) continue;
      // Described from the selected class's side, matching the numbers alreadyIn compares.
      // PlaceRelation may still turn the ends round according to the direction of y.
      PlaceRelation(params, c, 0, y->IDA, t->IDT, d);
    }
  }
}

bool TKrschActionPutClass::IsEnabled(TKrschActionParams& params) {
  return params.Root && params.SelectedCount() == 0;
}

void TKrschActionPutClass::Execute(TKrschActionParams& params) {
  // Called only for its check, so that a missing root raises before the dialog opens.
  RootOf(params);
  auto dialog = std::make_unique<TKRTypeHierarchySelectDialog>();
  OnMainPanelCentred(*dialog);
  dialog->Manager()->Refill();
  if (dialog->ShowModal() != mrOk) return;
  const TOMTypeAddr* chosen = dialog->GetSelectedType();
  // The dialog can be accepted with no class selected; nothing is placed then.
  if (!chosen) return;
  PlaceClass(params, chosen->IDT);
}

bool TKrschActionOneClassCustom::IsEnabled(TKrschActionParams& params) {
  return OneSelectedOfKind(params, skClass);
}

void TKrschActionClassPropperties::Execute(TKrschActionParams& params) {
  const std::int32_t idt = ClassIDT(SelectedClass(params));
  ClassOrRaise(idt);
  auto dialog = std::make_unique<TOMClassPropsDialog>();
  dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(idt));
  OnMainPanelNextToTarget(*dialog, params);
  dialog->ShowModal();
}

void TKrschActionClassConstructorForm::Execute(TKrschActionParams& params) {
  const std::int32_t idt = ClassIDT(SelectedClass(params));
  ClassOrRaise(idt);
  TOMForm* form = FindTypeForm(TOMTypeAddr(idt), ftConstruct, fkNone);
  if (!form) RaiseError(kNoConstructFormText);
  std::unique_ptr<TOMFormAddr> address = form->FormAddr();
  // The address is only lent here, so it is still owned and can be moved into the request below.
  // The session is needed only when the form has to be opened.
  if (BringOpenFormToFront(address.get())) return;
  TClientSession* session = CurrentClientSession();
  if (!session) RaiseError("Нет сеанса клиента");
  TFormLoadParams request;
  request.SetValue(std::move(address));
  request.OpeningControl = params.Target;
  session->RegisterForm(request);
}

void TKrschActionPutAttr::Execute(TKrschActionParams& params) {
  const std::int32_t idt = ClassIDT(SelectedClass(params));
  // A cancelled dialog gives an empty list and the loop does nothing. PlaceAttr puts each
  // attribute into the first selected element, the same one whose class was offered in the dialog.
  for (const auto& address : ChooseClassAttrs(idt)) PlaceAttr(params, idt, address->IDA);
}

bool TKrschActionAttrPropperties::IsEnabled(TKrschActionParams& params) {
  return OneSelectedOfKind(params, skAttr);
}

void TKrschActionAttrPropperties::Execute(TKrschActionParams& params) {
  TKRSchemeElementCustom* element = params.FirstSelected();
  if (!element || element->Kind() != skAttr) RaiseError("Не выбран атрибут");
  const auto* entity = static_cast<const TKRSchemeEntityAttr*>(element->Entity());
  // Both numbers are checked before the dialog is created, so an attribute missing from the
  // metadata gives an error message and no window.
  AttrOrRaise(entity->IDT, entity->IDA);
  // Freed here when setting it up fails; once shown, it frees itself when closed.
  auto dialog = std::make_unique<TOMAttrPropDialog>(nullptr);
  OnMainPanelNextToTarget(*dialog, params);
  dialog->SetAttrAddr(std::make_unique<TOMAttrAddr>(entity->IDT, entity->IDA, 0));
  dialog->SetVisible(true);
  dialog.release()->BringToFront();
}

void TKrschActionMakeClass::Execute(TKrschActionParams& params) {
  // The root is checked before the dialog because accepting it creates a class in the metadata; a
  // later error would leave that class without its element in the scheme.
  RootOf(params);
  if (const std::int32_t idt = CreateClassOf(kStandardClassIDT)) PlaceClass(params, idt);
}

void TKrschActionMakeClassOffspring::Execute(TKrschActionParams& params) {
  RootOf(params);
  const std::int32_t base = ClassIDT(SelectedClass(params));
  ClassOrRaise(base);
  if (const std::int32_t idt = CreateClassOf(base)) PlaceClass(params, idt);
}

void TKrschActionMakeAttr::Execute(TKrschActionParams& params) {
  // As with creating a class, root, selection and class are checked before the dialog can create
  // the attribute.
  RootOf(params);
  const std::int32_t idt = ClassIDT(SelectedClass(params));
  ClassOrRaise(idt);
  auto dialog = std::make_unique<TOMAttrCreateDialog>();
  dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(idt));
  OnMainPanelCentred(*dialog);
  if (dialog->ShowModal() != mrOk || !dialog->CreatedAttr()) return;
  PlaceAttr(params, idt, dialog->CreatedAttr()->IDA);
}

// The order of selection matters: the first element must be a class, as its attributes are the
// ones offered, and the second takes the other end.
bool TKrschActionPutRelation::IsEnabled(TKrschActionParams& params) {
  if (params.SelectedCount() != 2) return false;
  TKRSchemeElementCustom* first = params.FirstSelected();
  return first && first->Kind() == skClass;
}

void TKrschActionPutRelation::Execute(TKrschActionParams& params) {
  TKRSchemeElementCustom* a = &SelectedClass(params);
  const std::int32_t idt = ClassIDT(*a);
  TKRSchemeElementCustom* b = params.SecondSelected();
  if (!b) RaiseError("Не выбран второй элемент");
  // Several ticked attributes give several relations between the same two elements. The element
  // number of each address is passed on, so it reaches both ends.
  for (const auto& address : ChooseClassAttrs(idt)) {
    // A ticked attribute that is no relation end has no second end: it is left out.
    TAttr* attr = SchemeAttrOrNil(idt, address->IDA);
    if (!attr || !TMetaConstructor::IsRelationAttr(attr)) continue;
    PlaceRelation(params, a, address->Elem, address->IDA, idt, b);
  }
}

void RegisterSchemeCommands() {
  // The popup menu's order.
  struct TEntry {
    // A plain function pointer is enough because the lambdas made by the macro capture nothing.
    std::unique_ptr<TKrschAction> (*Make)();
    const char* Name;
    const char* Caption;
    const char* Category;
  };
// The registered name is the class name turned into text by #cls, so renaming a command class also
// changes the name it is registered under.
#define KR_SCHEME_COMMAND(cls, caption, category) \
  {[]() -> std::unique_ptr<TKrschAction> { return std::make_unique<cls>(); }, #cls, caption, category}
  static const TEntry entries[] = {
      KR_SCHEME_COMMAND(TKrschActionPutClass, "Разместить класс", "Сущности ОМ"),
      KR_SCHEME_COMMAND(TKrschActionSave, "Сохранить", "Main"),
      KR_SCHEME_COMMAND(TKrschActionOpen, "Загрузить", "Main"),
      KR_SCHEME_COMMAND(TKrschActionSaveAs, "Сохранить как", "Main"),
      KR_SCHEME_COMMAND(TKrschActionClassPropperties, "Свойства класса", "Сущности ОМ"),
      KR_SCHEME_COMMAND(TKrschActionClassConstructorForm, "Конструкторская форма", "Сущности ОМ"),
      KR_SCHEME_COMMAND(TKrschActionPutAttr, "Разместить атрибут", "Сущности ОМ"),
      KR_SCHEME_COMMAND(TKrschActionPutText, "Разместить текст", ""),
      KR_SCHEME_COMMAND(TKrschActionDeleteSelection, "Удалить", ""),
      KR_SCHEME_COMMAND(TKrschActionAttrPropperties, "Свойства атрибута", ""),
      KR_SCHEME_COMMAND(TKrschActionPutSchemeRef, "Разместить ссылку на схему", ""),
      KR_SCHEME_COMMAND(TKrschActionSchemeRefGo, "Перейти", ""),
      KR_SCHEME_COMMAND(TKrschActionMakeClass, "Создать класс", ""),
      KR_SCHEME_COMMAND(TKrschActionMakeClassOffspring, "Создать наследника", ""),
      KR_SCHEME_COMMAND(TKrschActionMakeAttr, "Создать атрибут", ""),
      KR_SCHEME_COMMAND(TKrschActionPutRelation, "Разместить отношение", ""),
      KR_SCHEME_COMMAND(TKrschActionShowAllClassRelation, "Выложить все отношения класса", ""),
  };
#undef KR_SCHEME_COMMAND
  // Each command object is created here and handed to the registry, in the order of the table; a
  // new command takes its menu position from its row.
  for (const TEntry& entry : entries)
    TKrschemeManager::RegisterCommand(entry.Make(), entry.Name, entry.Caption, entry.Category);
}

}  // namespace kr

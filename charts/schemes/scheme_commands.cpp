#include "charts/schemes/scheme_commands.h"

#include <memory>
#include <string>

#include "charts/schemes/scheme_file.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "platform/gui/hooks.h"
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

std::int32_t ClassIDT(const TKRSchemeElementCustom& element) {
  return static_cast<const TKRSchemeEntityClass*>(element.Entity())->IDT;
}

TMetaConstructor& Constructor() {
  TMetaConstructor* mc = OMGlobal().Constructor();
  if (!mc || !mc->GetDeclaration()) RaiseError("Нет метаданных");
  return *mc;
}

TType* ClassOrRaise(std::int32_t idt) {
  TType* type = SchemeClassOrNil(idt);
  if (!type) RaiseErrorFmt("Нет класса с номером %d", {idt});
  return type;
}

TAttr* AttrOrRaise(std::int32_t idt, std::int32_t ida) {
  TType* type = ClassOrRaise(idt);
  TAttr* attr = SchemeAttrOrNil(idt, ida);
  if (!attr) RaiseErrorFmt("Нет атрибута %d у класса \"%s\"", {ida, type->Name});
  return attr;
}

}  // namespace

// --- shared operations -----------------------------------------------------------------------

TKRSchemeElementCustom* PlaceClass(TKrschActionParams& params, std::int32_t idt) {
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom* element = m.Place(RootOf(params), m.NewClass(params, idt), nullptr);
  m.MarkToShow(*element, params, false);
  return element;
}

TKRSchemeElementCustom* PlaceAttr(TKrschActionParams& params, std::int32_t idt,
                                  std::int32_t ida) {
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
  TAttr* x = AttrOrRaise(idt, ida);
  if (!TMetaConstructor::IsRelationAttr(x)) RaiseError("Атрибут не является концом отношения");
  if (TMetaConstructor::RelationDirection(x) != 0) {
    TType* other = nullptr;
    TAttr* reverse = Constructor().OppositeAttr(ClassOrRaise(idt), ida, &other);
    if (!reverse || !other) RaiseError("Атрибут не является концом отношения");
    std::swap(a, b);
    idt = other->IDT;
    ida = reverse->IDA;
  }
  auto ends = m.NewRelation(idt, ida, element);
  TKRSchemeElementCustom* end1 = m.Place(root, std::move(ends.first), a);
  TKRSchemeElementCustom* end2 = m.Place(root, std::move(ends.second), b);
  m.MarkToShow(*end1, params, false);
  m.MarkToShow(*end2, params, false);
}

void SaveScheme(TKrschActionParams& params, std::string_view name) {
  TKRSchemeElementCustom& root = RootOf(params);
  TKrschemeStore& store = StoreOf(params);
  std::string file = ExtractFileName(name);
  const std::string folder = ExtractFileDir(name);
  if (!folder.empty()) store.SetFolder(folder);
  if (!file.empty() && ExtractFileExt(file).empty()) file += ".krs";
  root.SetName(file);
  std::unique_ptr<TContainerIndexKeeper> keeper = store.NewKeeper();
  root.SaveTo(store, *keeper);
}

void OpenScheme(TKrschActionParams& params, std::string_view name) {
  TKRSchemeElementCustom& root = RootOf(params);
  std::unique_ptr<TKRSchemeElementCustom> read = ReadScheme(StoreOf(params), name);
  root.ClearChildren();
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
  StoreOf(params).SetFolder(ExtractFileDir(file));
  OpenScheme(params, file);
}

bool TKrschActionSaveAs::IsEnabled(TKrschActionParams& params) {
  return params.Root && !params.Root->Name().empty();
}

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
  TKRSchemeElementCustom* parent = params.FirstSelected();
  TKRSchemeElementCustom* element = m.Place(root, m.NewText(params), parent ? parent : &root);
  m.MarkToShow(*element, params, false);
}

void TKrschActionDeleteSelection::Execute(TKrschActionParams& params) {
  const int total = params.SelectedTotal();
  if (total > 1 &&
      !AskYesNo("Удаление", plat::Format("Удалить %d элементов схемы?", {total}), params.Target))
    return;
  TKrschemeManager& m = *params.Manager;
  TKRSchemeElementCustom& root = RootOf(params);
  // Ids first: an earlier deletion may take a later selected element along.
  std::vector<std::string> ids;
  for (int i = 1; i <= params.SelectedCount(); ++i) ids.push_back(params.Selection->Item(i));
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
  const std::string name = static_cast<TKRSchemeEntitySchemeRef*>(link->Entity())->FileName;
  // A missing scheme is refused before anything is saved: the shown one stays as it is.
  if (!StoreOf(params).Exists(name)) RaiseError("Нет такой схемы: " + name);
  SaveScheme(params, RootOf(params).Name());
  OpenScheme(params, name);
  params.SetReload();
}

bool TKrschActionShowAllClassRelation::IsEnabled(TKrschActionParams& params) {
  return OneSelectedOfKind(params, skClass);
}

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
  auto alreadyIn = [&](std::int32_t ida) {
    for (const TKRSchemeElementCustom* point : points) {
      const auto* end = static_cast<const TKRSchemeEntityRelationPoint*>(point->Entity());
      if (end->IDT == t->IDT && end->IDA == ida) return true;
    }
    return false;
  };
  for (TKRSchemeElementCustom* d : others) {
    TType* u = SchemeClassOrNil(ClassIDT(*d));
    if (!u || u == t) continue;
    TAttr* x = nullptr;
    while (u->NextAttr(x)) {
      if (!TMetaConstructor::IsRelationAttr(x)) continue;
      if (u->Attrs->StateByIDA(x->IDA) != amrsBase || x->ValueType() != t) continue;
      TAttr* y = mc.OppositeAttr(u, x->IDA, nullptr);
      if (!y || !t->HasIDA(y->IDA) || t->Attrs->StateByIDA(y->IDA) != amrsBase ||
          t->AttrByIDAOrNil(y->IDA) != y)
        continue;
      if (alreadyIn(y->IDA)) continue;
      PlaceRelation(params, c, 0, y->IDA, t->IDT, d);
    }
  }
}

void RegisterSchemeCommands() {
  // The popup menu's order; the commands of the designer's dialogs take their places among
  // these when they are built.
  TKrschemeManager::RegisterCommand(std::make_unique<TKrschActionSave>(), "TKrschActionSave",
                                    "Сохранить", "Main");
  TKrschemeManager::RegisterCommand(std::make_unique<TKrschActionOpen>(), "TKrschActionOpen",
                                    "Загрузить", "Main");
  TKrschemeManager::RegisterCommand(std::make_unique<TKrschActionSaveAs>(), "TKrschActionSaveAs",
                                    "Сохранить как", "Main");
  TKrschemeManager::RegisterCommand(std::make_unique<TKrschActionPutText>(),
                                    "TKrschActionPutText", "Разместить текст", "");
  TKrschemeManager::RegisterCommand(std::make_unique<TKrschActionDeleteSelection>(),
                                    "TKrschActionDeleteSelection", "Удалить", "");
  TKrschemeManager::RegisterCommand(std::make_unique<TKrschActionPutSchemeRef>(),
                                    "TKrschActionPutSchemeRef", "Разместить ссылку на схему", "");
  TKrschemeManager::RegisterCommand(std::make_unique<TKrschActionSchemeRefGo>(),
                                    "TKrschActionSchemeRefGo", "Перейти", "");
  TKrschemeManager::RegisterCommand(std::make_unique<TKrschActionShowAllClassRelation>(),
                                    "TKrschActionShowAllClassRelation",
                                    "Выложить все отношения класса", "");
}

}  // namespace kr

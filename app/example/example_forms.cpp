// The example's forms stage. Each form store gets the forms in a session of its kind (the
// designers' store in a designer's session, the users' in a user's), run on a screen of its own so
// that no window shows. A form is made the way a designer makes it: the place-entity wizard's
// views choose a fitting field, column or grid for each attribute, the entity placer lines them
// up, the standard buttons go under them, and the form is saved once, whole. A form that holds a
// button is done (every example form has one); the desktop is made last, so a store whose desktop
// is done has every example form.
#include <memory>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "components/base/form_entity.h"
#include "components/buttons/standard_buttons.h"
#include "components/design/design_forms.h"
#include "components/design/place_entity.h"
#include "components/data/dp_prop.h"
#include "components/fields/ref_button.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_items.h"
#include "components/attr/dp_attr.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_forms.h"
#include "data/session/builtin_users.h"
#include "data/transactions/transaction_engine.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "foundation/registry/config_store.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/controls/button.h"
#include "ui/grids/cell_grid.h"

namespace kr {

namespace {

using namespace example;

// The screen the forms are laid out on: the desktop's size as a newcomer's window shows it.
constexpr plat::TSize kScreen{1280, 800};
constexpr plat::TRect kTreeBounds{10, 10, 290, 560};
constexpr plat::TRect kGridBounds{300, 10, 1000, 560};
constexpr std::int32_t kButtonsTop = 570, kButtonWidth = 100, kButtonHeight = 26;
constexpr std::int32_t kListGridWidth = 640, kListGridHeight = 400;
constexpr std::int32_t kRefButtonWidth = 200;

// The classes the forms show, and their attributes' addresses.
struct TFormsModel {
  TOMType* Category = nullptr;
  TOMType* Product = nullptr;
  TOMType* Superclass = nullptr;
  std::int32_t CategoryIDT = 0, ProductIDT = 0;

  TOMAttrAddr Attr(std::int32_t idt, const char* name) const {
    const TDeclaration* decl = GetCurrentMetaConstructor()->GetDeclaration();
    const TType* type = decl->TypeByIDT(idt);
    const TAttr* attr = type ? type->AttrByName(name) : nullptr;
    if (!attr) RaiseErrorFmt("В модели примера нет атрибута \"%s\"", {name});
    return TOMAttrAddr(idt, attr->IDA, 0);
  }
  TOMAttrAddr CategoryAttr(const char* name) const { return Attr(CategoryIDT, name); }
  TOMAttrAddr ProductAttr(const char* name) const { return Attr(ProductIDT, name); }
};

TFormsModel FindFormsModel() {
  const TDeclaration* decl = GetCurrentMetaConstructor()->GetDeclaration();
  const TType* category = decl->Types->TypeByName(kCategoryClass);
  const TType* product = decl->Types->TypeByName(kProductClass);
  if (!category || !product) RaiseError("В метаданных нет классов примера");
  TFormsModel model;
  model.CategoryIDT = category->IDT;
  model.ProductIDT = product->IDT;
  model.Category = OMGlobal().TypeByIDT(category->IDT);
  model.Product = OMGlobal().TypeByIDT(product->IDT);
  model.Superclass = OMGlobal().SuperclassType();
  if (!model.Category || !model.Product || !model.Superclass) {
    RaiseError("Классы примера не видны сессии");
  }
  return model;
}

// The class's not deleted form of that name and type; nil when none.
TOMForm* NamedForm(TOMType& type, const char* name, TFormType formType) {
  TOMForm* form = nullptr;
  while (type.NextForm(form)) {
    if (form->IsDeleted()) continue;
    const TFormDecl* decl = form->GetFormDecl();
    if (decl && decl->Name == name && decl->FormType == formType) return form;
  }
  return nullptr;
}

std::unique_ptr<TOMFormAddr> FormOf(TOMType& type, const char* name, TFormType formType,
                                    TFormKind formKind) {
  if (TOMForm* form = NamedForm(type, name, formType)) return form->FormAddr();
  return CreateTypeForm(type, name, formType, formKind);
}

bool HasButton(TCustomScenarioEntity& entity) {
  for (int i = 0; i < entity.GetChildCount(); ++i) {
    auto* child = dynamic_cast<TCustomScenarioEntity*>(entity.GetChild(i));
    if (dynamic_cast<TDActionButton*>(child) || (child && HasButton(*child))) return true;
  }
  return false;
}

// The stored password of a built-in user: the data start logs in as it (a server folder's users
// have passwords of their own by now).
std::string StoredPassword(const char* login) {
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  std::string password;
  try {
    TReadBlock block(GlobalTransactionEngine());
    const TUserEntities users = UserEntitiesOf(GlobalTransactionEngine().CurrentDeclaration());
    const TObjId user = FindUserByLogin(login);
    if (user == 0 || !users.PasswordAttr) RaiseErrorFmt("Нет пользователя \"%s\"", {login});
    password = ReadObjAttrStrByID(user, users.PasswordAttr->IDA, 0);
  } catch (...) {
    DataStarter().Stop();
    throw;
  }
  DataStarter().Stop();
  return password;
}

// One pass over a form store, in a session of that store's kind.
class TFormsPass {
 public:
  explicit TFormsPass(std::uint8_t loginKind) {
    const char* login = loginKind == lkDesigner ? "designer" : "user";
    const TUserLoginInfo info{login, StoredPassword(login), loginKind, ""};
    FApplication = std::make_unique<TClientApplication>();
    FApplication->Initialize();
    FApplication->StartSession(true, info);
    plat::Application().ProcessMessages();
    FSession = dynamic_cast<TClientSession*>(FApplication->GetClientSession());
    if (!FSession) RaiseError("Сессия для форм примера не открыта");
    for (auto& view : FOwnedViews = MakePlaceViews()) FViews.push_back(view.get());
  }
  ~TFormsPass() {
    try {
      if (FApplication) FApplication->StopSession();
    } catch (...) {
      // The pass's error, if any, is the one worth passing on.
    }
  }

  // Makes the forms this store lacks; the desktop's address.
  std::unique_ptr<TOMFormAddr> Run() {
    const TFormsModel model = FindFormsModel();
    Build(FormOf(*model.Product, kProductCardForm, ftClass, fkObject),
          [&](TDesignCustomForm& form) { MakeProductCard(form, model); });
    Build(FormOf(*model.Product, kProductListForm, ftClass, fkList),
          [&](TDesignCustomForm& form) { MakeList(form, model, false); });
    Build(FormOf(*model.Category, kCategoryCardForm, ftClass, fkObject),
          [&](TDesignCustomForm& form) { MakeCategoryCard(form, model); });
    Build(FormOf(*model.Category, kCategoryListForm, ftClass, fkList),
          [&](TDesignCustomForm& form) { MakeList(form, model, true); });
    std::unique_ptr<TOMFormAddr> desktop =
        FormOf(*model.Superclass, kDesktopForm, ftDesktop, fkNone);
    Build(desktop->Clone(), [&](TDesignCustomForm& form) { MakeDesktop(form, model); });
    return desktop;
  }

 private:
  template <class TMake>
  void Build(std::unique_ptr<TCustomValue> address, TMake make) {
    TFormLoadParams request;
    request.SetValue(std::move(address));
    FSession->RegisterForm(request);
    auto* form = dynamic_cast<TDesignCustomForm*>(request.Entity);
    if (!form) RaiseError("Форма примера не открылась");
    try {
      if (!HasButton(*form)) {
        make(*form);
        form->SaveForm();
      }
    } catch (...) {
      FreeEntity(form);
      throw;
    }
    FreeEntity(form);
  }

  // The entity a fitting view makes for the attribute on the parent, placed and shown; nil when
  // no view fits (the attribute is left out).
  TScenarioEntity* Place(TEntityPlacer& placer, TClDataSource* source, const TOMAttrAddr& attr) {
    const std::vector<TPlaceAttrView*> fit =
        SuitableViews(FViews, attr, false, placer.Parent, 0);
    if (fit.empty()) return nullptr;
    TPlaceRecord record;
    record.Master = source;
    record.Parent = dynamic_cast<TScenarioEntity*>(placer.Parent);
    record.AttrAddr = &attr;
    TScenarioEntity* entity = fit.front()->CreateEntity(record);
    try {
      if (auto* button = dynamic_cast<TDCustomRefButton*>(entity)) ShowCategoryName(*button, attr);
      placer.Place(entity);
      entity->ShowView();
    } catch (...) {
      FreeEntity(entity);
      throw;
    }
    return entity;
  }

  // A reference button to a category shows the name of the category chosen (its caption
  // switch reads it) and is wide enough for it.
  static void ShowCategoryName(TDCustomRefButton& button, const TOMAttrAddr& reference) {
    const std::string path = AttrPathText(&reference) + "." + EscapeAttrPathName(kCategoryName);
    std::unique_ptr<TOMAttrAddr> name = ParseAttrPath(path, TOMTypeAddr(reference.IDT));
    if (!name) return;
    if (TDPProp* caption = button.CaptionProp()) caption->SetReceiver(TDPAttr::CreateFor(*name));
    if (TKRButton* control = button.Button()) {
      control->SetBounds(control->Left(), control->Top(), kRefButtonWidth, kButtonHeight);
    }
  }

  // A grid over the list attribute of the source's object, placed, with a column per attribute.
  TDGrid* PlaceGrid(TEntityPlacer& placer, TClDataSource* source, const TOMAttrAddr& list,
                    const std::vector<TOMAttrAddr>& columns) {
    TDFGrid view;
    TPlaceRecord record;
    record.Master = source;
    record.Parent = dynamic_cast<TScenarioEntity*>(placer.Parent);
    record.AttrAddr = &list;
    auto* grid = dynamic_cast<TDGrid*>(view.CreateEntity(record));
    if (!grid) RaiseError("Таблица примера не создана");
    try {
      FillGrid(*grid, columns);
      placer.Place(grid);
      grid->ShowView();
    } catch (...) {
      FreeEntity(grid);
      throw;
    }
    return grid;
  }

  void FillGrid(TDGrid& grid, const std::vector<TOMAttrAddr>& columns) {
    TEntityPlacer placer;
    placer.Parent = &grid;
    auto* source = dynamic_cast<TClDataSource*>(grid.DataSource());
    for (const TOMAttrAddr& column : columns) Place(placer, source, column);
  }

  // The grid's columns in order take the widths (the last column fills the rest of the grid).
  static void SetColumnWidths(TDGrid& grid, const std::vector<std::int32_t>& widths) {
    std::size_t next = 0;
    for (int i = 0; i < grid.GetChildCount() && next < widths.size(); ++i) {
      auto* column = dynamic_cast<TDGridColumn*>(grid.GetChild(i));
      TGridColumn* header = column ? column->HeaderColumn() : nullptr;
      if (!header) continue;
      header->SetBounds(header->Left(), header->Top(), widths[next++], header->Height());
    }
  }

  template <class TButton>
  TButton* PutButton(TDesignCustomForm& form, TClDataSource* source, std::int32_t left,
                     std::int32_t top) {
    auto* button = new TButton(&form);
    try {
      button->SetParentEntity(&form);
      button->SetDataSource(source);
      button->BuildView();
      button->Button()->SetBounds(left, top, kButtonWidth, kButtonHeight);
      button->ShowView();
    } catch (...) {
      FreeEntity(button);
      throw;
    }
    return button;
  }

  // The standard buttons of a list in a row from the left.
  void PutListButtons(TDesignCustomForm& form, TClDataSource* source, std::int32_t left,
                      std::int32_t top) {
    PutButton<TDCreateButton>(form, source, left, top);
    PutButton<TDModifyButton>(form, source, left + kButtonWidth + 10, top);
    PutButton<TDDeleteButton>(form, source, left + 2 * (kButtonWidth + 10), top);
  }

  // Fields for the attributes one after another, then OK and Cancel under them.
  void MakeCard(TDesignCustomForm& form, const std::vector<TOMAttrAddr>& attrs) {
    auto* source = dynamic_cast<TClDataSource*>(form.DataSource());
    TEntityPlacer placer;
    placer.Parent = &form;
    placer.Point = {10, 10};
    for (const TOMAttrAddr& attr : attrs) Place(placer, source, attr);
    const std::int32_t top = placer.RowBottom + 15;
    PutButton<TDOkButton>(form, source, 10, top);
    PutButton<TDCancelButton>(form, source, 20 + kButtonWidth, top);
  }

  void MakeProductCard(TDesignCustomForm& form, const TFormsModel& model) {
    MakeCard(form, {model.ProductAttr(kProductName), model.ProductAttr(kProductCategory),
                    model.ProductAttr(kProductPrice), model.ProductAttr(kProductArrival),
                    model.ProductAttr(kProductInStock), model.ProductAttr(kProductPicture)});
  }

  void MakeCategoryCard(TDesignCustomForm& form, const TFormsModel& model) {
    MakeCard(form, {model.CategoryAttr(kCategoryName), model.CategoryAttr(kCategoryParent)});
  }

  // A list form: the grid it was made with gets the columns; the buttons go under it.
  void MakeList(TDesignCustomForm& form, const TFormsModel& model, bool categories) {
    TDGrid* grid = nullptr;
    for (int i = 0; i < form.GetChildCount() && !grid; ++i) {
      grid = dynamic_cast<TDGrid*>(form.GetChild(i));
    }
    if (!grid) RaiseError("Форма списка примера без таблицы");
    if (categories) {
      FillGrid(*grid, {model.CategoryAttr(kCategoryName), model.CategoryAttr(kCategoryParent)});
    } else {
      FillGrid(*grid, {model.ProductAttr(kProductName), model.ProductAttr(kProductPrice),
                       model.ProductAttr(kProductArrival), model.ProductAttr(kProductInStock)});
    }
    SetColumnWidths(*grid, categories ? std::vector<std::int32_t>{300}
                                      : std::vector<std::int32_t>{300, 100, 100});
    grid->Control()->SetBounds(10, 10, kListGridWidth, kListGridHeight);
    PutListButtons(form, dynamic_cast<TClDataSource*>(grid->DataSource()), 10,
                   20 + kListGridHeight);
  }

  static TClDataSource* NewSource(TDesignCustomForm& form, std::int32_t idt, bool list) {
    auto* source = dynamic_cast<TClDataSource*>(form.AddDataSource(true));
    if (!source) RaiseError("Источник данных примера не создан");
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(list);
    return source;
  }

  // The desktop: the tree of categories at the left; at the right the grid of the chosen
  // category's products with the standard buttons under it.
  void MakeDesktop(TDesignCustomForm& form, const TFormsModel& model) {
    // The catalogue's root category, found by its name: the tree's top level is its
    // sub-categories, and each category nests its own under it by the parent reference.
    TClDataSource* root = NewSource(form, model.CategoryIDT, true);
    const TOMAttrAddr rootName = model.CategoryAttr(kCategoryName);
    root->SetUserFilterText("%{" + AttrPathText(&rootName) + "} = \"" + kRootCategory + "\"");
    root->SetUserFilterUsed(true);
    TClDataSource* categories = NewSource(form, model.CategoryIDT, true);
    const TOMAttrAddr children = model.CategoryAttr(kCategoryChildren);
    if (!categories->AddMasterLink(root, &children, true)) {
      RaiseError("Связь категорий примера не создана");
    }

    auto* tree = new TDPTree(&form);
    try {
      tree->SetParentEntity(&form);
      tree->BuildView();
      tree->ShowView();
      auto list = std::make_unique<TDPTreeItemDSList>();
      list->SetDSIndex(categories->GetDirectoryIndex());
      list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(model.CategoryAttr(kCategoryParent)));
      auto name = std::make_unique<TDPTextField>();
      name->SetDataPart(TDPAttr::CreateFor(model.CategoryAttr(kCategoryName)));
      list->AddField(std::move(name));
      auto root = std::make_unique<TDPTreeItemRoot>();
      root->AddChild(std::move(list));
      tree->SetRootTemplate(std::move(root));
      // A category without sub-categories shows no "+": the tree looks under each collapsed
      // node in turn instead of promising children to every one.
      tree->SetCheckChilds(true);
      tree->Control()->SetBounds(kTreeBounds.Left, kTreeBounds.Top,
                                 kTreeBounds.Right - kTreeBounds.Left,
                                 kTreeBounds.Bottom - kTreeBounds.Top);
    } catch (...) {
      FreeEntity(tree);
      throw;
    }

    TEntityPlacer placer;
    placer.Parent = &form;
    placer.Point = {kGridBounds.Left, kGridBounds.Top};
    TDGrid* grid = PlaceGrid(placer, categories, model.CategoryAttr(kCategoryProducts),
                             {model.ProductAttr(kProductName), model.ProductAttr(kProductPrice),
                              model.ProductAttr(kProductArrival),
                              model.ProductAttr(kProductInStock),
                              model.ProductAttr(kProductPicture)});
    // The name wide, the picture a thumbnail at the right.
    SetColumnWidths(*grid, {310, 90, 100, 80});
    grid->Control()->SetBounds(kGridBounds.Left, kGridBounds.Top,
                               kGridBounds.Right - kGridBounds.Left,
                               kGridBounds.Bottom - kGridBounds.Top);
    PutListButtons(form, dynamic_cast<TClDataSource*>(grid->DataSource()), kGridBounds.Left,
                   kButtonsTop);
  }

  std::unique_ptr<TClientApplication> FApplication;
  TClientSession* FSession = nullptr;
  TPlaceViewList FOwnedViews;
  std::vector<TPlaceAttrView*> FViews;
};

}  // namespace

void BuildExampleForms() {
  plat::TApplication& platform = plat::Application();
  const bool own = !platform.Initialized();
  if (own) platform.Initialize(std::make_unique<plat::THeadlessBackend>(kScreen));
  try {
    // The users' store first: the designers' desktop, made last, marks the whole example.
    TFormsPass(lkUser).Run();
    std::unique_ptr<TOMFormAddr> desktop = TFormsPass(lkDesigner).Run();
    // A designer's login opens the example's desktop (it has none of its own yet).
    TConfigStore(kSessionLayoutStore).WriteCell(kLayoutLastDesktop, ValueToCell(desktop.get()));
  } catch (...) {
    if (own) platform.Finalize();
    throw;
  }
  if (own) platform.Finalize();
}

}  // namespace kr

// The example's forms stage. Each form store gets the forms in a session of its kind (the
// designers' store in a designer's session, the users' in a user's), run on a screen of its own so
// that no window shows. A form is made the way a designer makes it: the place-entity wizard's
// views choose a fitting field, column or grid for each attribute; the fields and columns are
// then sized for the example's values in their fonts, a card's captions stand in a column left of
// its fields, the standard buttons go in, the window takes the size of its contents, and the form
// is saved once, whole. A form that holds a button is done (every example form has one); the
// desktop is made last, so a store whose desktop is done has every example form. The price list
// (a page report over the products) is done once it has its sheets.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/example/example_app.h"
#include "components/base/form_entity.h"
#include "components/buttons/standard_buttons.h"
#include "components/design/design_forms.h"
#include "components/design/place_entity.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/tools/calculator.h"
#include "designer/tools/user_help.h"
#include "designer/tools/window_list.h"
#include "components/data/dp_prop.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_items.h"
#include "components/attr/dp_attr.h"
#include "components/fields/edit_field.h"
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
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/font.h"
#include "platform/gui/headless.h"
#include "reporting/page/report_button.h"
#include "reporting/page/report_fields.h"
#include "reporting/page/report_form.h"
#include "reporting/page/report_sheet.h"
#include "reporting/text/number_parts.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "runtime/session/login_plugin.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/image_panel.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/grids/cell_grid.h"
#include "ui/reports/report_items.h"

namespace kr {

namespace {

using namespace example;

// The screen the forms are laid out on: the desktop's size as a newcomer's window shows it.
constexpr plat::TSize kScreen{1280, 800};
// The spacing of the forms: the margin inside a form, between the rows of a card, between a
// caption and its field, and around the buttons.
constexpr std::int32_t kMargin = 10, kRowGap = 8, kCaptionGap = 8, kButtonGap = 10;
constexpr std::int32_t kButtonWidth = 100, kButtonHeight = 26;
// What a text needs beside its own width in a grid cell (its margins and a little air).
constexpr std::int32_t kCellSlack = 16;
// The desktop's tree and grid at its design size; its buttons go under the grid. The desktop
// fills the program's window: the tree grows down with it, the grid right and down, and the
// buttons keep to its bottom.
constexpr plat::TRect kTreeBounds{10, 10, 290, 560};
constexpr plat::TRect kGridBounds{300, 10, 1000, 560};
constexpr plat::TSize kDesktopSize{kGridBounds.Right + kMargin,
                                   kGridBounds.Bottom + kButtonGap + kButtonHeight + kMargin};
// The list forms: the grid's visible rows.
constexpr std::int32_t kListRows = 15, kListRowHeight = 20;
// Room for a grid's vertical scroll bar beside its columns.
constexpr std::int32_t kScrollBarRoom = 20;

// The price list's sheets, in page units (0.1 mm) inside the default print rectangle of an A4
// sheet: the bands from the top (the running title, the header, the main panel with the table,
// the footer) and the running title at the bottom, each as wide as the print rectangle.
constexpr std::int32_t kSheetLeft = 100, kSheetTop = 100, kSheetWidth = 1900,
                       kSheetBottom = 2880;
constexpr std::int32_t kRunTitleHeight = 80, kReportHeaderHeight = 150, kFooterHeight = 100;
// The table's caption row and each data row.
constexpr std::int32_t kCaptionRowHeight = 60, kDataRowHeight = 50;
// The captions of the row number column and of the page number.
constexpr const char* kRowNumberCaption = "№";
constexpr const char* kPageCaption = "Страница";
// Prices in roubles with their kopecks, thousands apart.
constexpr const char* kPriceTemplate = "|n|999 990.00|";
// The caption row's shade.
constexpr plat::TColor kCaptionShade = plat::RGB(0xE4, 0xE4, 0xE4);

// The width of the text in the font.
std::int32_t TextWidth(const plat::TFont& font, const std::string& text) {
  plat::TBitmap bitmap(1, 1);
  plat::TCanvas& canvas = bitmap.Canvas();
  canvas.Font = font;
  return canvas.TextWidth(text);
}
std::int32_t WidestText(const plat::TFont& font, const std::vector<std::string>& texts) {
  std::int32_t widest = 0;
  for (const std::string& text : texts) widest = std::max(widest, TextWidth(font, text));
  return widest;
}

// The texts the example's attributes show, for sizing the fields and columns that show them.
std::string PriceText(double price) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", price);
  return text;
}
std::vector<std::string> ProductValues(const char* attr) {
  std::vector<std::string> texts{attr};
  for (int i = 0; i < ExampleProductCount(); ++i) {
    const TExampleProduct product = ExampleProduct(i);
    if (std::string(attr) == kProductName) texts.push_back(product.Name);
    if (std::string(attr) == kProductPrice) texts.push_back(PriceText(product.Price));
    if (std::string(attr) == kProductArrival) texts.push_back(product.Arrival);
  }
  return texts;
}
std::vector<std::string> CategoryNames() {
  std::vector<std::string> texts{kCategoryName};
  for (const TExampleCategory& category : ExampleCategories()) texts.push_back(category.Name);
  return texts;
}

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

  // Makes the forms this store lacks, each naming its part of the help file; the desktop's
  // address.
  std::unique_ptr<TOMFormAddr> Run() {
    const TFormsModel model = FindFormsModel();
    Build(FormOf(*model.Product, kProductCardForm, ftClass, fkObject), kProductCardHelp,
          [&](TDesignCustomForm& form) { MakeProductCard(form, model); });
    Build(FormOf(*model.Product, kProductListForm, ftClass, fkList), kProductListHelp,
          [&](TDesignCustomForm& form) { MakeList(form, model, false); });
    Build(FormOf(*model.Category, kCategoryCardForm, ftClass, fkObject), kCategoryCardHelp,
          [&](TDesignCustomForm& form) { MakeCategoryCard(form, model); });
    Build(FormOf(*model.Category, kCategoryListForm, ftClass, fkList), kCategoryListHelp,
          [&](TDesignCustomForm& form) { MakeList(form, model, true); });
    const std::unique_ptr<TOMFormAddr> priceList =
        FormOf(*model.Product, kPriceListForm, ftReport, fkList);
    BuildReport(CloneOMAddr(priceList.get()),
                [&](TReportForm& form) { MakePriceList(form, model); });
    std::unique_ptr<TOMFormAddr> desktop =
        FormOf(*model.Superclass, kDesktopForm, ftDesktop, fkNone);
    Build(desktop->Clone(), kDesktopHelp,
          [&](TDesignCustomForm& form) { MakeDesktop(form, model, *priceList); });
    PutToolBar();
    return desktop;
  }

 private:
  // A session that has no tool bar gets the example's at the top of its window: the tools a
  // user needs first, found among the session's by their actions. The session stores its tool
  // bars when it ends, for every later session of the folder.
  void PutToolBar() {
    TSCToolbarManager* manager = FSession->ToolbarManager();
    if (!manager || manager->GetToolbarCount() > 0) return;
    auto find = [manager](const std::string& caption, const std::string& name) -> TSCTBTool* {
      for (int i = 0; i < manager->GetToolCount(); ++i) {
        auto* tool = dynamic_cast<TActionTool*>(manager->GetTool(i));
        TKRAction* action = tool ? tool->Action() : nullptr;
        if (!action) continue;
        if (name.empty() ? action->Caption() == caption : action->Name() == name) return tool;
      }
      return nullptr;
    };
    const std::vector<TSCTBTool*> tools{find(kCalcCaption, {}), find(kWindowListCaption, {}),
                                        find({}, kLogoutActionName), find({}, kExitActionName)};
    TSCToolbar* bar = manager->AddToolbar(std::make_unique<TSCToolbar>());
    bar->SetCaption(kToolBarCaption);
    bar->SetHostName(kDockHostTopName);
    for (TSCTBTool* tool : tools) {
      if (tool) new TToolLink(tool, bar);  // the tool bar's
    }
  }

  template <class TMake>
  void Build(std::unique_ptr<TCustomValue> address, const char* helpAnchor, TMake make) {
    TFormLoadParams request;
    request.SetValue(std::move(address));
    FSession->RegisterForm(request);
    auto* form = dynamic_cast<TDesignCustomForm*>(request.Entity);
    if (!form) RaiseError("Форма примера не открылась");
    try {
      if (!HasButton(*form)) {
        make(*form);
        // F1 opens the help file at the form's part (the session gave the form its help).
        if (TUserHelpFormPlugin* help = FindUserHelp(form)) {
          help->Settings() = {kHelpFile, helpAnchor, true};
          help->UpdateVisibility();
        }
        form->SaveForm();
      }
    } catch (...) {
      FreeEntity(form);
      throw;
    }
    FreeEntity(form);
  }

  // A report form is made like the other forms; it is done once it has its sheets.
  template <class TMake>
  void BuildReport(std::unique_ptr<TOMFormAddr> address, TMake make) {
    TFormLoadParams request;
    request.SetValue(std::move(address));
    FSession->RegisterForm(request);
    auto* form = dynamic_cast<TReportForm*>(request.Entity);
    if (!form) {
      if (auto* other = dynamic_cast<TCustomScenarioEntity*>(request.Entity)) FreeEntity(other);
      RaiseError("Отчётная форма примера не открылась");
    }
    try {
      if (form->Pages().empty()) {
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
      placer.Place(entity);
      entity->ShowView();
    } catch (...) {
      FreeEntity(entity);
      throw;
    }
    return entity;
  }

  // A reference to a category: a text field of the chosen category's name whose part selects
  // the reference. Its button (and Enter) opens the list of categories to choose one from; the
  // chosen category's name shows in the field. Its caption names the reference (the field's own
  // would name the path to the name): a label of its own, no longer renamed by the field.
  TDEditField* PlaceReference(TEntityPlacer& placer, TClDataSource* source,
                              const TOMAttrAddr& reference, const std::string& caption) {
    const std::string path = AttrPathText(&reference) + "." + EscapeAttrPathName(kCategoryName);
    std::unique_ptr<TOMAttrAddr> name = ParseAttrPath(path, TOMTypeAddr(reference.IDT));
    if (!name) RaiseError("Поле ссылки примера не создано");
    auto* field = dynamic_cast<TDEditField*>(Place(placer, source, *name));
    auto* part = field ? dynamic_cast<TDPAttr*>(field->DataPart()) : nullptr;
    if (!part) RaiseError("Поле ссылки примера не создано");
    part->SetEditMethod(dpaeSelect);
    if (TDPAction* select = part->SelectActionItem()) select->SetSelected(true);
    field->ShowView();
    if (auto* label = dynamic_cast<TDecorEntity*>(field->LinkedLabel())) {
      label->Link().SetSlaveID(0);
      label->SetText(caption);
      FCaptions[field] = label->Panel();
    }
    return field;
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

  // The grid's columns given their widths, in the grid's order.
  static void SetColumnWidths(TDGrid& grid, const std::vector<std::int32_t>& widths) {
    std::size_t next = 0;
    for (int i = 0; i < grid.GetChildCount() && next < widths.size(); ++i) {
      auto* column = dynamic_cast<TDGridColumn*>(grid.GetChild(i));
      TGridColumn* header = column ? column->HeaderColumn() : nullptr;
      if (!header) continue;
      header->SetBounds(header->Left(), header->Top(), widths[next++], header->Height());
    }
  }

  // Each column of the grid as wide as the widest of its texts (its caption among them) in the
  // grid's font; a column with no texts keeps its width. The width of all the columns.
  static std::int32_t FitColumns(TDGrid& grid,
                                 const std::vector<std::vector<std::string>>& texts) {
    const plat::TFont& font = grid.Control()->Font();
    std::int32_t total = 0;
    std::size_t next = 0;
    for (int i = 0; i < grid.GetChildCount(); ++i) {
      auto* column = dynamic_cast<TDGridColumn*>(grid.GetChild(i));
      TGridColumn* header = column ? column->HeaderColumn() : nullptr;
      if (!header) continue;
      std::int32_t width = header->Width();
      if (next < texts.size() && !texts[next].empty()) {
        width = WidestText(font, texts[next]) + kCellSlack;
      }
      ++next;
      header->SetBounds(header->Left(), header->Top(), width, header->Height());
      total += width;
    }
    return total;
  }
  // The grid's width for columns of that width: its frame and its vertical scroll bar beside.
  static std::int32_t GridWidthFor(TDGrid& grid, std::int32_t columns) {
    plat::TControl* control = grid.Control();
    return columns + control->Width() - control->ClientWidth() + kScrollBarRoom;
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

  // The standard buttons of a list in a row from the left, or in a column from the top; their
  // controls. "Изменить" comes last: the card it opens stands at its middle, spreading to the
  // side away from the others (right, and up from a row at the bottom), so it covers none of
  // them.
  std::vector<plat::TControl*> PutListButtons(TDesignCustomForm& form, TClDataSource* source,
                                              std::int32_t left, std::int32_t top, bool column) {
    const std::int32_t dx = column ? 0 : kButtonWidth + kButtonGap;
    const std::int32_t dy = column ? kButtonHeight + kButtonGap : 0;
    return {PutButton<TDCreateButton>(form, source, left, top)->Button(),
            PutButton<TDDeleteButton>(form, source, left + dx, top + dy)->Button(),
            PutButton<TDModifyButton>(form, source, left + 2 * dx, top + 2 * dy)->Button()};
  }

  // The window of a form made as large as its contents and the margin around them.
  static void FitWindow(TDesignCustomForm& form, std::int32_t right, std::int32_t bottom) {
    auto* window = dynamic_cast<TKRForm*>(form.GetControl());
    if (!window) return;
    TKRFormClientPanel* client = window->ClientPanel();
    const std::int32_t frameX = window->Width() - client->ClientWidth();
    const std::int32_t frameY = window->Height() - client->ClientHeight();
    window->SetBounds(window->Left(), window->Top(), right + kMargin + frameX,
                      bottom + kMargin + frameY);
  }

  // A card field and the texts it must show whole (none: it keeps its size).
  struct TCardField {
    TOMAttrAddr Attr;
    std::vector<std::string> Texts;
    // A reference's caption: the reference is shown by the referenced category's name.
    const char* Reference = nullptr;
  };

  // A text field as wide as the widest of the texts with its frame, margins and action buttons.
  static void FitTextField(TDEditField& field, const std::vector<std::string>& texts) {
    TKRData* editor = field.Editor();
    if (!editor || texts.empty()) return;
    const plat::TFont* own = editor->Text().Font();
    const plat::TRect& margins = editor->Text().Margins();
    const plat::TRect content = editor->GetContentRect();
    std::int32_t buttons = 0;
    TKRActionList* list = field.DataPart() ? field.DataPart()->ActionList() : nullptr;
    for (int i = 0; list && i < list->Count(); ++i) {
      auto* action = dynamic_cast<TDPAction*>(list->GetAction(i));
      if (action && action->Selected()) ++buttons;
    }
    // The editor's frame beside the content, and a square of its height per button.
    const std::int32_t frame = editor->Width() - content.Width() -
                               editor->RightButtonCount() * editor->Height();
    const std::int32_t width = WidestText(own ? *own : editor->Font(), texts) + margins.Left +
                               margins.Right + std::max(frame, 0) + buttons * editor->Height() +
                               kCellSlack;
    editor->SetBounds(editor->Left(), editor->Top(), width, editor->Height());
  }

  // A card: a row per field with its caption at the left (the captions in one column, the
  // fields in the next), a check box without a caption of its own in the fields' column, and
  // OK and Cancel at the lower right; the window as large as that.
  void MakeCard(TDesignCustomForm& form, const std::vector<TCardField>& fields) {
    auto* source = dynamic_cast<TClDataSource*>(form.DataSource());
    TEntityPlacer placer;
    placer.Parent = &form;
    placer.Point = {kMargin, kMargin};
    std::vector<TScenarioEntity*> placed;
    for (const TCardField& field : fields) {
      TScenarioEntity* entity = field.Reference
                                    ? PlaceReference(placer, source, field.Attr, field.Reference)
                                    : Place(placer, source, field.Attr);
      if (!entity) continue;
      if (auto* text = dynamic_cast<TDEditField*>(entity)) FitTextField(*text, field.Texts);
      placed.push_back(entity);
    }
    // The captions' column as wide as the widest caption.
    std::int32_t captions = 0;
    for (TScenarioEntity* entity : placed) {
      if (auto* label = CaptionOf(*entity)) {
        label->FitToPreferredSize();
        captions = std::max(captions, label->Width());
      }
    }
    const std::int32_t fieldsLeft = kMargin + (captions > 0 ? captions + kCaptionGap : 0);
    std::int32_t top = kMargin, right = fieldsLeft;
    for (TScenarioEntity* entity : placed) {
      auto* control = dynamic_cast<plat::TControl*>(entity->GetControl());
      if (!control) continue;
      control->SetBounds(fieldsLeft, top, control->Width(), control->Height());
      if (TKRCustomPanel* label = CaptionOf(*entity)) {
        // Beside a one-line field in its middle; beside a picture at its top.
        const bool tall = control->Height() > 2 * label->Height();
        const std::int32_t labelTop =
            tall ? top + 2 : top + (control->Height() - label->Height()) / 2;
        label->SetBounds(kMargin, labelTop, label->Width(), label->Height());
      }
      right = std::max(right, control->Left() + control->Width());
      top += control->Height() + kRowGap;
    }
    top += kButtonGap - kRowGap;
    right = std::max(right, kMargin + 2 * kButtonWidth + kButtonGap);
    PutButton<TDOkButton>(form, source, right - 2 * kButtonWidth - kButtonGap, top);
    PutButton<TDCancelButton>(form, source, right - kButtonWidth, top);
    FitWindow(form, right, top + kButtonHeight);
  }

  // The caption label of the field; nil when none.
  TKRCustomPanel* CaptionOf(TScenarioEntity& entity) {
    if (const auto own = FCaptions.find(&entity); own != FCaptions.end()) return own->second;
    auto* field = dynamic_cast<TEditableDataFieldCustom*>(&entity);
    TCustomScenarioEntity* label = field ? field->LinkedLabel() : nullptr;
    return label ? dynamic_cast<TKRCustomPanel*>(label->GetControl()) : nullptr;
  }

  void MakeProductCard(TDesignCustomForm& form, const TFormsModel& model) {
    MakeCard(form, {{model.ProductAttr(kProductName), ProductValues(kProductName)},
                    {model.ProductAttr(kProductCategory), CategoryNames(), kProductCategory},
                    {model.ProductAttr(kProductPrice), ProductValues(kProductPrice)},
                    {model.ProductAttr(kProductArrival), ProductValues(kProductArrival)},
                    {model.ProductAttr(kProductInStock), {}},
                    {model.ProductAttr(kProductPicture), {}}});
  }

  void MakeCategoryCard(TDesignCustomForm& form, const TFormsModel& model) {
    MakeCard(form, {{model.CategoryAttr(kCategoryName), CategoryNames()},
                    {model.CategoryAttr(kCategoryParent), CategoryNames(), kCategoryParent}});
  }

  // A list form: the grid it was made with gets the columns, each as wide as its texts; the
  // buttons go under it; the window as large as that.
  void MakeList(TDesignCustomForm& form, const TFormsModel& model, bool categories) {
    TDGrid* grid = nullptr;
    for (int i = 0; i < form.GetChildCount() && !grid; ++i) {
      grid = dynamic_cast<TDGrid*>(form.GetChild(i));
    }
    if (!grid) RaiseError("Форма списка примера без таблицы");
    std::int32_t columns = 0;
    if (categories) {
      FillGrid(*grid, {model.CategoryAttr(kCategoryName), model.CategoryAttr(kCategoryParent)});
      columns = FitColumns(*grid, {CategoryNames(), CategoryNames()});
    } else {
      FillGrid(*grid, {model.ProductAttr(kProductName), model.ProductAttr(kProductPrice),
                       model.ProductAttr(kProductArrival), model.ProductAttr(kProductInStock)});
      columns = FitColumns(*grid, {ProductValues(kProductName), ProductValues(kProductPrice),
                                   ProductValues(kProductArrival), {kProductInStock}});
    }
    const std::int32_t width = std::max(GridWidthFor(*grid, columns), 3 * kButtonWidth + 2 * kButtonGap);
    const std::int32_t height = (kListRows + 1) * kListRowHeight + 4;
    grid->Control()->SetBounds(kMargin, kMargin, width, height);
    const std::int32_t buttons = kMargin + height + kButtonGap;
    PutListButtons(form, dynamic_cast<TClDataSource*>(grid->DataSource()), kMargin, buttons,
                   false);
    FitWindow(form, kMargin + width, buttons + kButtonHeight);
  }

  // --- The price list ---

  // A report entity of the class under the parent, set up and its view built.
  template <class T, class TSetUp>
  static T* AddReportEntity(TCustomScenarioEntity& parent, TSetUp setUp) {
    auto* entity = new T(&parent);
    try {
      entity->SetParentEntity(&parent);
      setUp(*entity);
      entity->BuildView();
    } catch (...) {
      FreeEntity(entity);
      throw;
    }
    return entity;
  }
  // A band of the kind with its bounds on the sheet (or in its table).
  static TReportPanel* AddBand(TCustomScenarioEntity& parent, TReportPanelType kind,
                               const plat::TRect& bounds) {
    auto* band = AddReportEntity<TReportPanel>(
        parent, [kind](TReportPanel& panel) { panel.SetPanelType(kind); });
    if (TKRReportPanel* control = band->Panel()) control->SetBoundsRect(bounds);
    return band;
  }
  // A text's looks: alignment, and a font of its own when a size is given.
  static void StyleText(TKRTextContainer& text, TTextStyle align, std::int32_t size = 0,
                        bool bold = false) {
    text.SetTextStyle(align | tsVertAlignCenter);
    text.ModifyFlags |= tmfTextStyle;
    if (size <= 0) return;
    auto* font = new plat::TFont();
    font->SetSize(size);
    if (bold) font->SetStyle(plat::TFontStyles{plat::fsBold});
    text.SetFont(font);
    text.OwnsFont = true;
    text.ModifyFlags |= tmfFont;
  }
  // A text of the band at the bounds, without a frame unless framed (then shaded).
  static TReportDecor* AddText(TCustomScenarioEntity& band, const std::string& text,
                               const plat::TRect& bounds, TTextStyle align,
                               std::int32_t size = 0, bool bold = false, bool framed = false) {
    auto* decor = AddReportEntity<TReportDecor>(
        band, [](TReportDecor& entity) { entity.SetDecorType(dtText); });
    TKRReportLabel* label = decor->Label();
    if (!label) return decor;
    label->SetBoundsRect(bounds);
    label->TextContainer()->SetText(text);
    StyleText(*label->TextContainer(), align, size, bold);
    if (framed) {
      label->SetFrameWidth(1);
      label->SetColor(kCaptionShade);
    } else {
      label->SetFrameSides(0);
      label->SetTransparent(true);
    }
    return decor;
  }
  // A framed text field of the data row showing the value the part gives for the row's object.
  static TReportField* AddField(TReportPanel& row, TClDataSource* source,
                                std::unique_ptr<TCustomDataPart> part, const plat::TRect& bounds,
                                TTextStyle align) {
    auto* field = AddReportEntity<TReportField>(row, [&](TReportField& entity) {
      entity.SetDataPart(std::move(part));
      entity.SetDataSource(source);
    });
    if (TKRReportLabel* label = field->ReportLabel()) {
      label->SetBoundsRect(bounds);
      StyleText(*label->TextContainer(), align);
    }
    return field;
  }

  // One column of the price list: its caption, its part for a row, the text's alignment and
  // the display template of the value (empty: the part's own).
  struct TPriceColumn {
    const char* Caption;
    std::int32_t Width;
    std::function<std::unique_ptr<TCustomDataPart>()> Part;
    TTextStyle Align;
    const char* Template = "";
  };
  static std::unique_ptr<TCustomDataPart> AttrPart(const TOMAttrAddr& attr) {
    return TDPAttr::CreateFor(attr);
  }
  std::vector<TPriceColumn> PriceColumns(const TFormsModel& model) {
    const TOMAttrAddr category = model.ProductAttr(kProductCategory);
    const std::string path = AttrPathText(&category) + "." + EscapeAttrPathName(kCategoryName);
    std::shared_ptr<TOMAttrAddr> categoryName(
        ParseAttrPath(path, TOMTypeAddr(model.ProductIDT)).release());
    if (!categoryName) RaiseError("Столбец категории в прайс-листе примера не создан");
    return {
        // The rows numbered straight through the list.
        {kRowNumberCaption, 120,
         [] {
           auto number = std::make_unique<TDPPrintLineNum>();
           number->SetResetDSIndex(TDPPrintLineNum::kNoReset);
           return std::unique_ptr<TCustomDataPart>(std::move(number));
         },
         tsHorizAlignRight},
        {kProductName, 700, [&model] { return AttrPart(model.ProductAttr(kProductName)); },
         tsHorizAlignLeft},
        {kProductCategory, 400, [categoryName] { return AttrPart(*categoryName); },
         tsHorizAlignLeft},
        {kProductPrice, 300, [&model] { return AttrPart(model.ProductAttr(kProductPrice)); },
         tsHorizAlignRight, kPriceTemplate},
        {kProductArrival, 380,
         [&model] { return AttrPart(model.ProductAttr(kProductArrival)); }, tsHorizAlignCenter},
    };
  }

  // The price list: a title sheet, then the sheet of the table of products, its rows numbered and
  // its pages numbered at the bottom. The report's own data source is the list of products (of
  // the chosen category when the desktop's button links it over the category's products).
  void MakePriceList(TReportForm& form, const TFormsModel& model) {
    auto* source = dynamic_cast<TClDataSource*>(form.DataSource());
    if (!source) RaiseError("Прайс-лист примера без источника данных");

    TReportPage* title = form.AddSheet();
    TReportPanel* cover = AddBand(*title, rptMain, {kSheetLeft, kSheetTop, kSheetLeft + kSheetWidth,
                                                    kSheetTop + 1200});
    AddText(*cover, kPriceListForm, {0, 500, kSheetWidth, 700}, tsHorizAlignCenter, 28, true);
    AddText(*cover, kRootCategory, {0, 720, kSheetWidth, 840}, tsHorizAlignCenter, 16);

    TReportPage* sheet = form.AddSheet();
    std::int32_t top = kSheetTop;
    TReportPanel* running = AddBand(*sheet, rptTopRunTitle, {kSheetLeft, top, kSheetLeft + kSheetWidth,
                                                             top + kRunTitleHeight});
    AddText(*running, std::string(kRootCategory) + ". " + kPriceListForm,
            {0, 0, kSheetWidth, kRunTitleHeight - 20}, tsHorizAlignLeft);
    top += kRunTitleHeight;
    TReportPanel* header = AddBand(*sheet, rptHeader, {kSheetLeft, top, kSheetLeft + kSheetWidth,
                                                       top + kReportHeaderHeight});
    AddText(*header, kPriceListForm, {0, 20, kSheetWidth, kReportHeaderHeight - 20},
            tsHorizAlignCenter, 18, true);
    top += kReportHeaderHeight;

    const std::vector<TPriceColumn> columns = PriceColumns(model);
    const std::int32_t tableHeight = kCaptionRowHeight + kDataRowHeight;
    TReportPanel* main = AddBand(*sheet, rptMain, {kSheetLeft, top, kSheetLeft + kSheetWidth,
                                                   top + tableHeight});
    top += tableHeight;
    auto* table = AddReportEntity<TReportTable>(
        *main, [source](TReportTable& entity) { entity.SetDataSource(source); });
    if (TKRReportPanel* control = table->Panel()) {
      control->SetBoundsRect({0, 0, kSheetWidth, tableHeight});
    }
    TReportPanel* captions = AddBand(*table, rptHeader, {0, 0, kSheetWidth, kCaptionRowHeight});
    TReportPanel* row = AddBand(*table, rptLine,
                                {0, kCaptionRowHeight, kSheetWidth, tableHeight});
    std::int32_t left = 0;
    for (const TPriceColumn& column : columns) {
      AddText(*captions, column.Caption, {left, 0, left + column.Width, kCaptionRowHeight},
              tsHorizAlignCenter, 0, false, true);
      TReportField* field = AddField(*row, source, column.Part(),
                                     {left, 0, left + column.Width, kDataRowHeight}, column.Align);
      if (*column.Template) field->SetTemplate(column.Template);
      left += column.Width;
    }

    TReportPanel* footer = AddBand(*sheet, rptFooter, {kSheetLeft, top, kSheetLeft + kSheetWidth,
                                                       top + kFooterHeight});
    AddText(*footer, "Цены указаны в рублях.", {0, 30, kSheetWidth, kFooterHeight},
            tsHorizAlignLeft);
    TReportPanel* bottom =
        AddBand(*sheet, rptBottomRunTitle,
                {kSheetLeft, kSheetBottom - kRunTitleHeight, kSheetLeft + kSheetWidth, kSheetBottom});
    AddText(*bottom, kPriceListForm, {0, 20, kSheetWidth / 2, kRunTitleHeight},
            tsHorizAlignLeft);
    // The number of the page at the right.
    AddText(*bottom, kPageCaption, {kSheetWidth - 400, 20, kSheetWidth - 120, kRunTitleHeight},
            tsHorizAlignRight);
    TReportField* page =
        AddField(*bottom, nullptr, std::make_unique<TDPPrintPageNum>(),
                 {kSheetWidth - 110, 20, kSheetWidth, kRunTitleHeight}, tsHorizAlignLeft);
    if (TKRReportLabel* label = page->ReportLabel()) {
      label->SetFrameSides(0);
      label->SetTransparent(true);
    }
  }

  static TClDataSource* NewSource(TDesignCustomForm& form, std::int32_t idt, bool list) {
    auto* source = dynamic_cast<TClDataSource*>(form.AddDataSource(true));
    if (!source) RaiseError("Источник данных примера не создан");
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(list);
    return source;
  }

  // The desktop: the tree of categories at the left; beside it the grid of the chosen
  // category's products, its name column wide enough for the longest names; the standard buttons
  // in a row under the grid, and at the row's right end the button printing the chosen
  // category's price list.
  void MakeDesktop(TDesignCustomForm& form, const TFormsModel& model,
                   const TOMFormAddr& priceList) {
    // The anchors keep the distances to the desktop's edges that they find: the desktop takes
    // its design size first (a new form is small), its controls then fill it.
    auto* desktop = dynamic_cast<plat::TControl*>(form.GetControl());
    if (!desktop) RaiseError("Рабочий стол примера без окна");
    desktop->SetBounds(desktop->Left(), desktop->Top(), kDesktopSize.cx, kDesktopSize.cy);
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
                                 kTreeBounds.Bottom + kButtonGap + kButtonHeight -
                                     kTreeBounds.Top);
      tree->Control()->SetAnchors(plat::akLeft | plat::akTop | plat::akBottom);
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
    grid->Control()->SetAnchors(plat::akLeft | plat::akTop | plat::akRight | plat::akBottom);
    for (plat::TControl* button :
         PutListButtons(form, dynamic_cast<TClDataSource*>(grid->DataSource()), kGridBounds.Left,
                        kGridBounds.Bottom + kButtonGap, false)) {
      button->SetAnchors(plat::akLeft | plat::akBottom);
    }
    // The price list of the category chosen in the tree, in the buttons' row at the grid's right
    // edge, apart from the list's buttons; it keeps to that edge as the desktop grows.
    auto* print = new TDReportButton(&form);
    try {
      print->SetParentEntity(&form);
      print->SetDataSource(categories);
      print->SetFormAddr(CloneOMAddr(&priceList));
      print->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.CategoryAttr(kCategoryProducts)));
      print->BuildView();
      print->Button()->SetBounds(kGridBounds.Right - kButtonWidth, kGridBounds.Bottom + kButtonGap,
                                 kButtonWidth, kButtonHeight);
      print->Button()->SetAnchors(plat::akRight | plat::akBottom);
      print->ShowView();
    } catch (...) {
      FreeEntity(print);
      throw;
    }
  }

  std::unique_ptr<TClientApplication> FApplication;
  TClientSession* FSession = nullptr;
  TPlaceViewList FOwnedViews;
  std::vector<TPlaceAttrView*> FViews;
  // The labels made to stand for a field's caption, by field.
  std::map<TScenarioEntity*, TKRCustomPanel*> FCaptions;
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

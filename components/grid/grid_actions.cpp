// The form grid's actions (their captions, pictures, keys, order and when they are offered), its
// popup menu with the columns' items, the keyboard and mouse on the grid control, the default
// action of a double click, the row copy and paste, and import and export through the exchange
// module's hooks.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "components/base/components_services.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/grid/grid_row_text.h"
#include "datasources/base/ds_selection.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/utils.h"
#include "foundation/text/string_tools.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "runtime/base/common_types.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"

namespace kr {

namespace {

constexpr const char* kCreateCaption = "Создать";
constexpr const char* kAddClassCaption = "Добавить \"%s\"";

// Import and export are for the built-in users (system, designer, administrator), not for an
// ordinary user.
bool MayExchangeData(const TDGrid& grid) {
  auto* session = dynamic_cast<TClientSession*>(grid.GetSession());
  if (!session) return false;
  const std::uint8_t kind = session->LoginInfo().LoginKind;
  return kind == lkSystem || kind == lkDesigner || kind == lkAdministrator;
}

bool Listed(const TKRActionList& list, const TKRCustomAction* action) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.GetAction(i) == action) return true;
  }
  return false;
}

}  // namespace

// --- The actions ---------------------------------------------------------------------------------

void TDGrid::MakeActions() {
  if (!FActions) FActions = new TKRActionList(this);
  if (!FColumnActions) FColumnActions = new TKRActionList(this);
  const plat::TNotifyEvent run = [this](TObject* sender) { ActionExecute(sender); };
  // Nothing is offered until the first refresh says what applies.
  auto make = [&](plat::TShortCut key, const char* image, const char* caption) {
    TKRAction* action = TKRAction::CreateWithShortCut(this, run, key, image, caption);
    action->SetVisible(false);
    return action;
  };
  FCreateAction = make(plat::VK_INSERT, "new", kCreateCaption);
  FEditAction = make(plat::VK_RETURN, "edit", "Изменить");
  FDeleteAction = make(plat::VK_DELETE, "res>cancel", "Удалить");
  FApplyAction = make(plat::scCtrl | plat::VK_RETURN, "res>apply", "Применить редакцию");
  FCancelAction = make(plat::VK_ESCAPE, "res>cancel", "Отменить редакцию");
  FBackAction = make(plat::VK_ESCAPE, "left", "Назад");
  FUpAction = make(plat::VK_BACK, "arrows\\up", "Подняться");
  FSelectAction = make(plat::VK_RETURN, "res>ok", "Выбрать");
  FSubsetAction = make(plat::VK_RETURN, "down", "Показать подмножество");
  FCopyRowAction = make(0, "editcopy", "Скопировать строку от текущей колонки");
  FPasteRowAction = make(0, "editpaste", "Вставить строку от текущей колонки");
  FImportAction = make(0, "base::::down2", "Импорт данных");
  FExportAction = make(0, "base::::up2", "Экспорт данных");

  // A key tries its actions in this order: Enter is subset, else select, else edit; Esc is
  // cancel, else back.
  FActions->AddActions({FCreateAction, FSubsetAction, FSelectAction, FEditAction, FApplyAction,
                        FCancelAction, FDeleteAction, FBackAction, FUpAction, FCopyRowAction,
                        FPasteRowAction, FImportAction, FExportAction});

  FPopupMenu = new TKRPopupMenu(this);
  const std::vector<TKRAction*> menu = {
      FCreateAction, FEditAction,    FDeleteAction,   nullptr,         FApplyAction,
      FCancelAction, nullptr,        FSelectAction,   FBackAction,     FUpAction,
      FSubsetAction, nullptr,        FCopyRowAction,  FPasteRowAction, FImportAction,
      FExportAction, nullptr};
  for (TKRAction* action : menu) {
    if (action) {
      TKRMenuItem::CreateForAction(FPopupMenu, action);
    } else {
      TKRMenuItem::CreateSeparator(FPopupMenu);
    }
  }
}

void TDGrid::ActionExecute(TObject* sender) {
  TClDataSource* source = ClDataSource();
  if (sender == FCreateAction) {
    CreateObject();
  } else if (sender == FEditAction) {
    ModifyObject();
  } else if (sender == FDeleteAction) {
    DeleteObject();
  } else if (sender == FApplyAction) {
    ApplyModification();
  } else if (sender == FCancelAction) {
    CancelModification();
  } else if (sender == FBackAction) {
    PostSettingAction(kGridSettingBack);
  } else if (sender == FUpAction) {
    PostSettingAction(kGridSettingUp);
  } else if (sender == FSelectAction) {
    PostSettingAction(kGridSettingSelect);
  } else if (sender == FSubsetAction) {
    PostSettingAction(kGridSettingSubset);
  } else if (sender == FCopyRowAction) {
    CopyRow();
  } else if (sender == FPasteRowAction) {
    PasteRow();
  } else if (sender == FImportAction) {
    const auto& import = plat::ServicePart<TComponentsServices>().ImportSourceData;
    if (import && source && IsRunMode()) import(source);
  } else if (sender == FExportAction) {
    const auto& exportData = plat::ServicePart<TComponentsServices>().ExportSourceData;
    if (exportData && source && IsRunMode()) exportData(source);
  }
}

void TDGrid::UpdateActions() {
  if (!FActions) return;
  TClDataSource* source = ClDataSource();

  // The create caption names what is created: the source's own text, else its class.
  std::string createCaption = kCreateCaption;
  if (source) {
    if (!source->ObjCreateString().empty()) {
      createCaption = source->ObjCreateString();
    } else if (const TOMTypeAddr* classAddr = source->GetClassAddr()) {
      createCaption =
          plat::Format(kAddClassCaption, {EntityCaption(const_cast<TOMTypeAddr*>(classAddr))});
    }
  }
  FCreateAction->SetCaption(createCaption);
  FCreateAction->SetHint(createCaption);

  if (!IsRunMode()) {
    for (int i = 0; i < FActions->Count(); ++i) FActions->GetAction(i)->SetVisible(false);
    return;
  }

  const std::uint8_t permissions = source ? source->Selection().Permissions : 0;
  const bool modifying = source && source->IsModifying();
  const bool severalColumns = ColumnCount() > 1;
  const auto& services = plat::ServicePart<TComponentsServices>();
  const bool exchange = source && MayExchangeData(*this);

  FCreateAction->SetVisible(source && (permissions & kDSCanCreate) != 0 &&
                            FCreateMode != gmmNone);
  FEditAction->SetVisible(source && ((permissions & kDSCanEdit) != 0 || modifying) &&
                          FModifyMode != gmmNone &&
                          (FModifyMode != gmmForm || FormAllowed(1)));
  FDeleteAction->SetVisible(source && (permissions & kDSCanDelete) != 0 && !FDeleteDisabled);
  FApplyAction->SetVisible(modifying);
  FCancelAction->SetVisible(modifying);
  // One question to the server for the four setting actions.
  const std::uint8_t state = source ? SettingState() : 0;
  const auto offered = [state](int bit) { return (state & (1u << bit)) != 0; };
  FBackAction->SetVisible(offered(kGridSettingBack));
  FUpAction->SetVisible(offered(kGridSettingUp));
  FSelectAction->SetVisible(offered(kGridSettingSelect));
  FSubsetAction->SetVisible(offered(kGridSettingSubset));
  FCopyRowAction->SetVisible(severalColumns);
  FPasteRowAction->SetVisible(FEditAction->Visible() && FModifyMode == gmmInternal &&
                              severalColumns);
  FImportAction->SetVisible(exchange && (permissions & kDSCanCreate) != 0 &&
                            static_cast<bool>(services.ImportSourceData));
  FExportAction->SetVisible(exchange && static_cast<bool>(services.ExportSourceData));
}

void TDGrid::UpdateDefaultAction() {
  FDefaultAction = nullptr;
  // The current column may claim the default (edit, toggle, view).
  if (FDefaultActionSignal) FDefaultActionSignal->Fire(this, nullptr, 0);
  if (!FActions) return;
  if (FSelectAction->Visible()) FDefaultAction = FSelectAction;
  if (FSubsetAction->Visible()) FDefaultAction = FSubsetAction;
}

// --- The popup menu --------------------------------------------------------------------------------

void TDGrid::UpdateColumnMenuItems() {
  if (!FPopupMenu || !FColumnActions) return;
  // Items of actions that left the list (or were freed with their column) go; every listed
  // action gets its item, in the list's order.
  for (TKRMenuItem* item : std::exchange(FColumnMenuItems, {})) delete item;
  for (int i = 0; i < FColumnActions->Count(); ++i) {
    FColumnMenuItems.push_back(
        TKRMenuItem::CreateForAction(FPopupMenu, FColumnActions->GetAction(i)));
  }
}

void TDGrid::PopupAt(plat::TPoint screenPoint) {
  if (!FPopupMenu) return;
  FPopupMenu->SetPopupComponent(FGrid);
  FPopupMenu->Popup(screenPoint.X, screenPoint.Y);
}

// --- Keyboard and mouse ------------------------------------------------------------------------------

void TDGrid::GridKeyDown(TObject* sender, std::uint16_t& key, plat::TShiftState shift) {
  FActionKeyChar = 0;
  TClDataSource* source = ClDataSource();
  if (!FGrid || !source || !IsRunMode() || key == 0) return;
  if (FOpeningEditor) {
    // Held for the editor being opened; a modifier alone does nothing there.
    if (key != plat::VK_SHIFT && key != plat::VK_CONTROL && key != plat::VK_MENU) {
      FTypedAhead.push_back({plat::WM_KEYDOWN, key});
    }
    key = 0;
    return;
  }

  const plat::TShortCut shortCut = plat::ShortCut(key, shift);
  const plat::TFreeWatch watch(this);
  bool ran = FActions->ExecuteShortCut(shortCut, FGrid);
  if (!ran && !watch.Gone) ran = FColumnActions->ExecuteShortCut(shortCut, FGrid);
  if (ran) {
    if (!watch.Gone && key == plat::VK_SPACE && (shift & (plat::ssCtrl | plat::ssAlt)) == 0) {
      FActionKeyChar = ' ';
    }
    key = 0;
    return;
  }
  if (watch.Gone) return;

  switch (key) {
    case plat::VK_PRIOR:
      source->Move(1, -1);
      break;
    case plat::VK_NEXT:
      source->Move(1, 1);
      break;
    case plat::VK_END:
      source->Move(2, 1);
      break;
    case plat::VK_HOME:
      source->Move(2, -1);
      break;
    case plat::VK_APPS: {
      UpdateDefaultAction();
      UpdateColumnMenuItems();
      const TGridCoord cell = FGrid->CurrentCell();
      const bool onCell = cell.X >= 0 && cell.X < FGrid->ColumnCount() && cell.Y >= 0 &&
                          cell.Y < FGrid->RowCount();
      // Without a current cell (an empty grid) the menu opens at the control's corner.
      PopupAt(onCell ? FGrid->GetTargetPoint() : FGrid->ClientToScreen({0, 0}));
      break;
    }
    default:
      return;
  }
  key = 0;
}

void TDGrid::GridKeyPress(TObject* sender, char& key) {
  const char actionChar = std::exchange(FActionKeyChar, 0);
  const auto c = static_cast<unsigned char>(key);
  if (!FGrid || !ClDataSource() || !IsRunMode() || c < 32) return;
  // The grid itself never takes a character.
  key = 0;
  // The Space that toggled a check column types nothing.
  if (actionChar != 0 && static_cast<char>(c) == actionChar) return;
  if (FOpeningEditor) {
    FTypedAhead.push_back({plat::WM_CHAR, c});
    return;
  }
  TDGridColumn* column = CurrentColumnEntity();
  if (!column) return;

  const plat::TFreeWatch watch(this);
  FOpeningEditor = true;
  FTypedAhead.assign(1, {plat::WM_CHAR, c});
  bool opened = true;
  try {
    if (FModifyMode == gmmInternal && IsModifying() && column->IsEditable()) {
      EditCurrentColumn();
    } else {
      opened = column->StartSearch();
    }
  } catch (...) {
    if (!watch.Gone) {
      FOpeningEditor = false;
      FTypedAhead.clear();
    }
    throw;
  }
  if (watch.Gone) return;
  FOpeningEditor = false;
  const std::vector<TTypedAhead> typed = std::exchange(FTypedAhead, {});
  if (!opened) return;
  // The editor just opened has the focus: it gets the keys as typed, each routed as the keyboard
  // routes it, so that what follows a key that ends the editor (Enter, Esc) goes where the focus
  // is then. When the focus stayed on the grid (a data part's default action ran instead of an
  // editor) they go nowhere, or they would come straight back here.
  plat::TWinControl* focus = plat::GetFocus();
  if (!focus || focus == FGrid) return;
  plat::TInput& input = plat::Application().Input();
  for (const TTypedAhead& one : typed) {
    plat::TMsg message{};
    message.hwnd = plat::kRawInputWindow;
    message.message = one.Message;
    message.wParam = one.Key;
    message.time = plat::Application().Clock().NowMs();
    message.pt = input.CursorPos();
    input.RouteRawInput(message);
    if (one.Message == plat::WM_KEYDOWN) {
      message.message = plat::WM_KEYUP;
      input.RouteRawInput(message);
    }
  }
}

void TDGrid::ClientMouseDown(TObject* sender, plat::TMouseButton button,
                             plat::TShiftState shift, int x, int y) {
  if (button != plat::TMouseButton::mbRight || !FGrid || !IsRunMode()) return;
  UpdateDefaultAction();
  UpdateColumnMenuItems();
  PopupAt(FGrid->ClientToScreen({x, y}));
}

void TDGrid::ClientDblClick(TObject* sender) {
  if (!FActions || !IsRunMode()) return;
  const plat::TFreeWatch watch(this);
  if (FSelectAction->Execute() || watch.Gone) return;
  // The default action may belong to a column freed since it was chosen.
  TKRCustomAction* defaultAction = FDefaultAction;
  if (!defaultAction ||
      (!Listed(*FActions, defaultAction) && !Listed(*FColumnActions, defaultAction))) {
    return;
  }
  if (defaultAction->Execute() || watch.Gone) return;
  FEditAction->Execute();
}

// --- Row copy and paste ------------------------------------------------------------------------------

void TDGrid::CopyRow() {
  const int first = CurrentColumn();
  if (first < 0) return;
  std::vector<std::string> pieces;
  for (int i = first; i < ColumnCount(); ++i) {
    TDGridColumn* column = Columns(i);
    pieces.push_back(EscapeRowPiece(column ? column->GetCopyText() : std::string()));
  }
  const std::string text = JoinRowPieces(pieces);
  if (text.empty()) return;
  CopyTextToClipboard(text);
  ShowInfoNotice(ShortenText(text, static_cast<int>(kGridCopiedNoticeLength), 1),
                 kGridCopiedTitle);
}

void TDGrid::PasteRow() {
  const int first = CurrentColumn();
  if (!FGrid || first < 0 || first >= ColumnCount()) return;
  const std::string text = ClipboardText();
  if (text.empty()) return;
  const auto room = static_cast<std::size_t>(ColumnCount() - first);
  const std::vector<std::string> pieces = SplitRowText(text, room);
  const plat::TFreeWatch watch(this);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const int index = first + static_cast<int>(i);
    // A read-only column keeps its value; its piece is passed over.
    TDGridColumn* column = Columns(index);
    if (!column || !column->IsEditable()) continue;
    FGrid->SetCurrentColumn(index);
    if (watch.Gone) return;
    column->PasteText(UnescapeRowPiece(pieces[i]));
    if (watch.Gone || !FGrid) return;
    // The piece reaches the column's editor as typed characters; they must arrive before the
    // next column's editor opens, since opening it commits this one.
    plat::Application().ProcessMessages();
    if (watch.Gone || !FGrid) return;
  }
}

}  // namespace kr

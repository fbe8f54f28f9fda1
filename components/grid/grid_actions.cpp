// STAND-IN until the grid's actions are written: the thirteen actions with their handlers, the
// popup menu, the keyboard and mouse handling and the row copy and paste replace this file
// whole. Only what the grid entity needs to run is here.
#include "components/grid/grid.h"

#include "components/grid/grid_columns.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"

namespace kr {

void TDGrid::MakeActions() {
  const auto make = [this](TKRAction*& action, const char* caption,
                           void (TDGrid::*run)()) {
    action = new TKRAction(this);
    action->SetCaption(caption);
    action->OnExecute = [this, run](TObject*) {
      if (run) (this->*run)();
    };
  };
  make(FCreateAction, "Создать", &TDGrid::CreateObject);
  make(FEditAction, "Изменить", &TDGrid::ModifyObject);
  make(FDeleteAction, "Удалить", &TDGrid::DeleteObject);
  make(FApplyAction, "Применить редакцию", &TDGrid::ApplyModification);
  make(FCancelAction, "Отменить редакцию", &TDGrid::CancelModification);
  make(FBackAction, "Назад", nullptr);
  make(FUpAction, "Подняться", nullptr);
  make(FSelectAction, "Выбрать", nullptr);
  make(FSubsetAction, "Показать подмножество", nullptr);
  make(FCopyRowAction, "Скопировать строку от текущей колонки", &TDGrid::CopyRow);
  make(FPasteRowAction, "Вставить строку от текущей колонки", &TDGrid::PasteRow);
  make(FImportAction, "Импорт данных", nullptr);
  make(FExportAction, "Экспорт данных", nullptr);
  for (TKRAction* action : {FCreateAction, FSubsetAction, FSelectAction, FEditAction, FApplyAction,
                            FCancelAction, FDeleteAction, FBackAction, FUpAction, FCopyRowAction,
                            FPasteRowAction, FImportAction, FExportAction}) {
    FActions->AddAction(action);
  }
  FPopupMenu = new TKRPopupMenu(this);
}

void TDGrid::ActionExecute(TObject*) {}

void TDGrid::UpdateActions() {}

void TDGrid::UpdateDefaultAction() {
  FDefaultAction = nullptr;
  FDefaultActionSignal->Emit();
}

void TDGrid::CopyRow() {}

void TDGrid::PasteRow() {}

void TDGrid::UpdateColumnMenuItems() {}

void TDGrid::PopupAt(plat::TPoint) {}

void TDGrid::GridKeyDown(TObject*, std::uint16_t&, plat::TShiftState) {}

void TDGrid::ClientMouseDown(TObject*, plat::TMouseButton, plat::TShiftState, int, int) {}

void TDGrid::ClientDblClick(TObject*) {}

}  // namespace kr

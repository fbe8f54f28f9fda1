#include "designer/formdesign/std_actions.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "components/data/data_field.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/decor_plugin.h"
#include "designer/formdesign/shape.h"
#include "designer/formdesign/visual_editor.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/controls/scroll.h"
#include "ui/dialogs/dialogs.h"
#include "ui/grids/cell_grid.h"
#include "ui/reports/report_items.h"

namespace kr {

namespace {

constexpr std::uint8_t Kinds(std::initializer_list<int> kinds) {
  std::uint8_t bits = 0;
  for (int kind : kinds) bits = static_cast<std::uint8_t>(bits | (1 << kind));
  return bits;
}

TStdScenarioActionsPlugin* StdPlugin(TCustomSession* session) {
  auto* client = dynamic_cast<TClientSession*>(session);
  TClientApplication* application = client ? client->GetClientApplication() : nullptr;
  if (!application) return nullptr;
  return dynamic_cast<TStdScenarioActionsPlugin*>(
      application->FindPluginByClass(&TStdScenarioActionsPlugin::ClassInfo()));
}

// Frees the entity with its whole subtree. Entities a stored form loads are owned by the form's
// root, not by their parent: their controls would go with the parent's and leave them behind.
void ReleaseSubtree(TCustomScenarioEntity* entity) {
  for (int i = entity->GetChildCount() - 1; i >= 0; --i) {
    if (i >= entity->GetChildCount()) continue;
    TCustomScenarioEntity* child = entity->GetChild(i);
    if (child->Owner() != entity) ReleaseSubtree(child);
  }
  entity->Release();
}

// The text a new label for the entity starts with. An entity that names itself gives its name;
// the base name is only the class's programming name, which means nothing to a user: then the
// text the entity's control shows (a panel's or a button's caption), else the kind of entity in
// the user's words ("Панель", "Фигура").
std::string LabelTextFor(TScenarioEntity& entity) {
  const std::string className = entity.ClassType().ClassName();
  const std::string name = entity.GetDisplayName();
  if (!name.empty() && name != className) return name;
  if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(entity.GetControl())) {
    if (!panel->Text().Text().empty()) return panel->Text().Text();
  }
  const std::string kind = entity.GetKindCaption();
  if (!kind.empty() && kind != className) return kind;
  return name;
}

}  // namespace

const std::array<TStdActionInfo, kStdActionCount>& StdActionInfos() {
  static const std::array<TStdActionInfo, kStdActionCount> infos{{
      {"VisualProps", "Визуальные свойства", "design", "", Kinds({1, 2, 3})},
      {"MoveToTop", "Переместить наверх", "up", "", Kinds({2, 3})},
      {"MoveToBottom", "Переместить вниз", "down", "", Kinds({2, 3})},
      {"DeleteAction", "Удалить", "cancel", "Del", Kinds({1, 2, 3, 4})},
      {"EditTextAction", "Редактировать текст", "edit", "", Kinds({2})},
      {"CreateLabelAction", "Создать метку", "font::::new", "", Kinds({2})},
  }};
  return infos;
}

std::vector<TObject*> VisualPropsControls(TClientSession& session) {
  std::vector<TObject*> controls;
  TScenarioSelection* selection = session.Selection();
  if (!selection) return controls;
  const auto add = [&controls](TCustomScenarioEntity* entity) {
    TObject* control = entity ? entity->GetControl() : nullptr;
    if (control && std::find(controls.begin(), controls.end(), control) == controls.end()) {
      controls.push_back(control);
    }
  };
  add(selection->Selected());
  for (int i = 0; i < selection->GetCount(); ++i) add(selection->GetItem(i));
  return controls;
}

void EditVisualProps(TKRCustomPanel* parent, TObject* target,
                     const std::vector<TObject*>& controls) {
  if (controls.empty()) RaiseError(TKRVisualEditor::kNoControls);
  TControlList list;
  for (TObject* control : controls) list.AddControl(control);
  auto editor = std::make_unique<TKRVisualEditor>();
  if (parent) editor->SetParent(parent);
  editor->SetTarget(target);
  editor->EditControls(list);
}

// --- TStdScenarioActionsPlugin ---------------------------------------------------------------

TStdScenarioActionsPlugin::TStdScenarioActionsPlugin(plat::TComponent* owner)
    : TCoreClientPlugin(owner) {
  Caption = "Стандартные действия со сценарными сущностями";
  Category = "Системные";
}

TStdScenarioActionsPlugin::~TStdScenarioActionsPlugin() = default;

void TStdScenarioActionsPlugin::Notification(plat::TComponent* component,
                                             plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  for (TDesignAction*& action : FActions) {
    if (component == action) action = nullptr;
  }
}

void TStdScenarioActionsPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (!GetClientApplication()) return;
  const std::array<plat::TNotifyEvent, kStdActionCount> handlers{{
      [this](TObject*) { VisualProps(); },
      [this](TObject*) { MoveEntity(true); },
      [this](TObject*) { MoveEntity(false); },
      [this](TObject*) { DeleteSelection(); },
      [this](TObject*) { EditText(); },
      [this](TObject*) { CreateLabel(); },
  }};
  const auto& infos = StdActionInfos();
  for (std::size_t i = 0; i < infos.size(); ++i) {
    const TStdActionInfo& info = infos[i];
    const plat::TShortCut shortCut = *info.ShortCut ? plat::TextToShortCut(info.ShortCut) : 0;
    FActions[i] = new TDesignAction(this, shortCut, handlers[i], info.ImageAddr, info.Caption,
                                    info.Caption, info.Name, info.DesignKinds);
  }
}

void TStdScenarioActionsPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = CurrentSession();
  if (!session) return;
  for (TDesignAction* action : FActions) {
    if (action) session->RegisterAction(action);
  }
}

TDesignAction* TStdScenarioActionsPlugin::Action(int index) const {
  if (index < 0 || index >= kStdActionCount) return nullptr;
  return FActions[static_cast<std::size_t>(index)];
}

TClientSession* TStdScenarioActionsPlugin::CurrentSession() const {
  return PluginClientSession(*this);
}

void TStdScenarioActionsPlugin::VisualProps() {
  TClientSession* session = CurrentSession();
  if (!session || !session->Selection()) return;
  TScenarioEntity* current = session->Selection()->Selected();
  if (!current) return;
  session->RecordDesignChange(current, "Визуальные свойства");
  const std::vector<TObject*> controls = VisualPropsControls(*session);
  TClientApplication* application = session->GetClientApplication();
  TKRCustomPanel* parent = application ? application->GetMainPanel() : nullptr;
  EditVisualProps(parent, current->GetControl(), controls);
}

void TStdScenarioActionsPlugin::MoveEntity(bool top) {
  TClientSession* session = CurrentSession();
  TScenarioEntity* current =
      session && session->Selection() ? session->Selection()->Selected() : nullptr;
  if (!current) return;
  session->RecordDesignChange(current, "Изменение порядка");
  TCustomScenarioEntity* parent = current->ParentEntity();
  if (parent) current->SetIndex(top ? parent->GetChildCount() - 1 : 0);
  TObject* control = current->GetControl();
  if (auto* item = dynamic_cast<TKRReportItem*>(control)) {
    if (top) {
      item->MoveLast();
    } else {
      item->MoveFirst();
    }
  } else if (auto* panel = dynamic_cast<TKRCustomPanel*>(control)) {
    if (top) {
      panel->BringToFront();
    } else {
      panel->SendToBack();
    }
  }
}

void TStdScenarioActionsPlugin::DeleteSelection() {
  TClientSession* session = CurrentSession();
  TScenarioSelection* selection = session ? session->Selection() : nullptr;
  if (!selection || !selection->Selected()) return;
  // Only a selection whose control holds the keyboard is deleted: Del typed into an edit
  // elsewhere (a property panel, a field in run) belongs to that edit.
  bool ours = false;
  int count = 0;
  selection->StartIteration();
  while (TScenarioEntity* entity = selection->NextItem()) {
    TObject* control = entity->GetControl();
    auto* panel = dynamic_cast<TKRCustomPanel*>(control);
    if ((panel && panel->Focused()) || dynamic_cast<TKRObject*>(control)) ours = true;
    count += 1 + entity->GetChildCount();
  }
  if (!ours) return;
  session->RecordDesignChange(selection->Selected(), "Удаление");
  if (count >= 2 && !AskYesNo(kDeleteQuestionCaption, kDeleteQuestionText, nullptr)) return;
  // Releasing an entity frees its subtree, which may hold other selected entities: each pass
  // takes the last entity the selection still lists (a freed one has left it).
  std::vector<TScenarioEntity*> released;
  while (selection->GetCount() > 0) {
    TScenarioEntity* entity = selection->GetItem(selection->GetCount() - 1);
    if (std::find(released.begin(), released.end(), entity) != released.end()) break;
    released.push_back(entity);
    ReleaseSubtree(entity);
  }
}

void TStdScenarioActionsPlugin::EditText() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* current =
      session && session->Selection() ? session->Selection()->Selected() : nullptr;
  if (!current) return;
  TObject* control = current->GetControl();
  if (!control) return;
  auto* panel = dynamic_cast<TKRCustomPanel*>(control);
  if (!panel) RaiseInvalidCast();
  session->RecordDesignChange(current, "Редакция текста");
  if (auto* image = dynamic_cast<TKRCustomImagePanel*>(panel)) {
    image->BeginTextEdit(2);
  } else if (auto* column = dynamic_cast<TGridColumn*>(panel)) {
    column->EditCaption();
  }
}

void TStdScenarioActionsPlugin::CreateLabel() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* current =
      session && session->Selection() ? session->Selection()->Selected() : nullptr;
  if (!current) return;
  session->RecordDesignChange(current, "Создание метки");
  if (!current->ParentEntity()) {
    CreateLabelInside(*session, current);
    return;
  }
  const std::string text = LabelTextFor(*current);
  if (TDecorLabel* label = PlaceLabelNear(current, text, kLabelAbove)) {
    // A data field keeps its caption label's text in step (also when the form loads); any other
    // entity's label keeps the text as its own, so that it is stored with the form.
    if (!dynamic_cast<TEditableDataFieldCustom*>(current)) label->SetText(text);
    label->FocusControl();
  }
}

void TStdScenarioActionsPlugin::CreateLabelInside(TClientSession& session,
                                                  TScenarioEntity* container) {
  // A form or a desktop has no parent to hold a label beside it: the label goes inside it at the
  // point of the designer's click, as the decoration plug-in puts its own labels.
  auto* panel = dynamic_cast<TKRCustomPanel*>(container->GetControl());
  if (!panel || !panel->GetChildHost()) RaiseError(kLabelNowhere);
  auto* label = dynamic_cast<TDecorLabel*>(CreateDecorEntity(session, &TDecorLabel::ClassInfo()));
  if (!label) RaiseError(kLabelNowhere);
  const std::string text = LabelTextFor(*container);
  if (text.empty()) return;
  label->SetText(text);
  // The new label is 100 pixels wide; a longer name widens it so that it is read whole.
  if (TKRImagePanel* control = label->Panel()) {
    const std::int32_t width = control->GetPreferredSize().cx;
    if (width > control->Width()) {
      control->SetBounds(control->Left(), control->Top(), width, control->Height());
    }
  }
}

// --- TStdActionsMapper ---------------------------------------------------------------------------

void TStdActionsMapper::MapActions() {
  TCustomActionMapper::MapActions();
  auto* session = dynamic_cast<TClientSession*>(Session());
  TStdScenarioActionsPlugin* plugin = StdPlugin(Session());
  if (!session || !plugin || !session->Selection()) return;
  TScenarioEntity* current = session->Selection()->Selected();
  if (!current) return;
  if (dynamic_cast<TDecorEntity*>(current)) {
    if (TDesignAction* action = plugin->Action(saEditText)) AddContextAction(action);
  }
  TObject* control = current->GetControl();
  if (!control || session->DesignerDesktop()) return;
  if (dynamic_cast<TKRCustomImagePanel*>(control) || dynamic_cast<TKRScrollPanel*>(control) ||
      dynamic_cast<TKRReportItem*>(control) || dynamic_cast<TKRShape*>(control)) {
    for (int index : {saMoveToTop, saMoveToBottom}) {
      if (TDesignAction* action = plugin->Action(index)) AddContextAction(action);
    }
  }
}

// --- Registration --------------------------------------------------------------------------------

void RegisterStdActionClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPluginClasses({&TStdScenarioActionsPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TStdActionsMapper::ClassInfo()});
  });
}

}  // namespace kr

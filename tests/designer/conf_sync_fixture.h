// The synchronisation and group copy tests: the designer's session fixture with the main window
// shown, a script of steps that answers the questions modal loops wait on (a run whose steps are
// used up ends with kStalled), and form configurations made through the manager's API: forms
// written straight into a configuration with a declaration, a small resource and a history whose
// entries are given by their checksums (the same checksum at the same position makes the same
// entry).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "designer_fixture.h"
#include "foundation/base/utils.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/application.h"
#include "runtime/client/main_form.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_configurations.h"
#include "storage/forms/form_declarations.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class ConfSyncTest : public DesignerTest {
 protected:
  static constexpr std::int32_t kStalled = -99;
  using THistory = std::optional<std::vector<int>>;

  void SetUp() override {
    DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    ShowMainWindow();
    Script.Install([] { return EndModalForms(kStalled); }, true);
    ASSERT_TRUE(OMGlobal().IsOpen());
    ASSERT_NE(nullptr, OMGlobal().FormConfigs());
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    DesignerTest::TearDown();
  }

  TFRConfManager& Confs() { return *OMGlobal().FormConfigs(); }
  std::string Base() { return Confs().BaseConfiguration()->GUID; }
  // A new configuration of the name under the parent (type 1 keeps a file of its own); its GUID.
  std::string AddConf(const std::string& name, const std::string& parent, int type = 0) {
    auto configuration = std::make_unique<TFRConfiguration>();
    configuration->GUID = GuidToHex(NewGuid());
    configuration->ParentGUID = parent;
    configuration->Name = name;
    configuration->Type = type;
    return Confs().AddConfiguration(std::move(configuration))->GUID;
  }
  static std::string GuidToHex(const TGUID& guid) { return FormUID(guid); }

  // Writes the form into the configuration: its declaration (an object form of the name), a
  // resource and, unless none is given, the history of the checksums.
  void PutForm(const std::string& conf, const TFormKey& key, const std::string& name,
               const THistory& history, TFormType type = ftClass) {
    TFormDecl decl;
    decl.GUID = key.FormGUID;
    decl.Name = name;
    decl.FormType = type;
    decl.FormKind = type == ftClass ? fkObject : fkNone;
    decl.Created = 46000;
    TCellHolder declCell(decl.SaveToRecord());
    Confs().WriteFormRecord(kFormRecordDecl, key, conf, declCell.get());
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, name);
    TCellHolder resource(maker.DetachTree(true));
    Confs().WriteFormRecord(kFormRecordRes, key, conf, resource.get());
    if (history) {
      TCellHolder historyCell(MakeHistory(*history)->SaveToRecord());
      Confs().WriteFormRecord(kFormRecordHistory, key, conf, historyCell.get());
    }
    OMGlobal().ResetFormCaches();
  }
  static std::unique_ptr<TFormHistory> MakeHistory(const std::vector<int>& checksums) {
    auto history = std::make_unique<TFormHistory>();
    for (std::size_t i = 0; i < checksums.size(); ++i) {
      history->Add(std::make_unique<TFormHistoryRec>("admin", checksums[i], 46000.0 + i));
    }
    return history;
  }
  // The checksums of the form's history in the configuration; none without a history record.
  THistory HistoryIn(const std::string& conf, const TFormKey& key) {
    TCellHolder cell(Confs().ReadFormRecord(kFormRecordHistory, key, conf));
    if (!cell) return std::nullopt;
    TFormHistory history;
    history.LoadFromRecord(cell.get());
    std::vector<int> checksums;
    for (int i = 0; i < history.Count(); ++i) checksums.push_back(history.GetRec(i)->Checksum);
    return checksums;
  }
  bool HasDecl(const std::string& conf, const TFormKey& key) {
    return TCellHolder(Confs().ReadFormRecord(kFormRecordDecl, key, conf)) != nullptr;
  }
  // Every record the configuration holds for the forms of the class, as kind and form UID.
  std::vector<std::string> Records(const std::string& conf, std::int32_t idt) {
    std::vector<std::string> records;
    for (int kind : {kFormRecordDecl, kFormRecordRes, kFormRecordHistory}) {
      plat::TStringList list;
      Confs().ListFormRecords(kind, idt, conf, list);
      for (int i = 0; i < list.Count(); ++i)
        records.push_back(std::to_string(kind) + ":" + list.Strings(i));
    }
    return records;
  }

  // The message box now running modally; nil when none.
  static TKRMessageBox* RunningBox() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* box = dynamic_cast<TKRMessageBox*>(panel); box && box->IsModal()) return box;
    }
    return nullptr;
  }
  // A step that answers the running message box, keeping its text.
  void AnswerStep(std::int32_t answer, std::vector<std::string>* asked) {
    Step([answer, asked] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box) << "no question runs";
      if (asked) asked->push_back(box->TextPanel->Text().Text());
      box->SetModalResult(answer);
    });
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }

  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  // The clock moves on after each click, so that two clicks never make a double click.
  void ClickNow(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    Advance();
  }
  // The button of the action anywhere among the control's children; nil when none shows it.
  static TKRButton* ActionButton(plat::TWinControl* root, TKRAction* action) {
    for (int i = 0; root && i < root->ControlCount(); ++i) {
      plat::TControl* control = root->Controls(i);
      auto* button = dynamic_cast<TKRButton*>(control);
      if (button && button->Action() == action && button->Showing()) return button;
      if (TKRButton* below = ActionButton(dynamic_cast<plat::TWinControl*>(control), action))
        return below;
    }
    return nullptr;
  }
  void ClickAction(plat::TWinControl* root, TKRAction* action) {
    TKRButton* button = ActionButton(root, action);
    ASSERT_NE(nullptr, button) << "no button shows the action";
    ClickNow(Centre(button));
    Run();
  }
  // The screen point of an item's row, scrolled into view first.
  plat::TPoint ItemPoint(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    return tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2});
  }
  // A click on the item's row; with Ctrl held it joins the selection.
  void ClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item, bool ctrl = false) {
    ASSERT_NE(nullptr, item);
    const plat::TPoint point = ItemPoint(tree, item);
    if (ctrl) Backend->KeyDown(plat::VK_CONTROL);
    ClickNow(point);
    if (ctrl) Backend->KeyUp(plat::VK_CONTROL);
    Run();
  }
  static std::string ColumnImage(TKRCustomTreeItem* item, int column) {
    auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
    TKRItemValue* value = treeItem ? treeItem->ValueAt(column) : nullptr;
    TKRImageContainer* image = value ? value->ImageContainer(0) : nullptr;
    return image ? image->ImageAddr() : std::string();
  }
  static std::string ColumnText(TKRCustomTreeItem* item, int column) {
    auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
    TKRItemValue* value = treeItem ? treeItem->ValueAt(column) : nullptr;
    TKRTextContainer* text = value ? value->TextContainer() : nullptr;
    return text ? text->Text() : std::string();
  }

  TIdleScript Script;
};

}  // namespace kr::test
